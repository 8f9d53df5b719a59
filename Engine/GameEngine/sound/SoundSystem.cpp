/*
 * Runs the process's single audio library system. A fixed block of engine heap, carved up by a
 * TLSF heap, serves every library allocation; the engine file system serves the library's file
 * access; and four named channel groups hang under the master group. The allocation hooks refuse
 * every request while no block exists, so SoundSystemInitialize must come first. Each frame,
 * SoundSystemUpdate applies reverb and the volume products from the shared SoundSettings, steps
 * the library, and then runs data preparation, the purge and the per-sound updates. It passes in,
 * then clears, the out-of-memory flag that allocation failures raise.
 */
#include "sound/SoundSystem.h"

#include "core/ConsoleHook.h"
#include "core/Heap.h"
#include "core/NeverDestroyed.h"
#include "core/PlatformHooks.h"
#include "core/Thread.h"
#include "core/Tlsf.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysBase.h"
#include "sound/Sound.h"
#include "sound/SoundData.h"
#include "sound/SoundReverbPresets.h"

#include <atomic>

namespace audio = plat::fmod;

namespace {

// 0xF00000 is 15 MB for the library's block; 0xC00000 is the 12 MB purge threshold; kChannels is
// passed to the library's init.
constexpr size_t kSoundMemoryBytes = 0xF00000;
constexpr int kPurgeThreshold = 0xC00000;
constexpr int kChannels = 24;
const char* const kOutOfMemory = "FMOD has run out of memory!\n";

// The memory lock and the heap exist from the first use on and are left
// alone at exit: the library may still free into the heap late.
struct SoundMemory {
  CriticalSection mLock{4000};
  TlsfHeap mHeap;
  void* mpBlock = nullptr;
  // Set on the library's threads, read and cleared on the main thread.
  std::atomic<bool> mbOutOfMemory{false};
};
SoundMemory& Memory() {
  static NeverDestroyed<SoundMemory> sMemory;
  return *sMemory;
}

struct SoundGlobals {
  audio::System* mpSystem = nullptr;
  // voice, music, ambient, sfx
  audio::ChannelGroup* mpGroups[4] = {};
};
// A plain static, unlike the memory and the locks, which are wrapped in NeverDestroyed.
SoundGlobals& Globals() {
  static SoundGlobals sGlobals;
  return sGlobals;
}

// Each lock of the sound work, made on first use and never torn down: the
// library's threads may still take one while the process exits.
template <int Which>
CriticalSection& ProcessLock() {
  // Each template argument makes its own static, so ProcessLock<0> through <5> are six separate
  // locks. Index 0 is the file lock, and 1 to 5 are the exported getters below.
  static NeverDestroyed<CriticalSection> sLock(4000u);
  return *sLock;
}

CriticalSection& FileLock() { return ProcessLock<0>(); }

// Prints the notice and raises the flag that the next SoundSystemUpdate hands to the purge. Its
// callers hold the memory lock.
void OutOfMemory() {
  PlatformPrintFormatted("%s", kOutOfMemory);
  Memory().mbOutOfMemory = true;
}

void* SoundAlloc(unsigned size, unsigned) {
  SoundMemory& m = Memory();
  CriticalSectionLock lock(&m.mLock);
  // Before set-up or after shutdown mpBlock is null, so every request fails and is reported as out
  // of memory. The alignment argument is ignored.
  void* block = m.mpBlock ? m.mHeap.Alloc(size) : nullptr;
  if (!block) OutOfMemory();
  return block;
}

void* SoundRealloc(void* block, unsigned size, unsigned) {
  SoundMemory& m = Memory();
  CriticalSectionLock lock(&m.mLock);
  void* moved = m.mpBlock ? m.mHeap.Realloc(block, size) : nullptr;
  if (!moved) OutOfMemory();
  return moved;
}

void SoundFree(void* block, unsigned) {
  SoundMemory& m = Memory();
  CriticalSectionLock lock(&m.mLock);
  // A null block is ignored.
  if (block) m.mHeap.Free(block);
}

// Only a failed library allocation is acted on; every other callback type is answered with OK.
audio::RESULT SystemCallback(audio::System*, int type, void*, void*) {
  if (type == audio::SYSTEM_CALLBACKTYPE_MEMORYALLOCATIONFAILED) {
    CriticalSectionLock lock(&Memory().mLock);
    OutOfMemory();
  }
  return audio::OK;
}

audio::RESULT FileOpen(const char* name, int, unsigned* size, void** handle, void**) {
  CriticalSectionLock lock(&FileLock());
  FileSysBase* fs = FileSysBase::Get();
  // A null name is opened as the empty string. Without a file system, the open fails with
  // ERR_FILE_NOTFOUND.
  FileInterface* file = fs ? fs->OpenFile(String(name ? name : ""), 2, 1) : nullptr;
  // The library would otherwise ask the size of nothing.
  if (!file) return audio::ERR_FILE_NOTFOUND;
  // A negative size from the file is reported as 0.
  const int32_t bytes = file->GetSize();
  *size = bytes > 0 ? static_cast<unsigned>(bytes) : 0;
  *handle = file;
  return audio::OK;
}

audio::RESULT FileClose(void* handle, void*) {
  CriticalSectionLock lock(&FileLock());
  if (handle)
    if (FileSysBase* fs = FileSysBase::Get()) fs->CloseFile(static_cast<FileInterface*>(handle));
  return audio::OK;
}

// A short read reports EOF together with the count actually read. For example, asking for 4096
// bytes and getting 1000 gives bytesRead 1000 and ERR_FILE_EOF; a negative result counts as 0.
audio::RESULT FileRead(void* handle, void* buffer, unsigned size, unsigned* bytesRead, void*) {
  CriticalSectionLock lock(&FileLock());
  if (!handle) return audio::OK;
  const int32_t n = static_cast<FileInterface*>(handle)->Read(buffer, static_cast<int32_t>(size));
  *bytesRead = n > 0 ? static_cast<unsigned>(n) : 0;
  return *bytesRead != size ? audio::ERR_FILE_EOF : audio::OK;
}

audio::RESULT FileSeek(void* handle, unsigned position, void*) {
  CriticalSectionLock lock(&FileLock());
  // The seek's result is not checked, and OK is always returned.
  if (handle) static_cast<FileInterface*>(handle)->Seek(static_cast<int32_t>(position), 0);
  return audio::OK;
}

audio::ChannelGroup* MasterGroup() {
  audio::ChannelGroup* master = nullptr;
  if (audio::System* system = Globals().mpSystem) system->getMasterChannelGroup(&master);
  return master;
}

} // namespace

CriticalSection& SoundLock() { return ProcessLock<1>(); }
CriticalSection& SoundVoiceDataLock() { return ProcessLock<2>(); }
CriticalSection& SoundVoiceHandOffLock() { return ProcessLock<3>(); }
CriticalSection& SoundPurgeLock() { return ProcessLock<4>(); }
CriticalSection& SoundDataListLock() { return ProcessLock<5>(); }

SoundSettings& GetSoundSettings() {
  static SoundSettings sSettings;
  return sSettings;
}

// A second call returns at once because the block exists. The allocation hooks are installed
// before System_Create so that the library's own allocations land in the block, and the lock
// getters are called so the locks exist before any library thread can run.
bool SoundSystemInitialize() {
  SoundMemory& m = Memory();
  if (m.mpBlock) return true;
  audio::Debug_SetLevel(audio::DEBUG_LEVEL_NONE);
  m.mpBlock = Heap::Alloc(kSoundMemoryBytes);
  if (m.mpBlock) m.mHeap.Init(-1, m.mpBlock, static_cast<char*>(m.mpBlock) + kSoundMemoryBytes);
  audio::Memory_Initialize(nullptr, 0, SoundAlloc, SoundRealloc, SoundFree, audio::MEMORY_ALL);
  SoundLock();
  SoundVoiceDataLock();
  SoundVoiceHandOffLock();
  SoundGlobals& g = Globals();
  audio::System_Create(&g.mpSystem);
  FileLock();
  // Without a system the call still answers true; every later function checks mpSystem or the
  // groups and does nothing.
  if (!g.mpSystem) return true;
  g.mpSystem->setCallback(SystemCallback);
  g.mpSystem->setFileSystem(FileOpen, FileClose, FileRead, FileSeek, nullptr, nullptr, -1);
  unsigned version = 0;
  g.mpSystem->getVersion(&version);
  g.mpSystem->setSpeakerMode(audio::SPEAKERMODE_STEREO);
  // The mixer runs at 48000 Hz in 16-bit PCM with 2 channels to match the stereo speaker mode.
  g.mpSystem->setSoftwareFormat(48000, audio::SOUND_FORMAT_PCM16, 0, 2, audio::DSP_RESAMPLER_LINEAR);
  g.mpSystem->init(kChannels, audio::INIT_NORMAL, nullptr);
  const char* names[4] = {"voice", "music", "ambient", "sfx"};
  // The creation order matches mpGroups (voice, music, ambient, sfx), which is what
  // GetSoundGroupForFlags and the volume loop index by.
  for (int i = 0; i < 4; ++i) g.mpSystem->createChannelGroup(names[i], &g.mpGroups[i]);
  if (audio::ChannelGroup* master = MasterGroup())
    for (audio::ChannelGroup* group : g.mpGroups)
      if (group) master->addGroup(group);
  return true;
}

void SoundSystemShutdown() {
  audio::Debug_SetLevel(audio::DEBUG_LEVEL_LOG);
  SoundGlobals& g = Globals();
  if (g.mpSystem) {
    // The groups are released and cleared before the system itself is released.
    for (audio::ChannelGroup*& group : g.mpGroups) {
      if (group) group->release();
      group = nullptr;
    }
    g.mpSystem->release();
    g.mpSystem = nullptr;
  }
  SoundMemory& m = Memory();
  if (m.mpBlock && m.mpBlock != reinterpret_cast<void*>(~uintptr_t(0))) {
    // The block is freed and the heap reset under the memory lock, so a library thread allocating
    // at the same moment waits. Afterwards mpBlock is null, so further requests fail and
    // Initialize can run again.
    CriticalSectionLock lock(&m.mLock);
    Heap::Free(m.mpBlock);
    m.mHeap = TlsfHeap();
  }
  m.mpBlock = nullptr;
}

void SoundSystemUpdate() {
  audio::Debug_SetLevel(audio::DEBUG_LEVEL_ERROR);
  SoundGlobals& g = Globals();
  const SoundSettings& s = GetSoundSettings();
  if (g.mpSystem) {
    audio::REVERB_PROPERTIES reverb = GetSoundReverbPreset(s.mReverbIndex).mProperties;
    g.mpSystem->setReverbProperties(&reverb);
  }
  // product(i) multiplies the three factors at settings index i. For example, master volume 0.8,
  // mix 1 and scene 0.5 give a master volume of 0.4.
  auto product = [&](int i) { return s.mMix[i] * s.mVolume[i] * s.mScene[i]; };
  if (audio::ChannelGroup* master = MasterGroup()) master->setVolume(product(0));
  // voice, music, ambient, sfx
  constexpr int kFactor[4] = {1, 3, 4, 2};
  for (int i = 0; i < 4; ++i)
    if (g.mpGroups[i]) g.mpGroups[i]->setVolume(product(kFactor[i]));
  // The library steps after the new volumes and reverb are set and before sound data is prepared
  // and purged.
  if (g.mpSystem) g.mpSystem->update();
  SoundDataPreparePass();
  SoundMemory& m = Memory();
  // The flag is read once for the purge and cleared only after SoundUpdateAll, so
  // IsSoundMemoryExhausted stays true from a failure until the end of the next update.
  SoundDataPurge(m.mbOutOfMemory.load());
  SoundUpdateAll();
  m.mbOutOfMemory = false;
}

void SetAllSoundsPaused(bool pause) { Sound::SetAllPaused(pause); }

void SetMasterMute(bool mute) {
  if (audio::ChannelGroup* master = MasterGroup()) master->setMute(mute);
}

int GetSoundMemoryPurgeThreshold() { return kPurgeThreshold; }

audio::System* GetSoundSystem() { return Globals().mpSystem; }

audio::ChannelGroup* GetSoundGroupForFlags(uint32_t flags) {
  audio::ChannelGroup* const* groups = Globals().mpGroups;
  // The bits are tested in priority order. For example, flags 0x12000 carry both the voice and
  // music bits and get the voice group; no matching bit gives sfx.
  if (flags & 0x2000) return groups[0];
  if (flags & 0x10000) return groups[1];
  if (flags & 0x80000) return groups[2];
  return groups[3];
}

bool IsSoundMemoryExhausted() { return Memory().mbOutOfMemory.load(); }

void SetSceneVolumeFactor(int which, float factor) {
  // Indices outside 0 to 4 are ignored.
  if (which >= 0 && which < 5) GetSoundSettings().mScene[which] = factor;
}

// An index past the table keeps the preset in force, as a negative one does.
void SetSceneReverbPreset(int preset) {
  if (preset < 0 || preset >= kSoundReverbPresetCount) return;
  GetSoundSettings().mReverbIndex = preset;
}

void SetSceneReverbScale(float scale) { GetSoundSettings().mReverbScale = scale; }

// These are the same four callbacks that set-up hands to the library.
SoundFileCallbacks GetSoundFileCallbacks() { return {FileOpen, FileClose, FileRead, FileSeek}; }
