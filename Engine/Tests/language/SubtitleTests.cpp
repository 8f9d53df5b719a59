// Subtitles on real controllers: the script callbacks on the contribution
// edges, sequences, the hidden and visible-text rules, advancing, ids,
// binding a display agent and the teardown.
#include "Platform/Locale/Locale.h"
#include "animation/controller/AnimOrChore.h"
#include "animation/controller/PlaybackController.h"
#include "animation/values/KeyframedValue.h"
#include "app/GameEngine.h"
#include "chore/Chore.h"
#include "chore/ChoreAgentInst.h"
#include "chore/ChoreResource.h"
#include "core/Periodic.h"
#include "core/runtime/Callbacks.h"
#include "dialog/ids/DialogInstanceID.h"
#include "language/LanguageDB.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageTestKit.h"
#include "language/LinePlayback.h"
#include "language/Subtitle.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaOperation.h"
#include "meta/propertyset/PropertySet.h"
#include "render/objects/RenderObjectText.h"
#include "resource/CacheTestKit.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "sound/Sound.h"
#include "sound/SoundData.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The four script callbacks log "kind id" strings here, so each test can compare the exact order
// of events.
std::vector<std::string> gCalls;
void OnBegin(int id) { gCalls.push_back("begin " + std::to_string(id)); }
void OnEnd(int id) { gCalls.push_back("end " + std::to_string(id)); }
void OnCreate(int id) { gCalls.push_back("create " + std::to_string(id)); }
void OnDestroy(int id) { gCalls.push_back("destroy " + std::to_string(id)); }

class SubtitleTest : public LanguageTest {
protected:
  SubtitleTest() {
    ObjCacheMgr::SetEnvironment(&mEnv);
    plat::SetCharacterLocaleOverride([](const std::string&) { return true; });
    gCalls.clear();
    Subtitle::NextIDCounter() = 1;
    Subtitle::BeginSequenceCallbacks().PushBack(new Function1<int>(&OnBegin));
    Subtitle::EndSequenceCallbacks().PushBack(new Function1<int>(&OnEnd));
    Subtitle::CreateCallbacks().PushBack(new Function1<int>(&OnCreate));
    Subtitle::DestroyCallbacks().PushBack(new Function1<int>(&OnDestroy));
    auto* db = new LanguageDatabase;
    for (auto [id, text, flags] :
         std::vector<std::tuple<int, const char*, uint32_t>>{{1, "Hello there.", 0},
                                                             {2, "Second line.", 0},
                                                             {3, "Hidden words.", LanguageResource::eHideSubtitles},
                                                             {4, "Silent words.", LanguageResource::eIsSilent},
                                                             {5, "[only a direction]", 0}}) {
      LanguageResource& line = db->mLanguageResources[id];
      line.SetID(id);
      line.SetText(String(text));
      line.SetFlags(flags);
    }
    mCache.AddCachedObject(String("english.langdb"), db);
    OnGameLanguageDatabaseChanged(String("english.langdb"));
  }
  // Subtitles are released before the controllers they use. Then the static callback lists and
  // active sequences are emptied, so that nothing carries over into the next test.
  ~SubtitleTest() override {
    mSubtitles.clear();
    mControllers.clear();
    Subtitle::ClearCallbacks();
    Subtitle::GetActiveSequences().clear();
    ReleaseGameLanguageDatabase();
    plat::SetCharacterLocaleOverride(nullptr);
    mCache.Shutdown();
    ObjCacheMgr::SetEnvironment(nullptr);
  }

  // The contribution is written directly, not computed by playback, so each test sets it to
  // exactly what it needs.
  PlaybackController* Controller(float contribution = 0.0f) {
    mControllers.emplace_back(new PlaybackController);
    PlaybackController* c = mControllers.back().Get();
    c->SetLength(10.0f);
    c->mEffectiveContribution = contribution;
    return c;
  }
  // A subtitle of line id on a controller of its own (or the one given).
  Subtitle* Line(int id, uint32_t sequenceFlags = 0, const char* sequence = "chore",
                 PlaybackController* controller = nullptr) {
    // The fixture owns each subtitle, so tests can destroy one at a chosen moment. The sequence
    // flags and name are set before the display starts.
    mSubtitles.push_back(std::make_unique<Subtitle>());
    Subtitle* s = mSubtitles.back().get();
    s->mSequenceFlags = sequenceFlags;
    s->mSequenceName = sequence;
    s->DisplayLanguageResource(controller ? controller : Controller(),
                               Handle<LanguageResource>(String((std::to_string(id) + ".langres").c_str())));
    return s;
  }
  // Changes the contribution and then runs Update, which is where the subtitle sees the change and
  // fires its callbacks.
  static void Set(Subtitle* s, float contribution) {
    s->GetPlaybackController()->mEffectiveContribution = contribution;
    s->Update();
  }
  // Returns the calls logged so far and empties the log.
  std::vector<std::string> Take() { return std::exchange(gCalls, {}); }

  cachetest::TestEnvironment mEnv;
  ObjCacheMgr mCache;
  std::vector<Ptr<PlaybackController>> mControllers;
  std::vector<std::unique_ptr<Subtitle>> mSubtitles;
};

using Calls = std::vector<std::string>;

// Ids start at 1 after the fixture reset. Contribution 0 at Update fires nothing.
TEST_F(SubtitleTest, CallbacksFollowTheContributionEdges) {
  Subtitle* s = Line(1);
  EXPECT_EQ(s->mSubtitleID, 1);
  s->Update();
  EXPECT_EQ(Take(), Calls{});
  struct Step {
    float contribution;
    Calls calls;
  } steps[] = {{0.25f, {"create 1"}}, {1.0f, {}}, {0.0f, {"destroy 1"}}, {-1.0f, {}}, {0.5f, {"create 1"}}};
  for (const Step& step : steps) {
    Set(s, step.contribution);
    EXPECT_EQ(Take(), step.calls) << step.contribution;
  }
  // A muted controller contributes nothing.
  s->GetPlaybackController()->SetFlag(PlaybackController::kMuted);
  s->Update();
  EXPECT_EQ(Take(), Calls{"destroy 1"});
}

TEST_F(SubtitleTest, SequencesBeginAndEndOnceAcrossLinesAndChores) {
  // One chore of three lines: begin, middle, end.
  Subtitle* a = Line(1, Subtitle::kBeginsSequence, "talk");
  Subtitle* b = Line(2, 0, "talk");
  Subtitle* c = Line(1, Subtitle::kEndsSequence, "talk");
  Set(a, 1);
  Set(a, 0);
  Set(b, 1);
  Set(b, 0);
  Set(c, 1);
  Set(c, 0);
  EXPECT_EQ(Take(),
            (Calls{"begin 1", "create 1", "destroy 1", "create 2", "destroy 2", "create 3", "destroy 3", "end 3"}));

  // Two overlapping chores: one begin and one end in all.
  Subtitle* x1 = Line(1, Subtitle::kBeginsSequence, "x");
  Subtitle* x2 = Line(2, Subtitle::kEndsSequence, "x");
  Subtitle* y1 = Line(1, Subtitle::kBeginsSequence, "y");
  Subtitle* y2 = Line(2, Subtitle::kEndsSequence, "y");
  // x1 and y1 both begin a sequence, yet only one begin fires. The single end comes last, with the
  // id of y2, the line that closes the last open sequence.
  for (Subtitle* s : {x1, y1, x2}) Set(s, 1);
  Set(x2, 0);
  Set(y2, 1);
  Set(y2, 0);
  const Calls calls = Take();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("begin", 0) == 0; }),
            1);
  EXPECT_EQ(calls.back(), "end " + std::to_string(y2->mSubtitleID));
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("end", 0) == 0; }), 1);
  EXPECT_TRUE(Subtitle::GetActiveSequences().empty());
}

TEST_F(SubtitleTest, HiddenSilentAndMarkupOnlyLines) {
  // "Hide Subtitles": nothing at all, and the sequence never starts.
  Subtitle* hidden = Line(3, Subtitle::kBeginsSequence | Subtitle::kEndsSequence, "h");
  // A hidden line never registers its sequence, so it fires no begin, end, create or destroy.
  Set(hidden, 1);
  EXPECT_TRUE(Subtitle::GetActiveSequences().empty());
  Set(hidden, 0);
  EXPECT_EQ(Take(), Calls{});

  // Silent: hidden unless the root controller lets silent lines show.
  PlaybackController* root = Controller(1);
  PlaybackController* child = Controller();
  child->SetParent(root);
  Subtitle* silent = Line(4, 0, "s", child);
  EXPECT_TRUE(silent->IsHidden());
  // The show-silent flag is read from the root controller, not from the child that plays the line.
  root->SetFlag(Subtitle::kShowSilentLines);
  EXPECT_FALSE(silent->IsHidden());
  Set(silent, 1);
  EXPECT_EQ(Take(), Calls{"create " + std::to_string(silent->mSubtitleID)});

  // Only a bracketed direction: no create or destroy, the sequence acts.
  Subtitle* direction = Line(5, Subtitle::kBeginsSequence | Subtitle::kEndsSequence, "d");
  // Text wholly in brackets counts as not visible, so create and destroy are skipped while begin
  // and end still fire.
  EXPECT_FALSE(direction->HasVisibleText());
  Set(direction, 1);
  Set(direction, 0);
  const std::string id = std::to_string(direction->mSubtitleID);
  EXPECT_EQ(Take(), (Calls{"begin " + id, "end " + id}));

  // The branch-dialog instance that plays the line may hide its text.
  PlaybackController* owner = Controller();
  // The "dialog_instance" data on the controller is read when the display starts, and a controller
  // without it gives -1.
  owner->GetObjData<DialogInstanceID>(Symbol("dialog_instance"), true)->mID = 7;
  Subtitle* branch = Line(1, 0, "b", owner);
  EXPECT_EQ(branch->mDlgInstanceID, 7);
  bool showText = false;
  // The hook returns whether it knows the instance and reports through show whether its text is
  // shown. Only instance 7 is known here.
  GetLanguageHooks().branchInstanceShowsText = [&showText](int32_t id, bool& show) {
    show = showText;
    return id == 7;
  };
  EXPECT_TRUE(branch->IsHidden());
  showText = true;
  EXPECT_FALSE(branch->IsHidden());
  EXPECT_EQ(Line(1)->mDlgInstanceID, -1);
}

TEST_F(SubtitleTest, AdvancingMovesTheRootByTheLinesRemainingTime) {
  PlaybackController* root = Controller(1);
  // The root's length of 30 leaves room for the jump. The expected time is the child's remaining
  // time added to the root's current time, computed before advancing.
  root->SetLength(30.0f);
  PlaybackController* child = Controller(1);
  child->SetParent(root);
  root->SetTime(2.0f);
  Subtitle* s = Line(1, 0, "a", child);
  const float expected = child->GetLength() - child->GetEffectiveTime() + root->GetEffectiveTime();
  s->AdvanceToEnd();
  // The jump is applied in Update, which also clears the advancing state.
  s->Update();
  EXPECT_FLOAT_EQ(root->GetTime(), expected);
  EXPECT_TRUE(root->GetFlags() & PlaybackController::kTimeChanged);
  EXPECT_FALSE(s->IsAdvancingToEnd());

  // Equal remaining times: the older line goes.
  Subtitle* older = Line(1, 0, "a", Controller(1));
  Subtitle* newer = Line(2, 0, "a", Controller(1));
  Line(2, 0, "a", Controller(0)); // not active
  // s is stopped and the third line has zero contribution, so only older and newer take part.
  // Their equal remaining times go to the older one.
  s->Stop();
  Subtitle::AdvanceShortestActive();
  EXPECT_TRUE(older->IsAdvancingToEnd());
  EXPECT_FALSE(newer->IsAdvancingToEnd());
  EXPECT_EQ(Subtitle::FindActiveByDlgInstance(-1), older);
}

// Each line is a per-frame object of its own: the frame calls it at its
// place in the list (newest first), among the others made before and after
// it. A line made during the pass waits a frame; one destroyed during it is
// skipped.
TEST_F(SubtitleTest, TheFramePassCallsEachLineAtItsOwnPlace) {
  // The marker is made between the second and third lines, which places it between them in the
  // newest-first frame order: id 3, marker, id 2, id 1.
  struct Marker final : Periodic {
    void PeriodicCall() override { gCalls.push_back("marker"); }
  };
  std::function<void(int)> hook;
  // The callback is a plain function, so it reaches the local hook through this static pointer.
  static std::function<void(int)>* sHook = nullptr;
  sHook = &hook;
  Subtitle::CreateCallbacks().PushBack(new Function1<int>(+[](int id) {
    if (*sHook) (*sHook)(id);
  }));
  Subtitle* first = Line(1);
  Line(2);
  Marker marker;
  Line(1);
  for (auto& s : mSubtitles) s->GetPlaybackController()->mEffectiveContribution = 1.0f;
  bool done = false;
  // Runs once, during id 3's create. It destroys the first subtitle (id 1), which the pass has not
  // reached yet, and makes id 4, which the pass does not visit.
  hook = [&](int id) {
    if (id != 3 || done) return;
    done = true;
    mSubtitles.erase(std::find_if(mSubtitles.begin(), mSubtitles.end(), [&](auto& s) { return s.get() == first; }));
    Line(1)->GetPlaybackController()->mEffectiveContribution = 1.0f;
  };
  Periodic::CallAll();
  EXPECT_EQ(Take(), (Calls{"create 3", "marker", "create 2"}));
  // Id 4 is now first in the list. Ids 3 and 2 are already showing and fire nothing, and id 1 is
  // gone.
  Periodic::CallAll();
  EXPECT_EQ(Take(), (Calls{"create 4", "marker"}));
  for (auto& s : mSubtitles) s->GetPlaybackController()->mEffectiveContribution = 0.0f;
  Periodic::CallAll();
  // Destroys follow the same newest-first order, with the marker still between 3 and 2.
  EXPECT_EQ(Take(), (Calls{"destroy 4", "destroy 3", "marker", "destroy 2"}));
  sHook = nullptr;
}

// Displaying again fires destroy for the first display. The completion callback moves from the old
// controller to the new one.
TEST_F(SubtitleTest, DisplayingAgainStopsTheFirstDisplay) {
  Subtitle* s = Line(1);
  PlaybackController* first = s->GetPlaybackController().Get();
  Set(s, 1);
  Take();
  s->DisplayLanguageResource(Controller(), Handle<LanguageResource>(String("2.langres")));
  EXPECT_EQ(Take(), Calls{"destroy 1"});
  EXPECT_EQ(first->mCompletionCallbacks.GetCount(), 0);
  EXPECT_EQ(s->GetPlaybackController()->mCompletionCallbacks.GetCount(), 1);
  // The line's record is locked while the subtitle names it.
  EXPECT_EQ(s->mhLanguageResource.GetHandleObjectInfo()->mLockCount, 1);
  // Building a new handle to the old record shows that its lock was released.
  HandleObjectInfo* old = Handle<LanguageResource>(String("1.langres")).GetHandleObjectInfo();
  EXPECT_EQ(old->mLockCount, 0);
}

TEST_F(SubtitleTest, ResetWarnsAndIdsWrap) {
  Subtitle* a = Line(1, Subtitle::kBeginsSequence, "open");
  Set(a, 1);
  Take();
  // Reset drops the open sequence without firing end and reports it only as a console warning.
  Subtitle::ResetSequences();
  EXPECT_TRUE(Subtitle::GetActiveSequences().empty());
  EXPECT_EQ(Take(), Calls{});
  EXPECT_EQ(Console("Warning, subtitle"), "Warning, subtitle sequence description is active at time of reset\n");

  // The counter is at its largest value, which is free, so that value is given.
  Subtitle::NextIDCounter() = 0x7FFFFFFF;
  Subtitle* last = Line(1);
  EXPECT_EQ(last->mSubtitleID, 0x7FFFFFFF);
  Subtitle::NextIDCounter() = 0x7FFFFFFF;
  // 0x7FFFFFFF and 1 are taken: the next free one after them.
  EXPECT_EQ(Line(1)->mSubtitleID, 2);
  EXPECT_EQ(Subtitle::FindByID(0x7FFFFFFF), last);
  // A destroyed subtitle's id names nothing and is free again.
  std::erase_if(mSubtitles, [&](const auto& s) { return s.get() == last; });
  EXPECT_EQ(Subtitle::FindByID(0x7FFFFFFF), nullptr);
  Subtitle::NextIDCounter() = 0x7FFFFFFF;
  EXPECT_EQ(Line(1)->mSubtitleID, 0x7FFFFFFF);
}

// Binding finds the text object in the agent's node data and gives it the subtitle's controller.
TEST_F(SubtitleTest, BindingHandsTheControllerToTheAgentsTextObject) {
  Ptr<Agent> agent = Agent::Create("reader", nullptr);
  auto* text = new RenderObject_Text(nullptr);
  agent->GetNode()->AddObjData(text, Symbol());
  Subtitle* s = Line(1);
  s->BindDisplayAgent(agent.Get());
  s->BindDisplayAgent(agent.Get()); // the same agent: nothing
  ASSERT_NE(s->GetPlaybackController().Get(), nullptr);
  EXPECT_EQ(text->GetPlaybackController(), s->GetPlaybackController().Get());
  s->Stop(); // unbinds
  EXPECT_EQ(text->GetPlaybackController(), nullptr);
  EXPECT_EQ(s->mpDisplayAgent, nullptr);
  Agent::Delete(agent);
}

TEST_F(SubtitleTest, TeardownStopsEverySubtitleAndEmptiesTheLists) {
  Subtitle* s = Line(1, Subtitle::kBeginsSequence | Subtitle::kEndsSequence, "t");
  Set(s, 1);
  Take();
  // What the script host's teardown hooks run.
  Subtitle::StopAll();
  Subtitle::ClearCallbacks();
  EXPECT_EQ(Take(), (Calls{"destroy 1", "end 1"}));
  EXPECT_FALSE(s->GetPlaybackController());
  EXPECT_EQ(Subtitle::FindByID(1), s);
  EXPECT_EQ(Subtitle::CreateCallbacks().GetCount(), 0);
  EXPECT_EQ(Subtitle::BeginSequenceCallbacks().GetCount(), 0);
  // A subtitle owned by its controller goes with the controller's data.
  PlaybackController* owner = Controller();
  // The controller owns this subtitle as object data. Deleting that data destroys it, which takes
  // its completion callback off the controller.
  auto* owned = new Subtitle;
  owned->DisplayLanguageResource(owner, Handle<LanguageResource>(String("2.langres")));
  owner->AddObjData(owned, Symbol("anon"));
  owner->DeleteAllObjData();
  EXPECT_EQ(owner->mCompletionCallbacks.GetCount(), 0);
}

} // namespace

namespace {

// An animation whose chore operation records its calls.
struct RecordingAnimation : Animation {
  // The type name under which the meta system registers this class.
  static constexpr char kMetaTypeName[] = "class RecordingAnimation";
  explicit RecordingAnimation(std::string label = "animation") : mLabel(std::move(label)) {}
  // CreateValue on this type appends the label, so each animation a line starts shows up in gCalls
  // under its label.
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaOperationDescription sOps[1]{};
    InstallMetaOperations(
        d, sOps, {{eMetaOperation_CreateValue, [](void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
                     gCalls.push_back(static_cast<RecordingAnimation*>(object)->mLabel);
                     return int(eMetaOpDone);
                   }}});
  }
  std::string mLabel;
  // The cache stores these under Animation's description. This override is what sends the
  // operation to the recording one.
  MetaClassDescription* GetConcreteMetaClassDescription() const override {
    return GetMetaClassDescription<RecordingAnimation>();
  }
};

// Types without an operation 3 of their own (the voice's, so far) reach
// the default, which records here.
int RecordDefault(void*, MetaClassDescription* type, MetaMemberDescription*, void*) {
  // Only SoundData is logged, as "voice"; every other type is reported as done and left unlogged.
  if (type == GetMetaClassDescription<SoundData>()) gCalls.push_back("voice");
  return eMetaOpDone;
}

class LinePlaybackTest : public SubtitleTest {
protected:
  LinePlaybackTest() {
    mCache.AddCachedObject(String("wave.anm"), new RecordingAnimation, GetMetaClassDescription<Animation>());
    mCache.AddCachedObject(String("hi.wav"), new SoundData);
    LanguageDatabase* db = LanguageDatabase::GetGameLangDB().GetObject();
    for (int id : {1, 4}) {
      LanguageResource& line = *db->FindLanguageResource(id);
      line.SetAnimationHandle(Handle<Animation>(String("wave.anm")));
      line.SetVoiceDataHandle(Handle<SoundData>(String("hi.wav")));
    }
    SetDefaultMetaOperation(eMetaOperation_CreateValue, RecordDefault);
  }
  ~LinePlaybackTest() override { SetDefaultMetaOperation(eMetaOperation_CreateValue, nullptr); }

  // Plays line id on a fresh track with those track flags.
  int Play(int id, int32_t trackFlags, PlaybackController** controller = nullptr) {
    // Sets up a track and a fresh controller the way chore playback does, then runs CreateValue on
    // the line's record with the agent instance as its argument.
    mInstance.mpCurrentResource = &mResource;
    mResource.mFlags.mFlags = trackFlags;
    mInstance.mpCurrentResourceController = Controller();
    if (controller) *controller = mInstance.mpCurrentResourceController.Get();
    LanguageResource* line = LanguageDatabase::GetGameLangDB().GetObject()->FindLanguageResource(id);
    return PerformMetaOperation(line, GetMetaClassDescription<LanguageResource>(), nullptr, eMetaOperation_CreateValue,
                                &mInstance);
  }
  static Subtitle* SubtitleOf(PlaybackController* c) {
    // Finds the subtitle on that controller by walking the global subtitle list.
    for (Subtitle* s = Subtitle::GetList().GetHead(); s; s = LinkedList<Subtitle, 0>::Next(s))
      if (s->GetPlaybackController().Get() == c) return s;
    return nullptr;
  }

  ChoreResource mResource;
  ChoreAgentInst mInstance;
};

TEST_F(LinePlaybackTest, ALineSetsUpItsSubtitleAnimationAndVoice) {
  mInstance.mChoreName = "greeting";
  struct Case {
    int line;
    int32_t trackFlags;
    Calls calls;
    uint32_t sequenceFlags;
  } cases[] = {
      {1, 0, {"animation", "voice"}, 0},
      {1, 0x400, {"voice"}, 0},
      {1, 0x2 | 0x100, {"voice"}, Subtitle::kBeginsSequence},
      {1, 0x200, {"animation", "voice"}, Subtitle::kEndsSequence},
      {4, 0, {}, 0}, // silent: the subtitle only
  };
  for (const Case& c : cases) {
    PlaybackController* controller = nullptr;
    Take();
    // Reads the hex count after the four-character "anon" prefix. This call uses count itself, so
    // the subtitle made by Play gets count+1.
    const uint32_t count = std::strtoul(NextAnonymousObjDataName().c_str() + 4, nullptr, 16);
    EXPECT_EQ(Play(c.line, c.trackFlags, &controller), eMetaOpDone);
    EXPECT_EQ(Take(), c.calls) << c.line << " " << c.trackFlags;
    EXPECT_EQ(controller->mPriority, 10000);
    EXPECT_TRUE(controller->GetFlags() & PlaybackController::kSoundVoice);
    Subtitle* s = SubtitleOf(controller);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->mSequenceFlags, c.sequenceFlags);
    EXPECT_EQ(s->mSequenceName, "greeting");
    EXPECT_EQ(s->mhLanguageResource.GetObjectName(), String((std::to_string(c.line) + ".langres").c_str()));
    EXPECT_EQ(s->mDlgInstanceID, -1);
    // The controller owns it under the next "anon" name of the run's count.
    char anon[16];
    std::snprintf(anon, sizeof anon, "anon%08X", count + 1);
    EXPECT_EQ(controller->GetObjData<Subtitle>(Symbol(anon), false), s);
  }

  // A branch dialog playing instance 5 names it on the controller.
  GetLanguageHooks().currentBranchInstanceID = [] { return 5; };
  PlaybackController* controller = nullptr;
  Play(2, 0, &controller);
  EXPECT_EQ(controller->GetObjData<DialogInstanceID>(Symbol("dialog_instance"), false)->mID, 5);
  EXPECT_EQ(SubtitleOf(controller)->mDlgInstanceID, 5);

  // No track controller: not handled, nothing made.
  mInstance.mpCurrentResourceController = Ptr<PlaybackController>();
  const int count = Subtitle::GetList().GetCount();
  EXPECT_EQ(PerformMetaOperation(LanguageDatabase::GetGameLangDB().GetObject()->FindLanguageResource(1),
                                 GetMetaClassDescription<LanguageResource>(), nullptr, eMetaOperation_CreateValue,
                                 &mInstance),
            eMetaOpNotHandled);
  EXPECT_EQ(Subtitle::GetList().GetCount(), count);
}

// Second-generation lines on their tracks.
class LanguageResPlaybackTest : public LinePlaybackTest {
protected:
  LanguageResPlaybackTest() {
    // Each animation is logged under its file name without ".anm".
    for (const char* name : {"lip.anm", "base.anm", "mumble0.anm", "mumble2.anm", "mumble4.anm", "mumble5.anm"}) {
      std::string label(name);
      mCache.AddCachedObject(String(name), new RecordingAnimation(label.substr(0, label.size() - 4)),
                             GetMetaClassDescription<Animation>());
    }
    Line(0x201001, 0, "lip.anm", "Hello");
    Line(0x201002, LanguageRes::eIsSilent, "lip.anm", "Quiet");
    Line(0x201003, 0, "", "Own words").mIDAlias = 0x201001;
    Line(0x201004, 0, "", "Mumbled");
    mAgent = Agent::Create("speaker", nullptr);
    auto* props = new PropertySet;
    mCache.AddCachedObject(String("speaker.prop"), props);
    mAgent->mhAgentProps = HandleLock<PropertySet>(mCache.FindCachedObject(String("speaker.prop")));
    mInstance.mpAgent = mAgent.Get();
    // The speaker's chore agent with its own track, which carries its
    // control values; the engine's start-up wiring finds both it and the
    // line track's blocks.
    mChore.AddAgent("speaker");
    // The speaker gets its own track, whose control values start empty, so only values added by
    // the tests are present. The line track starts with one block at 3 seconds.
    const int32_t own = mChore.AddResource("speaker", 0);
    mChore.GetAgent(0)->AddResourceIndex(own);
    mpAgentResource = mChore.GetResource(own);
    mpAgentResource->GetControlAnimation().ReleaseValues();
    mInstance.mpChoreAgent = mChore.GetAgent(0);
    Blocks({3.0f});
    GameEngine::SetupPreferences();
    // With lip sync 2 on, a line's animation goes to this hook instead of playing.
    GetLanguageHooks().lipSync2AddLine = [](Agent&, PlaybackController&, const Handle<Animation>& animation) {
      gCalls.push_back("lipsync2 " + std::string(animation.GetObjectName().c_str()));
    };
  }
  ~LanguageResPlaybackTest() override {
    SetLipSync2Enabled(false);
    mInstance.mpAgent = nullptr;
    mInstance.mpChoreAgent = nullptr;
    Agent::Delete(mAgent);
  }
  LanguageRes& Line(uint32_t id, uint32_t flags, const char* animation, const char* text) {
    // Every line gets voice hi.wav, and its text goes into a single local entry.
    LanguageRes& line = mDB.mLanguageResources[ULong32(id)];
    line.mID = id;
    line.mFlags.mFlags = int32_t(flags);
    if (*animation) line.mhAnimation = Handle<Animation>(String(animation));
    line.mhVoiceData = Handle<SoundData>(String("hi.wav"));
    LanguageResLocal local;
    local.mText = text;
    line.mLocalData.Append(local);
    return line;
  }
  void SetProp(const char* key, const char* animation) {
    AnimOrChore value;
    value.mhAnim = Handle<Animation>(String(animation));
    mAgent->GetAgentProps().GetObject()->SetKeyValue<AnimOrChore>(Symbol(key), &value, true);
  }
  // Adds a keyed "Mumble Mouth Animation" value to the speaker's own track, with one key per pair.
  KeyframedValue<AnimOrChore>* MumbleKeys(std::vector<std::pair<float, const char*>> keys) {
    auto* value = new KeyframedValue<AnimOrChore>();
    value->mName = Symbol("Mumble Mouth Animation");
    for (auto [time, name] : keys) {
      AnimOrChore key;
      key.mhAnim = Handle<Animation>(String(name));
      value->AddKey(time, key, 0);
    }
    mpAgentResource->GetControlAnimation().mValues.Append(Ptr<AnimationValueInterfaceBase>(value));
    return value;
  }
  void StyleIdleKey(float time, const char* paletteClass) {
    auto* value = new KeyframedValue<String>();
    value->mName = Symbol("Style Idle");
    value->AddKey(time, String(paletteClass), 0);
    mpAgentResource->GetControlAnimation().mValues.Append(Ptr<AnimationValueInterfaceBase>(value));
  }
  // The line track's blocks by their start times.
  void Blocks(std::initializer_list<float> starts) {
    // Each block lasts one second from its start.
    mResource.mBlocks.Clear();
    for (float start : starts) {
      ChoreResource::Block block;
      block.mStartTime = start;
      block.mEndTime = start + 1.0f;
      mResource.mBlocks.Append(block);
    }
  }
  void ClearControlValues() {
    // Removes every control value added by MumbleKeys or StyleIdleKey, so the next case starts
    // with none.
    DCArray<Ptr<AnimationValueInterfaceBase>>& values = mpAgentResource->GetControlAnimation().mValues;
    for (int32_t i = 0; i < values.mSize; ++i) delete values[i].Get();
    values.Clear();
  }
  Calls PlayRes(uint32_t id, int32_t trackFlags, PlaybackController** controller = nullptr) {
    mInstance.mpCurrentResource = &mResource;
    mResource.mFlags.mFlags = trackFlags;
    mInstance.mpCurrentResourceController = Controller();
    if (controller) *controller = mInstance.mpCurrentResourceController.Get();
    Take();
    // Clears the log first, so the calls returned are only those made by this line.
    EXPECT_EQ(PerformMetaOperation(mDB.FindLanguageRes(id), GetMetaClassDescription<LanguageRes>(), nullptr,
                                   eMetaOperation_CreateValue, &mInstance),
              eMetaOpDone);
    return Take();
  }

  LanguageDB mDB;
  Ptr<Agent> mAgent;
  Chore mChore;
  ChoreResource* mpAgentResource = nullptr; // the speaker's own track, mChore's
};

TEST_F(LanguageResPlaybackTest, LipSyncMumbleAndVoiceChoices) {
  mInstance.mChoreName = "talk";
  SetProp("Phoneme Base Animation", "base.anm");
  struct Case {
    uint32_t line;
    int32_t trackFlags;
    bool lipSync2;
    Calls calls;
  } cases[] = {
      {0x201001, 0, false, {"lip", "base", "voice"}},
      {0x201001, 0, true, {"lipsync2 lip.anm", "voice"}},
      {0x201002, 0, false, {"lip", "base"}},          // silent: no voice
      {0x201003, 0, false, {"lip", "base", "voice"}}, // the alias's animation
      {0x201001, 0x400, false, {"voice"}},
      {0x201001, 0x2, false, {"voice"}},
      {0x201004, 0, false, {"base", "voice"}}, // no mumble anywhere
  };
  for (const Case& c : cases) {
    SetLipSync2Enabled(c.lipSync2);
    PlaybackController* controller = nullptr;
    EXPECT_EQ(PlayRes(c.line, c.trackFlags, &controller), c.calls) << std::hex << c.line << " " << c.trackFlags;
    EXPECT_EQ(controller->mPriority, 10000);
    Subtitle* s = SubtitleOf(controller);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->mSequenceName, "talk");
    // The subtitle keeps the line it was given, alias or not.
    EXPECT_EQ(s->GetLanguageResHandle().GetObjectName(), mDB.FindLanguageRes(c.line)->GetResourceName());
  }

  // The agent's own mumble, then keyed mumbles by the block's start.
  SetLipSync2Enabled(false);
  SetProp("Phoneme Base Animation", "");
  SetProp("Mumble Mouth Animation", "mumble2.anm");
  // With no base animation set, the agent's mumble property is used.
  EXPECT_EQ(PlayRes(0x201004, 0), (Calls{"mumble2", "voice"}));
  MumbleKeys({{0.0f, "mumble0.anm"}, {5.0f, "mumble5.anm"}});
  struct Keyed {
    float block;
    Calls calls;
  } keyed[] = {{3.0f, {"mumble0", "voice"}}, {5.0f, {"mumble5", "voice"}}};
  for (const Keyed& k : keyed) {
    Blocks({k.block});
    EXPECT_EQ(PlayRes(0x201004, 0), k.calls) << k.block;
  }
  ClearControlValues();
  MumbleKeys({{2.0f, "mumble2.anm"}, {4.0f, "mumble4.anm"}});
  Blocks({1.0f});
  // Block 1 comes before every key and yields mumble2.
  EXPECT_EQ(PlayRes(0x201004, 0), (Calls{"mumble2", "voice"}));
  // Not exactly one block, or no keys: the line keeps its subtitle only.
  Blocks({1.0f, 2.0f});
  EXPECT_EQ(PlayRes(0x201004, 0), Calls{});
  ClearControlValues();
  MumbleKeys({});
  Blocks({1.0f});
  EXPECT_EQ(PlayRes(0x201004, 0), Calls{});
  // A style idle on the speaker's track needs the actor's style guide; an
  // actor without one gets neither mumble nor voice.
  ClearControlValues();
  StyleIdleKey(0.0f, "Happy");
  EXPECT_EQ(PlayRes(0x201004, 0), Calls{});
  ClearControlValues();

  // The dialog runtime's instance.
  GetLanguageHooks().currentDialogInstanceID = [] { return 12; };
  PlaybackController* controller = nullptr;
  PlayRes(0x201001, 0, &controller);
  EXPECT_EQ(SubtitleOf(controller)->mDlgInstanceID, 12);
}

TEST_F(LanguageResPlaybackTest, PreparingAChoreResourcePreloadsOnlyStoredNames) {
  ChoreResource track;
  // Preparing the track adds its "time" and "contribution" animated values.
  PerformMetaOperation(mDB.FindLanguageRes(0x201001), GetMetaClassDescription<LanguageRes>(), nullptr,
                       eMetaOperation_SetupChoreResource, &track);
  EXPECT_TRUE(track.GetControlAnimation().FindAnimatedValue(Symbol("time"), nullptr, 0));
  EXPECT_TRUE(track.GetControlAnimation().FindAnimatedValue(Symbol("contribution"), nullptr, 0));
  // A line with no stored animation asks for no derived one.
  ChoreResource other;
  PerformMetaOperation(mDB.FindLanguageRes(0x201004), GetMetaClassDescription<LanguageRes>(), nullptr,
                       eMetaOperation_SetupChoreResource, &other);
  // 2101252 is 0x201004 in decimal. Nothing may be loaded under that name for a line that stores
  // no animation.
  const HandleObjectInfo* derived = mCache.FindCachedObject(String("2101252.anm"));
  EXPECT_TRUE(!derived || !derived->GetObject());
}

} // namespace
