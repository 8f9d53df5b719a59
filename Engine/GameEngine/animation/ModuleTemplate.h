#pragma once
// Authoring templates of the agent modules the animation work defines.

class PropertySet;

// Serialises the set as the module template of that name under the game
// data folder's "Properties\\Modules\\", made writable for the write and
// read-only after. Nothing happens without a game data folder.
void WriteModuleTemplateFile(const char* name, PropertySet& set);
