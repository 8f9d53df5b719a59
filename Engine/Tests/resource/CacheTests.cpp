// Handle records and the resource cache: unloading, flushing, memory
// passes over injected figures, the loading call, the unmount conditions.
#include "CacheTestKit.h"
#include "Platform/Time/Clock.h"
#include "core/Set.h"
#include "meta/Containers.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/FileSysBase.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace cachetest;
using filetest::FakeDirectory;

constexpr uint64_t kMiB = 1ull << 20;

// SizeInKB rounds up to whole KiB and clamps to the 16-bit range. For example, 1025 bytes is one
// KiB and one byte, so it gives 2, and 70000000 bytes is about 68360 KiB, which is over 0xFFFF, so
// it gives 65535.
TEST_F(CacheTest, SizesAreKiBRoundedUpAndCapped) {
  const struct {
    uint64_t bytes;
    uint16_t kb;
  } rows[] = {{0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {70000000, 0xFFFF}};
  for (const auto& r : rows) EXPECT_EQ(HandleObjectInfo::SizeInKB(r.bytes), r.kb) << r.bytes;
}

// Each row puts a loaded record into one state that must block Unload. Unload has to refuse, keep
// the object and leave every flag bit exactly as it was.
TEST_F(CacheTest, UnloadRefusesWhatMustStay) {
  struct Row {
    const char* name;
    void (*prepare)(HandleObjectInfo*);
  } rows[] = {
      {"locked", [](HandleObjectInfo* i) { i->mLockCount = 1; }},
      {"non-purgeable", [](HandleObjectInfo* i) { i->SetPurgeable(true); }},
      {"render-stamped", [](HandleObjectInfo* i) { i->StampRender(); }},
      {"load requested", [](HandleObjectInfo* i) { i->mFlags |= HandleObjectInfo::kLoadRequested; }},
      {"failed", [](HandleObjectInfo* i) { i->mFlags |= HandleObjectInfo::kLoadFailed; }},
  };
  for (const Row& r : rows) {
    // The record holds a live Counted object, because Loaded went through Handle::GetObject.
    HandleObjectInfo* info = Loaded((std::string(r.name) + ".tres").c_str());
    ASSERT_NE(info->mpObject, nullptr);
    r.prepare(info);
    // The flags are taken after prepare, so the check below catches a refusing Unload that still
    // changes a bit.
    const uint32_t flags = info->mFlags;
    EXPECT_FALSE(info->Unload()) << r.name;
    EXPECT_NE(info->mpObject, nullptr) << r.name;
    EXPECT_EQ(info->mFlags, flags) << r.name;
    // The lock count is cleared after each row so no record stays locked for the rest of the test.
    info->mLockCount = 0;
  }
  HandleObjectInfo* never = cache.FindOrCreateHandleObjectInfo("never.tres", nullptr);
  // With kLoadRequested cleared, only the absent object can be the reason this Unload refuses.
  never->mFlags &= ~HandleObjectInfo::kLoadRequested;
  EXPECT_FALSE(never->Unload()); // no object

  HandleObjectInfo* info = Loaded("goes.tres");
  // Advancing one frame makes the record one frame old, which the log line reports as "(1 frames
  // old.)". It also takes the record out of the current frame.
  ObjCacheMgr::AdvanceFrameNumber();
  EXPECT_TRUE(info->Unload());
  EXPECT_EQ(info->mpObject, nullptr);
  // A successful unload leaves kLoadOnAccess set, and that is what lets the Handle below load the
  // object again.
  EXPECT_EQ(info->mFlags & HandleObjectInfo::kLoadOnAccess, HandleObjectInfo::kLoadOnAccess);
  EXPECT_TRUE(console.Has("HandleObjectInfo::Unload : Unloading: goes.tres (1 frames old.)"));
  Handle<Counted> again(info);
  EXPECT_NE(again.GetObject(), nullptr); // the next access loads it again
}

// No FileSysBase is set up here, so no folder has the name. QuickSave must fail and log a level-0
// line on the "FileSystem" channel.
TEST_F(CacheTest, QuickSaveReportsANameNoFolderHas) {
  HandleObjectInfo* info = Loaded("nowhere.tres");
  EXPECT_FALSE(info->QuickSave());
  bool seen = false;
  for (const ConsoleCapture::Line& line : console.Lines())
    if (line.text == "HandleObjectInfo::QuickSave: No file named \"nowhere.tres\" could be found!\n") {
      seen = true;
      EXPECT_EQ(line.level, 0);
      EXPECT_EQ(line.channel, "FileSystem");
    }
  EXPECT_TRUE(seen);
}

// The preferences record saves through its hook; "Saved to" only follows a
// save that worked.
TEST_F(CacheTest, QuickSaveOfThePreferencesSaysSavedOnlyAfterTheWrite) {
  FileSysBase fs;
  FakeDirectory data("\\data\\", {"prefs.tres"});
  fs.AddSearchDirectory(&data, true);
  HandleObjectInfo* info = cache.FindOrCreateHandleObjectInfo("prefs.tres", nullptr);
  ObjCacheHooks& hooks = ObjCacheMgr::Hooks();
  // The hooks are a shared static, so this copy puts them back after the test changes two of them.
  const ObjCacheHooks saved = hooks;
  hooks.mPreferencesRecord = [info] { return info; };
  for (bool works : {false, true}) {
    SCOPED_TRACE(works);
    console.Clear();
    int calls = 0;
    // The hook counts its calls and answers with works. In both cases exactly one call is
    // expected, and "Saved to" is logged only when the hook returns true.
    hooks.mSavePreferences = [&](bool) { return ++calls, works; };
    EXPECT_EQ(info->QuickSave(), works);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(console.Has("HandleObjectInfo::QuickSave: Saved to \"prefs.tres\"."), works);
  }
  hooks = saved;
}

// A resource whose load fails has nothing to save: the file stays as it is.
TEST_F(CacheTest, QuickSaveOfAResourceThatDidNotLoadKeepsItsFile) {
  testsupport::TempDir temp;
  // The file exists on disk with known bytes. Counted::Load fails for any name containing
  // "missing", so the save has no object to write.
  const std::string path = temp.Path() + "/missing.tres";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("keep me", f);
    std::fclose(f);
  }
  FileSysBase fs;
  DirectoryWin32 folder(filetest::Engine(temp.Path() + "/"), false);
  fs.AddSearchDirectory(&folder, true);
  // The folder is also the game data directory, so a save that went ahead would land on this same
  // file.
  fs.SetDirectory(FileSysBase::eGameDataDirectory, &folder);
  HandleObjectInfo* info = cache.FindOrCreateHandleObjectInfo("missing.tres", nullptr);
  EXPECT_FALSE(info->QuickSave());
  EXPECT_TRUE(info->IsFailed());
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
}

TEST_F(CacheTest, ExistsResourceAsksTheFileSystemAndRefusesWildcards) {
  FileSysBase fs;
  FakeDirectory data("\\data\\", {"here.tres", "a.tres"});
  fs.AddSearchDirectory(&data, true);
  const struct {
    const char* name;
    bool found;
  } rows[] = {{"here.tres", true}, {"gone.tres", false}, {"a*.tres", false}, {"?.tres", false}};
  for (const auto& r : rows) {
    HandleObjectInfo* info = cache.FindOrCreateHandleObjectInfo(r.name, nullptr);
    EXPECT_EQ(info->ExistsResource(), r.found) << r.name;
    EXPECT_EQ(bool(info->mFlags & HandleObjectInfo::kExists), r.found) << r.name;
    EXPECT_EQ(info->IsFailed(), !r.found) << r.name;
  }
  EXPECT_FALSE(cache.GetNullRecord()->ExistsResource()); // no name
}

TEST_F(CacheTest, ANeverLoadedRecordGoesWithItsLastOutsideHandle) {
  HandleObjectInfo* info;
  {
    Handle<Counted> h(String("unused.tres"));
    info = h.mpHandleObjectInfo;
    // While the handle lives the count stands at 2. After it goes, the record stays cached with no
    // object until the flush below takes it.
    EXPECT_EQ(info->mHandleCount, 2);
  }
  EXPECT_TRUE(cache.IsCached("unused.tres"));
  // The flush removes exactly the one never-loaded record. The next call then frees that one
  // unreferenced record.
  EXPECT_EQ(cache.FlushNeverLoadedInfos(), 1);
  EXPECT_FALSE(cache.IsCached("unused.tres"));
  EXPECT_EQ(cache.FreeUnreferencedInfos(), 1);
}

TEST_F(CacheTest, LookupsFoldCaseAndAnswerTheNullRecord) {
  // Names are stored lower-cased, and lookups below fold case the same way.
  HandleObjectInfo* chore = cache.AddCachedObject("Scene_One.TRES", nullptr, Type());
  EXPECT_EQ(std::string(chore->mObjectName.c_str()), "scene_one.tres");
  EXPECT_EQ(cache.FindCachedObject("SCENE_ONE.tres"), chore);
  // Asking for an existing name with a different type (Other) answers the null record instead of a
  // second record.
  EXPECT_EQ(cache.FindOrCreateHandleObjectInfo("scene_one.TRES", GetMetaClassDescription<Other>()),
            cache.GetNullRecord());
  // The counts are taken here so the failing lookups below can be shown to add no record.
  const int32_t records = cache.GetRecordCount(), listed = cache.GetListedRecordCount();
  EXPECT_EQ(cache.FindOrCreateHandleObjectInfo("x.unknownext", nullptr), cache.GetNullRecord());
  EXPECT_EQ(cache.FindOrCreateHandleObjectInfo("", Type()), cache.GetNullRecord());
  EXPECT_EQ(cache.GetRecordCount(), records);
  EXPECT_EQ(cache.GetListedRecordCount(), listed);
  // Adding the null record gives it back and adds nothing to the records.
  EXPECT_EQ(cache.AddHandleObjectInfo(cache.GetNullRecord()), cache.GetNullRecord());
  EXPECT_EQ(cache.GetRecordCount(), records);
}

TEST_F(CacheTest, TheBucketIsTheTopByteOfTheLowerCaseNamesCrc) {
  const std::vector<std::string> names{"Module_Scene.PROP", "a.tres", "ZZ top.tres", "x"};
  std::string script = "import zlib\n";
  // Python's zlib.crc32 gives the reference CRC-32 of each lower-cased name. Shifting it right by
  // 24 keeps its top byte, printed one per line.
  for (const std::string& n : names) script += "print(zlib.crc32(b'" + n + "'.lower()) >> 24)\n";
  const testsupport::ProcessResult r = testsupport::RunPython({"-c", script});
  ASSERT_EQ(r.exitCode, 0);
  std::vector<uint32_t> expected;
  // This splits stdout on newlines. Every print ends with one, so each slice is a single number.
  for (size_t at = 0; at < r.out.size();) {
    const size_t end = r.out.find('\n', at);
    expected.push_back(uint32_t(std::stoul(r.out.substr(at, end - at))));
    at = end + 1;
  }
  ASSERT_EQ(expected.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    HandleObjectInfo* info = cache.AddCachedObject(names[i].c_str(), nullptr, Type());
    EXPECT_EQ(info->GetHashByte(), expected[i]) << names[i];
  }
}

TEST_F(CacheTest, IterationPassesOverABucketWhoseFirstRecordFailed) {
  // Two names in one bucket, and one in a later bucket.
  std::vector<std::string> same;
  uint32_t bucket = 0;
  for (int i = 0; same.size() < 2; ++i) {
    const std::string name = "n" + std::to_string(i) + ".tres";
    // A temporary record with null pointers is built only to read its hash byte. It is never added
    // to the cache.
    const uint32_t b = HandleObjectInfo(String(name.c_str()), nullptr, nullptr).GetHashByte();
    // The first bucket is kept below 200 so that some bucket above it exists. That lets the search
    // for "later" end.
    if (same.empty() && b < 200) {
      same.push_back(name);
      bucket = b;
    } else if (!same.empty() && b == bucket) {
      same.push_back(name);
    }
  }
  std::string later;
  for (int i = 0; later.empty(); ++i) {
    const std::string name = "m" + std::to_string(i) + ".tres";
    if (HandleObjectInfo(String(name.c_str()), nullptr, nullptr).GetHashByte() > bucket) later = name;
  }
  HandleObjectInfo* first = cache.AddCachedObject(same[0].c_str(), nullptr, Type());
  HandleObjectInfo* second = cache.AddCachedObject(same[1].c_str(), nullptr, Type());
  HandleObjectInfo* third = cache.AddCachedObject(later.c_str(), nullptr, Type());
  // The walk is expected to give the two same-bucket records in name order, so first is made the
  // lower name.
  if (second->mObjectName < first->mObjectName) std::swap(first, second);
  auto walk = [this] {
    std::vector<HandleObjectInfo*> seen;
    for (HandleObjectInfo* i = cache.GetFirstObjectInfo(); i != cache.GetNullRecord(); i = cache.GetNextObjectInfo())
      seen.push_back(i);
    return seen;
  };
  EXPECT_EQ(walk(), (std::vector<HandleObjectInfo*>{first, second, third}));
  first->mFlags |= HandleObjectInfo::kLoadFailed;
  // Once the first record of the starting bucket is flagged failed, the walk skips that whole
  // bucket, including second, which is not failed. It goes on to third.
  EXPECT_EQ(walk(), (std::vector<HandleObjectInfo*>{third}));
  third->mFlags |= HandleObjectInfo::kLoadFailed; // later buckets are not tested
  second->mFlags &= ~HandleObjectInfo::kLoadFailed;
  first->mFlags &= ~HandleObjectInfo::kLoadFailed;
  // Third is still walked even though it carries kLoadFailed.
  EXPECT_EQ(walk(), (std::vector<HandleObjectInfo*>{first, second, third}));
  // Flushing the current record mid-walk goes on with the next one.
  Handle<Counted> hold(first);
  EXPECT_EQ(cache.GetFirstObjectInfo(), first);
  cache.FlushCachedObject(first);
  EXPECT_EQ(cache.GetNextObjectInfo(), second);
  EXPECT_EQ(cache.GetNextObjectInfo(), third);
}

TEST_F(CacheTest, CollectNamesWithAMask) {
  // Names go in with mixed case and come out lower-cased. Set<String> returns them sorted, which
  // the expected lists follow.
  for (const char* n : {"Module_Scene.prop", "module_light.prop", "scene.tres", "a.b.tres"})
    cache.AddCachedObject(n, nullptr, Type());
  const struct {
    const char* mask; // null: no mask
    std::vector<std::string> names;
  } rows[] = {
      {nullptr, {"a.b.tres", "module_light.prop", "module_scene.prop", "scene.tres"}},
      {"MODULE_*", {"module_light.prop", "module_scene.prop"}},
      {"*.tres", {"a.b.tres", "scene.tres"}},
      {"a?b.tres", {}}, // '?' takes no '.'
      {"scene.tre?", {"scene.tres"}},
  };
  for (const auto& r : rows) {
    Set<String> names;
    String mask(r.mask ? r.mask : "");
    // A null mask pointer asks for every name. The String is only passed when the row has a mask.
    cache.CollectCachedObjectNames(names, r.mask ? &mask : nullptr);
    std::vector<std::string> got;
    for (const String& n : names) got.push_back(n.c_str());
    EXPECT_EQ(got, r.names) << (r.mask ? r.mask : "(none)");
  }
}

TEST_F(CacheTest, FlushingTwiceCountsOnceAndRenameMovesTheRecord) {
  HandleObjectInfo* info = Loaded("flush.tres");
  Handle<Counted> h(info);
  const int32_t records = cache.GetRecordCount();
  EXPECT_EQ(info->mHandleCount, 2);
  // The second flush still returns true, but the record count falls only once.
  EXPECT_TRUE(cache.FlushCachedObject(info));
  EXPECT_TRUE(cache.FlushCachedObject(info));
  EXPECT_EQ(cache.GetRecordCount(), records - 1);
  // The flush drops the cache's own hold, leaving only h, and the record can no longer be loaded.
  EXPECT_EQ(info->mHandleCount, 1);
  EXPECT_FALSE(info->IsLoadable());
  EXPECT_TRUE(console.Has("ObjCacheMgr::FlushCachedObject: Flushing \"flush.tres\""));

  HandleObjectInfo* a = cache.AddCachedObject("a.tres", nullptr, Type());
  HandleObjectInfo* b = cache.AddCachedObject("b.tres", nullptr, Type());
  // The rename folds case on both names. The record moves to the bucket of "new.tres", as the hash
  // check below shows.
  cache.RenameCachedObject("A.TRES", "New.Tres");
  EXPECT_EQ(cache.FindCachedObject("new.tres"), a);
  EXPECT_FALSE(cache.IsCached("a.tres"));
  EXPECT_EQ(a->GetHashByte(), HandleObjectInfo(String("new.tres"), nullptr, nullptr).GetHashByte());
  // Onto a taken name: b keeps the name; flushing a leaves b indexed.
  Handle<Counted> holdA(a);
  cache.RenameCachedObject("new.tres", "b.tres");
  EXPECT_EQ(cache.FindCachedObject("b.tres"), b);
  cache.FlushCachedObject(a);
  EXPECT_EQ(cache.FindCachedObject("b.tres"), b);
  cache.RemoveCachedObject(Handle<Counted>(b));
  EXPECT_FALSE(cache.IsCached("b.tres"));
}

// ---- memory passes

TEST_F(CacheTest, HeapPassesRunAtMostOnceInFiveSeconds) {
  // Heap in use is the base plus live Counted bytes. None are live here, so 100 − 80 leaves 20 MiB
  // free.
  env.mBudget = 100 * kMiB;
  env.mHeapBase = 80 * kMiB; // 20 MiB free
  std::vector<double> passes;
  // The garbage hook runs once per pass, so its call times are the pass times.
  ObjCacheMgr::Hooks().mCollectScriptGarbage = [&] { passes.push_back(env.mSeconds); };
  const double start = env.mSeconds;
  // This is 241 steps of 0.05 s, about 12 s in all. ManageMemory is called every third step and
  // Update on the rest. Passes more than 5 s apart fit at most twice.
  for (int step = 0; step <= 240; ++step) {
    env.mSeconds = start + step * 0.05;
    if (step % 3 == 0) cache.ManageMemory();
    else cache.Update();
  }
  ASSERT_GE(passes.size(), 2u);
  EXPECT_GT(passes[0] - start, 5.0);
  for (size_t i = 1; i < passes.size(); ++i) EXPECT_GT(passes[i] - passes[i - 1], 5.0);
  EXPECT_TRUE(console.Has("ObjCacheMgr::ManageMemory: Freeing memory on frame "));
  // Nothing could go: one try, then the failure line.
  EXPECT_TRUE(console.Has("Failed in attempt to reclaim memory.\n"));
}

TEST_F(CacheTest, CandidatesGoOldestFirstThenLargestFirst) {
  // Frames 1, 2, 2, 3 and 4; the current frame is at least 5.
  HandleObjectInfo* old = Loaded("old.tres", 10);
  HandleObjectInfo* small = Loaded("small.tres", 10);
  HandleObjectInfo* large = Loaded("large.tres", 10);
  HandleObjectInfo* recent = Loaded("recent.tres", 10);
  HandleObjectInfo* last = Loaded("last.tres", 10);
  // The sizes are set in KiB directly, so small and large, which share a frame, differ only in
  // size: 5000 against 1000.
  small->SetHeapSizeKB(1000);
  large->SetHeapSizeKB(5000);
  for (int i = 0; i < 5; ++i) ObjCacheMgr::AdvanceFrameNumber();
  const int32_t now = ObjCacheMgr::GetFrameNumber();
  // The ages in frames are 4, 3, 3, 2 and 1. Oldest goes first, and between the two of age 3 the
  // larger goes first.
  old->mLastUsedFrame = now - 4;
  small->mLastUsedFrame = large->mLastUsedFrame = now - 3;
  recent->mLastUsedFrame = now - 2;
  last->mLastUsedFrame = now - 1; // last frame's: a candidate only with force
  std::vector<std::string> order;
  console.Clear();
  // Ask for everything; the order of the unload lines is the order.
  cache.ReclaimHeapMemory(1ull << 40, -1, nullptr, false);
  for (const ConsoleCapture::Line& line : console.Lines()) {
    const std::string prefix = "Unloading: ";
    const size_t at = line.text.find(prefix);
    if (at != std::string::npos)
      order.push_back(
          line.text.substr(at + prefix.size(), line.text.find(' ', at + prefix.size()) - at - prefix.size()));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"old.tres", "large.tres", "small.tres", "recent.tres"}));
  EXPECT_NE(last->mpObject, nullptr);
  EXPECT_TRUE(console.Has("Failed to reclaim requested memory!\n"));
  console.Clear();
  Handle<Counted> keep(String("last.tres"));
  // The object is still loaded. The access may stamp the record as used, so its age is set back to
  // one frame afterward.
  keep.GetObject();
  last->mLastUsedFrame = now - 1;
  // The forced reclaim takes last even while keep holds it.
  cache.ReclaimHeapMemory(1ull << 40, -1, nullptr, true);
  EXPECT_EQ(last->mpObject, nullptr); // the force flag takes last frame's too
}

// What the renderer drew this frame stays through UnloadAll and a forced
// heap reclaim; the next cache frame it may go.
TEST_F(CacheTest, ARenderStampedObjectSurvivesUnloadAllAndAReclaim) {
  // Both records hold 1 MiB and have outside handles. After three frames, the forced reclaim below
  // would take both if drawn were not stamped.
  HandleObjectInfo* drawn = Loaded("drawn.tres", kMiB);
  HandleObjectInfo* idle = Loaded("idle.tres", kMiB);
  Handle<Counted> holder(drawn), other(idle);
  for (int i = 0; i < 3; ++i) ObjCacheMgr::AdvanceFrameNumber();
  drawn->StampRender();
  cache.ReclaimHeapMemory(1ull << 40, -1, nullptr, true);
  EXPECT_NE(drawn->mpObject, nullptr);
  EXPECT_EQ(idle->mpObject, nullptr);
  // With its handle dropped, drawn could leave the cache. UnloadAll still keeps it because of this
  // frame's render stamp.
  holder.Clear();
  cache.UnloadAll();
  EXPECT_TRUE(cache.IsCached("drawn.tres"));
  EXPECT_NE(drawn->mpObject, nullptr);
  // Only after the cache frame advances does the stamp stop protecting drawn, and UnloadAll
  // removes it.
  ObjCacheMgr::AdvanceCacheFrameNumber();
  cache.UnloadAll();
  EXPECT_FALSE(cache.IsCached("drawn.tres"));
}

TEST_F(CacheTest, AReclaimUnloadsSharedRecordsAndFlushesTheCachesOwn) {
  // Each record holds 4 MiB, which alone is more than one 2 MiB request. Each reclaim below should
  // take exactly one record.
  HandleObjectInfo* shared = Loaded("shared.tres", 4 * kMiB);
  HandleObjectInfo* own = Loaded("own.tres", 4 * kMiB);
  Handle<Counted> holder(shared);
  ObjCacheMgr::AdvanceFrameNumber();
  ObjCacheMgr::AdvanceFrameNumber();
  console.Clear();
  // The same request is made twice, so both records go, each within one call.
  EXPECT_TRUE(cache.ReclaimHeapMemory(2 * kMiB, -1, nullptr, false));
  EXPECT_TRUE(cache.ReclaimHeapMemory(2 * kMiB, -1, nullptr, false));
  EXPECT_EQ(shared->mpObject, nullptr);
  // Shared has an outside handle, so it keeps its cached record without the object. Own, held by
  // the cache alone, is flushed altogether.
  EXPECT_TRUE(cache.IsCached("shared.tres"));
  EXPECT_FALSE(cache.IsCached("own.tres"));
  (void)own;
  // The log shows 4 × 1048576 = 4194304 bytes freed against 2 × 1048576 = 2097152 requested.
  EXPECT_TRUE(console.Has("Reclaimed 4194304 bytes from heap -1 (2097152 bytes requested) : \n"));
  EXPECT_FALSE(console.Has("Failed to reclaim requested memory!"));
  EXPECT_NE(holder.GetObject(), nullptr); // loads again
}

TEST_F(CacheTest, AFailingPassStopsAfterThirtyTries) {
  env.mBudget = 200 * kMiB;
  // 200 − 190 leaves 10 MiB free.
  env.mHeapBase = 190 * kMiB;
  // The heap shrinks a little between looks: never enough, never nothing.
  env.mDriftPerRead = 1;
  // The first call only starts the timing. The second call, past the five-second gap, runs the
  // pass whose lines are counted.
  cache.ManageMemory();
  env.mSeconds += 6;
  console.Clear();
  cache.ManageMemory();
  // Each try sees the heap fall by a few bytes, so it never counts as a pass with nothing freed.
  // The pass ends at its cap of 30 "Reclaimed" lines.
  EXPECT_EQ(CountLines(console, "Reclaimed "), 30);
}

TEST_F(CacheTest, VramPassesNeedAVramFigure) {
  HandleObjectInfo* texture = Loaded("texture.tres");
  Handle<Counted> holder(texture);
  texture->SetVramSizeKB(1024);
  for (int i = 0; i < 3; ++i) ObjCacheMgr::AdvanceFrameNumber();
  env.mVramInUse = 120 * kMiB;
  // With mVramTotal still 0, no vram pass runs, even after the five-second gap.
  cache.ManageMemory();
  env.mSeconds += 6;
  cache.ManageMemory();
  EXPECT_FALSE(console.Has("Freeing vram"));
  EXPECT_NE(texture->mpObject, nullptr);
  // This gives 128 − 120 = 8 MiB free. The log below asks for 33554432 bytes, which is 32 MiB.
  env.mVramTotal = 128 * kMiB; // 8 MiB free
  cache.ManageMemory();
  EXPECT_TRUE(console.Has("ObjCacheMgr::ManageMemory: Freeing vram on frame "));
  EXPECT_EQ(texture->mpObject, nullptr);
  // mVramInUse is never lowered here. The measured gain is 0 and the failure line follows, even
  // though the texture was unloaded.
  EXPECT_TRUE(console.Has("Reclaimed 0 bytes of vram (33554432 bytes requested) : \n"));
  EXPECT_TRUE(console.Has("Failed to reclaim requested vram!\n"));
}

TEST_F(CacheTest, UnmountingUnloadsOnlyWhatMayGo) {
  struct Row {
    const char* name;
    void (*prepare)(HandleObjectInfo*);
    bool unloads;
  } rows[] = {
      {"plain.tres", [](HandleObjectInfo*) {}, true},
      {"usednow.tres", [](HandleObjectInfo* i) { i->StampLastUsed(); }, false},
      {"locked.tres", [](HandleObjectInfo* i) { i->mLockCount = 1; }, false},
      {"kept.tres", [](HandleObjectInfo* i) { i->SetPurgeable(true); }, false},
      {"loading.tres", [](HandleObjectInfo* i) { i->mFlags |= HandleObjectInfo::kLoadInProgress; }, false},
      {"failed.tres", [](HandleObjectInfo* i) { i->mFlags |= HandleObjectInfo::kLoadFailed; }, false},
      {"notloaded.tres", [](HandleObjectInfo* i) { i->mFlags &= ~HandleObjectInfo::kLoaded; }, false},
  };
  std::vector<std::string> files;
  std::vector<HandleObjectInfo*> infos;
  for (const Row& r : rows) {
    files.push_back(r.name);
    infos.push_back(Loaded(r.name));
  }
  // Advancing one frame moves every record out of the current frame. Only the rows whose prepare
  // stamps or flags them are kept.
  ObjCacheMgr::AdvanceFrameNumber();
  for (size_t i = 0; i < infos.size(); ++i) rows[i].prepare(infos[i]);
  {
    FakeDirectory root("\\root\\");
    root.AddChild(new FakeDirectory("\\root\\pack\\", files), true);
    // Only records whose names the unmounted pack holds are looked at. Of these, only the plain
    // one may unload.
    root.UnmountChildren();
  }
  for (size_t i = 0; i < infos.size(); ++i) {
    EXPECT_EQ(infos[i]->mpObject == nullptr, rows[i].unloads) << rows[i].name;
    // The lock and the in-progress flag are cleared so no record is left locked or mid-load.
    infos[i]->mLockCount = 0;
    infos[i]->mFlags &= ~HandleObjectInfo::kLoadInProgress;
  }
}

// ---- the loading call

TEST_F(CacheTest, TheLoadingCallRunsAfterThreeSecondsAtMostEverySixthOfASecond) {
  std::vector<double> runs;
  bool traced = true;
  int reentries = 0;
  ObjCacheHooks& hooks = ObjCacheMgr::Hooks();
  hooks.mRenderDeviceExists = [] { return true; };
  // The frame loop's render delay.
  int renderDelay = 0;
  // The skip count lives in a local that the cache reads and writes through these two hooks.
  hooks.mGetRenderSkipCount = [&] { return renderDelay; };
  hooks.mSetRenderSkipCount = [&](int count) { renderDelay = count; };
  // The hook returns the previous setting, so the cache can put it back after the call.
  hooks.mSetTracedCalls = [&](bool on) {
    const bool old = traced;
    traced = on;
    return old;
  };
  hooks.mExecuteNoThread = [&](const String& text) {
    EXPECT_EQ(std::string(text.c_str()), "ShowLoading()");
    EXPECT_FALSE(traced);
    EXPECT_EQ(cache.GetRenderSkipCount(), 0);
    runs.push_back(env.mSeconds);
    const size_t before = runs.size();
    // A nested RunLoadingMessage inside a run must not run again. reentries counts any run it
    // adds.
    cache.RunLoadingMessage(); // no re-entry
    reentries += runs.size() != before;
  };
  const double start = env.mSeconds;
  // Setting a loading call raises the render skip count to at least 4.
  cache.SetLoadingCall("ShowLoading()");
  EXPECT_GE(cache.GetRenderSkipCount(), 4);
  cache.SetRenderSkipCount(1);
  // This is 101 steps of 0.05 s, covering 5 s. With 0.05 s steps, gaps over 0.15 s mean at least
  // 0.2 s. Runs from 3.0 to 5.0 then fit at most 11 times, and at least 8 are expected.
  for (int step = 0; step <= 100; ++step) {
    env.mSeconds = start + step * 0.05; // one long load: the frame clock stands still
    cache.UpdateWhileLoading();
  }
  ASSERT_FALSE(runs.empty());
  EXPECT_GE(runs[0] - start, 3.0);
  for (size_t i = 1; i < runs.size(); ++i) EXPECT_GT(runs[i] - runs[i - 1], 0.15);
  EXPECT_GE(runs.size(), 8u);
  EXPECT_EQ(reentries, 0);
  EXPECT_TRUE(traced); // restored
  EXPECT_GE(cache.GetRenderSkipCount(), 4);

  // A new stretch after a frame and a pause starts the wait again.
  const size_t before = runs.size();
  // A frame tick plus a one-second pause begins a new stretch. Two calls 1 s apart stay under its
  // 3 s wait.
  env.mFrameClock++;
  env.mSeconds += 1.0;
  cache.UpdateWhileLoading();
  env.mSeconds += 1.0;
  cache.UpdateWhileLoading();
  EXPECT_EQ(runs.size(), before);
}

TEST_F(CacheTest, RestartingTheLoadingTimersStartsTheWaitAgain) {
  int runs = 0;
  ObjCacheHooks& hooks = ObjCacheMgr::Hooks();
  hooks.mRenderDeviceExists = [] { return true; };
  hooks.mExecuteNoThread = [&](const String&) { ++runs; };
  cache.SetLoadingCall("ShowLoading()");
  const double start = env.mSeconds;
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restarted" : "one stretch");
    runs = 0;
    // Moving the frame clock by 10 starts a fresh stretch for each case.
    env.mFrameClock += 10;
    env.mSeconds = start + (restart ? 100.0 : 0.0);
    for (double t = 0; t <= 2.9; t += 0.1) {
      cache.UpdateWhileLoading();
      env.mSeconds += 0.1;
    }
    if (restart) cache.RestartLoadingTimers();
    // Without a restart, the wait from the stretch start has run out, so one run follows. With a
    // restart, only 0.3 s has passed since then, so none does.
    env.mSeconds += 0.3; // past 3 s since the stretch began, 0.3 s since the restart
    cache.UpdateWhileLoading();
    EXPECT_EQ(runs, restart ? 0 : 1);
  }
}

TEST_F(CacheTest, AnEmptyLoadingCallWaitsForTheNextRender) {
  cache.SetLoadingCall("A()");
  // The empty call does not take effect at once, and A stays current.
  cache.SetLoadingCall("");
  EXPECT_EQ(std::string(cache.GetLoadingCall().c_str()), "A()");
  // B replaces the pending empty call. ApplyPendingLoadingCall then makes B current.
  cache.SetLoadingCall("B()"); // pending while the empty one waits
  EXPECT_EQ(std::string(cache.GetLoadingCall().c_str()), "A()");
  cache.ApplyPendingLoadingCall();
  EXPECT_EQ(std::string(cache.GetLoadingCall().c_str()), "B()");
  cache.SetLoadingCall("");
  cache.ApplyPendingLoadingCall();
  EXPECT_TRUE(cache.GetLoadingCall().empty());
  cache.SetLoadingCall("C()");
  // ClearLoadingMessage empties the call at once, without waiting for an apply.
  cache.ClearLoadingMessage();
  EXPECT_TRUE(cache.GetLoadingCall().empty());
}

TEST_F(CacheTest, NothingRunsWithoutARenderDevice) {
  int runs = 0;
  // The fixture reset the hooks, so mRenderDeviceExists is not set. Ten seconds of updates must
  // bring no run.
  ObjCacheMgr::Hooks().mExecuteNoThread = [&](const String&) { ++runs; };
  cache.SetLoadingCall("X()");
  for (int step = 0; step < 100; ++step) {
    env.mSeconds += 0.1;
    cache.UpdateWhileLoading();
  }
  EXPECT_EQ(runs, 0);
}

// Without an injected environment the cache keeps the engine's time, which a
// headless run steps once a frame: the loading call then comes three seconds
// of stepped time into a load, at the same frame every run, however quickly
// the machine gets through the frames.
TEST_F(CacheTest, TheEnginesOwnClockIsTheOneAHeadlessRunSteps) {
  ObjCacheMgr::SetEnvironment(nullptr);
  plat::SteppedClockSource stepped;
  // This time comes from the stepped source, which moves only when Advance is called.
  plat::SetClockSource(&stepped);
  ObjCacheHooks& hooks = ObjCacheMgr::Hooks();
  hooks.mRenderDeviceExists = [] { return true; };
  std::vector<int> runsAt; // milliseconds of stepped time into the load
  int elapsed = 0;
  hooks.mExecuteNoThread = [&](const String&) { runsAt.push_back(elapsed); };
  cache.SetLoadingCall("ShowLoading()");
  // Each update sees the stepped time before it advances 50 ms. The update at elapsed 3000 is
  // therefore the first one 3 s into the load.
  for (; elapsed <= 4000; elapsed += 50) {
    cache.UpdateWhileLoading();
    stepped.Advance(50);
  }
  // The clock source and hooks are put back before the assertions, because ASSERT_FALSE returns
  // early.
  plat::SetClockSource(nullptr);
  hooks = ObjCacheHooks(); // the real clock runs on: nothing of this test is called again
  ASSERT_FALSE(runsAt.empty()) << "the loading call never came in 4 s of stepped time";
  EXPECT_EQ(runsAt[0], 3000);
}

} // namespace
