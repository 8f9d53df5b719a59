// The authoring side of exchanges and lines: the acting-command check, the
// recording records with every option, and chore generation (timing by
// acting pauses and the random gap against a model of the generator, the
// agents, style guides and bindings it makes, its messages, the saved
// chore read back).
#include "Platform/Locale/Locale.h"
#include "chore/ActorAgentMapper.h"
#include "chore/Chore.h"
#include "chore/ChoreResource.h"
#include "chore/acting/ActingCommand.h"
#include "chore/acting/StyleGuide.h"
#include "core/Heap.h"
#include "dialog/legacy/BranchDialogTestKit.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageResource.h"
#include "meta/MetaStream.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysBase.h"
#include "scriptvm/ScriptVMLibs.h"
#include "sound/SoundData.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class DialogAuthoringTest : public branchdialogtest::BranchDialogFixture {
protected:
  DialogAuthoringTest() {
    plat::SetCharacterLocaleOverride([](const std::string&) { return true; });
    mpDatabase = new LanguageDatabase;
    Cache().AddCachedObject(String("english.langdb"), mpDatabase);
    OnGameLanguageDatabaseChanged(String("english.langdb"));
    auto* actors = new ActorAgentMapper;
    const String annAgent = "AnnAgent", hostAgent = "HostAgent";
    actors->mActorAgentMap.SetKeyValue(Symbol("ann"), &annAgent, true);
    actors->mActorAgentMap.SetKeyValue(Symbol("bob"), &annAgent, true);
    actors->mActorAgentMap.SetKeyValue(Symbol("host"), &hostAgent, true);
    actors->mActionActors.insert(String("Narrator"));
    Cache().AddCachedObject(String("cast.aam"), actors);
    mEngine.Put("Actor to Agent Map", String("cast.aam"));
    mEngine.Put("Timed Text Seconds Per Letter", 0.1f);
    mEngine.Put("Timed Text Min Seconds", 0.5f);
    Cache().AddCachedObject(String("ann.style"), new StyleGuide);
    Cache().AddCachedObject(String("bob.style"), new StyleGuide);
    Cache().AddCachedObject(String("host.style"), new StyleGuide);
    mpTempFolder = new DirectoryWin32(diskpath::ToEnginePath(mTemp.Path() + "/"), true);
    mFiles.AddSearchDirectory(mpTempFolder, false);
    mConsole.Clear();
  }
  ~DialogAuthoringTest() override {
    mFiles.RemoveDirectoryA(mpTempFolder);
    delete mpTempFolder;
    ReleaseGameLanguageDatabase();
    plat::SetCharacterLocaleOverride(nullptr);
  }
  static ObjCacheMgr& Cache() { return *ObjCacheMgr::GetInstance(); }

  // A line of the exchange whose database entry has the speaker and text.
  Ptr<DialogLine> AddLine(DialogExchange& exchange, const char* speaker, const char* text) {
    const int32_t id = ++mLastLangID;
    LanguageResource& entry = mpDatabase->mLanguageResources[id];
    entry.SetID(id);
    entry.mPrefix = speaker;
    entry.SetText(text);
    Ptr<DialogLine> line = exchange.AddLine();
    line->mLangResProxy.mLangID = id;
    line->mLangResProxy.RefreshFromDB();
    return line;
  }

  // An exchange whose chore is a cached record at a disk path of the temp
  // folder, so that generation can save it.
  Ptr<DialogExchange> ExchangeWithChore() {
    Ptr<DialogExchange> exchange;
    mRes.CreateResExchange(&exchange);
    mChorePath = mTemp.Path() + "/line.chore";
    exchange->mhChore = Handle<Chore>(Cache().AddCachedObject(String(mChorePath.c_str()), new Chore));
    return exchange;
  }

  // Each track: "agent:resource@start+length".
  static std::vector<std::string> Tracks(Chore& chore) {
    std::vector<std::string> out;
    for (int32_t a = 0; a < chore.GetNumAgents(); ++a) {
      ChoreAgent* agent = chore.GetAgent(a);
      for (int32_t r = 0; r < agent->GetResourceCount(); ++r) {
        ChoreResource* track = chore.GetResource(agent->GetResourceIndex(r));
        std::ostringstream text;
        text << agent->GetAgentName().c_str() << ":" << track->mResName.c_str() << "@"
             << (track->mBlocks.mSize ? track->mBlocks[0].mStartTime : -1.0f) << "+" << track->mResLength;
        out.push_back(text.str());
      }
    }
    return out;
  }
  static float TrackStart(Chore& chore, int32_t index) { return chore.GetResource(index)->mBlocks[0].mStartTime; }

  std::string AllLines() {
    std::string all;
    for (const auto& line : mConsole.Lines()) all += line.text;
    return all;
  }

  FileSysBase mFiles;
  testsupport::TempDir mTemp;
  DirectoryWin32* mpTempFolder = nullptr;
  std::string mChorePath;
  LanguageDatabase* mpDatabase = nullptr;
  int32_t mLastLangID = 0;
};

// The check lists failing commands in text order under its header, and
// answers true with an empty report when nothing fails.
TEST_F(DialogAuthoringTest, ActingCommandCheckReportsFailuresInOrder) {
  Ptr<DialogExchange> exchange;
  mRes.CreateResExchange(&exchange);
  const std::string header =
      "The following acting commands failed to parse:\n"
      "-----------------------------------------------------\n";
  struct Case {
    const char* text;
    bool ok;
    std::string report;
  } cases[] = {
      {"No braces at all", true, ""},
      {"Fine {look at cam} and {stop act}", true, ""},
      {"{look} Then {stop} and {Pause 2}", false, header + "- look\n- Pause 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Ptr<DialogLine> line = AddLine(*exchange, "Ann", c.text);
    String report = "stale";
    EXPECT_EQ(line->CheckActingCommands(report), c.ok);
    EXPECT_EQ(std::string(report.c_str()), c.report);
  }
}

// One record per option: the number padded to the width (never cut), the
// shared flag, the text with what the options remove, the columns in
// their order, the voice column from a ".vox" resource, the skip of
// speakers the actor map does not list.
TEST_F(DialogAuthoringTest, LineRecordsFollowTheirOptions) {
  Ptr<DialogExchange> exchange;
  mRes.CreateResExchange(&exchange);
  const char* text = "[quietly] Hello {look at cam} there {stop act} {stop}";
  Ptr<DialogLine> line = AddLine(*exchange, "Ann", text);
  Ptr<DialogLine> stranger = AddLine(*exchange, "Zed", "Who?");
  mpDatabase->mLanguageResources[1].mShared = true;
  const std::string head = "1\ttown.dlg\tAnn\t";
  struct Case {
    int32_t flags; // -1: no options
    int32_t number;
    std::string record;
  } cases[] = {
      {-1, 20, head + text + "\t000020\ttrue"},
      {-1, 1234567, head + text + "\t1234567\ttrue"},
      {0x1, 20, head + "[quietly] Hello {look at cam} there  {stop}\t000020\ttrue"},
      {0x4, 20, head + "[quietly] Hello  there {stop act} {stop}\t000020\ttrue"},
      {0x5, 20, head + "[quietly] Hello  there  \t000020\ttrue"},
      {0x2, 20, head + text + "\t000020\ttrue\t{stop act}"},
      {0x8, 20, head + text + "\t000020\ttrue\t{look at cam}"},
      {0x10, 20, head + " Hello {look at cam} there {stop act} {stop}\t000020\ttrue"},
      {0x20, 20, head + text + "\t000020\ttrue\t[quietly]"},
      {0x40, 20, head + text + "\t000020\ttrue\t"},
      {0x100, 20, head + text + "\t000020\ttrue"},
      {0x6A, 20, head + text + "\t000020\ttrue\t[quietly]\t{stop act}\t{look at cam}\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Flags options{c.flags};
    String record = "stale";
    line->BuildRecord(record, c.number, 6, c.flags < 0 ? nullptr : &options);
    EXPECT_EQ(std::string(record.c_str()), c.record);
  }

  // A speaker the map does not list: no record with flag 8, one without.
  Flags mappedOnly{0x100};
  String record = "stale";
  stranger->BuildRecord(record, 30, 6, &mappedOnly);
  EXPECT_EQ(std::string(record.c_str()), "");
  stranger->BuildRecord(record, 30, 6, nullptr);
  EXPECT_EQ(std::string(record.c_str()), "2\ttown.dlg\tZed\tWho?\t000030\tfalse");

  // A voice resource of the id that loads, or else a ".wav" file of the id,
  // fills the voice column.
  auto* sound = new SoundData;
  sound->mLength = 1.0f;
  sound->mFlags |= SoundData::kLengthKnown;
  Cache().AddCachedObject(String("2.vox"), sound);
  Ptr<DialogLine> filed = AddLine(*exchange, "Ann", "Filed");
  std::ofstream(mTemp.Path() + "/3.wav") << "RIFF";
  mpTempFolder->Rescan();
  Flags voice{0x40};
  stranger->BuildRecord(record, 30, 6, &voice);
  EXPECT_EQ(std::string(record.c_str()), "2\ttown.dlg\tZed\tWho?\t000030\tfalse\tEXISTS");
  filed->BuildRecord(record, 40, 6, &voice);
  EXPECT_EQ(std::string(record.c_str()), "3\ttown.dlg\tAnn\tFiled\t000040\tfalse\tEXISTS");
}

// Two lines without pauses: the second starts after the first ends plus a
// gap of 0.25 + 0.1 * g / 32767 (single precision), g the generator's next
// draw; a model of the generator outside the engine gives the gap.
TEST_F(DialogAuthoringTest, LinesWithoutPausesAreSeparatedByTheRandomGap) {
  Ptr<DialogExchange> exchange = ExchangeWithChore();
  AddLine(*exchange, "Ann", "Hello there");  // 11 bytes at 0.1 s
  AddLine(*exchange, "Host", "Hi");          // the minimum, 0.5 s
  AddLine(*exchange, "ann", "Bye for now!"); // 12 bytes
  svm::RuntimeRandomSeed(4321);
  exchange->GenerateChore();
  auto py = testsupport::RunPython({"Engine/Tests/oracles/exchange_chore_gap.py", "4321", "2"});
  ASSERT_EQ(py.exitCode, 0) << py.out;
  std::istringstream gaps(py.out);
  float gap1 = 0.0f, gap2 = 0.0f;
  gaps >> gap1 >> gap2;
  ASSERT_GE(gap1, 0.25f);
  ASSERT_LE(gap2, 0.35f);
  Chore& chore = *exchange->mhChore.GetObject();
  const float first = 0.1f * 11.0f;
  const float start2 = first + gap1, start3 = start2 + 0.5f + gap2;
  std::ostringstream want1, want2, want3;
  want1 << "AnnAgent:1.langres@" << 0.0f << "+" << first;
  want2 << "AnnAgent:3.langres@" << start3 << "+" << float(0.1f * 12.0f);
  want3 << "HostAgent:2.langres@" << start2 << "+" << 0.5f;
  EXPECT_EQ(Tracks(chore), (std::vector<std::string>{want1.str(), want2.str(), want3.str()}));
  EXPECT_EQ(TrackStart(chore, 1), start2);
  EXPECT_EQ(TrackStart(chore, 2), start3);
}

// Pauses: a leading "pausetime" 2 after a line without inner pauses starts
// 2 s after it ends; a mid-line pause without it carries the default to
// the next line; spaces inside the braces change nothing; no random draw
// is taken where a pause decides.
TEST_F(DialogAuthoringTest, ActingPausesPlaceTheFollowingLines) {
  mEngine.Put("Acting-Command Pause Default Length", 1.5f);
  struct Case {
    const char* first;
    const char* second;
    float pause; // between the first line's end and the second's start
  } cases[] = {
      {"Hello there", "{pause 2}Go", 2.0f},
      {"Hello there", "{  pause 2  }Go", 2.0f},
      {"Wait {pause} now", "Go", 1.5f},
      {"Wait {pause 3} now", "{pause 2}Go", 5.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    Ptr<DialogExchange> exchange = ExchangeWithChore();
    Ptr<DialogLine> first = AddLine(*exchange, "Ann", c.first);
    AddLine(*exchange, "Host", c.second);
    svm::RuntimeRandomSeed(99);
    exchange->GenerateChore();
    const int next = svm::RuntimeRandom();
    svm::RuntimeRandomSeed(99);
    EXPECT_EQ(next, svm::RuntimeRandom()) << "a draw was taken";
    Chore& chore = *exchange->mhChore.GetObject();
    ASSERT_EQ(chore.GetNumResources(), 2);
    const float firstLength = DialogLineTextLength(*first->mLangResProxy.GetLanguageResource());
    EXPECT_EQ(chore.GetResource(0)->mResLength, firstLength);
    EXPECT_FLOAT_EQ(TrackStart(chore, 1), firstLength + c.pause);
  }
}

// What generation makes of the cast: speakers by their agent (an unmapped
// one under its own name, with the warning), style guides by the lower-
// cased speaker + ".style", action actors left out, the binding of each
// agent to its first speaker and the warning for a second one; the chore
// is saved and reads back the same.
TEST_F(DialogAuthoringTest, GenerationMapsTheCastAndSavesTheChore) {
  Ptr<DialogExchange> exchange = ExchangeWithChore();
  Chore& chore = *exchange->mhChore.GetObject();
  chore.AddAgent(String("Leftover"));
  chore.mName = "cast";
  AddLine(*exchange, "Ann", "One");
  AddLine(*exchange, "Narrator", "Meanwhile");
  AddLine(*exchange, "Bob", "Two");
  AddLine(*exchange, "Zed", "Three");
  exchange->AddNote();
  svm::RuntimeRandomSeed(7);
  exchange->GenerateChore();

  std::vector<std::string> agents;
  for (int32_t a = 0; a < chore.GetNumAgents(); ++a) agents.push_back(chore.GetAgent(a)->GetAgentName().c_str());
  EXPECT_EQ(agents, (std::vector<std::string>{"AnnAgent", "zed"}));
  EXPECT_EQ(chore.GetAgent(0)->GetResourceCount(), 2);
  EXPECT_EQ(chore.GetAgent(0)->mAABinding.mActorName, Symbol("Ann"));
  EXPECT_EQ(chore.GetAgent(0)->mAABinding.mAgentName, Symbol("cast"));
  EXPECT_EQ(chore.GetAgent(1)->mAABinding.mActorName, Symbol("Zed"));
  EXPECT_EQ(DialogLines(),
            "Warning: no actor to agent map set up for agent \"zed\"\n"
            "DialogExchange::GenerateChoreContents: Error, Unable to locate style guide for actor "
            "zed.\n");
  const std::string twice = "Warning - In Chore \"" + std::string(exchange->mhChore.GetObjectName().c_str()) +
                            "\", Chore agent \"AnnAgent\" is associated with more than one actor: \"\" and "
                            "\"Bob\".  Chore will use \"\".\n";
  EXPECT_TRUE(mConsole.Has(twice));

  const std::string saved = testsupport::ReadFile(mChorePath);
  ASSERT_FALSE(saved.empty());
  Chore back;
  FileMemory file;
  file.Write(saved.data(), int32_t(saved.size()));
  file.Seek(0, 0);
  MetaStream stream;
  ASSERT_TRUE(stream.ReadHeader(&file, eMetaStreamMode_Read));
  PerformMetaOperation(&back, GetMetaClassDescription<Chore>(), nullptr, eMetaOperation_Serialize, &stream);
  EXPECT_FALSE(stream.GetFlags() & MetaStream::kFlagError);
  stream.Close();
  EXPECT_EQ(Tracks(back), Tracks(chore));
  EXPECT_EQ(back.mLength, chore.mLength);
}

// Nothing to generate leaves the chore emptied but unsaved; a style table
// whose guide is not there, and a chore handle naming nothing, stop with
// their messages.
TEST_F(DialogAuthoringTest, GenerationFailuresAndEmptyResults) {
  Ptr<DialogExchange> exchange = ExchangeWithChore();
  Chore& chore = *exchange->mhChore.GetObject();
  chore.AddAgent(String("Leftover"));
  AddLine(*exchange, "narrator", "Meanwhile");
  exchange->AddNote();
  exchange->GenerateChore();
  EXPECT_EQ(chore.GetNumAgents(), 0);
  EXPECT_TRUE(testsupport::ReadFile(mChorePath).empty());

  Ptr<DialogExchange> styled = ExchangeWithChore();
  AddLine(*styled, "Ann", "One");
  DialogStyleOverrides table;
  table[String("ann")].mhStyleGuide = Handle<StyleGuide>(String("gone.style"));
  mConsole.Clear();
  styled->GenerateChore(&table);
  EXPECT_EQ(DialogLines(),
            "DialogExchange::GenerateChoreContents: Error, Style guide handle is not set for actor "
            "ann.  Cannot process line b/c agent is unknown.\n");
  EXPECT_EQ(styled->mhChore.GetObject()->GetNumResources(), 0);

  Ptr<DialogExchange> loose;
  mRes.CreateResExchange(&loose);
  AddLine(*loose, "Ann", "One");
  DCArray<DialogExchange::LineInfo> none;
  mConsole.Clear();
  loose->GenerateChore();
  loose->PrepChoreAgents(none);
  loose->GenerateChoreContents(none);
  loose->AutoActChoreAgents(none);
  EXPECT_EQ(DialogLines(),
            "DialogExchange::GenerateChoreContentsError, GenerateChore called with invalid chore handle\n"
            "DialogExchange::PrepChoreAgents Error - PrepChoreAgents called with a bad chore handle\n"
            "DialogExchange::AutoActChoreAgents: Error, called with invalid chore handle\n");
}

// Preparing agents clears the bindings and language-line tracks of the
// agents the lines play on, and leaves other agents and tracks alone.
TEST_F(DialogAuthoringTest, PreparingAgentsDropsTheirLanguageTracks) {
  Ptr<DialogExchange> exchange = ExchangeWithChore();
  Chore& chore = *exchange->mhChore.GetObject();
  for (const char* name : {"annagent", "Other"}) {
    ChoreAgent* agent = chore.GetAgent(chore.AddAgent(String(name)));
    agent->mAABinding.mActorName = Symbol("someone");
    for (const char* track : {"5.LANGRES", "wave.anm", "6.langres"})
      agent->AddResourceIndex(chore.AddResource(String(track), 0));
  }
  Ptr<DialogLine> line = AddLine(*exchange, "Ann", "One");
  DCArray<DialogExchange::LineInfo> lines;
  lines.Append(DialogExchange::LineInfo{String("AnnAgent"), nullptr, &line->mLangResProxy});
  exchange->PrepChoreAgents(lines);
  EXPECT_EQ(chore.GetAgent(0)->mAABinding.mActorName, Symbol(""));
  EXPECT_EQ(chore.GetAgent(1)->mAABinding.mActorName, Symbol("someone"));
  std::vector<std::string> names;
  for (int32_t i = 0; i < chore.GetNumResources(); ++i) names.push_back(chore.GetResource(i)->mResName.c_str());
  EXPECT_EQ(names, (std::vector<std::string>{"wave.anm", "5.LANGRES", "wave.anm", "6.langres"}));
  EXPECT_EQ(chore.GetAgent(0)->GetResourceCount(), 1);
  EXPECT_EQ(chore.GetAgent(1)->GetResourceCount(), 3);
}

// The generation records' lists are described containers: made, copied
// with their elements and destroyed through their descriptions.
template <class T>
void DialogAuthoringCheckList(const char* listName) {
  MetaClassDescription* type = GetMetaClassDescription<DCArray<T>>();
  ASSERT_NE(type, nullptr) << listName;
  EXPECT_EQ(std::string(type->GetTypeName().c_str()), listName);
  DCArray<T> source;
  source.Resize(2);
  void* copy = Heap::Alloc(type->mInstanceSize);
  type->CopyConstruct(copy, &source);
  EXPECT_EQ(static_cast<DCArray<T>*>(copy)->mSize, 2) << listName;
  type->Destroy(copy);
  Heap::Free(copy);
}

TEST_F(DialogAuthoringTest, GenerationRecordListsAreDescribed) {
  DialogAuthoringCheckList<DialogExchange::LineInfo>("DCArray<DialogExchange::LineInfo>");
  DialogAuthoringCheckList<ActingCommandSequence>("DCArray<ActingCommandSequence>");
  DialogAuthoringCheckList<ActingCommandSequence::Context>("DCArray<ActingCommandSequence::Context>");
}

} // namespace
