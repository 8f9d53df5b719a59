/*
 * Gives an agent a footsteps module that plays a sound each time one of its named feet lands.
 * SetAgent ties the module's settings to the agent's property keys through callbacks, and those
 * callbacks build one FootStepMonitor per foot node that is found. Each frame, Update checks the
 * agent's gate once and runs each monitor's height test. If any foot lands, PlayStep plays the
 * next playable sound of a fixed cycle through a new playback controller. The height thresholds
 * are kept both on the module and in each monitor, so the threshold setters update both.
 */
#include "navigation/agents/FootSteps.h"

#include "animation/controller/PlaybackController.h"
#include "core/Timer.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "meta/propertyset/PropertySetFile.h"
#include "navigation/agents/WalkAnimator.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "sound/Sound.h"
#include "sound/SoundData.h"

namespace {

// The callback keeps a raw owner pointer, which is why the destructor must remove every callback
// registered for this module.
template <class T>
void AddFootCallback(PropertySet* props, const char* key, FootSteps* owner, void (FootSteps::*fn)(const T&)) {
  props->AddKeyCallback(Symbol(key), new Method1<FootSteps, T, Ptr<FootSteps>>(owner, fn));
}

// Loaded, or loads now.
bool Playable(const Handle<SoundData>& sound) { return sound.GetObject() != nullptr; }

} // namespace

void FootSteps::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(FootSteps, mpAgent)});
}

void FootSteps::FootStepMonitor::InitMetaClassDescription(MetaClassDescription&) {}

// Callbacks are removed first, so a key change made during or after teardown cannot call into this
// object.
FootSteps::~FootSteps() {
  if (Agent* agent = mpAgent.Get())
    if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
  // Every loaded sound is closed, also one a step still plays: its next
  // use opens it again.
  for (int i = 0; i < mSounds.size(); ++i)
    if (mSounds[i].IsLoaded())
      if (SoundData* data = mSounds[i].GetObject()) data->DestroyBackEnd();
  // Monitors drop their node and agent references before the array is cleared.
  ReleaseMonitors();
  mSoundOrder.Clear();
  mFootNodeNames.Clear();
  mSounds.Clear();
  mpAgent = nullptr;
}

// The module is stored as the node's object data under the empty Symbol. Nothing is attached when
// the agent lacks the module or has no node.
void FootSteps::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  if (!agent || !AgentModules::HasModule(*agent, moduleTemplate)) return;
  Node* node = agent->GetNode();
  if (!node) return;
  auto* module = new FootSteps();
  module->SetAgent(agent);
  node->AddObjData(module, Symbol());
}

// These values match the member defaults: volume 0.5, heights 0.05 and 0.075, walk animator on,
// preload off.
void FootSteps::CreateModuleProps(PropertySet& props) {
  const DCArray<String> noFeet;
  const DCArray<Handle<SoundData>> noSounds;
  const float volume = 0.5f, minHeight = 0.05f, maxHeight = 0.075f;
  const bool on = true, off = false;
  props.SetKeyValue(Symbol("Footsteps - Foot Nodes"), &noFeet, true);
  props.SetKeyValue(Symbol("Footsteps - Sound files"), &noSounds, true);
  props.SetKeyValue(Symbol("Footsteps - Volume Adjust"), &volume, true);
  props.SetKeyValue(Symbol("Footsteps - Min Height"), &minHeight, true);
  props.SetKeyValue(Symbol("Footsteps - Max Height"), &maxHeight, true);
  props.SetKeyValue(Symbol("Footsteps - Use Walk Animator"), &on, true);
  props.SetKeyValue(Symbol("Footsteps - Preload"), &off, true);
}

bool FootSteps::CreateModuleProps() {
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}

// mpAgent is set before CallAllCallbacks replays the current key values, so SetFootNodes can
// already find the foot nodes. If the agent has no property set, no callbacks are registered and
// no monitors are built.
void FootSteps::SetAgent(const Ptr<Agent>& agent) {
  mpAgent = agent;
  PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
  if (!props) return;
  AddFootCallback<DCArray<Handle<SoundData>>>(props, "Footsteps - Sound files", this, &FootSteps::SetSoundFiles);
  AddFootCallback<float>(props, "Footsteps - Volume Adjust", this, &FootSteps::OnVolume);
  AddFootCallback<float>(props, "Footsteps - Min Height", this, &FootSteps::OnMinHeight);
  AddFootCallback<float>(props, "Footsteps - Max Height", this, &FootSteps::OnMaxHeight);
  AddFootCallback<bool>(props, "Footsteps - Use Walk Animator", this, &FootSteps::OnUseWalkAnimator);
  AddFootCallback<bool>(props, "Footsteps - Preload", this, &FootSteps::SetPreload);
  AddFootCallback<DCArray<String>>(props, "Footsteps - Foot Nodes", this, &FootSteps::SetFootNodes);
  props->CallAllCallbacks(this);
}

// Each monitor copied the thresholds when it was built, so existing monitors are updated here as
// well.
void FootSteps::OnMinHeight(const float& v) {
  mMinHeight = v;
  for (int i = 0; i < mMonitors.size(); ++i) mMonitors[i].mMinHeight = v;
}

void FootSteps::OnMaxHeight(const float& v) {
  mMaxHeight = v;
  for (int i = 0; i < mMonitors.size(); ++i) mMonitors[i].mMaxHeight = v;
}

// Preload is applied again to the new handles, and the cycle restarts at the first sound.
void FootSteps::SetSoundFiles(const DCArray<Handle<SoundData>>& sounds) {
  mSounds = sounds;
  SetPreload(mbPreload);
  RestartSoundOrder();
}

// Turning preload off leaves sounds that are already open alone. Handles that do not resolve are
// skipped.
void FootSteps::SetPreload(const bool& preload) {
  mbPreload = preload;
  if (!preload) return;
  for (int i = 0; i < mSounds.size(); ++i) {
    SoundData* data = mSounds[i].GetObject();
    if (!data) continue;
    data->mFlags |= SoundData::kSample;
    data->mFlags &= ~SoundData::kStream;
    data->OpenImpl();
  }
}

void FootSteps::ReleaseMonitors() {
  for (int i = 0; i < mMonitors.size(); ++i) {
    mMonitors[i].mpFootNode = nullptr;
    mMonitors[i].mpAgent = nullptr;
  }
  mMonitors.Clear();
}

// Names with no matching node are skipped, so there can be fewer monitors than names. Without an
// agent, the names are stored but no monitors are built.
void FootSteps::SetFootNodes(const DCArray<String>& names) {
  ReleaseMonitors();
  mFootNodeNames = names;
  if (!mpAgent) return;
  for (int i = 0; i < mFootNodeNames.size(); ++i) {
    Node* node = mpAgent->FindNode(Symbol(mFootNodeNames[i]));
    if (!node) continue;
    FootStepMonitor monitor;
    monitor.SetFootNode(node);
    monitor.mpAgent = mpAgent;
    monitor.mMinHeight = mMinHeight;
    monitor.mMaxHeight = mMaxHeight;
    mMonitors.Append(monitor);
  }
}

// The cycle is the plain index order 0..n-1, not shuffled.
void FootSteps::RestartSoundOrder() {
  mSoundOrder.Clear();
  for (int i = 0; i < mSounds.size(); ++i) mSoundOrder.Append(i);
  mNextSound = 0;
}

void FootSteps::Update() {
  if (mMonitors.size() == 0) return;
  // The gate and the placement are the agent's: looked up once for all
  // its feet rather than once per foot.
  bool stepped = false;
  // Only the previous monitor's agent is cached. Monitors of the same agent share one Watching
  // call when they are next to each other.
  Agent* gated = nullptr;
  bool watching = false;
  Transform root;
  for (int i = 0; i < mMonitors.size(); ++i) {
    FootStepMonitor& monitor = mMonitors[i];
    Agent* agent = monitor.mpAgent.Get();
    if (!agent || !monitor.mpFootNode) continue;
    if (agent != gated) {
      watching = FootStepMonitor::Watching(agent, root);
      gated = agent;
    }
    if (watching && monitor.Test(root)) stepped = true;
  }
  // Only one sound plays per frame, even if several feet land together.
  if (stepped) PlayStep();
}

void FootSteps::PlayStep() {
  if (mSoundOrder.size() == 0) return;
  // The first step loads the sounds as samples even when preload is off.
  if (!mbPreload) SetPreload(true);
  Handle<SoundData> chosen;
  // n+1 tries visit every index even if the cycle restarts midway. With 3 sounds and mNextSound 2,
  // the tries read 2, then (after the restart) 0, 1, 2. If no sound is playable, chosen stays
  // empty.
  for (int tries = 0; tries <= mSounds.size(); ++tries) {
    if (mNextSound >= mSoundOrder.size()) RestartSoundOrder();
    const int index = mSoundOrder[mNextSound++];
    if (index >= 0 && index < mSounds.size() && Playable(mSounds[index])) {
      chosen = mSounds[index];
      break;
    }
  }
  SoundData* data = chosen.GetObject();
  if (!data) return;
  auto* controller = new PlaybackController;
  // keep holds a reference to the controller while it is set up.
  Ptr<PlaybackController> keep(controller);
  controller->SetLength(data->GetLength());
  controller->SetName(Symbol(chosen.GetObjectName()));
  auto* sound = new Sound;
  sound->SetPlaybackController(controller);
  sound->SetSoundData(chosen);
  controller->SetFlag(PlaybackController::kUnscaledTime);
  controller->SetContribution(mVolume);
  controller->SetScene(mpAgent ? mpAgent->GetScene() : nullptr);
  controller->Play();
  // After the hand-off, the module keeps no reference to the sound or the controller.
  sound->GiveToController();
}

// A foot starts as down, so it must first rise above mMaxHeight before it can trigger. A foot that
// starts near the ground therefore does not play a sound at once.
void FootSteps::FootStepMonitor::SetFootNode(Node* node) {
  mpFootNode = node;
  mbFootDown = true;
}

// Runs the gate and the test for this one foot; FootSteps::Update shares the gate across the
// agent's feet instead.
bool FootSteps::FootStepMonitor::Update() {
  Agent* agent = mpAgent.Get();
  if (!agent || !mpFootNode) return false;
  Transform root;
  return Watching(agent, root) && Test(root);
}

// A paused scene or zero time scale makes the scaled frame time near 0, which blocks steps. root
// is written only when this returns true.
bool FootSteps::FootStepMonitor::Watching(Agent* agent, Transform& root) {
  Scene* scene = agent->GetScene();
  const float scale = scene ? scene->mTimeScale : 1.0f;
  if (FrameClock::GetFrameTime() * scale < 1e-6f) return false;
  // Read every frame: the key is hashed once.
  static const Symbol kUseWalkAnimator("Footsteps - Use Walk Animator");
  bool useWalkAnimator = true;
  // The key defaults to true when it is absent or there is no property set.
  if (PropertySet* props = agent->mhAgentProps.GetObject()) props->GetKeyValue(kUseWalkAnimator, useWalkAnimator, 1);
  if (WalkAnimator* walker = WalkAnimator::FromAgent(agent); walker && useWalkAnimator) {
    PlaybackController* forward = walker->mpForwardController.Get();
    // A missing forward controller counts as contribution 0, so no steps are heard while the
    // animator is in use.
    const float c = forward ? forward->mEffectiveContribution : 0.0f;
    if (c < 0.9f) return false;
  }
  root = agent->GetWorldTransform();
  return true;
}

bool FootSteps::FootStepMonitor::Test(const Transform& root) {
  // The foot's offset from the agent is rotated into the agent's frame, and its y component is
  // taken as the height.
  const Vector3 d = root.mRot.Conjugate().Rotate(mpFootNode->GetGlobalPosition() - root.mTrans);
  const float h = d.y;
  if (mbFootDown) {
    if (h > mMaxHeight) mbFootDown = false;
    return false;
  }
  if (h < mMinHeight) {
    mbFootDown = true;
    return true;
  }
  return false;
}
