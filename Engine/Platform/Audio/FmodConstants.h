#pragma once
#include <cstdint>

// The numbers the engine passes to and reads from the sound library: call
// results, mode bits, open states, callback types and the few enumerations
// the set-up passes.
namespace plat::fmod {

using RESULT = int;
constexpr RESULT OK = 0;
constexpr RESULT ERR_CHANNEL_STOLEN = 11;
constexpr RESULT ERR_FILE_BAD = 19;
constexpr RESULT ERR_FILE_EOF = 22;
constexpr RESULT ERR_FILE_NOTFOUND = 23;
constexpr RESULT ERR_FORMAT = 25;
constexpr RESULT ERR_INITIALIZED = 33;
constexpr RESULT ERR_INVALID_HANDLE = 36;
constexpr RESULT ERR_INVALID_PARAM = 37;
constexpr RESULT ERR_MEMORY = 43;
constexpr RESULT ERR_NOTREADY = 56;
constexpr RESULT ERR_UNINITIALIZED = 75;

using MODE = uint32_t;
constexpr MODE MODE_DEFAULT = 0x0;
constexpr MODE LOOP_OFF = 0x1;
constexpr MODE LOOP_NORMAL = 0x2;
constexpr MODE MODE_2D = 0x8;
constexpr MODE SOFTWARE = 0x40;
constexpr MODE CREATESTREAM = 0x80;
constexpr MODE CREATESAMPLE = 0x100;
constexpr MODE OPENRAW = 0x1000;
constexpr MODE NONBLOCKING = 0x10000;
constexpr MODE LOWMEM = 0x8000000;

enum OPENSTATE : int {
  OPENSTATE_READY = 0,
  OPENSTATE_LOADING = 1,
  OPENSTATE_ERROR = 2,
  OPENSTATE_PLAYING = 6,
};

enum CHANNEL_CALLBACKTYPE : int { CHANNEL_CALLBACKTYPE_END = 0, CHANNEL_CALLBACKTYPE_VIRTUALVOICE = 1 };
enum SYSTEM_CALLBACKTYPE : int { SYSTEM_CALLBACKTYPE_MEMORYALLOCATIONFAILED = 2 };

enum TIMEUNIT : uint32_t { TIMEUNIT_MS = 0x1, TIMEUNIT_PCM = 0x2, TIMEUNIT_PCMBYTES = 0x4 };

constexpr int CHANNEL_FREE = -1;

enum SOUND_FORMAT : int { SOUND_FORMAT_NONE = 0, SOUND_FORMAT_PCM8 = 1, SOUND_FORMAT_PCM16 = 2 };
enum SPEAKERMODE : int { SPEAKERMODE_MONO = 1, SPEAKERMODE_STEREO = 2 };
enum DSP_RESAMPLER : int { DSP_RESAMPLER_LINEAR = 1 };
constexpr uint32_t INIT_NORMAL = 0;
constexpr uint32_t MEMORY_ALL = 0xFFFFFFFF;

enum DEBUG_LEVEL : uint32_t { DEBUG_LEVEL_NONE = 0, DEBUG_LEVEL_LOG = 1, DEBUG_LEVEL_ERROR = 2 };

// The suggested sound type of an Ogg Vorbis file.
constexpr int SOUND_TYPE_OGGVORBIS = 14;

// Flags of the channel reverb block the engine sends.
constexpr uint32_t REVERB_CHANNELFLAGS_DEFAULT = 0x17;

} // namespace plat::fmod
