// First-generation lines and databases: the file against the python
// writer, lines resolved by name through the game database, voice,
// animation and length, the search by file name and the choice of the game
// database through its preference.
#include "Platform/Locale/Locale.h"
#include "language/LanguageDB.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageResProxy.h"
#include "language/LanguageTestKit.h"
#include "meta/MetaTestSupport.h"
#include "meta/TypeFixtures.h"
#include "resource/CacheTestKit.h"
#include "sound/SoundData.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using metatest::FromHex;
using metatest::Hex;

class LanguageDatabaseTest : public LanguageTest {
protected:
  LanguageDatabaseTest() {
    ObjCacheMgr::SetEnvironment(&mEnv);
    plat::SetCharacterLocaleOverride([this](const std::string& name) {
      mLocales.push_back(name);
      return true;
    });
    GetLanguageHooks().setOpenLocalizationPref = [this](const String& name, bool enable) {
      mOpen.push_back(std::string(enable ? "+" : "-") + name.c_str());
    };
  }
  ~LanguageDatabaseTest() override {
    ReleaseGameLanguageDatabase();
    plat::SetCharacterLocaleOverride(nullptr);
    mCache.Shutdown();
    ObjCacheMgr::SetEnvironment(nullptr);
  }

  // A database held by the cache under the name, lines id -> text.
  LanguageDatabase& Database(const char* name, std::vector<std::pair<int, const char*>> lines) {
    auto* db = new LanguageDatabase;
    for (auto [id, text] : lines) {
      LanguageResource& line = db->mLanguageResources[id];
      line.SetID(id);
      line.SetText(String(text));
    }
    mCache.AddCachedObject(String(name), db);
    return *db;
  }
  HandleObjectInfo* Record(const char* name) { return mCache.FindCachedObject(String(name)); }

  cachetest::TestEnvironment mEnv;
  ObjCacheMgr mCache;
  std::vector<std::string> mLocales, mOpen;
};

TEST_F(LanguageDatabaseTest, APythonWrittenDatabaseReadsEqualAndWritesTheSameBytes) {
  metatest::EnsureIntrinsics();
  auto py = testsupport::RunPython({"Engine/Tests/oracles/language_fixtures.py", "langdb"});
  ASSERT_EQ(py.exitCode, 0);
  const std::string bytes = FromHex(py.out);
  LanguageDatabase db;
  const metatest::ReadOutcome read = metatest::ReadRoot(bytes, db);
  EXPECT_EQ(read.mResult, eMetaOpDone);
  EXPECT_EQ(read.mPosition, int64_t(bytes.size()));
  ASSERT_EQ(db.mLanguageResources.size(), 3u);
  const LanguageResource* seven = db.FindLanguageResource(7);
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->mPrefix, "GUY");
  EXPECT_EQ(seven->mText, "Hello there");
  EXPECT_EQ(seven->GetResourceName(), "7.langres");
  EXPECT_TRUE(seven->mAllowSharing);
  const LanguageResource* twelve = db.FindLanguageResource(12);
  ASSERT_TRUE(twelve);
  EXPECT_EQ(twelve->mhAnimation.GetObjectName(), "wave.anm");
  EXPECT_EQ(twelve->mhVoiceData.GetObjectName(), "line_a.wav");
  EXPECT_TRUE(twelve->mShared);
  EXPECT_FALSE(twelve->mAllowSharing);
  EXPECT_TRUE(twelve->mbNoAnim);
  EXPECT_EQ(twelve->mFlags.mFlags, 0x14);
  EXPECT_EQ(twelve->GetResourceName(), "12.langres");
  EXPECT_EQ(db.FindLanguageResource(9)->mhVoiceData.GetObjectName(), "12");
  EXPECT_FALSE(db.FindLanguageResource(8));
  EXPECT_EQ(db.mLanguageResources.size(), 3u);

  EXPECT_EQ(Hex(metatest::WriteRoot(db)), Hex(bytes));

  // The file search over the same lines.
  struct Case {
    const char* text;
    int id; // 0: none
  } cases[] = {
      {"12", 9},          // line 9's stored voice name is exactly "12"
      {"7", 7},           // by id
      {"9", 9},           // by id
      {"line_a.wav", 12}, // a stored voice name
      {"Line_A.wav", 0},  // case matters
      {"line_a", 0},      // whole names only
      {"wave.anm", 12},   // a stored animation name
      {"", 7},            // the lowest line with an empty stored name
      {"0", 0},           // 0 is no id
      {"words", 0},       // no name, no digits
      {" 12 tail", 12},   // leading white space, then digits
      {"4294967303", 0},  // 2^32 + 7: no id is that number
      {"-4294967289", 0}, // -2^32 + 7 neither
  };
  for (const Case& c : cases) {
    const LanguageResource* found = db.FindLanguageResourceByFile(String(c.text));
    EXPECT_EQ(found ? found->mId : 0, c.id) << c.text;
  }
  EXPECT_FALSE(db.CreateLanguageResource(-1));
  EXPECT_EQ(db.mLanguageResources.size(), 3u);
}

TEST_F(LanguageDatabaseTest, LineHandlesResolveThroughTheGameDatabase) {
  // Without a game database a line loads nothing and says nothing.
  EXPECT_FALSE(Handle<LanguageResource>(String("41.langres")).GetObject());
  EXPECT_EQ(Console("Warning"), "");

  LanguageDatabase& db = Database("english.langdb", {{42, "Forty two"}, {0, "Zero"}});
  OnGameLanguageDatabaseChanged(String("english.langdb"));
  Handle<LanguageResource> line(String("42.langres"));
  LanguageResource* object = line.GetObject();
  ASSERT_TRUE(object);
  EXPECT_EQ(object, db.FindLanguageResource(42)); // the entry itself
  EXPECT_TRUE(line.GetHandleObjectInfo()->IsNonPurgeable());
  object->SetText(String("Changed"));
  EXPECT_EQ(db.FindLanguageResource(42)->mText, "Changed");

  EXPECT_EQ(Handle<LanguageResource>(String("abc.langres")).GetObject(), db.FindLanguageResource(0));
  EXPECT_FALSE(Handle<LanguageResource>(String("5.langres")).GetObject());
  // 2^32 + 42 is no line's id: it does not come back as line 42.
  EXPECT_FALSE(Handle<LanguageResource>(String("4294967338.langres")).GetObject());
  EXPECT_EQ(Console("Warning"),
            "Warning, attempting to load non-existent language resource with id: 5 "
            "LanguageResource::MetaOperation_Load \n"
            "Warning, attempting to load non-existent language resource with id: 4294967338 "
            "LanguageResource::MetaOperation_Load \n");
}

TEST_F(LanguageDatabaseTest, AnUnloadedDatabaseDetachesTheRecordsOfItsLines) {
  Database("english.langdb", {{3, "Three"}});
  OnGameLanguageDatabaseChanged(String("english.langdb"));
  Handle<LanguageResource> line(String("3.langres"));
  ASSERT_TRUE(line.GetObject());
  HandleObjectInfo* record = line.GetHandleObjectInfo();
  ReleaseGameLanguageDatabase();
  ASSERT_TRUE(Record("english.langdb")->Unload());
  // The record no longer points into the freed map (ASan would see it).
  EXPECT_FALSE(record->GetObject());
  EXPECT_FALSE(record->IsNonPurgeable());
}

TEST_F(LanguageDatabaseTest, VoiceAnimationAndLength) {
  LanguageResource line;
  line.SetID(6);
  EXPECT_TRUE(line.GetVoiceSound().IsEmpty()); // 6.wav does not exist
  mCache.AddCachedObject(String("7.wav"), new SoundData);
  line.SetID(7);
  EXPECT_EQ(line.GetVoiceSound().GetObjectName(), "7.wav");
  line.SetVoiceDataHandle(Handle<SoundData>(String("missing.wav")));
  EXPECT_EQ(line.GetVoiceSound().GetObjectName(), "missing.wav");
  line.SetVoiceDataHandle(Handle<SoundData>());

  EXPECT_EQ(line.GetAnimation().GetObjectName(), "7.anm");
  line.SetAnimationHandle(Handle<Animation>(String("wave.anm")));
  EXPECT_EQ(line.GetAnimation().GetObjectName(), "wave.anm");
  line.SetNoAnim(true);
  EXPECT_TRUE(line.GetAnimation().IsEmpty());

  LanguageResource quiet;
  quiet.SetID(8);
  EXPECT_FLOAT_EQ(quiet.GetLength(), 1.0f);
  quiet.SetText(String(40, 'x'));
  EXPECT_FLOAT_EQ(quiet.GetLength(), 3.0f);

  // A silent line, through the acting parser: the first silent command
  // ends the search, and only a length above 0 it gives counts; a bare one
  // leaves the line its voice or reading time. The text is searched once
  // per change, as a command of the line's speaker.
  std::vector<std::string> speakers;
  GetLanguageHooks().parseLineLength = [&speakers](const String& section, const String& speaker) {
    speakers.push_back(speaker.c_str());
    return ParseActingLineLength(section, speaker);
  };
  quiet.mPrefix = "Ann";
  quiet.SetText(String("{ pause 2 } {  s 2.5 } { s 9 } words"));
  quiet.SetFlags(LanguageResource::eIsSilent);
  EXPECT_FLOAT_EQ(quiet.GetLength(), 2.5f);
  EXPECT_FLOAT_EQ(quiet.GetLength(), 2.5f);
  EXPECT_EQ(speakers, (std::vector<std::string>{"Ann", "Ann"}));
  const auto reading = [](const char* text) { return std::max(1.0f, float(std::strlen(text)) * 0.075f); };
  EXPECT_FLOAT_EQ(reading("{silent} Hmm. {silent 2.5}"), 1.95f);
  const struct {
    const char* text;
    float length;
  } silent[] = {
      {"{silent} Hmm. {silent 2.5}", reading("{silent} Hmm. {silent 2.5}")},
      {"{s} and then {s 2.5}, later", reading("{s} and then {s 2.5}, later")},
      {"{s 0} and then {s 2.5}, later", reading("{s 0} and then {s 2.5}, later")},
      {"{s -1} and then {s 2.5}, later", reading("{s -1} and then {s 2.5}, later")},
      {"{very} {look at} {pause 2} {s 1.5} {s 9}", 1.5f},
      {"{silent 2.5} Hmm.", 2.5f},
      {"no command in this line at all", reading("no command in this line at all")},
  };
  for (const auto& c : silent) {
    LanguageResource other;
    other.SetFlags(LanguageResource::eIsSilent);
    other.SetText(String(c.text));
    EXPECT_FLOAT_EQ(other.GetLength(), c.length) << c.text;
  }
}

TEST_F(LanguageDatabaseTest, SetTextNormalisesLineBreaksAndTrims) {
  LanguageResource line;
  line.SetText(String(" \r\n one\r\ntwo\rthree\n\t "));
  EXPECT_EQ(line.mText, "one\ntwo\nthree");
}

TEST_F(LanguageDatabaseTest, ThePreferenceChoosesTheGameDatabase) {
  Database("german.langdb", {{1, "Eins"}});
  Database("FRENCH.LANGDB", {{1, "Un"}});
  Database("portuguese.langdb", {{1, "Um"}});
  OnGameLanguageDatabaseChanged(String("german.langdb"));
  EXPECT_EQ(mLocales, std::vector<std::string>{"german"});
  EXPECT_EQ(mOpen, std::vector<std::string>{"+german"});
  EXPECT_TRUE(Record("german.langdb")->IsNonPurgeable());
  EXPECT_EQ(Stored(), "german");

  // The same name again changes nothing.
  OnGameLanguageDatabaseChanged(String("german.langdb"));
  EXPECT_EQ(mLocales.size(), 1u);

  OnGameLanguageDatabaseChanged(String("FRENCH.LANGDB"));
  EXPECT_EQ(mLocales.back(), "french");
  // The cache keeps names in lower case.
  EXPECT_EQ(mOpen, (std::vector<std::string>{"+german", "-german", "+french"}));
  EXPECT_FALSE(Record("german.langdb")->IsNonPurgeable());

  OnGameLanguageDatabaseChanged(String("portuguese.langdb"));
  EXPECT_EQ(mLocales.back(), "english");
  EXPECT_EQ(mOpen.back(), "+portuguese");
  const String language = Stored();

  // A missing database: the old one released, nothing else changes.
  mOpen.clear();
  OnGameLanguageDatabaseChanged(String("klingon.langdb"));
  EXPECT_EQ(mOpen, std::vector<std::string>{"-portuguese"});
  EXPECT_EQ(mLocales.size(), 3u);
  EXPECT_EQ(Stored(), language);
  EXPECT_EQ(LanguageDatabase::GetGameLangDB().GetObjectName(), "klingon.langdb");
  EXPECT_FALSE(Handle<LanguageResource>(String("1.langres")).GetObject());
}

TEST_F(LanguageDatabaseTest, ResourceProxiesCacheTheirLine) {
  metatest::EnsureIntrinsics();
  // Without a game database every read says so once.
  LanguageResourceProxy lonely;
  lonely.mLangID = 1;
  lonely.Initialize(Handle<LanguageDatabase>());
  lonely.RefreshFromDB();
  EXPECT_EQ(Console("Error"),
            "Error in LanguageResourceProxy::Initialize(), cannot open game language database\n"
            "Error in LanguageResourceProxy::RefreshFromDB(), cannot open game language database\n");

  LanguageDatabase& db = Database("english.langdb", {{1, "One"}, {2, "Two"}});
  db.FindLanguageResource(1)->mPrefix = "GUY";
  db.FindLanguageResource(1)->SetFlags(LanguageResource::eHideSubtitles | LanguageResource::eSynthesized);
  OnGameLanguageDatabaseChanged(String("english.langdb"));

  // Only the id is stored; reading it back fills the rest.
  LanguageResourceProxy proxy;
  proxy.mLangID = 1;
  proxy.mText = "stale";
  const std::string bytes = metatest::WriteRoot(proxy);
  LanguageResourceProxy read;
  EXPECT_EQ(metatest::ReadRoot(bytes, read).mResult, eMetaOpDone);
  EXPECT_EQ(read.mLangID, 1);
  EXPECT_EQ(read.mText, "One");
  EXPECT_EQ(read.mPrefix, "GUY");
  EXPECT_EQ(read.mFlags, 0x5u);
  LanguageResourceProxy absent;
  absent.mLangID = 9;
  LanguageResourceProxy readAbsent;
  metatest::ReadRoot(metatest::WriteRoot(absent), readAbsent);
  EXPECT_EQ(readAbsent.mText, "");

  // Copies: construction starts without proxy flags, assignment keeps its
  // own.
  read.mProxyFlags = LanguageResourceProxy::kDetached;
  LanguageResourceProxy copy(read);
  EXPECT_EQ(copy.mProxyFlags, 0u);
  EXPECT_EQ(copy.mText, "One");
  LanguageResourceProxy assigned;
  assigned.mProxyFlags = 0x10;
  assigned = read;
  EXPECT_EQ(assigned.mProxyFlags, 0x10u);
  EXPECT_EQ(assigned.mLangID, 1);

  db.FindLanguageResource(1)->SetText(String("Changed"));
  EXPECT_EQ(copy.GetText(false), "One");
  EXPECT_EQ(copy.GetText(true), "Changed");
  copy.DetachFromDB();
  EXPECT_EQ(copy.mLangID, -1);
  EXPECT_TRUE(copy.mProxyFlags & LanguageResourceProxy::kDetached);
  db.FindLanguageResource(1)->SetText(String("Later"));
  EXPECT_EQ(copy.GetText(false), "Changed");
  EXPECT_EQ(copy.GetText(true), ""); // refreshed with id -1: emptied
  EXPECT_EQ(copy.mPrefix, "");
  copy.DetachFromDB(); // no entry: nothing changes
  EXPECT_EQ(copy.mProxyFlags, uint32_t(LanguageResourceProxy::kDetached));
}

TEST_F(LanguageDatabaseTest, SecondGenerationProxiesReadTheirLineEveryTime) {
  LanguageDB db;
  auto line = [&db](uint32_t id, uint32_t alias, std::vector<const char*> texts) {
    LanguageRes& l = db.mLanguageResources[ULong32(id)];
    l.mID = id;
    l.mIDAlias = alias;
    for (const char* text : texts) {
      LanguageResLocal local;
      local.mPrefix = "P";
      local.mText = text;
      local.mLocalInfo.mFlags = 1;
      l.mLocalData.Append(local);
    }
  };
  line(0x201001, 0, {"Hello"});
  line(0x201002, 0x201001, {"Own words"});
  line(0x201003, 0, {});
  line(0x201004, 0, {""});
  LanguageResProxy proxy;
  proxy.mID = 0x201002;
  EXPECT_EQ(proxy.GetText(false), "Own words");
  EXPECT_EQ(proxy.GetText(true), "Hello");
  EXPECT_EQ(proxy.GetPrefix(true), "P");
  MetaClassDescription* proxyType = GetMetaClassDescription<LanguageResProxy>();
  String text;
  EXPECT_EQ(PerformMetaOperation(&proxy, proxyType, nullptr, eMetaOperation_ToString, &text), eMetaOpDone);
  EXPECT_EQ(text, "Hello");
  // No value or nowhere to write: the operation fails, and nothing is read.
  EXPECT_EQ(PerformMetaOperation(&proxy, proxyType, nullptr, eMetaOperation_ToString, nullptr), eMetaOpFailed);
  EXPECT_EQ(PerformMetaOperation(nullptr, proxyType, nullptr, eMetaOperation_ToString, &text), eMetaOpFailed);
  EXPECT_EQ(text, "Hello");
  proxy.mID = 0x201003;
  EXPECT_EQ(proxy.GetText(true), "");
  EXPECT_EQ(Console("Missing"), "");
  proxy.mID = 0x201004;
  EXPECT_EQ(proxy.GetText(true), "");
  EXPECT_EQ(Console("Missing"), "Missing text for localization 2101252\n");
  proxy.mID = 0x999999;
  EXPECT_EQ(proxy.GetText(true), "");
  EXPECT_EQ(proxy.GetPrefix(true), "");
}

} // namespace
