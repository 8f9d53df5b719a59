#pragma once
// The container binding area: scripts count, read, name, clear, insert,
// remove and set the elements of engine containers through the script
// objects the value pushers give them.
struct lua_State;

void RegisterContainerScriptFunctions();

// Converts the script value at valueIndex into the element type of the
// container at containerIndex and appends it (positionIndex -1) or sets it
// at the position read from positionIndex, under the key at keyIndex when
// that is not -1. Mismatches print on "ScriptError" and store nothing.
// Pushes nothing.
void ContainerStoreElement(lua_State* L, int containerIndex, int positionIndex, int valueIndex, int keyIndex);
