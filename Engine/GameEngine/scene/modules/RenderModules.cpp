// The text and viewport modules: hooks that give agents their render
// objects, and the two templates.
#include "scene/modules/RenderModules.h"

#include "meta/propertyset/PropertySetFile.h"
#include "render/objects/RenderObjectText.h"
#include "render/objects/RenderObjectViewport.h"
#include "scene/modules/ModuleObject.h"

namespace {

// The key's type comes from T, since the value is passed by address; that is why the integer keys
// below are written as int32_t(0) and not as a bare 0.
template <class T>
void Put(PropertySet& props, const char* key, const T& value) {
  props.SetKeyValue(Symbol(key), &value, true);
}

// Wraps a raw number in the alignment type, so the alignment keys hold a TextAlignmentType rather
// than a plain integer.
TextAlignmentType Alignment(int32_t value) {
  TextAlignmentType alignment;
  alignment.mAlignmentType = value;
  return alignment;
}

} // namespace

// Without a node, or when the agent does not descend from the template, nothing is added and the
// hook simply returns.
void TextModule::SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  AddModuleRenderObjectOnce<RenderObject_Text>(agent, moduleTemplate);
}

// Fills the given set with every text key and its default. The background colour is written in
// 0..255 steps: 70/255 ≈ 0.275, 114/255 ≈ 0.447 and 215/255 ≈ 0.843, fully opaque.
void TextModule::CreateModuleProps(PropertySet& props) {
  // One empty String shared by every text-valued key that starts blank.
  const String empty;
  const Color white(1.0f, 1.0f, 1.0f, 1.0f), black(0.0f, 0.0f, 0.0f, 1.0f);
  Put(props, "Text Color", white);
  // A handle on the empty font name, not an empty handle.
  Put(props, "Text Font", Handle<Font>(String()));
  Put(props, "Text Scale", 1.0f);
  Put(props, "Non-Proportional Text Scale", Vector3(1.0f, 1.0f, 1.0f));
  Put(props, "Text Kerning", 1.0f);
  Put(props, "Text Leading", 1.0f);
  Put(props, "Text Skew", 0.0f);
  Put(props, "Text String", empty);
  Put(props, "Text Background", false);
  Put(props, "Text Confine", false);
  Put(props, "Text Alignment Horizontal", Alignment(2));
  Put(props, "Text Alignment Vertical", Alignment(0));
  Put(props, "Text Shadow Color", black);
  Put(props, "Text Shadow Height", 1.0f);
  Put(props, "Text Background Color", Color(70.0f / 255.0f, 114.0f / 255.0f, 215.0f / 255.0f, 1.0f));
  Put(props, "Text Width", 0.0f);
  Put(props, "Text Min Width", 0.0f);
  Put(props, "Text Min Height", 0.0f);
  Put(props, "Text Extrude X", 2.0f);
  Put(props, "Text Extrude Y", 2.0f);
  Put(props, "Text Offset", Vector3());
  Put(props, "Text Playback Speed", 5.0f);
  Put(props, "Text Percent To Display", 1.0f);
  // Both counters start at zero and are stored as 32-bit integers.
  Put(props, "Text Max Lines To Display", int32_t(0));
  Put(props, "Text Render Layer", int32_t(0));
  Put(props, "Text Dialog File", Handle<DialogResource>());
  Put(props, "Text Dialog Text Resource", empty);
  Put(props, "Text Dialog 2.0 File", Handle<Dlg>());
  Put(props, "Text Dialog 2.0 Node Name", empty);
  Put(props, "Text Key Agent Name", empty);
  Put(props, "Text Key Name", empty);
  Put(props, "Text Key Format String", empty);
  Put(props, "Text Reference Screen Size", Vector2(800.0f, 600.0f));
  Put(props, "Text World Space Z", false);
  Put(props, "Text Alpha Multiply", 1.0f);
  Put(props, "Text Background Alpha Multiply", 1.0f);
}

// The lambda fills whatever set WriteModuleTemplateFile hands it with the same defaults as the
// overload above; the result is that call's result.
bool TextModule::CreateModuleProps() {
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}

void ViewportModule::SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  AddModuleRenderObjectOnce<RenderObject_Viewport>(agent, moduleTemplate);
}

// Viewport defaults: origin (0, 0), size 0.2 by 0.2, the camera named "cam_default" and relative
// placement on.
void ViewportModule::CreateModuleProps(PropertySet& props) {
  Put(props, "Viewport Origin", Vector2(0.0f, 0.0f));
  Put(props, "Viewport Size", Vector2(0.2f, 0.2f));
  Put(props, "Viewport Camera", String("cam_default"));
  Put(props, "Viewport Relative", true);
}

bool ViewportModule::CreateModuleProps() {
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}
