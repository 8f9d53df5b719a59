#pragma once
#include "Platform/Audio/Fmod.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "meta/MetaBuilder.h"
#include "resource/Handle.h"
#include "sound/SoundData.h"

class AnimationValueInterfaceBase;
class FunctionBase;
class PlaybackController;

// The object-data name of a sound or subtitle that a controller owns
// without a name of its own: "anon" and a count that rises through the run,
// in eight upper-case hexadecimal digits. The name only has to be unique
// among the controller's object data; a count keeps it the same from run to
// run, where an address would change (and would not fit 32 bits).
String NextAnonymousObjDataName();

// One playing instance of a SoundData under a playback controller, which
// owns it as object data. Once a frame the sound system walks every Sound:
// each starts, follows, resynchronises or stops its channel so that what
// is heard matches the controller's time, contribution, pitch and pause.
class Sound : public ListNode<Sound, 0> {
public:
  static constexpr char kMetaTypeName[] = "class Sound";
  static void InitMetaClassDescription(MetaClassDescription&) {}

  Sound();
  // Shares nothing it would free: its own controller reference and data
  // lock, its own place on the list, no channel and no callback on the
  // controller.
  Sound(const Sound& other);
  Sound& operator=(const Sound&) = delete;
  ~Sound();

  void SetSoundData(const Handle<SoundData>& data);
  void SetPlaybackController(PlaybackController* controller);
  // Hands the sound to its controller's object data, where it lives as long
  // as the controller, under NextAnonymousObjDataName.
  void GiveToController();
  void Play();
  void Update();
  void Stop();
  void ApplyChannelSettings();
  void Release();
  void OnControllerComplete(PlaybackController* controller);
  // Seconds; 0 without a channel.
  float GetChannelPosition();
  bool IsVoice() const;
  // The loaded data, or null (without loading it).
  SoundData* GetLoadedData() const;

  static LinkedList<Sound, 0>& All();
  // Stops the sounds whose stop was requested, updates the others.
  static void UpdateAll();
  static void SetAllPaused(bool pause);

  Ptr<PlaybackController> mpController;
  HandleLock<SoundData> mhSoundData;
  plat::fmod::Channel* mpChannel = nullptr;
  float mPitch = 1.0f;
  int32_t mPlayId = -1;
  int32_t mPlayCount = 0;
  bool mbStopRequested = false;
  bool mbChannelEnded = false;
  bool mbLooping = false;
  // The chore's "pitch" value, or null.
  AnimationValueInterfaceBase* mpPitchValue = nullptr;

private:
  void RemoveCompletionCallback();
  static plat::fmod::RESULT ChannelCallback(plat::fmod::Channel* channel, int type, void* data1, void* data2);

  // The callback this sound put on its controller's completion list.
  FunctionBase* mpCompletionCallback = nullptr;
};

// The sound system's per-frame pass over every Sound.
inline void SoundUpdateAll() { Sound::UpdateAll(); }
