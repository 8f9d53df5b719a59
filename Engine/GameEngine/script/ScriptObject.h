#pragma once
#include <cstdint>

struct lua_State;

// A script-side object (a script thread, for the platform's sign-in and
// achievement requests). Stand-in until the script host exists: it only
// counts the references Ptr<ScriptObject> holds; the host will own and free
// its objects.
class ScriptObject {
public:
  void ModifyRefCount(int delta) { mRefCount += delta; }
  int32_t GetRefCount() const { return mRefCount; }

private:
  int32_t mRefCount = 0;
};

// The script state whose code runs now (the running coroutine), null while no
// script runs. Stand-in: the script host sets it around its calls.
inline lua_State*& RunningScriptStateSlot() {
  static lua_State* sState = nullptr;
  return sState;
}
inline lua_State* GetRunningScriptState() { return RunningScriptStateSlot(); }
inline void SetRunningScriptState(lua_State* state) { RunningScriptStateSlot() = state; }
