#pragma once
#include "core/ThreadScratch.h"

#include <atomic>
#include <cstdint>

namespace plat {
struct Thread;
class Semaphore;
class ManualResetEvent;
class TlsSlot;
} // namespace plat

// Records the calling thread as the main thread and points the current-thread
// data at the main thread's scratch record. First call of engine start-up.
void InitMainThread();
bool IsMainThread();
uint32_t MainThreadId();
void SleepMs(uint32_t ms);

class OSThread {
public:
  using EntryFunction = uint32_t (*)(void* userData);

  // Init again after a run frees that run's scratch buffers; a record whose
  // thread still runs is left as it is.
  void Init(EntryFunction entry, void* userData);
  bool Start();
  // 1 when the thread has ended (or never ran), 0 on time-out, -1 on failure.
  int Wait(uint32_t ms);
  // Drops the handle and frees the scratch buffers; a thread still running
  // keeps its buffers and frees them itself as it ends (the record must
  // outlive it, as for IsRunning).
  void Close();

  bool IsRunning() const { return mbRunning.load(std::memory_order_acquire); }
  bool HasHandle() const { return mpHandle != nullptr; }
  int32_t GetIndex() const { return mIndex; }
  uint32_t GetExitCode() const;
  ThreadScratchRecord& GetScratchRecord() { return mScratch; }

  static uint32_t EntryPoint(void* record);

private:
  friend int WaitForThreads(OSThread* threads, int count, uint32_t ms);

  plat::Thread* mpHandle = nullptr;
  int32_t mIndex = 0;
  EntryFunction mpEntry = nullptr;
  void* mpUserData = nullptr;
  // Who frees mScratch: Close, or the thread as it ends when closed while
  // running.
  enum : uint8_t { kIdle, kRunning, kClosedWhileRunning, kEnded };
  ThreadScratchRecord mScratch;
  std::atomic<bool> mbRunning{false};
  std::atomic<uint8_t> mScratchOwner{kIdle};
};

// Waits for every started, running thread of the array together.
int WaitForThreads(OSThread* threads, int count, uint32_t ms);

// A per-thread pointer: each thread makes its own value on first Get, a new
// worker starts without one, and a thread's value is destroyed at its exit.
class TlsPtrBase {
public:
  TlsPtrBase();
  virtual ~TlsPtrBase();
  TlsPtrBase(const TlsPtrBase&) = delete;
  TlsPtrBase& operator=(const TlsPtrBase&) = delete;

  static int GetCount();

protected:
  virtual void* Create() = 0;
  virtual void Destroy(void* value) = 0;

  void* GetValue();           // makes the value on first use
  void* PeekValue() const;    // null when this thread has none
  void DestroyCurrentValue(); // for the derived destructor

private:
  struct Cell;
  static void OnThreadExit(void* cell);

  TlsPtrBase* mpPrev = nullptr;
  TlsPtrBase* mpNext = nullptr;
  plat::TlsSlot* mpSlot = nullptr;
};

template <class T>
class TlsPtr : public TlsPtrBase {
public:
  ~TlsPtr() override { DestroyCurrentValue(); }
  T* Get() { return static_cast<T*>(GetValue()); }
  T* Peek() const { return static_cast<T*>(PeekValue()); }

protected:
  void* Create() override { return new T(); }
  void Destroy(void* value) override { delete static_cast<T*>(value); }
};

// A recursive lock that spins up to its spin count while another thread
// holds it, then sleeps until released. Uncontended, entering is one
// compare-exchange and leaving one exchange, so the pools and the string
// arena can take their lock on every call.
class CriticalSection {
public:
  explicit CriticalSection(uint32_t spinCount = 4000) : mSpinCount(spinCount) {}
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() {
    if (!TryEnter()) EnterContended();
  }
  bool TryEnter() {
    const void* self = ThreadToken();
    uint32_t expected = kFree;
    if (mState.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) {
      Own(self);
      return true;
    }
    // Only the owner can find itself here.
    if (mpOwner.load(std::memory_order_relaxed) == self) {
      ++mDepth;
      return true;
    }
    return false;
  }
  void Leave() {
    if (--mDepth) return;
    mpOwner.store(nullptr, std::memory_order_relaxed);
    if (mState.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) WakeOne();
  }
  // So std::lock_guard and friends work too.
  void lock() { Enter(); }
  void unlock() { Leave(); }

private:
  static constexpr uint32_t kFree = 0, kHeld = 1, kHeldWithSleepers = 2;

  // A per-thread address: cheaper than asking the system for the thread id.
  static const void* ThreadToken() {
    static constinit thread_local char token = 0;
    return &token;
  }
  void Own(const void* self) {
    mpOwner.store(self, std::memory_order_relaxed);
    mDepth = 1;
  }
  void EnterContended();
  void WakeOne();

  std::atomic<uint32_t> mState{kFree};
  std::atomic<const void*> mpOwner{nullptr};
  uint32_t mDepth = 0;
  uint32_t mSpinCount;
};

class CriticalSectionLock {
public:
  explicit CriticalSectionLock(CriticalSection* cs) : mpCs(cs) {
    if (mpCs) mpCs->Enter();
  }
  ~CriticalSectionLock() {
    if (mpCs) mpCs->Leave();
  }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
  CriticalSection* mpCs;
};

class Semaphore {
public:
  static constexpr uint32_t kMaxCount = 0xFFFF;
  explicit Semaphore(uint32_t initial = 0);
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  void Wait();
  bool TryWait();
  void Release(uint32_t n = 1);
  void Close();

private:
  plat::Semaphore* mpSem;
};

class ThreadEvent {
public:
  ThreadEvent() = default;
  ~ThreadEvent();
  ThreadEvent(const ThreadEvent&) = delete;
  ThreadEvent& operator=(const ThreadEvent&) = delete;

  void Create();
  void Close();
  void Set();
  void Reset();
  void Wait();
  bool IsSignaled();

private:
  plat::ManualResetEvent* mpEvent = nullptr;
};
