#pragma once
// The dialog choice agent module's template: an agent showing one choice
// of a dialog is selectable and shows a text, so the template's parents are
// the selectable and text templates; its own keys give the choice's look.
class PropertySet;

class DialogChoiceModule {
public:
  static constexpr const char* kTemplateName = "module_dialog_choice.prop";
  // Parents "module_selectable.prop" then "module_text.prop"; "Game
  // Selectable" true, "Text Font" "Comic Sans MS_12.font", "Text String"
  // "Dialog Choice".
  static void CreateModuleProps(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool CreateModuleProps();
};
