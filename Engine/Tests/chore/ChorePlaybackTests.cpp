// Playing chores: agent tracks bound to the world's agents, the resource
// tracks' controllers and their synced control values, resource-group
// weights, attachment, completion, nested chores and the helpers the
// voice-track pick and the line playback share.
#include "../animation/SkeletonOracle.h"
#include "../scene/SceneLifecycleKit.h"
#include "../script/ScriptRunKit.h"
#include "animation/AnimationTypes.h"
#include "animation/ControllerScriptFunctions.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "animation/agents/AnimationManager.h"
#include "animation/controller/PlaybackController.h"
#include "app/AppTestKit.h"
#include "app/GameEngine.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/Chore.h"
#include "chore/ChoreAgentInst.h"
#include "chore/ChoreBindings.h"
#include "chore/ChoreInst.h"
#include "core/Thread.h"
#include "scene/SceneInstData.h"
#include "scene/agent/Node.h"
#include "script/ResourceScriptFunctions.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMLibs.h"
#include "support/TestSupport.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A keyed control value with keys at 0, 2 and 4 seconds.
KeyframedValue<float>* AddKeys(ChoreResource& track, const char* name, int kind, float v0, float v2, float v4) {
  // AddKeys keys the value at 0, 2 and 4 seconds. Each of the first two samples stores 1/2 as the
  // reciprocal of the 2-second gap to its successor; the last stores 1. A query at 2 seconds lands
  // exactly on the v2 key.
  KeyframedValue<float>* value = track.AddControlValue(Symbol(name), kind);
  value->mSamples.Resize(3);
  const float values[3] = {v0, v2, v4};
  for (int i = 0; i < 3; ++i) {
    value->mSamples[i].mTime = 2.0f * float(i);
    value->mSamples[i].mRecipTimeToNextSample = i < 2 ? 0.5f : 1.0f;
    value->mSamples[i].mValue = values[i];
  }
  return value;
}

class ChorePlayback : public scenetest::SceneLifecycleTest {
protected:
  // The base SetUp runs first, then the hooks are installed. The chore hooks and the default remap
  // are reset so that nothing left by an earlier test leaks in.
  void SetUp() override {
    SceneLifecycleTest::SetUp();
    InitMainThread();
    RegisterEngineTypes();
    InstallPlaybackControllerHooks();
    InstallAnimationAgentHooks();
    InstallChoreHooks();
    GetChoreHooks() = ChoreHooks();
    ChoreInst::SetDefaultAgentRemap({});
    mConsole.Clear();
  }
  void TearDown() override {
    // Controllers are killed before the agents they play on are deleted. The purge that follows
    // frees any controller nothing references any more.
    for (Ptr<PlaybackController>& c : mControllers) c->Kill();
    mControllers.clear();
    for (Ptr<Agent>& a : mAgents) Agent::Delete(a);
    mAgents.clear();
    PlaybackController::PurgeUnreferenced();
    GetChoreHooks() = ChoreHooks();
    ChoreInst::SetDefaultAgentRemap({});
    SceneLifecycleTest::TearDown();
  }

  Agent* MakeAgent(const char* name) {
    mAgents.push_back(Agent::Create(name, nullptr));
    return mAgents.back().Get();
  }
  // A chore in the cache (instances reach it through its record) with one
  // agent track per name.
  Chore* MakeChore(const char* name, std::initializer_list<const char*> agents, float length = 4.0f) {
    // The cache takes the chore so that it has a record; instances and handles reach the chore
    // through mpObjectInfo.
    auto* chore = new Chore();
    mCache.AddCachedObject(name, chore);
    chore->mName = name;
    chore->mLength = length;
    for (const char* agent : agents) chore->AddAgent(agent);
    return chore;
  }
  // A resource track without a resource or control values, on the agent
  // track.
  ChoreResource* AddTrack(Chore* chore, const char* agent, const char* name) {
    // AddTrack's resource is never loaded. Releasing the default control values means a track
    // carries only the values AddKeys gives it, and the length is fixed at 2 seconds. The named
    // agent track must already exist, or FindAgentIndex returns -1 and GetAgent gives null.
    const int32_t index = chore->AddResource(name, 0);
    ChoreResource* track = chore->GetResource(index);
    track->GetControlAnimation().ReleaseValues();
    track->mResLength = 2.0f;
    chore->GetAgent(chore->FindAgentIndex(agent))->AddResourceIndex(index);
    return track;
  }
  PlaybackController* Play(Chore* chore, const Map<String, String>* remap = nullptr, int32_t priority = 7) {
    // The controller is kept in mControllers, so it lives until TearDown kills it; CreateInstance
    // hangs the chore instance on it.
    Ptr<PlaybackController> c(new PlaybackController);
    mControllers.push_back(c);
    chore->CreateInstance(priority, remap, c);
    return c.Get();
  }
  // Lines returns the console text and empties the console, so each call sees only what was
  // printed since the last one.
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const auto& line : mConsole.Lines()) out.push_back(line.text);
    mConsole.Clear();
    return out;
  }

  std::vector<Ptr<PlaybackController>> mControllers;
  std::vector<Ptr<Agent>> mAgents;
};

TEST_F(ChorePlayback, AgentTracksBindThroughRemapSkipMarkerAndTheSceneFallback) {
  MakeAgent("alice");
  MakeAgent("bob");
  Agent* referenced = MakeAgent("old.scene");
  // A referenced agent stays bound to its ".scene" track even when no visible scene is open.
  referenced->mbReferenced = true;
  // (Track names are unique ignoring case: the marker itself comes through
  // the remap.)
  Chore* chore = MakeChore("bind.chore", {"alice", "ghost", "__SKIP", "mapped", "skipme", "old.scene", "lost.scene"});
  chore->mFlags.mFlags |= Chore::kPauseAtEnd;
  Map<String, String> remap;
  remap["mapped"] = "bob";
  // Remapping a track onto the skip marker is logged, but the track keeps its own name and gets no
  // agent instance.
  remap["skipme"] = "__skip";

  PlaybackController* c = Play(chore, &remap);
  ChoreInst* instance = ChoreInst::FromController(*c);
  ASSERT_NE(instance, nullptr);
  struct Row {
    const char* track;
    const char* bound; // the world agent's name, or "" for none
  };
  const Row rows[] = {{"alice", "alice"},   {"ghost", "ghost"},         {"__SKIP", "__SKIP"},        {"mapped", "bob"},
                      {"skipme", "skipme"}, {"old.scene", "old.scene"}, {"lost.scene", "lost.scene"}};
  // GetRemappedAgentName returns the track's own name unless the remap changed it; only "mapped"
  // becomes "bob".
  for (const Row& row : rows) EXPECT_EQ(instance->GetRemappedAgentName(row.track), String(row.bound)) << row.track;
  // No visible scene: the referenced agent stays bound, the missing one is
  // reported.
  EXPECT_EQ(instance->mAgentInsts.GetCount(), 3);
  EXPECT_NE(instance->FindAgentInstByName("bob"), nullptr);
  // FindAgentInstByName is case-sensitive, unlike the chore's own track names.
  EXPECT_EQ(instance->FindAgentInstByName("BOB"), nullptr);
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"bind.chore: Chore agent \"ghost\" could not be found in the world.\n",
                                      "bind.chore: Chore agent \"__SKIP\" could not be found in the world.\n",
                                      "Remapping chore agent \"mapped\" to world agent \"bob\"\n",
                                      "Remapping chore agent \"skipme\" to world agent \"__skip\"\n",
                                      "bind.chore: Chore agent \"lost.scene\" could not be found in the world.\n"}));
  // The controller takes its name from the chore, its priority from the caller, its length from
  // the chore and its end pause from the chore's flag.
  EXPECT_EQ(c->mName, Symbol("bind.chore"));
  EXPECT_EQ(c->mPriority, 7);
  EXPECT_EQ(c->GetLength(), 4.0f);
  EXPECT_TRUE(c->HasFlag(PlaybackController::kPauseAtEnd));

  // With a visible scene both ".scene" tracks take its scene agent; an
  // empty remap takes the default one; a chore without the end pause
  // clears the caller's flag.
  MakeScene("room.scene", {});
  // Opening the scene makes it the first visible scene, so the ".scene" fallback can find its
  // scene agent.
  Scene::SetPendingOpen("room.scene", "");
  Scene::ProcessRequests();
  ASSERT_NE(Scene::GetFirstVisibleScene(), nullptr);
  Agent* sceneAgent = Scene::GetFirstVisibleScene()->GetSceneAgent();
  ASSERT_NE(sceneAgent, nullptr);
  chore->mFlags.mFlags &= ~Chore::kPauseAtEnd;
  Map<String, String> defaults;
  defaults["ghost"] = "alice";
  ChoreInst::SetDefaultAgentRemap(defaults);
  Map<String, String> empty;
  Ptr<PlaybackController> c2(new PlaybackController);
  mControllers.push_back(c2);
  c2->SetFlag(PlaybackController::kPauseAtEnd);
  mConsole.Clear();
  // An empty remap, not a null one, is what makes the instance use the default remap set just
  // above.
  chore->CreateInstance(0, &empty, c2);
  ChoreInst* second = ChoreInst::FromController(*c2);
  EXPECT_FALSE(c2->HasFlag(PlaybackController::kPauseAtEnd));
  EXPECT_EQ(second->GetRemappedAgentName("ghost"), String("alice"));
  EXPECT_EQ(second->GetRemappedAgentName("old.scene"), sceneAgent->GetName());
  EXPECT_EQ(second->GetRemappedAgentName("lost.scene"), sceneAgent->GetName());
  int replaced = 0;
  for (const std::string& line : Lines())
    replaced += line.rfind("ChoreInst::Build() - ", 0) == 0 &&
                line.find("not found! Replacing with current scene: " + std::string(sceneAgent->GetName().c_str())) !=
                    std::string::npos;
  EXPECT_EQ(replaced, 2);
}

TEST_F(ChorePlayback, ResourceControllersFollowTheirControlValuesEachFrameWhileTheChoreIsActive) {
  MakeAgent("alice");
  Chore* chore = MakeChore("sync.chore", {"alice"});
  ChoreResource* synced = AddTrack(chore, "alice", "synced.anm");
  AddKeys(*synced, "time", 1, 0.0f, 0.25f, 1.0f);
  AddKeys(*synced, "contribution", 2, 1.0f, 0.875f, 0.5f);
  AddKeys(*synced, "additive", 0, 0.0f, 0.25f, 1.0f);
  ChoreResource* plain = AddTrack(chore, "alice", "plain.anm");
  plain->mFlags.mFlags |= ChoreResource::kMusic;
  plain->mPriority = 12;
  ChoreResource* off = AddTrack(chore, "alice", "off.anm");
  off->mbEnabled = false;

  PlaybackController* c = Play(chore);
  ChoreAgentInst* agent = ChoreInst::FromController(*c)->mAgentInsts.GetHead();
  ASSERT_NE(agent, nullptr);
  // Two controllers: the disabled track has none.
  ASSERT_EQ(agent->mTimeSyncs.GetCount(), 1);
  ASSERT_EQ(agent->mContributionSyncs.GetCount(), 1);
  ASSERT_EQ(agent->mAdditiveSyncs.GetCount(), 1);
  PlaybackController* track = agent->mTimeSyncs.GetHead()->mpController.Get();
  EXPECT_EQ(track->GetParent().Get(), c);
  // The synced track's controller lacks kTimeSync because its time comes from the control value.
  // The music track, which has no control values, carries the flag instead.
  EXPECT_FALSE(track->HasFlag(PlaybackController::kTimeSync));
  int children = 0;
  PlaybackController* music = nullptr;
  // Walks the global controller list to count the children of c.
  for (PlaybackController* p = PlaybackController::All().GetHead(); p; p = p->mpNext)
    if (p->GetParent().Get() == c) {
      ++children;
      if (p != track) music = p;
    }
  EXPECT_EQ(children, 2);
  ASSERT_NE(music, nullptr);
  EXPECT_TRUE(music->HasFlag(PlaybackController::kSoundMusic));
  EXPECT_TRUE(music->HasFlag(PlaybackController::kTimeSync));
  EXPECT_EQ(music->mPriority, 12);

  // Not started: the frame pass leaves the tracks alone.
  c->SetTime(2.0f);
  // The controller has not started playing, so the frame pass does not apply the control values.
  ChoreInst::UpdateAll();
  EXPECT_EQ(track->GetTime(), 0.0f);
  c->Play();
  c->SetTime(2.0f);
  ChoreInst::UpdateAll();
  // At the middle key: time 0.25 of the track's 2 seconds; contribution
  // 0.875; the additive value 0.25 gives the mix 0.75.
  EXPECT_FLOAT_EQ(track->GetTime(), 0.5f);
  EXPECT_FLOAT_EQ(track->mContribution, 0.875f);
  EXPECT_FLOAT_EQ(track->mAdditiveMix, 0.75f);
  EXPECT_TRUE(track->IsPlaying());

  // Completion completes the tracks and releases the agent.
  c->Complete();
  EXPECT_TRUE(track->HasFlag(PlaybackController::kCompleted));
  EXPECT_EQ(agent->mpAgent, nullptr);
  EXPECT_EQ(agent->mTimeSyncs.GetCount(), 0);
}

// A copy shares nothing its source frees and takes nothing from it: its
// mixers, sync and weight lists start empty, and the source's still drive
// its agent and track after the copy is gone.
TEST_F(ChorePlayback, ACopiedAgentInstanceSharesNoListWithItsSource) {
  MakeAgent("alice");
  Chore* chore = MakeChore("copy.chore", {"alice"});
  ChoreResource* synced = AddTrack(chore, "alice", "synced.anm");
  AddKeys(*synced, "time", 1, 0.0f, 0.25f, 1.0f);
  AddKeys(*synced, "contribution", 2, 1.0f, 0.875f, 0.5f);
  // Only "glow" becomes a mixer in mValues; time and contribution go to the sync lists instead, so
  // there is exactly one mixer.
  AddKeys(*synced, "glow", 0, 0.0f, 1.0f, 2.0f);
  PlaybackController* c = Play(chore);
  ChoreAgentInst* source = ChoreInst::FromController(*c)->mAgentInsts.GetHead();
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->mValues.size(), 1);
  AnimationValueInterfaceBase* mixer = source->mValues[0].Get();
  {
    // The copy lives only inside this block. Its destructor must leave the source's lists and the
    // mixer they point to untouched.
    ChoreAgentInst copy(*source);
    EXPECT_EQ(copy.mpAgent, source->mpAgent);
    EXPECT_FLOAT_EQ(copy.mLength, source->mLength);
    EXPECT_EQ(copy.mValues.size(), 0);
    EXPECT_EQ(copy.mTimeSyncs.GetCount(), 0);
    EXPECT_EQ(copy.mContributionSyncs.GetCount(), 0);
    EXPECT_EQ(copy.mGroupWeights.GetCount(), 0);
  }
  ASSERT_EQ(source->mValues.size(), 1);
  EXPECT_EQ(source->mValues[0].Get(), mixer);
  EXPECT_EQ(mixer->mName, Symbol("glow"));
  ASSERT_EQ(source->mTimeSyncs.GetCount(), 1);
  c->Play();
  c->SetTime(2.0f);
  // After the copy is gone, a frame at 2 seconds still drives the track through the source's sync
  // entries: the time key 0.25 of the 2-second track gives 0.5, and the contribution gives 0.875.
  ChoreInst::UpdateAll();
  EXPECT_FLOAT_EQ(source->mTimeSyncs.GetHead()->mpController->GetTime(), 0.5f);
  EXPECT_FLOAT_EQ(source->mContributionSyncs.GetHead()->mpController->mContribution, 0.875f);
}

TEST_F(ChorePlayback, CompletionRaisesTheRenderDelayResetsNavCamerasAndLeavesTheList) {
  MakeAgent("alice");
  // Completion raises the engine's render delay through this scene hook.
  Scene::Hooks().mRaiseRenderDelay = &GameEngine::RaiseRenderDelay;
  int resets = 0;
  struct Row {
    int32_t before, delay, after;
  };
  // Rows cover before 1 with delay 3, which gives 3, and before 5 with delay 3, which stays 5: the
  // delay is raised to the chore's value but never lowered. Each row uses its own chore name so
  // the two cache entries do not clash.
  for (const Row& row : {Row{1, 3, 3}, Row{5, 3, 5}}) {
    Chore* chore = MakeChore(row.before == 1 ? "a.chore" : "b.chore", {"alice"});
    chore->mRenderDelay = row.delay;
    chore->mFlags.mFlags |= Chore::kResetNavCamsOnEnd;
    // The reset hook is counted so the test can confirm it runs once per completion.
    GetChoreHooks().mResetNavCams = [&resets] { ++resets; };
    PlaybackController* c = Play(chore);
    ChoreInst* instance = ChoreInst::FromController(*c);
    GameEngine::SetRenderDelay(row.before);
    c->Play();
    mConsole.Clear();
    c->Complete();
    EXPECT_EQ(GameEngine::GetRenderDelay(), row.after);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"ChoreInst::PlaybackCompleted: \"" + std::string(chore->mName.c_str()) +
                                        "\" is reseting nav cameras...\n"}));
    // After completion the instance drops its controller and leaves the global instance list. The
    // test still reads the instance pointer afterwards.
    EXPECT_EQ(instance->mpController.Get(), nullptr);
    bool listed = false;
    for (ChoreInst* i = ChoreInst::GetInstances().GetHead(); i; i = i->mpNext) listed |= i == instance;
    EXPECT_FALSE(listed);
  }
  EXPECT_EQ(resets, 2);
  // The render delay is restored because it is engine-wide state shared with later tests.
  GameEngine::SetRenderDelay(0);
}

TEST_F(ChorePlayback, TheSceneAgentCarriesACameraLayerNamedAfterTheChoreWhileItPlays) {
  MakeScene("room.scene", {});
  Scene::SetPendingOpen("room.scene", "");
  Scene::ProcessRequests();
  Scene* scene = Scene::GetFirstVisibleScene();
  ASSERT_NE(scene, nullptr);
  Agent* own = scene->GetSceneAgent();
  // The scene agent's node must carry SceneInstData; the camera layer is made only for the agent
  // that has it.
  ASSERT_NE(own->GetNode()->GetObjData<SceneInstData>(Symbol(), false), nullptr);
  Chore* chore = MakeChore("cam.chore", {own->GetName().c_str()});
  PlaybackController* c = Play(chore);
  ChoreAgentInst* agent = ChoreInst::FromController(*c)->mAgentInsts.GetHead();
  auto layerCount = [&] {
    int n = 0;
    for (CameraLayer* l = scene->GetBottomCameraLayer(); l; l = l->mpPrev)
      n += l->mName == String("cam.chore") && l->mPriority == reinterpret_cast<intptr_t>(agent);
    return n;
  };
  EXPECT_EQ(layerCount(), 1);
  c->Play();
  c->Complete();
  EXPECT_EQ(layerCount(), 0);
}

TEST_F(ChorePlayback, AttachmentFollowsTheControllersStateAsTheTrackAsks) {
  Agent* rider = MakeAgent("rider");
  Agent* horse = MakeAgent("horse");
  horse->GetNode()->SetLocalPosition(Vector3(10.0f, 0.0f, 0.0f));
  rider->GetNode()->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
  struct Row {
    const char* attachTo;
    bool preserve;
    bool leave;
    bool attachedWhilePlaying;
    bool attachedAfter;
  };
  const Row rows[] = {
      {"horse", true, false, true, false},    {"horse", false, true, true, true},
      {"steed", true, false, true, false}, // remapped to the horse
      {"Nothing", true, false, false, false}, {"nobody", true, false, false, false},
  };
  for (const Row& row : rows) {
    // Each row starts from a detached rider at (1, 2, 3). For "Nothing", the rider is first
    // attached to the horse and must be detached while the chore plays.
    rider->GetNode()->Detach(true);
    rider->GetNode()->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    if (std::string(row.attachTo) == "Nothing") rider->GetNode()->AttachTo(horse->GetNode(), true);
    // The chore name is built from the target and the preserve flag, so each row gets a distinct
    // cache entry.
    Chore* chore = MakeChore((std::string(row.attachTo) + (row.preserve ? "1" : "0") + ".chore").c_str(), {"rider"});
    ChoreAgent::Attachment& a = chore->GetAgent(0)->mAttachment;
    a.mbDoAttach = true;
    a.mAttachTo = row.attachTo;
    a.mbAttachPreserveWorldPos = row.preserve;
    a.mbLeaveAttachedWhenComplete = row.leave;
    a.mAttachPos = Vector3(0.0f, 1.0f, 0.0f);
    Map<String, String> remap;
    remap["steed"] = "horse";
    PlaybackController* c = Play(chore, &remap);
    // For the steed row, the instance's own remap is also set after the instance is built, so the
    // lookup at Play can map steed to horse.
    if (std::string(row.attachTo) == "steed") ChoreInst::FromController(*c)->mAgentRemap["steed"] = "horse";
    c->Play();
    EXPECT_EQ(rider->GetNode()->GetParent() == horse->GetNode(), row.attachedWhilePlaying) << row.attachTo;
    const Vector3 world = rider->GetNode()->GetGlobalPosition();
    if (row.attachedWhilePlaying && row.preserve) {
      // With preserve, attaching keeps the rider's world position.
      EXPECT_NEAR(world.x, 1.0f, 1e-5f);
      EXPECT_NEAR(world.y, 2.0f, 1e-5f);
      EXPECT_NEAR(world.z, 3.0f, 1e-5f);
    } else if (row.attachedWhilePlaying) {
      // Without preserve, the rider sits at the horse's (10, 0, 0) plus the attach offset (0, 1,
      // 0).
      EXPECT_NEAR(world.x, 10.0f, 1e-5f);
      EXPECT_NEAR(world.y, 1.0f, 1e-5f);
    }
    c->Complete();
    EXPECT_EQ(rider->GetNode()->GetParent() == horse->GetNode(), row.attachedAfter) << row.attachTo;
    // After completion a state change finds no agent and does nothing.
    rider->GetNode()->AttachTo(horse->GetNode(), true);
    c->Play();
    c->Pause();
    EXPECT_EQ(rider->GetNode()->GetParent(), horse->GetNode());
    rider->GetNode()->Detach(true);
  }
}

TEST_F(ChorePlayback, NestedChoresPlayOnTheParentsAgentAndASelfNestingChoreStops) {
  Agent* alice = MakeAgent("alice");
  Chore* inner = MakeChore("inner.chore", {"DEFAULT"});
  Chore* outer = MakeChore("outer.chore", {"alice"});
  ChoreResource* track = AddTrack(outer, "alice", "inner.chore");
  // The track's handle points at the inner chore's record, which is how the outer instance finds
  // the nested chore to play.
  track->mhObject = HandleBase(inner->mpObjectInfo);
  // An agent resource with the same handle must not start a second nested instance.
  ChoreResource* agentTrack = AddTrack(outer, "alice", "alice");
  agentTrack->mbIsAgentResource = true;
  agentTrack->mhObject = HandleBase(inner->mpObjectInfo);

  PlaybackController* c = Play(outer);
  // One nested instance, on the track controller, driving alice; the agent
  // resource played no nested chore.
  int nested = 0;
  for (ChoreInst* i = ChoreInst::GetInstances().GetHead(); i; i = i->mpNext)
    if (i->GetChore() == inner) {
      ++nested;
      ASSERT_EQ(i->mAgentInsts.GetCount(), 1);
      EXPECT_EQ(i->mAgentInsts.GetHead()->mpAgent, alice);
      // The nested instance hangs on a track controller whose parent is the outer controller, and
      // its DEFAULT track drives the outer track's agent, alice.
      EXPECT_EQ(i->mpController->GetParent().Get(), c);
    }
  EXPECT_EQ(nested, 1);

  // A chore that plays itself stops at the repeat with one warning (the
  // dependent load warns of its own).
  Chore* loop = MakeChore("loop.chore", {"alice"});
  ChoreResource* self = AddTrack(loop, "alice", "loop.chore");
  self->mhObject = HandleBase(loop->mpObjectInfo);
  mConsole.Clear();
  Play(loop);
  int warnings = 0;
  // Only warnings that name loop.chore are counted, so the dependent load's own cycle warning is
  // kept out of the count.
  for (const std::string& line : Lines()) warnings += line.rfind("Warning, chore \"loop.chore\"", 0) == 0;
  EXPECT_EQ(warnings, 1);
}

// An engine object for the tests that read its settings, made before the
// scene fixture's cache so that cache stays the one resources are found in.
struct ChoreEngineObjectFirst {
  apptest::TestEngine mEngineObject;
};
// Bases are built in the order listed, so the engine object exists before the ChorePlayback base
// and is destroyed after it.
class ChorePlaybackWithEngine : protected ChoreEngineObjectFirst, public ChorePlayback {};

TEST_F(ChorePlaybackWithEngine, ResourceGroupsWeightValuesByTheirMembership) {
  auto* skeleton = new Skeleton();
  ASSERT_TRUE(animtest::LoadOracleSkeleton("robot", *skeleton));
  mCache.AddCachedObject("robot.skl", skeleton);
  ASSERT_GE(skeleton->mEntries.size(), 3);
  // Entry 0 belongs to "arms" fully and entry 1 by half; entry 2 has no membership and counts as
  // 0.
  skeleton->mEntries[0].mResourceGroupMembership["arms"] = 1.0f;
  skeleton->mEntries[1].mResourceGroupMembership["arms"] = 0.5f;
  Agent* agent = MakeAgent("alice");
  Handle<Skeleton> handle(String("robot.skl"));
  // The skeleton instance is attached to alice's node, where AddAnimatedValue looks up joint
  // memberships.
  skeleton->CreateInstance(agent, agent->GetNode(), handle);
  Chore* chore = MakeChore("groups.chore", {"alice"});
  ChoreAgent* track = chore->GetAgent(0);

  struct Row {
    const char* what;
    float include; // the include weight of "arms" (0: empty include map)
    int entry;     // the skeleton entry for kind 3, -1 for other kinds
    int kind;
    int32_t trackFlags; // the agent track's
    bool filter;        // the engine's non-skeleton filter
    bool accepted;
    float weight; // the first weight handed over
    int entries;  // weight arrays made
  };
  // The weight a value receives is the include weight times the named joint's membership. Full
  // weight needs no weight array, a partial weight makes one, and zero refuses the value.
  const Row rows[] = {
      {"empty include map", 0.0f, -1, 5, 0, false, true, 1.0f, 0},
      {"S = 1", 1.0f, 0, 3, 0, false, true, 1.0f, 0},
      {"S = 0.5", 1.0f, 1, 3, 0, false, true, 0.5f, 1},
      {"S = 0", 1.0f, 2, 3, 0, false, false, 0.0f, 0},
      {"pose mixed", 1.0f, -1, 8, 0, false, true, 1.0f, 1},
      {"pose none", 0.0001f, -1, 8, 0, false, true, 0.0001f, 1},
      {"non-skeleton, filter off", 1.0f, -1, 5, 0, false, false, 0.0f, 0},
      {"non-skeleton, filter on", 1.0f, -1, 5, 0, true, true, 1.0f, 0},
      {"non-skeleton, flag 2", 1.0f, -1, 5, ChoreAgent::kPlayUnplacedValues, false, true, 1.0f, 0},
      {"agent node, flag 1", 0.0f, -1, 4, ChoreAgent::kNoAgentNodeValues, false, false, 0.0f, 0},
      {"kind 7", 0.0f, -1, 7, 0, false, false, 0.0f, 0},
  };
  // Offers one value to a fresh instance playing a track with that include
  // map; inspect sees the instance before the value is taken back.
  auto offer = [&](const Map<String, float>& include, int kind, Symbol name,
                   const std::function<void(ChoreAgentInst&)>& inspect) {
    // offer builds everything on the stack. mpCurrentResource is how AddAnimatedValue finds the
    // include map, and every mixer's reference to the controller is removed before the local value
    // and resource go out of scope.
    ChoreResource resource;
    resource.mResourceGroupInclude = include;
    ChoreAgentInst instance;
    instance.SetAgent(track, agent);
    instance.mpCurrentResource = &resource;
    Ptr<PlaybackController> c(new PlaybackController);
    mControllers.push_back(c);
    KeyframedValue<float> value;
    value.SetValueKind(kind);
    value.mName = name;
    const bool accepted = instance.AddAnimatedValue(c.Get(), &value);
    inspect(instance);
    for (int32_t i = 0; i < instance.mValues.size(); ++i) instance.mValues[i]->RemoveController(c.Get());
    return accepted;
  };
  GameEngine* engine = GameEngine::Get();
  ASSERT_NE(engine, nullptr);
  for (const Row& row : rows) {
    Map<String, float> include;
    if (row.include != 0.0f) include["arms"] = row.include;
    track->mFlags.mFlags = row.trackFlags;
    // The engine-wide non-skeleton filter is switched per row and restored to off after the loop.
    engine->mbChoreFilterIncludesNonSkeleton = row.filter;
    // A value for a skeleton entry is named after that joint; every other value is named "Shade".
    const Symbol name = row.entry >= 0 ? skeleton->mEntries[row.entry].mJointName : Symbol("Shade");
    const bool accepted = offer(include, row.kind, name, [&](ChoreAgentInst& instance) {
      EXPECT_EQ(instance.mGroupWeights.GetCount(), row.entries) << row.what;
      if (row.entries != 1) return;
      const DCArray<float>& w = instance.mGroupWeights.GetHead()->mWeights;
      // A pose gets one weight per skeleton entry, and any other value gets one. Entry 2, outside
      // "arms", weighs 0 in the pose.
      EXPECT_EQ(w.size(), row.kind == 8 ? skeleton->mEntries.size() : 1) << row.what;
      EXPECT_FLOAT_EQ(w[0], row.weight) << row.what;
      if (row.kind == 8) {
        EXPECT_FLOAT_EQ(w[2], 0.0f);
      }
    });
    EXPECT_EQ(accepted, row.accepted) << row.what;
  }
  engine->mbChoreFilterIncludesNonSkeleton = false;

  // A pose whose entries all weigh 1 plays at full weight; all 0 refuses.
  for (int32_t i = 0; i < skeleton->mEntries.size(); ++i) skeleton->mEntries[i].mResourceGroupMembership["all"] = 1.0f;
  track->mFlags.mFlags = 0;
  for (float weight : {1.0f, 0.0f}) {
    Map<String, float> include;
    include["all"] = weight;
    const bool accepted = offer(include, 8, Symbol("SkeletonPose"),
                                [](ChoreAgentInst& instance) { EXPECT_EQ(instance.mGroupWeights.GetCount(), 0); });
    EXPECT_EQ(accepted, weight == 1.0f);
  }
  track->mFlags.mFlags = 0;

  // A node transform named after none of the skeleton's joints weighs by
  // the agent's extra node of that name, and is refused without one.
  auto* instance = agent->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false);
  ASSERT_NE(instance, nullptr);
  instance->FindOrAddExtraNode(Symbol("LookHere"), true)->mResourceGroupMembership["arms"] = 0.5f;
  Map<String, float> arms;
  arms["arms"] = 1.0f;
  for (const char* name : {"LookHere", "Nowhere"}) {
    const bool extra = std::string(name) == "LookHere";
    const bool accepted = offer(arms, 3, Symbol(name), [&](ChoreAgentInst& inst) {
      ASSERT_EQ(inst.mGroupWeights.GetCount(), extra ? 1 : 0) << name;
      if (extra) {
        EXPECT_FLOAT_EQ(inst.mGroupWeights.GetHead()->mWeights[0], 0.5f);
      }
    });
    EXPECT_EQ(accepted, extra) << name;
  }
  // Object data is cleared so the skeleton instance does not outlive this test's agent.
  agent->GetNode()->DeleteAllObjData();
}

// The mixer an agent instance makes for a value carries the value's kind
// and flags but not its ownership marks: the instance owns the mixer, so a
// value owned elsewhere (0x20000) must not make the mixer one that nothing
// releases.
TEST_F(ChorePlayback, ANewMixerTakesTheValuesFlagsButNotItsOwnership) {
  Agent* agent = MakeAgent("alice");
  Chore* chore = MakeChore("flags.chore", {"alice"});
  ChoreResource resource;
  ChoreAgentInst instance;
  instance.SetAgent(chore->GetAgent(0), agent);
  instance.mpCurrentResource = &resource;
  Ptr<PlaybackController> c(new PlaybackController);
  mControllers.push_back(c);
  KeyframedValue<float> value;
  value.SetValueKind(5);
  value.mName = Symbol("Shade");
  // Sets the ownership bit together with bit 0x10. The mixer must keep 0x10 and the value's kind
  // but drop the ownership bit.
  value.mFlags |= AnimationValueInterfaceBase::kFlagNotOwnedByAnimation | 0x10u;
  ASSERT_TRUE(instance.AddAnimatedValue(c.Get(), &value));
  ASSERT_EQ(instance.mValues.size(), 1);
  const uint32_t flags = instance.mValues[0]->mFlags;
  EXPECT_EQ(flags & AnimationValueInterfaceBase::kFlagNotOwnedByAnimation, 0u);
  EXPECT_EQ(flags & 0x10u, 0x10u);
  EXPECT_EQ(instance.mValues[0]->GetValueKind(), 5);
  // The mixer's reference to the stack controller is removed before the value and controller go
  // out of scope.
  instance.mValues[0]->RemoveController(c.Get());
}

class ChoreScripts : public ChorePlayback {
protected:
  void SetUp() override {
    // The script functions are registered before the state is recreated, so the new state sees
    // them.
    RegisterChoreScriptFunctions();
    RegisterControllerScriptFunctions();
    RegisterResourceScriptFunctions();
    ChorePlayback::SetUp();
    ScriptManager::DestroyState();
    ASSERT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
    mAlice = MakeAgent("alice");
    mChore = MakeChore("talk.chore", {"alice", "bob"}, 2.0f);
    mConsole.Clear();
  }
  void TearDown() override {
    ScriptManager::DestroyState();
    ChorePlayback::TearDown();
  }
  // Run returns the script's error text, which is empty on success; Eval returns the expression's
  // value as a string.
  std::string Run(const std::string& code) { return scripttest::RunScript(L, code); }
  std::string Eval(const std::string& expression) { return scripttest::EvalScript(L, expression); }
  // A frame advances every controller, then applies the chore control values, then runs the script
  // threads, 100 ms by default.
  void Frame(uint32_t ms = 100) {
    PlaybackController::AdvanceAll(ms / 1000.0f, ms / 1000.0f);
    ChoreInst::UpdateAll();
    ScriptManager::Update(ms / 1000.0f);
  }

  Agent* mAlice = nullptr;
  Chore* mChore = nullptr;
};

TEST_F(ChoreScripts, FunctionsAnswerAndEditAsTheirTableSays) {
  ChoreAgent* alice = mChore->GetAgent(0);
  struct Case {
    const char* code;
    const char* expression;
    const char* expected;
  } cases[] = {
      {"c = ChorePlay('talk')", "ControllerGetPriority(c)", "100"},
      {"c = ChorePlay('talk', nil)", "ControllerGetPriority(c)", "0"},
      {"c = ChorePlay('talk', 5, 'alice')", "ControllerGetPriority(c)", "5"},
      {"", "tostring(ChorePlay('missing'))", "nil"},
      {"", "ChoreGetLength('talk') .. ChoreGetLength('missing')", "20"},
      {"", "tostring(ChoreSetLength('talk', 3)) .. ChoreGetLength('talk')", "true3"},
      {"", "tostring(ChoreSetLength('missing', 3))", "false"},
      {"t = ChoreGetAgents('talk')", "t[0] .. t[1] .. tostring(t[2])", "alicebobnil"},
      {"", "tostring(ChoreGetAgents('missing'))", "nil"},
      {"ChoreSetAttachmentAgent('talk', 'ALICE', 'horse', 'spine')", "1", "1"},
      {"ChoreSetAttachmentPosition('talk', 'alice', 1, 2, 3)", "1", "1"},
      {"ChoreSetAttachmentPreserveWorldPos('talk', 'alice', false)", "1", "1"},
      {"ChoreSetAttachmentLeaveAttached('talk', 'alice', 1)", "1", "1"},
      {"", "tostring(ChoreRemoveAgent('talk', 'nobody'))", "false"},
      {"", "tostring(ChoreRemoveAgent('talk', 'BOB')) .. tostring(ChoreGetAgents('talk')[1])", "truenil"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    EXPECT_EQ(Run(k.code), "");
    EXPECT_EQ(Eval(k.expression), k.expected) << k.expression;
  }
  EXPECT_TRUE(alice->mAttachment.mbDoAttach);
  EXPECT_EQ(alice->mAttachment.mAttachTo, String("horse"));
  EXPECT_EQ(alice->mAttachment.mAttachToNode, String("spine"));
  EXPECT_EQ(alice->mAttachment.mAttachPos.y, 2.0f);
  EXPECT_FALSE(alice->mAttachment.mbAttachPreserveWorldPos);
  EXPECT_TRUE(alice->mAttachment.mbLeaveAttachedWhenComplete);
  // An empty attach target turns attachment off.
  EXPECT_EQ(Run("ChoreSetAttachmentAgent('talk', 'alice', '')"), "");
  EXPECT_FALSE(alice->mAttachment.mbDoAttach);
  // The quaternion (0, 0, 2, 0) is normalised to z = 1, and zero Euler angles give the identity
  // with w = 1.
  EXPECT_EQ(Run("ChoreSetAttachmentQuaternion('talk', 'alice', 0, 0, 2, 0)"), "");
  EXPECT_FLOAT_EQ(alice->mAttachment.mAttachQuat.z, 1.0f);
  EXPECT_EQ(Run("ChoreSetAttachmentRotation('talk', 'alice', 0, 0, 0)"), "");
  EXPECT_FLOAT_EQ(alice->mAttachment.mAttachQuat.w, 1.0f);

  // Played at once, not looping, and its chore is the controller's.
  EXPECT_EQ(Run("c = ChorePlay('talk')"), "");
  EXPECT_EQ(Eval("tostring(ControllerIsPlaying(c))"), "true");
  EXPECT_EQ(Eval("ResourceGetName(ControllerGetChore(c))"), "talk.chore");

  // Remap pairs from argument 3 on; an odd trailing one is ignored.
  MakeAgent("carol");
  // alice is remapped to carol by the pair after the priority, the unpaired 'odd' is dropped, and
  // exactly one live instance binds carol.
  EXPECT_EQ(Run("c = ChorePlay('talk', 1, 'alice', 'carol', 'odd')"), "");
  EXPECT_EQ(Eval("ControllerGetPriority(c)"), "1");
  int bound = 0;
  for (ChoreInst* i = ChoreInst::GetInstances().GetHead(); i; i = i->mpNext)
    bound += i->FindAgentInstByName("carol") != nullptr;
  EXPECT_EQ(bound, 1);

  // The default remap: pairs, or empty with none or an odd count.
  EXPECT_EQ(Run("ChoreSetAgentRemap('a', 'b', 'c', 'd')"), "");
  EXPECT_EQ(ChoreInst::GetDefaultAgentRemap().size(), 2u);
  EXPECT_EQ(Run("ChoreSetAgentRemap('a', 'b', 'c')"), "");
  EXPECT_TRUE(ChoreInst::GetDefaultAgentRemap().empty());
  // One pair is set first, so the empty call that follows visibly clears it.
  EXPECT_EQ(Run("ChoreSetAgentRemap('a', 'b')"), "");
  EXPECT_EQ(Run("ChoreSetAgentRemap()"), "");
  EXPECT_TRUE(ChoreInst::GetDefaultAgentRemap().empty());

  // Control values by track index: out of range does nothing.
  const int32_t index = mChore->AddResource("wave.anm", 0);
  ChoreResource* track = mChore->GetResource(index);
  track->AddControlValue(Symbol("blink"), 5);
  const int32_t before = track->GetControlAnimation().mValues.size();
  for (const char* call :
       {"ChoreResourceRemoveAnimatedValue('talk', -1, 'blink')", "ChoreResourceRemoveAnimatedValue('talk', 1, 'blink')",
        "ChoreResourceRemoveAnimatedValue('talk', 0, 'nothing')"})
    EXPECT_EQ(Run(call), "");
  EXPECT_EQ(track->GetControlAnimation().mValues.size(), before);
  EXPECT_EQ(Run("ChoreResourceRemoveAnimatedValue('talk', 0, 'blink')"), "");
  EXPECT_EQ(track->GetControlAnimation().mValues.size(), before - 1);
  // Only checked to run without a script error.
  EXPECT_EQ(Run("ChoreForceLookAtConstraint('alice', 'talk.chore', 'head', -1)"), "");
}

TEST_F(ChoreScripts, PlayAndWaitResumesAfterTheChoreCompletes) {
  EXPECT_EQ(Run("done = false"), "");
  ScriptManager::StartThreadFromString("ChorePlayAndWait('talk') done = true");
  int frames = 0;
  // The chore lasts 2 seconds, so at 100 ms a frame about 20 frames pass. The range up to 24
  // allows for the frames it takes to start and to resume the thread, and the cap of 40 stops a
  // thread that never resumes.
  while (Eval("done") == "false" && frames < 40) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(Eval("done"), "true");
  EXPECT_GE(frames, 20);
  EXPECT_LE(frames, 24);
  // Not available: returns at once.
  EXPECT_EQ(Run("ChorePlayAndWait('missing') after = true"), "");
  EXPECT_EQ(Eval("tostring(after)"), "true");
}

TEST_F(ChoreScripts, RandomVoiceTrackFollowsTheRuntimeGenerator) {
  ChoreAgent* alice = mChore->GetAgent(0);
  std::vector<ChoreResource*> voices;
  // Only a, b and d are voice candidates, at positions 0, 1 and 3: c has an upper-case extension
  // and e is a wav.
  for (const char* name : {"a.vox", "b.vox", "c.VOX", "d.vox", "e.wav"}) {
    const int32_t index = mChore->AddResource(name, 0);
    alice->AddResourceIndex(index);
    voices.push_back(mChore->GetResource(index));
  }
  // The python LCG of the runtime generator from seed 1: 41, 18467, 6334.
  auto r = testsupport::RunPython(
      {"-c", "s=1\nfor _ in range(3):\n s=(s*214013+2531011)&0xffffffff\n print((s>>16)&0x7fff)"});
  ASSERT_EQ(r.exitCode, 0);
  std::istringstream draws(r.out);
  // Seeding the script generator with 1 makes its draws follow the python sequence read above.
  svm::RuntimeRandomSeed(1);
  for (int draw = 0; draw < 3; ++draw) {
    int value = 0;
    draws >> value;
    EXPECT_EQ(Run("ChoreAgentEnableRandomSFX('talk', 'alice')"), "");
    // Each call takes one draw; ChooseRandomIndex over the three candidates picks the one left
    // enabled, and the other two are disabled.
    const int chosen = ChooseRandomIndex(3, value);
    const int voiceIndex[3] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(voices[voiceIndex[i]]->mbEnabled, i == chosen) << draw;
    EXPECT_TRUE(voices[2]->mbEnabled); // upper-case extension: not a voice track
    EXPECT_TRUE(voices[4]->mbEnabled);
  }
}

TEST(ChoreHelpers, FindSampleAtTimeTakesTheSampleAtOrBefore) {
  DCArray<KeyframedValueSample<float>> samples;
  // An empty array gives null. Otherwise a time before the first sample takes the first, an exact
  // time takes that sample, and a time past the end takes the last.
  EXPECT_EQ(FindSampleAtTime(1.0f, samples), nullptr);
  samples.Resize(3);
  for (int i = 0; i < 3; ++i) samples[i].mTime = float(i);
  const std::pair<float, int> rows[] = {{-1.0f, 0}, {1.5f, 1}, {2.0f, 2}, {7.0f, 2}, {0.0f, 0}, {1.0f, 1}};
  for (auto [t, index] : rows) EXPECT_EQ(FindSampleAtTime(t, samples), &samples[index]) << t;
}

TEST(ChoreHelpers, ChooseRandomIndexMatchesSinglePrecisionForEveryDraw) {
  // For each count n, the oracle prints one string of 32768 digits, giving the pick for every draw
  // from 0 to 32767. Each pick is below 7, so it fits in one digit character.
  auto r = testsupport::RunPython({"Engine/Tests/oracles/choose_index.py", "1", "2", "3", "4", "5", "6", "7"});
  ASSERT_EQ(r.exitCode, 0);
  std::istringstream lines(r.out);
  for (int n = 1; n <= 7; ++n) {
    std::string expected;
    lines >> expected;
    ASSERT_EQ(expected.size(), 32768u);
    std::string got(32768, '?');
    for (int32_t draw = 0; draw < 32768; ++draw) got[draw] = char('0' + ChooseRandomIndex(n, draw));
    EXPECT_EQ(got, expected) << n;
  }
}

// Palettes take the product first; from 151 choices on it rounds apart from
// the quotient-first pick above (151, draw 6727: 31 against 30).
TEST(ChoreHelpers, ChooseScaledIndexTakesTheProductFirstForEveryDraw) {
  const int counts[] = {151, 152, 600, 1000};
  // In product mode, the oracle prints 32768 picks per count as integers, in the order of counts.
  auto r = testsupport::RunPython({"Engine/Tests/oracles/choose_index.py", "--product", "151", "152", "600", "1000"});
  ASSERT_EQ(r.exitCode, 0);
  std::istringstream lines(r.out);
  for (int n : counts) {
    std::vector<int32_t> expected(32768), got(32768);
    for (int32_t& pick : expected) lines >> pick;
    for (int32_t draw = 0; draw < 32768; ++draw) got[draw] = ChooseScaledIndex(n, draw);
    EXPECT_EQ(got, expected) << n;
  }
  EXPECT_EQ(ChooseScaledIndex(151, 6727), 31);
  EXPECT_EQ(ChooseRandomIndex(151, 6727), 30);
}

} // namespace
