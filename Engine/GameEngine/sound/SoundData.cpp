/*
 * Manages the lazy, non-blocking opening and release of sound files in the audio library. A
 * SoundData only resolves its file name at load; OpenImpl picks a back end by the name's ending,
 * constructs it in the data's own storage and starts the library open, and RegisterSound puts it
 * on the opened list. Each frame SoundDataPreparePass advances at most one queued data.
 * SoundDataPurge destroys idle, unheld back ends from the head of the opened list, which BeginUse
 * keeps in least-recently-used order, while library memory is over the threshold. The list lock
 * guards the opened list; the purge lock and a flag keep purges from running inside one another.
 */
#include "sound/SoundData.h"

#include "animation/controller/PlaybackController.h"
#include "core/Thread.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "resource/io/FileSysBase.h"
#include "sound/Sound.h"
#include "sound/SoundDataBackEnds.h"
#include "sound/SoundSystem.h"

namespace audio = plat::fmod;

namespace {

// Non-blocking: createSound and createStream return at once and the open state stays LOADING until
// the library finishes, which is why callers wait or poll.
constexpr audio::MODE kOpenMode =
    audio::LOOP_NORMAL | audio::MODE_2D | audio::SOFTWARE | audio::NONBLOCKING | audio::LOWMEM; // 0x801004A

// The library sound's open state; known: whether it could be read. A
// failed open reads ERROR with the open's error as the answer.
audio::OPENSTATE OpenState(audio::Sound* sound, bool* known = nullptr, audio::RESULT* failure = nullptr) {
  constexpr auto kUnread = audio::OPENSTATE(-1);
  audio::OPENSTATE state = kUnread;
  const audio::RESULT result = sound ? sound->getOpenState(&state) : audio::ERR_INVALID_HANDLE;
  // A failed call still counts as read when it reports ERROR, so a failed open is told apart from
  // a call that could not be made; e.g. a null sound gives ERR_INVALID_HANDLE with state -1, so
  // the answer is ERROR with known false and failure OK.
  const bool ok = result == audio::OK || state == audio::OPENSTATE_ERROR;
  if (!ok) state = audio::OPENSTATE_ERROR;
  if (known) *known = ok;
  if (failure) *failure = ok ? result : audio::OK;
  return state;
}

// Maps the open's error to the reason reported with the file's name; OK and any unlisted error
// fall to the generic reason.
const char* OpenFailureReason(audio::RESULT result) {
  switch (result) {
    case audio::ERR_FILE_NOTFOUND: return "the file cannot be opened";
    case audio::ERR_FORMAT: return "not a sound format the engine plays";
    case audio::ERR_FILE_BAD: return "damaged sound data";
    case audio::ERR_FILE_EOF: return "the file ends early";
    case audio::ERR_MEMORY: return "more sound data than memory allows";
    default: return "the sound library cannot open it";
  }
}

// Whether the library failed to open the sound; the first time, the line
// that says which file and why.
bool OpenFailed(SoundDataImpl* impl) {
  audio::RESULT failure = audio::OK;
  bool known = false;
  // An unknown state (no sound, or the call itself failed) is not a failed open, so it is never
  // reported.
  if (!impl || OpenState(impl->mpSound, &known, &failure) != audio::OPENSTATE_ERROR || !known) return false;
  // Only the first failure is reported, and the refused back end is never opened again by
  // OpenImpl.
  if (!impl->mbRefused) impl->Refuse(OpenFailureReason(failure));
  return true;
}

// The bytes the library holds now; the purge compares them with the threshold.
int CurrentLibraryBytes() {
  int current = 0;
  audio::Memory_GetStats(&current, nullptr);
  return current;
}

// Set while a purge runs: destroying a back end calls SoundDataPurge again, and this makes that
// nested call answer 0 at once.
bool gPurgeRunning = false;

} // namespace

// Built on first use, so it exists before any SoundData touches it.
LinkedList<SoundData, 0>& SoundDataPreparationQueue() {
  static LinkedList<SoundData, 0> sQueue;
  return sQueue;
}

LinkedList<SoundDataImpl, 0>& SoundDataOpenedList() {
  static LinkedList<SoundDataImpl, 0> sList;
  return sList;
}

// ---- back ends

SoundDataImpl::~SoundDataImpl() { CloseSound(); }

// Reports only the first refusal, and only with a reason and an owner to name; without a reason
// (the reader has already reported) it just sets the flag.
void SoundDataImpl::Refuse(const char* reason) {
  if (reason && !mbRefused && mpOwner) MetaStream::ReportReadFailure(mpOwner->mName, reason);
  mbRefused = true;
}

// kStream wins over kSample and no flag means stream; e.g. flags 0x1 give a sample, 0x3 and 0 a
// stream.
bool SoundDataImpl::WantsStream(uint32_t flags) {
  return (flags & SoundData::kStream) || !(flags & SoundData::kSample);
}

// A null sound answers at once; otherwise it yields until the open leaves LOADING.
audio::Sound* SoundDataImpl::WaitForSound() {
  while (mpSound && OpenState(mpSound) == audio::OPENSTATE_LOADING) SleepMs(0);
  return mpSound;
}

// The sound is set and linked under the lock the purge holds, so a purge never finds this back end
// on the list without its sound.
void SoundDataImpl::RegisterSound(audio::Sound* sound) {
  CriticalSectionLock lock(&SoundDataListLock());
  mpSound = sound;
  SoundDataOpenedList().PushBack(this);
}

void SoundDataImpl::CloseSound() {
  // Even without a sound, wait for any thread that holds the list.
  CriticalSectionLock lock(&SoundDataListLock());
  if (!mpSound) return;
  // The release comes only after the load has finished, and the back end leaves the list before
  // its sound goes.
  WaitForSound();
  SoundDataOpenedList().Remove(this);
  mpSound->release();
  mpSound = nullptr;
}

// The library answers milliseconds; e.g. 2500 ms gives 2.5 s. No sound, or a failing call, answers
// 0.
float SoundDataImpl::GetLength() {
  audio::Sound* sound = WaitForSound();
  unsigned ms = 0;
  if (!sound || sound->getLength(&ms, audio::TIMEUNIT_MS) != audio::OK) return 0.0f;
  return static_cast<float>(ms) / 1000.0f;
}

// With no sound system the back end stays without a sound; the create's result is not checked,
// only a non-null sound is registered.
void SoundDataFmodImpl::Open(const String& name, uint32_t* flags) {
  CloseSound();
  audio::System* system = GetSoundSystem();
  if (!system) return;
  audio::CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  mbStream = WantsStream(*flags);
  audio::Sound* sound = nullptr;
  if (mbStream) system->createStream(name.c_str(), kOpenMode, &info, &sound);
  else system->createSound(name.c_str(), kOpenMode, &info, &sound);
  if (sound) RegisterSound(sound);
}

// ---- the data

String SoundData::ResolveName(const String& name) {
  FileSysBase* fs = FileSysBase::Get();
  if (!fs || name.empty()) return String();
  if (fs->ExistsFile(name)) return name;
  // Tries each extension in turn on the same base name; e.g. with "x.wav" missing and "x.vox"
  // present the answer is "x.vox".
  for (const char* extension : {"vox", "aud", "wav", "mid"}) {
    String other = name;
    other.SetExtension(extension);
    if (fs->ExistsFile(other)) return other;
  }
  return String();
}

// A held data keeps its back end here; otherwise the back end is destroyed and a purge follows.
SoundData::~SoundData() {
  if (!(mFlags & kHeld)) {
    LeaveQueue();
    DestroyImplInPlace();
    SoundDataPurge(false);
  }
  mpHandleInfo = nullptr;
}

void SoundData::LeaveQueue() {
  if (!(mFlags & kQueued)) return;
  SoundDataPreparationQueue().Remove(this);
  mFlags &= ~kQueued;
}

// mpImpl is cleared before the destructor runs; the back end lives in mImplStorage, so only its
// destructor is called, never delete.
void SoundData::DestroyImplInPlace() {
  if (!mpImpl) return;
  SoundDataImpl* impl = mpImpl;
  mpImpl = nullptr;
  impl->~SoundDataImpl();
}

// A back end with a sound answers it after the load; one without a sound (closed, or never opened)
// is opened again below. The back end follows the name's ending: "vox", then "aud", otherwise the
// library's own reader.
audio::Sound* SoundData::OpenImpl() {
  if (mpImpl) {
    if (audio::Sound* sound = mpImpl->WaitForSound()) return sound;
  } else {
    if (mName.EndsWith(String("vox"))) ConstructImpl<SoundDataVoxImpl>();
    else if (mName.EndsWith(String("aud"))) ConstructImpl<SoundDataAudImpl>();
    else ConstructImpl<SoundDataFmodImpl>();
  }
  // Memory over the threshold is freed before more is opened.
  SoundDataPurge(false);
  if (!mpImpl || mpImpl->mbRefused) return nullptr;
  mpImpl->Open(mName, &mFlags);
  // Null after starting an open: the sound is non-blocking and is taken on a later call.
  return nullptr;
}

// An open that ended in error is reported once through OpenFailed and answers null.
audio::Sound* SoundData::GetSound() {
  OpenImpl();
  audio::Sound* sound = mpImpl ? mpImpl->WaitForSound() : nullptr;
  // A failed open leaves a sound in the error state: none to play.
  return sound && !OpenFailed(mpImpl) && OpenState(sound) != audio::OPENSTATE_ERROR ? sound : nullptr;
}

// The length is cached only once it is non-zero, so data not yet opened or unreadable is asked
// again on the next call.
float SoundData::GetLength() {
  if (mFlags & kLengthKnown) return mLength;
  OpenImpl();
  const float length = mpImpl ? mpImpl->GetLength() : 0.0f;
  if (length == 0.0f) return 0.0f;
  mLength = length;
  mFlags |= kLengthKnown;
  return mLength;
}

void SoundData::SetLooping(bool loop) {
  if (loop) mFlags |= kLooping;
  else mFlags &= ~kLooping;
  // The flag is kept even with no open sound; a loop count of -1 loops without end, 0 plays once.
  if (audio::Sound* sound = GetSound()) sound->setLoopCount(loop ? -1 : 0);
}

void SoundData::QueueForPreparation() {
  if (mFlags & kQueued) return;
  SoundDataPreparationQueue().PushBack(this);
  mFlags |= kQueued;
}

// Moves the back end to the tail, so the purge, walking from the head, frees the least recently
// used first; a sound still loading is not moved, nor one that was not on the list.
void SoundData::BeginUse() {
  if (mpImpl && mpImpl->mpSound && OpenState(mpImpl->mpSound) != audio::OPENSTATE_LOADING) {
    CriticalSectionLock lock(&SoundDataListLock());
    if (SoundDataOpenedList().Remove(mpImpl)) SoundDataOpenedList().PushBack(mpImpl);
  }
  ++mUseCount;
}

// A voice's back end goes as soon as its last use ends, without waiting for a purge (unless held).
void SoundData::EndUse(Sound* ending) {
  --mUseCount;
  if (mUseCount == 0 && ending && ending->IsVoice()) DestroyBackEnd();
}

// A sample's sound stays open between uses; only non-sample data closes, and the back end stays
// for reopening.
void SoundData::ReleaseStreamIfIdle() {
  if (mpImpl && mUseCount == 0 && !(mFlags & kSample)) mpImpl->CloseSound();
}

void SoundData::DestroyBackEnd() {
  if (mFlags & kHeld) return;
  LeaveQueue();
  DestroyImplInPlace();
  SoundDataPurge(false);
}

// ---- the per-frame steps

void SoundDataPreparePass() {
  auto& queue = SoundDataPreparationQueue();
  // Finished entries (ready, playing or error) and refused ones leave the queue without counting;
  // the first still pending is opened or awaited, then the pass stops.
  for (SoundData* data = queue.GetHead(); data;) {
    SoundData* next = LinkedList<SoundData, 0>::Next(data);
    audio::Sound* sound = data->mpImpl ? data->mpImpl->mpSound : nullptr;
    bool known = false;
    const audio::OPENSTATE state = OpenState(sound, &known);
    // A file its back end refused never opens: it would hold the queue.
    const bool refused = !sound && data->mpImpl && data->mpImpl->mbRefused;
    if (refused || (known && (state == audio::OPENSTATE_READY || state == audio::OPENSTATE_ERROR ||
                              state == audio::OPENSTATE_PLAYING))) {
      // Reports an error state once; the entry leaves the queue whatever the outcome.
      OpenFailed(data->mpImpl);
      queue.Remove(data);
      data->mFlags &= ~SoundData::kQueued;
      data = next;
      continue;
    }
    // Only data without a sound, or whose state could not be read, starts an open; one still
    // loading stays at the head for a later frame.
    if (!sound || !known) data->OpenImpl();
    return; // one counted entry per frame
  }
}

int SoundDataPurge(bool force) {
  CriticalSectionLock purgeLock(&SoundPurgeLock());
  if (gPurgeRunning) return 0;
  gPurgeRunning = true;
  // The answer is the bytes freed, first minus last; e.g. 14 MB before and 11 MB after answers 3
  // MB.
  const int first = CurrentLibraryBytes();
  int last = first;
  // Forced, it frees every idle unheld back end; otherwise it stops once usage falls below the
  // threshold.
  if (first > GetSoundMemoryPurgeThreshold() || force) {
    CriticalSectionLock listLock(&SoundDataListLock());
    auto& opened = SoundDataOpenedList();
    for (SoundDataImpl* impl = opened.GetHead(); impl;) {
      // Taken before the owner is destroyed, so the walk goes on after impl leaves the list.
      SoundDataImpl* next = LinkedList<SoundDataImpl, 0>::Next(impl);
      SoundData* owner = impl->mpOwner;
      if (owner && owner->mUseCount == 0 && !(owner->mFlags & SoundData::kHeld)) {
        // Destroying unlinks it from the opened list.
        owner->DestroyBackEnd();
        last = CurrentLibraryBytes();
        if (!force && last < GetSoundMemoryPurgeThreshold()) break;
      }
      impl = next;
    }
    last = CurrentLibraryBytes();
  }
  // Cleared before returning, so the next purge runs.
  gPurgeRunning = false;
  return first - last;
}

// ---- the type's description

namespace {

int SetHandle(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  static_cast<SoundData*>(object)->mpHandleInfo = static_cast<HandleObjectInfo*>(userData);
  return eMetaOpDone;
}

// A null object answers 0 seconds.
int Length(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  const float length = object ? static_cast<SoundData*>(object)->GetLength() : 0.0f;
  if (userData) *static_cast<float*>(userData) = length;
  return eMetaOpDone;
}

// Builds a closed SoundData with the resolved name; no audio opens here, and a name that resolves
// to no file fails without a report.
int Load(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* load = static_cast<MetaLoadRecord*>(userData);
  if (!load) return eMetaOpFailed;
  const String resolved = SoundData::ResolveName(load->mName);
  if (resolved.empty()) return eMetaOpFailed;
  load->mpObject = new SoundData(resolved);
  load->mbLoaded = true;
  return eMetaOpDone;
}

int Exists(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<ExistsResourceRecord*>(userData);
  if (!record) return eMetaOpFailed;
  record->mbFound = !SoundData::ResolveName(record->mName).empty();
  return eMetaOpDone;
}

int AnswerZero(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (userData) *static_cast<int32_t*>(userData) = 0;
  return eMetaOpDone;
}

// Adds one to the running count and this sound's length to the running total; e.g. 4 sounds and 10
// s, plus a 2.5 s sound, become 5 and 12.5 s. GetLength may open the sound.
int Statistics(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* props = static_cast<PropertySet*>(userData);
  if (!props || !object) return eMetaOpDone;
  static const Symbol kCount("Number of Sounds");
  static const Symbol kLength("Sound Length");
  int32_t count = 0;
  props->GetKeyValue(kCount, count, 1);
  ++count;
  props->SetKeyValue(kCount, &count, true);
  float length = 0.0f;
  props->GetKeyValue(kLength, length, 1);
  length += static_cast<SoundData*>(object)->GetLength();
  props->SetKeyValue(kLength, &length, true);
  return eMetaOpDone;
}

int NotHandled(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpNotHandled; }

} // namespace

void SoundData::InitMetaClassDescription(MetaClassDescription& d) {
  // The eleven operations below fill the eleven slots exactly; another needs a larger array.
  static constinit MetaOperationDescription sOps[11]{};
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_SetHandle, SetHandle},
                         {eMetaOperation_SetupChoreResource, MetaOperation_AnswerDone},
                         {eMetaOperation_GetLength, Length},
                         {eMetaOperation_LoadDependentResources, MetaOperation_AnswerDone},
                         {16, MetaOperation_AnswerDone},
                         {17, MetaOperation_AnswerDone},
                         {eMetaOperation_Load, Load},
                         {30, AnswerZero},
                         {39, Statistics},
                         {eMetaOperation_ExistsResource, Exists},
                         {53, NotHandled}});
}
