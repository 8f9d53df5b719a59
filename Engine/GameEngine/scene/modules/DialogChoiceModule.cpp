/*
 * Builds the dialog choice module's property template. The template inherits the selectable and
 * text module templates and sets three keys of its own. The no-argument overload hands the filling
 * step to WriteModuleTemplateFile.
 */
#include "scene/modules/DialogChoiceModule.h"

#include "meta/propertyset/PropertySet.h"
#include "meta/propertyset/PropertySetFile.h"
#include "render/objects/Font.h"
#include "scene/modules/RenderModules.h"
#include "scene/modules/Selectable.h"

void DialogChoiceModule::CreateModuleProps(PropertySet& props) {
  props.AddParent(Handle<PropertySet>(String(SelectableModule::kTemplateName)), false);
  props.AddParent(Handle<PropertySet>(String(TextModule::kTemplateName)), false);
  const bool selectable = true;
  const Handle<Font> font(String("Comic Sans MS_12.font"));
  const String text("Dialog Choice");
  props.SetKeyValue(Symbol("Game Selectable"), &selectable, true);
  props.SetKeyValue<Handle<Font>>(Symbol("Text Font"), &font, true);
  props.SetKeyValue(Symbol("Text String"), &text, true);
}

bool DialogChoiceModule::CreateModuleProps() {
  // The lambda forwards to the one-argument overload, which fills whatever set the writer passes
  // in. The returned result is the writer's.
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}
