#pragma once
#include "Platform/Audio/FmodConstants.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The headless sound library: a system object with a null output that
// advances with the engine clock (plat::Milliseconds), sounds that a worker
// thread opens without blocking and really decodes (libsndfile over the
// file callbacks; raw PCM16 through the user callbacks), 24 channels with
// generation-checked handles, channel groups, the global reverb and the
// memory callbacks every block it keeps comes through. Test knobs at the
// end.
namespace plat::fmod {

class System;
class Sound;
class Channel;
class ChannelGroup;

using FILE_OPENCALLBACK = RESULT (*)(const char* name, int unicode, unsigned* filesize, void** handle, void** userdata);
using FILE_CLOSECALLBACK = RESULT (*)(void* handle, void* userdata);
using FILE_READCALLBACK = RESULT (*)(void* handle, void* buffer, unsigned sizebytes, unsigned* bytesread,
                                     void* userdata);
using FILE_SEEKCALLBACK = RESULT (*)(void* handle, unsigned pos, void* userdata);
using MEMORY_ALLOCCALLBACK = void* (*)(unsigned size, unsigned type);
using MEMORY_REALLOCCALLBACK = void* (*)(void* ptr, unsigned size, unsigned type);
using MEMORY_FREECALLBACK = void (*)(void* ptr, unsigned type);
using SYSTEM_CALLBACK = RESULT (*)(System* system, int type, void* commanddata1, void* commanddata2);
using CHANNEL_CALLBACK = RESULT (*)(Channel* channel, int type, void* commanddata1, void* commanddata2);

// The creation record: only the members the engine fills.
struct CREATESOUNDEXINFO {
  int cbsize;                 // sizeof(CREATESOUNDEXINFO)
  unsigned length;            // raw streams: bytes of PCM (0: the file's size)
  unsigned fileoffset;        // where the audio starts in the file
  int numchannels;            // raw streams
  int defaultfrequency;       // raw streams
  int format;                 // raw streams: SOUND_FORMAT_PCM16
  int suggestedsoundtype;     // a hint only
  FILE_OPENCALLBACK useropen; // user file callbacks: beat the system's
  FILE_CLOSECALLBACK userclose;
  FILE_READCALLBACK userread;
  FILE_SEEKCALLBACK userseek;
  void* userdata;
};

// The global reverb: 31 four-byte fields in the order the engine's preset
// table gives them.
struct REVERB_PROPERTIES {
  int Instance;
  int Environment;
  float EnvSize;
  float EnvDiffusion;
  int Room;
  int RoomHF;
  int RoomLF;
  float DecayTime;
  float DecayHFRatio;
  float DecayLFRatio;
  int Reflections;
  float ReflectionsDelay;
  float ReflectionsPan[3];
  int Reverb;
  float ReverbDelay;
  float ReverbPan[3];
  float EchoTime;
  float EchoDepth;
  float ModulationTime;
  float ModulationDepth;
  float AirAbsorptionHF;
  float HFReference;
  float LFReference;
  float RoomRolloffFactor;
  float Diffusion;
  float Density;
  unsigned Flags;
};
static_assert(sizeof(REVERB_PROPERTIES) == 124);

// A channel's reverb send.
struct REVERB_CHANNELPROPERTIES {
  int Direct;
  int DirectHF;
  int Room;
  int RoomHF;
  int Obstruction;
  float ObstructionLFRatio;
  int Occlusion;
  float OcclusionLFRatio;
  float OcclusionRoomRatio;
  float OcclusionDirectRatio;
  int Exclusion;
  float ExclusionLFRatio;
  int OutsideVolumeHF;
  float DopplerFactor;
  float RolloffFactor;
  float RoomRolloffFactor;
  float AirAbsorptionFactor;
  unsigned Flags;
  void* ConnectionPoint;
};

RESULT Memory_Initialize(void* pool, int poollen, MEMORY_ALLOCCALLBACK alloc, MEMORY_REALLOCCALLBACK realloc,
                         MEMORY_FREECALLBACK free, uint32_t memtypeflags);
// Bytes the library holds now and at most.
RESULT Memory_GetStats(int* currentalloced, int* maxalloced);
RESULT Debug_SetLevel(uint32_t level);
RESULT System_Create(System** system);

class System {
public:
  RESULT init(int maxchannels, uint32_t flags, void* extradriverdata);
  RESULT release();
  RESULT update();
  RESULT setCallback(SYSTEM_CALLBACK callback);
  RESULT setFileSystem(FILE_OPENCALLBACK open, FILE_CLOSECALLBACK close, FILE_READCALLBACK read, FILE_SEEKCALLBACK seek,
                       void* asyncread, void* asynccancel, int blockalign);
  RESULT getVersion(unsigned* version);
  RESULT setSpeakerMode(int mode);
  RESULT setSoftwareFormat(int samplerate, int format, int numoutputchannels, int maxinputchannels, int resamplemethod);
  RESULT createSound(const char* name, MODE mode, CREATESOUNDEXINFO* exinfo, Sound** sound);
  RESULT createStream(const char* name, MODE mode, CREATESOUNDEXINFO* exinfo, Sound** sound);
  RESULT createChannelGroup(const char* name, ChannelGroup** group);
  RESULT getMasterChannelGroup(ChannelGroup** group);
  RESULT setReverbProperties(const REVERB_PROPERTIES* properties);
  RESULT getReverbProperties(REVERB_PROPERTIES* properties);
  RESULT playSound(int channelid, Sound* sound, bool paused, Channel** channel);

protected:
  System() = default;
};

class Sound {
public:
  RESULT release();
  // A sound whose open failed reads OPENSTATE_ERROR and answers the open's
  // error (ERR_FILE_NOTFOUND, ERR_FORMAT, ERR_FILE_BAD, ERR_MEMORY...).
  RESULT getOpenState(OPENSTATE* state, unsigned* percentbuffered = nullptr, bool* starving = nullptr);
  RESULT getLength(unsigned* length, TIMEUNIT unit);
  RESULT setLoopCount(int loopcount);
  RESULT getLoopCount(int* loopcount);
  RESULT getDefaults(float* frequency, float* volume, float* pan, int* priority);
  RESULT getFormat(int* channels, int* bits);
  RESULT getMode(MODE* mode);

protected:
  Sound() = default;
};

// A channel pointer is a handle (slot and generation), never an object:
// a call through one the library took back answers 36, or 11 when another
// playSound stole its slot.
class Channel {
public:
  RESULT setPaused(bool paused);
  RESULT getPaused(bool* paused);
  RESULT setVolume(float volume);
  RESULT getVolume(float* volume);
  RESULT setFrequency(float frequency);
  RESULT getFrequency(float* frequency);
  RESULT setPosition(unsigned position, TIMEUNIT unit);
  RESULT getPosition(unsigned* position, TIMEUNIT unit);
  RESULT setLoopCount(int loopcount);
  RESULT setChannelGroup(ChannelGroup* group);
  RESULT getChannelGroup(ChannelGroup** group);
  RESULT setReverbProperties(const REVERB_CHANNELPROPERTIES* properties);
  RESULT getReverbProperties(REVERB_CHANNELPROPERTIES* properties);
  RESULT setUserData(void* userdata);
  RESULT getUserData(void** userdata);
  RESULT setCallback(CHANNEL_CALLBACK callback);
  RESULT isPlaying(bool* playing);
  RESULT getCurrentSound(Sound** sound);
  RESULT stop();

private:
  Channel() = delete;
};

class ChannelGroup {
public:
  RESULT setVolume(float volume);
  RESULT getVolume(float* volume);
  RESULT setMute(bool mute);
  RESULT getMute(bool* mute);
  RESULT addGroup(ChannelGroup* group);
  RESULT getName(char* name, int namelen);
  RESULT release();

protected:
  ChannelGroup() = default;
};

// ---- test knobs
namespace standin {
// Forgets scripted failures, the call log and the channel taps; debug
// level 0. A system still alive stays alive.
void Reset();
// Makes the nth call (1-based, counted from now) of an operation ("init",
// "createSound", "createStream", "playSound", "setPosition", "setVolume",
// "setPaused", "isPlaying", "getVolume", "createChannelGroup",
// "getMasterChannelGroup", "setReverbProperties", ... by method name)
// answer result without effect; 0 as nth makes every call fail.
void ScriptFailure(const std::string& operation, int nth, RESULT result);
// Each call by name and its main arguments, when the log is on (off by
// default: the per-frame step allocates nothing with it off).
void EnableCallLog(bool on);
std::vector<std::string> CallLog();
// Also hands each logged call to a function as it happens (turns the log
// on); null removes it.
void SetCallObserver(std::function<void(const std::string&)> observer);
void ClearCallLog();
// Starts recording the PCM16 frames (interleaved) a channel consumes.
void TapChannel(Channel* channel);
std::vector<int16_t> ChannelTap(Channel* channel);
// The channel turns virtual: its callback gets type 1 with argument 1 at
// the next update.
void MakeVirtual(Channel* channel);
uint32_t DebugLevel();
int PlayingChannels();
// Blocks of the memory callbacks the library holds now.
int HeldBlocks();
// Waits (bounded) until the worker has opened every created sound.
bool WaitIdle(uint32_t timeoutMs = 5000);
} // namespace standin

} // namespace plat::fmod
