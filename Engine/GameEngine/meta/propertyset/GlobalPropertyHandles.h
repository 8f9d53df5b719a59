#pragma once
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

// The engine's global property-set handles, each built empty on first use
// and released at exit. The agent-module code sets them by name at engine
// start-up and empties them at shutdown; a handle released after the cache
// is gone frees its record itself.
inline constexpr int kModuleTemplateCount = 20;
// "module_scene.prop", "module_light.prop", ... in the modules' order.
extern const char* const kModuleTemplateNames[kModuleTemplateCount];
Handle<PropertySet>& GetModuleTemplateHandle(int index);
// "runtime_game_logic.prop".
inline constexpr char kGameLogicPropertyName[] = "runtime_game_logic.prop";
Handle<PropertySet>& GetGameLogicHandle();
