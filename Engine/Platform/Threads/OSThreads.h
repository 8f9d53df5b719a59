#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Kernel objects the engine's thread layer is written against: threads with a
// joinable handle, counting semaphores, manual-reset events and per-thread
// slots. Wait results keep the codes of the Windows kernel so callers can
// map them the same way.
namespace plat {

constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 0x102;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

uint32_t CurrentThreadId();
void SleepMilliseconds(uint32_t ms);

struct Thread;
using ThreadEntry = uint32_t (*)(void*);

// Starts a thread running entry(arg); null when the system refuses.
Thread* StartThread(ThreadEntry entry, void* arg);
// kWaitObject0 once the thread has returned, kWaitTimeout after ms.
uint32_t WaitForThread(Thread* thread, uint32_t ms);
// Waits for every listed thread to return, within ms in total.
uint32_t WaitForAllThreads(Thread* const* threads, uint32_t count, uint32_t ms);
// Exit code of a returned thread (0 while it runs).
uint32_t ThreadExitCode(Thread* thread);
// Releases the handle; a thread still running goes on and cleans up itself.
void CloseThread(Thread* thread);

class Semaphore {
public:
  Semaphore(uint32_t initial, uint32_t maximum) : mCount(initial), mMax(maximum) {}
  uint32_t Wait(uint32_t ms); // kWaitObject0 when a count was taken
  bool Release(uint32_t n);   // false (nothing added) past the maximum

private:
  std::mutex mMutex;
  std::condition_variable mCv;
  uint32_t mCount;
  uint32_t mMax;
};

class ManualResetEvent {
public:
  void Set();
  void Reset();
  uint32_t Wait(uint32_t ms);

private:
  std::mutex mMutex;
  std::condition_variable mCv;
  bool mSignalled = false;
};

// One per-thread pointer. The destructor callback runs on a thread's exit for
// a non-null value of that thread.
class TlsSlot {
public:
  explicit TlsSlot(void (*onThreadExit)(void*));
  ~TlsSlot();
  TlsSlot(const TlsSlot&) = delete;
  TlsSlot& operator=(const TlsSlot&) = delete;

  void* Get() const;
  void Set(void* value);

private:
  unsigned mKey;
  bool mValid;
};

} // namespace plat
