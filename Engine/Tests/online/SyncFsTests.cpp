// Sync file systems against the loopback server's store over TLS: the
// folders, the manifest's request lines, downloads once per MD5, installs,
// validation and repair, the refusal of unusable manifests, the queue's
// order and shutdown during a transfer; then the manifest reader alone.
#include "../script/ScriptThreadKit.h"
#include "LoopbackServer.h"
#include "app/OnlineMetadata.h"
#include "app/Platform.h"
#include "core/MD5.h"
#include "online/HttpRequest.h"
#include "online/PendingWebCallbacks.h"
#include "online/SslThreadLocks.h"
#include "online/SyncFs.h"
#include "online/SyncFsScriptFunctions.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/ThreadPool.h"
#include "script/ScriptFunctionRegistration.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

using onlinetest::LoopbackServer;
namespace sfs = std::filesystem;

std::string Md5(const std::string& bytes) {
  uint8_t digest[16];
  MD5Digest(bytes.data(), bytes.size(), digest);
  char hex[33];
  MD5ToHex(digest, hex, sizeof hex);
  return hex;
}

using testsupport::ReadFile;

void WriteFile(const std::string& path, const std::string& bytes) {
  sfs::create_directories(sfs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A machine whose identity the request lines carry.
class FakePlatform : public Platform {
public:
  void GetDeviceInfo(PlatformDeviceInfo& info) override {
    info.mPlatformName = "PC";
    info.mRawPlatformName = "PC";
    info.mDeviceName = "box\r\nX-Evil: 1";
  }
  String GetMachineID() override { return "m-123"; }
  String GetBuildString() override { return String(int32_t(0)); }
  String GetOsString() override { return "TestOS 1"; }
};

class SyncFsRefresh : public scripttest::ScriptThreadTest {
protected:
  void SetUp() override {
    InitSslThreadLocks();
    ASSERT_TRUE(LoopbackServer::Get().Ready());
    SetOnlineMetadataBase(LoopbackServer::Get().Url("/sync/1/", "good").c_str());
    OnlineServiceSettings settings;
    settings.caFile = LoopbackServer::Get().CaFile().c_str();
    Platform::SetOnlineServiceSettings(settings);
    Platform::SetInstance(&mPlatform);
    GetSyncFsHooks().mGetProjectName = [] { return "My Game\n"; };
    GetSyncFsHooks().mOwnsUserFolder = [] { return true; };
    ScriptThreadTest::SetUp();
    RegisterSyncFsScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eSyncFs).mpFirst);
    ScriptManager::Hooks().mRunPendingWebCallbacks = &RunPendingWebCallbacks;
    ScriptManager::Hooks().mClearPendingWebCallbacks = &ClearPendingWebCallbacks;
    ThreadPool::CreateDefault();
    Run("function done(ok) log(tostring(ok) .. '|') end");
    sfs::create_directories(mRoot.Path() + "/user");
    sfs::create_directories(mRoot.Path() + "/game");
    WriteFile(mRoot.Path() + "/game/same.lua", "game");
    mpUser = new DirectoryWin32(diskpath::ToEnginePath(mRoot.Path() + "/user/"), true);
    mpGame = new DirectoryWin32(diskpath::ToEnginePath(mRoot.Path() + "/game/"), true);
    mFiles.AddSearchDirectory(mpGame, false);
    mFiles.SetDirectory(FileSysBase::eUserDirectory, mpUser);
    SyncFs::Manager::Get().Initialize();
    mLogStart = LoopbackServer::Get().Log().size();
  }
  void TearDown() override {
    SetWebRequestsStopped(true);
    SyncFs::Manager::Get().Clear();
    ThreadPool::DestroyDefault();
    ClearPendingWebCallbacks();
    ScriptThreadTest::TearDown();
    ScriptManager::Hooks().mRunPendingWebCallbacks = nullptr;
    ScriptManager::Hooks().mClearPendingWebCallbacks = nullptr;
    SetWebRequestsStopped(false);
    mFiles.RemoveDirectoryA(mpGame);
    for (int slot = 0; slot < FileSysBase::kDirectorySlots; ++slot) mFiles.SetDirectory(slot, nullptr);
    delete mpUser;
    delete mpGame;
    GetSyncFsHooks().mGetProjectName = nullptr;
    GetSyncFsHooks().mOwnsUserFolder = nullptr;
    Platform::SetInstance(nullptr);
    Platform::SetOnlineServiceSettings(OnlineServiceSettings());
    SetOnlineMetadataBase(String());
    ShutdownSslThreadLocks();
    // Nothing was written beside the two folders of the test root.
    for (const auto& entry : sfs::directory_iterator(mRoot.Path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "user" || name == "game") << name;
    }
  }

  // The store of the server: content files by MD5, manifests by name.
  std::string Content(const std::string& bytes) {
    const std::string md5 = Md5(bytes);
    WriteFile(LoopbackServer::Get().Folder() + "/store/c/" + md5, bytes);
    return md5;
  }
  std::string Entry(const std::string& name, const std::string& bytes, const std::string& query = "") {
    const std::string md5 = Content(bytes);
    return "{\"name\": \"" + name + "\", \"url\": \"" + LoopbackServer::Get().Url("/sync/c/" + md5 + query, "good") +
           "\", \"md5\": \"" + md5 + "\", \"content-length\": " + std::to_string(bytes.size()) + "}";
  }
  void Publish(const std::string& name, const std::string& entries) {
    WriteFile(LoopbackServer::Get().Folder() + "/store/" + name + ".json",
              "{\"fsk\": \"k\", \"objects\": [" + entries + "]}");
  }
  std::string Sync(const std::string& path = "") const { return mRoot.Path() + "/user/SyncFs/" + path; }
  // The server's requests since the test began.
  std::string Requests() const { return LoopbackServer::Get().Log().substr(mLogStart); }
  bool Logged(const std::string& text) {
    const auto lines = AllTexts();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  // Frames (the download step, then the script step) until the trace has n
  // answers, or a failure saying how many came: the transfers run on
  // another thread, which the frames wait for a bounded count of passes.
  std::string FramesUntil(int bars) {
    std::string trace;
    const bool came = testsupport::PollUntil([&] {
      SyncFs::Manager::Get().Update();
      ScriptManager::Update(0.016f);
      trace = Trace();
      return Count(trace, "|") >= bars;
    });
    EXPECT_TRUE(came) << "only " << Count(trace, "|") << " of " << bars << " answers came: \"" << trace
                      << "\"; the server saw:\n"
                      << Requests();
    return trace;
  }
  // Queues a refresh with the callback "done", frames until it answers and
  // gives the answer.
  std::string RefreshAnswer(const std::string& name) {
    const int before = Count(Trace(), "|");
    Run("SyncFsRefreshAsync('" + name + "', 'done')");
    std::string trace = FramesUntil(before + 1);
    if (Count(trace, "|") != before + 1) return "no answer";
    trace.pop_back();
    const size_t bar = trace.rfind('|');
    return bar == std::string::npos ? trace : trace.substr(bar + 1);
  }

  testsupport::TempDir mRoot;
  FileSysBase mFiles;
  DirectoryWin32* mpUser = nullptr;
  DirectoryWin32* mpGame = nullptr;
  FakePlatform mPlatform;
  size_t mLogStart = 0;
};

TEST_F(SyncFsRefresh, InstallsThenSkipsTheUnchangedThenFetchesOnlyWhatChanged) {
  EXPECT_TRUE(sfs::is_directory(Sync("Data")) && sfs::is_directory(Sync("Temp")) && sfs::is_directory(Sync("Meta")));
  EXPECT_EQ(mFiles.GetDirectory(FileSysBase::eSyncFsDataDirectory), SyncFs::Manager::Get().GetDataDirectory());
  EXPECT_EQ(mFiles.GetSearchDirectory(0), SyncFs::Manager::Get().GetDataDirectory());

  Publish("a", Entry("SAME.lua", "synced") + "," + Entry("b.txt", "bee"));
  EXPECT_EQ(RefreshAnswer("a"), "true");
  EXPECT_TRUE(Logged("SyncFS: 'a' is Ok\n"));
  EXPECT_TRUE(Logged("SyncFs: New version of 'a' detected, update successful\n"));
  EXPECT_EQ(ReadFile(Sync("Data/a/SAME.lua")), "synced");
  EXPECT_EQ(ReadFile(Sync("Data/a/b.txt")), "bee");
  EXPECT_TRUE(sfs::exists(Sync("Meta/a.json")));
  EXPECT_FALSE(sfs::exists(Sync("Meta/a.updated.json")));
  EXPECT_TRUE(sfs::is_empty(Sync("Temp")));
  // The synced file hides the game's file of the same name.
  FileSys_Directory* holder = mFiles.FindFileDirectory("same.lua");
  ASSERT_NE(holder, nullptr);
  EXPECT_NE(std::string(holder->GetPath().c_str()).find("SyncFs"), std::string::npos);

  // The request lines, each on one line, as the server received them.
  const std::string headers = ReadFile(LoopbackServer::Get().Folder() + "/store/a.headers");
  for (const char* line : {"[\"X-KZG-client\", \"m-123\"]", "[\"X-KZG-platform\", \"pc\"]",
                           "[\"X-KZG-game\", \"my game\"]", "[\"X-KZG-build\", \"0\"]", "[\"X-KZG-user\", \"0\"]",
                           "[\"X-KZG-raw-platform\", \"PC;TestOS 1\"]", "[\"X-KZG-friendly\", \"boxX-Evil: 1\"]"})
    EXPECT_NE(headers.find(line), std::string::npos) << line << "\n" << headers;
  EXPECT_EQ(headers.find("X-Evil\""), std::string::npos) << headers;

  // Unchanged: the entity tag gets a 304, nothing is fetched, false.
  size_t mark = Requests().size();
  EXPECT_EQ(RefreshAnswer("a"), "false");
  EXPECT_EQ(Requests().substr(mark), "GET /sync/1/a.json\n");

  // Changed: the installed content moves to its new name, only the new
  // MD5 is fetched.
  mark = Requests().size();
  Publish("a", Entry("renamed.lua", "synced") + "," + Entry("c.txt", "sea"));
  EXPECT_EQ(RefreshAnswer("a"), "true");
  EXPECT_EQ(Requests().substr(mark), "GET /sync/1/a.json\nGET /sync/c/" + Md5("sea") + "\n");
  EXPECT_EQ(ReadFile(Sync("Data/a/renamed.lua")), "synced");
  EXPECT_EQ(ReadFile(Sync("Data/a/c.txt")), "sea");
  EXPECT_FALSE(sfs::exists(Sync("Data/a/SAME.lua")));
  EXPECT_FALSE(sfs::exists(Sync("Data/a/b.txt")));
  EXPECT_EQ(ReadFile(mRoot.Path() + "/game/same.lua"), "game");
}

// A ':' is an ordinary character of a Linux file name: a name holding one
// is queued, refreshed and installed like any other (only a drive such as
// "C:x" is refused, since the file layer reads it as one). Its first refresh
// finds no stored manifest and its first install none to delete, and the
// file layer says so, as it does for any file that is not there.
TEST_F(SyncFsRefresh, ANewNameHoldingAColonIsRefreshedAndItsMissingFilesAreReported) {
  Publish("season:2", Entry("part:1.txt", "colon"));
  EXPECT_EQ(RefreshAnswer("season:2"), "true");
  EXPECT_EQ(ReadFile(Sync("Data/season:2/part:1.txt")), "colon");
  EXPECT_TRUE(sfs::exists(Sync("Meta/season:2.json")));
  EXPECT_EQ(Requests().find("GET /sync/1/season%3A2.json\n"), 0u) << Requests();
  const std::string meta = std::string(SyncFs::Manager::Get().GetMetaDirectory()->GetPath().c_str());
  EXPECT_TRUE(Logged("FileWin32::Open:Failed to open \"" + meta + "season:2.json\"\n"));
  EXPECT_TRUE(Logged("Unable to delete file: " + meta + "season:2.json\n"));
  // A second refresh has both.
  mConsole.Clear();
  EXPECT_EQ(RefreshAnswer("season:2"), "false");
  EXPECT_FALSE(Logged("FileWin32::Open:Failed to open \"" + meta + "season:2.json\"\n"));
}

TEST_F(SyncFsRefresh, SharedContentIsFetchedOnceAndCopied) {
  Publish("s", Entry("one.txt", "shared") + "," + Entry("two.txt", "shared"));
  EXPECT_EQ(RefreshAnswer("s"), "true");
  EXPECT_EQ(Count(Requests(), "GET /sync/c/" + Md5("shared")), 1) << Requests();
  EXPECT_EQ(ReadFile(Sync("Data/s/one.txt")), "shared");
  EXPECT_EQ(ReadFile(Sync("Data/s/two.txt")), "shared");
  EXPECT_TRUE(sfs::is_empty(Sync("Temp")));
}

TEST_F(SyncFsRefresh, WrongContentIsFetchedTwiceAndInstallsNothing) {
  Publish("w", Entry("keep.txt", "version one"));
  ASSERT_EQ(RefreshAnswer("w"), "true");
  // The manifest promises bytes whose MD5 the served content lacks.
  const std::string promised = Md5("promised");
  WriteFile(LoopbackServer::Get().Folder() + "/store/c/" + promised, "served!!");
  Publish("w", "{\"name\": \"keep.txt\", \"url\": \"" + LoopbackServer::Get().Url("/sync/c/" + promised, "good") +
                   "\", \"md5\": \"" + promised + "\", \"content-length\": 8}");
  const size_t mark = Requests().size();
  EXPECT_EQ(RefreshAnswer("w"), "false");
  EXPECT_EQ(Count(Requests().substr(mark), "GET /sync/c/" + promised), 2) << Requests();
  EXPECT_EQ(ReadFile(Sync("Data/w/keep.txt")), "version one");
  EXPECT_TRUE(sfs::exists(Sync("Temp/" + promised)));
  EXPECT_TRUE(sfs::exists(Sync("Meta/w.json")));
}

TEST_F(SyncFsRefresh, PartialContentResumesWithAndWithoutRange) {
  const std::string bytes(5000, 'r');
  for (const char* query : {"", "?norange=1"}) {
    const std::string name = std::string("p") + (*query ? "n" : "r");
    const std::string body = bytes + name;
    WriteFile(Sync("Temp/" + Md5(body)), body.substr(0, 2000));
    Publish(name, Entry("big.bin", body, query));
    EXPECT_EQ(RefreshAnswer(name), "true") << query;
    EXPECT_EQ(ReadFile(Sync("Data/" + name + "/big.bin")), body) << query;
  }
}

TEST_F(SyncFsRefresh, UnusableManifestsWriteNothing) {
  const std::string md5 = Content("x");
  const std::string url = LoopbackServer::Get().Url("/sync/c/" + md5, "good");
  struct Case {
    const char* name;
    std::string md5;
  } cases[] = {{"../x", md5}, {"a/b", md5}, {"..", md5}, {"C:x", md5}, {"a\\\\b", md5}, {"", md5}, {"ok.txt", "ABC"}};
  std::string upper = md5;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  cases[6].md5 = upper;
  for (const Case& c : cases) {
    Publish("u", "{\"name\": \"" + std::string(c.name) + "\", \"url\": \"" + url + "\", \"md5\": \"" + c.md5 +
                     "\", \"content-length\": 1}");
    EXPECT_EQ(RefreshAnswer("u"), "false") << c.name;
  }
  EXPECT_EQ(Count(Requests(), "/sync/c/"), 0) << Requests();
  EXPECT_TRUE(sfs::is_empty(Sync("Data/u")));
  EXPECT_TRUE(sfs::is_empty(Sync("Temp")));
  EXPECT_FALSE(sfs::exists(Sync("x")) || sfs::exists(Sync("Data/x")) || sfs::exists(mRoot.Path() + "/user/x"));

  // A file-system name that is no single folder name is dropped, with a
  // line: no callback, no request. Erasing, which touches no file, takes
  // any name without a word.
  mConsole.Clear();
  Run("SyncFsRefreshAsync('../up', 'done') SyncFsRefreshAsync('a:b', 'done') SyncFsErase('a:b') SyncFsErase('../up') "
      "SyncFsErase('')");
  EXPECT_TRUE(mConsole.Has("SyncFsRefreshAsync: \"../up\" has a folder part; nothing refreshed\n", "ScriptError"));
  EXPECT_TRUE(mConsole.Has("SyncFsRefreshAsync: \"a:b\" names a drive; nothing refreshed\n", "ScriptError"));
  EXPECT_FALSE(mConsole.Has("SyncFsErase"));
  for (int i = 0; i < 5; ++i) SyncFs::Manager::Get().Update();
  EXPECT_FALSE(SyncFs::Manager::Get().IsBusy());
  EXPECT_EQ(Count(Requests(), "up.json"), 0);

  // Malformed JSON is ignored: the new, empty file system stays as it is.
  for (const char* text : {"{\"objects\": [", "{\"objects\": [}"}) {
    WriteFile(LoopbackServer::Get().Folder() + "/store/m.json", text);
    EXPECT_EQ(RefreshAnswer("m"), "false") << text;
  }
  EXPECT_TRUE(sfs::is_empty(Sync("Data/m")));
}

TEST_F(SyncFsRefresh, ValidationRepairsAndDeletesUnlistedFiles) {
  Publish("v", Entry("one.txt", "first") + "," + Entry("two.txt", "second"));
  ASSERT_EQ(RefreshAnswer("v"), "true");
  sfs::remove(Sync("Data/v/two.txt"));
  WriteFile(Sync("Data/v/junk.txt"), "unlisted");
  // Downloads a killed run left half written, beside files of other names.
  const char* stale[] = {
      "Temp/."
      "0123456789abcdef0123456789abcdef.0a1b2c3d4e5f.tmp",
      "Meta/.v.updated.json.00000000000f.tmp"};
  const char* kept[] = {"Temp/.x.tmp", "Meta/.v.updated.json.0000000000XY.tmp"};
  for (const char* name : stale) WriteFile(Sync(name), "half");
  for (const char* name : kept) WriteFile(Sync(name), "other");
  // A run that does not hold the user folder cannot tell them from the
  // downloads of the copy that does.
  for (auto owns : {std::function<bool()>(), std::function<bool()>([] { return false; })}) {
    GetSyncFsHooks().mOwnsUserFolder = owns;
    SyncFs::Manager::Get().Clear();
    SyncFs::Manager::Get().Initialize();
    for (const char* name : stale) EXPECT_TRUE(sfs::exists(Sync(name))) << name;
  }
  // A new run: the file system is made again from its folder.
  GetSyncFsHooks().mOwnsUserFolder = [] { return true; };
  SyncFs::Manager::Get().Clear();
  SyncFs::Manager::Get().Initialize();
  for (const char* name : stale) EXPECT_FALSE(sfs::exists(Sync(name))) << name;
  for (const char* name : kept) EXPECT_TRUE(sfs::exists(Sync(name))) << name;
  for (const char* name : kept) sfs::remove(Sync(name));
  mConsole.Clear();
  const size_t mark = Requests().size();
  EXPECT_EQ(RefreshAnswer("v"), "true");
  EXPECT_TRUE(Logged("SyncFS: 'v' is INVALID\n"));
  EXPECT_FALSE(sfs::exists(Sync("Data/v/junk.txt")));
  EXPECT_EQ(ReadFile(Sync("Data/v/two.txt")), "second");
  EXPECT_EQ(ReadFile(Sync("Data/v/one.txt")), "first");
  EXPECT_EQ(Requests().substr(mark), "GET /sync/1/v.json\nGET /sync/c/" + Md5("second") + "\n");

  // A stored manifest cut off after its first entry does not parse: the
  // file system starts from an empty manifest, not from that entry, and so
  // validates Ok; its refresh installs the server's manifest again.
  const std::string stored = ReadFile(Sync("Meta/v.json"));
  WriteFile(Sync("Meta/v.json"), stored.substr(0, stored.find("},") + 1));
  SyncFs::Manager::Get().Clear();
  SyncFs::Manager::Get().Initialize();
  mConsole.Clear();
  EXPECT_EQ(RefreshAnswer("v"), "true");
  EXPECT_TRUE(Logged("SyncFS: 'v' is Ok\n"));
  EXPECT_EQ(ReadFile(Sync("Data/v/two.txt")), "second");
}

TEST_F(SyncFsRefresh, NewestRequestRunsFirstAndOneArgumentGivesNoCallback) {
  Publish("qa", Entry("a.txt", "qa"));
  Publish("qb", Entry("b.txt", "qb"));
  Run("function cba(ok) log('a' .. tostring(ok) .. '|') end function cbb(ok) log('b' .. tostring(ok) .. '|') end");
  Run("SyncFsRefreshAsync('qa', 'cba') SyncFsRefreshAsync('qb', 'cbb') SyncFsRefreshAsync('qc')");
  EXPECT_EQ(FramesUntil(2), "btrue|atrue|");
  EXPECT_EQ(Requests().find("GET /sync/1/qc.json"), 0u) << Requests();
  EXPECT_LT(Requests().find("GET /sync/1/qb.json"), Requests().find("GET /sync/1/qa.json"));
  // Without a configured service nothing is asked and the answer is false.
  SetOnlineMetadataBase(String());
  const size_t mark = Requests().size();
  EXPECT_EQ(RefreshAnswer("qa"), "false");
  EXPECT_EQ(Requests().size(), mark);
}

TEST_F(SyncFsRefresh, ShutdownDuringATransferWaitsForTheWorker) {
  Publish("h", "{\"name\": \"slow.bin\", \"url\": \"" + LoopbackServer::Get().Url("/hang", "good") + "\", \"md5\": \"" +
                   Md5("slow") + "\", \"content-length\": 100}");
  Run("SyncFsRefreshAsync('h', 'done')");
  // The server logs the request before it answers: wait for the bytes it
  // sends before hanging to reach the file, so the stop comes mid-transfer.
  const std::string part = "Temp/" + Md5("slow");
  ASSERT_TRUE(testsupport::PollUntil([&] {
    SyncFs::Manager::Get().Update();
    return Requests().find("GET /hang") != std::string::npos && ReadFile(Sync(part)) == "slow";
  })) << "the first bytes of the transfer never reached "
      << part << " (it holds \"" << ReadFile(Sync(part)) << "\"); the server saw:\n"
      << Requests();
  ASSERT_TRUE(SyncFs::Manager::Get().IsBusy());
  SetWebRequestsStopped(true);
  SyncFs::Manager::Get().Clear();
  // The hang ends only with the server, which ends itself after a long idle
  // spell: the stop flag, not the server, ended the transfer.
  EXPECT_TRUE(LoopbackServer::Get().Running());
  // What arrived stays for the next run to resume, and nothing else.
  std::vector<std::string> temp;
  for (const auto& entry : sfs::directory_iterator(Sync("Temp"))) temp.push_back(entry.path().filename().string());
  EXPECT_EQ(temp, std::vector<std::string>{Md5("slow")});
  EXPECT_EQ(ReadFile(Sync("Temp/" + Md5("slow"))), "slow");
  EXPECT_FALSE(SyncFs::Manager::Get().IsBusy());
  for (int i = 0; i < 3; ++i) SyncFs::Manager::Get().Update();
  EXPECT_EQ(PendingWebCallbackCount(), 0);
}

// ---- the manifest reader

class SyncFsManifest : public ::testing::Test {
protected:
  SyncFsManifest() : mFolder(diskpath::ToEnginePath(mTemp.Path() + "/"), true) {}
  bool Load(SyncFs::Manifest& manifest, const std::string& text) {
    WriteFile(mTemp.Path() + "/m.json", text);
    mFolder.Rescan();
    return manifest.LoadFromFile(&mFolder, "m.json");
  }
  testsupport::TempDir mTemp;
  FileSysBase mFiles;
  DirectoryWin32 mFolder;
};

const char kMd5A[] = "0123456789abcdef0123456789abcdef";
const char kMd5B[] = "fedcba9876543210fedcba9876543210";

std::string Element(const std::string& name, const char* md5, const std::string& length) {
  return "{\"name\": \"" + name + "\", \"url\": \"u\", \"md5\": \"" + md5 + "\", \"content-length\": " + length + "}";
}

// A text that ends early is no parse error: an empty manifest is a valid
// empty one, and one left open is invalid, both without a line; the text
// after the manifest's object is not read.
TEST_F(SyncFsManifest, ReadsOnlyTheKnownPlacesAndTypes) {
  struct Case {
    std::string text;
    bool valid;
    size_t entries;
    int firstLength;
    const char* printed; // the start of the console's text; "" for none
  } cases[] = {
      {"[1, 2, {\"objects\": []}]", true, 0, 0, ""},
      {"{\"objects\": [" + Element("a", kMd5A, "12") + "]}", true, 1, 12, ""},
      {"{\"objects\": [" + Element("a", kMd5A, "12.0") + "]}", true, 1, 0, ""},
      {"/* lead */ {\"objects\": [ // line\n" + Element("a", kMd5A, "3") + "]}", true, 1, 3, ""},
      {"", true, 0, 0, ""},
      {"  \n/* nothing */", true, 0, 0, ""},
      {"{\"objects\": [" + Element("a", kMd5A, "4") + "]} {\"objects\": [" + Element("b", kMd5B, "5") + "]}", true, 1,
       4, ""},
      {"{\"objects\": [" + Element("a", kMd5A, "1"), false, 0, 0, ""},
      {"{\"objects\": [{\"name\": \"cut", false, 0, 0, ""},
      {"{\"x\": {\"objects\": [" + Element("a", kMd5A, "1") + "]}, \"objects\": [7, \"s\"]}", true, 0, 0, ""},
      {"{\"objects\": [{\"name\": \"a\", \"md5\": \"" + std::string(kMd5A) + "\", \"deep\": {\"name\": \"z\"}}]}", true,
       1, 0, ""},
      {"{\"objects\": [" + Element("a", kMd5A, "99999999999") + "]}", false, 0, 0, "parse error: integer overflow\n"},
      {"\xff{}", false, 0, 0, "lexical error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    metatest::ConsoleCapture console;
    SyncFs::Manifest manifest;
    EXPECT_EQ(Load(manifest, c.text), c.valid);
    std::string printed;
    for (const auto& line : console.Lines()) printed += line.text;
    if (*c.printed) EXPECT_EQ(printed.rfind(c.printed, 0), 0u) << printed;
    else EXPECT_EQ(printed, "");
    if (!c.valid) continue;
    ASSERT_EQ(manifest.mEntries.size(), c.entries);
    if (c.entries) {
      EXPECT_EQ(manifest.mEntries[0]->mName, String("a"));
      EXPECT_EQ(manifest.mEntries[0]->mContentLength, c.firstLength);
    }
  }
}

// Names and MD5s become file names: one unusable entry refuses the whole
// manifest, with a message.
TEST_F(SyncFsManifest, RefusesEntriesThatAreNoSingleFileName) {
  for (const std::string name : {"../x", "a/b", "..", ".", "C:x", "a\\\\b", "", "nul\\u0000x"}) {
    metatest::ConsoleCapture console;
    SyncFs::Manifest manifest;
    EXPECT_FALSE(
        Load(manifest, "{\"objects\": [" + Element("fine", kMd5B, "1") + "," + Element(name, kMd5A, "1") + "]}"))
        << name;
    EXPECT_TRUE(console.Has("refused: name or md5 unusable")) << name;
  }
  for (const char* md5 :
       {"0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcde", "g123456789abcdef0123456789abcdef"}) {
    SyncFs::Manifest manifest;
    EXPECT_FALSE(Load(manifest, "{\"objects\": [" + Element("fine", md5, "1") + "]}")) << md5;
  }
  // A ':' that makes no drive is a character like the rest.
  for (const std::string name : {"..fine.", "part:1", ":x"}) {
    SyncFs::Manifest manifest;
    EXPECT_TRUE(Load(manifest, "{\"objects\": [" + Element(name, kMd5A, "1") + "]}")) << name;
  }
}

TEST_F(SyncFsManifest, ChainsCopiesAndComparesWithoutFsk) {
  SyncFs::Manifest first, second;
  ASSERT_TRUE(Load(first, "{\"fsk\": \"one\", \"objects\": [" + Element("old", kMd5A, "1") + "," +
                              Element("other", kMd5B, "2") + "," + Element("new", kMd5A, "1") + "]}"));
  EXPECT_EQ(first.mFsk, String("one"));
  SyncFs::FileInfo* newest = first.FindByMD5(kMd5A);
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->mName, String("new"));
  ASSERT_NE(newest->mpNext, nullptr);
  EXPECT_EQ(newest->mpNext->mName, String("old"));
  EXPECT_EQ(newest->mpNext->mpNext, nullptr);
  EXPECT_FALSE(first.ContainsMD5("00000000000000000000000000000000"));

  ASSERT_TRUE(Load(second, "{\"fsk\": \"two\", \"objects\": [" + Element("old", kMd5A, "1") + "," +
                               Element("other", kMd5B, "2") + "," + Element("new", kMd5A, "1") + "]}"));
  EXPECT_TRUE(first == second);
  second.mEntries[1]->mUrl = "changed";
  EXPECT_TRUE(first != second);

  SyncFs::Manifest copy;
  copy.mETag = "stale";
  first.mETag = "tag";
  copy = first;
  EXPECT_TRUE(copy == first);
  EXPECT_EQ(copy.mFsk, String("one"));
  EXPECT_EQ(copy.mETag, String("tag"));
  EXPECT_EQ(copy.FindByMD5(kMd5A)->mpNext->mName, String("old"));
  const auto& self = copy;
  copy = self;
  EXPECT_EQ(copy.mEntries.size(), 3u);

  SyncFs::Manifest invalidA, invalidB;
  EXPECT_TRUE(invalidA == invalidB);
  EXPECT_FALSE(invalidA == first);
}

// Installs go in MD5 order, as byte strings (std::string's order), also past
// eight-byte boundaries and on bytes above 0x7f.
TEST_F(SyncFsManifest, LongManifestsReadWholeInOrder) {
  const std::vector<std::string> texts = {"",
                                          "a",
                                          "ab",
                                          "abcdefgh",
                                          "abcdefgh0",
                                          "abcdefgi",
                                          "abcdefgh\xff",
                                          "abcdefgh\x01",
                                          "\xff",
                                          "0000000000000000000000000000000a",
                                          "00000000000000000000000000000009",
                                          "0000000100000000000000000000000f"};
  for (const std::string& a : texts)
    for (const std::string& b : texts) EXPECT_EQ(SyncFs::TextLess()(a, b), a < b) << a << " / " << b;

  // Entries past the first reads of the file, MD5s that differ only late.
  std::string text = "{\"objects\": [";
  std::vector<std::string> md5s;
  char md5[40];
  for (int i = 0; i < 700; ++i) {
    std::snprintf(md5, sizeof md5, "%032x", (i * 7919) % 700);
    md5s.push_back(md5);
    text += std::string(i ? "," : "") + Element("f" + std::to_string(i), md5, std::to_string(i));
  }
  text += "]}";
  ASSERT_GT(text.size(), 64u * 1024);
  SyncFs::Manifest manifest;
  ASSERT_TRUE(Load(manifest, text));
  ASSERT_EQ(manifest.mEntries.size(), 700u);
  EXPECT_EQ(manifest.mEntries[699]->mName, String("f699"));
  EXPECT_EQ(manifest.mEntries[699]->mContentLength, 699);
  std::sort(md5s.begin(), md5s.end());
  std::vector<std::string> indexed;
  for (const SyncFs::FileInfo* entry : manifest.NewestByMD5()) indexed.emplace_back(entry->mMD5.c_str());
  EXPECT_EQ(indexed, md5s);

  // The parser takes 1024-byte blocks: after an early error each later
  // block and the end say so once.
  metatest::ConsoleCapture console;
  SyncFs::Manifest broken;
  EXPECT_FALSE(Load(broken, "{\"objects\": [}" + text));
  EXPECT_EQ(console.Lines().size(), (text.size() + 15 + 1023) / 1024 + 1);
}

} // namespace
