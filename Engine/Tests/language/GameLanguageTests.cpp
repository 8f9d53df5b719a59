/*
 * Checks how a requested game language is normalised, stored and given its localized folder, and
 * how language names are recognised. GameLanguageTest mounts a fake game data directory that holds
 * a Localized folder of language folders, and registers it with its FileSysBase. It installs
 * language hooks that record each open, close and find call in mCalls, in call order. Tests then
 * call OnGameLanguageChanged and compare Stored(), the console text and mCalls. The pack test
 * installs a Platform that reports running from a pack, so the stored choice then depends on the
 * .landb files in the game folder.
 */
#include "LanguageTestKit.h"
#include "app/Platform.h"
#include "language/GameLanguage.h"
#include "language/LanguageDB.h"
#include "resource/io/FileSysBase.h"

#include <memory>
#include <set>
#include <vector>

namespace {

// Installed through Platform::SetInstance; the fixture destructor resets the instance because the
// test points it at a local object.
struct PackPlatform : Platform {
  bool IsRunningFromPack() override { return true; }
};

// A game data folder "\game\" holding database files, with "Localized\"
// and its language folders below it.
class GameLanguageTest : public LanguageTest {
protected:
  void Mount(std::vector<std::string> files, std::vector<std::string> localized) {
    mGame = std::make_unique<filetest::FakeDirectory>("\\game\\", std::move(files));
    auto* folders = new filetest::FakeDirectory("\\game\\Localized\\");
    mGame->AddChild(folders, false);
    for (const std::string& name : localized)
      folders->AddChild(new filetest::FakeDirectory(String(("\\game\\Localized\\" + name + "\\").c_str())), false);
    // The same directory serves as both the game data directory and a search directory, and the
    // destructor clears the former before mGame is destroyed.
    mFs.SetDirectory(FileSysBase::eGameDataDirectory, mGame.get());
    mFs.AddSearchDirectory(mGame.get(), false);
    GetLanguageHooks().setOpenLocalizationPref = [this](const String& name, bool enable) {
      mCalls.push_back(std::string(enable ? "open " : "close ") + name.c_str());
    };
    GetLanguageHooks().findLanguageDatabases = [this] { mCalls.push_back("find"); };
  }
  ~GameLanguageTest() override {
    Platform::SetInstance(nullptr);
    mFs.SetDirectory(FileSysBase::eGameDataDirectory, nullptr);
  }

  FileSysBase mFs;
  std::unique_ptr<filetest::FakeDirectory> mGame;
  std::vector<std::string> mCalls;
};

} // namespace

TEST_F(GameLanguageTest, ChangeNormalisesAndOpensTheFolder) {
  Mount({}, {"german"});
  OnGameLanguageChanged("German");
  EXPECT_EQ(Stored(), "german");
  EXPECT_EQ(Console("Enabled"), "Enabled Localized directory \\game\\Localized\\german\\\n");
  // Opening the folder comes before the database search.
  EXPECT_EQ(mCalls, (std::vector<std::string>{"open german", "find"}));

  mCalls.clear();
  OnGameLanguageChanged(""); // no folder: stored, nothing opened
  EXPECT_EQ(Stored(), "english");
  EXPECT_EQ(mCalls, (std::vector<std::string>{"find"}));
}

TEST_F(GameLanguageTest, APackFallsBackToALanguageWithDatabases) {
  PackPlatform pack;
  Platform::SetInstance(&pack);
  struct Case {
    std::vector<std::string> files;
    const char* wanted;
    const char* chosen;
  };
  // The expectations match picking the first file in std::set byte order whose part after the "_",
  // lower-cased, is a known language. In the last case "French.landb" sorts before the lower-case
  // names, so french wins.
  const Case cases[] = {
      {{"intro_french.landb", "intro_german.landb"}, "english", "french"},
      {{"intro_french.landb", "intro_german.landb"}, "German", "german"},
      {{}, "german", "english"},
      {{"other.landb", "x_klingon.landb", "Outro_Italian.landb"}, "spanish", "italian"},
      // A name without "_" offers its whole name.
      {{"german.landb"}, "english", "german"},
      {{"a_klingon.landb", "French.landb", "z_italian.landb"}, "english", "french"},
  };
  Mount({}, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    mGame->mFiles = std::set<std::string>(c.files.begin(), c.files.end());
    OnGameLanguageChanged(c.wanted);
    EXPECT_EQ(Stored(), c.chosen);
  }
}

TEST(GameLanguage, KnownAndRegisteredNames) {
  EXPECT_TRUE(IsKnownLanguageName("simple chinese"));
  EXPECT_TRUE(IsKnownLanguageName("Simple CHINESE"));
  EXPECT_FALSE(IsKnownLanguageName("chinese"));
  EXPECT_TRUE(IsKnownLanguageName("Hungarian"));
  EXPECT_TRUE(IsRegisteredLanguage("hungarian"));
  EXPECT_FALSE(IsRegisteredLanguage("Hungarian"));
  EXPECT_FALSE(IsRegisteredLanguage("extras"));
}

TEST_F(LanguageTest, LocalizedGameLanguageNeedsItsFolder) {
  SetGameLanguage("german");
  FakeFolders({{"french", false}}, {{"extras", true}});
  EXPECT_EQ(GetLocalizedGameLanguage(), "english");
  FakeFolders({{"french", false}, {"german", true}}, {});
  EXPECT_EQ(GetLocalizedGameLanguage(), "german");
}

// The extension is dropped and both parts are lower-cased before they are joined with "_".
TEST(LanguageDB, LocalizedNames) {
  EXPECT_EQ(LanguageDB::MakeLocalizedName("Intro.dlog", "English"), "intro_english.landb");
  EXPECT_EQ(LanguageDB::MakeLocalizedName("Intro", "german"), "intro_german.landb");
  EXPECT_EQ(LanguageDB::MakeLocalizedName("", "french"), "_french.landb");
}
