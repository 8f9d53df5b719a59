/*
 * Implements the audio library's System, Sound, Channel and ChannelGroup calls in software. Sounds
 * are opened on a worker thread, through libsndfile or as raw PCM16, and playback advances each
 * channel's position in frames on System::update from the elapsed milliseconds, reading stream
 * data as it goes. SystemRecord owns one recursive mutex that guards the sound list, the open
 * queue, the channel slots and the groups. Create queues a SoundRecord, Work pops it and Open
 * fills it outside the lock, and playSound, update and the Channel calls then act on slots reached
 * through generation-tagged handles. Every block goes through Allocate and Release, which count
 * bytes and blocks for Memory_GetStats, and the standin functions let tests script failures,
 * record calls and tap frames.
 */
#include "Platform/Audio/Fmod.h"

#include "Platform/Debug/FrameTrace.h"
#include "Platform/Files/RegularFile.h"
#include "Platform/Time/Clock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <sndfile.h>
#include <string_view>
#include <thread>

namespace plat::fmod {

namespace {

// ---- memory: every block the library keeps comes through the callbacks
struct MemoryState {
  // Allocation callbacks set by Memory_Initialize. While alloc or free is null, Allocate and
  // Release fall back to malloc and free.
  MEMORY_ALLOCCALLBACK alloc = nullptr;
  MEMORY_REALLOCCALLBACK realloc = nullptr;
  MEMORY_FREECALLBACK free = nullptr;
  // Payload bytes out now (headers excluded), the highest that figure has reached, and the number
  // of live blocks. They are atomic because the worker thread allocates while the game thread does
  // too.
  std::atomic<int64_t> current{0};
  std::atomic<int64_t> peak{0};
  std::atomic<int> blocks{0};
};
MemoryState& Mem() {
  static MemoryState m;
  return m;
}

// A header before each block keeps its size for the statistics.
constexpr size_t kHeader = 16;

// Defined further down, once gSystem exists, because it reports through the system callback.
void ReportAllocationFailure();

// Puts a kHeader-byte prefix in front of every block and stores the payload size in it, so Release
// can subtract the size without being told it. For example, Allocate(100) asks for 116 bytes and
// returns raw + 16. A failed allocation is reported to the system callback and answers null.
void* Allocate(size_t size) {
  MemoryState& m = Mem();
  // Keeps the total (payload plus header) within an unsigned and a positive int, since the total
  // is passed to the callback as unsigned.
  if (size > 0x7FFFFFFF - kHeader) return nullptr;
  const auto total = static_cast<unsigned>(size + kHeader);
  void* raw = m.alloc ? m.alloc(total, 0) : std::malloc(total);
  if (!raw) {
    ReportAllocationFailure();
    return nullptr;
  }
  *static_cast<size_t*>(raw) = size;
  // The atomic add returns the new total, so two threads allocating at once each see their own
  // figure for the peak update.
  const int64_t now = m.current += static_cast<int64_t>(size);
  int64_t peak = m.peak.load();
  // If another thread raised peak first, compare_exchange_weak reloads peak and the loop retries.
  // It stops once peak is at least now, so peak never moves down.
  while (now > peak && !m.peak.compare_exchange_weak(peak, now)) {
  }
  ++m.blocks;
  return static_cast<char*>(raw) + kHeader;
}

// Accepts only pointers from Allocate, because it steps back kHeader bytes to read the stored
// size. Null is ignored.
void Release(void* p) {
  if (!p) return;
  MemoryState& m = Mem();
  char* raw = static_cast<char*>(p) - kHeader;
  m.current -= static_cast<int64_t>(*reinterpret_cast<size_t*>(raw));
  --m.blocks;
  if (m.free) m.free(raw, 0);
  else std::free(raw);
}

// Builds T inside a counted block, so library objects show up in the statistics. New answers null
// instead of throwing when memory runs out, and Delete must get only what New returned.
template <class T, class... A>
T* New(A&&... args) {
  void* p = Allocate(sizeof(T));
  return p ? new (p) T(std::forward<A>(args)...) : nullptr;
}
template <class T>
void Delete(T* p) {
  if (!p) return;
  p->~T();
  Release(p);
}

// ---- test knobs' state
struct Failure {
  // With nth 0 every call of the operation fails with result. Otherwise only the call whose
  // running count in calls equals nth fails.
  int nth = 0;
  int calls = 0;
  RESULT result = OK;
};
// Process-wide test settings, shared by every thread that calls into the library. Every field that
// is not atomic is guarded by mutex.
struct KnobState {
  std::mutex mutex;
  // std::less<> makes the map transparent, so Scripted can find a string_view key without building
  // a string.
  std::map<std::string, Failure, std::less<>> failures;
  // Set once any failure is scripted. Until then Scripted answers OK without taking the mutex.
  std::atomic<bool> anyFailure{false};
  std::atomic<bool> logOn{false};
  std::vector<std::string> log;
  std::atomic<uint32_t> debugLevel{0};
  // Called with each logged line, so a test can react to a call as it happens.
  std::function<void(const std::string&)> observer;
};
KnobState& Knobs() {
  static KnobState k;
  return k;
}

// The scripted answer of this call of an operation, OK when none.
RESULT Scripted(std::string_view operation) {
  // Finds the failure scripted for the operation and counts this call against it. A test can then
  // fail a chosen call of a chosen operation.
  KnobState& k = Knobs();
  if (!k.anyFailure.load(std::memory_order_relaxed)) return OK;
  std::lock_guard lock(k.mutex);
  auto it = k.failures.find(operation);
  // The key "*" scripts every operation that has no entry of its own.
  if (it == k.failures.end()) it = k.failures.find("*");
  if (it == k.failures.end()) return OK;
  Failure& f = it->second;
  ++f.calls;
  // Example: with nth 2, the first call makes calls 1 and answers OK, the second makes 2 and
  // answers result, and the third and later answer OK again.
  return f.nth == 0 || f.calls == f.nth ? f.result : OK;
}

// Appends "call args" to the call log when logging is on. The line is built before the lock is
// taken.
void Log(std::string_view call, const std::string& args = {}) {
  KnobState& k = Knobs();
  if (!k.logOn.load(std::memory_order_relaxed)) return;
  std::string line = args.empty() ? std::string(call) : std::string(call) + " " + args;
  // The observer is copied under the lock and called outside it. An observer that logs, or reads
  // CallLog, then does not lock the non-recursive mutex a second time.
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard lock(k.mutex);
    k.log.push_back(line);
    observer = k.observer;
  }
  if (observer) observer(line);
}

// %g keeps floats short in the call log: 0.5 prints as 0.5 and 1.0 as 1.
std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// ---- file access: the user callbacks of the creation record, else the
// system's, else plain stdio
struct FileCallbacks {
  // The four file operations a Source uses. The defaults are the Std functions below, and
  // setFileSystem or a sound's creation record can replace them.
  FILE_OPENCALLBACK open = nullptr;
  FILE_CLOSECALLBACK close = nullptr;
  FILE_READCALLBACK read = nullptr;
  FILE_SEEKCALLBACK seek = nullptr;
};

// Answers the file's size through size and its FILE* through handle. A null name or a failed open
// answers ERR_FILE_NOTFOUND.
RESULT StdOpen(const char* name, int, unsigned* size, void** handle, void**) {
  // Only a file: a pipe by the name would hold the opening thread.
  FILE* f = name ? OpenRegularFileStream(name) : nullptr;
  if (!f) return ERR_FILE_NOTFOUND;
  // The size is found by seeking to the end. It is clamped to the largest unsigned, and a negative
  // ftell becomes 0.
  std::fseek(f, 0, SEEK_END);
  const long end = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  *size = end < 0 ? 0 : static_cast<unsigned>(std::min<long>(end, 0xFFFFFFFF));
  *handle = f;
  return OK;
}
RESULT StdClose(void* handle, void*) {
  std::fclose(static_cast<FILE*>(handle));
  return OK;
}
// A read that gets fewer bytes than asked answers ERR_FILE_EOF. read still holds the count that
// arrived, which Source::Read keeps.
RESULT StdRead(void* handle, void* buffer, unsigned size, unsigned* read, void*) {
  *read = static_cast<unsigned>(std::fread(buffer, 1, size, static_cast<FILE*>(handle)));
  return *read == size ? OK : ERR_FILE_EOF;
}
RESULT StdSeek(void* handle, unsigned pos, void*) {
  // Positions only as far as an unsigned reaches, as the callback signature allows.
  return std::fseek(static_cast<FILE*>(handle), static_cast<long>(pos), SEEK_SET) == 0 ? OK : ERR_FILE_BAD;
}

// One open file: the window [base, base + size) of what the callbacks
// serve, as libsndfile's virtual I/O sees it.
struct Source {
  // The callbacks this source reads through, the handle and userdata they get, and whether a
  // handle is open that Close must release.
  FileCallbacks cb;
  void* handle = nullptr;
  void* userdata = nullptr;
  bool open = false;
  // Where the window begins in the underlying file. fileoffset from the creation record lands
  // here.
  int64_t base = 0;
  int64_t size = 0; // bytes after base
  int64_t pos = 0;  // relative to base
  // The real file position, so a read right after a read needs no seek.
  int64_t filePos = -1;

  // Opens through the callbacks and sets the window to [offset, fileSize). pos starts at the
  // window's start.
  RESULT Open(const char* name, unsigned offset) {
    unsigned fileSize = 0;
    void* user = userdata;
    // userdata is passed by address so the open callback may replace it. The replacement is what
    // later calls receive.
    const RESULT r = cb.open(name, 0, &fileSize, &handle, &user);
    if (r != OK) return r;
    // Marked open before the offset check, so a failing check still leaves a handle that Close
    // releases.
    open = true;
    userdata = user;
    // An offset past the end leaves no window at all. size is computed only after this, so it can
    // never be negative.
    if (offset > fileSize) return ERR_FILE_BAD;
    base = offset;
    size = fileSize - offset;
    pos = 0;
    // -1 never equals base + pos, so the first Read always seeks.
    filePos = -1;
    return OK;
  }
  // Safe to call twice. After it the source is closed, though the callbacks stay set.
  void Close() {
    if (open && cb.close) cb.close(handle, userdata);
    open = false;
    handle = nullptr;
  }
  // Bytes read; a short read (the callback's 22 or less than asked) ends
  // the data.
  int64_t Read(void* buffer, int64_t count) {
    // Reads at base + pos and advances pos and filePos by what arrived.
    if (!open || count <= 0) return 0;
    // A seek is issued only when something moved pos since the last read, as VioSeek and
    // SeekStream do.
    if (filePos != base + pos) {
      if (cb.seek && cb.seek(handle, static_cast<unsigned>(base + pos), userdata) != OK) return 0;
      filePos = base + pos;
    }
    unsigned got = 0;
    // Asks for at most 1 GiB per call and clamps the reply to count. A callback that claims more
    // than asked cannot push pos past the buffer.
    const RESULT r =
        cb.read(handle, buffer, static_cast<unsigned>(std::min<int64_t>(count, 0x40000000)), &got, userdata);
    // Any error other than end of file counts as no data.
    if (r != OK && r != ERR_FILE_EOF) return 0;
    got = std::min<unsigned>(got, static_cast<unsigned>(count));
    pos += got;
    filePos += got;
    return got;
  }
};

// Whether the source is a WAVE file whose data chunk claims more bytes than
// follow it: a file cut short, which the decoder would play as if what is
// left were the whole sound. A size of 0 or 0xFFFFFFFF is what a writer that
// could not go back to fill it in leaves, and claims nothing. Leaves the
// source at its start.
bool WaveDataCutShort(Source& src) {
  // Reads a little-endian 32-bit value, the byte order RIFF uses for sizes.
  auto le32 = [](const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  bool cut = false;
  unsigned char head[12];
  // Starts at the window's start and walks the file through Read, which seeks as pos moves.
  src.pos = 0;
  if (src.Read(head, 12) == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
    // Every chunk moves the walk on by at least its 8-byte header.
    for (int64_t at = 12; at + 8 <= src.size;) {
      unsigned char chunk[8];
      // Each chunk header is 8 bytes: a 4-byte id and then the size of the body that follows.
      src.pos = at;
      if (src.Read(chunk, 8) != 8) break;
      const uint32_t size = le32(chunk + 4);
      if (std::memcmp(chunk, "data", 4) == 0) {
        // Example: a data chunk at 36 that claims 1000 bytes, in a 500-byte window, leaves only
        // 500 - 44 = 456 bytes. The file is cut short.
        cut = size != 0 && size != 0xFFFFFFFFu && int64_t(size) > src.size - (at + 8);
        break;
      }
      // RIFF pads odd-sized chunks to even length. A 16-byte fmt chunk at 12 therefore moves the
      // walk to 36, and a 17-byte one to 38.
      at += 8 + int64_t(size) + (size & 1);
    }
  }
  // Rewinds so libsndfile reads the header from the start.
  src.pos = 0;
  return cut;
}

// libsndfile's view of the Source: lengths and positions are relative to the window, so the
// decoder never sees the bytes before fileoffset.
sf_count_t VioLength(void* user) { return static_cast<Source*>(user)->size; }
// Seeking past the end is allowed, and the next Read then yields nothing. Only a target before the
// start answers -1.
sf_count_t VioSeek(sf_count_t offset, int whence, void* user) {
  Source& s = *static_cast<Source*>(user);
  int64_t target = offset;
  if (whence == SEEK_CUR) target += s.pos;
  else if (whence == SEEK_END) target += s.size;
  if (target < 0) return -1;
  s.pos = target;
  return target;
}
sf_count_t VioRead(void* ptr, sf_count_t count, void* user) { return static_cast<Source*>(user)->Read(ptr, count); }
// Sources are read-only, so writes store nothing.
sf_count_t VioWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t VioTell(void* user) { return static_cast<Source*>(user)->pos; }
// The order follows SF_VIRTUAL_IO: length, seek, read, write, tell.
SF_VIRTUAL_IO gVio{VioLength, VioSeek, VioRead, VioWrite, VioTell};

// Limits on what a file may claim, so bad headers cannot ask for absurd
// buffers.
constexpr int kMaxChannels = 8;
// Any format whose rate or channel count passes these limits is refused with ERR_FORMAT.
constexpr int kMaxFrequency = 384000;
// A decoded sample may take at most 1 GiB of PCM. Larger ones fail with ERR_MEMORY rather than
// being allocated.
constexpr int64_t kMaxSampleBytes = int64_t(1) << 30;
// An unknown length (libsndfile's largest count) or one past a day at the
// highest rate is refused.
constexpr int64_t kMaxFrames = int64_t(kMaxFrequency) * 86400;
// Frames a stream decodes per read, and so the size of its buffer for each channel.
constexpr int kStreamBufferFrames = 4096;

} // namespace

// ---- records behind the public objects
struct GroupRecord;
struct SoundRecord;

// The object behind each Sound handle. The creating thread fills the request, the worker fills the
// format and data, and state tells the others when that is done.
struct SoundRecord final : Sound {
  // Links of the system's sound list, which System::release walks to free every sound.
  SoundRecord* next = nullptr; // the system's list of sounds
  SoundRecord* prev = nullptr;
  // Link in the worker's open queue. It is null once the sound has left the queue.
  SoundRecord* queueNext = nullptr; // the worker's queue
  char* name = nullptr;
  MODE mode = 0;
  bool stream = false;
  CREATESOUNDEXINFO exinfo{};
  bool hasExinfo = false;
  // Read without the lock by getOpenState, getLength and the other Sound getters. Only READY
  // allows those getters and playSound.
  std::atomic<int> state{OPENSTATE_LOADING};
  // Why the open failed; set before the state becomes ERROR.
  std::atomic<RESULT> openResult{OK};
  // -1 loops forever and 0 plays once. playSound copies it into each new channel.
  int loopCount = 0;
  // format
  int channels = 0;
  int frequency = 0;
  // For a sample, the frames actually decoded. A short decode shortens the sound.
  int64_t frames = 0; // length in frames
  // A raw sound reads PCM16 straight from the source; libsndfile is not used for it.
  bool raw = false;
  // a sample's PCM
  int16_t* pcm = nullptr;
  // a stream's decoder and its read cursor (frames)
  Source source;
  // Kept open only for streams. Open closes it once a sample is decoded.
  SNDFILE* sf = nullptr;
  int16_t* buffer = nullptr;
  // The frame the stream's decoder will produce next. Pull compares it with the channel's position
  // to decide whether to seek.
  int64_t cursor = 0;
  bool ended = false; // a short read ended the data early
  // Channels now playing this sound, counted by playSound and StopSlot.
  int playingChannels = 0;
};

// A named channel group. Groups form a tree under master through parent.
struct GroupRecord final : ChannelGroup {
  GroupRecord* next = nullptr;
  // Names longer than 63 characters are cut at creation.
  char name[64] = {};
  float volume = 1.0f;
  bool mute = false;
  // Null only for master. Created groups start under master.
  GroupRecord* parent = nullptr;
};

// One channel. A handle names a slot and its generation, and stays valid only while that slot
// plays with that generation.
struct ChannelSlot {
  // Starts at 1 and is bumped by each stop, so every handle issued for a slot differs from the
  // ones before it.
  uint32_t generation = 1;
  // The generation that was last taken away by stealing. Slot answers ERR_CHANNEL_STOLEN for that
  // handle rather than ERR_INVALID_HANDLE.
  uint32_t stolenGeneration = 0;
  bool used = false;
  SoundRecord* sound = nullptr;
  uint64_t started = 0; // order of playSound, for stealing the oldest
  // Kept fractional so rates that are not whole per millisecond advance without drift between
  // updates.
  double position = 0;  // frames
  bool paused = false;
  float volume = 1.0f;
  // Playback rate in frames per second. At 0 the channel does not advance.
  float frequency = 0;
  // Counts down at each wrap when positive. It is -1 for endless play.
  int loopCount = 0;
  GroupRecord* group = nullptr;
  REVERB_CHANNELPROPERTIES reverb{};
  void* userdata = nullptr;
  CHANNEL_CALLBACK callback = nullptr;
  // Set by MakeVirtual. The next update reports a virtual voice once and skips the advance.
  bool makeVirtual = false;
  // Pull copies every frame it consumes into the channel's tap.
  bool tapped = false;
};

// The state behind the System handle. Except the worker thread itself, every field is read or
// written with mutex held.
struct SystemRecord final : System {
  // Recursive, so a callback invoked under the lock from update may call Channel functions, which
  // take the lock again.
  std::recursive_mutex mutex;
  // condition_variable_any is needed because std::condition_variable works only with std::mutex.
  std::condition_variable_any changed;
  bool initialised = false;
  bool stopping = false;
  std::thread worker;
  SoundRecord* queueHead = nullptr;
  SoundRecord* queueTail = nullptr;
  // The sound the worker is opening outside the lock. FreeSound and WaitIdle wait for it to clear.
  SoundRecord* opening = nullptr;
  SoundRecord* sounds = nullptr;
  GroupRecord* groups = nullptr;
  GroupRecord* master = nullptr;
  SYSTEM_CALLBACK callback = nullptr;
  // Copied into a sound's Source when the worker opens it, so setFileSystem affects sounds opened
  // later.
  FileCallbacks files{StdOpen, StdClose, StdRead, StdSeek};
  REVERB_PROPERTIES reverb{};
  // slotCount slots allocated by init, each built with placement new.
  ChannelSlot* slots = nullptr;
  int slotCount = 0;
  // Grows with each playSound and gives every channel a start order, so the oldest can be stolen.
  uint64_t playOrder = 0;
  // False until the first update, which only sets lastMs and advances nothing.
  bool clockStarted = false;
  uint32_t lastMs = 0;
  int speakerMode = 0;
  int softwareRate = 48000;

  void Work();
  void Open(SoundRecord& s);
  RESULT Create(const char* name, MODE mode, CREATESOUNDEXINFO* exinfo, bool stream, Sound** out);
  void FreeSound(SoundRecord* s);
  void StopSlot(ChannelSlot& slot, bool stolen);
  ChannelSlot* Slot(const Channel* handle, RESULT* result);
  int64_t Pull(ChannelSlot& slot, int64_t count);
};

namespace {

// The one system of the process (the engine makes one).
std::atomic<SystemRecord*> gSystem{nullptr};

// Taps live outside the library's memory: they are the tests'.
struct Taps {
  // Tapped frames keyed by the channel handle's value, kept behind their own mutex.
  std::mutex mutex;
  std::map<uintptr_t, std::vector<int16_t>> frames;
};
Taps& GetTaps() {
  static Taps t;
  return t;
}

// Reports through the system callback only when a system exists and has a callback.
void ReportAllocationFailure() {
  SystemRecord* sys = gSystem.load();
  if (sys && sys->callback) sys->callback(sys, SYSTEM_CALLBACKTYPE_MEMORYALLOCATIONFAILED, nullptr, nullptr);
}

// The handle's low 8 bits hold the slot index plus one, so a null handle never names a slot. init
// keeps maxchannels below 255 so the index fits.
constexpr uint32_t kSlotBits = 8;

// Example: slot 3 at generation 5 gives (5 << 8) | 4 = 1284.
Channel* MakeHandle(int index, uint32_t generation) {
  return reinterpret_cast<Channel*>(static_cast<uintptr_t>((uint64_t(generation) << kSlotBits) | uint32_t(index + 1)));
}

// Copies into a counted block. A null name becomes an empty string, and the answer is null only
// when memory runs out.
char* CopyName(const char* name) {
  const size_t n = name ? std::strlen(name) : 0;
  char* copy = static_cast<char*>(Allocate(n + 1));
  if (copy) {
    if (n) std::memcpy(copy, name, n);
    copy[n] = 0;
  }
  return copy;
}

} // namespace

// Reverses MakeHandle: 1284 gives index 4 - 1 = 3 and generation 1284 >> 8 = 5.
ChannelSlot* SystemRecord::Slot(const Channel* handle, RESULT* result) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  const int index = static_cast<int>(value & ((1u << kSlotBits) - 1)) - 1;
  const auto generation = static_cast<uint32_t>(value >> kSlotBits);
  // Handles whose index bits are 0 (null among them) or past slotCount are invalid.
  if (index < 0 || index >= slotCount) {
    *result = ERR_INVALID_HANDLE;
    return nullptr;
  }
  ChannelSlot& slot = slots[index];
  // A slot that matches but is unused, or has moved on to another generation, answers stolen when
  // that generation was taken by stealing, and invalid otherwise.
  if (slot.used && slot.generation == generation) {
    *result = OK;
    return &slot;
  }
  *result = slot.stolenGeneration == generation ? ERR_CHANNEL_STOLEN : ERR_INVALID_HANDLE;
  return nullptr;
}

// Frees the slot and bumps its generation so the old handle stops resolving. Callback and userdata
// are cleared, so no end callback follows a stop.
void SystemRecord::StopSlot(ChannelSlot& slot, bool stolen) {
  if (!slot.used) return;
  if (frametrace::IsOn())
    frametrace::Event("sound", std::string("stop ") + (slot.sound && slot.sound->name ? slot.sound->name : ""));
  if (slot.sound) --slot.sound->playingChannels;
  // Remembered only for a stolen channel. An ordinary stop clears it to 0, which no handle carries
  // because generations start at 1.
  slot.stolenGeneration = stolen ? slot.generation : 0;
  ++slot.generation;
  slot.used = false;
  slot.sound = nullptr;
  slot.userdata = nullptr;
  slot.callback = nullptr;
  slot.tapped = false;
  slot.makeVirtual = false;
}

// ---- the worker: opens each sound in turn, outside the lock
void SystemRecord::Work() {
  // Runs on the worker thread until release sets stopping. It opens one queued sound at a time.
  std::unique_lock lock(mutex);
  for (;;) {
    // Sleeps until a sound is queued or the system is stopping.
    changed.wait(lock, [&] { return stopping || queueHead; });
    // Returns only once the queue is empty. When stopping, sounds still queued are opened first.
    if (!queueHead) return;
    SoundRecord* s = queueHead;
    queueHead = s->queueNext;
    if (!queueHead) queueTail = nullptr;
    s->queueNext = nullptr;
    // Marked before the lock is dropped, so FreeSound cannot free the sound while Open is using
    // it.
    opening = s;
    // The lock is released for the slow file and decode work, so other calls are not held up.
    lock.unlock();
    Open(*s);
    lock.lock();
    opening = nullptr;
    // Wakes Create waiting on the state, FreeSound waiting on opening, and WaitIdle.
    changed.notify_all();
  }
}

// Fills a queued sound. It reads the format through libsndfile or the raw description, gives a
// stream its read buffer, and decodes a sample whole. On failure it leaves state ERROR with the
// reason in openResult.
void SystemRecord::Open(SoundRecord& s) {
  // Releases whatever was made so far. state is set last, so a thread that sees ERROR also sees
  // openResult.
  auto fail = [&](RESULT why) {
    s.openResult = why;
    if (s.sf) sf_close(s.sf);
    s.sf = nullptr;
    s.source.Close();
    Release(s.pcm);
    s.pcm = nullptr;
    Release(s.buffer);
    s.buffer = nullptr;
    s.state = OPENSTATE_ERROR;
  };
  const CREATESOUNDEXINFO* ex = s.hasExinfo ? &s.exinfo : nullptr;
  Source& src = s.source;
  // The creation record's callbacks are used only when both open and read are given. Otherwise the
  // system's file callbacks apply.
  if (ex && ex->useropen && ex->userread) {
    src.cb = {ex->useropen, ex->userclose, ex->userread, ex->userseek};
    src.userdata = ex->userdata;
  } else {
    src.cb = files;
  }
  // A scripted "open" failure lands here, as a real one would.
  if (const RESULT r = Scripted("open")) return fail(r);
  if (const RESULT r = src.Open(s.name, ex ? ex->fileoffset : 0)) return fail(r);
  // A raw sound needs a creation record that describes PCM16 within the channel and rate limits.
  // Anything else is ERR_FORMAT.
  if (s.mode & OPENRAW) {
    if (!ex || ex->format != SOUND_FORMAT_PCM16 || ex->numchannels < 1 || ex->numchannels > kMaxChannels ||
        ex->defaultfrequency < 1 || ex->defaultfrequency > kMaxFrequency)
      return fail(ERR_FORMAT);
    s.raw = true;
    s.channels = ex->numchannels;
    s.frequency = ex->defaultfrequency;
    // Example: with length 0 the whole window counts, so 48000 bytes in 2 channels give 48000 / 4
    // = 12000 frames.
    const int64_t bytes = ex->length ? int64_t(ex->length) : src.size;
    s.frames = bytes / (2 * s.channels);
  } else {
    // Checked before libsndfile sees the file, so a truncated WAVE fails with ERR_FILE_EOF rather
    // than playing short.
    if (WaveDataCutShort(src)) return fail(ERR_FILE_EOF);
    SF_INFO info{};
    // sf_error(nullptr) answers the error of the last failed open, which sorts unknown formats
    // from unreadable ones.
    s.sf = sf_open_virtual(&gVio, SFM_READ, &info, &src);
    // A file the decoder does not know, or whose values are past the
    // limits, is not a format this library plays; one it knows but cannot
    // read is bad.
    if (!s.sf) return fail(sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT ? ERR_FORMAT : ERR_FILE_BAD);
    // A negative or unknown frame count, as well as one past kMaxFrames, is refused like a bad
    // channel count or rate.
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1 || info.samplerate > kMaxFrequency ||
        info.frames < 0 || info.frames > kMaxFrames)
      return fail(ERR_FORMAT);
    s.channels = info.channels;
    s.frequency = info.samplerate;
    s.frames = info.frames;
  }
  // A stream keeps its source and decoder open. It decodes later, in Pull, a buffer at a time.
  if (s.stream) {
    s.buffer = static_cast<int16_t*>(Allocate(sizeof(int16_t) * kStreamBufferFrames * s.channels));
    if (!s.buffer) return fail(ERR_MEMORY);
    s.cursor = 0;
    s.state = OPENSTATE_READY;
    return;
  }
  // A sample: decode it whole.
  const int64_t bytes = s.frames * s.channels * int64_t(sizeof(int16_t));
  // Example: 1 minute at 48000 Hz stereo is 2880000 frames × 2 channels × 2 bytes = 11520000
  // bytes, well inside the limit.
  if (bytes > kMaxSampleBytes) return fail(ERR_MEMORY);
  // At least 2 bytes are allocated, so a sound with no frames still has a pcm block.
  s.pcm = static_cast<int16_t*>(Allocate(static_cast<size_t>(std::max<int64_t>(bytes, 2))));
  if (!s.pcm) return fail(ERR_MEMORY);
  int64_t got = 0;
  if (s.raw) {
    // A single Read: Source::Read caps it at 1 GiB, the same as kMaxSampleBytes.
    const int64_t read = src.Read(s.pcm, bytes);
    got = read / (2 * s.channels);
    // The bytes are little-endian PCM16: on this host they already are.
  } else {
    // libsndfile may answer fewer frames than asked. Reading continues until it answers none.
    while (got < s.frames) {
      const sf_count_t n = sf_readf_short(s.sf, s.pcm + got * s.channels, s.frames - got);
      if (n <= 0) break;
      got += n;
    }
    sf_close(s.sf);
    s.sf = nullptr;
  }
  // frames becomes what was actually decoded, so positions and lengths never point past pcm.
  s.frames = got;
  // A sample keeps no file open once decoded.
  src.Close();
  s.state = OPENSTATE_READY;
}

// Builds a SoundRecord, links it into the sound list and queues it for the worker. Unless
// NONBLOCKING is set, it waits until the open is done.
RESULT SystemRecord::Create(const char* name, MODE mode, CREATESOUNDEXINFO* exinfo, bool stream, Sound** out) {
  if (!out) return ERR_INVALID_PARAM;
  *out = nullptr;
  Log(stream ? "System::createStream" : "System::createSound", std::string(name ? name : ""));
  if (const RESULT r = Scripted(stream ? "createStream" : "createSound")) return r;
  // A creation record must state its own size.
  if (exinfo && exinfo->cbsize != static_cast<int>(sizeof(CREATESOUNDEXINFO))) return ERR_INVALID_PARAM;
  SoundRecord* s = New<SoundRecord>();
  if (!s) return ERR_MEMORY;
  s->name = CopyName(name);
  if (!s->name) {
    Delete(s);
    return ERR_MEMORY;
  }
  s->mode = mode;
  s->stream = stream;
  // LOOP_NORMAL makes the sound loop forever by default.
  s->loopCount = (mode & LOOP_NORMAL) ? -1 : 0;
  if (exinfo) {
    // The record is copied, so the caller's struct need not outlive the call.
    s->exinfo = *exinfo;
    s->hasExinfo = true;
  }
  std::unique_lock lock(mutex);
  // Linked before queuing, so release and FreeSound find it whatever its open state.
  s->next = sounds;
  if (sounds) sounds->prev = s;
  sounds = s;
  // Before init there is no worker, so the sound fails at once with ERR_UNINITIALIZED.
  if (initialised) {
    if (queueTail) queueTail->queueNext = s;
    else queueHead = s;
    queueTail = s;
    changed.notify_all();
  } else {
    s->openResult = ERR_UNINITIALIZED;
    s->state = OPENSTATE_ERROR;
  }
  *out = s;
  // On the stepped clock of a headless run a sound opened without waiting
  // is open all the same when this returns: the game polls its state, and
  // must find it ready at the same frame every run, however fast the worker.
  if ((mode & NONBLOCKING) && plat::IsClockStepped()) {
    changed.wait(lock, [&] { return s->state.load() != OPENSTATE_LOADING; });
    return OK;
  }
  // A blocking open that ends in ERROR releases the sound and answers ERR_FILE_BAD with out null.
  if (!(mode & NONBLOCKING)) {
    changed.wait(lock, [&] { return s->state.load() != OPENSTATE_LOADING; });
    if (s->state.load() == OPENSTATE_ERROR) {
      // The lock is dropped before release, which goes through FreeSound and takes the lock
      // itself.
      lock.unlock();
      s->release();
      *out = nullptr;
      return ERR_FILE_BAD;
    }
  }
  return OK;
}

// Takes the sound off the queue and waits out an open in progress. It then stops its channels,
// unlinks it, and frees its resources outside the lock.
void SystemRecord::FreeSound(SoundRecord* s) {
  std::unique_lock lock(mutex);
  // Off the queue, or wait for the worker to finish with it.
  for (SoundRecord** p = &queueHead; *p; p = &(*p)->queueNext) {
    // Removing a queued sound means the worker never opens it.
    if (*p == s) {
      *p = s->queueNext;
      // When the tail leaves, the new tail is the last sound still queued, found by walking from
      // the head.
      if (queueTail == s) {
        queueTail = nullptr;
        for (SoundRecord* q = queueHead; q; q = q->queueNext) queueTail = q;
      }
      break;
    }
  }
  // The worker opens without the lock, so freeing has to wait until it moves on.
  changed.wait(lock, [&] { return opening != s; });
  // Channels playing the sound stop as ordinary stops, not steals, and their handles become
  // invalid.
  for (int i = 0; i < slotCount; ++i)
    if (slots[i].used && slots[i].sound == s) StopSlot(slots[i], false);
  // A sound already unlinked from the list has no prev and is not the head, so the list is left
  // alone.
  if (s->prev) s->prev->next = s->next;
  else if (sounds == s) sounds = s->next;
  if (s->next) s->next->prev = s->prev;
  // Nothing else reaches the sound now, so the rest of the work runs without the lock.
  lock.unlock();
  if (s->sf) sf_close(s->sf);
  s->source.Close();
  Release(s->pcm);
  Release(s->buffer);
  Release(s->name);
  Delete(s);
}

// Moves a stream's decoder to a frame.
static void SeekStream(SoundRecord& s, int64_t frame) {
  // Clamps the frame to [0, frames] and clears ended, so a stream that ran out may play again
  // after a seek.
  frame = std::clamp<int64_t>(frame, 0, s.frames);
  s.ended = false;
  // Example: frame 100 in stereo is byte 100 × 2 × 2 = 400 of the window. The next Read then seeks
  // there.
  if (s.raw) s.source.pos = frame * 2 * s.channels;
  else if (s.sf && sf_seek(s.sf, frame, SEEK_SET) < 0) s.ended = true;
  s.cursor = frame;
}

// Consumes count frames from the slot's place (the caller wraps loops):
// a sample's PCM is already there, a stream's is decoded now. Answers the
// frames there were.
int64_t SystemRecord::Pull(ChannelSlot& slot, int64_t count) {
  // Consumes frames starting at the slot's position: nothing is decoded for a sample, while a
  // stream decodes up to count frames through its buffer. The answer falls short only when the
  // data ends.
  SoundRecord& s = *slot.sound;
  const int64_t from = static_cast<int64_t>(slot.position);
  // Clipped to the frames left, so a sample's copy never runs past pcm.
  count = std::min(count, s.frames - from);
  if (count <= 0) return 0;
  std::vector<int16_t>* tap = nullptr;
  std::unique_lock<std::mutex> tapLock;
  // The tap lock is held for the whole pull. update holds the system lock here too, and TapChannel
  // takes the two locks in that same order.
  if (slot.tapped) {
    Taps& t = GetTaps();
    tapLock = std::unique_lock(t.mutex);
    // The key rebuilds the channel's handle from its index and generation, the same value
    // TapChannel and ChannelTap use.
    tap = &t.frames[reinterpret_cast<uintptr_t>(MakeHandle(static_cast<int>(&slot - slots), slot.generation))];
  }
  // A sample's frames are already in memory, so consuming them just counts them.
  if (!s.stream) {
    if (tap) tap->insert(tap->end(), s.pcm + from * s.channels, s.pcm + (from + count) * s.channels);
    return count;
  }
  // The cursor differs when another channel or setPosition moved the stream.
  if (s.cursor != from) SeekStream(s, from);
  int64_t done = 0;
  while (done < count && !s.ended) {
    // Each step decodes at most the buffer's 4096 frames.
    const int64_t want = std::min<int64_t>(count - done, kStreamBufferFrames);
    int64_t got;
    if (s.raw) {
      got = s.source.Read(s.buffer, want * 2 * s.channels) / (2 * s.channels);
    } else {
      got = sf_readf_short(s.sf, s.buffer, want);
    }
    if (got <= 0) {
      s.ended = true;
      break;
    }
    if (tap) tap->insert(tap->end(), s.buffer, s.buffer + got * s.channels);
    done += got;
    s.cursor += got;
    // A short step means the data ran out, so no further steps are taken.
    if (got < want) s.ended = true;
  }
  return done;
}

// ---- free functions
RESULT Memory_Initialize(void*, int, MEMORY_ALLOCCALLBACK alloc, MEMORY_REALLOCCALLBACK realloc,
                         MEMORY_FREECALLBACK free, uint32_t) {
  // Installs allocation callbacks for all later blocks.
  MemoryState& m = Mem();
  // Refused while any block is held: Release would otherwise pass to the new free a block the old
  // alloc made.
  if (m.blocks.load() != 0) return ERR_INITIALIZED;
  m.alloc = alloc;
  m.realloc = realloc;
  m.free = free;
  return OK;
}

RESULT Memory_GetStats(int* current, int* peak) {
  // The 64-bit counters are cut to int for the caller.
  if (current) *current = static_cast<int>(Mem().current.load());
  if (peak) *peak = static_cast<int>(Mem().peak.load());
  return OK;
}

RESULT Debug_SetLevel(uint32_t level) {
  Knobs().debugLevel = level;
  return OK;
}

// Makes the process's only system. A second one answers ERR_INITIALIZED until the first is
// released.
RESULT System_Create(System** system) {
  if (!system) return ERR_INVALID_PARAM;
  *system = nullptr;
  Log("System_Create");
  if (const RESULT r = Scripted("System_Create")) return r;
  if (gSystem.load()) return ERR_INITIALIZED;
  SystemRecord* s = New<SystemRecord>();
  if (!s) return ERR_MEMORY;
  gSystem = s;
  *system = s;
  return OK;
}

// ---- the system
namespace {
// A relaxed read only. Callers use it to skip building log arguments when logging is off.
bool LogOn() { return Knobs().logOn.load(std::memory_order_relaxed); }
// Every System pointer handed out is a SystemRecord, so the downcast recovers it.
SystemRecord& Sys(System* s) { return *static_cast<SystemRecord*>(s); }
} // namespace

// Allocates the channel slots and the master group, then starts the worker. A system that was
// already initialised answers ERR_INITIALIZED.
RESULT System::init(int maxchannels, uint32_t flags, void*) {
  SystemRecord& sys = Sys(this);
  if (LogOn()) Log("System::init", std::to_string(maxchannels) + " " + std::to_string(flags));
  if (const RESULT r = Scripted("init")) return r;
  std::lock_guard lock(sys.mutex);
  if (sys.initialised) return ERR_INITIALIZED;
  // Bounded by the 8-bit slot index in handles: the most is 254 slots.
  if (maxchannels < 1 || maxchannels >= (1 << kSlotBits) - 1) return ERR_INVALID_PARAM;
  auto* slots = static_cast<ChannelSlot*>(Allocate(sizeof(ChannelSlot) * maxchannels));
  GroupRecord* master = New<GroupRecord>();
  if (!slots || !master) {
    Release(slots);
    Delete(master);
    return ERR_MEMORY;
  }
  // Slots come from raw memory and have to be constructed in place before use.
  for (int i = 0; i < maxchannels; ++i) new (&slots[i]) ChannelSlot();
  std::strcpy(master->name, "master");
  sys.slots = slots;
  sys.slotCount = maxchannels;
  sys.master = master;
  sys.groups = master;
  sys.stopping = false;
  sys.clockStarted = false;
  sys.initialised = true;
  // Started last, once every field the worker reads is set. It holds a reference to sys, so
  // release must join it before freeing sys.
  sys.worker = std::thread([&sys] { sys.Work(); });
  return OK;
}

// Stops and joins the worker, frees every sound, group and slot, clears gSystem, and finally
// destroys the system itself. The pointer is invalid afterwards.
RESULT System::release() {
  SystemRecord& sys = Sys(this);
  Log("System::release");
  {
    std::lock_guard lock(sys.mutex);
    sys.stopping = true;
    sys.changed.notify_all();
  }
  // Joining means the worker has drained the queue and left, so FreeSound below never waits on an
  // open.
  if (sys.worker.joinable()) sys.worker.join();
  while (sys.sounds) sys.FreeSound(sys.sounds);
  // Groups are freed here, master included, since it heads the list.
  while (GroupRecord* g = sys.groups) {
    sys.groups = g->next;
    Delete(g);
  }
  // Slots were built by placement new, so they are destroyed by hand before their block goes.
  for (int i = 0; i < sys.slotCount; ++i) sys.slots[i].~ChannelSlot();
  Release(sys.slots);
  // Cleared before the record is deleted, so calls that read gSystem find no system rather than a
  // freed one.
  gSystem = nullptr;
  Delete(&sys);
  return OK;
}

// Advances every playing channel by the time since the last update, wraps or ends it, and runs its
// callbacks. It is the only place channels move in time.
RESULT System::update() {
  SystemRecord& sys = Sys(this);
  if (LogOn()) Log("System::update");
  if (const RESULT r = Scripted("update")) return r;
  std::lock_guard lock(sys.mutex);
  if (!sys.initialised) return ERR_UNINITIALIZED;
  const uint32_t now = plat::Milliseconds();
  // Unsigned subtraction still gives the right interval after the millisecond counter wraps.
  const uint32_t elapsed = sys.clockStarted ? now - sys.lastMs : 0;
  sys.clockStarted = true;
  sys.lastMs = now;
  for (int i = 0; i < sys.slotCount; ++i) {
    ChannelSlot& slot = sys.slots[i];
    if (!slot.used) continue;
    const uint32_t generation = slot.generation;
    Channel* handle = MakeHandle(i, generation);
    // A pending virtual-voice report is delivered once with data 1. The channel does not advance
    // in that update.
    if (slot.makeVirtual) {
      slot.makeVirtual = false;
      if (slot.callback) slot.callback(handle, CHANNEL_CALLBACKTYPE_VIRTUALVOICE, reinterpret_cast<void*>(1), nullptr);
      continue;
    }
    // Nothing advances on the first update, for a paused channel, or at a frequency of 0.
    if (slot.paused || elapsed == 0 || slot.frequency <= 0) continue;
    SoundRecord& s = *slot.sound;
    // Example: 20 ms at 48000 Hz gives 960 frames to advance.
    double remaining = elapsed / 1000.0 * slot.frequency;
    bool ended = false;
    while (remaining > 0) {
      const double room = static_cast<double>(s.frames) - slot.position;
      // The advance fits before the end, so the frames pulled are those whose whole index is
      // crossed.
      if (remaining < room) {
        // Example: position 10.5 plus 960.7 reaches 971.2, so 971 - 10 = 961 frames are pulled.
        const auto whole = static_cast<int64_t>(slot.position + remaining) - static_cast<int64_t>(slot.position);
        const int64_t got = sys.Pull(slot, whole);
        slot.position += remaining;
        // A short pull means a stream ran out early. The channel is then treated as being at its
        // end.
        if (got < whole) slot.position = static_cast<double>(s.frames); // the data ended early
        else break;
      } else {
        // Consumes everything to the end; what remains of the advance carries into the next lap.
        const int64_t want = s.frames - static_cast<int64_t>(slot.position);
        sys.Pull(slot, want);
        remaining -= std::max(room, 0.0);
        slot.position = static_cast<double>(s.frames);
      }
      // At the end: wrap or finish.
      if (slot.loopCount != 0 && (s.mode & LOOP_NORMAL) && s.frames > 0 && !(s.stream && s.ended && s.cursor == 0)) {
        // Only a looping sound with loops left and frames to play wraps. A stream that ended with
        // its cursor still at 0 yields nothing from its start, and it is left out so the loop
        // cannot wrap forever.
        if (slot.loopCount > 0) --slot.loopCount;
        slot.position = 0;
        if (s.stream) SeekStream(s, 0);
        // The advance used up exactly the remaining frames, so the channel rests at the start.
        if (remaining <= 0) break;
        continue;
      }
      // No wrap: the channel has played to its end.
      ended = true;
      break;
    }
    if (ended) {
      if (frametrace::IsOn()) frametrace::Event("sound", std::string("end ") + (s.name ? s.name : ""));
      // Called under the system lock, which is recursive, so the callback may use channel
      // functions.
      if (slot.callback) slot.callback(handle, CHANNEL_CALLBACKTYPE_END, nullptr, nullptr);
      // Stopped only if the callback left the slot as it was. A callback that stopped it, or
      // reused it through playSound, is not overridden.
      if (slot.used && slot.generation == generation) sys.StopSlot(slot, false);
    }
  }
  return OK;
}

RESULT System::setCallback(SYSTEM_CALLBACK callback) {
  Log("System::setCallback");
  Sys(this).callback = callback;
  return OK;
}

// Both open and read are needed to replace the file callbacks. Without them the stdio defaults
// come back.
RESULT System::setFileSystem(FILE_OPENCALLBACK open, FILE_CLOSECALLBACK close, FILE_READCALLBACK read,
                             FILE_SEEKCALLBACK seek, void*, void*, int blockalign) {
  if (LogOn()) Log("System::setFileSystem", std::to_string(blockalign));
  SystemRecord& sys = Sys(this);
  std::lock_guard lock(sys.mutex);
  if (open && read) sys.files = {open, close, read, seek};
  else sys.files = {StdOpen, StdClose, StdRead, StdSeek};
  return OK;
}

RESULT System::getVersion(unsigned* version) {
  Log("System::getVersion");
  // Answers a fixed version number.
  if (version) *version = 0x00042000;
  return OK;
}

RESULT System::setSpeakerMode(int mode) {
  if (LogOn()) Log("System::setSpeakerMode", std::to_string(mode));
  Sys(this).speakerMode = mode;
  return OK;
}

RESULT System::setSoftwareFormat(int samplerate, int format, int outputs, int inputs, int resampler) {
  if (LogOn())
    Log("System::setSoftwareFormat", std::to_string(samplerate) + " " + std::to_string(format) + " " +
                                         std::to_string(outputs) + " " + std::to_string(inputs) + " " +
                                         std::to_string(resampler));
  // Stored only. Sounds play at their own rate whatever this says.
  Sys(this).softwareRate = samplerate;
  return OK;
}

RESULT System::createSound(const char* name, MODE mode, CREATESOUNDEXINFO* exinfo, Sound** sound) {
  // The CREATESTREAM bit makes this a stream just as createStream would.
  return Sys(this).Create(name, mode, exinfo, (mode & CREATESTREAM) != 0, sound);
}

RESULT System::createStream(const char* name, MODE mode, CREATESOUNDEXINFO* exinfo, Sound** sound) {
  return Sys(this).Create(name, mode, exinfo, true, sound);
}

RESULT System::createChannelGroup(const char* name, ChannelGroup** group) {
  if (LogOn()) Log("System::createChannelGroup", name ? name : "");
  if (!group) return ERR_INVALID_PARAM;
  *group = nullptr;
  if (const RESULT r = Scripted("createChannelGroup")) return r;
  SystemRecord& sys = Sys(this);
  GroupRecord* g = New<GroupRecord>();
  if (!g) return ERR_MEMORY;
  // snprintf truncates long names to fit the 64-byte field.
  if (name) std::snprintf(g->name, sizeof g->name, "%s", name);
  std::lock_guard lock(sys.mutex);
  // A new group hangs under master until addGroup moves it.
  g->parent = sys.master;
  g->next = sys.groups;
  sys.groups = g;
  *group = g;
  return OK;
}

RESULT System::getMasterChannelGroup(ChannelGroup** group) {
  if (!group) return ERR_INVALID_PARAM;
  *group = nullptr;
  if (const RESULT r = Scripted("getMasterChannelGroup")) return r;
  SystemRecord& sys = Sys(this);
  std::lock_guard lock(sys.mutex);
  // master exists only after init.
  if (!sys.master) return ERR_UNINITIALIZED;
  *group = sys.master;
  return OK;
}

RESULT System::setReverbProperties(const REVERB_PROPERTIES* properties) {
  if (LogOn() && properties) Log("System::setReverbProperties", std::to_string(properties->Environment));
  if (!properties) return ERR_INVALID_PARAM;
  if (const RESULT r = Scripted("setReverbProperties")) return r;
  SystemRecord& sys = Sys(this);
  std::lock_guard lock(sys.mutex);
  sys.reverb = *properties;
  return OK;
}

RESULT System::getReverbProperties(REVERB_PROPERTIES* properties) {
  if (!properties) return ERR_INVALID_PARAM;
  SystemRecord& sys = Sys(this);
  std::lock_guard lock(sys.mutex);
  *properties = sys.reverb;
  return OK;
}

// Finds a free slot for a READY sound, stealing the oldest channel when every slot is in use. It
// starts the channel at frame 0 at the sound's own rate.
RESULT System::playSound(int, Sound* sound, bool paused, Channel** channel) {
  if (LogOn()) Log("System::playSound", paused ? "paused" : "");
  if (!channel || !sound) return ERR_INVALID_PARAM;
  *channel = nullptr;
  if (const RESULT r = Scripted("playSound")) return r;
  SystemRecord& sys = Sys(this);
  std::lock_guard lock(sys.mutex);
  if (!sys.initialised) return ERR_UNINITIALIZED;
  auto& s = *static_cast<SoundRecord*>(sound);
  // LOADING and ERROR sounds cannot play.
  if (s.state.load() != OPENSTATE_READY) return ERR_NOTREADY;
  // A stream has one read cursor: a new channel takes it over.
  if (s.stream && s.playingChannels > 0)
    for (int i = 0; i < sys.slotCount; ++i)
      if (sys.slots[i].used && sys.slots[i].sound == &s) sys.StopSlot(sys.slots[i], true);
  // The lowest free slot is taken first.
  int index = -1;
  for (int i = 0; i < sys.slotCount && index < 0; ++i)
    if (!sys.slots[i].used) index = i;
  // No slot is free: the channel with the smallest start order is stolen, and on a tie the lowest
  // index wins.
  if (index < 0) {
    index = 0;
    for (int i = 1; i < sys.slotCount; ++i)
      if (sys.slots[i].started < sys.slots[index].started) index = i;
    sys.StopSlot(sys.slots[index], true);
  }
  ChannelSlot& slot = sys.slots[index];
  // The generations are saved so the reset below cannot reuse a value and revive an old handle.
  const uint32_t generation = slot.generation;
  const uint32_t stolen = slot.stolenGeneration;
  slot = ChannelSlot();
  slot.generation = generation;
  slot.stolenGeneration = stolen;
  slot.used = true;
  slot.sound = &s;
  slot.started = ++sys.playOrder;
  slot.paused = paused;
  slot.frequency = static_cast<float>(s.frequency);
  // The sound's loop count at this moment. Later Sound::setLoopCount calls do not reach this
  // channel.
  slot.loopCount = s.loopCount;
  slot.group = sys.master;
  ++s.playingChannels;
  // The shared stream cursor goes back to the start for the new channel.
  if (s.stream) SeekStream(s, 0);
  if (frametrace::IsOn()) frametrace::Event("sound", std::string("play ") + (s.name ? s.name : ""));
  *channel = MakeHandle(index, generation);
  return OK;
}

// ---- sounds
namespace {
SoundRecord& Rec(Sound* s) { return *static_cast<SoundRecord*>(s); }
} // namespace

// Frees the sound through the system and stops its channels. It fails only when no system exists.
RESULT Sound::release() {
  Log("Sound::release");
  SystemRecord* sys = gSystem.load();
  if (!sys) return ERR_UNINITIALIZED;
  sys->FreeSound(&Rec(this));
  return OK;
}

// Reports LOADING, READY, PLAYING or ERROR without waiting. For ERROR the return value is the
// open's reason.
RESULT Sound::getOpenState(OPENSTATE* state, unsigned* percent, bool* starving) {
  if (const RESULT r = Scripted("getOpenState")) return r;
  SoundRecord& s = Rec(this);
  auto value = static_cast<OPENSTATE>(s.state.load());
  // A ready stream with a channel counts as PLAYING, which needs the lock to read playingChannels.
  if (value == OPENSTATE_READY && s.stream) {
    if (SystemRecord* sys = gSystem.load()) {
      std::lock_guard lock(sys->mutex);
      if (s.playingChannels > 0) value = OPENSTATE_PLAYING;
    }
  }
  if (state) *state = value;
  // Opens are not progressive: the answer is 0 while loading and 100 after.
  if (percent) *percent = value == OPENSTATE_LOADING ? 0 : 100;
  if (starving) *starving = false;
  // A failed open answers why.
  return value == OPENSTATE_ERROR ? s.openResult.load() : OK;
}

RESULT Sound::getLength(unsigned* length, TIMEUNIT unit) {
  if (!length) return ERR_INVALID_PARAM;
  *length = 0;
  SoundRecord& s = Rec(this);
  if (s.state.load() != OPENSTATE_READY) return ERR_NOTREADY;
  // Example: 48000 frames of stereo give 192000 PCM bytes, or 1000 ms at 48000 Hz. Any unit other
  // than PCM and PCM bytes is treated as milliseconds.
  if (unit == TIMEUNIT_PCM) *length = static_cast<unsigned>(s.frames);
  else if (unit == TIMEUNIT_PCMBYTES) *length = static_cast<unsigned>(s.frames * s.channels * 2);
  else *length = static_cast<unsigned>(s.frames * 1000 / s.frequency);
  return OK;
}

RESULT Sound::setLoopCount(int loopcount) {
  if (LogOn()) Log("Sound::setLoopCount", std::to_string(loopcount));
  // Applies to channels started later, since playSound copies the count.
  Rec(this).loopCount = loopcount;
  return OK;
}

RESULT Sound::getLoopCount(int* loopcount) {
  if (loopcount) *loopcount = Rec(this).loopCount;
  return OK;
}

RESULT Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority) {
  SoundRecord& s = Rec(this);
  if (s.state.load() != OPENSTATE_READY) return ERR_NOTREADY;
  if (frequency) *frequency = static_cast<float>(s.frequency);
  if (volume) *volume = 1.0f;
  if (pan) *pan = 0.0f;
  // Fixed defaults: full volume, centre pan and priority 128.
  if (priority) *priority = 128;
  return OK;
}

RESULT Sound::getFormat(int* channels, int* bits) {
  SoundRecord& s = Rec(this);
  if (s.state.load() != OPENSTATE_READY) return ERR_NOTREADY;
  if (channels) *channels = s.channels;
  // Every sound here decodes to 16-bit samples.
  if (bits) *bits = 16;
  return OK;
}

RESULT Sound::getMode(MODE* mode) {
  if (mode) *mode = Rec(this).mode;
  return OK;
}

// ---- channels
namespace {
// Locks the system, resolves the handle, applies any scripted failure, then runs f on the slot.
// Bad and stolen handles never reach f and never count as scripted calls.
template <class F>
RESULT OnChannel(const Channel* channel, std::string_view operation, F&& f) {
  SystemRecord* sys = gSystem.load();
  if (!sys) return ERR_INVALID_HANDLE;
  std::lock_guard lock(sys->mutex);
  RESULT result = OK;
  ChannelSlot* slot = sys->Slot(channel, &result);
  if (!slot) return result;
  // Checked only after the handle resolves, so scripted failures count only calls on live
  // channels.
  if (const RESULT r = Scripted(operation)) return r;
  return f(*sys, *slot);
}
} // namespace

RESULT Channel::setPaused(bool paused) {
  if (LogOn()) Log("Channel::setPaused", paused ? "true" : "false");
  return OnChannel(this, "setPaused", [&](SystemRecord&, ChannelSlot& c) {
    c.paused = paused;
    return OK;
  });
}
RESULT Channel::getPaused(bool* paused) {
  return OnChannel(this, "getPaused", [&](SystemRecord&, ChannelSlot& c) {
    if (paused) *paused = c.paused;
    return OK;
  });
}
RESULT Channel::setVolume(float volume) {
  if (LogOn()) Log("Channel::setVolume", Num(volume));
  return OnChannel(this, "setVolume", [&](SystemRecord&, ChannelSlot& c) {
    // Volume is kept within [0, 1].
    c.volume = std::clamp(volume, 0.0f, 1.0f);
    return OK;
  });
}
RESULT Channel::getVolume(float* volume) {
  return OnChannel(this, "getVolume", [&](SystemRecord&, ChannelSlot& c) {
    if (volume) *volume = c.volume;
    return OK;
  });
}
RESULT Channel::setFrequency(float frequency) {
  if (LogOn()) Log("Channel::setFrequency", Num(frequency));
  return OnChannel(this, "setFrequency", [&](SystemRecord&, ChannelSlot& c) {
    // Negative rates become 0, which stops the channel advancing in update.
    c.frequency = std::max(frequency, 0.0f);
    return OK;
  });
}
RESULT Channel::getFrequency(float* frequency) {
  return OnChannel(this, "getFrequency", [&](SystemRecord&, ChannelSlot& c) {
    if (frequency) *frequency = c.frequency;
    return OK;
  });
}
RESULT Channel::setPosition(unsigned position, TIMEUNIT unit) {
  if (LogOn()) Log("Channel::setPosition", std::to_string(position));
  return OnChannel(this, "setPosition", [&](SystemRecord&, ChannelSlot& c) {
    SoundRecord& s = *c.sound;
    // PCM units are frames; PCM bytes divide by the bytes in a frame; any other unit counts as
    // milliseconds. Example: 500 ms at 44100 Hz is frame 22050.
    int64_t frame = unit == TIMEUNIT_PCM ? int64_t(position) : int64_t(position) * s.frequency / 1000;
    if (unit == TIMEUNIT_PCMBYTES) frame = int64_t(position) / (2 * s.channels);
    c.position = static_cast<double>(std::clamp<int64_t>(frame, 0, s.frames));
    // Moves the shared stream cursor at once, so the next Pull needs no seek.
    if (s.stream) SeekStream(s, static_cast<int64_t>(c.position));
    return OK;
  });
}
RESULT Channel::getPosition(unsigned* position, TIMEUNIT unit) {
  return OnChannel(this, "getPosition", [&](SystemRecord&, ChannelSlot& c) {
    const SoundRecord& s = *c.sound;
    const auto frame = static_cast<int64_t>(c.position);
    // Refused only after the handle resolves, so a bad handle still answers its own error.
    if (!position) return ERR_INVALID_PARAM;
    if (unit == TIMEUNIT_PCM) *position = static_cast<unsigned>(frame);
    else if (unit == TIMEUNIT_PCMBYTES) *position = static_cast<unsigned>(frame * 2 * s.channels);
    else *position = static_cast<unsigned>(c.position * 1000.0 / s.frequency);
    return OK;
  });
}
RESULT Channel::setLoopCount(int loopcount) {
  if (LogOn()) Log("Channel::setLoopCount", std::to_string(loopcount));
  return OnChannel(this, "setLoopCount", [&](SystemRecord&, ChannelSlot& c) {
    c.loopCount = loopcount;
    return OK;
  });
}
RESULT Channel::setChannelGroup(ChannelGroup* group) {
  if (LogOn()) Log("Channel::setChannelGroup", group ? static_cast<GroupRecord*>(group)->name : "");
  return OnChannel(this, "setChannelGroup", [&](SystemRecord& sys, ChannelSlot& c) {
    // A null group puts the channel back under master.
    c.group = group ? static_cast<GroupRecord*>(group) : sys.master;
    return OK;
  });
}
RESULT Channel::getChannelGroup(ChannelGroup** group) {
  return OnChannel(this, "getChannelGroup", [&](SystemRecord&, ChannelSlot& c) {
    if (group) *group = c.group;
    return OK;
  });
}
RESULT Channel::setReverbProperties(const REVERB_CHANNELPROPERTIES* properties) {
  if (LogOn() && properties) Log("Channel::setReverbProperties", std::to_string(properties->Room));
  if (!properties) return ERR_INVALID_PARAM;
  return OnChannel(this, "setReverbProperties", [&](SystemRecord&, ChannelSlot& c) {
    c.reverb = *properties;
    return OK;
  });
}
RESULT Channel::getReverbProperties(REVERB_CHANNELPROPERTIES* properties) {
  return OnChannel(this, "getReverbProperties", [&](SystemRecord&, ChannelSlot& c) {
    if (properties) *properties = c.reverb;
    return OK;
  });
}
RESULT Channel::setUserData(void* userdata) {
  return OnChannel(this, "setUserData", [&](SystemRecord&, ChannelSlot& c) {
    c.userdata = userdata;
    return OK;
  });
}
RESULT Channel::getUserData(void** userdata) {
  return OnChannel(this, "getUserData", [&](SystemRecord&, ChannelSlot& c) {
    if (userdata) *userdata = c.userdata;
    return OK;
  });
}
RESULT Channel::setCallback(CHANNEL_CALLBACK callback) {
  return OnChannel(this, "setCallback", [&](SystemRecord&, ChannelSlot& c) {
    c.callback = callback;
    return OK;
  });
}
RESULT Channel::isPlaying(bool* playing) {
  // Cleared first, so a stopped or stolen channel reads as not playing even as the call fails.
  if (playing) *playing = false;
  return OnChannel(this, "isPlaying", [&](SystemRecord&, ChannelSlot&) {
    if (playing) *playing = true;
    return OK;
  });
}
RESULT Channel::getCurrentSound(Sound** sound) {
  return OnChannel(this, "getCurrentSound", [&](SystemRecord&, ChannelSlot& c) {
    if (sound) *sound = c.sound;
    return OK;
  });
}
RESULT Channel::stop() {
  Log("Channel::stop");
  return OnChannel(this, "stop", [&](SystemRecord& sys, ChannelSlot& c) {
    // An ordinary stop: the old handle answers ERR_INVALID_HANDLE, not stolen.
    sys.StopSlot(c, false);
    return OK;
  });
}

// ---- channel groups
namespace {
GroupRecord& Grp(ChannelGroup* g) { return *static_cast<GroupRecord*>(g); }
// Locks the system and runs f on the group, after any scripted failure under the given operation
// name.
template <class F>
RESULT OnGroup(ChannelGroup* group, std::string_view operation, F&& f) {
  SystemRecord* sys = gSystem.load();
  if (!sys) return ERR_INVALID_HANDLE;
  std::lock_guard lock(sys->mutex);
  if (const RESULT r = Scripted(operation)) return r;
  return f(*sys, Grp(group));
}
} // namespace

RESULT ChannelGroup::setVolume(float volume) {
  if (LogOn()) Log("ChannelGroup::setVolume", std::string(Grp(this).name) + " " + Num(volume));
  // Scripted under the name with the class prefix, unlike addGroup.
  return OnGroup(this, "ChannelGroup::setVolume", [&](SystemRecord&, GroupRecord& g) {
    g.volume = volume;
    return OK;
  });
}
RESULT ChannelGroup::getVolume(float* volume) {
  return OnGroup(this, "ChannelGroup::getVolume", [&](SystemRecord&, GroupRecord& g) {
    if (volume) *volume = g.volume;
    return OK;
  });
}
RESULT ChannelGroup::setMute(bool mute) {
  if (LogOn()) Log("ChannelGroup::setMute", std::string(Grp(this).name) + (mute ? " true" : " false"));
  return OnGroup(this, "ChannelGroup::setMute", [&](SystemRecord&, GroupRecord& g) {
    g.mute = mute;
    return OK;
  });
}
RESULT ChannelGroup::getMute(bool* mute) {
  return OnGroup(this, "ChannelGroup::getMute", [&](SystemRecord&, GroupRecord& g) {
    if (mute) *mute = g.mute;
    return OK;
  });
}
RESULT ChannelGroup::addGroup(ChannelGroup* group) {
  if (LogOn() && group) Log("ChannelGroup::addGroup", std::string(Grp(this).name) + " " + Grp(group).name);
  if (!group) return ERR_INVALID_PARAM;
  return OnGroup(this, "addGroup", [&](SystemRecord&, GroupRecord& g) {
    // Moves group under this group by resetting its parent.
    Grp(group).parent = &g;
    return OK;
  });
}
RESULT ChannelGroup::getName(char* name, int namelen) {
  // The name is truncated to namelen - 1 characters and always terminated.
  if (name && namelen > 0) std::snprintf(name, static_cast<size_t>(namelen), "%s", Grp(this).name);
  return OK;
}
RESULT ChannelGroup::release() {
  if (LogOn()) Log("ChannelGroup::release", Grp(this).name);
  SystemRecord* sys = gSystem.load();
  if (!sys) return ERR_INVALID_HANDLE;
  GroupRecord* g = &Grp(this);
  {
    std::lock_guard lock(sys->mutex);
    // master is freed only by System::release.
    if (g == sys->master) return ERR_INVALID_PARAM;
    for (GroupRecord** p = &sys->groups; *p; p = &(*p)->next)
      if (*p == g) {
        *p = g->next;
        break;
      }
    // Channels in the group fall back to master.
    for (int i = 0; i < sys->slotCount; ++i)
      if (sys->slots[i].group == g) sys->slots[i].group = sys->master;
    // Child groups move up to master too, so no parent link points at the freed group.
    for (GroupRecord* other = sys->groups; other; other = other->next)
      if (other->parent == g) other->parent = sys->master;
  }
  // Deleted after the lock is gone; the group is unlinked from every list by now.
  Delete(g);
  return OK;
}

// ---- test knobs
namespace standin {

// Clears scripted failures, the call log, the observer, the debug level and all taps, so one
// test's knobs do not reach the next.
void Reset() {
  KnobState& k = Knobs();
  {
    std::lock_guard lock(k.mutex);
    k.failures.clear();
    k.anyFailure = false;
    k.log.clear();
    k.logOn = false;
    k.debugLevel = 0;
    k.observer = nullptr;
  }
  std::lock_guard lock(GetTaps().mutex);
  GetTaps().frames.clear();
}

// Replaces any earlier script for the operation and restarts its count of calls.
void ScriptFailure(const std::string& operation, int nth, RESULT result) {
  KnobState& k = Knobs();
  std::lock_guard lock(k.mutex);
  // The count starts at 0, so nth counts calls made from now on.
  k.failures[operation] = Failure{nth, 0, result};
  k.anyFailure = true;
}

void EnableCallLog(bool on) { Knobs().logOn = on; }

void SetCallObserver(std::function<void(const std::string&)> observer) {
  KnobState& k = Knobs();
  std::lock_guard lock(k.mutex);
  k.observer = std::move(observer);
  // An observer turns logging on. Clearing it leaves logging as it was.
  k.logOn = k.logOn || k.observer;
}

// Answers a copy, so the log can keep growing while the caller reads.
std::vector<std::string> CallLog() {
  std::lock_guard lock(Knobs().mutex);
  return Knobs().log;
}

void ClearCallLog() {
  std::lock_guard lock(Knobs().mutex);
  Knobs().log.clear();
}

// Starts recording the frames this channel consumes, emptying any earlier tap under the same
// handle. A bad handle taps nothing.
void TapChannel(Channel* channel) {
  OnChannel(channel, "", [&](SystemRecord&, ChannelSlot& c) {
    c.tapped = true;
    // Taken inside the system lock, the same order Pull uses.
    std::lock_guard lock(GetTaps().mutex);
    GetTaps().frames[reinterpret_cast<uintptr_t>(channel)].clear();
    return OK;
  });
}

// A copy of the frames recorded so far; empty for a handle that was never tapped.
std::vector<int16_t> ChannelTap(Channel* channel) {
  std::lock_guard lock(GetTaps().mutex);
  auto it = GetTaps().frames.find(reinterpret_cast<uintptr_t>(channel));
  return it == GetTaps().frames.end() ? std::vector<int16_t>{} : it->second;
}

// Queues a virtual-voice report that the next update delivers.
void MakeVirtual(Channel* channel) {
  OnChannel(channel, "", [&](SystemRecord&, ChannelSlot& c) {
    c.makeVirtual = true;
    return OK;
  });
}

uint32_t DebugLevel() { return Knobs().debugLevel.load(); }

// Counts slots in use, whatever their pause state.
int PlayingChannels() {
  SystemRecord* sys = gSystem.load();
  if (!sys) return 0;
  std::lock_guard lock(sys->mutex);
  int n = 0;
  for (int i = 0; i < sys->slotCount; ++i) n += sys->slots[i].used ? 1 : 0;
  return n;
}

// Live blocks from Allocate. A test can check it drops back after release.
int HeldBlocks() { return Mem().blocks.load(); }

// Waits up to timeoutMs for the queue to empty and the worker to finish its current open. It
// answers whether that happened, and true when no system exists.
bool WaitIdle(uint32_t timeoutMs) {
  SystemRecord* sys = gSystem.load();
  if (!sys) return true;
  std::unique_lock lock(sys->mutex);
  return sys->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return !sys->queueHead && !sys->opening; });
}

} // namespace standin

} // namespace plat::fmod
