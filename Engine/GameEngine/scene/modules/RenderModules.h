#pragma once
#include "core/Ptr.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

class Agent;

// The text module: gives an agent one text render object bound to its text
// keys (a second run of the hook keeps the object it has).
class TextModule {
public:
  static void SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  static void CreateModuleProps(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool CreateModuleProps();
  static constexpr const char* kTemplateName = "module_text.prop";
};

// The text binding area (TextScriptFunctions.cpp): the 25 functions.
void RegisterTextScriptFunctions();

// The viewport module: gives an agent one viewport render object of its
// scene bound to its viewport keys (a second run keeps the object it has).
class ViewportModule {
public:
  static void SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  static void CreateModuleProps(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool CreateModuleProps();
  static constexpr const char* kTemplateName = "module_viewport.prop";
};
