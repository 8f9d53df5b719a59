// The engine area's identity, game-name, project and preference functions.
#include "AppTestKit.h"
#include "EngineScriptTestKit.h"
#include "app/AuthoringNotes.h"
#include "core/UID.h"

namespace {

using apptest::EngineScriptTest;

// TearDown puts back the names, the save comment "by Quillon", project ID 0 and the notes, so each
// test starts from those values.
class EngineIdentityFunctions : public EngineScriptTest {
protected:
  void TearDown() override {
    SetGameName("");
    SetGameFriendlyName("");
    SetSaveDataGameName("");
    SetSaveDataComment("by Quillon");
    SetCurrentProjectID(0);
    ClearAuthoringNotes();
    EngineScriptTest::TearDown();
  }
};

TEST_F(EngineIdentityFunctions, PlatformQuestionsAndToolFunctions) {
  // Of the platform questions only IsEnginePC answers true; the tool and editor questions are all
  // false.
  EXPECT_EQ(Results("IsEnginePC(), IsEngineWii(), IsEngineXbox360(), IsEnginePS3(), IsEngineMac(), "
                    "IsEngineIPhone(), IsEngineAndroid(), IsToolBuild(), IsRunningFromMaya(), IsEditorMode()"),
            "true false false false false false false false false false");
  // GameMode and OutlinerAddSceneScriptCommand return their arguments unchanged.
  EXPECT_EQ(Results("GameMode('x')"), "s:x");
  EXPECT_EQ(Results("OutlinerAddSceneScriptCommand(1, 'b')"), "n:1 s:b");
  EXPECT_EQ(Results("IsRunningFromCommandLine()"), "false");
}

// The cases run in order. A friendly name falls back to the game name until one is set, and
// setting it to '' brings the fallback back. GameSetName() with no argument empties the name.
TEST_F(EngineIdentityFunctions, NamesFallBackAndAreCut) {
  const struct {
    const char* script;
    const char* expression;
    const char* expected;
  } cases[] = {
      {"GameSetName('Game')", "GameGetName(), GameGetFriendlyName()", "s:Game s:Game"},
      {"GameSetFriendlyName('Friendly')", "GameGetFriendlyName()", "s:Friendly"},
      {"GameSetFriendlyName('')", "GameGetFriendlyName()", "s:Game"},
      {"GameSetName()", "GameGetName()", "s:"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.script), "");
    EXPECT_EQ(Results(c.expression), c.expected) << c.script;
  }
  EXPECT_EQ(Run("GameSetName('Game') GameSetFriendlyName('Friendly')"), "");
  // Until it is set itself, the save-data game name follows the friendly name.
  EXPECT_STREQ(GetSaveDataGameName(), "Friendly");
  EXPECT_EQ(Run("GameSetSaveDataGameName('Saves')"), "");
  EXPECT_STREQ(GetSaveDataGameName(), "Saves");

  EXPECT_STREQ(GetSaveDataComment(), "by Quillon");
  mConsole.Clear();
  // A 70-character comment keeps only its first 63 characters, and nothing is printed to the
  // console about the cut.
  EXPECT_EQ(Run("GameSetSaveDataComment(string.rep('c', 70))"), "");
  EXPECT_EQ(std::string(GetSaveDataComment()), std::string(63, 'c'));
  EXPECT_TRUE(mConsole.Lines().empty()); // cut without a word
}

// The ID is truncated toward zero and stored as unsigned: 12.9 gives 12, and -3.5 gives -3, which
// wraps to 0xFFFFFFFD. A missing argument gives 0.
TEST_F(EngineIdentityFunctions, ProjectIdsTruncateTowardZero) {
  const struct {
    const char* call;
    uint32_t id;
  } cases[] = {{"ProjectSetID(12.9)", 12u}, {"ProjectSetID(-3.5)", 0xFFFFFFFDu}, {"ProjectSetID()", 0u}};
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.call), "");
    EXPECT_EQ(GetCurrentProjectID(), c.id) << c.call;
  }
}

// Category names are compared without regard to case. 'BUGS' is refused with exactly one level-1
// warning, and the first category keeps its color, g = 0.5.
TEST_F(EngineIdentityFunctions, NoteCategoriesIgnoreCaseOnce) {
  mConsole.Clear();
  EXPECT_EQ(Run("NoteAddCategory('Bugs', {r = 1, g = 0.5, b = 0, a = 1}) NoteAddCategory('BUGS')"), "");
  ASSERT_EQ(NoteCategory::GetCategories().size(), 1u);
  const NoteCategory& category = NoteCategory::GetCategories().begin()->second;
  EXPECT_EQ(category.mColor.g, 0.5f);
  int warnings = 0;
  for (const auto& line : mConsole.Lines())
    if (line.text == "Warning, Note Category with name \"BUGS\" already exists\n" && line.level == 1) ++warnings;
  EXPECT_EQ(warnings, 1);
}

TEST_F(EngineIdentityFunctions, PreferencesAndUsage) {
  // With no preferences to read, the project name is an empty string and GetPreferences returns
  // nothing.
  EXPECT_EQ(Results("GetProjectName()"), "s:");
  EXPECT_EQ(Results("GetPreferences()"), "");
  // The TestEngine supplies the preference store that GetProjectName and GetPreferences read from
  // here on.
  apptest::TestEngine engine;
  engine.Put<String>("Project Name", String("Harbour"));
  EXPECT_EQ(Results("GetProjectName()"), "s:Harbour");
  EXPECT_EQ(Results("type(GetPreferences()), GetPreferences()['Project Name']"), "s:table s:Harbour");
  // UpdateUsagePrefs returns its argument and stores the frame clock's total time as the session
  // execution time.
  EXPECT_EQ(Results("UpdateUsagePrefs(4)"), "n:4");
  float seconds = -1.0f;
  EXPECT_TRUE(engine.Get<float>("Usage Session Execution Time", seconds));
  EXPECT_EQ(seconds, FrameClock::GetTotalTime());
  mConsole.Clear();
  // SetSubProject prints the name it was given, yet that subproject is not reported as existing.
  EXPECT_EQ(Run("SetSubProject('Nowhere')"), "");
  EXPECT_TRUE(mConsole.Has("SubProject is Nowhere\n"));
  EXPECT_EQ(Results("GetSubProjectExists('Nowhere')"), "false");
}

} // namespace
