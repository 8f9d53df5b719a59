// The save-load script functions against a temporary user folder.
#include "PresentedDevice.h"
#include "app/savegame/SaveGame.h"
#include "app/savegame/SaveLoadScriptFunctions.h"
#include "script/ScriptTestKit.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Fixture that gives each test a script host with the save-load functions bound, a temporary user
// folder and a temporary game-data folder wired into one FileSysBase, and render-skip hooks that
// read and write mDelay instead of the object cache.
class SaveLoadFunctions : public scripttest::ScriptHostTest {
protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    // The functions are registered into their binding group first, so the group's list is filled
    // before it is handed to ScriptManager on the next line.
    RegisterSaveLoadScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eSaveLoad).mpFirst);
    // The user folder is not searched; the game data is.
    mpFolder = new DirectoryWin32(diskpath::ToEnginePath(mTemp.Path() + "/"), true);
    mpData = new DirectoryWin32(diskpath::ToEnginePath(mData.Path() + "/"), true);
    mFiles.AddSearchDirectory(mpData, false);
    // These two slots are what the refusals test means by a game folder: LoadGame and
    // GetSaveGameImage answer "not in a game folder" for a path such as /etc/passwd that lies in
    // neither.
    mFiles.SetDirectory(FileSysBase::eUserDirectory, mpFolder);
    mFiles.SetDirectory(FileSysBase::eGameDataDirectory, mpData);
    // Routing both hooks to mDelay lets RequestsRenderDelayAndStubs read the frame count LoadGame
    // asks for (3) and preset one it must not lower (5).
    ObjCacheMgr::Hooks().mGetRenderSkipCount = [this] { return mDelay; };
    ObjCacheMgr::Hooks().mSetRenderSkipCount = [this](int frames) { mDelay = frames; };
    // Clears any restore still pending, so each test's GetPendingRestore checks start from an
    // empty name.
    SaveGame::RequestRestore("");
    ASSERT_TRUE(savetest::StartPresentedDevice()); // save images come from it
  }
  // The lambdas capture this, so they are unhooked before the fixture dies; the folders are
  // detached from mFiles before they are deleted, so it keeps no pointer to a freed object.
  void TearDown() override {
    savetest::StopDevice();
    ObjCacheMgr::Hooks().mGetRenderSkipCount = nullptr;
    ObjCacheMgr::Hooks().mSetRenderSkipCount = nullptr;
    SaveGame::RequestRestore("");
    ScriptHostTest::TearDown();
    mFiles.RemoveDirectoryA(mpData);
    mFiles.SetDirectory(FileSysBase::eUserDirectory, nullptr);
    mFiles.SetDirectory(FileSysBase::eGameDataDirectory, nullptr);
    delete mpFolder;
    delete mpData;
  }
  // Writes a one-byte file and rescans, because the incremental numbering works from the folder
  // object's listing rather than from the disk.
  void Touch(const std::string& name) {
    std::ofstream(mTemp.Path() + "/" + name) << "x";
    mpFolder->Rescan();
  }
  void Empty() {
    // Clears the folder between table cases, so each case numbers only from the files it touched
    // itself.
    for (const auto& entry : std::filesystem::directory_iterator(mTemp.Path())) std::filesystem::remove(entry.path());
    mpFolder->Rescan();
  }
  // Reads the whole save and treats a file longer than 8 bytes ending in "EVAS" as one that
  // carries an image; SaveNamesTheFileItWrote... compares this with the argument count.
  bool HasTrailer(const std::string& name) {
    std::ifstream in(mTemp.Path() + "/" + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return bytes.size() > 8 && bytes.substr(bytes.size() - 4) == "EVAS";
  }

  // mTemp backs the user folder (where saves land) and mData the game-data folder.
  testsupport::TempDir mTemp, mData;
  FileSysBase mFiles;
  DirectoryWin32* mpFolder = nullptr;
  DirectoryWin32* mpData = nullptr;
  // Stands in for the object cache's render skip count through the hooks set in SetUp.
  int mDelay = 0;
};

// The new number is one past the highest among files matching "<base> - NN.save": with 03 and 11
// present the answer is 12, with none it is 01; a base that already ends in " - 03" numbers on
// from 03, and a folder and extension are dropped first.
TEST_F(SaveLoadFunctions, IncrementalNamesNumberPastEveryMatchingFile) {
  struct Case {
    std::vector<std::string> present;
    const char* call;
    const char* expected;
  };
  const Case cases[] = {
      {{"Chapter2 - 03.save", "Chapter2 - 11.save"}, "SaveGameIncremental('Chapter2')", "Chapter2 - 12.save"},
      {{}, "SaveGameIncremental('Chapter2')", "Chapter2 - 01.save"},
      {{"Chapter2 - 03.save"}, "SaveGameIncremental('Chapter2 - 03')", "Chapter2 - 04.save"},
      {{"Chapter2.save"}, "SaveGameIncremental('D:\\\\Saves\\\\Chapter2.save')", "Chapter2 - 01.save"},
      {{"Holiday - 04.save"}, "SaveGameIncremental('Day')", "Day - 05.save"},
      {{}, "SaveGameIncremental('')", ""},
      {{}, "SaveGameIncremental()", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Empty();
    for (const std::string& name : c.present) Touch(name);
    EXPECT_EQ(Eval(c.call), c.expected);
    // An empty expected answer means no file was written, so there is nothing to look for.
    if (*c.expected) {
      EXPECT_TRUE(std::filesystem::exists(mTemp.Path() + "/" + c.expected));
    }
  }
}

TEST_F(SaveLoadFunctions, SaveNamesTheFileItWroteAndTheImageFollowsTheArgumentCount) {
  // An image is cached first; each save that wants an image appends this one.
  Run("CacheSaveGameImage()");
  struct Case {
    const char* call;
    const char* expected;
    bool image;
  };
  const Case cases[] = {
      {"SaveGame('saves\\\\first')", "first.save", true},
      {"SaveGame('first.dat')", "first.save", true},
      {"SaveGame('plain', false)", "plain.save", false},
      {"SaveGame('two', nil)", "two.save", false},
      {"SaveGame('three', nil, true)", "three.save", true},
      {"SaveGame('')", "nil", false},
      {"SaveGame('a\\\\')", "nil", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(Eval(c.call), c.expected);
    // A nil answer wrote no file, so there is no trailer to check.
    if (std::string(c.expected) != "nil") {
      EXPECT_EQ(HasTrailer(c.expected), c.image);
    }
  }
  // The image by a bare name is not found; by its full path it is.
  EXPECT_EQ(Eval("GetSaveGameImage('three')"), "nil");
  // By its full path minus the extension the image of "three" is found; "plain" was saved without
  // one, so the same lookup answers nil.
  EXPECT_NE(Eval("GetSaveGameImage('" + mTemp.Path() + "/three')"), "nil");
  EXPECT_EQ(Eval("GetSaveGameImage('" + mTemp.Path() + "/plain')"), "nil");
}

// A save goes by the file-name part of its name, without a word; a name
// no file can have, or a restore or image outside the game's folders, is
// refused with one line, and a refused restore leaves the game running
// (a restore of a name with a control character too: the game would be
// torn down for a file the game cannot have).
TEST_F(SaveLoadFunctions, RefusedNamesGetOneLineAndChangedNamesNone) {
  struct Case {
    const char* call;
    const char* answer;
    // Each case expects at most one ScriptError line, and only for NUL or control-character names
    // or refused restores and lookups.
    std::string line; // empty: no line
  };
  const Case cases[] = {
      {"SaveGame('/etc/passwd')", "passwd.save", ""},
      {"SaveGame('saves\\\\first')", "first.save", ""},
      {"SaveGame('a\\\\')", "nil", ""},
      {"SaveGame('')", "nil", ""},
      {"SaveGame('.')", ".save", ""},
      {"SaveGame('.save')", ".save", ""},
      {"SaveGame('saves/..')", "..save", ""},
      {"SaveGame('...')", "...save", ""},
      {"SaveGame(string.rep('s', 300))", "nil", ""},
      {"SaveGame('x\\0y')", "nil", R"(SaveGame: "x\0y" holds a NUL byte; nothing saved)"},
      {"SaveGame('two\\nlines')", "nil", R"(SaveGame: "two\nlines" holds a control character; nothing saved)"},
      {"SaveGameIncremental('')", "", ""},
      {"SaveGameIncremental('D:\\\\Saves\\\\Day.save')", "Day - 01.save", ""},
      {"SaveGameIncremental('Day\\0')", "", R"(SaveGameIncremental: "Day\0" holds a NUL byte; nothing saved)"},
      {"LoadGame('/etc/passwd')", "nil", R"(LoadGame: "/etc/passwd" is not in a game folder; the game goes on)"},
      {"LoadGame('..\\\\slot.save')", "nil", R"(LoadGame: "..\slot.save" holds a ".." folder; the game goes on)"},
      {"LoadGame('two\\nlines.save')", "nil",
       R"(LoadGame: "two\nlines.save" holds a control character; the game goes on)"},
      {"NewGame('Intro\\0.lua')", "nil", R"(NewGame: "Intro\0.lua" holds a NUL byte; the game goes on)"},
      {"GetSaveGameImage('/etc/passwd')", "nil",
       R"(GetSaveGameImage: "/etc/passwd" is not in a game folder; no image)"},
      {"SaveLoadGetRuntimeProperties('set\\0.prop')", "nil",
       R"(SaveLoadGetRuntimeProperties: "set\0.prop" holds a NUL byte; no set)"},
      // A set is no file: a control character is part of its name.
      {"SaveLoadGetRuntimeProperties('set\\tname.prop') ~= nil", "true", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    mConsole.Clear();
    // The call is wrapped in parentheses so Lua keeps only its first value, which also lets a
    // comparison such as "~= nil" stand as a case.
    EXPECT_EQ(Eval(std::string("(") + c.call + ")"), c.answer);
    EXPECT_EQ(Lines("ScriptError"),
              c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line + "\n"});
    // No case, not even an accepted LoadGame-like name, may leave a restore pending, which is what
    // keeps the game running.
    EXPECT_EQ(std::string(SaveGame::GetPendingRestore().c_str()), "");
  }
  std::vector<std::string> saves;
  for (const auto& entry : std::filesystem::directory_iterator(mTemp.Path())) saves.push_back(entry.path().filename());
  std::sort(saves.begin(), saves.end());
  // Exactly six files exist: every refused call, with or without a line, wrote nothing to the
  // folder.
  EXPECT_EQ(saves,
            (std::vector<std::string>{"...save", "..save", ".save", "Day - 01.save", "first.save", "passwd.save"}));
  // A name that is all extension is saved as any other.
  mConsole.Clear();
  // Saving ".save" again over the file already made still answers the same name.
  EXPECT_EQ(Eval("SaveGame('.save')"), ".save");
  const std::string user = mFiles.GetDirectoryPath(FileSysBase::eUserDirectory).c_str();
  // One FileSystem line names the created file as the user folder's path plus ".save"; the folder
  // was opened with a trailing "/", so no separator is added between them.
  EXPECT_EQ(Lines("FileSystem"), std::vector<std::string>{"Created \"" + user + ".save\".\n"});
}

// A base with a sign, blanks or nothing but a folder still numbers by the
// leading digits of the matching files alone.
TEST_F(SaveLoadFunctions, IncrementalNumbersAreLeadingDigitsOnly) {
  struct Case {
    std::vector<std::string> present;
    const char* call;
    const char* expected;
  };
  // Only leading digits count: "+7", " 8" and "-9" start with no digit and are ignored, giving 01;
  // "3x" and "03" both read as 3, giving 04.
  const Case cases[] = {
      {{"Day - +7.save", "Day -  8.save", "Day - -9.save"}, "SaveGameIncremental('Day')", "Day - 01.save"},
      {{"Day - 3x.save", "Day - 03.save"}, "SaveGameIncremental('Day')", "Day - 04.save"},
      {{"Day - 99999999999.save"}, "SaveGameIncremental('Day')", "Day - 2147483648.save"},
      {{"Night - 04.save"}, "SaveGameIncremental('saves\\\\')", " - 05.save"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Empty();
    for (const std::string& name : c.present) Touch(name);
    EXPECT_EQ(Eval(c.call), c.expected);
    // Every case in this table writes a file, so the check is unconditional.
    EXPECT_TRUE(std::filesystem::exists(mTemp.Path() + "/" + c.expected));
  }
}

TEST_F(SaveLoadFunctions, RequestsRenderDelayAndStubs) {
  // A restore is only requested here, not run: the name waits as the pending restore and the
  // render delay becomes 3 when it was 0.
  Run("LoadGame('slot.save')");
  EXPECT_EQ(std::string(SaveGame::GetPendingRestore().c_str()), "slot.save");
  EXPECT_EQ(mDelay, 3);
  mDelay = 5;
  Run("LoadGame('other.save')");
  // A delay already above 3 is kept, not lowered.
  EXPECT_EQ(mDelay, 5);
  Run("LoadGame('')");
  // An empty name requests nothing and leaves the earlier request in place, while NewGame('')
  // clears it.
  EXPECT_EQ(std::string(SaveGame::GetPendingRestore().c_str()), "other.save");
  Run("NewGame('')");
  EXPECT_EQ(std::string(SaveGame::GetPendingRestore().c_str()), "");
  mDelay = 0;
  Run("NewGame('Intro.lua')");
  EXPECT_EQ(std::string(SaveGame::GetPendingRestore().c_str()), "Intro.lua");
  // NewGame with a name sets the pending restore but leaves the render delay alone.
  EXPECT_EQ(mDelay, 0);

  // These functions give fixed answers; select('#', ...) counting 0 means SaveLoadPreSave returns
  // no values at all.
  EXPECT_EQ(Eval("SaveLoadGetSystemWriteOpUnderwayMessage()"), "");
  EXPECT_EQ(Eval("SaveLoadCreateBanner('x')"), "false");
  EXPECT_EQ(Eval("SaveLoadHasAvailableSpace(1, 2)"), "true");
  EXPECT_EQ(Eval("SaveLoadSetSaveDisplayName('shown')"), "shown");
  EXPECT_EQ(Eval("select('#', SaveLoadPreSave(1))"), "0");

  // A runtime set is created on request, flagged kPropRuntime and held non-purgeable.
  EXPECT_NE(Eval("SaveLoadGetRuntimeProperties('runtime_x.prop')"), "nil");
  Handle<PropertySet> set = PropertySet::FindOrCreate("runtime_x.prop");
  EXPECT_TRUE(set.GetObject()->mPropertyFlags.mFlags & PropertySet::kPropRuntime);
  EXPECT_TRUE(set.GetHandleObjectInfo()->IsNonPurgeable());
}

// The user folder's own files go, by name; files in its subfolders stay,
// even one that shares a name with a file that goes; a link goes, and what
// it points at stays.
TEST_F(SaveLoadFunctions, RemoveUserFilesDeletesTheUserFoldersFilesByName) {
  std::filesystem::create_directories(mTemp.Path() + "/sub");
  Touch("top.save");
  Touch("noext");
  std::ofstream(mTemp.Path() + "/sub/inner.save") << "x";
  std::ofstream(mTemp.Path() + "/sub/top.save") << "x";
  testsupport::TempDir outside;
  std::ofstream(outside.Path() + "/keep.txt") << "x";
  // One link points at a folder outside the user folder and one at a file there, so the test can
  // see that only the links themselves are touched.
  std::filesystem::create_symlink(outside.Path(), mTemp.Path() + "/folderlink");
  std::filesystem::create_symlink(outside.Path() + "/keep.txt", mTemp.Path() + "/filelink");
  mpFolder->Rescan();
  // Only top-level files of the user folder go, including one with no extension and the file link;
  // subfolders, the folder link and the link's target stay.
  Run("SaveLoadRemoveUserFiles()");
  EXPECT_FALSE(std::filesystem::exists(mTemp.Path() + "/top.save"));
  EXPECT_FALSE(std::filesystem::exists(mTemp.Path() + "/noext"));
  EXPECT_FALSE(std::filesystem::is_symlink(mTemp.Path() + "/filelink"));
  EXPECT_TRUE(std::filesystem::exists(mTemp.Path() + "/sub/inner.save"));
  EXPECT_TRUE(std::filesystem::exists(mTemp.Path() + "/sub/top.save"));
  EXPECT_TRUE(std::filesystem::exists(outside.Path() + "/keep.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(mTemp.Path() + "/folderlink"));
  // The call leaves the folder link in place, so it is removed here by hand.
  std::filesystem::remove(mTemp.Path() + "/folderlink");
}

} // namespace
