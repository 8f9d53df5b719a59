/*
 * Gives each thread a scratch record through tCurrentThreadData. The main thread uses a static
 * record, an OSThread uses the record inside it, and any other thread gets a thread-local one on
 * first use. OSThread wraps platform threads, and its atomic mScratchOwner decides whether Close
 * or the ending thread frees the scratch buffers. TlsPtrBase keeps its instances in a locked list
 * and stores one Cell per thread in a platform slot, whose exit callback destroys the value.
 * CriticalSection spins and then sleeps on an atomic. Semaphore and ThreadEvent forward to
 * platform objects and do nothing once closed.
 */
#include "core/Thread.h"

#include "Platform/Threads/OSThreads.h"

#include <mutex>
#include <vector>

// ---------------------------------------------------------------- main thread

constinit thread_local ThreadScratchRecord* tCurrentThreadData = nullptr;

namespace {
// Zero until InitMainThread stores the caller's id.
std::atomic<uint32_t> gMainThreadId{0};
// Feeds only OSThread::Init, which takes it modulo 32: the 33rd Init reads 32 and gets index 0
// again.
std::atomic<uint32_t> gNextThreadIndex{0};
} // namespace

ThreadScratchRecord& MainThreadScratchRecord() {
  static ThreadScratchRecord record;
  return record;
}

void SetCurrentThreadData(ThreadScratchRecord* record) { tCurrentThreadData = record; }

namespace {
// The record of a thread that neither InitMainThread nor OSThread set up.
// Touched only on that thread's first scratch use, so threads that never
// use scratch memory pay nothing.
struct OwnedScratchRecord {
  ThreadScratchRecord mRecord;
  ~OwnedScratchRecord() {
    if (tCurrentThreadData == &mRecord) tCurrentThreadData = nullptr;
    ReleaseThreadScratchRecord(mRecord);
  }
};
// Constructed only if the thread touches it. Its destructor clears the thread pointer before
// freeing, so later scratch use cannot reach freed buffers.
thread_local OwnedScratchRecord tOwnedScratch;
} // namespace

// Binds a thread without a record to its own thread-local one. Threads set up by InitMainThread or
// EntryPoint already have a pointer and skip this.
ThreadScratchRecord& CurrentThreadScratchRecord() {
  ThreadScratchRecord* r = tCurrentThreadData;
  if (!r) {
    r = &tOwnedScratch.mRecord;
    tCurrentThreadData = r;
  }
  return *r;
}

void InitMainThread() {
  // The release store pairs with the acquire loads in IsMainThread and MainThreadId.
  gMainThreadId.store(plat::CurrentThreadId(), std::memory_order_release);
  SetCurrentThreadData(&MainThreadScratchRecord());
}

// A thread's id never changes, so each thread asks the system once.
bool IsMainThread() {
  static thread_local const uint32_t self = plat::CurrentThreadId();
  return self == gMainThreadId.load(std::memory_order_acquire);
}
uint32_t MainThreadId() { return gMainThreadId.load(std::memory_order_acquire); }

void SleepMs(uint32_t ms) { plat::SleepMilliseconds(ms); }

// ------------------------------------------------------------------- OSThread

void OSThread::Init(EntryFunction entry, void* userData) {
  // A running thread is left untouched. Otherwise the old handle and the scratch buffers of an
  // ended run are dropped.
  if (IsRunning()) return;
  if (mpHandle) plat::CloseThread(mpHandle);
  mpHandle = nullptr;
  ReleaseThreadScratchRecord(mScratch);
  mScratchOwner.store(kIdle, std::memory_order_relaxed);
  mbRunning.store(false, std::memory_order_release);
  mIndex = static_cast<int32_t>(gNextThreadIndex.fetch_add(1, std::memory_order_relaxed) % 32u);
  mpEntry = entry;
  mpUserData = userData;
}

bool OSThread::Start() {
  if (mpHandle) return false;
  // Running is set before the thread can return, so a fast entry function
  // cannot have its "ended" overwritten.
  mbRunning.store(true, std::memory_order_release);
  // Set before the thread exists, so EntryPoint's exchange finds kRunning or kClosedWhileRunning,
  // never kIdle.
  mScratchOwner.store(kRunning, std::memory_order_release);
  mpHandle = plat::StartThread(&OSThread::EntryPoint, this);
  // Rolling both flags back leaves the object as Init left it, so Start can be called again.
  if (!mpHandle) {
    mScratchOwner.store(kIdle, std::memory_order_release);
    mbRunning.store(false, std::memory_order_release);
    return false;
  }
  return true;
}

uint32_t OSThread::EntryPoint(void* p) {
  OSThread* self = static_cast<OSThread*>(p);
  // Thread-local pointers start empty on a new thread by construction.
  SetCurrentThreadData(&self->mScratch);
  uint32_t result = self->mpEntry ? self->mpEntry(self->mpUserData) : 0;
  // Cleared before the record may be freed, so scratch use later on this thread gets the owned
  // record instead.
  SetCurrentThreadData(nullptr);
  // One exchange settles ownership. Finding kClosedWhileRunning means Close already ran and this
  // thread frees the buffers. Otherwise kEnded tells a later Close to free them.
  if (self->mScratchOwner.exchange(kEnded, std::memory_order_acq_rel) == kClosedWhileRunning)
    ReleaseThreadScratchRecord(self->mScratch);
  // The thread's last access to the object.
  self->mbRunning.store(false, std::memory_order_release);
  return result;
}

int OSThread::Wait(uint32_t ms) {
  // No handle, or a finished thread, counts as ended and returns 1 without waiting.
  if (!mpHandle || !IsRunning()) return 1;
  switch (plat::WaitForThread(mpHandle, ms)) {
    case plat::kWaitObject0: return 1;
    case plat::kWaitTimeout: return 0;
    default: return -1;
  }
}

uint32_t OSThread::GetExitCode() const { return plat::ThreadExitCode(mpHandle); }

void OSThread::Close() {
  if (mpHandle) {
    plat::CloseThread(mpHandle);
    mpHandle = nullptr;
  }
  // If the thread still runs, the compare-exchange hands it the buffers. The loop repeats only on
  // a spurious failure or until EntryPoint moves the state to kEnded, in which case the buffers
  // are freed here.
  uint8_t owner = mScratchOwner.load(std::memory_order_acquire);
  // A running thread is handed its buffers; it frees them as it ends.
  while (owner == kRunning &&
         !mScratchOwner.compare_exchange_weak(owner, kClosedWhileRunning, std::memory_order_acq_rel)) {
  }
  // A repeated Close after the hand-off also stops here.
  if (owner == kRunning || owner == kClosedWhileRunning) return;
  ReleaseThreadScratchRecord(mScratch);
}

int WaitForThreads(OSThread* threads, int count, uint32_t ms) {
  // Gathers only threads with a handle that still run. With none left, the call returns 1 at once.
  std::vector<plat::Thread*> handles;
  for (int i = 0; i < count; ++i)
    if (threads[i].mpHandle && threads[i].IsRunning()) handles.push_back(threads[i].mpHandle);
  if (handles.empty()) return 1;
  switch (plat::WaitForAllThreads(handles.data(), static_cast<uint32_t>(handles.size()), ms)) {
    case plat::kWaitObject0: return 1;
    case plat::kWaitTimeout: return 0;
    default: return -1;
  }
}

// ---------------------------------------------------------------- TlsPtrBase

namespace {
// Intrusive doubly linked list of live instances plus their count, all guarded by mMutex.
struct TlsRegistry {
  std::mutex mMutex;
  TlsPtrBase* mpHead = nullptr;
  TlsPtrBase* mpTail = nullptr;
  int mCount = 0;
};
TlsRegistry& Registry() {
  static TlsRegistry r;
  return r;
}
} // namespace

// What a thread stores in the slot: the value and the pointer that made it,
// so the value can be destroyed by its own type when the thread exits.
struct TlsPtrBase::Cell {
  TlsPtrBase* mpOwner;
  void* mpValue;
};

TlsPtrBase::TlsPtrBase() {
  // Each instance owns one platform slot whose exit callback is OnThreadExit.
  mpSlot = new plat::TlsSlot(&TlsPtrBase::OnThreadExit);
  TlsRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mMutex);
  mpPrev = r.mpTail;
  if (r.mpTail) r.mpTail->mpNext = this;
  else r.mpHead = this;
  r.mpTail = this;
  ++r.mCount;
}

TlsPtrBase::~TlsPtrBase() {
  {
    TlsRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mMutex);
    if (mpPrev) mpPrev->mpNext = mpNext;
    else r.mpHead = mpNext;
    if (mpNext) mpNext->mpPrev = mpPrev;
    else r.mpTail = mpPrev;
    --r.mCount;
  }
  // Deleted outside the registry lock.
  delete mpSlot;
}

int TlsPtrBase::GetCount() {
  TlsRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mMutex);
  return r.mCount;
}

void TlsPtrBase::OnThreadExit(void* p) {
  // The Cell's owner pointer selects the right Destroy override for the value.
  Cell* cell = static_cast<Cell*>(p);
  if (cell->mpValue) cell->mpOwner->Destroy(cell->mpValue);
  delete cell;
}

// A Cell is made once per thread. The value is made whenever it is null, so a Create that returned
// null is tried again on the next call.
void* TlsPtrBase::GetValue() {
  Cell* cell = static_cast<Cell*>(mpSlot->Get());
  if (!cell) {
    cell = new Cell{this, nullptr};
    mpSlot->Set(cell);
  }
  if (!cell->mpValue) cell->mpValue = Create();
  return cell->mpValue;
}

void* TlsPtrBase::PeekValue() const {
  Cell* cell = static_cast<Cell*>(mpSlot->Get());
  return cell ? cell->mpValue : nullptr;
}

void TlsPtrBase::DestroyCurrentValue() {
  Cell* cell = static_cast<Cell*>(mpSlot->Get());
  if (!cell) return;
  // Cleared first, so the slot never holds a deleted cell.
  mpSlot->Set(nullptr);
  if (cell->mpValue) Destroy(cell->mpValue);
  delete cell;
}

// ------------------------------------------------------- locks and signals

void CriticalSection::EnterContended() {
  const void* self = ThreadToken();
  // Spins mSpinCount times trying kFree to kHeld. It reads first, so waiting threads do not keep
  // writing the shared state.
  for (uint32_t i = 0; i < mSpinCount; ++i) {
    uint32_t expected = kFree;
    if (mState.load(std::memory_order_relaxed) == kFree &&
        mState.compare_exchange_weak(expected, kHeld, std::memory_order_acquire)) {
      Own(self);
      return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // Mark the lock as having sleepers; whoever leaves wakes one of them.
  while (mState.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree)
    mState.wait(kHeldWithSleepers, std::memory_order_relaxed);
  Own(self);
}

// The woken thread retries the exchange in EnterContended.
void CriticalSection::WakeOne() { mState.notify_one(); }

// kMaxCount (0xFFFF) is passed as the platform semaphore's maximum.
Semaphore::Semaphore(uint32_t initial) : mpSem(new plat::Semaphore(initial, kMaxCount)) {}
Semaphore::~Semaphore() { Close(); }
void Semaphore::Wait() {
  if (mpSem) mpSem->Wait(plat::kInfinite);
}
bool Semaphore::TryWait() { return mpSem && mpSem->Wait(0) == plat::kWaitObject0; }
void Semaphore::Release(uint32_t n) {
  if (mpSem) mpSem->Release(n);
}
// After Close, Wait and Release do nothing and TryWait returns false.
void Semaphore::Close() {
  delete mpSem;
  mpSem = nullptr;
}

ThreadEvent::~ThreadEvent() { Close(); }
void ThreadEvent::Create() {
  // Repeated calls keep the first event. Until one exists, every call does nothing and IsSignaled
  // is false.
  if (!mpEvent) mpEvent = new plat::ManualResetEvent;
}
void ThreadEvent::Close() {
  delete mpEvent;
  mpEvent = nullptr;
}
void ThreadEvent::Set() {
  if (mpEvent) mpEvent->Set();
}
void ThreadEvent::Reset() {
  if (mpEvent) mpEvent->Reset();
}
void ThreadEvent::Wait() {
  if (mpEvent) mpEvent->Wait(plat::kInfinite);
}
// A zero-time wait polls the manual-reset event without clearing it.
bool ThreadEvent::IsSignaled() { return mpEvent && mpEvent->Wait(0) == plat::kWaitObject0; }
