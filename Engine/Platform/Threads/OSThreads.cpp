#include "Platform/Threads/OSThreads.h"

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace plat {

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

void SleepMilliseconds(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

namespace {
using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(uint32_t ms) {
  if (ms == kInfinite) return Clock::time_point::max();
  return Clock::now() + std::chrono::milliseconds(ms);
}

template <class Pred>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Clock::time_point deadline, Pred pred) {
  if (deadline == Clock::time_point::max()) {
    cv.wait(lock, pred);
    return true;
  }
  return cv.wait_until(lock, deadline, pred);
}
} // namespace

// The record is shared by the handle and the running thread; whichever lets
// go last frees it, so a closed handle never pulls memory from under a thread.
struct Thread {
  pthread_t mId{};
  ThreadEntry mEntry = nullptr;
  void* mArg = nullptr;
  std::mutex mMutex;
  std::condition_variable mCv;
  bool mDone = false;
  uint32_t mExitCode = 0;
  std::atomic<int> mRefs{2};

  void Release() {
    if (mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

namespace {
void* Trampoline(void* p) {
  Thread* t = static_cast<Thread*>(p);
  uint32_t code = t->mEntry(t->mArg);
  {
    std::lock_guard<std::mutex> lock(t->mMutex);
    t->mExitCode = code;
    t->mDone = true;
  }
  t->mCv.notify_all();
  t->Release();
  return nullptr;
}
} // namespace

Thread* StartThread(ThreadEntry entry, void* arg) {
  Thread* t = new Thread;
  t->mEntry = entry;
  t->mArg = arg;
  if (pthread_create(&t->mId, nullptr, &Trampoline, t) != 0) {
    delete t;
    return nullptr;
  }
  return t;
}

uint32_t WaitForThread(Thread* t, uint32_t ms) {
  if (!t) return kWaitFailed;
  std::unique_lock<std::mutex> lock(t->mMutex);
  return WaitUntil(t->mCv, lock, Deadline(ms), [t] { return t->mDone; }) ? kWaitObject0 : kWaitTimeout;
}

uint32_t WaitForAllThreads(Thread* const* threads, uint32_t count, uint32_t ms) {
  Clock::time_point deadline = Deadline(ms);
  for (uint32_t i = 0; i < count; ++i) {
    Thread* t = threads[i];
    if (!t) return kWaitFailed;
    std::unique_lock<std::mutex> lock(t->mMutex);
    if (!WaitUntil(t->mCv, lock, deadline, [t] { return t->mDone; })) return kWaitTimeout;
  }
  return kWaitObject0;
}

uint32_t ThreadExitCode(Thread* t) {
  if (!t) return 0;
  std::lock_guard<std::mutex> lock(t->mMutex);
  return t->mExitCode;
}

void CloseThread(Thread* t) {
  if (!t) return;
  bool done;
  {
    std::lock_guard<std::mutex> lock(t->mMutex);
    done = t->mDone;
  }
  if (done) pthread_join(t->mId, nullptr);
  else pthread_detach(t->mId);
  t->Release();
}

uint32_t Semaphore::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mMutex);
  if (!WaitUntil(mCv, lock, Deadline(ms), [this] { return mCount > 0; })) return kWaitTimeout;
  --mCount;
  return kWaitObject0;
}

// Notified under the lock, as ManualResetEvent::Set is: a waiter woken by
// the count may destroy the semaphore before an unlocked notify runs.
bool Semaphore::Release(uint32_t n) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (n > mMax || mCount > mMax - n) return false;
  mCount += n;
  if (n == 1) mCv.notify_one();
  else mCv.notify_all();
  return true;
}

// Notified under the lock: a waiter that sees the event set may destroy it at
// once (a job set's owner deletes the set after its last job), so Set must be
// done with the condition variable before the waiter can get the lock.
void ManualResetEvent::Set() {
  std::lock_guard<std::mutex> lock(mMutex);
  mSignalled = true;
  mCv.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(mMutex);
  mSignalled = false;
}

uint32_t ManualResetEvent::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mMutex);
  return WaitUntil(mCv, lock, Deadline(ms), [this] { return mSignalled; }) ? kWaitObject0 : kWaitTimeout;
}

TlsSlot::TlsSlot(void (*onThreadExit)(void*)) : mKey(0), mValid(false) {
  pthread_key_t key;
  if (pthread_key_create(&key, onThreadExit) == 0) {
    mKey = static_cast<unsigned>(key);
    mValid = true;
  }
}

TlsSlot::~TlsSlot() {
  if (mValid) pthread_key_delete(static_cast<pthread_key_t>(mKey));
}

void* TlsSlot::Get() const { return mValid ? pthread_getspecific(static_cast<pthread_key_t>(mKey)) : nullptr; }

void TlsSlot::Set(void* value) {
  if (mValid) pthread_setspecific(static_cast<pthread_key_t>(mKey), value);
}

} // namespace plat
