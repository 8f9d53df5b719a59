/*
 * Plays a sound resource on an audio-library channel for as long as a playback controller drives
 * it. Every Sound joins one global list, and UpdateAll visits it once a frame. A sound with a
 * pending stop request is stopped; any other goes through Update. Update starts a channel through
 * Play once the controller's time falls in the start window, then keeps volume, pitch, position
 * and pause in step with the controller. ChannelCallback only raises flags under SoundLock, and
 * the next UpdateAll acts on them. The controller's completion callback releases the sound. Play
 * and Stop coordinate through the data's mLastPlayId and kHeld flag.
 */
#include "sound/Sound.h"

#include "animation/controller/PlaybackController.h"
#include "animation/values/AnimatedValue.h"
#include "core/Timer.h"
#include "core/runtime/Callbacks.h"
#include "core/runtime/ComputedValue.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "sound/SoundSystem.h"
#include "sound/types/SoundReverbPreset.h"

#include <cmath>
#include <cstdio>

namespace audio = plat::fmod;

namespace {

using CompletionCallback = Method1<Sound, PlaybackController>;

// The window in which a waiting sound may start: not in its first
// millisecond, nor in its last half second (last 15 % up to one second).
float StartWindowEnd(float length) { return length > 1.0f ? length - 0.5f : length * 0.85f; }

// Inclusive at both ends: a time exactly on either bound counts as inside.
bool InRange(float t, float lo, float hi) { return t >= lo && t <= hi; }

// Truncates toward zero, so 1.2349 s gives 1234 ms; zero, negative or NaN input gives 0.
unsigned Milliseconds(float seconds) { return seconds > 0.0f ? static_cast<unsigned>(seconds * 1000.0f) : 0u; }

} // namespace

// A function-local static, so the list exists before the first constructor that pushes onto it.
LinkedList<Sound, 0>& Sound::All() {
  static LinkedList<Sound, 0> sList;
  return sList;
}

Sound::Sound() { All().PushBack(this); }

// The copy takes the controller, data handle and play state, but not mpChannel or
// mpCompletionCallback. It gets a fresh list node of its own.
Sound::Sound(const Sound& other)
    : ListNode<Sound, 0>(),
      mpController(other.mpController),
      mhSoundData(other.mhSoundData),
      mPitch(other.mPitch),
      mPlayId(other.mPlayId),
      mPlayCount(other.mPlayCount),
      mbStopRequested(other.mbStopRequested),
      mbChannelEnded(other.mbChannelEnded),
      mbLooping(other.mbLooping),
      mpPitchValue(other.mpPitchValue) {
  All().PushBack(this);
}

// Release runs first so the channel stops while the data is still held. RemoveCompletionCallback
// needs mpController, so the link is cleared only afterwards.
Sound::~Sound() {
  Release();
  RemoveCompletionCallback();
  All().Remove(this);
  mhSoundData.Clear();
  mpController = nullptr;
}

bool Sound::IsVoice() const {
  const PlaybackController* c = mpController.Get();
  return c && c->HasFlag(PlaybackController::kSoundVoice);
}

// Reads the object pointer straight from the handle's info and does not go through GetObject as
// Update does; null when the handle has no info.
SoundData* Sound::GetLoadedData() const {
  HandleObjectInfo* info = mhSoundData.GetHandleObjectInfo();
  return info ? static_cast<SoundData*>(info->mpObject) : nullptr;
}

void Sound::SetSoundData(const Handle<SoundData>& data) {
  mhSoundData.SetObject(data.GetHandleObjectInfo());
  if (SoundData* loaded = GetLoadedData()) loaded->QueueForPreparation();
}

// The list is searched first, so a callback the controller has already dropped is never removed or
// deleted twice. It is deleted unless the list does not own it.
void Sound::RemoveCompletionCallback() {
  PlaybackController* c = mpController.Get();
  if (!c || !mpCompletionCallback) return;
  for (FunctionBase* f = c->mCompletionCallbacks.GetHead(); f; f = f->mpNext) {
    if (f != mpCompletionCallback) continue;
    c->mCompletionCallbacks.Remove(f);
    if (!(f->mCallFlags & kCallbackNotOwnedByList)) delete f;
    break;
  }
  mpCompletionCallback = nullptr;
}

void Sound::SetPlaybackController(PlaybackController* controller) {
  // The earlier controller would otherwise call this sound after it is gone.
  RemoveCompletionCallback();
  mpController = controller;
  if (controller) {
    auto* callback = new CompletionCallback(this, &Sound::OnControllerComplete);
    controller->mCompletionCallbacks.PushBack(callback);
    mpCompletionCallback = callback;
  }
  ApplyChannelSettings();
}

// The counter is bumped before formatting, so the first name is anon00000001. Eight hex digits
// hold any 32-bit count.
String NextAnonymousObjDataName() {
  static uint32_t sCount = 0;
  char name[16];
  std::snprintf(name, sizeof name, "anon%08X", ++sCount);
  return String(name);
}

// The unique name keeps each sound handed over from replacing another's object data on the same
// controller.
void Sound::GiveToController() {
  if (!mpController) return;
  mpController->AddObjData(this, Symbol(NextAnonymousObjDataName()));
}

// Stop runs before the stream release so EndUse has already dropped this sound's use. A voice's
// back end is destroyed only once no channel uses the data.
void Sound::Release() {
  Stop();
  if (SoundData* data = GetLoadedData()) {
    data->ReleaseStreamIfIdle();
    if (IsVoice() && data->mUseCount == 0) data->DestroyBackEnd();
  }
  mhSoundData.Clear();
  mpPitchValue = nullptr;
}

// The stored controller is used when the call passes none; the callback is unlinked there and
// freed if the list owns it.
void Sound::OnControllerComplete(PlaybackController* controller) {
  Release();
  // The callback is this sound's; it goes with the link to the controller.
  PlaybackController* c = controller ? controller : mpController.Get();
  FunctionBase* callback = mpCompletionCallback;
  mpCompletionCallback = nullptr;
  mpController = nullptr;
  if (c && callback) {
    c->mCompletionCallbacks.Remove(callback);
    if (!(callback->mCallFlags & kCallbackNotOwnedByList)) delete callback;
  }
}

// Zero when there is no channel or the position query fails.
float Sound::GetChannelPosition() {
  unsigned ms = 0;
  if (!mpChannel || mpChannel->getPosition(&ms, audio::TIMEUNIT_MS) != audio::OK) return 0.0f;
  return static_cast<float>(ms) / 1000.0f;
}

// Runs from the audio library: it only sets flags, and UpdateAll performs the Stop. A
// virtual-voice callback whose data1 is 1 also requests a stop.
plat::fmod::RESULT Sound::ChannelCallback(audio::Channel* channel, int type, void* data1, void*) {
  CriticalSectionLock lock(&SoundLock());
  void* user = nullptr;
  channel->getUserData(&user);
  auto* sound = static_cast<Sound*>(user);
  if (!sound) return audio::OK;
  if (type == audio::CHANNEL_CALLBACKTYPE_END) {
    sound->mbChannelEnded = true;
    sound->mbStopRequested = true;
  } else if (type == audio::CHANNEL_CALLBACKTYPE_VIRTUALVOICE && data1 == reinterpret_cast<void*>(1)) {
    sound->mbStopRequested = true;
  }
  return audio::OK;
}

// With a channel already open, Play only reapplies the settings. It refuses to start if the data's
// mLastPlayId has reached this sound's id, or if a voice has already played once and ended.
void Sound::Play() {
  CriticalSectionLock lock(&SoundLock());
  SoundData* data = GetLoadedData();
  if (data) data->OpenImpl();
  if (mpChannel) {
    ApplyChannelSettings();
    return;
  }
  if (!data) return;
  if (mPlayId > -1 && data->mLastPlayId >= mPlayId) return;
  if (IsVoice() && mPlayCount == 1 && mbChannelEnded) return;
  audio::Sound* sound = data->GetSound();
  audio::System* system = GetSoundSystem();
  if (!sound || !system) return;
  // The id is assigned once: with mLastPlayId 4 this sound becomes play 5, and later calls keep 5.
  if (mPlayId == -1) mPlayId = data->mLastPlayId + 1;
  data->mFlags |= SoundData::kHeld;
  const PlaybackController* c = mpController.Get();
  data->SetLooping(c && c->HasFlag(PlaybackController::kLooping));
  audio::Channel* channel = nullptr;
  // The channel starts paused; Update sets position and volume and unpauses it.
  const plat::fmod::RESULT result = system->playSound(audio::CHANNEL_FREE, sound, true, &channel);
  // Any failure leaves no channel to set up: the next frame tries again.
  if (result != audio::OK || !channel) {
    data->mFlags &= ~SoundData::kHeld;
    return;
  }
  mpChannel = channel;
  data->mFlags &= ~SoundData::kHeld;
  ++mPlayCount;
  data->BeginUse();
  data->mLastPlayId = mPlayId;
  mpChannel->setUserData(this);
  mpChannel->setCallback(&Sound::ChannelCallback);
  ApplyChannelSettings();
}

// Sets loop count, channel group and reverb send from the controller flags. Music and ambient
// never send to reverb; a scene's preset -1 turns the send off.
void Sound::ApplyChannelSettings() {
  PlaybackController* c = mpController.Get();
  if (!c || !mpChannel) return;
  const uint32_t flags = uint32_t(c->GetFlags());
  SoundData* data = GetLoadedData();
  mbLooping = (flags & PlaybackController::kLooping) != 0;
  mpChannel->setLoopCount(mbLooping ? -1 : 0);
  if (data) data->SetLooping(mbLooping);
  if (!mpChannel) return;
  mpChannel->setChannelGroup(GetSoundGroupForFlags(flags));
  bool send = true;
  float scale = 1.0f;
  if (flags & (PlaybackController::kSoundMusic | PlaybackController::kSoundAmbient)) {
    send = false;
  } else if (Scene* scene = c->GetScene()) {
    // The key holds a preset choice, as the scene binds it: read as an int
    // it would never be found, and a scene's -1 would never turn the send
    // off.
    SoundReverbPreset reverb;
    if (Agent* agent = scene->GetSceneAgent()) {
      if (PropertySet* props = agent->GetAgentProps().GetObject()) {
        static const Symbol kReverb("Scene Audio Reverb");
        static const Symbol kScale("Scene Audio Reverb Scale");
        if (!props->GetKeyValue(kReverb, reverb, 1)) reverb.mPreset = 0;
        if (!props->GetKeyValue(kScale, scale, 1)) scale = 1.0f;
      }
    }
    send = reverb.mPreset != -1;
  } else {
    send = (flags & PlaybackController::kSoundVoice) != 0;
  }
  audio::REVERB_CHANNELPROPERTIES properties{};
  // Room is the send level: a full send with scale 1 gives 0; scale 0.5 gives -5000; no send gives
  // -10000.
  properties.Room = static_cast<int>((1.0f - (send ? scale : 0.0f)) * -10000.0f);
  properties.Flags = audio::REVERB_CHANNELFLAGS_DEFAULT;
  mpChannel->setReverbProperties(&properties);
}

// Clears the stop request first. An invalid or stolen channel is neither queried nor stopped.
void Sound::Stop() {
  CriticalSectionLock lock(&SoundLock());
  mbStopRequested = false;
  if (!mpChannel) return;
  SoundData* data = GetLoadedData();
  bool playOut = false;
  bool playing = false;
  const plat::fmod::RESULT result = mpChannel->isPlaying(&playing);
  if (result != audio::ERR_INVALID_HANDLE && result != audio::ERR_CHANNEL_STOLEN) {
    float position = 0.0f;
    if (playing) position = GetChannelPosition();
    mpChannel->setCallback(nullptr);
    const float length = data ? data->GetLength() : 0.0f;
    // A non-looping sound within half a second of its end plays out: for length 3.0 and position
    // 2.7, 0.3 < 0.5, so the channel is left running.
    if (playing && !mbLooping && length - position < 0.5f) playOut = true;
    else if (playing) mpChannel->stop();
  }
  if (data) {
    // Resetting to -1 lets Play's id guard pass again for this data.
    if (data->mLastPlayId == mPlayId) data->mLastPlayId = -1;
    // A playing-out channel keeps the data held across EndUse, unless it was already held.
    const bool hold = playOut && !(data->mFlags & SoundData::kHeld);
    if (hold) data->mFlags |= SoundData::kHeld;
    data->EndUse(this);
    if (hold) data->mFlags &= ~SoundData::kHeld;
  }
  mpChannel = nullptr;
}

void Sound::Update() {
  PlaybackController* c = mpController.Get();
  if (!c || mhSoundData.IsEmpty()) return;
  SoundData* data = mhSoundData.GetObject();
  if (!data) return;
  uint32_t flags = uint32_t(c->GetFlags());
  float groupVolume = 1.0f;
  audio::ChannelGroup* group = GetSoundGroupForFlags(flags);
  if (!group || group->getVolume(&groupVolume) != audio::OK) groupVolume = 1.0f;
  // A muted group stops the sound instead of running a silent channel.
  if (groupVolume == 0.0f) {
    Stop();
    return;
  }
  float v = c->mActiveContribution;
  if ((flags & PlaybackController::kSoundVoice) && v > 0.0000001f &&
      !GetSoundSettings().mbLangRespectVolumeContribution)
    v = 1.0f;
  float timeScale = FrameClock::GetTimeScale();
  if (Scene* scene = c->GetScene()) timeScale *= scene->mTimeScale;
  // A near-frozen clock (time scale under 0.01) or a volume under 0.01 counts as silence.
  if (timeScale < 0.01f || v < 0.01f) v = 0.0f;

  if (!mpChannel) {
    if (v < 0.000001f) return;
    float t = c->GetEffectiveTime();
    const float length = data->GetLength();
    if (length == 0.0f) return;
    // For length 10 the window ends at 9.5; for length 0.8 it ends at 0.68. A time of 0.0005 is
    // too early, and a time past the end clears kTimeChanged without starting.
    const float windowEnd = StartWindowEnd(length);
    if (!InRange(t, 0.001f, windowEnd)) {
      c->ClearFlag(PlaybackController::kTimeChanged);
      return;
    }
    Play();
    if (!mpChannel) return;
    t = c->GetEffectiveTime();
    flags = uint32_t(c->GetFlags());
    // Seeks after a time jump, or when scaled time has already passed the window end.
    if ((flags & PlaybackController::kTimeChanged) || (!(flags & PlaybackController::kUnscaledTime) && t >= windowEnd))
      if (mpChannel->setPosition(Milliseconds(t), audio::TIMEUNIT_MS) == audio::ERR_NOTREADY) return;
    if (mpChannel->setVolume(v) == audio::ERR_NOTREADY) return;
    if (!(flags & PlaybackController::kActive)) mpChannel->setPaused(true);
    c->ClearFlag(PlaybackController::kTimeChanged);
    return;
  }

  audio::Sound* sound = data->mpImpl ? data->mpImpl->mpSound : nullptr;
  audio::OPENSTATE state = audio::OPENSTATE_ERROR;
  // Nothing is adjusted until the sound is opened and ready or playing.
  if (!sound || sound->getOpenState(&state) != audio::OK ||
      (state != audio::OPENSTATE_READY && state != audio::OPENSTATE_PLAYING))
    return;
  const float t = c->GetEffectiveTime();
  // Stops once time leaves [0, length - 0.001], for example after a seek past the end.
  if (!InRange(t, 0.0f, data->GetLength() - 0.001f)) {
    Stop();
    return;
  }
  if (flags & PlaybackController::kTimeChanged) {
    if (mpChannel->setPosition(Milliseconds(t), audio::TIMEUNIT_MS) == audio::ERR_NOTREADY) return;
    if (mpChannel->setVolume(v) == audio::ERR_NOTREADY) return;
    c->ClearFlag(PlaybackController::kTimeChanged);
    return;
  }
  bool paused = true;
  if (flags & PlaybackController::kActive) {
    PlaybackController* parent = c->mpParent.Get();
    // With a parent, the pause state follows the parent; otherwise it follows the controller's own
    // kPaused flag.
    paused = parent ? parent->IsPaused() : (flags & PlaybackController::kPaused) != 0;
    if (!paused) {
      const float position = GetChannelPosition();
      const float length = data->GetLength();
      const float drift = std::fabs(t - position);
      if (mpPitchValue) {
        ComputedValue<float> pitch;
        mpPitchValue->ComputeValue(&pitch, t, kDefaultContributions.data());
        // Blends toward the animated pitch: mPitch 1, value 2, contribution 0.5 and additive 0
        // give 1.5.
        mPitch = mPitch + (pitch.mValue - mPitch) * pitch.mContribution + pitch.mAdditiveValue;
      }
      float frequency = 0.0f;
      sound->getDefaults(&frequency, nullptr, nullptr, nullptr);
      mpChannel->setFrequency(frequency * mPitch);
      const bool nearLoopPoint =
          mbLooping && (InRange(position, length - 0.5f, length + 0.5f) || InRange(t, 0.0f, 0.5f));
      // Only scaled, unpitched, non-voice sounds that are audible and away from a loop point are
      // seeked back, and only when drift exceeds half a second.
      const bool resync = v > 0.0f && drift > 0.5f && !nearLoopPoint && !(flags & PlaybackController::kSoundVoice) &&
                          !(flags & PlaybackController::kUnscaledTime) && std::fabs(mPitch - 1.0f) <= 0.000001f;
      // Stop clears mpChannel, so neither the resync nor setPaused below runs.
      if (v < 0.001f) {
        Stop();
      } else if (mpChannel->setVolume(v) == audio::ERR_NOTREADY) {
        return;
      }
      if (resync && mpChannel)
        if (mpChannel->setPosition(Milliseconds(t), audio::TIMEUNIT_MS) == audio::ERR_NOTREADY) return;
      paused = false;
    }
  }
  if (mpChannel) mpChannel->setPaused(paused);
  c->ClearFlag(PlaybackController::kTimeChanged);
}

// The successor is read before each call. Stop requests raised by ChannelCallback are served here
// rather than inside the callback.
void Sound::UpdateAll() {
  for (Sound* sound = All().GetHead(); sound;) {
    Sound* next = LinkedList<Sound, 0>::Next(sound);
    if (sound->mbStopRequested) sound->Stop();
    else sound->Update();
    sound = next;
  }
}

// Only the channels change: the next Update sets each channel's pause from its controller again.
void Sound::SetAllPaused(bool pause) {
  for (Sound* sound = All().GetHead(); sound; sound = LinkedList<Sound, 0>::Next(sound))
    if (sound->mpChannel) sound->mpChannel->setPaused(pause);
}
