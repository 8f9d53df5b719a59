// Language databases, lines and the lookup map: the files against the
// python writer, the global search, the text choice and the cache record
// of a line.
#include "../sound/SoundTestKit.h"
#include "language/LanguageDB.h"
#include "language/LanguageLookupMap.h"
#include "language/LanguageTestKit.h"
#include "meta/MetaTestSupport.h"
#include "meta/TypeFixtures.h"
#include "resource/CacheTestKit.h"
#include "support/TestSupport.h"

#include <memory>
#include <vector>

namespace {

using metatest::FromHex;
using metatest::Hex;

// Runs the python oracle for one fixture and decodes its hex output into raw bytes; a non-zero
// exit fails the test, but the decoded output is still returned.
std::string Python(const char* what) {
  auto py = testsupport::RunPython({"Engine/Tests/oracles/language_fixtures.py", what});
  EXPECT_EQ(py.exitCode, 0);
  return FromHex(py.out);
}

// The key becomes the entry's localization flags, which GetText compares with the wanted
// LocalizeInfo.
LanguageResLocal Local(const char* text, uint32_t key, const char* prefix = "") {
  LanguageResLocal local;
  local.mPrefix = prefix;
  local.mText = text;
  local.mLocalInfo.mFlags = key;
  return local;
}

class LanguageDBTest : public LanguageTest {
protected:
  LanguageDBTest() { ObjCacheMgr::SetEnvironment(&mEnv); }
  // Loaded dialog records point mpObject at mDialogObject, a field of this fixture, so each one is
  // reset to null before the cache shuts down; the databases are destroyed first, while the cache
  // still exists.
  ~LanguageDBTest() override {
    mDatabases.clear();
    for (HandleObjectInfo* info : mDialogRecords) info->mpObject = nullptr;
    mCache.Shutdown();
    ObjCacheMgr::SetEnvironment(nullptr);
  }

  // A listed database with the owner id and project number, holding lines
  // id -> alias.
  LanguageDB& Database(int32_t owner, uint32_t project, std::vector<std::pair<uint32_t, uint32_t>> lines) {
    // Databases join the global list in creation order, with the first one nearest the head, as
    // ListOrder shows in GlobalSearchTable; an alias of 0 ends an alias chain.
    mDatabases.push_back(std::make_unique<LanguageDB>());
    LanguageDB& db = *mDatabases.back();
    db.miUniqueID = owner;
    db.mProjectID = project;
    for (auto [id, alias] : lines) {
      LanguageRes& line = db.mLanguageResources[ULong32(id)];
      line.mID = id;
      line.mIDAlias = alias;
    }
    return db;
  }
  // Walks the global list from head to tail so tests can see when a search moves a database to the
  // head.
  static std::vector<LanguageDB*> ListOrder() {
    std::vector<LanguageDB*> order;
    for (LanguageDB* db = LanguageDB::GetList().GetHead(); db; db = LinkedList<LanguageDB, 0>::Next(db))
      order.push_back(db);
    return order;
  }
  // The game's lookup map, held by the cache, and dialogs whose databases
  // the hook gives.
  LanguageLookupMap& GameMap() {
    auto* map = new LanguageLookupMap;
    // Registered under the game lookup map name, where the global search finds it; the returned
    // reference stays valid while mCache keeps the object.
    mCache.AddCachedObject(String(LanguageLookupMap::kGameLookupMapName), map);
    return *map;
  }
  Handle<Dlg> Dialog(const char* name, bool loaded, LanguageDB* db = nullptr) {
    HandleObjectInfo* info = mCache.FindOrCreateHandleObjectInfo(String(name), GetMetaClassDescription<Dlg>());
    // A loaded dialog: the record holds a stand-in object (dialogs are not
    // built below the dialog work).
    if (loaded) {
      // Only the load-state bits are replaced; the other flags on the record stay as they are.
      info->mFlags = (info->mFlags & ~HandleObjectInfo::kLoadStateBits) | HandleObjectInfo::kLoaded;
      info->mpObject = &mDialogObject;
      mDialogRecords.push_back(info);
    }
    if (db) mDialogDatabases[info] = db;
    // The hook is reinstalled on every call but always reads the shared map, so earlier dialogs
    // keep their databases; a record with no database yields null.
    GetLanguageHooks().dialogLanguageDB = [this](const HandleBase& dialog) -> LanguageDB* {
      auto it = mDialogDatabases.find(dialog.GetHandleObjectInfo());
      return it == mDialogDatabases.end() ? nullptr : it->second;
    };
    return Handle<Dlg>(info);
  }

  cachetest::TestEnvironment mEnv;
  ObjCacheMgr mCache;
  std::map<HandleObjectInfo*, LanguageDB*> mDialogDatabases;
  std::vector<HandleObjectInfo*> mDialogRecords;
  char mDialogObject = 0;
  std::vector<std::unique_ptr<LanguageDB>> mDatabases;
};

// ---- files

TEST_F(LanguageDBTest, APythonWrittenDatabaseReadsEqualAndWritesTheSameBytes) {
  metatest::EnsureIntrinsics();
  const std::string bytes = Python("landb");
  LanguageDB db;
  const metatest::ReadOutcome read = metatest::ReadRoot(bytes, db);
  EXPECT_EQ(read.mResult, eMetaOpDone);
  EXPECT_EQ(read.mPosition, int64_t(bytes.size()));
  EXPECT_EQ(db.miUniqueID, 3);
  EXPECT_EQ(db.miNextUniqueID, 5);
  EXPECT_EQ(db.mFlags.mFlags, 1);
  EXPECT_EQ(db.mProjectID, 1u);
  ASSERT_EQ(db.mExpandedIDRanges.mSize, 2);
  EXPECT_EQ(db.mExpandedIDRanges[0], (ProjectDatabaseIDPair{2, 7}));
  EXPECT_EQ(db.mExpandedIDRanges[1], (ProjectDatabaseIDPair{0, -1}));
  EXPECT_EQ(db.mRegistry.FindIndex("pg"), 1);
  EXPECT_EQ(db.mRegistry.GetName(0), "director");
  ASSERT_EQ(db.mLanguageResources.size(), 3u);

  const LanguageRes* first = db.FindLanguageRes(0x201001);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->mLocalData.mSize, 2);
  EXPECT_EQ(first->mLocalData[0].mPrefix, "P1");
  EXPECT_EQ(first->mLocalData[1].mText, "Hallo");
  EXPECT_EQ(first->mLocalData[1].mLocalInfo.mFlags, 0x0101u);
  EXPECT_EQ(first->mFlags.mFlags, 8);
  const LanguageRes* second = db.FindLanguageRes(0x201002);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->mIDAlias, 0x201001u);
  EXPECT_EQ(second->mhAnimation.GetObjectName(), "wave.anm");
  EXPECT_EQ(second->mhVoiceData.GetObjectName(), "hi.wav");
  EXPECT_FLOAT_EQ(second->mLengthOverride, 2.5f);
  EXPECT_EQ(second->mResolvedLocalData.mText, "Resolved");
  EXPECT_EQ(second->mFlags.mFlags, 0x50);
  EXPECT_TRUE(db.FindLanguageRes(0xFFFFFFFF));

  // Writing the read database back must reproduce the oracle's bytes exactly; comparing hex
  // strings prints a readable difference on failure.
  EXPECT_EQ(Hex(metatest::WriteRoot(db)), Hex(bytes));
}

TEST_F(LanguageDBTest, APythonWrittenLookupMapReadsEqualAndWritesTheSameBytes) {
  metatest::EnsureIntrinsics();
  const std::string bytes = Python("llm");
  LanguageLookupMap map;
  const metatest::ReadOutcome read = metatest::ReadRoot(bytes, map);
  EXPECT_EQ(read.mResult, eMetaOpDone);
  ASSERT_EQ(map.mIDSets.mSize, 2);
  EXPECT_EQ(map.mIDSets[0].mIDRange, (TRange<ULong32>{0x201001, 0x201FFF}));
  EXPECT_EQ(map.mIDSets[0].mAdditionalIDs.size(), 2u);
  EXPECT_EQ(map.mIDSets[0].mhDlg.GetObjectName(), "intro.dlog");
  EXPECT_TRUE(map.mIDSets[1].mhDlg.IsEmpty());
  EXPECT_EQ(Hex(metatest::WriteRoot(map)), Hex(bytes));
}

// ---- the global search

TEST_F(LanguageDBTest, GlobalSearchTable) {
  // The first two arguments match the pair an expanded block lists, and the third is the index
  // inside that block (see AnExpandedBlockClaimsItsFirstAndLastIdsOnly).
  const uint32_t own = MakeLanguageResID(1, 2, 5);
  EXPECT_EQ(LanguageDB::FindLanguageResGlobal(own, nullptr, true), nullptr) << "no databases";

  // Two databases with the same numbers: the nearer one lacks the id, the
  // later steps still find it in the other.
  LanguageDB& nearer = Database(2, 1, {});
  LanguageDB& farther = Database(2, 1, {{own, 0}});
  LanguageDB* answering = nullptr;
  // The head database lacks the id, so the walk goes on to the next one and reports it through the
  // output pointer.
  EXPECT_EQ(LanguageDB::FindLanguageResGlobal(own, &answering, false), farther.FindLanguageRes(own));
  EXPECT_EQ(answering, &farther);
  EXPECT_EQ(ListOrder(), (std::vector<LanguageDB*>{&farther, &nearer}));

  // The head move happens only with an output.
  LanguageDB& third = Database(9, 9, {{0x77, 0}});
  // With no output pointer the line is still found, but the list keeps its order.
  EXPECT_TRUE(LanguageDB::FindLanguageResGlobal(0x77, nullptr, false));
  EXPECT_EQ(ListOrder(), (std::vector<LanguageDB*>{&farther, &nearer, &third}));
  EXPECT_TRUE(LanguageDB::FindLanguageResGlobal(0x77, &answering, false));
  // With an output pointer the answering database moves to the head, ahead of the other two, which
  // keep their order.
  EXPECT_EQ(ListOrder(), (std::vector<LanguageDB*>{&third, &farther, &nearer}));

  // A flagged database is skipped by the list walk.
  third.mFlags.mFlags = LanguageDB::kNotSearched;
  // The flagged database is the only one holding 0x77, so the search finds nothing.
  EXPECT_EQ(LanguageDB::FindLanguageResGlobal(0x77, nullptr, false), nullptr);
  // Expanded blocks: the first database claiming the id is asked.
  const uint32_t claimed = MakeLanguageResID(4, 4, 1);
  LanguageDB& claimer = Database(8, 8, {{claimed, 0}});
  claimer.mExpandedIDRanges.Append(ProjectDatabaseIDPair{4, 4});
  // The claimer sits at the tail of the list, yet its block (4, 4) covers the id, so it answers.
  EXPECT_EQ(LanguageDB::FindLanguageResGlobal(claimed, &answering, false), claimer.FindLanguageRes(claimed));
}

TEST_F(LanguageDBTest, AliasesAreFollowedOneStepOrToTheEndAndACycleStops) {
  // 10 aliases 11, 11 aliases 12 and 12 has no alias; 20 and 21 alias each other.
  LanguageDB& db = Database(1, 1, {{10, 11}, {11, 12}, {12, 0}, {20, 21}, {21, 20}});
  // With alias following off, the line for 10 itself is returned.
  EXPECT_EQ(LanguageDB::FindLanguageResGlobal(10, nullptr, false), db.FindLanguageRes(10));
  // Alias following is on but the endless-chain hook is absent, so only one step is taken, to 11.
  EXPECT_EQ(LanguageDB::FindLanguageResGlobal(10, nullptr, true), db.FindLanguageRes(11));
  GetLanguageHooks().allowEndlessAliasChains = [] { return true; };
  LanguageDB* answering = nullptr;
  // With the hook allowing endless chains, 10 goes through 11 to 12, where an alias of 0 ends the
  // walk.
  EXPECT_EQ(LanguageDB::FindLanguageResGlobal(10, &answering, true), db.FindLanguageRes(12));
  EXPECT_EQ(answering, &db);
  const LanguageRes* cycled = LanguageDB::FindLanguageResGlobal(20, nullptr, true);
  // The loop 20, 21 stops on one of its two lines; this test does not fix which one.
  EXPECT_TRUE(cycled == db.FindLanguageRes(20) || cycled == db.FindLanguageRes(21));
  // The search prints nothing, a loop included.
  EXPECT_EQ(Console(), "");
}

// An endless chain without a loop is followed to its end however long it
// is, quietly; only a loop stops it (above).
TEST_F(LanguageDBTest, AnEndlessAliasChainWithoutALoopIsFollowedToItsEnd) {
  constexpr uint32_t kFirst = 1000, kLength = 200;
  std::vector<std::pair<uint32_t, uint32_t>> lines;
  // Line kFirst + i aliases kFirst + i + 1, and the last line has alias 0, which makes a single
  // chain of 200 lines.
  for (uint32_t i = 0; i < kLength; ++i) lines.emplace_back(kFirst + i, i + 1 < kLength ? kFirst + i + 1 : 0);
  LanguageDB& db = Database(1, 1, lines);
  GetLanguageHooks().allowEndlessAliasChains = [] { return true; };
  LanguageDB* answering = nullptr;
  // The walk reaches the 200th line, 1199, and writes no warning on the way.
  EXPECT_EQ(LanguageDB::FindLanguageResGlobal(kFirst, &answering, true), db.FindLanguageRes(kFirst + kLength - 1));
  EXPECT_EQ(answering, &db);
  EXPECT_EQ(Console("Warning, "), "");
}

// The ids a database claims through an expanded block run from index 1 to
// index 4095 of the block, both ends included; a database nearer the head
// of the list that holds the same ids answers only the ids outside it.
TEST_F(LanguageDBTest, AnExpandedBlockClaimsItsFirstAndLastIdsOnly) {
  const uint32_t first = MakeLanguageResID(4, 4, 1), last = MakeLanguageResID(4, 4, 4095);
  // Both databases hold index 0, index 1, index 4095 and the id one above the last; nearer is
  // created first and so is walked first.
  const std::vector<std::pair<uint32_t, uint32_t>> held = {{first - 1, 0}, {first, 0}, {last, 0}, {last + 1, 0}};
  LanguageDB& nearer = Database(1, 1, held);
  LanguageDB& claimer = Database(2, 2, held);
  claimer.mExpandedIDRanges.Append(ProjectDatabaseIDPair{4, 4});
  const struct {
    const char* what;
    uint32_t id;
    LanguageDB* answers;
  } cases[] = {{"index 0, before the block", first - 1, &nearer},
               {"the first id", first, &claimer},
               {"the last id", last, &claimer},
               {"one past the last", last + 1, &nearer}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // IsInExpandedIDRanges is true for exactly the ids the claimer answers even though it is
    // farther down the list.
    EXPECT_EQ(claimer.IsInExpandedIDRanges(c.id), c.answers == &claimer);
    EXPECT_EQ(LanguageDB::FindLanguageResGlobal(c.id, nullptr, false), c.answers->FindLanguageRes(c.id));
  }
}

TEST_F(LanguageDBTest, TheLookupMapAnswersFirstEvenForAFlaggedDatabaseAndKeepsTheAlias) {
  LanguageDB& hidden = Database(1, 1, {{0x500, 0x501}, {0x501, 0}});
  hidden.mFlags.mFlags = LanguageDB::kNotSearched;
  LanguageDB& listed = Database(2, 2, {{0x500, 0}});
  LanguageLookupMap& map = GameMap();
  map.mIDSets.Append({});
  map.mIDSets[0].mIDRange = {0x500, 0x5FF};
  // The set covering 0x500 to 0x5FF names a loaded dialog whose hook reports hidden.
  map.mIDSets[0].mhDlg = Dialog("hidden.dlog", true, &hidden);
  const std::vector<LanguageDB*> order = ListOrder();
  LanguageDB* answering = nullptr;
  // The map is asked before the list, so the flagged database answers; even with alias following
  // on, the line for 0x500 itself is returned, not 0x501.
  EXPECT_EQ(LanguageDB::FindLanguageResGlobal(0x500, &answering, true), hidden.FindLanguageRes(0x500));
  EXPECT_EQ(answering, &hidden);
  EXPECT_EQ(ListOrder(), order);
  // Outside the map the flagged database is not asked.
  map.mIDSets[0].mIDRange = {0, 0};
  EXPECT_EQ(LanguageDB::FindLanguageResGlobal(0x500, nullptr, false), listed.FindLanguageRes(0x500));
}

TEST_F(LanguageDBTest, FindDlgForIDTable) {
  LanguageLookupMap map;
  EXPECT_TRUE(map.FindDlgForID(5).IsEmpty()) << "empty map";
  const Handle<Dlg> first = Dialog("first.dlog", false), second = Dialog("second.dlog", false);
  const Handle<Dlg> extra = Dialog("extra.dlog", true);
  // Sets 0 and 1 overlap on 15 to 20; set 2 is matched through its additional id 18, and its
  // dialog stays loaded.
  map.mIDSets.Resize(3);
  map.mIDSets[0].mIDRange = {10, 20};
  map.mIDSets[0].mhDlg = first;
  map.mIDSets[1].mIDRange = {15, 30};
  map.mIDSets[1].mhDlg = second;
  map.mIDSets[2].mAdditionalIDs.insert(ULong32(18));
  map.mIDSets[2].mhDlg = extra;

  // The expectations match this rule: among the sets covering the id, the first whose dialog is
  // loaded wins, and with none loaded the last covering set wins; ranges include both ends. For 18
  // with only extra loaded, extra wins; with first and second also loaded, first wins.
  struct Case {
    uint32_t id;
    bool firstLoaded, secondLoaded;
    const Handle<Dlg>* want;
  } cases[] = {
      {10, false, false, &first}, {20, true, false, &first}, {30, false, false, &second},
      {18, false, false, &extra}, {18, true, true, &first},  {17, false, false, &second},
      {17, false, true, &second}, {31, true, true, nullptr}, {9, true, true, nullptr},
  };
  for (const Case& c : cases) {
    // Clears the load state and marks the dialog loaded only when asked; extra keeps the state
    // Dialog gave it.
    auto mark = [](const Handle<Dlg>& h, bool loaded) {
      h.GetHandleObjectInfo()->mFlags &= ~HandleObjectInfo::kLoadStateBits;
      if (loaded) h.GetHandleObjectInfo()->mFlags |= HandleObjectInfo::kLoaded;
    };
    mark(first, c.firstLoaded);
    mark(second, c.secondLoaded);
    const Handle<Dlg> got = map.FindDlgForID(c.id);
    if (c.want) EXPECT_EQ(got.GetHandleObjectInfo(), c.want->GetHandleObjectInfo()) << c.id;
    else EXPECT_TRUE(got.IsEmpty()) << c.id;
  }
}

// ---- lines

TEST_F(LanguageDBTest, TheBestLocalDataByScoreWithTiesAndTheResolvedFlag) {
  LanguageRes line;
  line.mID = 7;
  line.mLocalData.Append(Local("plain", 0x01));
  line.mLocalData.Append(Local("localised", 0x0101));
  line.mLocalData.Append(Local("tie", 0x0201));
  // Keys are 0x01, 0x0101 and 0x0201 in that order. 0x0301 shares two set bits with both 0x0101
  // and 0x0201 and one with 0x01, and the expected "localised" shows the tie going to the earlier
  // entry. 0x02 shares none and gets the first entry, "plain". An exact request returns text only
  // when a key equals the wanted one.
  struct Case {
    uint32_t wanted;
    const char* best;
    const char* exact;
  } cases[] = {
      {0x0101, "localised", "localised"}, {0x01, "plain", "plain"}, {0x02, "plain", ""}, {0x0301, "localised", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(line.GetText(LocalizeInfo{c.wanted}, false), c.best) << c.wanted;
    EXPECT_EQ(line.GetText(LocalizeInfo{c.wanted}, true), c.exact) << c.wanted;
  }
  // With eResolvedLocalData set, the best choice is always the resolved text, while an exact
  // request succeeds only for its key, 0x02.
  line.mFlags.mFlags = LanguageRes::eResolvedLocalData;
  line.mResolvedLocalData = Local("resolved", 0x02);
  EXPECT_EQ(line.GetText(LocalizeInfo{0x0101}, false), "resolved");
  EXPECT_EQ(line.GetText(LocalizeInfo{0x0101}, true), "");
  EXPECT_EQ(line.GetText(LocalizeInfo{0x02}, true), "resolved");

  LanguageRes empty;
  empty.mID = 9;
  EXPECT_EQ(empty.GetText(LocalizeInfo{1}, false), "");
  EXPECT_EQ(&empty.GetLocalData(LocalizeInfo{1}, false), &LanguageResLocal::Empty());
  EXPECT_EQ(Console("Missing"), "");
  empty.mLocalData.Append(Local("", 1));
  EXPECT_EQ(empty.GetText(LocalizeInfo{1}, false), "");
  // An entry that is present but has empty text does print, naming the line's id.
  EXPECT_EQ(Console("Missing"), "Missing text for localization 9\n");
}

TEST_F(LanguageDBTest, VoiceAnimationNamesAndLengths) {
  LanguageRes line;
  line.mID = 4294967295u;
  EXPECT_EQ(line.GetResourceName(), "4294967295.lang");
  EXPECT_EQ(line.GetVoiceData(false).GetObjectName(), "4294967295.wav");
  EXPECT_EQ(line.GetAnimation().GetObjectName(), "4294967295.anm");
  line.mIDAlias = 12;
  // A nonzero alias names the voice and animation files after the alias instead of the id.
  EXPECT_EQ(line.GetVoiceData(false).GetObjectName(), "12.wav");
  EXPECT_EQ(line.GetAnimation().GetObjectName(), "12.anm");
  EXPECT_TRUE(line.GetVoiceData(true).GetObjectName().empty()) << "no such voice file";
  line.mIDAlias = line.mID;
  EXPECT_EQ(line.GetVoiceData(false).GetObjectName(), "4294967295.wav");
  line.mhAnimation = Handle<Animation>(String("wave.anm"));
  EXPECT_EQ(line.GetAnimation().GetObjectName(), "wave.anm");
  line.mFlags.mFlags = LanguageRes::eNoAnim;
  EXPECT_TRUE(line.GetAnimation().IsEmpty());

  LanguageRes timed;
  timed.mLocalData.Append(Local("0123456789012345678901234567890123456789", 1));
  // 40 characters at 0.075 s each give 3.0 s; "short" gives 0.375 s, which is raised to the 1.0 s
  // floor.
  EXPECT_FLOAT_EQ(timed.GetLength(LocalizeInfo{1}), 3.0f);
  timed.mLocalData[0].mText = "short";
  EXPECT_FLOAT_EQ(timed.GetLength(LocalizeInfo{1}), 1.0f);

  // A silent line takes its length from the first silent command with
  // parameters (a bare one is passed over) and keeps it.
  timed.mFlags.mFlags = LanguageRes::eIsSilent;
  timed.mLocalData[0].mText = "{ pause 2 } { silent } Hmm. {  silent 2.5 } { s 9 }";
  int parses = 0;
  GetLanguageHooks().parseLineLength = [&parses](const String& section, const String& speaker) {
    ++parses;
    return ParseActingLineLength(section, speaker);
  };
  // Sections reach the hook in order: the pause, the bare silent, then "silent 2.5", which gives
  // the length, so "s 9" is never parsed.
  EXPECT_FLOAT_EQ(timed.GetLength(LocalizeInfo{1}), 2.5f);
  // The found length is stored in mLengthOverride, so the next call parses nothing.
  EXPECT_FLOAT_EQ(timed.mLengthOverride, 2.5f);
  EXPECT_EQ(parses, 3);
  EXPECT_FLOAT_EQ(timed.GetLength(LocalizeInfo{1}), 2.5f);
  EXPECT_EQ(parses, 3) << "parsed only until a length is found";

  LanguageRes voiced;
  voiced.mhVoiceData = Handle<SoundData>(String("hi.wav"));
  voiced.mLengthOverride = 2.5f;
  // A set override is returned as is for a voiced line.
  EXPECT_FLOAT_EQ(voiced.GetLength(LocalizeInfo{1}), 2.5f);
}

// A line's voice sets its length: a wave file by the line's id (Python's
// wave module, half a second), or a voice the python oracle made (half a
// second of speech in whole 20 ms packets) that the line names.
class LanguageResVoice : public soundtest::SoundFileTest {};

TEST_F(LanguageResVoice, AVoicedLineLastsAsLongAsItsVoice) {
  const auto wave =
      testsupport::RunPython({"Engine/Tests/oracles/audio_fixtures.py", "wav", Path("12.wav"), "8000", "1", "4000"});
  ASSERT_EQ(wave.exitCode, 0) << wave.out;
  Oracle({"vox", Path("hello.vox"), "0", "0.5", "4", "plain"});
  LanguageResLocal local = Local("0123456789012345678901234567890123456789", 1); // read in 3.0 s
  struct Case {
    uint32_t id;
    const char* voice;
    float length;
  } cases[] = {{12, "", 0.5f}, {13, "hello.vox", 0.5f}, {14, "", 3.0f}, {15, "missing.vox", 3.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.voice);
    LanguageRes line;
    line.mID = c.id;
    if (*c.voice) line.mhVoiceData = Handle<SoundData>(String(c.voice));
    line.mLocalData.Append(local);
    // Reading time is never under 1 s, so a length below it marks a voiced case.
    const bool voiced = c.length < 1.0f;
    if (voiced) {
      EXPECT_GE(line.GetVoiceLength(), c.length);
      EXPECT_LT(line.GetVoiceLength(), c.length + 0.05f);
    } else {
      EXPECT_EQ(line.GetVoiceLength(), 0.0f);
    }
    EXPECT_FLOAT_EQ(line.GetLength(LocalizeInfo{1}), voiced ? line.GetVoiceLength() : c.length);
  }
}

TEST_F(LanguageDBTest, ALineLoadsAsAResourceAndClearingItsDatabaseDetachesTheRecord) {
  metatest::EnsureIntrinsics();
  LanguageDB& db = Database(1, 1, {{4294967295u, 0}});
  Handle<LanguageRes> handle(String("4294967295.lang"));
  // Loading "<id>.lang" returns the database's own entry, not a copy.
  EXPECT_EQ(handle.GetObject(), db.FindLanguageRes(4294967295u));
  HandleObjectInfo* record = handle.GetHandleObjectInfo();
  // The record is made non-purgeable, and the line points back at it.
  EXPECT_TRUE(record->IsNonPurgeable());
  EXPECT_EQ(db.FindLanguageRes(4294967295u)->GetObjectInfo(), record);

  // A copy of the database does not take the record; destroying it leaves
  // the original's line served.
  { LanguageDB copy(db); }
  EXPECT_EQ(record->GetObject(), db.FindLanguageRes(4294967295u));

  // Clear detaches the record: it has no object, is purgeable again and is marked for a new load.
  db.Clear();
  EXPECT_EQ(record->GetObject(), nullptr);
  EXPECT_FALSE(record->IsNonPurgeable());
  EXPECT_TRUE(record->mFlags & HandleObjectInfo::kLoadRequested);

  Handle<LanguageRes> missing(String("12.lang"));
  EXPECT_EQ(missing.GetObject(), nullptr);
  // 2^32 + 12 is no id: it does not come back as line 12.
  Database(1, 2, {{12, 0}});
  EXPECT_EQ(Handle<LanguageRes>(String("4294967308.lang")).GetObject(), nullptr);
  // Each failed load writes one warning with the id as written, in load order.
  EXPECT_EQ(Console("Warning, attempting"),
            "Warning, attempting to load non-existent language resource with id: 12 MetaOperation_Load\n"
            "Warning, attempting to load non-existent language resource with id: 4294967308 MetaOperation_Load\n");
}

TEST_F(LanguageDBTest, LockingALineLocksTheDialogsOfItsDatabases) {
  LanguageDB& a = Database(1, 1, {{5, 0}});
  LanguageDB& flagged = Database(2, 1, {{5, 0}});
  flagged.mFlags.mFlags = LanguageDB::kNotSearched;
  Database(3, 1, {});
  const Handle<Dlg> dialog = Dialog("a.dlog", true);
  GetLanguageHooks().dialogOfDatabase = [&](LanguageDB* db) { return db == &a ? HandleBase(dialog) : HandleBase(); };
  LanguageRes* line = a.FindLanguageRes(5);
  int32_t before = dialog.GetHandleObjectInfo()->mLockCount;
  PerformMetaOperation(line, GetMetaClassDescription<LanguageRes>(), nullptr, eMetaOperation_Lock, nullptr);
  // Locking the line raises the dialog's lock count by one, and unlocking restores it.
  EXPECT_EQ(dialog.GetHandleObjectInfo()->mLockCount, before + 1);
  PerformMetaOperation(line, GetMetaClassDescription<LanguageRes>(), nullptr, eMetaOperation_Unlock, nullptr);
  EXPECT_EQ(dialog.GetHandleObjectInfo()->mLockCount, before);
}

} // namespace
