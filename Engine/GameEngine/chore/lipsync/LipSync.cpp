/*
 * Plays key-driven lip sync on an agent by keeping one TableEntry per phoneme table seen, keyed by
 * table name. Each entry mixes every phoneme instance's animation values into one mix animation,
 * which plays on the agent's node under the table's controller. A key fetches an idle instance of
 * its phoneme, or makes one, and appends it to the entry's playing list. Each frame, Update walks
 * that list from oldest to newest, shaping each instance's contribution with the envelope and
 * returning finished ones to the idle multimap. SetAgent must run first: it registers the property
 * callbacks that drive everything else.
 */
#include "chore/lipsync/LipSync.h"

#include "animation/AnimationMixer.h"
#include "animation/SkeletonPoseCompoundValue.h"
#include "animation/agents/AnimationManager.h"
#include "animation/controller/PlaybackController.h"
#include "chore/ChoreTypes.h"
#include "chore/lipsync/LipSync2.h"
#include "core/Set.h"
#include "core/Timer.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "meta/propertyset/PropertySetFile.h"
#include "scene/AgentModules.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

namespace {

// CreatePhonemeInstance gathers values of kind 3 into one compound pose and gives that pose kind
// 8.
constexpr int kLipSyncKindBonePose = 3;
constexpr int kLipSyncKindSkeletonPose = 8;

template <class T>
void AddLipSyncCallback(PropertySet* props, const char* key, LipSync* owner, void (LipSync::*fn)(const T&)) {
  props->AddKeyCallback(Symbol(key), new Method1<LipSync, T, Ptr<LipSync>>(owner, fn));
}

// The value's mixer in the mix animation (same name, type and kind), made
// and appended when missing; the value then plays in it under controller
// at full weight.
bool MixLipSyncValue(Animation& mix, AnimationValueInterfaceBase* value, PlaybackController* controller) {
  MetaClassDescription* type = value->GetValueDescription();
  if (!type) return false;
  // The lookup matches name, type and kind, so two values sharing a name but differing in kind get
  // separate mixers.
  AnimationValueInterfaceBase* mixer = mix.FindAnimatedValue(value->mName, type, value->GetValueKind());
  if (!mixer) {
    CreateAnimMixerInfo info;
    // A type whose meta operation leaves mpMixer null cannot be mixed, and the value is dropped
    // with false.
    PerformMetaOperation(nullptr, type, nullptr, eMetaOperation_CreateAnimMixer, &info);
    if (!info.mpMixer) return false;
    info.mpMixer->mName = value->mName;
    info.mpMixer->mFlags = value->mFlags & ~AnimationValueInterfaceBase::kFlagOwnedByMixer;
    mix.mValues.Append(Ptr<AnimationValueInterfaceBase>(info.mpMixer));
    mixer = info.mpMixer;
  }
  mixer->AddValue(controller, value, kDefaultContributions.data(), 1);
  return true;
}

} // namespace

// ---------------------------------------------------------------- entries

LipSync::TableEntry::~TableEntry() {
  // The table controller goes first; phoneme controllers are its children.
  if (mpController) mpController->Kill();
  // The mixers go first: their records hold the instances' controllers.
  mMixAnimation.ReleaseValues();
  auto release = [](PhonemeInstance* instance) {
    if (!instance) return;
    if (PlaybackController* c = instance->mpController.Get())
      if (!c->HasFlag(PlaybackController::kNeverAdvance)) c->Kill();
    instance->mpController = nullptr;
    delete instance;
  };
  // The next pointer is read before release, because release deletes the instance.
  for (PhonemeInstance* p = mpOldest; p;) {
    PhonemeInstance* newer = p->mpNewer;
    release(p);
    p = newer;
  }
  // Idle slots may hold null, as CreateTableEntry stores failed instances; release skips those.
  for (auto& [phoneme, instance] : mIdle) release(instance);
  mIdle.clear();
  mpController = nullptr;
  mhTable = HandleLock<PhonemeTable>();
}

LipSync::PhonemeInstance* LipSync::TableEntry::CreatePhonemeInstance(Symbol phoneme, const Ptr<Agent>& agent) {
  PhonemeTable* table = mhTable.GetObject();
  if (!table) return nullptr;
  const String name = table->GetAnimationName(phoneme);
  // A phoneme without an animation name in the table yields no instance.
  if (name.empty()) return nullptr;
  Ptr<PlaybackController> controller(new PlaybackController);
  controller->SetName(Symbol(name));
  controller->SetParent(mpController);
  controller->SetFlag(PlaybackController::kLooping);
  // A new instance starts silent; only Update's envelope raises its contribution.
  controller->SetContribution(0.0f);
  controller->SetLength(table->GetAnimationLength(phoneme));
  controller->SetPriority(mpController ? mpController->mPriority : kTablePriority);
  Ptr<Animation> animation = table->GetAnimation(phoneme, agent, controller);
  // The controller is killed so a failed phoneme leaves nothing playing under the table
  // controller.
  if (!animation) {
    controller->Kill();
    return nullptr;
  }
  auto* instance = new PhonemeInstance;
  instance->mpController = controller;
  instance->mPhoneme = phoneme;
  // Bone tracks of one phoneme play as one pose.
  SkeletonPoseCompoundValue* pose = nullptr;
  // For example, three bone tracks and one other value become one pose holding three tracks plus
  // one separate mixer, both played under this controller.
  for (int32_t i = 0; i < animation->mValues.size(); ++i) {
    AnimationValueInterfaceBase* value = animation->mValues[i].Get();
    if (!value) continue;
    if (value->GetValueKind() == kLipSyncKindBonePose) {
      if (!pose) {
        pose = new SkeletonPoseCompoundValue();
        pose->mName = Symbol("SkeletonPose");
        pose->SetValueKind(kLipSyncKindSkeletonPose);
        pose->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
      }
      pose->AddValue(value, 1.0f);
      continue;
    }
    MixLipSyncValue(mMixAnimation, value, controller.Get());
  }
  // A pose no mixer took has no other owner.
  if (pose && !MixLipSyncValue(mMixAnimation, pose, controller.Get())) delete pose;
  return instance;
}

LipSync::PhonemeInstance* LipSync::TableEntry::Activate(Symbol phoneme, const Ptr<Agent>& agent) {
  PhonemeInstance* instance = nullptr;
  // The multimap may hold several waiting instances of one phoneme; this takes the first one
  // found.
  auto it = mIdle.find(phoneme);
  if (it != mIdle.end()) {
    instance = it->second;
    mIdle.erase(it);
  } else {
    instance = CreatePhonemeInstance(phoneme, agent);
  }
  if (!instance) return nullptr;
  instance->mpController->Play();
  // Appends at the newest end; an empty list also gets its oldest set here.
  instance->mpOlder = mpNewest;
  instance->mpNewer = nullptr;
  if (mpNewest) mpNewest->mpNewer = instance;
  else mpOldest = instance;
  mpNewest = instance;
  ++mActiveCount;
  return instance;
}

// The instance must currently be in the playing list, since its links are trusted as they stand.
void LipSync::TableEntry::Deactivate(PhonemeInstance* instance) {
  if (instance->mpOlder) instance->mpOlder->mpNewer = instance->mpNewer;
  else mpOldest = instance->mpNewer;
  if (instance->mpNewer) instance->mpNewer->mpOlder = instance->mpOlder;
  else mpNewest = instance->mpOlder;
  instance->mpOlder = instance->mpNewer = nullptr;
  --mActiveCount;
  PlaybackController* c = instance->mpController.Get();
  c->Stop();
  // Timings are zeroed and priority dropped back to kTablePriority, so a reused instance carries
  // nothing from the key OnPhonemeKey gave it.
  instance->mTime = instance->mFadeInTime = instance->mHoldTime = instance->mFadeOutTime = 0.0f;
  instance->mTargetContribution = 0.0f;
  c->SetContribution(0.0f);
  c->SetPriority(kTablePriority);
  mIdle.emplace(instance->mPhoneme, instance);
}

// Horner form of the cubic: u=0 gives p1 and u=1 gives p2. For a fade-in (0,0,k,k) at u=0.5 it
// gives 0.5k. For a hold (0,k,k,0) at u=0.5 it gives 1.125k, a bulge above the target between the
// hold's ends.
float LipSync::Envelope(float p0, float p1, float p2, float p3, float u) {
  const float k3 = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
  const float k2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
  const float k1 = -0.5f * p0 + 0.5f * p2;
  const float k0 = p1;
  return ((k3 * u + k2) * u + k1) * u + k0;
}

void LipSync::TableEntry::Update(float dt) {
  // The next pointer is saved first, because Deactivate unlinks p.
  for (PhonemeInstance* p = mpOldest; p;) {
    PhonemeInstance* newer = p->mpNewer;
    const float fadeIn = p->mFadeInTime, hold = p->mHoldTime;
    const float total = fadeIn + hold + p->mFadeOutTime;
    const float k = p->mTargetContribution;
    // An instance with zero total skips evaluation and is deactivated at once.
    if (p->mTime < total) {
      float c0, c1, c2, c3, u;
      // Each division only runs when its phase is reached, and a phase is reached only with a
      // positive length, so zero-length phases never divide by zero.
      if (p->mTime < fadeIn) {
        c0 = 0.0f, c1 = 0.0f, c2 = k, c3 = k;
        u = p->mTime / fadeIn;
      } else if (p->mTime < fadeIn + hold) {
        c0 = 0.0f, c1 = k, c2 = k, c3 = 0.0f;
        u = (p->mTime - fadeIn) / hold;
      } else {
        c0 = k, c1 = k, c2 = 0.0f, c3 = 0.0f;
        u = (p->mTime - fadeIn - hold) / p->mFadeOutTime;
      }
      u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
      p->mpController->SetContribution(Envelope(c0, c1, c2, c3, u));
      // Time advances after evaluation, so a key's first frame is sampled at time 0. With phases
      // 0.2/0.3/0.2 and dt 0.1, frames sample at 0 through about 0.6, and the instance leaves once
      // time reaches about 0.7.
      p->mTime += dt;
    }
    if (p->mTime >= total) Deactivate(p);
    p = newer;
  }
}

// ---------------------------------------------------------------- module

void LipSync::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  SetMetaMembers(
      d, sMembers,
      {MetaMemberRow{"mAgent", int32_t(offsetof(LipSync, mAgent)), GetMetaClassDescription<Ptr<PtrBase>>},
       MetaMemberRow{"mCurrentTable", int32_t(offsetof(LipSync, mCurrentTable)), GetMetaClassDescription<Ptr<PtrBase>>},
       META_MEMBER(LipSync, mCurrentKey)});
}

// Callbacks are removed so the agent's property set no longer calls into this object once it is
// gone.
LipSync::~LipSync() {
  mCurrentTable = nullptr;
  mTables.clear();
  if (Agent* agent = mAgent.Get())
    if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
  mAgent = nullptr;
  // Controllers left unreferenced by the killed entries are purged here.
  PlaybackController::PurgeUnreferenced();
}

void LipSync::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  if (!agent || !AgentModules::HasModule(*agent, moduleTemplate)) return;
  Node* node = agent->GetNode();
  if (!node) return;
  auto* module = new LipSync();
  module->SetAgent(agent);
  // The node holds the module under the empty Symbol; FromAgent looks it up under the same key.
  node->AddObjData(module, Symbol());
}

void LipSync::CreateModuleProps(PropertySet& props) {
  const PhonemeKey rest;
  const Handle<PhonemeTable> noTable;
  const bool on = true;
  const AnimOrChore none;
  props.SetKeyValue(Symbol("Phoneme"), &rest, true);
  props.SetKeyValue(Symbol("Phoneme Override"), &rest, true);
  props.SetKeyValue(Symbol("Phoneme Table"), &noTable, true);
  props.SetKeyValue(Symbol("Phoneme Enable"), &on, true);
  props.SetKeyValue(Symbol("Mumble Mouth Animation"), &none, true);
  props.SetKeyValue(Symbol("Phoneme Base Animation"), &none, true);
}

bool LipSync::CreateModuleProps() {
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}

LipSync* LipSync::FromAgent(Agent* agent) {
  Node* node = agent ? agent->GetNode() : nullptr;
  return node ? node->GetObjData<LipSync>(Symbol(), false) : nullptr;
}

void LipSync::SetAgent(const Ptr<Agent>& agent) {
  // Callbacks on the previous agent are removed first, so switching agents leaves no stale
  // registrations.
  if (Agent* old = mAgent.Get()) {
    if (PropertySet* props = old->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
    mAgent = nullptr;
  }
  mAgent = agent;
  PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
  if (!props) return;
  AddLipSyncCallback<PhonemeKey>(props, "Phoneme", this, &LipSync::OnPhonemeKey);
  // Both keys go to OnPhonemeKey; whichever was set last starts its phoneme.
  AddLipSyncCallback<PhonemeKey>(props, "Phoneme Override", this, &LipSync::OnPhonemeKey);
  AddLipSyncCallback<Handle<PhonemeTable>>(props, "Phoneme Table", this, &LipSync::OnPhonemeTable);
  AddLipSyncCallback<bool>(props, "Phoneme Enable", this, &LipSync::OnEnable);
  // Fires the new callbacks with the current values, so the existing table, enable state and keys
  // apply at once.
  props->CallAllCallbacks(this);
}

void LipSync::OnPhonemeKey(const PhonemeKey& key) {
  // The key is recorded even when no table is current, but then nothing plays.
  mCurrentKey = key;
  if (!mCurrentTable) return;
  PhonemeInstance* instance = mCurrentTable->Activate(key.mPhoneme, mAgent);
  if (!instance) return;
  instance->mTargetContribution = key.mTargetContribution;
  instance->mFadeInTime = key.mFadeInTime;
  instance->mHoldTime = key.mHoldTime;
  instance->mFadeOutTime = key.mFadeOutTime;
  instance->mTime = 0.0f;
  // Each key outranks the one before it: 11100, then 11200, and so on, until Update resets the
  // count once nothing plays.
  instance->mpController->SetPriority(mNextPriority);
  mNextPriority += kKeyPriorityStep;
}

void LipSync::OnPhonemeTable(const Handle<PhonemeTable>& table) {
  // Only names are compared, so another handle to a table with the same name changes nothing.
  if (mCurrentTable && mCurrentTable->mhTable.GetObjectName() == table.GetObjectName()) return;
  // Dropping the current table keeps its entry; Update erases it once it falls quiet.
  if (table.IsEmpty() || !table.GetObject()) {
    mCurrentTable = nullptr;
    return;
  }
  const String name = table.GetObjectName();
  auto it = mTables.find(name);
  if (it != mTables.end()) {
    // A stored entry becomes current again without being re-applied; only a new entry goes through
    // ApplyTableEntry.
    mCurrentTable = it->second.get();
    return;
  }
  TableEntry* entry = CreateTableEntry(table);
  if (!entry) {
    mCurrentTable = nullptr;
    return;
  }
  mTables[name].reset(entry);
  mCurrentTable = entry;
  ApplyTableEntry(entry);
}

void LipSync::OnEnable(const bool& on) {
  if (on == mbEnabled) return;
  mbEnabled = on;
  // Every table's controller follows the flag, not just the current one; new entries take it from
  // mbEnabled in CreateTableEntry.
  for (auto& [name, entry] : mTables)
    if (entry->mpController) entry->mpController->SetContribution(on ? 1.0f : 0.0f);
}

LipSync::TableEntry* LipSync::CreateTableEntry(const Handle<PhonemeTable>& table) {
  PhonemeTable* loaded = table.GetObject();
  if (!loaded) return nullptr;
  auto* entry = new TableEntry;
  Ptr<PlaybackController> controller(new PlaybackController);
  controller->SetName(Symbol(table.GetObjectName()));
  controller->SetLength(1.0f);
  controller->SetContribution(mbEnabled ? 1.0f : 0.0f);
  controller->SetFlag(PlaybackController::kLooping);
  controller->SetPriority(kTablePriority);
  entry->mpController = controller;
  // The lock holds the table for as long as the entry lives.
  entry->mhTable = HandleLock<PhonemeTable>(table.GetHandleObjectInfo());
  Set<Symbol> phonemes;
  loaded->CollectAnimatedPhonemes(phonemes);
  // A phoneme without an instance keeps its place with none: the first key
  // takes that out and shows nothing; a later key tries again.
  for (const Symbol& phoneme : phonemes) entry->mIdle.emplace(phoneme, entry->CreatePhonemeInstance(phoneme, mAgent));
  return entry;
}

void LipSync::ApplyTableEntry(TableEntry* entry) {
  Node* node = mAgent ? mAgent->GetNode() : nullptr;
  if (!entry || !node) return;
  AnimationManager* manager = node->GetAnimationManager(Symbol(), true);
  manager->mpAgent = mAgent;
  // The mix animation stays inside the entry, and the manager plays it under the entry's
  // controller.
  manager->ApplyAnimation(entry->mpController, Ptr<Animation>(&entry->mMixAnimation),
                          AnimationManager::kTargetSkeleton | AnimationManager::kTargetMesh);
  entry->mpController->Play();
}

void LipSync::Update(float dt) {
  for (auto& [name, entry] : mTables) entry->Update(dt);
  int32_t playing = 0;
  for (auto it = mTables.begin(); it != mTables.end();) {
    TableEntry* entry = it->second.get();
    playing += entry->mActiveCount;
    // An entry is dropped only when it is both not current and has no instance playing; its
    // destructor then kills its controllers.
    if (entry != mCurrentTable && entry->mActiveCount == 0) it = mTables.erase(it);
    else ++it;
  }
  // With nothing playing anywhere, key priorities restart from kFirstKeyPriority.
  if (playing == 0) mNextPriority = kFirstKeyPriority;
}

void LipSync::PeriodicCall() { Update(FrameClock::GetFrameTime()); }

void InstallLipSyncModules() {
  // Both lip-sync rows are filled here: one by this module and one by LipSync2.
  AgentModules::RegisterHook(AgentModules::eRowLipSync, &LipSync::AttachToAgent);
  AgentModules::RegisterHook(AgentModules::eRowLipSync2, &LipSync2::AttachToAgent);
}
