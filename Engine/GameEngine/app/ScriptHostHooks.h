#pragma once
#include <functional>

struct lua_State;

// What the code of this target asks of the script host, which sits above it
// (the host links app). The host fills the record when it creates its state;
// an empty member answers null.
struct ScriptHostHooks {
  // The state of the script thread that runs now (its coroutine), null
  // outside any script thread: where a platform answer for the calling
  // thread is pushed.
  std::function<lua_State*()> mCurrentCoroutineState;
};

ScriptHostHooks& GetScriptHostHooks();

// The running script thread's state through the hook, null when the hook is
// empty.
lua_State* GetCurrentScriptCoroutineState();
