// The resource and file script functions against a temporary game-data
// folder (searched) and user folder (not searched).
#include "ScriptTestKit.h"
#include "core/PlatformHooks.h"
#include "meta/propertyset/PropertySet.h"
#include "script/FileScriptFunctions.h"
#include "script/ResourceScriptFunctions.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace sfs = std::filesystem;

class ResourceFileFunctions : public scripttest::ScriptHostTest {
protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    GetMetaClassDescription<PropertySet>();
    for (auto [register_, area] : {std::pair{&RegisterResourceScriptFunctions, ScriptBindingArea::eResource},
                                   std::pair{&RegisterFileScriptFunctions, ScriptBindingArea::eFile}}) {
      register_();
      ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(area).mpFirst);
    }
    mpUser = new DirectoryWin32(UserPath(), true);
    mpData = new DirectoryWin32(DataPath(), true);
    // As in the engine, both folders are searched, the user folder first.
    mFiles.AddSearchDirectory(mpData, false);
    mFiles.AddSearchDirectory(mpUser, true);
    mFiles.SetDirectory(FileSysBase::eUserDirectory, mpUser);
    mFiles.SetDirectory(FileSysBase::eGameDataDirectory, mpData);
    GetPlatformHooks().mSetStorageInUse = [this](bool inUse) { mStorage.push_back(inUse); };
    WriteSet("shipped.prop", 5);
  }
  void TearDown() override {
    GetPlatformHooks().mSetStorageInUse = nullptr;
    ObjCacheMgr::Hooks().mSavePreferences = nullptr;
    ObjCacheMgr::Hooks().mPreferencesRecord = nullptr;
    ScriptHostTest::TearDown();
    mFiles.RemoveDirectoryA(mpData);
    mFiles.RemoveDirectoryA(mpUser);
    mFiles.SetDirectory(FileSysBase::eUserDirectory, nullptr);
    mFiles.SetDirectory(FileSysBase::eGameDataDirectory, nullptr);
    delete mpUser;
    delete mpData;
  }

  String DataPath() const { return diskpath::ToEnginePath(mData.Path() + "/"); }
  String UserPath() const { return diskpath::ToEnginePath(mUser.Path() + "/"); }

  // A set with one int key "k", written into the game data (or the user
  // folder).
  void WriteSet(const std::string& name, int value, bool inUser = false) {
    PropertySet set;
    set.SetKeyValue<int>(Symbol("k"), &value, true);
    std::ofstream((inUser ? mUser : mData).Path() + "/" + name, std::ios::binary) << metatest::WriteRoot(set);
    (inUser ? mpUser : mpData)->Rescan();
  }
  bool InData(const std::string& name) const { return sfs::exists(mData.Path() + "/" + name); }
  HandleObjectInfo* Record(const char* name) { return mCache.FindCachedObject(name); }
  int KeyOf(const char* name) {
    auto* set = static_cast<PropertySet*>(Record(name)->GetObject());
    int value = -1;
    if (set) set->GetKeyValue<int>(Symbol("k"), value, 1);
    return value;
  }

  testsupport::TempDir mData, mUser, mOutside;
  FileSysBase mFiles;
  DirectoryWin32* mpUser = nullptr;
  DirectoryWin32* mpData = nullptr;
  std::vector<bool> mStorage; // the storage bracket's enters and leaves
};

TEST_F(ResourceFileFunctions, CreateWritesKeepsInMemoryOrRefuses) {
  const std::string data = DataPath().c_str();
  // A new plain name is written into the game data.
  EXPECT_EQ(Eval("Create('fresh.prop')"), "true");
  EXPECT_TRUE(InData("fresh.prop"));
  EXPECT_EQ(Lines("FileSystem"), std::vector<std::string>{"Created: \"" + data + "fresh.prop\"\n"});
  EXPECT_TRUE(mStorage.empty());
  mConsole.Clear();
  EXPECT_EQ(Eval("Create('fresh.prop')"), "false");
  EXPECT_EQ(Lines("ScriptError"), std::vector<std::string>{"File \"" + data + "fresh.prop\" already exists!\n"});
  mConsole.Clear();
  EXPECT_EQ(Eval("Create('plain.nosuchtype')"), "false");
  EXPECT_TRUE(AllTexts().empty());

  // Memory only: cached and loaded, never written, no storage bracket.
  EXPECT_EQ(Eval("ResourceExists('memory.prop')"), "false");
  EXPECT_EQ(Eval("Create('memory.prop', false, true)"), "true");
  EXPECT_FALSE(InData("memory.prop"));
  EXPECT_EQ(Eval("ResourceExists('memory.prop')"), "true");
  EXPECT_EQ(Eval("ResourceExists('MEMORY.prop')"), "true");
  EXPECT_TRUE(Record("memory.prop")->GetObject());
  EXPECT_EQ(Eval("Create('user.prop', true, true)"), "true");
  EXPECT_TRUE(mStorage.empty());

  // The user folder, inside the bracket; four arguments ignore both flags.
  EXPECT_EQ(Eval("Create('saved.prop', true)"), "true");
  EXPECT_TRUE(sfs::exists(mUser.Path() + "/saved.prop"));
  EXPECT_EQ(mStorage, (std::vector<bool>{true, false}));
  EXPECT_EQ(Eval("Create('four.prop', true, true, 1)"), "true");
  EXPECT_TRUE(InData("four.prop"));

  // A directory part: folders are made below a well-known folder only.
  EXPECT_EQ(Eval("Create([[" + data + "made\\deeper\\inner.prop]])"), "true");
  EXPECT_TRUE(InData("made/deeper/inner.prop"));
  EXPECT_EQ(Eval("Create([[" + std::string(UserPath().c_str()) + "sub/slashed.prop]])"), "true");
  EXPECT_TRUE(sfs::exists(mUser.Path() + "/sub/slashed.prop"));
  const std::string outside = diskpath::ToEnginePath(mOutside.Path() + "/").c_str();
  for (const std::string& name : {outside + "away\\x.prop", data + "..\\climb\\x.prop", std::string("rel\\x.prop")}) {
    mConsole.Clear();
    EXPECT_EQ(Eval("Create([[" + name + "]])"), "false") << name;
    EXPECT_EQ(AllTexts().size(), 1u) << name;
  }
  EXPECT_TRUE(sfs::is_empty(mOutside.Path()));
  EXPECT_FALSE(sfs::exists(mData.Path() + "/../climb"));
}

TEST_F(ResourceFileFunctions, LoadPreloadAndNames) {
  // The disk is not consulted until a handle names the file.
  EXPECT_EQ(Eval("ResourceExists('shipped.prop')"), "false");
  EXPECT_EQ(Run("t = Load('shipped.prop')"), "");
  EXPECT_EQ(Eval("ResourceGetName(t)"), "shipped.prop");
  EXPECT_EQ(Eval("ResourceExists('shipped.prop') and ResourceExists(t)"), "true");
  EXPECT_EQ(Eval("Load(t) == t and PreLoad(t) == t and PreLoad('shipped.prop') == t"), "true");
  EXPECT_EQ(KeyOf("shipped.prop"), 5);
  EXPECT_EQ(Eval("ResourceGetName('shipped.prop')"), "");
  EXPECT_EQ(Eval("ResourceGetName({})"), "");
  EXPECT_EQ(Eval("select('#', Load({}))"), "0");
  EXPECT_EQ(Eval("Load(true)"), "nil");
  EXPECT_EQ(Eval("PreloadAsync('later.prop', 2)"), "false");
  EXPECT_NE(Record("later.prop"), mCache.GetNullRecord());
  EXPECT_FALSE(Record("later.prop")->GetObject());

  // A missing file: the cache's line, then the function's; the record stays
  // failed, so a second call gives only the function's line.
  mConsole.Clear();
  EXPECT_EQ(Eval("Load('missing.prop')"), "nil");
  EXPECT_EQ(Lines("Cache"), std::vector<std::string>{"Failed to load: missing.prop\n"});
  EXPECT_EQ(AllTexts().back(), ": Failed to load \"missing.prop\"\n");
  mConsole.Clear();
  EXPECT_EQ(Eval("Load('missing.prop')"), "nil");
  EXPECT_EQ(AllTexts(), std::vector<std::string>{": Failed to load \"missing.prop\"\n"});
  // A damaged file: its reader names it once in the run; the functions
  // name it on every call that gets nothing.
  for (const char* name : {"torn_load.prop", "torn_preload.prop"}) {
    std::ofstream(mData.Path() + "/" + name, std::ios::binary) << "not a property set";
    mpData->Rescan();
    const std::string call = name == std::string("torn_load.prop") ? "Load" : "PreLoad";
    const std::string line = ": Failed to " + std::string(call == "Load" ? "load" : "preload") + " \"" + name + "\"\n";
    for (int attempt = 0; attempt < 2; ++attempt) {
      mConsole.Clear();
      EXPECT_EQ(Eval(call + "('" + name + "')"), "nil") << name;
      const std::vector<std::string> texts = AllTexts();
      ASSERT_FALSE(texts.empty()) << name;
      EXPECT_EQ(texts.back(), line) << name << " " << attempt;
    }
  }
  mConsole.Clear();
  mStorage.clear();
  EXPECT_EQ(Eval("PreLoad('gone.prop')"), "nil");
  EXPECT_EQ(AllTexts().back(), ": Failed to preload \"gone.prop\"\n");
  EXPECT_EQ(mStorage, (std::vector<bool>{true, false}));
  EXPECT_EQ(Run("ResourceDelete('shipped.prop')"), "");
  mConsole.Clear();
  EXPECT_EQ(Eval("PreLoad(t)"), "nil");
  EXPECT_EQ(AllTexts().back(), ": Failed to preload Asset\n");
}

TEST_F(ResourceFileFunctions, SaveRevertUnloadAndDelete) {
  ASSERT_EQ(Run("t = Load('shipped.prop')"), "");
  auto setKey = [this](int value) {
    static_cast<PropertySet*>(Record("shipped.prop")->GetObject())->SetKeyValue<int>(Symbol("k"), &value, true);
  };
  // Revert drops the change; Save writes it, so a revert keeps it.
  setKey(8);
  EXPECT_EQ(Eval("Revert(t)"), "true");
  EXPECT_EQ(KeyOf("shipped.prop"), 5);
  setKey(9);
  mStorage.clear();
  EXPECT_EQ(Eval("Save(t)"), "true");
  EXPECT_EQ(mStorage, (std::vector<bool>{true, false}));
  EXPECT_EQ(Eval("Revert('shipped.prop')"), "true");
  EXPECT_EQ(KeyOf("shipped.prop"), 9);
  // From another source, the record keeping its name.
  WriteSet("other.prop", 3);
  EXPECT_EQ(Eval("Revert(t, 'other.prop')"), "true");
  EXPECT_EQ(KeyOf("shipped.prop"), 3);
  EXPECT_EQ(Eval("ResourceGetName(t)"), "shipped.prop");
  // A name whose extension names no type is the cache's null record: a
  // record, with no file. Only a value that names no resource has none.
  mConsole.Clear();
  EXPECT_EQ(Eval("Save('nothing.nosuchtype')"), "false");
  EXPECT_EQ(Lines("FileSystem"),
            std::vector<std::string>{"HandleObjectInfo::QuickSave: No file named \"\" could be found!\n"});
  mConsole.Clear();
  EXPECT_EQ(Eval("Save(true)"), "false");
  EXPECT_EQ(Lines(""), std::vector<std::string>{"Save - can't find \n"});
  // Reverting the null record would clear its failed mark, and every handle
  // on a bad name would read as loaded: refused.
  EXPECT_EQ(Eval("Revert('nothing.nosuchtype')"), "false");
  EXPECT_TRUE(mCache.GetNullRecord()->IsFailed());

  // Non-purgeable resources stay loaded through Unload and UnloadAll.
  EXPECT_EQ(Run("ResourceSetNonPurgable(t, true) Unload(t) UnloadAll()"), "");
  EXPECT_TRUE(Record("shipped.prop")->IsNonPurgeable());
  EXPECT_TRUE(Record("shipped.prop")->GetObject());
  EXPECT_EQ(Run("ResourceSetNonPurgable('shipped.prop', false) Unload('shipped.prop')"), "");
  EXPECT_FALSE(Record("shipped.prop")->GetObject());

  // A file gone from disk: Revert answers true and the record is failed.
  WriteSet("brief.prop", 1);
  ASSERT_EQ(Run("b = Load('brief.prop')"), "");
  sfs::remove(mData.Path() + "/brief.prop");
  mpData->Rescan();
  EXPECT_EQ(Eval("Revert(b)"), "true");
  EXPECT_TRUE(Record("brief.prop")->IsFailed());

  // Delete: memory, cache and disk; the script object wraps nothing.
  EXPECT_EQ(Eval("ResourceDelete(t, true)"), "true");
  EXPECT_FALSE(InData("shipped.prop"));
  EXPECT_EQ(Eval("ResourceGetName(t)"), "");
  EXPECT_EQ(Eval("ResourceExists('shipped.prop')"), "false");
  EXPECT_EQ(Eval("ResourceDelete('nothing.nosuchtype')"), "true");
  EXPECT_EQ(Eval("ResourceDelete(true)"), "false");
}

TEST_F(ResourceFileFunctions, ManifestLoadingCallPrefsAndStubs) {
  WriteSet("second.prop", 2);
  ASSERT_EQ(Run("Load('shipped.prop') Load('second.prop')"), "");
  EXPECT_EQ(Run("ResourceSaveManifest('names.prop')"), "");
  ASSERT_TRUE(InData("names.prop"));
  // The body is one set of names.
  Set<String> names;
  {
    mFiles.SetCurrentDirectoryByIndex(FileSysBase::eGameDataDirectory);
    MetaStream stream;
    ASSERT_TRUE(stream.Open("names.prop", eMetaStreamMode_Read, 0));
    PerformMetaOperation(&names, GetMetaClassDescription<Set<String>>(), nullptr, eMetaOperation_Serialize, &stream);
  }
  EXPECT_EQ(names.size(), 2u);
  EXPECT_TRUE(names.count("shipped.prop") && names.count("second.prop"));
  EXPECT_EQ(Run("UnloadAll()"), "");
  EXPECT_FALSE(Record("second.prop")->GetObject());
  EXPECT_EQ(Run("ResourceLoadManifest('names.prop') ResourceLoadManifest('absent.prop')"), "");
  EXPECT_TRUE(Record("shipped.prop")->GetObject() && Record("second.prop")->GetObject());

  EXPECT_EQ(Run("ResourceSetLoadingCall('ShowLoading()')"), "");
  EXPECT_EQ(Eval("ResourceGetLoadingCall()"), "ShowLoading()");
  EXPECT_EQ(mCache.GetLoadingCall(), "ShowLoading()");

  EXPECT_EQ(Eval("SavePrefs()"), "false");
  int saves = 0;
  ObjCacheMgr::Hooks().mSavePreferences = [&](bool) { return ++saves > 0; };
  mStorage.clear();
  EXPECT_EQ(Eval("SavePrefs()"), "true");
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(mStorage, (std::vector<bool>{true, false}));

  EXPECT_EQ(Eval("select('#', ResourcePurgeUnreferencedObjects(1, 'a'))"), "2");
  EXPECT_EQ(Eval("select(2, ResourcePurgeUnreferencedObjects(1, 'a'))"), "a");
  EXPECT_EQ(Eval("select('#', ResourcePurge('x', true))"), "0");
  EXPECT_EQ(Eval("select('#', ResourcePurgeToCeiling(3))"), "0");
}

TEST_F(ResourceFileFunctions, FileNamesAndFolders) {
  const std::string data = DataPath().c_str();
  struct Case {
    std::string expression, expected;
  };
  const Case cases[] = {
      {"FileCompleteName('shipped.prop')", data + "shipped.prop"},
      {"FileCompleteName('elsewhere.prop')", "elsewhere.prop"},
      {"FileCompleteName([[a\\missing.prop]])", "a\\missing.prop"},
      {"FileGetFileName([[a\\b/c.txt]])", "b/c.txt"},
      {"FileGetFileName('a/b/c.txt')", "c.txt"},
      {"FileGetFileName('plain')", "plain"},
      {"FileSetExtention('name', 'txt')", "name.txt"},
      {"FileSetExtention('a.b.c', 'x')", "a.b.x"},
      {"FileStripExtention('plain')", "plain"},
      {"FileStripExtention('a.b.c')", "a.b"},
      {"FileSetExtention(nil, 7)", ".7"},
      {"FileGetHomeDirectory()", data},
      {"FileGetUserDirectory()", UserPath().c_str()},
      {"FileGetProjectDirectory()", ""},
      {"FileIsLastErrorCorruptSaveFile()", "false"},
      {"select('#', FileClearLastErrorCorruptSaveFile())", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(ResourceFileFunctions, FileSearchExistenceCopyAndDelete) {
  WriteSet("second.prop", 2);
  std::ofstream(mData.Path() + "/script.lenc") << "x";
  sfs::create_directories(mData.Path() + "/inner");
  std::ofstream(mData.Path() + "/inner/deep.prop") << "x";
  mpData->Rescan();

  // The enumeration runs in the named folder, which stays current.
  mStorage.clear();
  std::vector<std::string> found;
  ASSERT_EQ(Run("found = {} local n = FileFindFirst('*.prop', [[" + std::string(DataPath().c_str()) +
                "]]) while n do found[#found + 1] = n n = FileFindNext('*.prop') end"),
            "");
  EXPECT_EQ(Eval("#found"), "2");
  EXPECT_EQ(Eval("found[1] .. ' ' .. found[2] == 'second.prop shipped.prop' or found[2] .. ' ' .. found[1] == "
                 "'second.prop shipped.prop'"),
            "true");
  EXPECT_EQ(Eval("FileGetWorkingDirectory()"), DataPath().c_str());
  EXPECT_EQ(mStorage.size(), 6u); // three calls, each bracketed
  EXPECT_EQ(Eval("FileFindFirst('*.none', 'inner')"), "nil");
  EXPECT_EQ(Eval("FileFindFirst('*.prop', 'inner')"), "deep.prop");

  struct Case {
    const char* expression;
    const char* expected;
  };
  const Case exists[] = {
      {"FileExists([[x\\y\\shipped.prop]])", "true"},
      {"FileExists('SHIPPED.PROP')", "true"},
      {"FileExists('deep.prop')", "true"},
      {"FileExists([[Scripts\\script.LUA]])", "true"},
      {"FileExists('script.txt')", "false"},
      {"FileExists('nothing.lua')", "false"},
      {"FileExists()", "false"},
  };
  for (const Case& c : exists) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;

  EXPECT_EQ(Run("FileCopy('shipped.prop', 'copied.prop')"), "");
  EXPECT_TRUE(InData("copied.prop"));
  // A new name with a folder part is made in that folder below the source's,
  // found in any letter case; a folder that is not there copies nothing.
  EXPECT_EQ(Run("FileCopy('shipped.prop', [[INNER\\below.prop]])"), "");
  EXPECT_EQ(testsupport::ReadFile(mData.Path() + "/inner/below.prop"),
            testsupport::ReadFile(mData.Path() + "/shipped.prop"));
  EXPECT_EQ(Run("FileCopy('shipped.prop', 'nowhere/below.prop')"), "");
  EXPECT_FALSE(sfs::exists(mData.Path() + "/nowhere"));
  EXPECT_EQ(Run("FileDelete('copied.prop') FileDelete('never.prop')"), "");
  EXPECT_FALSE(InData("copied.prop"));
  EXPECT_TRUE(InData("shipped.prop"));
}

// Every file and resource function that takes a name refuses one that no
// file of the game's folders can have, with one line that names the
// function, shows the name as given (a NUL or newline escaped) and says why
// and what was done; the name is never acted on cut at a NUL.
TEST_F(ResourceFileFunctions, RefusedNamesGetOneLineEach) {
  const std::string data = DataPath().c_str();
  const std::string outside = diskpath::ToEnginePath(mOutside.Path() + "/").c_str();
  const std::string victim = mOutside.Path() + "/victim.prop";
  std::ofstream(victim) << "outside";
  std::ofstream(mUser.Path() + "/x") << "user's x";
  mpUser->Rescan();
  const std::string out = sfs::path(mOutside.Path()).filename().string();
  struct Case {
    std::string call;   // evaluated
    std::string answer; // its first value
    std::string line;   // the one console line
  };
  const Case cases[] = {
      {"FileDelete('x\\0y')", "nil", R"(FileDelete: "x\0y" holds a NUL byte; nothing deleted)"},
      {"FileDelete([[" + victim + "]])", "nil", "FileDelete: \"" + victim + "\" is an absolute path; nothing deleted"},
      {"FileDelete([[C:\\x]])", "nil", R"(FileDelete: "C:\x" names a drive; nothing deleted)"},
      {"FileDelete([[..\\" + out + "\\victim.prop]])", "nil",
       "FileDelete: \"..\\" + out + "\\victim.prop\" holds a \"..\" folder; nothing deleted"},
      {"FileCopy('shipped.prop\\0', 'copy.prop')", "nil",
       R"(FileCopy: "shipped.prop\0" holds a NUL byte; nothing copied)"},
      {"FileCopy('shipped.prop', 'copy\\n.prop')", "nil",
       R"(FileCopy: "copy\n.prop" holds a control character; nothing copied)"},
      {"FileCopy('shipped.prop', [[..\\stolen.prop]])", "nil",
       R"(FileCopy: "..\stolen.prop" holds a ".." folder; nothing copied)"},
      {"FileCopy('shipped.prop', [[/tmp/stolen.prop]])", "nil",
       R"(FileCopy: "/tmp/stolen.prop" is an absolute path; nothing copied)"},
      {"FileExists('shipped.prop\\0x')", "false", R"(FileExists: "shipped.prop\0x" holds a NUL byte; answered false)"},
      {"FileExistsGlobal('" + mData.Path() + "/shipped.prop\\0x')", "false",
       "FileExistsGlobal: \"" + mData.Path() + "/shipped.prop\\0x\" holds a NUL byte; answered false"},
      {"FileCompleteName('shipped.prop\\0x')", "shipped.prop",
       R"(FileCompleteName: "shipped.prop\0x" holds a NUL byte; answered as given)"},
      {"FileFindFirst('*.prop\\0', '')", "nil", R"(FileFindFirst: "*.prop\0" holds a NUL byte; nothing searched)"},
      {"FileSetCWD('/\\0')", "nil", R"(FileSetCWD: "/\0" holds a NUL byte; working directory unchanged)"},
      {"Create('new\\n.prop')", "false", R"(Create: "new\n.prop" holds a control character; nothing created)"},
      {"Create([[C:\\x.prop]], true)", "false", R"(Create: "C:\x.prop" names a drive; nothing created)"},
      {"Create([[" + outside + "x.prop]])", "false",
       "Create: \"" + outside + "x.prop\" is not in a game folder; nothing created"},
      {"Create([[" + data + "x.prop]], true)", "false",
       "Create: \"" + data + "x.prop\" is not in the user folder; nothing created"},
      {"Load('shipped.prop\\0x')", "nil", R"(Load: "shipped.prop\0x" holds a NUL byte; nothing loaded)"},
      {"PreLoad('shipped.prop\\0x')", "nil", R"(PreLoad: "shipped.prop\0x" holds a NUL byte; nothing loaded)"},
      {"ResourceDelete('shipped.prop\\0x', true)", "false",
       R"(ResourceDelete: "shipped.prop\0x" holds a NUL byte; no resource used)"},
      {"Revert('shipped.prop', [[" + victim + "]])", "false",
       "Revert: \"" + victim + "\" is not in a game folder; nothing reverted"},
      {"ResourceSaveManifest([[" + outside + "names.prop]])", "nil",
       "ResourceSaveManifest: \"" + outside + "names.prop\" is not in a game folder; nothing written"},
      {"ResourceSaveManifest('/etc/passwd')", "nil",
       R"(ResourceSaveManifest: "/etc/passwd" is not in a game folder; nothing written)"},
      {"ResourceSaveManifest('names\\27.prop')", "nil",
       R"(ResourceSaveManifest: "names\x1b.prop" holds a control character; nothing written)"},
      {"ResourceLoadManifest([[" + victim + "]])", "nil",
       "ResourceLoadManifest: \"" + victim + "\" is not in a game folder; nothing loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    mConsole.Clear();
    EXPECT_EQ(Eval("(" + c.call + ")"), c.answer);
    EXPECT_EQ(AllTexts(), std::vector<std::string>{c.line + "\n"});
    EXPECT_EQ(Lines("ScriptError").size(), 1u);
  }
  // Nothing was acted on, cut or whole.
  EXPECT_EQ(testsupport::ReadFile(victim), "outside");
  EXPECT_EQ(testsupport::ReadFile(mUser.Path() + "/x"), "user's x");
  EXPECT_TRUE(InData("shipped.prop"));
  std::vector<std::string> made;
  for (const std::string& folder : {mData.Path(), mUser.Path(), mOutside.Path()})
    for (const auto& entry : sfs::directory_iterator(folder)) made.push_back(entry.path().filename());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"shipped.prop", "victim.prop", "x"}));
  // A name in a game folder, with no control character, is taken as before.
  mConsole.Clear();
  EXPECT_EQ(Eval("FileFindFirst('*.prop', [[" + data + "]])"), "shipped.prop");
  EXPECT_EQ(Run("ResourceSaveManifest([[" + data + "names.prop]])"), "");
  EXPECT_TRUE(InData("names.prop"));
  EXPECT_TRUE(Lines("ScriptError").empty());
}

// Names the functions only look up, or whose folder part they drop, names
// no file can have that the disk fails, and names with a control character
// that no file is made from: each gets the answer and the lines the lookup,
// the load or the disk gives (a name in them escaped, on one line), and no
// refusal of its own.
TEST_F(ResourceFileFunctions, NamesOnlyLookedUpGetTheLookupsAnswer) {
  const std::string data = DataPath().c_str(), user = UserPath().c_str();
  const std::string outside = diskpath::ToEnginePath(mOutside.Path() + "/").c_str();
  std::ofstream(mUser.Path() + "/x") << "user's x";
  WriteSet("tab\tset.prop", 7, true);
  std::ofstream(mData.Path() + "/gone\nsoon.txt") << "x";
  sfs::create_directory(mData.Path() + "/in\tside");
  mpData->Rescan();
  struct Case {
    std::string call;               // evaluated
    std::string answer;             // its first value
    std::vector<std::string> lines; // every console line
  };
  const Case cases[] = {
      // FileExists tests the file name alone, wherever the folder part points.
      {"FileExists('../x')", "true", {}},
      {"FileExists([[" + outside + "x]])", "true", {}},
      {"FileExists('a\\ny/x')", "true", {}},
      // A folder no searched folder holds leaves the game data current.
      {"FileFindFirst('*.prop', [[" + outside + "]])", "shipped.prop", {}},
      {"FileFindNext('*\\r')", "nil", {}},
      {"FileCompleteName('x\\n')", "x\n", {}},
      {"ResourceExists('shipped.prop\\0x')", "false", {}},
      // Nothing to create: no file name.
      {"Create([[" + data + "]])", "false", {}},
      {"Create('')", "false", {}},
      // Copies the disk cannot make fail with the copy's own line; a source
      // no folder holds copies nothing, without a word.
      {"FileCopy('', 'copy.prop')", "nil", {}},
      {"FileCopy(string.rep('s', 300), 'copy.prop')", "nil", {}},
      {"FileCopy('.', 'copy.prop')", "nil", {"Failed to copy file: .\n"}},
      {"FileCopy('shipped.prop', '')", "nil", {"Failed to copy file: shipped.prop\n"}},
      {"FileCopy('shipped.prop', string.rep('c', 300))", "nil", {"Failed to copy file: shipped.prop\n"}},
      // A control character is part of the name, as any other byte.
      {"FileExists('tab\\tset.prop')", "true", {}},
      {"Load('tab\\tset.prop') ~= nil", "true", {"Loaded: tab\\tset.prop\n"}},
      {"PreLoad('tab\\tset.prop') ~= nil", "true", {}},
      {"FileCopy('tab\\tset.prop', 'copied.prop')", "nil", {}},
      {"FileDelete('gone\\nsoon.txt')", "nil", {}},
      {"FileDelete('never\\nthere.txt')", "nil", {}},
      {"Load('no\\tsuch.prop')",
       "nil",
       {"Failed to open \"no\\tsuch.prop\"\n", "MetaStream::Open: Unable to open \"no\\tsuch.prop\".\n",
        "Failed to load: no\\tsuch.prop\n", ": Failed to load \"no\\tsuch.prop\"\n"}},
      {"FileSetCWD('no\\tsuch')", "nil", {"Unable to set current working directory to no\\tsuch\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    mConsole.Clear();
    EXPECT_EQ(Eval("(" + c.call + ")"), c.answer);
    EXPECT_EQ(AllTexts(), c.lines);
  }
  // "." deletes nothing: the disk refuses the folder itself.
  mConsole.Clear();
  EXPECT_EQ(Run("FileDelete('.')"), "");
  ASSERT_FALSE(AllTexts().empty());
  EXPECT_EQ(AllTexts().front(), "Unable to delete file: " + user + ".\n");
  EXPECT_TRUE(Lines("ScriptError").empty());
  EXPECT_TRUE(sfs::exists(mUser.Path() + "/x"));
  EXPECT_FALSE(InData("copy.prop"));
  EXPECT_EQ(testsupport::ReadFile(mUser.Path() + "/copied.prop"),
            testsupport::ReadFile(mUser.Path() + "/tab\tset.prop"));
  EXPECT_FALSE(InData("gone\nsoon.txt"));
  // The process's working folder follows a folder of that name.
  const sfs::path before = sfs::current_path();
  EXPECT_EQ(Run("FileSetCWD([[" + mData.Path() + "/in\tside]])"), "");
  const sfs::path after = sfs::current_path();
  sfs::current_path(before);
  EXPECT_EQ(after.filename(), "in\tside");
}

// Names that climb out of the searched folders through "..", with either
// separator, at the start, inside or at the end, and in another letter case
// (the disk layer folds it): nothing outside is deleted, copied in, moved,
// changed or even found. A ".." that only steps back out of a folder the
// name went into stays inside, and the name reaches the file it names.
TEST_F(ResourceFileFunctions, NamesThatClimbOutReachNothing) {
  const std::string out = sfs::path(mOutside.Path()).filename().string();
  std::string upper = out;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  const std::string victim = mOutside.Path() + "/victim.prop";
  std::ofstream(victim) << "outside";
  sfs::create_directories(mData.Path() + "/inner");
  mpData->Rescan();
  const std::string names[] = {
      "..\\" + out + "\\victim.prop",
      "../" + out + "/victim.prop",
      "..\\" + out + "/victim.prop",
      "..\\" + upper + "\\VICTIM.PROP",
      "inner\\..\\..\\" + out + "\\victim.prop",
      "inner/../../" + out + "/Victim.prop",
      "..\\" + out + "\\..",
      "..",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string arg = "[[" + name + "]]";
    EXPECT_EQ(Run("FileDelete(" + arg + ")"), "");
    EXPECT_EQ(Run("FileCopy(" + arg + ", 'stolen.prop')"), "");
    EXPECT_EQ(Run("FileMakeReadOnly(" + arg + ")"), "");
    EXPECT_EQ(Eval("FileCompleteName(" + arg + ")"), name);
    EXPECT_EQ(Run("ResourceDelete(" + arg + ")"), "");
    EXPECT_FALSE(mpData->MoveFile(name.c_str(), "moved.prop", nullptr));
    EXPECT_FALSE(mFiles.ExistsFile(name.c_str()));
  }
  EXPECT_EQ(testsupport::ReadFile(victim), "outside");
  EXPECT_NE(sfs::status(victim).permissions() & sfs::perms::owner_write, sfs::perms::none);
  std::vector<std::string> left;
  for (const auto& entry : sfs::directory_iterator(mOutside.Path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"victim.prop"});
  EXPECT_TRUE(InData("shipped.prop"));
  EXPECT_TRUE(sfs::is_directory(mData.Path() + "/inner"));
  for (const char* name : {"stolen.prop", "moved.prop"}) {
    EXPECT_FALSE(InData(name)) << name;
    EXPECT_FALSE(sfs::exists(mUser.Path() + "/" + name)) << name;
  }
  mConsole.Clear();
  EXPECT_EQ(Run("FileCopy([[inner\\..\\shipped.prop]], [[inner\\.\\..\\inner\\copy.prop]])"), "");
  EXPECT_EQ(Eval("FileExists([[inner\\..\\shipped.prop]])"), "true");
  EXPECT_TRUE(AllTexts().empty());
  EXPECT_EQ(testsupport::ReadFile(mData.Path() + "/inner/copy.prop"),
            testsupport::ReadFile(mData.Path() + "/shipped.prop"));
}

// A link that leads to a place inside the game's folders works as that
// place, whatever is done through it: a folder of the game data, and the
// user folder reached from the game data. Nothing prints a line.
TEST_F(ResourceFileFunctions, LinksInsideWorkAsThePlaceTheyLeadTo) {
  const std::string sub = mData.Path() + "/sub/";
  sfs::create_directories(sub);
  std::ofstream(sub + "a.prop") << "sub a";
  std::ofstream(sub + "c") << "sub c";
  std::ofstream(sub + "d") << "sub d";
  std::ofstream(mData.Path() + "/second.prop") << "second";
  sfs::create_directory_symlink(sub, mData.Path() + "/inlink");
  sfs::create_directory_symlink(mUser.Path(), mData.Path() + "/touser");
  mpData->Rescan();
  const std::string data = DataPath().c_str();
  const std::string calls[] = {
      "FileCopy('shipped.prop', 'inlink/new.lua')",
      "FileCopy('shipped.prop', [[INLINK\\upper.prop]])",
      "FileCopy('inlink/a.prop', 'from.prop')",
      "FileCopy('shipped.prop', 'touser/copied.prop')",
      "FileDelete('inlink/c')",
      "FileDelete('d')",
      "FileMakeReadOnly('inlink/a.prop')",
  };
  for (const std::string& call : calls) {
    mConsole.Clear();
    EXPECT_EQ(Run(call), "") << call;
    EXPECT_EQ(AllTexts(), std::vector<std::string>{}) << call;
  }
  EXPECT_TRUE(sfs::exists(mUser.Path() + "/copied.prop"));
  mConsole.Clear();
  EXPECT_EQ(Eval("ResourceDelete('touser/copied.prop')"), "true");
  EXPECT_TRUE(Lines("ScriptError").empty());
  EXPECT_FALSE(sfs::exists(mUser.Path() + "/copied.prop"));
  EXPECT_EQ(Eval("Create([[" + data + "inlink\\made.prop]])"), "true");
  EXPECT_TRUE(mpData->MoveFile("second.prop", "inlink\\moved.prop", nullptr));
  EXPECT_EQ(mpData->GetFileAccess("inlink\\new.lua"), 3u);

  EXPECT_EQ(testsupport::ReadFile(sub + "new.lua"), testsupport::ReadFile(mData.Path() + "/shipped.prop"));
  EXPECT_EQ(testsupport::ReadFile(sub + "upper.prop"), testsupport::ReadFile(mData.Path() + "/shipped.prop"));
  EXPECT_EQ(testsupport::ReadFile(mData.Path() + "/from.prop"), "sub a");
  EXPECT_EQ(testsupport::ReadFile(sub + "moved.prop"), "second");
  EXPECT_TRUE(sfs::exists(sub + "made.prop"));
  EXPECT_FALSE(sfs::exists(sub + "c"));
  EXPECT_FALSE(sfs::exists(sub + "d"));
  EXPECT_EQ(sfs::status(sub + "a.prop").permissions() & sfs::perms::owner_write, sfs::perms::none);
  EXPECT_TRUE(sfs::is_symlink(mData.Path() + "/inlink"));
}

// A link to a place outside the game's folders is read as the mount reads
// it, but nothing is written, deleted or changed there: each such call
// prints one line that names the name and why, as a ".." refusal does. A
// link as a name's last part is the folder's own entry: a delete removes
// the link, and a write in place never reaches the file it leads to.
TEST_F(ResourceFileFunctions, ChangesThroughLinksOutOfTheGameFoldersAreRefused) {
  const std::string out = mOutside.Path() + "/";
  std::ofstream(out + "x.prop") << "outside x";
  std::ofstream(out + "y.prop") << "outside y";
  std::ofstream(out + "f.prop") << "outside f";
  PropertySet set;
  const int four = 4;
  set.SetKeyValue<int>(Symbol("k"), &four, true);
  std::ofstream(out + "good.prop", std::ios::binary) << metatest::WriteRoot(set);
  sfs::create_directories(mData.Path() + "/inner");
  sfs::create_directory_symlink(mOutside.Path(), mData.Path() + "/link");
  sfs::create_directory_symlink(mOutside.Path(), mData.Path() + "/inner/ilink");
  sfs::create_directory_symlink(mOutside.Path(), mUser.Path() + "/ulink");
  sfs::create_symlink(out + "f.prop", mData.Path() + "/flink.prop");
  std::ofstream(mUser.Path() + "/mine.prop") << "mine";
  mpData->Rescan();
  mpUser->Rescan();
  const std::string data = DataPath().c_str();
  const char* leads = " leads outside the game's folders through a link; ";
  struct Case {
    std::string call, answer, name, outcome;
  };
  const Case cases[] = {
      {"FileCopy('shipped.prop', 'link/x.prop')", "nil", "link/x.prop", "FileCopy|nothing copied"},
      {"FileCopy('shipped.prop', [[LINK\\new.prop]])", "nil", "LINK\\new.prop", "FileCopy|nothing copied"},
      {"FileCopy('shipped.prop', 'inner/ilink/new.prop')", "nil", "inner/ilink/new.prop", "FileCopy|nothing copied"},
      {"FileCopy('mine.prop', 'ulink/new.prop')", "nil", "ulink/new.prop", "FileCopy|nothing copied"},
      // x.prop is found in the folder mounted through the link.
      {"FileCopy('x.prop', 'made.prop')", "nil", "made.prop", "FileCopy|nothing copied"},
      {"FileDelete('ulink/y.prop')", "nil", "ulink/y.prop", "FileDelete|nothing deleted"},
      {"FileDelete([[ULINK\\Y.PROP]])", "nil", "ULINK\\Y.PROP", "FileDelete|nothing deleted"},
      {"FileDelete('link/x.prop')", "nil", "link/x.prop", "FileDelete|nothing deleted"},
      {"FileDelete('inner/ilink/x.prop')", "nil", "inner/ilink/x.prop", "FileDelete|nothing deleted"},
      {"FileDelete('y.prop')", "nil", "y.prop", "FileDelete|nothing deleted"},
      {"FileMakeReadOnly('link/x.prop')", "nil", "link/x.prop", "FileMakeReadOnly|nothing changed"},
      {"FileMakeReadOnly('x.prop')", "nil", "x.prop", "FileMakeReadOnly|nothing changed"},
      {"FileMakeReadOnly('flink.prop')", "nil", "flink.prop", "FileMakeReadOnly|nothing changed"},
      {"Create([[" + data + "link\\made.prop]])", "false", data + "link\\made.prop", "Create|nothing created"},
      {"ResourceSaveManifest([[" + data + "link\\names.prop]])", "nil", data + "link\\names.prop",
       "ResourceSaveManifest|nothing written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    mConsole.Clear();
    EXPECT_EQ(Eval("(" + c.call + ")"), c.answer);
    const size_t bar = c.outcome.find('|');
    const std::string line = c.outcome.substr(0, bar) + ": \"" + c.name + "\"" + leads + c.outcome.substr(bar + 1);
    EXPECT_EQ(AllTexts(), std::vector<std::string>{line + "\n"});
    EXPECT_EQ(Lines("ScriptError").size(), 1u);
  }
  // The resource is let go of all the same (the cache says so).
  mConsole.Clear();
  EXPECT_EQ(Eval("ResourceDelete('ulink/y.prop')"), "true");
  EXPECT_EQ(Lines("ScriptError"),
            std::vector<std::string>{"ResourceDelete: \"ulink/y.prop\"" + std::string(leads) + "nothing deleted\n"});
  // Reads follow the links: sources of copies, loads and existence.
  mConsole.Clear();
  EXPECT_EQ(Run("FileCopy('link/y.prop', 'copied.prop') FileCopy('flink.prop', 'fcopied.prop')"), "");
  EXPECT_EQ(Eval("FileExists('link/y.prop') and FileExists('inner/ilink/y.prop')"), "true");
  EXPECT_EQ(Eval("ResourceExists(Load('good.prop'))"), "true"); // read as game data
  EXPECT_TRUE(Lines("ScriptError").empty());
  EXPECT_TRUE(Lines("FileSystem").empty());
  EXPECT_TRUE(mFiles.ExistsFile("link\\y.prop"));
  EXPECT_EQ(testsupport::ReadFile(mData.Path() + "/copied.prop"), "outside y");
  EXPECT_EQ(testsupport::ReadFile(mData.Path() + "/fcopied.prop"), "outside f");
  // The file layer refuses the same, for every caller.
  EXPECT_FALSE(mpData->MoveFile("shipped.prop", "link\\moved.prop", nullptr));
  EXPECT_FALSE(mpUser->MoveFile("ulink\\y.prop", "moved.prop", nullptr));
  EXPECT_EQ(mpUser->GetFileAccess("ulink\\y.prop"), 2u); // read, never written
  EXPECT_EQ(mFiles.OpenFile("flink.prop", eFileModeWrite, 1), nullptr);
  EXPECT_EQ(mFiles.OpenFile("flink.prop", eFileModeAppend, 1), nullptr);
  EXPECT_EQ(mFiles.OpenFile(String((data + "link\\new.prop").c_str()), eFileModeWrite, 1), nullptr);
  EXPECT_EQ(mFiles.CreateDirectory(String((data + "link\\made\\").c_str())), nullptr);
  // The link itself lies inside: deleting it removes the link alone.
  EXPECT_EQ(Run("FileDelete('flink.prop')"), "");
  EXPECT_FALSE(sfs::exists(sfs::symlink_status(mData.Path() + "/flink.prop")));

  EXPECT_EQ(testsupport::ReadFile(out + "x.prop"), "outside x");
  EXPECT_EQ(testsupport::ReadFile(out + "y.prop"), "outside y");
  EXPECT_EQ(testsupport::ReadFile(out + "f.prop"), "outside f");
  for (const char* name : {"x.prop", "f.prop"})
    EXPECT_NE(sfs::status(out + name).permissions() & sfs::perms::owner_write, sfs::perms::none) << name;
  std::vector<std::string> left;
  for (const auto& entry : sfs::directory_iterator(mOutside.Path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"f.prop", "good.prop", "x.prop", "y.prop"}));
  for (const char* name : {"moved.prop", "made.prop"}) {
    EXPECT_FALSE(InData(name)) << name;
    EXPECT_FALSE(sfs::exists(mUser.Path() + "/" + name)) << name;
  }
  EXPECT_TRUE(InData("shipped.prop"));
  EXPECT_TRUE(sfs::exists(mUser.Path() + "/mine.prop"));
}

// A link that leads nowhere is a name that is not there to every script
// function that reads: each answers and prints what it does for a missing
// name (with the name in its place); so does the resource cache's
// existence test.
TEST_F(ResourceFileFunctions, ALinkThatLeadsNowhereIsAMissingName) {
  for (const char* name : {"dang.prop", "dang2.prop"})
    sfs::create_symlink(mOutside.Path() + "/none.prop", mData.Path() + "/" + name);
  mpData->Rescan();
  const std::string data = DataPath().c_str();
  auto transcript = [&](std::string call, const std::string& name) {
    for (size_t at; (at = call.find('@')) != std::string::npos;) call.replace(at, 1, name);
    mCache.FlushNeverLoadedInfos(); // the other name's record, which a load would flush with a line
    mConsole.Clear();
    std::string out = Eval("(" + call + ")");
    for (const std::string& text : AllTexts()) out += " | " + text;
    for (size_t at; (at = out.find(name)) != std::string::npos;) out.replace(at, name.size(), "NAME");
    return out;
  };
  const std::string calls[] = {
      "FileExists('@')", "FileExistsGlobal([[" + data + "@]])", "FileFindFirst('@', [[" + data + "]])",
      "Load('@')",       "FileCopy('@', 'copied.prop')",        "FileDelete('@')"};
  // The cache's own existence test (what a mesh or an effect asks before a
  // load) asks the file system as well.
  for (const auto& [name, there] : {std::pair{"shipped.prop", true}, {"dang2.prop", false}, {"absent2.prop", false}})
    EXPECT_EQ(mCache.FindOrCreateHandleObjectInfo(name, GetMetaClassDescription<PropertySet>())->ExistsResource(),
              there)
        << name;
  for (const std::string& call : calls)
    EXPECT_EQ(transcript(call, "dang.prop"), transcript(call, "absent.prop")) << call;
  EXPECT_TRUE(sfs::is_symlink(mData.Path() + "/dang.prop"));
  EXPECT_FALSE(InData("copied.prop"));
  // Create makes the file in the link's place, as every whole-file write
  // there does; nothing is made where the link leads.
  EXPECT_EQ(Eval("Create('dang.prop')"), "true");
  EXPECT_FALSE(sfs::is_symlink(mData.Path() + "/dang.prop"));
  EXPECT_TRUE(InData("dang.prop"));
  EXPECT_FALSE(sfs::exists(mOutside.Path() + "/none.prop"));
}

TEST_F(ResourceFileFunctions, FileExistsGlobalAsksTheDisk) {
  const std::string root = mData.Path() + "/";
  struct Case {
    std::string path;
    bool expected;
  };
  const Case cases[] = {
      {root + "shipped.prop", true},
      {root + "SHIPPED.Prop", true},
      {std::string(DataPath().c_str()) + "shipped.prop", true},
      {root + "*.PROP", true},
      {root + "sh?pped.*", true},
      {root + "*.none", false},
      {root + "absent/shipped.prop", false},
      {root + std::string(300, 'a'), false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Eval("FileExistsGlobal([[" + c.path + "]])"), c.expected ? "true" : "false") << c.path;
  // 259 characters are taken, 260 are not.
  const std::string folder = root + "long/";
  sfs::create_directories(folder);
  const std::string fits = folder + std::string(259 - folder.size(), 'n');
  std::ofstream(fits) << "x";
  std::ofstream(fits + "n") << "x";
  EXPECT_EQ(Eval("FileExistsGlobal([[" + fits + "]])"), "true");
  EXPECT_EQ(Eval("FileExistsGlobal([[" + fits + "n]])"), "false");
  // The search list is not consulted: a bare name is the process folder's.
  const sfs::path before = sfs::current_path();
  sfs::current_path(mOutside.Path());
  EXPECT_EQ(Eval("FileExistsGlobal('shipped.prop')"), "false");
  std::ofstream(mOutside.Path() + "/shipped.prop") << "x";
  EXPECT_EQ(Eval("FileExistsGlobal('shipped.prop')"), "true");
  sfs::current_path(before);
}

TEST_F(ResourceFileFunctions, AttributesAndTheProcessFolder) {
  const std::string file = mData.Path() + "/shipped.prop";
  auto writable = [&] { return (sfs::status(file).permissions() & sfs::perms::owner_write) != sfs::perms::none; };
  ASSERT_TRUE(writable());
  mStorage.clear();
  EXPECT_EQ(Run("FileMakeReadOnly('shipped.prop')"), "");
  EXPECT_FALSE(writable());
  EXPECT_EQ(mStorage, (std::vector<bool>{true, false}));
  EXPECT_EQ(Run("FileMakeWriteable(Load('shipped.prop'))"), "");
  EXPECT_TRUE(writable());
  // A name the file system does not hold, and the preferences, are left.
  mStorage.clear();
  EXPECT_EQ(Run("FileMakeReadOnly('elsewhere.prop')"), "");
  EXPECT_TRUE(mStorage.empty());
  ObjCacheMgr::Hooks().mPreferencesRecord = [this] { return Record("shipped.prop"); };
  EXPECT_EQ(Run("FileMakeReadOnly('shipped.prop')"), "");
  EXPECT_TRUE(writable());

  // The process folder, not the file system's current directory.
  const sfs::path before = sfs::current_path();
  EXPECT_EQ(Run("FileSetCWD([[" + std::string(DataPath().c_str()) + "]])"), "");
  EXPECT_EQ(sfs::canonical(sfs::current_path()), sfs::canonical(mData.Path()));
  sfs::current_path(before);
  mConsole.Clear();
  EXPECT_EQ(Run("FileSetCWD([[\\no\\such]])"), "");
  EXPECT_EQ(AllTexts(), std::vector<std::string>{"Unable to set current working directory to \\\\no\\\\such\n"});
  EXPECT_EQ(sfs::current_path(), before);
}

// The folder a file is found in becomes the process's working directory, so
// the script libraries open a relative name where the engine found it.
TEST_F(ResourceFileFunctions, TheFolderAFileIsFoundInIsTheProcessFolder) {
  sfs::create_directories(mData.Path() + "/sub");
  std::ofstream(mData.Path() + "/sub/inner.lua") << "innerRan = true";
  mpData->Rescan();
  const sfs::path before = sfs::current_path();
  EXPECT_EQ(Run("dofile('inner.lua') local f = io.open('inner.lua') text = f and f:read('*a') if f then f:close() end"),
            "");
  EXPECT_EQ(Eval("innerRan"), "true");
  EXPECT_EQ(Eval("text"), "innerRan = true");
  EXPECT_EQ(sfs::canonical(sfs::current_path()), sfs::canonical(mData.Path() + "/sub"));
  sfs::current_path(before);
}

} // namespace
