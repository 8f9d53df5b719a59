#pragma once
// Script functions for the thread tests, written as the engine's waiting
// script functions are (take the current thread, call a wait, clear the
// stack, yield), and a script log: log("x") appends to the string global
// "trace".
#include "ScriptTestKit.h"
#include "animation/controller/PlaybackController.h"
#include "script/ScriptSleepHandler.h"

#include <functional>
#include <string>

namespace scripttest {

// What the waiting test functions wait on.
struct ThreadWorld {
  PlaybackController* mpController = nullptr;        // TestWaitController
  std::function<ScriptSleepHandler*()> mMakeHandler; // TestWaitHandler
  static ThreadWorld& Get() {
    static ThreadWorld sWorld;
    return sWorld;
  }
};

// TestSleep(seconds)
inline int TestSleep(lua_State* L) {
  const float seconds = float(lua_tonumber(L, 1));
  ScriptManager::SleepFor(ScriptManager::GetCurrentThread(), seconds);
  lua_settop(L, 0);
  return ScriptManager::YieldThread(L);
}
// TestYield(): gives up the rest of the frame, still executing.
inline int TestYield(lua_State* L) {
  lua_settop(L, 0);
  return ScriptManager::YieldThread(L);
}
inline int TestWaitController(lua_State* L) {
  ScriptManager::WaitForController(ScriptManager::GetCurrentThread(), ThreadWorld::Get().mpController);
  lua_settop(L, 0);
  return ScriptManager::YieldThread(L);
}
// TestWaitDialog(dialogId, dlgInstanceId)
inline int TestWaitDialog(lua_State* L) {
  const int dialog = int(lua_tointeger(L, 1)), dlg = int(lua_tointeger(L, 2));
  ScriptManager::WaitForDialog(ScriptManager::GetCurrentThread(), dialog, dlg);
  lua_settop(L, 0);
  return ScriptManager::YieldThread(L);
}
inline int TestWaitHandler(lua_State* L) {
  ScriptManager::WaitForHttpRequest(ScriptManager::GetCurrentThread(), ThreadWorld::Get().mMakeHandler());
  lua_settop(L, 0);
  return ScriptManager::YieldThread(L);
}
// TestStart(text): starts the text as a thread.
inline int TestStart(lua_State* L) {
  const char* text = lua_tostring(L, 1);
  Ptr<ScriptObject> thread = ScriptManager::StartThreadFromString(text ? text : "");
  lua_settop(L, 0);
  return 0;
}
// TestExecute(text): ExecuteNoThread's results.
inline int TestExecute(lua_State* L) {
  const char* text = lua_tostring(L, 1);
  DCArray<String> results = ScriptManager::ExecuteNoThread(text ? text : "");
  lua_settop(L, 0);
  for (int32_t i = 0; i < results.mSize; ++i) lua_pushstring(L, results[i].c_str());
  return lua_gettop(L);
}

// The test functions on L, and (registered with the thread area) on every
// state made from here on; the log on L.
inline void RegisterThreadTestFunctions(lua_State* L) {
  static ScriptFunctionRegistration sFunctions[] = {{"TestSleep", TestSleep},
                                                    {"TestYield", TestYield},
                                                    {"TestWaitController", TestWaitController},
                                                    {"TestWaitDialog", TestWaitDialog},
                                                    {"TestWaitHandler", TestWaitHandler},
                                                    {"TestStart", TestStart},
                                                    {"TestExecute", TestExecute}};
  RegisterScriptFunctions(ScriptBindingArea::eThread, sFunctions);
  ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eThread).mpFirst);
  luaL_dostring(L, "trace = '' function log(s) trace = trace .. s end");
}

// A handler the test finishes by hand; it pushes (results) when it wakes
// its thread and reports its life in the flags it is given.
class ManualHandler : public ScriptSleepHandler {
public:
  struct Flags {
    bool finished = false; // the work has ended
    bool cancelled = false;
    bool deleted = false;
    int updates = 0;
  };
  explicit ManualHandler(Flags& flags, std::string results = "") : mFlags(flags), mResults(std::move(results)) {}
  ~ManualHandler() override { mFlags.deleted = true; }
  void Update() override {
    ++mFlags.updates;
    if (mFlags.finished) mbDone = true;
  }
  void Cancel() override { mFlags.cancelled = true; }
  void PushResults(lua_State* L) override {
    for (char c : mResults) lua_pushlstring(L, &c, 1);
  }

private:
  Flags& mFlags;
  std::string mResults;
};

class ScriptThreadTest : public ScriptHostTest {
protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    RegisterThreadTestFunctions(L);
    ThreadWorld::Get() = ThreadWorld();
  }
  void TearDown() override {
    ScriptManager::DestroyState();
    // Handlers teardown parked go once their work is done.
    ScriptObject::ReapAbandonedHttpWaits();
    EXPECT_EQ(ScriptObject::GetAbandonedHandlerCount(), 0);
    ThreadWorld::Get() = ThreadWorld();
    ScriptManager::Hooks().mFindDialogEndCallbacks = nullptr;
    ScriptManager::Hooks().mFindDlgEndCallbacks = nullptr;
    ScriptManager::Hooks().mPurgeUnreferencedControllers = nullptr;
    ScriptHostTest::TearDown();
  }
  // Starts script text as a thread (its first slice runs now).
  Ptr<ScriptObject> Start(const std::string& text) { return ScriptManager::StartThreadFromString(text.c_str()); }
  // One thread pass and sweep, as the frame step runs them.
  void Frame(float delta) {
    ScriptManager::StepThreads(delta);
    ScriptManager::SweepDeadThreads();
  }
  std::string Trace() {
    lua_getfield(L, LUA_GLOBALSINDEX, "trace");
    const char* text = lua_tostring(L, -1);
    std::string out = text ? text : "";
    lua_pop(L, 1);
    return out;
  }
};

} // namespace scripttest
