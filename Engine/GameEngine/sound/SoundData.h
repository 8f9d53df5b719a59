#pragma once
#include "Platform/Audio/Fmod.h"
#include "core/LinkedList.h"
#include "core/String.h"
#include "meta/MetaBuilder.h"

#include <cstddef>
#include <cstdint>

class HandleObjectInfo;
class Sound;
class SoundData;

// A back end opens a SoundData's file in the library: voice files
// (SoundDataVoxImpl), audio files with a header (SoundDataAudImpl), or
// anything else the library reads itself (SoundDataFmodImpl). It lives in
// its SoundData's storage, and sits on the list of opened back ends (most
// recently used at the tail) while it holds a library sound.
class SoundDataImpl : public ListNode<SoundDataImpl, 0> {
public:
  SoundDataImpl() = default;
  SoundDataImpl(const SoundDataImpl&) = delete;
  SoundDataImpl& operator=(const SoundDataImpl&) = delete;
  // Closes the library sound.
  virtual ~SoundDataImpl();
  // Closes any sound still held, then starts opening the file.
  virtual void Open(const String& name, uint32_t* flags) = 0;
  // Seconds; 0 without a sound.
  virtual float GetLength();

  // Spins while the library sound loads; answers it (null when none).
  plat::fmod::Sound* WaitForSound();
  // Under the list lock: keeps the sound and joins the opened list.
  void RegisterSound(plat::fmod::Sound* sound);
  // Under the list lock: waits for the sound, leaves the list, releases it.
  void CloseSound();
  // Whether to make a stream rather than a sample of the data's flags.
  static bool WantsStream(uint32_t flags);

  // The file was refused (by its reader, or by the library's open, which is
  // then reported): it is not opened again.
  void Refuse(const char* reason = nullptr);

  SoundData* mpOwner = nullptr;
  bool mbStream = false;
  bool mbRefused = false;
  plat::fmod::Sound* mpSound = nullptr;
};

// The library opens the file by its name through the engine's file
// callbacks.
class SoundDataFmodImpl final : public SoundDataImpl {
public:
  ~SoundDataFmodImpl() override = default;
  void Open(const String& name, uint32_t* flags) override;
};

// The resource of every sound file. Loading only resolves the file name;
// a back end opens the audio lazily and without blocking.
class SoundData : public ListNode<SoundData, 0> {
public:
  static constexpr char kMetaTypeName[] = "class SoundData";
  static void InitMetaClassDescription(MetaClassDescription& d);

  // ---- mFlags
  static constexpr uint32_t kSample = 0x1;   // decoded whole into memory
  static constexpr uint32_t kStream = 0x2;   // a stream even with kSample
  static constexpr uint32_t kHeld = 0x4;     // the back end must stay
  static constexpr uint32_t kQueued = 0x8;   // on the preparation queue
  static constexpr uint32_t kLooping = 0x10; // the last loop mode given
  static constexpr uint32_t kLengthKnown = 0x20;

  // Room for the largest back end (each back end asserts it fits).
  static constexpr size_t kImplStorageSize = 512;

  SoundData() = default;
  explicit SoundData(const String& name) : mName(name) {}
  // A copy names the same file and starts closed.
  SoundData(const SoundData& other) : mName(other.mName), mFlags(other.mFlags & (kSample | kStream)) {}
  SoundData& operator=(const SoundData&) = delete;
  ~SoundData();

  // The file a resource name stands for: the name itself, else the same
  // base name with "vox", "aud", "wav" or "mid"; empty when none exists.
  static String ResolveName(const String& name);

  // Makes sure a back end exists and has started opening; answers the
  // library sound when it is already open.
  plat::fmod::Sound* OpenImpl();
  float GetLength();
  // Opens, waits while the sound loads, and answers it (null on failure).
  plat::fmod::Sound* GetSound();
  void SetLooping(bool loop);
  void QueueForPreparation();
  void BeginUse();
  void EndUse(Sound* ending);
  // A stream nobody plays closes its library sound (the back end stays).
  void ReleaseStreamIfIdle();
  // Unless held: off the queue, the back end destroyed, then a purge.
  void DestroyBackEnd();

  // Constructs a back end in the storage (for the back ends' own code).
  template <class Impl>
  Impl* ConstructImpl() {
    static_assert(sizeof(Impl) <= kImplStorageSize && alignof(Impl) <= alignof(std::max_align_t));
    Impl* impl = new (mImplStorage) Impl();
    impl->mpOwner = this;
    mpImpl = impl;
    return impl;
  }

  String mName;
  SoundDataImpl* mpImpl = nullptr;
  int32_t mUseCount = 0;
  uint32_t mFlags = 0;
  int32_t mLastPlayId = -1;
  float mLength = 0.0f;
  HandleObjectInfo* mpHandleInfo = nullptr;

private:
  void LeaveQueue();
  void DestroyImplInPlace();

  alignas(std::max_align_t) unsigned char mImplStorage[kImplStorageSize];
};

// The per-frame steps of the sound system: at most one queued sound starts
// opening (or is awaited); idle data is released, least recently used
// first, while the library holds more than 12 MB (every idle one when
// forced). The purge answers the library bytes it freed.
void SoundDataPreparePass();
int SoundDataPurge(bool force);

// For tests: the queue and the opened list.
LinkedList<SoundData, 0>& SoundDataPreparationQueue();
LinkedList<SoundDataImpl, 0>& SoundDataOpenedList();
