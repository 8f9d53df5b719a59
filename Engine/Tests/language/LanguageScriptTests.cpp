// The subtitle, localization, language and dictionary binding areas from
// scripts: lines of both generations, the strip preference, the
// localisation set, database creation and its refusals, and the word list
// from python-written files.
#include "../script/ScriptRunKit.h"
#include "Platform/Locale/Locale.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/controller/PlaybackController.h"
#include "app/GameEngine.h"
#include "chore/ChoreTypes.h"
#include "language/Dictionary.h"
#include "language/LanguageDB.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageScriptFunctions.h"
#include "language/LanguageTestKit.h"
#include "language/Subtitle.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "resource/CacheTestKit.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"
#include "sound/SoundData.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class LanguageScripts : public LanguageTest {
protected:
  // Builds the whole fixture before any case runs. The first-generation database is cached as
  // english.langdb and announced as the game database. The second-generation database is owned by
  // mDB. The four script areas are registered, and only then is a fresh script state created for
  // L.
  LanguageScripts() {
    // The cache uses mEnv until the destructor sets the environment back to null.
    ObjCacheMgr::SetEnvironment(&mEnv);
    // The override answers true for every name it is given; the destructor puts back null.
    plat::SetCharacterLocaleOverride([](const std::string&) { return true; });
    // The fixture keeps no pointer to this database: it is handed to mCache under "english.langdb"
    // below and reached later through GetGameLangDB.
    auto* db = new LanguageDatabase;
    struct Row {
      int id;
      const char* prefix;
      const char* text;
      uint32_t flags;
      const char* voice;
    };
    for (const Row& r : {Row{1, "BOB", "[whispers] Hello there.", 0, "line_1.wav"},
                         Row{2, "ANN", "[a] x [b]", 2, "line_2.wav"}, Row{3, "", "plain", 0, ""}}) {
      // operator[] makes the entry keyed by id, and SetID keeps the line's own id equal to that
      // key.
      LanguageResource& line = db->mLanguageResources[r.id];
      line.SetID(r.id);
      line.mPrefix = r.prefix;
      line.SetText(String(r.text));
      line.SetFlags(r.flags);
      if (*r.voice) line.mhVoiceData = Handle<SoundData>(String(r.voice));
    }
    mCache.AddCachedObject(String("english.langdb"), db);
    // After this call GetGameLangDB returns the cached database, which the animation and subtitle
    // cases read and change in place; the destructor releases it again.
    OnGameLanguageDatabaseChanged(String("english.langdb"));
    // Second generation: one database with a line at the largest id.
    mDB = std::make_unique<LanguageDB>();
    for (uint32_t id : {4294967295u, 77u}) {
      LanguageRes& line = mDB->mLanguageResources[ULong32(id)];
      line.mID = id;
      line.mIDAlias = 0;
      LanguageResLocal local;
      local.mPrefix = "EVE";
      local.mText = id == 77 ? "{smiles} Seventy-seven." : "Last.";
      local.mLocalInfo.mFlags = 0;
      // Each line gets exactly one local entry, which holds its prefix, text and flags.
      line.mLocalData.Append(local);
    }
    InstallPlaybackControllerHooks();
    RegisterSubtitleScriptFunctions();
    RegisterLocalizationScriptFunctions();
    RegisterLanguageScriptFunctions();
    RegisterDictionaryScriptFunctions();
    // Destroying first means CreateState never starts from a state left over from an earlier
    // fixture.
    ScriptManager::DestroyState();
    EXPECT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
  }
  // Teardown runs roughly in reverse. The script state goes first, then the subtitles before the
  // controllers they were shown on, then the callbacks and databases. The cache is shut down
  // before its environment is cleared.
  ~LanguageScripts() override {
    ScriptManager::DestroyState();
    mSubtitles.clear();
    mControllers.clear();
    Subtitle::ClearCallbacks();
    mDB.reset();
    ReleaseGameLanguageDatabase();
    dictionary::Reset();
    plat::SetCharacterLocaleOverride(nullptr);
    mCache.Shutdown();
    ObjCacheMgr::SetEnvironment(nullptr);
  }

  // Run returns an error message, or "" when the chunk ran without one. Eval returns the
  // expression's value as text, such as "nil", "true" or "4".
  std::string Run(const std::string& code) { return scripttest::RunScript(L, code); }
  std::string Eval(const std::string& expression) { return scripttest::EvalScript(L, expression); }
  Subtitle* FirstGenerationSubtitle(int line, float contribution) {
    mControllers.emplace_back(new PlaybackController);
    PlaybackController* c = mControllers.back().Get();
    c->SetLength(4.0f);
    c->mEffectiveContribution = contribution;
    mSubtitles.push_back(std::make_unique<Subtitle>());
    mSubtitles.back()->DisplayLanguageResource(
        c, Handle<LanguageResource>(String((std::to_string(line) + ".langres").c_str())));
    return mSubtitles.back().get();
  }

  cachetest::TestEnvironment mEnv;
  ObjCacheMgr mCache;
  std::unique_ptr<LanguageDB> mDB;
  // These keep every controller and subtitle alive until teardown, so script calls made later can
  // still find them by subtitle id.
  std::vector<Ptr<PlaybackController>> mControllers;
  std::vector<std::unique_ptr<Subtitle>> mSubtitles;
  lua_State* L = nullptr;
};

TEST_F(LanguageScripts, FirstGenerationLinesByIDAndFileWithTheStripRules) {
  struct Case {
    const char* setup; // run first ("" for none)
    const char* expression;
    const char* expected;
  } cases[] = {
      {"", "LanguageGetTextFromID('english', 1)", "Hello there."},
      {"", "LanguageGetTextFromID('english', 1.9)", "Hello there."},
      {"", "LanguageGetTextFromID('english', 1, nil)", "[whispers] Hello there."},
      {"", "LanguageGetTextFromID('english', 1, true)", "Hello there."},
      {"", "LanguageGetTextFromID('english', 9)", ""},
      {"", "LanguageGetTextFromID('missing', 1)", ""},
      {"", "LanguageGetTextFromFile('english', 'line_1.wav')", "[whispers] Hello there."},
      {"", "LanguageGetTextFromFile('english', 'Line_1.wav')", ""},
      {"", "LanguageGetTextFromFile('english', '2')", "[a] x [b]"},
      {"", "LanguageGetPrefixFromFile('english', 'line_2.wav')", "ANN"},
      {"", "LanguageGetIDFromFile('english', 'line_2.wav')", "2"},
      {"", "LanguageGetIDFromFile('english', 'nothing.wav')", "0"},
      {"", "LanguageGetRecordLipSyncIgnoreText('english', 2)", "true"},
      {"", "LanguageGetRecordLipSyncIgnoreText('english', 1)", "false"},
      {"", "LanguageGetCurLanguage()", "english"},
      {"", "select('#', LanguageGetCurLanguage(1, 2))", "3"},
      {"", "type(LanguageGetDatabase())", "table"},
      {"", "LanguageGetResource('english', 9)", "nil"},
      {"", "type(LanguageGetResource('english', 1))", "table"},
      {"", "LangGetTextFromID('4294967295')", "Last."},
      {"", "LangGetTextFromID('77')", "Seventy-seven."},
      {"", "LangGetTextFromID(77, false)", "{smiles} Seventy-seven."},
      {"", "LangGetPrefixFromID('77')", "EVE"},
      {"", "LangGetTextFromID('12345')", ""},
      {"", "LangGetTextFromID('x77')", ""},
      // Leading digits only, and only while they spell a 32-bit id.
      {"", "LangGetTextFromID(' 77')", ""},
      {"", "LangGetTextFromID('+77')", ""},
      {"", "LangGetTextFromID('-4294967219')", ""},
      {"", "LangGetTextFromID('4294967373')", ""}, // 2^32 + 77
      {"", "LangGetPrefixFromID('4294967373')", ""},
      {"", "LangGetTextFromID('77th')", "Seventy-seven."},
      // A number above 2^24 arrives rounded by the interpreter's floats.
      {"", "LangGetTextFromID(4294967295)", ""},
      {"", "LangGetCurLanguage()", "english"},
      {"", "select('#', LangGetCurLanguage('a'))", "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
  // With the preference off, two-argument calls keep the bracketed and braced comments. Setting it
  // back to true strips them again, so the preference is read on each call.
  mEngine.Put<bool>("Strip director's comments", false);
  EXPECT_EQ(Eval("LanguageGetTextFromID('english', 1)"), "[whispers] Hello there.");
  EXPECT_EQ(Eval("LangGetTextFromID('77')"), "{smiles} Seventy-seven.");
  mEngine.Put<bool>("Strip director's comments", true);
  EXPECT_EQ(Eval("LanguageGetTextFromID('english', 1)"), "Hello there.");
}

TEST_F(LanguageScripts, SettingTheDatabaseStoresItsNameAndSettingAnAnimationTakesTheNameAsGiven) {
  // The bare name "english" is stored with ".langdb" appended, as the next check reads back.
  EXPECT_EQ(Run("LanguageSetDatabase('english')"), "");
  String stored;
  ASSERT_TRUE(mEngine.Get<String>("Game Language Database", stored));
  EXPECT_EQ(stored, "english.langdb");
  // The animation handle is built from 'Wave.anm' as written, and the check below compares it
  // ignoring case.
  EXPECT_EQ(Run("LanguageSetAnimationFile('english', 3, 'Wave.anm')"), "");
  LanguageResource* line = LanguageDatabase::GetGameLangDB().GetObject()->FindLanguageResource(3);
  EXPECT_EQ(line->mhAnimation, Handle<Animation>(String("Wave.anm")));
  EXPECT_STRCASEEQ(line->mhAnimation.GetObjectName().c_str(), "Wave.anm");
  // No line is made at run time.
  EXPECT_EQ(Run("LanguageDatabaseAdd('english', 'new', 'a.anm', 'b.wav')"), "");
  EXPECT_EQ(LanguageDatabase::GetGameLangDB().GetObject()->mLanguageResources.size(), 3u);
  // Nothing showing: nothing to advance.
  EXPECT_EQ(Run("LangAdvanceCurrentLine() LangAdvanceCurrentLine(5) AdvanceActiveSubtitles()"), "");
}

TEST_F(LanguageScripts, PhonemeEntriesTakeAnimationsAndChoresOnly) {
  std::vector<std::string> calls;
  // Each hook records what reaches it, so the final vector shows which of the three script calls
  // got through.
  GetLanguageHooks().phonemeSetAnimation = [&](PhonemeTable&, const Symbol& p, const Handle<Animation>& a) {
    calls.push_back("animation " + std::string(a.GetObjectName().c_str()) + (p == Symbol("AA") ? " AA" : " ?"));
  };
  GetLanguageHooks().phonemeSetChore = [&](PhonemeTable&, const Symbol&, const Handle<Chore>&) {
    calls.push_back("chore");
  };
  // The phoneme table is cached as mouth.ptable, while the script names it 'mouth' without the
  // extension.
  mCache.AddCachedObject(String("mouth.ptable"), new PhonemeTable);
  mCache.AddCachedObject(String("aa.anm"), new Animation, GetMetaClassDescription<Animation>());
  mCache.AddCachedObject(String("beep.wav"), new SoundData, GetMetaClassDescription<SoundData>());
  EXPECT_EQ(Run("PhonemeTableAddAnimation('mouth', 'AA', 'aa.anm')"), "");
  // beep.wav is cached as SoundData, and neither hook fires for it. The 'nothing' table is not in
  // the cache, so that call reaches no hook either.
  EXPECT_EQ(Run("PhonemeTableAddAnimation('mouth', 'AA', 'beep.wav')"), "");
  EXPECT_EQ(Run("PhonemeTableAddAnimation('nothing', 'AA', 'aa.anm')"), "");
  EXPECT_EQ(calls, (std::vector<std::string>{"animation aa.anm AA"}));
}

TEST_F(LanguageScripts, SubtitleReadersOnAFirstGenerationLine) {
  GetLanguageHooks().agentForActor = [](const String& actor) {
    return actor == "BOB" ? String("bob_agent") : String();
  };
  // Setting the counter to 3 makes the next subtitle id 3, which the literal expressions below
  // depend on. The second subtitle takes whatever id follows.
  Subtitle::NextIDCounter() = 3;
  Subtitle* s = FirstGenerationSubtitle(1, 0.5f);
  ASSERT_EQ(s->mSubtitleID, 3);
  Subtitle* two = FirstGenerationSubtitle(2, 1.0f);
  const std::string id2 = std::to_string(two->mSubtitleID);
  struct Case {
    std::string expression;
    const char* expected;
  } cases[] = {
      {"SubtitleGetText(3)", "Hello there."},
      {"SubtitleGetText(3.7)", "Hello there."},
      {"SubtitleGetTextComments(3)", "whispers"},
      {"SubtitleGetTextComments(" + id2 + ")", "a, b"},
      {"SubtitleGetPrefix(3)", "BOB"},
      {"SubtitleGetAgentName(3)", "bob_agent"},
      {"SubtitleGetAgentName(" + id2 + ")", ""},
      {"SubtitleGetLangResID(3)", ""},
      {"SubtitleGetDlgInstanceID(3)", "nil"},
      {"SubtitleGetContribution(3)", "0.5"},
      {"SubtitleGetLength(3)", "4"},
      {"type(SubtitleGetController(3))", "table"},
      {"SubtitleGetText(99)", ""},
      {"SubtitleGetLength(99)", "0"},
      {"SubtitleGetContribution(99)", "0"},
      {"SubtitleGetController(99)", "nil"},
      {"SubtitleGetText('x')", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
  // An empty section still takes its separator.
  LanguageDatabase::GetGameLangDB().GetObject()->FindLanguageResource(3)->SetText(String("[][angry] Hello"));
  const std::string id3 = std::to_string(FirstGenerationSubtitle(3, 1.0f)->mSubtitleID);
  EXPECT_EQ(Eval("SubtitleGetTextComments(" + id3 + ")"), ", angry");
  // Subtitle 3 was created while stripping was on. Getting the brackets back now shows that the
  // strip is applied when the text is read, not when the line was displayed.
  mEngine.Put<bool>("Strip director's comments", false);
  EXPECT_EQ(Eval("SubtitleGetText(3)"), "[whispers] Hello there.");
  // The dialog instance id reads as nil until it is set, and as a number afterwards.
  s->mDlgInstanceID = 12;
  EXPECT_EQ(Eval("SubtitleGetDlgInstanceID(3)"), "12");
  // 3.2 is cut to subtitle 3, which starts advancing to its end.
  EXPECT_EQ(Run("SubtitleAdvanceToEnd(3.2)"), "");
  EXPECT_TRUE(s->IsAdvancingToEnd());
  // The second subtitle is still not advancing after this call.
  EXPECT_EQ(Run("LangAdvanceCurrentLine(12)"), "");
  EXPECT_FALSE(two->IsAdvancingToEnd());
  EXPECT_EQ(Run("AdvanceActiveSubtitles()"), "");
}

TEST_F(LanguageScripts, SubtitleReadersOnASecondGenerationLine) {
  mControllers.emplace_back(new PlaybackController);
  mSubtitles.push_back(std::make_unique<Subtitle>());
  Subtitle* s = mSubtitles.back().get();
  s->DisplayLanguageRes(mControllers.back(),
                        Handle<LanguageRes>(mDB->mLanguageResources[ULong32(77)].GetResourceName()));
  const std::string id = std::to_string(s->mSubtitleID);
  EXPECT_EQ(Eval("SubtitleGetLangResID(" + id + ")"), "77");
  EXPECT_EQ(Eval("SubtitleGetText(" + id + ")"), "Seventy-seven.");
  EXPECT_EQ(Eval("SubtitleGetPrefix(" + id + ")"), "EVE");

  // A line without text: its prefix and agent are read quietly; only its
  // text readers report the missing text.
  GetLanguageHooks().agentForActor = [](const String& actor) { return actor + "_agent"; };
  LanguageRes& silent = mDB->mLanguageResources[ULong32(78)];
  silent.mID = 78;
  silent.mIDAlias = 0;
  LanguageResLocal local;
  local.mPrefix = "EVE";
  silent.mLocalData.Append(local);
  mSubtitles.push_back(std::make_unique<Subtitle>());
  mSubtitles.back()->DisplayLanguageRes(mControllers.back(), Handle<LanguageRes>(silent.GetResourceName()));
  const std::string empty = std::to_string(mSubtitles.back()->mSubtitleID);
  EXPECT_EQ(Eval("SubtitleGetPrefix(" + empty + ")"), "EVE");
  EXPECT_EQ(Eval("SubtitleGetAgentName(" + empty + ")"), "EVE_agent");
  // Filtered on "Missing", the console stays empty through the prefix and agent reads. Exactly one
  // line appears once the text itself is read.
  EXPECT_EQ(Console("Missing"), "");
  EXPECT_EQ(Eval("SubtitleGetText(" + empty + ")"), "");
  EXPECT_EQ(Console("Missing"), "Missing text for localization 78\n");
}

TEST_F(LanguageScripts, ASecondCallbackReplacesTheFirstAndNoNameGivesASilentOne) {
  EXPECT_EQ(Run("seen = {} function A(id) seen[#seen + 1] = 'a' .. id end "
                "function B(id) seen[#seen + 1] = 'b' .. id end "
                "SubtitleSetCreateCallback('A') SubtitleSetCreateCallback('B')"),
            "");
  // Two set calls leave one create callback, and it calls B, as "b7" shows.
  EXPECT_EQ(Subtitle::CreateCallbacks().GetCount(), 1);
  Subtitle::CallCreateCallbacks(7);
  EXPECT_EQ(Eval("table.concat(seen, ',')"), "b7");
  // A set with no name still leaves one create callback, but calling it adds nothing to seen. The
  // destroy callback names an undefined function, and calling it raises nothing.
  EXPECT_EQ(Run("SubtitleSetCreateCallback() SubtitleSetDestroyCallback('nothing')"), "");
  EXPECT_EQ(Subtitle::CreateCallbacks().GetCount(), 1);
  Subtitle::CallCreateCallbacks(8);
  Subtitle::CallDestroyCallbacks(8);
  EXPECT_EQ(Eval("table.concat(seen, ',')"), "b7");
}

TEST_F(LanguageScripts, LocalizationsAreStoredLowerCasedInStringOrderAndAppliedAtOnce) {
  // The pref hook forwards to the real setter. The enabled hook records the size of the set each
  // time one is applied.
  GetLanguageHooks().setOpenLocalizationPref = [](const String& name, bool enable) {
    SetOpenLocalizationPref(name, enable);
  };
  std::vector<size_t> applied;
  GetLanguageHooks().setLocalizationEnabled = [&](const Set<String>& names) { applied.push_back(names.size()); };
  // The number 1 counts as true. Names are kept lower-cased and listed in string order, so 'Zulu'
  // and 'Extra' read back as "extra,zulu".
  EXPECT_EQ(Run("LocalizationSetEnabled('Zulu', true) LocalizationSetEnabled('Extra', 1)"), "");
  EXPECT_EQ(Eval("LocalizationGetEnabled('ZULU')"), "true");
  EXPECT_EQ(Eval("LocalizationGetEnabled('nothing')"), "false");
  EXPECT_EQ(Eval("table.concat(LocalizationGetAll(), ',')"), "extra,zulu");
  // Disabling an absent name changes nothing, yet the set is still applied. That is why `applied`
  // ends 1, 2, 2, 0.
  EXPECT_EQ(Run("LocalizationSetEnabled('absent', false)"), "");
  EXPECT_EQ(Eval("table.concat(LocalizationGetAll(), ',')"), "extra,zulu");
  EXPECT_EQ(Eval("select('#', LocalizationGetAll(1, 2))"), "3");
  EXPECT_EQ(Run("LocalizationClearAll()"), "");
  EXPECT_EQ(Eval("#LocalizationGetAll()"), "0");
  EXPECT_EQ(applied, (std::vector<size_t>{1, 2, 2, 0}));
}

TEST_F(LanguageScripts, CreatingADatabaseNeverReplacesOneTheCacheHas) {
  mConsole.Clear();
  // english.langdb is already in the cache from the constructor, so creation stops with a message
  // naming the file with its extension.
  EXPECT_EQ(Eval("LanguageCreateDatabase('english')"), "false");
  EXPECT_EQ(Console(), "LanguageDatabase \"english.langdb\" already exists!\n");
}

// A name with a folder part is the stream's path as it stands: the stream
// writes into the folder it names when the game has it, else into the
// game data folder, never outside it.
TEST_F(LanguageScripts, ANameWithAFolderPartIsWrittenWhereTheStreamPutsIt) {
  // Only the data folder is made under top, so the count below can show that no file landed beside
  // it.
  testsupport::TempDir top;
  const std::string data = top.Path() + "/data";
  std::filesystem::create_directories(data + "/Language");
  std::filesystem::create_directories(data + "/Sub");
  FileSysBase files;
  // The data folder becomes both a search folder and the game data folder, in the engine's path
  // form.
  auto folder = std::make_unique<DirectoryWin32>(diskpath::ToEnginePath(data + "/"), true);
  files.AddSearchDirectory(folder.get(), false);
  files.SetDirectory(FileSysBase::eGameDataDirectory, folder.get());
  std::string sub;
  // Each backslash is doubled so that the path survives as a Lua string literal. A single "\" in
  // the path becomes "\\" inside the quotes.
  for (char c : diskpath::ToEnginePath(data + "/Sub/")) sub += c == '\\' ? std::string("\\\\") : std::string(1, c);
  struct Case {
    std::string name;
    std::string written; // below the data folder
  } cases[] = {
      {"'" + sub + "one'", "Sub/one.langdb"},
      {"'sub/two'", "two.langdb"},
      {"'..\\\\three.x'", "three.langdb"},
      {"'/four'", "four.langdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mConsole.Clear();
    EXPECT_EQ(Eval("LanguageCreateDatabase(" + c.name + ")"), "true") << Console();
    EXPECT_TRUE(std::filesystem::exists(data + "/" + c.written)) << Console();
  }
  // Nothing left the data folder.
  size_t outside = 0;
  // Each entry of top other than data adds one, so zero means nothing was written outside data.
  for (const auto& entry : std::filesystem::directory_iterator(top.Path())) outside += entry.path() != data;
  EXPECT_EQ(outside, 0u);
  // A name no folder takes is refused where the file would be made, and
  // each line is one whole line, the name in it escaped.
  const struct {
    const char* name;
    const char* shown;
  } refused[] = {{"'a\\0b'", "a\\0b.langdb"}, {"'a\\nb'", "a\\nb.langdb"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    mConsole.Clear();
    EXPECT_EQ(Eval(std::string("LanguageCreateDatabase(") + r.name + ")"), "false");
    bool named = false;
    for (const auto& line : mConsole.Lines()) {
      // The first newline in each line must be its last character, so the newline in the name
      // never splits a console line.
      EXPECT_EQ(line.text.find('\n'), line.text.size() - 1) << line.text;
      named = named || line.text.find(r.shown) != std::string::npos;
    }
    EXPECT_TRUE(named) << Console();
    EXPECT_EQ(Console().find("Created"), std::string::npos) << Console();
  }
  // files, declared first, outlives folder. Detaching folder here means files no longer holds it
  // when folder is destroyed.
  files.RemoveDirectoryA(folder.get());
  files.SetDirectory(FileSysBase::eGameDataDirectory, nullptr);
}

TEST_F(LanguageScripts, ANewDatabaseGoesToTheLanguageFolderOnce) {
  testsupport::TempDir data;
  std::filesystem::create_directories(data.Path() + "/Language");
  FileSysBase files;
  auto folder = std::make_unique<DirectoryWin32>(diskpath::ToEnginePath(data.Path() + "/"), true);
  files.AddSearchDirectory(folder.get(), false);
  files.SetDirectory(FileSysBase::eGameDataDirectory, folder.get());
  const std::string path = data.Path() + "/Language/fresh.langdb";
  // With a Language folder present, the new file goes to Language/fresh.langdb.
  EXPECT_EQ(Eval("LanguageCreateDatabase('fresh')"), "true");
  EXPECT_NE(Console().find("Created \"fresh.langdb\".\n"), std::string::npos) << Console();
  ASSERT_TRUE(std::filesystem::exists(path));
  // The file holds an empty database: it reads back with no lines.
  {
    MetaStream stream;
    // The file is read back through a meta stream. A completed serialize with no lines shows that
    // an empty database was written.
    ASSERT_TRUE(stream.Open(String(diskpath::ToEnginePath(path)), eMetaStreamMode_Read, 0));
    LanguageDatabase read;
    EXPECT_EQ(PerformMetaOperation(&read, GetMetaClassDescription<LanguageDatabase>(), nullptr,
                                   eMetaOperation_Serialize, &stream),
              eMetaOpDone);
    EXPECT_TRUE(read.mLanguageResources.empty());
  }
  // A second creation finds the file there and leaves it as it is.
  std::ofstream(path, std::ios::binary) << "kept";
  mConsole.Clear();
  // A different case and an explicit extension still find the file. The message echoes the name
  // exactly as given.
  EXPECT_EQ(Eval("LanguageCreateDatabase('Fresh.langdb')"), "false");
  EXPECT_EQ(Console(), "LanguageDatabase \"Fresh.langdb\" already exists!\n");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
  // A write that fails (a name longer than the file system takes, which
  // stops root too): false, and no "Created" line.
  mConsole.Clear();
  // A 300-character name, with ".langdb" added, fails at the write. The call must return false and
  // log no "Created" line.
  EXPECT_EQ(Eval("LanguageCreateDatabase('" + std::string(300, 'n') + "')"), "false");
  EXPECT_EQ(Console().find("Created"), std::string::npos) << Console();
  files.RemoveDirectoryA(folder.get());
  files.SetDirectory(FileSysBase::eGameDataDirectory, nullptr);
}

TEST_F(LanguageScripts, WithoutALanguageFolderTheDataFolderTakesItButKeepsAShippedFile) {
  // A write stream whose folder is missing writes into the game data
  // folder itself: a shipped file of the same name there must survive.
  testsupport::TempDir data;
  FileSysBase files;
  auto folder = std::make_unique<DirectoryWin32>(diskpath::ToEnginePath(data.Path() + "/"), true);
  files.AddSearchDirectory(folder.get(), false);
  files.SetDirectory(FileSysBase::eGameDataDirectory, folder.get());
  const std::string shipped = data.Path() + "/shipped.langdb";
  // The length is given because the literal holds a NUL. Without it the string would stop after
  // "shipped bytes", 13 characters, instead of all 15.
  const std::string bytes("shipped bytes\0\x01", 15);
  std::ofstream(shipped, std::ios::binary) << bytes;
  // The name matches the shipped file in the data folder, so creation is refused and the 15 bytes
  // are left as they were.
  EXPECT_EQ(Eval("LanguageCreateDatabase('shipped')"), "false");
  EXPECT_EQ(Console("LanguageDatabase"), "LanguageDatabase \"shipped.langdb\" already exists!\n") << Console();
  EXPECT_EQ(Console().find("Created"), std::string::npos) << Console();
  std::ifstream in(shipped, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  // The refusal did not create a Language folder.
  EXPECT_FALSE(std::filesystem::exists(data.Path() + "/Language"));
  // A new name is made there, with the stream's own line on the way.
  mConsole.Clear();
  // With no Language folder, the stream logs a "Can't write to" line naming it, then writes
  // fresh.langdb into the data folder itself.
  EXPECT_EQ(Eval("LanguageCreateDatabase('fresh')"), "true");
  EXPECT_NE(Console("Can't write to").find("Language"), std::string::npos) << Console();
  EXPECT_EQ(Console("Created"), "Created \"fresh.langdb\".\n") << Console();
  EXPECT_TRUE(std::filesystem::exists(data.Path() + "/fresh.langdb"));
  files.RemoveDirectoryA(folder.get());
  files.SetDirectory(FileSysBase::eGameDataDirectory, nullptr);
}

// Writes a word file with python: a 4-byte header, then signed length
// records.
void WriteWords(const std::string& path, const std::string& records) {
  // records is a Python list of (length, bytes) tuples. Each tuple is written as one signed byte
  // followed by its bytes, so (3, b'cat') takes 4 bytes. The length is packed apart from the
  // bytes, so a record may claim a length its bytes do not have.
  const std::string code =
      "import struct,sys\n"
      "out=b'HEAD'\n"
      "for r in [" +
      records +
      "]:\n"
      "  out+=struct.pack('<b',r[0])+r[1]\n"
      "open(sys.argv[1],'wb').write(out)\n";
  // A failed run stops only this helper, through ASSERT_EQ in a void function. The calling case
  // then goes on with whatever file exists.
  ASSERT_EQ(testsupport::RunPython({"-c", code, path}).exitCode, 0);
}

// Names are read from the start folder, here the working directory, which
// an earlier test's disk folders may have moved into a folder since gone:
// each test works in a folder of its own.
class DictionaryScripts : public LanguageScripts {
protected:
  // The working directory is saved with an error code, so a directory already gone does not throw.
  // Then it moves into a fresh temp folder and makes a folder named after the process id.
  DictionaryScripts() {
    std::error_code error;
    mSaved = std::filesystem::current_path(error);
    std::filesystem::current_path(mHome.Path());
    mFolder = "dictionary_test_" + std::to_string(getpid());
    std::filesystem::create_directories(mFolder + "/Sub");
  }
  // The folder is removed, then the saved directory restored with errors ignored. This runs before
  // mHome's temp folder is removed.
  ~DictionaryScripts() override {
    std::filesystem::remove_all(mFolder);
    std::error_code error;
    std::filesystem::current_path(mSaved, error);
  }
  testsupport::TempDir mHome;
  std::filesystem::path mSaved;
  std::string mFolder;
};

TEST_F(DictionaryScripts, WordsLoadMatchAndTheLongestEarliestWordWins) {
  // With nothing loaded, a match is false and a substring search gives nil.
  EXPECT_EQ(Eval("DictionaryMatch('CAT')"), "false") << "before any load";
  EXPECT_EQ(Eval("DictionaryMatchSubString('cat', 1)"), "nil");
  // Written in lower case, 'cat' matches 'CAT' but not 'cat'. The four-byte 'DOG\x00' matches
  // 'DOG'. 'A', 'GIRAFFE' and 'OWL' are not found. OWL is the record after the -1 length, while
  // MOUSE, after the zero length, is found.
  WriteWords(mFolder + "/Sub/Words.dic",
             "(3,b'cat'),(5,b'house'),(1,b'a'),(4,b'DOG\\x00'),(7,b'giraffe'),(0,b''),(5,b'mouse'),(-1,b''),"
             "(3,b'owl')");
  // The name uses backslashes and other letter case than the file on disk, and still loads.
  const std::string load = "DictionaryLoad('" + mFolder + "\\\\sub\\\\WORDS.dic')";
  EXPECT_EQ(Run(load), "");
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"DictionaryMatch('CAT')", "true"},
      {"DictionaryMatch('cat')", "false"},
      {"DictionaryMatch('DOG')", "true"},
      {"DictionaryMatch('HOUSE')", "true"},
      {"DictionaryMatch('A')", "false"},
      {"DictionaryMatch('GIRAFFE')", "false"},
      {"DictionaryMatch('MOUSE')", "true"},
      {"DictionaryMatch('OWL')", "false"},
      {"DictionaryMatchSubString('the housecat', 3)", "HOUSE"},
      {"DictionaryMatchSubString('the housecat', 6)", "nil"},
      {"DictionaryMatchSubString('cathouse', 3)", "HOUSE"},
      {"DictionaryMatchSubString('catdog', 3)", "CAT"},
      {"DictionaryMatchSubString('dogcat', 0)", "DOG"},
      {"DictionaryMatchSubString(' cat', -5)", "CAT"},
      {"DictionaryMatchSubString('', 1)", "nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;

  WriteWords(mFolder + "/other.dic", "(3,b'owl')");
  // A new load replaces the whole list: CAT is gone and OWL matches.
  EXPECT_EQ(Run("DictionaryLoad('" + mFolder + "/other.dic')"), "");
  EXPECT_EQ(Eval("DictionaryMatch('CAT')"), "false");
  EXPECT_EQ(Eval("DictionaryMatch('OWL')"), "true");
  // A missing file leaves the dictionary empty, so OWL no longer matches.
  EXPECT_EQ(Run("DictionaryLoad('" + mFolder + "/missing.dic')"), "");
  EXPECT_EQ(Eval("DictionaryMatch('OWL')"), "false");
  // A control character is part of the name, as any other byte.
  WriteWords(mFolder + "/tab\tbed.dic", "(3,b'bed')");
  mConsole.Clear();
  // In Lua, '\t' becomes a real tab, so the name matches the file written above. It loads with no
  // console line.
  EXPECT_EQ(Run("DictionaryLoad('" + mFolder + "/tab\\tbed.dic')"), "");
  EXPECT_EQ(Eval("DictionaryMatch('BED')"), "true");
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(dictionary::BucketCount(), 256u);
}

// A list cut inside its header or inside a word would give other words (a
// cut "house" still finds "HOUSE" no more, and a shorter word wins): it is
// refused whole with its line, once however often it is loaded. A cut
// between records cannot be told from a shorter list.
TEST_F(DictionaryScripts, AListCutInsideARecordIsRefusedWithItsLine) {
  // The file holds the 4-byte header plus records of 4, 6 and 4 bytes, 18 in all.
  WriteWords(mFolder + "/whole.dic", "(3,b'cat'),(5,b'house'),(3,b'dog')");
  const std::string whole = testsupport::ReadFile(mFolder + "/whole.dic");
  ASSERT_EQ(whole.size(), 4u + 4 + 6 + 4);
  const struct {
    size_t keep;
    const char* reason; // null: loads
    const char* found;  // the longest word in "the housecat dog"
  } rows[] = {{2, "the file ends early", "nil"},
              {4, nullptr, "nil"},
              {6, "a word past the end of the file", "nil"},
              {8, nullptr, "CAT"},
              {13, "a word past the end of the file", "nil"},
              {14, nullptr, "HOUSE"},
              {17, "a word past the end of the file", "nil"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.keep);
    const std::string name = "cut" + std::to_string(row.keep) + ".dic";
    std::ofstream(mFolder + "/" + name, std::ios::binary) << whole.substr(0, row.keep);
    mConsole.Clear();
    // Loading twice must still give a single console line for a refused file.
    for (int load = 0; load < 2; ++load) EXPECT_EQ(Run("DictionaryLoad('" + mFolder + "/" + name + "')"), "");
    EXPECT_EQ(Eval("DictionaryMatchSubString('the housecat dog', 3)"), row.found);
    EXPECT_EQ(dictionary::BucketCount(), 256u);
    EXPECT_EQ(Console(), row.reason ? "Unable to read \"" + name + "\": " + row.reason + ".\n" : "");
  }
}

TEST_F(DictionaryScripts, NamesOutsideTheStartFolderOpenNothing) {
  WriteWords(mFolder + "/w.dic", "(3,b'cat')");
  const std::string absolute = std::filesystem::absolute(mFolder + "/w.dic").string();
  const std::string parent = "../" + std::filesystem::current_path().filename().string() + "/" + mFolder + "/w.dic";
  // The names are an absolute path, a path that leaves and re-enters the start folder, a drive
  // prefix, and one ending in a NUL byte written as '\0' in Lua.
  for (const std::string& name : {absolute, parent, std::string("C:") + mFolder + "/w.dic", mFolder + "/w.dic\\0"}) {
    // A good list is loaded first, so each refusal can be seen emptying the dictionary.
    EXPECT_EQ(Run("DictionaryLoad('" + mFolder + "/w.dic')"), "");
    ASSERT_EQ(Eval("DictionaryMatch('CAT')"), "true");
    mConsole.Clear();
    EXPECT_EQ(Run("DictionaryLoad('" + name + "')"), "");
    EXPECT_EQ(Eval("DictionaryMatch('CAT')"), "false") << name;
    // The console shows the name as passed, with the NUL escaped as the two characters "\0".
    EXPECT_NE(Console().find("DictionaryLoad: \"" + name + "\" "), std::string::npos) << Console();
    EXPECT_NE(Console().find("; the dictionary is left empty\n"), std::string::npos) << Console();
    EXPECT_EQ(dictionary::BucketCount(), 256u);
  }
}

TEST(DictionaryBuckets, AreTheTopByteOfZlibsCrc32) {
  const char* words[] = {"CAT", "HOUSE", "DOG", "MOUSE", "A", "ZEBRA"};
  std::string list;
  // Builds the Python list literal of quoted words separated by commas.
  for (const char* w : words) list += std::string(list.empty() ? "" : ",") + "'" + w + "'";
  auto py = testsupport::RunPython(
      {"-c", "import zlib\nprint(' '.join(str(zlib.crc32(w.encode()) >> 24) for w in [" + list + "]))"});
  ASSERT_EQ(py.exitCode, 0);
  std::string expected;
  for (const char* w : words)
    expected += std::string(expected.empty() ? "" : " ") + std::to_string(dictionary::BucketOf(w, strlen(w)));
  // Python's crc32 shifted right by 24 gives a value from 0 to 255, one for each of the 256
  // buckets. print ends the output with a newline, which the expected string adds.
  EXPECT_EQ(py.out, expected + "\n");
}

} // namespace
