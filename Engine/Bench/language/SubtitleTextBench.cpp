// SubtitleGetText from a script over 100 displayed second-generation lines,
// against the same script loop calling a function that pushes the text
// from a standard unordered map.
#include "animation/controller/PlaybackController.h"
#include "language/LanguageDB.h"
#include "language/LanguageScriptFunctions.h"
#include "language/Subtitle.h"
#include "meta/IntrinsicMeta.h"
#include "resource/ObjCacheMgr.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kLines = 100;

// Maps a subtitle id to its text. World fills it and PeerGetText reads it. Being static, it
// outlives each World, and a later World overwrites entries that have the same id.
std::unordered_map<int, std::string>& PeerTexts() {
  static std::unordered_map<int, std::string> sTexts;
  return sTexts;
}

// A Lua C function. It reads argument 1 as a number and truncates it to int, then pushes the
// matching text, or an empty string for an unknown id. Returning 1 tells Lua there is one result.
int PeerGetText(lua_State* L) {
  const int id = int(lua_tonumber(L, 1));
  // Clearing the arguments leaves the pushed string as the only value on the stack.
  lua_settop(L, 0);
  const auto found = PeerTexts().find(id);
  if (found == PeerTexts().end()) lua_pushstring(L, "");
  else lua_pushlstring(L, found->second.data(), found->second.size());
  return 1;
}

struct World {
  World() {
    RegisterIntrinsicMetaOperations();
    RegisterSubtitleScriptFunctions();
    // The state must exist before GetState and before PeerGetText is registered as a global.
    ScriptManager::CreateState();
    L = ScriptManager::GetState();
    lua_register(L, "PeerGetText", PeerGetText);
    // Builds Lua source such as "ids = {5,6,}". The trailing comma is legal in a Lua table
    // constructor. Running it once defines the global table that the timed chunk walks.
    std::string ids = "ids = {";
    for (int i = 0; i < kLines; ++i) {
      // Each line gets a distinct id, one above the previous.
      const uint32_t id = 0x00201000u + uint32_t(i) + 1;
      LanguageRes& line = db.mLanguageResources[ULong32(id)];
      line.mID = id;
      line.mIDAlias = 0;
      LanguageResLocal local;
      // For example, "Line number 0 of the bench."
      local.mText = ("Line number " + std::to_string(i) + " of the bench.").c_str();
      line.mLocalData.Append(local);
      controllers.emplace_back(new PlaybackController);
      subtitles.push_back(std::make_unique<Subtitle>());
      subtitles.back()->DisplayLanguageRes(controllers.back(), Handle<LanguageRes>(line.GetResourceName()));
      const int subtitle = subtitles.back()->mSubtitleID;
      // Keyed by the subtitle's own id, which is the value the script passes to both functions, so
      // each call sees the same text.
      PeerTexts()[subtitle] = local.mText.c_str();
      ids += std::to_string(subtitle) + ",";
    }
    luaL_dostring(L, (ids + "}").c_str());
  }
  ~World() {
    ScriptManager::DestroyState();
    subtitles.clear();
    controllers.clear();
  }
  ObjCacheMgr cache;
  LanguageDB db;
  std::vector<Ptr<PlaybackController>> controllers;
  std::vector<std::unique_ptr<Subtitle>> subtitles;
  lua_State* L = nullptr;
};

void RunLoop(benchmark::State& state, const char* function) {
  World world;
  const std::string code = std::string("local f = ") + function +
                           " local n = 0 for i = 1, #ids do n = n + string.len(f(ids[i])) end return n";
  luaL_loadstring(world.L, code.c_str());
  // lua_pcall pops the function it runs, so the compiled chunk is kept in the registry and pushed
  // again each iteration.
  const int chunk = luaL_ref(world.L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(world.L, LUA_REGISTRYINDEX, chunk);
    lua_pcall(world.L, 0, 1, 0);
    benchmark::DoNotOptimize(lua_tonumber(world.L, -1));
    // Emptying the stack after reading the result stops it from growing across iterations.
    lua_settop(world.L, 0);
  }
}

void BM_SubtitleGetTextFromScript(benchmark::State& state) { RunLoop(state, "SubtitleGetText"); }
BENCHMARK(BM_SubtitleGetTextFromScript);

void BM_PeerGetTextFromScript(benchmark::State& state) { RunLoop(state, "PeerGetText"); }
BENCHMARK(BM_PeerGetTextFromScript);

} // namespace
