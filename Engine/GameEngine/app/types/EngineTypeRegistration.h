#pragma once

#include <span>

struct MetaClassDescription;

// Makes the reflection system ready before the rest of the engine starts:
// the intrinsic meta operations, the descriptions of the engine types and
// of the authoring notes' types, the animated handle types and the
// keyframed and single values, in one fixed order. Engine initialisation calls it once on the main thread, after the
// preferences property set exists; after MetaClassDescription::ShutdownAll
// it builds everything again the same way. Descriptions already built stay
// as they are, and no operation is installed twice. Allocates nothing.
void RegisterEngineTypes();

using EngineTypeGetter = MetaClassDescription* (*)();

// The description getters of the engine types RegisterEngineTypes builds
// (not the animated values it adds after them), in registration order.
std::span<const EngineTypeGetter> EngineTypeList();
