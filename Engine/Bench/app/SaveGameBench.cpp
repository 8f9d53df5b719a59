// Save games against their peer: SaveGame::Save of 200 runtime sets of 20
// keys against writing the same sets to one meta stream, and the restore
// (teardown, reading, applying) against reading them back from that stream.
#include "app/savegame/SaveGame.h"
#include "core/ConsoleHook.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "script/ScriptManager.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// 200 sets of 20 keys make 4,000 integer values in all.
constexpr int kSets = 200;
constexpr int kKeys = 20;

// Pads to three digits, so set 7 is "runtime_007.prop".
std::string SetName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "runtime_%03d.prop", i);
  return name;
}

// A cache, a user folder in a temporary directory and the 200 sets.
struct World {
  ObjCacheMgr cache;
  FileSysBase files;
  std::string folder;
  DirectoryWin32* user = nullptr;

  // Registers meta operations, silences the console and names the script first. It then creates
  // the temporary folder, sets it as both the user and the game-data directory, and only then
  // fills the sets.
  World() {
    RegisterIntrinsicMetaOperations();
    SetConsoleHook([](int, const char*, const char*) {});
    ScriptManager::SetCurrentScriptName("bench.lua");
    char pattern[] = "/tmp/savebench-XXXXXX";
    // mkdtemp fills in the X characters of pattern itself and creates the directory, so pattern
    // must be a writable array.
    folder = mkdtemp(pattern);
    user = new DirectoryWin32(diskpath::ToEnginePath(folder + "/"), true);
    files.AddSearchDirectory(user, false);
    files.SetDirectory(FileSysBase::eUserDirectory, user);
    files.SetDirectory(FileSysBase::eGameDataDirectory, user);
    Fill();
  }
  // Unregisters the folder and clears both directory slots before deleting the object, then
  // removes the folder from disk.
  ~World() {
    files.RemoveDirectoryA(user);
    files.SetDirectory(FileSysBase::eUserDirectory, nullptr);
    files.SetDirectory(FileSysBase::eGameDataDirectory, nullptr);
    delete user;
    std::filesystem::remove_all(folder);
  }
  // Sets are found or created by name, with keys "key 0" through "key 19" holding i * 20 + k, so
  // set 3, key 4 holds 64.
  static void Fill() {
    for (int i = 0; i < kSets; ++i) {
      PropertySet* set = PropertySet::FindOrCreate(SetName(i).c_str()).GetObject();
      for (int k = 0; k < kKeys; ++k) {
        const int value = i * kKeys + k;
        set->SetKeyValue<int>(Symbol(("key " + std::to_string(k)).c_str()), &value, true);
      }
    }
  }
  void WritePeer() {
    MetaStream stream;
    stream.Open(diskpath::ToEnginePath(folder + "/peer.prop"), eMetaStreamMode_Write, 0);
    for (int i = 0; i < kSets; ++i) {
      Handle<PropertySet> set(String(SetName(i).c_str()));
      PerformMetaOperation(set.GetObject(), GetMetaClassDescription<PropertySet>(), nullptr, eMetaOperation_Serialize,
                           &stream);
    }
    stream.Close();
  }
  void ReadPeer() {
    MetaStream stream;
    // Opens by bare name, unlike WritePeer, which uses the folder's disk path.
    stream.Open("peer.prop", eMetaStreamMode_Read, 0);
    // Reads into fresh PropertySets rather than the live ones; they are freed when the call
    // returns.
    std::vector<std::unique_ptr<PropertySet>> sets;
    for (int i = 0; i < kSets; ++i) {
      sets.push_back(std::make_unique<PropertySet>());
      PerformMetaOperation(sets.back().get(), GetMetaClassDescription<PropertySet>(), nullptr, eMetaOperation_Serialize,
                           &stream);
    }
    benchmark::DoNotOptimize(sets.data());
  }
};

// Built on first use and shared by all four benchmarks, so the sets and folder are set up only
// once.
World& GetWorld() {
  static World world;
  return world;
}

void BM_SaveGame(benchmark::State& state) {
  World& world = GetWorld();
  for (auto _ : state) benchmark::DoNotOptimize(SaveGame::Save("bench", false));
  (void)world;
}
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMillisecond);

void BM_SaveGamePeerWrite(benchmark::State& state) {
  World& world = GetWorld();
  for (auto _ : state) world.WritePeer();
}
BENCHMARK(BM_SaveGamePeerWrite)->Unit(benchmark::kMillisecond);

void BM_SaveGamePeerRead(benchmark::State& state) {
  World& world = GetWorld();
  // Writes once before timing so the file exists to be read.
  world.WritePeer();
  for (auto _ : state) world.ReadPeer();
}
BENCHMARK(BM_SaveGamePeerRead)->Unit(benchmark::kMillisecond);

void BM_SaveGameRestore(benchmark::State& state) {
  World& world = GetWorld();
  // Saves once before timing, so every iteration restores from that save.
  SaveGame::Save("bench", false);
  for (auto _ : state) {
    SaveGame::RequestRestore("bench.save");
    if (!SaveGame::ProcessPendingRestore()) state.SkipWithError("the restore failed");
  }
  (void)world;
}
BENCHMARK(BM_SaveGameRestore)->Unit(benchmark::kMillisecond);

} // namespace
