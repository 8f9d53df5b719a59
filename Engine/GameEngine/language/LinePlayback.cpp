/*
 * Sets up a playing line on its chore track, for first-generation LanguageResource and
 * second-generation LanguageRes lines. Both create-value handlers first run StartLine on the
 * track's PlaybackController (priority, voice flag, dialog instance record, subtitle), then pass
 * the line's animation and voice their own create-value operation with the same ChoreAgentInst.
 * The second-generation handler follows an id alias, falls back to a mumble animation when the
 * line has none, and hands lip-sync either to the LipSync 2 hook or to the animation plus the
 * phoneme base animation. LanguageResSetupChoreResource readies time and contribution values and
 * loads the animation and voice.
 */
#include "language/LinePlayback.h"

#include "animation/controller/AnimOrChore.h"
#include "animation/controller/PlaybackController.h"
#include "animation/values/KeyframedValue.h"
#include "app/EngineKeys.h"
#include "chore/ChoreAgentInst.h"
#include "chore/ChoreResource.h"
#include "chore/ChoreTypes.h"
#include "dialog/ids/DialogInstanceID.h"
#include "language/LanguageDB.h"
#include "language/LanguageHooks.h"
#include "language/LanguageRes.h"
#include "language/LanguageResource.h"
#include "language/Subtitle.h"
#include "meta/MetaOperation.h"
#include "meta/propertyset/PropertySet.h"
#include "scene/agent/Agent.h"
#include "sound/Sound.h"
#include "sound/SoundData.h"

#include <cstdint>
#include <functional>

namespace {

bool& LipSync2Flag() {
  // A function-local static, so the flag is false until SetLipSync2Enabled changes it.
  static bool sEnabled = false;
  return sEnabled;
}

// Chore-resource flag bits a line track reads.
constexpr int32_t kNoLipSync = 0x2;
constexpr int32_t kBeginsSequence = 0x100;
constexpr int32_t kEndsSequence = 0x200;
constexpr int32_t kNoMouthAnimation = 0x400;
constexpr int kLinePriority = 10000;

// What every line does first on its track's controller: the voice priority
// and flag, the dialog instance that plays it (from the runtime's hook),
// and its subtitle, shown by display and then owned by the controller.
// Answers the track's flags.
int32_t StartLine(PlaybackController& controller, ChoreAgentInst& instance,
                  const std::function<int32_t()>& dialogInstance, const std::function<void(Subtitle&)>& display) {
  controller.SetPriority(kLinePriority);
  controller.SetFlag(PlaybackController::kSoundVoice);
  // A missing hook counts as -1, and -1 adds no dialog-instance record.
  if (const int32_t id = dialogInstance ? dialogInstance() : -1; id != -1) {
    auto* record = new DialogInstanceID;
    record->mID = id;
    controller.AddObjData(record, Symbol(DialogInstanceObjDataName()));
  }
  // A track with no current resource reads as flags 0: no sequence bits, and lip-sync allowed.
  const int32_t trackFlags = instance.mpCurrentResource ? instance.mpCurrentResource->mFlags.mFlags : 0;
  auto* subtitle = new Subtitle;
  // Only the begin and end sequence bits are copied onto the subtitle; the lip-sync bits reach the
  // caller through the return value.
  if (trackFlags & kBeginsSequence) subtitle->mSequenceFlags |= Subtitle::kBeginsSequence;
  if (trackFlags & kEndsSequence) subtitle->mSequenceFlags |= Subtitle::kEndsSequence;
  subtitle->mSequenceName = instance.mChoreName;
  display(*subtitle);
  controller.AddObjData(subtitle, Symbol(NextAnonymousObjDataName()));
  return trackFlags;
}

} // namespace

bool IsLipSync2Enabled() { return LipSync2Flag(); }
void SetLipSync2Enabled(bool enabled) { LipSync2Flag() = enabled; }

int LanguageResourceCreateChoreValues(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* line = static_cast<LanguageResource*>(object);
  auto* instance = static_cast<ChoreAgentInst*>(userData);
  PlaybackController* controller = instance ? instance->mpCurrentResourceController.Get() : nullptr;
  if (!controller || !line) return eMetaOpNotHandled;
  const int32_t trackFlags =
      StartLine(*controller, *instance, GetLanguageHooks().currentBranchInstanceID, [&](Subtitle& subtitle) {
        // The subtitle gets a handle made from the line's resource name rather than the line
        // pointer itself.
        subtitle.DisplayLanguageResource(controller, Handle<LanguageResource>(line->GetResourceName()));
      });

  const bool silent = line->HasFlag(LanguageResource::eIsSilent);
  // Lip-sync is skipped when the track carries either bit or the line is silent; for example,
  // track flags 0x400 skip the animation while the voice below still plays unless the line is
  // silent.
  if (!(trackFlags & (kNoLipSync | kNoMouthAnimation)) && !silent) {
    const Handle<Animation> animation = line->GetAnimation();
    // The concrete description lets a derived animation type handle the operation.
    if (Animation* anim = animation.IsEmpty() ? nullptr : animation.GetObject())
      PerformMetaOperation(anim, anim->GetConcreteMetaClassDescription(), nullptr, eMetaOperation_CreateValue,
                           instance);
  }
  const Handle<SoundData> voice = line->GetVoiceSound();
  if (SoundData* sound = voice.IsEmpty() ? nullptr : voice.GetObject(); sound && !silent)
    PerformMetaOperation(sound, GetMetaClassDescription<SoundData>(), nullptr, eMetaOperation_CreateValue, instance);
  // Done is answered even when neither animation nor voice was passed on.
  return eMetaOpDone;
}

namespace {

template <class T>
bool IsPresent(const Handle<T>& handle) {
  // Stricter than IsEmpty: a handle whose object is not present also fails.
  return !handle.IsEmpty() && handle.GetHandleObjectPointer() != nullptr;
}

// Operation 3 of the object's own type (a derived animation answers for
// itself).
void PassToAnimation(const Handle<Animation>& handle, ChoreAgentInst* instance) {
  if (Animation* animation = handle.IsEmpty() ? nullptr : handle.GetObject())
    PerformMetaOperation(animation, animation->GetConcreteMetaClassDescription(), nullptr, eMetaOperation_CreateValue,
                         instance);
}

void PassToChore(const Handle<Chore>& handle, ChoreAgentInst* instance) {
  // The chore's object pointer is used as is, with the Chore description.
  if (void* chore = handle.IsEmpty() ? nullptr : handle.GetHandleObjectPointer())
    PerformMetaOperation(chore, GetMetaClassDescription<Chore>(), nullptr, eMetaOperation_CreateValue, instance);
}

// The key in effect at t: the last at or before it, else the first.
template <class T>
const T* KeyAt(KeyframedValue<T>& value, float t) {
  // With keys at times 0, 2 and 5 in order, t = 3 gives the key at 2 and t = -1 gives the first
  // key; no keys give null.
  if (value.mSamples.mSize == 0) return nullptr;
  const T* found = &value.mSamples[0].mValue;
  for (int32_t i = 0; i < value.mSamples.mSize && value.mSamples[i].mTime <= t; ++i) found = &value.mSamples[i].mValue;
  return found;
}

template <class T>
KeyframedValue<T>* ControlValue(ChoreResource* resource, const char* name) {
  if (!resource) return nullptr;
  // Null when there is no resource, no animated value of that name and type, or a value that is
  // not keyframed.
  return dynamic_cast<KeyframedValue<T>*>(
      resource->GetControlAnimation().FindAnimatedValue(Symbol(name), GetMetaClassDescription<T>(), 0));
}

// The start of the current track's only block; false unless there is
// exactly one.
bool SingleBlockStart(ChoreAgentInst& instance, float& start) {
  DCArray<float> starts;
  // With no hook the list stays empty and the answer is false.
  if (const auto& blocks = GetLanguageHooks().trackBlockStarts) blocks(instance, starts);
  if (starts.mSize != 1) return false;
  start = starts[0];
  return true;
}

// kStop ends the caller's set-up at once, voice included; kChosen goes on with whatever the mumble
// then holds, which may be nothing.
enum class Mumble { kChosen, kStop };

// Step 12: the mumble animation of a line without a lip-sync file.
Mumble FindMumble(ChoreAgentInst& instance, Agent& agent, AnimOrChore& mumble) {
  const auto& agentResource = GetLanguageHooks().agentResource;
  ChoreResource* resource = agentResource ? agentResource(instance) : nullptr;
  // A keyed mumble on the control animation wins outright; the agent properties and the style are
  // read only without it.
  if (auto* keyed = ControlValue<AnimOrChore>(resource, "Mumble Mouth Animation")) {
    float start = 0.0f;
    if (!SingleBlockStart(instance, start)) return Mumble::kStop;
    const AnimOrChore* key = KeyAt(*keyed, start);
    if (!key) return Mumble::kStop;
    mumble = *key;
    return Mumble::kChosen;
  }
  if (PropertySet* props = agent.GetAgentProps().GetObject()) {
    AnimOrChore fromProps;
    // The property value replaces the mumble only when the key is read.
    if (props->GetKeyValue<AnimOrChore>(Symbol("Mumble Mouth Animation"), fromProps, 1)) mumble = fromProps;
  }
  if (auto* style = ControlValue<String>(resource, "Style Idle")) {
    float start = 0.0f;
    if (!SingleBlockStart(instance, start)) return Mumble::kStop;
    const String* key = KeyAt(*style, start);
    const auto& styleMumble = GetLanguageHooks().styleMumble;
    AnimOrChore fromStyle;
    // A missing or refusing style hook stops set-up; the hook is asked even without a key, but its
    // answer is used only when a key was found and the answer is valid.
    if (!styleMumble || !styleMumble(instance, key ? *key : String(), fromStyle)) return Mumble::kStop;
    if (key && fromStyle.IsValid()) mumble = fromStyle;
  }
  return Mumble::kChosen;
}

} // namespace

int LanguageResCreateChoreValues(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* line = static_cast<LanguageRes*>(object);
  auto* instance = static_cast<ChoreAgentInst*>(userData);
  PlaybackController* controller = instance ? instance->mpCurrentResourceController.Get() : nullptr;
  if (!controller || !line) return eMetaOpNotHandled;
  const int32_t trackFlags =
      StartLine(*controller, *instance, GetLanguageHooks().currentDialogInstanceID, [&](Subtitle& subtitle) {
        subtitle.DisplayLanguageRes(controller, Handle<LanguageRes>(line->GetResourceName()));
      });

  // The alias is followed after the subtitle is set up, so the subtitle names the track's own line
  // while lip-sync and voice come from the alias target; an alias no database holds ends set-up
  // here.
  if (line->mIDAlias != 0) line = LanguageDB::FindLanguageResGlobal(line->mIDAlias, nullptr, true);
  Agent* agent = instance->mpAgent;
  if (!line || !agent) return eMetaOpDone;
  // Silence is read from the line after any alias.
  const bool silent = line->HasFlag(LanguageRes::eIsSilent);

  // These track bits skip the mumble and the phoneme base too, but not the voice.
  if (!(trackFlags & (kNoLipSync | kNoMouthAnimation))) {
    Handle<Animation> lipSync = line->GetAnimation();
    if (!IsPresent(lipSync)) {
      lipSync = Handle<Animation>();
      AnimOrChore mumble;
      // A stop here also skips the voice below.
      if (FindMumble(*instance, *agent, mumble) == Mumble::kStop) return eMetaOpDone;
      if (IsPresent(mumble.mhAnim)) lipSync = mumble.mhAnim;
      else if (IsPresent(mumble.mhChore)) PassToChore(mumble.mhChore, instance);
    }
    if (IsLipSync2Enabled()) {
      // In LipSync 2 mode only the hook receives the animation, and the phoneme base animation is
      // not used.
      if (IsPresent(lipSync))
        if (const auto& addLine = GetLanguageHooks().lipSync2AddLine) addLine(*agent, *controller, lipSync);
    } else {
      if (IsPresent(lipSync)) PassToAnimation(lipSync, instance);
      if (PropertySet* props = agent->GetAgentProps().GetObject()) {
        AnimOrChore base;
        if (props->GetKeyValue<AnimOrChore>(Symbol("Phoneme Base Animation"), base, 1) && base.IsValid()) {
          // A base with a non-empty animation handle passes the animation; otherwise its chore is
          // passed.
          if (!base.mhAnim.IsEmpty()) PassToAnimation(base.mhAnim, instance);
          else PassToChore(base.mhChore, instance);
        }
      }
    }
  }

  const Handle<SoundData> voice = line->GetVoiceData(true);
  // The voice plays whatever the track flags are, unless the line is silent.
  if (SoundData* sound = voice.IsEmpty() ? nullptr : voice.GetObject(); sound && !silent)
    PerformMetaOperation(sound, GetMetaClassDescription<SoundData>(), nullptr, eMetaOperation_CreateValue, instance);
  return eMetaOpDone;
}

int LanguageResSetupChoreResource(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                  void* userData) {
  // The line's own values are made before the alias is followed, so they exist even when the alias
  // finds nothing.
  EnsureTimeAndContributionValues(object, type, member, userData);
  auto* line = static_cast<LanguageRes*>(object);
  if (!line) return eMetaOpDone;
  if (line->mIDAlias != 0) line = LanguageDB::FindLanguageResGlobal(line->mIDAlias, nullptr, true);
  if (!line) return eMetaOpDone;
  if (IsPresent(line->mhAnimation)) {
    // The line's own animation is loaded with the chore; its own chore
    // resource set-up changes nothing here.
    EnsureTimeAndContributionValues(line->mhAnimation.GetObject(), GetMetaClassDescription<Animation>(), member,
                                    userData);
    line->mhAnimation.GetHandleObjectInfo()->EnsureIsLoaded(String());
  }
  if (IsPresent(line->mhVoiceData)) {
    // The voice is loaded before its values are ensured, the reverse of the animation's order
    // above.
    line->mhVoiceData.GetHandleObjectInfo()->EnsureIsLoaded(String());
    EnsureTimeAndContributionValues(line->mhVoiceData.GetObject(), GetMetaClassDescription<SoundData>(), member,
                                    userData);
  }
  return eMetaOpDone;
}
