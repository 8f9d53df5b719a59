#pragma once
// The controller binding area: scripts start, pause, stop, fade, seek,
// retime, rename, prioritise, classify and find playback controllers, walk
// to their parents and chores, and wait for them to end.
#include "resource/Handle.h"

#include <functional>
#include <optional>

class PlaybackController;
struct lua_State;

// A script argument read as a controller: a controller's script object, or
// a resource's whose object is a controller (loaded first when it can be).
// A resource of another type prints the wrong-type line; any other value
// gives null as the object reader says.
PlaybackController* ScriptGetControllerArg(lua_State* L, int index);

// What the controller area reaches above it: the chore a controller plays
// (the chores' work fills it at start-up); empty, no controller has one.
struct ControllerScriptHooks {
  // The chore of the controller's chore instance (its locked handle, the
  // resource loaded when needed), the empty handle when the instance holds
  // none; nothing when the controller has no chore instance.
  std::function<std::optional<HandleBase>(PlaybackController& controller)> mGetChore;
};
ControllerScriptHooks& GetControllerScriptHooks();

void RegisterControllerScriptFunctions();
