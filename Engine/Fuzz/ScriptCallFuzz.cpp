// Sequences of calls of the string, math, thread, debug, SQL, container,
// sound, audio, subtitle, localization, language, dictionary, controller,
// animation, chore, path and style script functions (the sounds and
// animations name no file there is, the agents none there is),
// chosen by the fuzzer's bytes, with arguments from a pool of awkward values
// (nil, booleans, signed zeros, NaN, infinities, 2^31, texts that look like
// vectors and ids, plain and vector tables, tables of live and dead threads,
// a Symbol, script and native functions, a container). A run goes on the
// main stack or as a script thread, each call direct or under pcall, then a
// few frame steps. Nothing may crash and the main stack must end where it
// began. script_call_seeds.py writes the seed corpus from the
// script-function tests' cases; it knows the byte form (ScriptCallText.h) and the pool's
// order.
#include "QuietConsole.h"
#include "ScriptCallText.h"
#include "animation/ControllerScriptFunctions.h"
#include "animation/agents/AnimationScriptFunctions.h"
#include "chore/ChoreBindings.h"
#include "chore/acting/StyleBindings.h"
#include "core/DCArray.h"
#include "core/String.h"
#include "language/LanguageScriptFunctions.h"
#include "navigation/agents/PathScriptFunctions.h"
#include "resource/ObjCacheMgr.h"
#include "script/ContainerScriptFunctions.h"
#include "script/DebugScriptFunctions.h"
#include "script/MathScriptFunctions.h"
#include "script/ScriptManager.h"
#include "script/SqlScriptFunctions.h"
#include "script/StringScriptFunctions.h"
#include "script/ThreadScriptFunctions.h"
#include "scriptvm/ScriptVMAux.h"
#include "sound/SoundScriptFunctions.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr char kPool[] = R"(
pool = {true, false, 0, -0, 0/0, 1/0, -1/0, 2^31, "1,2", "dlg_id: ", "", {},
        {x = 1, y = -2, z = 3}, {x = 0, y = 0, z = 0, w = 1}, false, false, false,
        function() end,
        function(...) Yield() Sleep(0.01) return ... end,
        function() error("x") end,
        print, false, "Agent", -2^31 - 1, 1e30, 0.5,
        setmetatable({}, {__newindex = function() error("no") end})}
)";
constexpr int kPoolSize = 27;
// Refreshed before every run: a live thread (15), a dead one (16).
constexpr char kThreads[] =
    "pool[15] = ThreadStart(function() for i = 1, 3 do Yield() end end) "
    "pool[16] = ThreadStart(function() end)";
constexpr int kMaxCalls = 32;

std::vector<std::string>& Names() {
  static std::vector<std::string> sNames;
  return sNames;
}

lua_State* State() {
  static lua_State* sState = [] {
    QuietConsole();
    static ObjCacheMgr sCache;
    static DCArray<String> sContainer;
    RegisterStringScriptFunctions();
    RegisterMathScriptFunctions();
    RegisterThreadScriptFunctions();
    RegisterDebugScriptFunctions();
    RegisterSqlScriptFunctions();
    RegisterContainerScriptFunctions();
    RegisterSoundScriptFunctions();
    RegisterAudioScriptFunctions();
    RegisterSubtitleScriptFunctions();
    RegisterLocalizationScriptFunctions();
    RegisterLanguageScriptFunctions();
    RegisterDictionaryScriptFunctions();
    RegisterControllerScriptFunctions();
    RegisterAnimationScriptFunctions();
    RegisterChoreScriptFunctions();
    RegisterPathScriptFunctions();
    RegisterStyleScriptFunctions();
    for (ScriptBindingArea area :
         {ScriptBindingArea::eString, ScriptBindingArea::eMath, ScriptBindingArea::eThread, ScriptBindingArea::eDebug,
          ScriptBindingArea::eSql, ScriptBindingArea::eContainer, ScriptBindingArea::eSound, ScriptBindingArea::eAudio,
          ScriptBindingArea::eSubtitle, ScriptBindingArea::eLocalization, ScriptBindingArea::eLanguage,
          ScriptBindingArea::eDictionary, ScriptBindingArea::eController, ScriptBindingArea::eAnimation,
          ScriptBindingArea::eChore, ScriptBindingArea::ePath, ScriptBindingArea::eStyle})
      for (const ScriptFunctionRegistration* r = GetScriptFunctionGroup(area).mpFirst; r; r = r->mpNext)
        Names().push_back(r->mpName);
    ScriptManager::CreateState();
    lua_State* L = ScriptManager::GetState();
    luaL_dostring(L, kPool);
    lua_getglobal(L, "pool");
    LuaPushSymbol(L, Symbol("Agent"));
    lua_rawseti(L, -2, 17);
    ScriptManager::PushValue(L, &sContainer, GetMetaClassDescription<DCArray<String>>());
    lua_rawseti(L, -2, 22);
    lua_settop(L, 0);
    std::atexit([] { ScriptManager::DestroyState(); });
    return L;
  }();
  return sState;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = State();
  if (size == 0) return 0;
  const int top = lua_gettop(L);
  luaL_dostring(L, kThreads);
  lua_settop(L, top);
  const std::string text = ScriptCallsText(Names(), kPoolSize, kMaxCalls, data, size, 1);
  if (data[0] & 1) {
    // As a thread: its first slice runs now, the rest in the frames.
    Ptr<ScriptObject> thread = ScriptManager::StartThreadFromString(text.c_str());
  } else if (luaL_loadstring(L, text.c_str()) == 0) {
    lua_pcall(L, 0, 0, 0);
  }
  lua_settop(L, top);
  for (int frame = 0; frame < 3; ++frame) {
    ScriptManager::StepThreads(0.02f);
    ScriptManager::SweepDeadThreads();
  }
  if (lua_gettop(L) != top) std::abort();
  // Threads put to sleep for good end here, so runs do not pile them up.
  for (ScriptObject* thread = ScriptObject::ThreadList().GetHead(); thread; thread = ScriptObject::List::Next(thread))
    thread->SetThreadState(ScriptObject::kThreadDead);
  ScriptManager::SweepDeadThreads();
  if (lua_gettop(L) != top) std::abort();
  lua_gc(L, LUA_GCSTEP, 0);
  return 0;
}
