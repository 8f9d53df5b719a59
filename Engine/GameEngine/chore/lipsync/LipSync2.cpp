/*
 * Keeps one PhonemeAnimationData record per spoken line in mLines, keyed by the line controller's
 * address. AddAnimation creates or resets a record, hooks a completion callback onto the line and
 * calls SwitchTable. SwitchTable plays the current table through PlayTable, which gets its chore
 * from GeneratePhonemeChore: either a cached chore or one built from the animation's "Phoneme"
 * keys. OnPhonemeTable is registered in SetAgent as a property key callback and cross-fades every
 * record to a new table. When a line completes, OnLineEnded releases its record. The next Update
 * erases released records and otherwise advances the table controllers' fades.
 */
#include "chore/lipsync/LipSync2.h"

#include "animation/controller/PlaybackController.h"
#include "animation/values/KeyframedValue.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "chore/ChoreTypes.h"
#include "core/Timer.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "resource/ObjCacheMgr.h"
#include "scene/AgentModules.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <vector>

namespace {

using LipSync2LineCallback =
    Method1<LipSync2::PhonemeAnimationData, PlaybackController, Ptr<LipSync2::PhonemeAnimationData>>;

// Takes every completion callback of this record off the line controller.
void RemoveLipSync2LineCallbacks(LipSync2::PhonemeAnimationData* data, PlaybackController& line) {
  // The next link is read before the node can be unlinked and deleted, so the walk goes on past
  // it. Only this callback type aimed at this record is taken off. A callback flagged
  // kCallbackNotOwnedByList is unlinked but not deleted.
  FunctionBase* f = line.mCompletionCallbacks.GetHead();
  while (f) {
    FunctionBase* next = f->mpNext;
    if (dynamic_cast<LipSync2LineCallback*>(f) && f->GetTarget() == data) {
      line.mCompletionCallbacks.Remove(f);
      if (!(f->mCallFlags & kCallbackNotOwnedByList)) delete f;
    }
    f = next;
  }
}

// AddAnimation uses this so that each record puts only one callback on a line.
bool HasLipSync2LineCallback(LipSync2::PhonemeAnimationData* data, PlaybackController& line) {
  for (FunctionBase* f = line.mCompletionCallbacks.GetHead(); f; f = f->mpNext)
    if (dynamic_cast<LipSync2LineCallback*>(f) && f->GetTarget() == data) return true;
  return false;
}

// The "contribution" control value of a resource track, when it is a
// keyframed float.
KeyframedValue<float>* LipSync2Contribution(ChoreResource& track) {
  // The symbol is built once, on the first call.
  static const Symbol kContribution("contribution");
  return dynamic_cast<KeyframedValue<float>*>(track.FindAnimatedValue(kContribution, nullptr));
}

} // namespace

// ---------------------------------------------------------------- a line

void LipSync2::PhonemeAnimationData::InitMetaClassDescription(MetaClassDescription& d) {
  // Three slots, one for each member in the list below.
  static constinit MetaMemberDescription sMembers[3]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(PhonemeAnimationData, mpAgent), META_MEMBER(PhonemeAnimationData, mpLineController),
                  META_MEMBER(PhonemeAnimationData, mhLipSyncAnimation)});
}

void LipSync2::PhonemeAnimationData::SwitchTable(const Handle<PhonemeTable>& from, const Handle<PhonemeTable>& to) {
  // Release nulls mpLineController, so a released record never plays or fades anything again.
  if (!mpLineController) return;
  auto fade = [](PlaybackController& c, float target) {
    // The fade starts from the controller's current effective contribution. A switch made during
    // an earlier fade therefore continues from where that fade has reached, not from 0 or 1.
    c.FadeTo(kTableFadeTime, c.mEffectiveContribution, target, true, PlaybackController::eFadeEased);
  };
  // AddAnimation passes an empty handle as from, which fades nothing.
  if (auto it = mTableControllers.find(from); it != mTableControllers.end() && it->second) fade(*it->second, 0.0f);
  auto it = mTableControllers.find(to);
  // A failed PlayTable stores nothing, so a later switch to the same table tries again.
  if (it == mTableControllers.end()) PlayTable(to);
  else if (it->second) fade(*it->second, 1.0f);
}

Ptr<PlaybackController> LipSync2::PhonemeAnimationData::PlayTable(const Handle<PhonemeTable>& table) {
  // A null controller comes back when there is no table object, no line controller or no chore.
  if (!table.GetObject() || !mpLineController) return Ptr<PlaybackController>();
  Handle<Chore> hChore = GeneratePhonemeChore(table);
  Chore* chore = hChore.GetObject();
  if (!chore) return Ptr<PlaybackController>();
  Map<String, String> remap;
  // The chore's only agent, "default", is remapped to the speaker's name. The name is empty when
  // the record has no agent.
  remap[String("default")] = mpAgent ? mpAgent->GetName() : String();
  Ptr<PlaybackController> controller(new PlaybackController);
  // As a child of the line controller, the table's chore follows the line's playback.
  controller->SetParent(mpLineController);
  controller->EnableTimeSync();
  chore->CreateInstance(kChorePriority, &remap, controller);
  // Stored per table, so that a later switch back to this table fades the existing controller
  // instead of playing it again.
  mTableControllers[table] = controller;
  return controller;
}

Handle<Chore> LipSync2::PhonemeAnimationData::GeneratePhonemeChore(const Handle<PhonemeTable>& hTable) {
  PhonemeTable* table = hTable.GetObject();
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!table || !cache) return Handle<Chore>();
  // The cache name joins the animation name, the table name and ".chore", so each pair is built
  // once. The cached chore keeps the length of the line it was first built for.
  const String name = mhLipSyncAnimation.GetObjectName() + hTable.GetObjectName() + ".chore";
  if (cache->IsCached(name)) return Handle<Chore>(name);
  Animation* animation = mhLipSyncAnimation.GetObject();
  static const Symbol kPhoneme("Phoneme");
  AnimationValueInterfaceBase* track = animation ? animation->FindAnimatedValue(kPhoneme, nullptr, 0) : nullptr;
  // The track must hold PhonemeKey values; any other value type yields no chore.
  if (!track || track->GetValueDescription() != GetMetaClassDescription<PhonemeKey>()) return Handle<Chore>();
  // Called with null buffers, this gets only the key count; the second call below fills the
  // buffers.
  const int count = track->GetKeys(nullptr, nullptr, nullptr);
  if (count < 1) return Handle<Chore>();
  // The table's dependent resources are loaded before its entry animations are named below.
  PerformMetaOperation(table, GetMetaClassDescription<PhonemeTable>(), nullptr, eMetaOperation_LoadDependentResources,
                       nullptr);
  std::vector<float> times(static_cast<size_t>(count), 0.0f);
  std::vector<PhonemeKey> keys(static_cast<size_t>(count));
  track->GetKeys(times.data(), nullptr, keys.data());

  auto* chore = new Chore();
  chore->mName = name;
  chore->AddAgent(String("default"));
  ChoreAgent* agent = chore->GetAgent(0);
  const float length = mpLineController ? mpLineController->GetLength() : 0.0f;
  static const Symbol kDefault("Default");
  // Priority starts at 1 and rises only when a key lies later than every key seen so far. Keys at
  // the same time share a level, and later keys rank above earlier ones. For example, times 0,
  // 0.5, 0.5, 1.2 give priorities 1, 2, 2, 3. The rest track takes 0, below all of them.
  int32_t priority = 1;
  float latest = 0.0f, holdEnd = 0.0f;
  for (int i = 0; i < count; ++i) {
    const float t = times[size_t(i)];
    const PhonemeKey& key = keys[size_t(i)];
    // A key after the line's end would run backwards once squeezed; one
    // exactly at the end squeezes to nothing there and still counts.
    if (key.mPhoneme == kDefault || t > length) continue;
    if (t > latest) {
      ++priority;
      latest = t;
    }
    const int32_t index = chore->AddResource(table->GetEntryAnimation(key.mPhoneme).GetName(), 0);
    // A track just added is on no agent's list yet: appended without the
    // search AddResourceIndex makes, which over a long line would compare
    // every track with every earlier one.
    agent->mResources.Append(index);
    ChoreResource* resource = chore->GetResource(index);
    resource->SetPriority(priority);
    // A key running past the line is squeezed to end with it. With t at
    // most the length, the squeeze happens only when total is above 0, and
    // s lies within 0..1.
    const float fadeIn = key.mFadeInTime, hold = key.mHoldTime, total = fadeIn + hold + key.mFadeOutTime;
    float s = 1.0f;
    // For example, with length 2.0, t 1.5, fades of 0.2 and 0.4 and a hold of 0.4, total is 1.0.
    // Then s = 0.5, and the keys fall at 1.5, 1.6, 1.8 and 2.0.
    if (length < t + total) s = (length - t) / total;
    if (KeyframedValue<float>* contribution = LipSync2Contribution(*resource)) {
      const float k = key.mTargetContribution;
      contribution->AddKey(t, 0.0f, eTangentFlat);
      contribution->AddKey(t + fadeIn * s, k, eTangentSmooth);
      contribution->AddKey(t + (fadeIn + hold) * s, k, eTangentSmooth);
      contribution->AddKey(t + total * s, 0.0f, eTangentFlat);
      // holdEnd ends up as the hold end of the last key processed that has a contribution track.
      // It stays 0 when no key has one.
      holdEnd = t + (fadeIn + hold) * s;
    }
  }
  chore->SetLength(length);
  // The rest pose ramps in over the first 0.25 s and out over the 0.25 s before holdEnd. For
  // example, holdEnd 1.8 gives keys at 0, 0.25, 1.55 and 1.8.
  const int32_t rest = chore->AddResource(table->GetEntryAnimation(kDefault).GetName(), 0);
  ChoreResource* restTrack = chore->GetResource(rest);
  restTrack->SetPriority(0);
  if (KeyframedValue<float>* contribution = LipSync2Contribution(*restTrack)) {
    contribution->AddKey(0.0f, 0.0f, eTangentFlat);
    contribution->AddKey(0.25f, 1.0f, eTangentFlat);
    contribution->AddKey(holdEnd - 0.25f, 1.0f, eTangentFlat);
    contribution->AddKey(holdEnd, 0.0f, eTangentFlat);
  }
  // This track is added through AddResourceIndex, which performs the search the loop avoids.
  agent->AddResourceIndex(rest);
  // The chore is handed to the cache under the built name, so the next request for this pair finds
  // it through IsCached.
  HandleObjectInfo* info = cache->AddCachedObject(name, chore);
  return Handle<Chore>(info);
}

void LipSync2::PhonemeAnimationData::Release() {
  for (auto& [table, controller] : mTableControllers) {
    if (!controller) continue;
    // Each table controller's chore instances are removed one by one until the call reports that
    // nothing was removed.
    while (controller->RemoveObjData<ChoreInst>(Symbol())) {
    }
  }
  mTableControllers.clear();
  if (PlaybackController* line = mpLineController.Get()) RemoveLipSync2LineCallbacks(this, *line);
  // A null controller marks the record for erasure by the next Update.
  mpLineController = nullptr;
}

// The record stays in mLines until Update erases it.
void LipSync2::PhonemeAnimationData::OnLineEnded(PlaybackController&) { Release(); }

// ---------------------------------------------------------------- module

void LipSync2::InitMetaClassDescription(MetaClassDescription& d) {
  // mpAgent is described by hand, through its offset, as a Ptr<PtrBase>.
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers,
                 {MetaMemberRow{"mpAgent", int32_t(offsetof(LipSync2, mpAgent)), GetMetaClassDescription<Ptr<PtrBase>>},
                  META_MEMBER(LipSync2, mhPhonemeTable)});
}

LipSync2::~LipSync2() {
  // Every property callback aimed at this module is dropped first, then each record is released.
  // Afterwards no line callback points into the map that is about to be freed.
  if (Agent* agent = mpAgent.Get())
    if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
  for (auto& [line, data] : mLines) data.Release();
  mLines.clear();
  mhPhonemeTable.Clear();
  mpAgent = nullptr;
}

void LipSync2::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  // A module is attached only to an agent whose properties include this module template and which
  // has a node.
  if (!agent || !AgentModules::HasModule(*agent, moduleTemplate)) return;
  Node* node = agent->GetNode();
  if (!node) return;
  auto* module = new LipSync2();
  module->SetAgent(agent);
  // It is stored as node object data under the empty symbol, which is the symbol FromAgent looks
  // it up by.
  node->AddObjData(module, Symbol());
}

LipSync2* LipSync2::FromAgent(Agent* agent) {
  Node* node = agent ? agent->GetNode() : nullptr;
  return node ? node->GetObjData<LipSync2>(Symbol(), false) : nullptr;
}

void LipSync2::SetAgent(const Ptr<Agent>& agent) {
  // Callbacks on the old agent's properties are removed first, so switching agents never leaves
  // two registrations behind.
  if (Agent* old = mpAgent.Get())
    if (PropertySet* props = old->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
  mpAgent = agent;
  PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
  if (!props) return;
  props->AddKeyCallback(Symbol("Phoneme Table"),
                        new Method1<LipSync2, Handle<PhonemeTable>, Ptr<LipSync2>>(this, &LipSync2::OnPhonemeTable));
  // The call comes after the key callback is added, so the new callback is among those called.
  props->CallAllCallbacks(this);
}

void LipSync2::AddAnimation(const Handle<Animation>& animation, const Ptr<PlaybackController>& line) {
  if (!animation.GetObject() || !line) return;
  // The key is the raw controller address, and operator[] creates an empty record for a new line.
  PhonemeAnimationData& data = mLines[line.Get()];
  // A record whose line ended this frame is still here; a new controller
  // at the same address starts afresh.
  if (!data.mpLineController) data = PhonemeAnimationData();
  data.mpLineController = line;
  // One callback per record: a second would be deleted by the first's
  // release while the list walks to it.
  if (!HasLipSync2LineCallback(&data, *line))
    line->mCompletionCallbacks.PushBack(new LipSync2LineCallback(&data, &PhonemeAnimationData::OnLineEnded));
  // Only a fresh record takes the agent and animation. A second call for a live line keeps its
  // first animation and only switches tables.
  if (!data.mpAgent) {
    data.mpAgent = mpAgent;
    data.mhLipSyncAnimation = animation;
  }
  // With an empty from, this plays or fades in only the current table. If no table has been set
  // yet, PlayTable returns null and nothing plays.
  data.SwitchTable(Handle<PhonemeTable>(), mhPhonemeTable);
}

void LipSync2::OnPhonemeTable(const Handle<PhonemeTable>& table) {
  if (table.IsEmpty() || !table.GetObject()) return;
  // Delivering the same table again does nothing, so no fade restarts.
  if (table == mhPhonemeTable) return;
  // The loop runs before mhPhonemeTable is replaced, so each record fades out the old table.
  for (auto& [line, data] : mLines) data.SwitchTable(mhPhonemeTable, table);
  mhPhonemeTable = table;
}

void LipSync2::Update(float dt) {
  for (auto it = mLines.begin(); it != mLines.end();) {
    PhonemeAnimationData& data = it->second;
    if (!data.mpLineController) {
      // Erasing inside the loop takes the iterator that erase returns, so the walk stays valid.
      it = mLines.erase(it);
      continue;
    }
    // Only controllers flagged as fading are advanced, by dt from their current effective time.
    for (auto& [table, controller] : data.mTableControllers)
      if (controller && controller->HasFlag(PlaybackController::kFading))
        controller->UpdateFade(controller->GetEffectiveTime(), dt);
    ++it;
  }
}

// The frame time is used as dt.
void LipSync2::PeriodicCall() { Update(FrameClock::GetFrameTime()); }
