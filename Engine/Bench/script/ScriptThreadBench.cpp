// The script host's per-frame thread work and its loader against peers
// measured in the same run:
//  - StepThreads over 1,000 threads that yield every frame, against a
//    script loop resuming 1,000 coroutines of the same body (target: at
//    most 2.0x the time);
//  - a thread pass over 10,000 timed sleepers none of which wakes, against
//    the same subtraction over a std::list of 10,000 records (target: at
//    most 1.5x);
//  - LoadScriptFile of a generated 1 MB source through the engine's file
//    system, against luaL_loadbuffer of the same bytes in memory (target:
//    at most 1.1x).
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <unistd.h>

namespace {

constexpr int kYielders = 1000;
constexpr int kSleepers = 10000;
constexpr float kDelta = 0.016f;

int Yield(lua_State* L) {
  lua_settop(L, 0);
  return ScriptManager::YieldThread(L);
}

int Sleep(lua_State* L) {
  ScriptManager::SleepFor(ScriptManager::GetCurrentThread(), float(lua_tonumber(L, 1)));
  lua_settop(L, 0);
  return ScriptManager::YieldThread(L);
}

lua_State* HostState() {
  ScriptManager::CreateState();
  lua_State* L = ScriptManager::GetState();
  lua_register(L, "Yield", Yield);
  lua_register(L, "Sleep", Sleep);
  return L;
}

void StartThreads(int count, const char* text) {
  for (int i = 0; i < count; ++i) ScriptManager::StartThreadFromString(text);
}

// ---- threads that yield each frame

void BM_StepThreads_Yielding(benchmark::State& state) {
  HostState();
  StartThreads(kYielders, "while true do Yield() end");
  for (auto _ : state) ScriptManager::StepThreads(kDelta);
  ScriptManager::DestroyState();
  state.SetItemsProcessed(int64_t(state.iterations()) * kYielders);
}
BENCHMARK(BM_StepThreads_Yielding)->Unit(benchmark::kMicrosecond);

void BM_ScriptLoop_Yielding(benchmark::State& state) {
  lua_State* L = HostState();
  luaL_dostring(L,
                "local cos = {} "
                "for i = 1, 1000 do cos[i] = coroutine.create(function() while true do Yield() end end) end "
                "local resume = coroutine.resume "
                "function Pass() for i = 1, #cos do resume(cos[i]) end end");
  for (auto _ : state) {
    lua_getglobal(L, "Pass");
    lua_pcall(L, 0, 0, 0);
  }
  ScriptManager::DestroyState();
  state.SetItemsProcessed(int64_t(state.iterations()) * kYielders);
}
BENCHMARK(BM_ScriptLoop_Yielding)->Unit(benchmark::kMicrosecond);

// ---- timed sleepers, none waking

void BM_StepThreads_Sleeping(benchmark::State& state) {
  HostState();
  StartThreads(kSleepers, "Sleep(1e9)");
  for (auto _ : state) ScriptManager::StepThreads(kDelta);
  ScriptManager::DestroyState();
  state.SetItemsProcessed(int64_t(state.iterations()) * kSleepers);
}
BENCHMARK(BM_StepThreads_Sleeping)->Unit(benchmark::kMicrosecond);

struct SleepRecord {
  uint32_t mFlags;
  float mTime;
};

void BM_StdList_Sleeping(benchmark::State& state) {
  std::list<SleepRecord> records(kSleepers, SleepRecord{0x22, 1e9f});
  int woken = 0;
  for (auto _ : state) {
    for (SleepRecord& r : records) {
      if (!(r.mFlags & 0x2) || !(r.mFlags & 0x20)) continue;
      r.mTime -= kDelta;
      if (!(r.mTime > 0.0f)) ++woken;
    }
    benchmark::DoNotOptimize(woken);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSleepers);
}
BENCHMARK(BM_StdList_Sleeping)->Unit(benchmark::kMicrosecond);

// ---- loading a 1 MB source

// A folder holding "big.lua", the engine's file system over it, and the
// bytes in memory.
struct BigScript {
  BigScript() {
    char folder[] = "/tmp/script_bench_XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    mFolder = folder;
    std::string text;
    for (int i = 0; text.size() < (1u << 20); ++i)
      text += "t[" + std::to_string(i) + "] = {x = " + std::to_string(i) + " * 2, name = \"item" + std::to_string(i) +
              "\"}\n";
    mText = text;
    std::ofstream(mFolder + "/big.lua", std::ios::binary) << mText;
    mpDirectory = new DirectoryWin32(diskpath::ToEnginePath(mFolder + "/"), false);
    mFiles.AddSearchDirectory(mpDirectory, false);
  }
  ~BigScript() {
    mFiles.RemoveDirectoryA(mpDirectory);
    delete mpDirectory;
    std::filesystem::remove_all(mFolder);
  }
  std::string mFolder, mText;
  FileSysBase mFiles;
  DirectoryWin32* mpDirectory = nullptr;
};

void BM_LoadScriptFile_1MB(benchmark::State& state) {
  BigScript big;
  lua_State* L = HostState();
  for (auto _ : state) {
    if (ScriptManager::LoadScriptFile(L, "big.lua", 7) != 0) std::abort();
    lua_settop(L, 0);
  }
  ScriptManager::DestroyState();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big.mText.size()));
}
BENCHMARK(BM_LoadScriptFile_1MB)->Unit(benchmark::kMillisecond);

void BM_LoadBuffer_1MB(benchmark::State& state) {
  BigScript big;
  lua_State* L = HostState();
  for (auto _ : state) {
    if (luaL_loadbuffer(L, big.mText.data(), big.mText.size(), "big.lua") != 0) std::abort();
    lua_settop(L, 0);
  }
  ScriptManager::DestroyState();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big.mText.size()));
}
BENCHMARK(BM_LoadBuffer_1MB)->Unit(benchmark::kMillisecond);

} // namespace
