/*
 * Google Test cases for the engine's threading layer: OSThread records, main-thread identity,
 * thread indices, WaitForThreads, per-thread TlsPtr values, recursive CriticalSection, per-thread
 * scratch buffers, Semaphore and ThreadEvent. A record is used in the order Init, Start, Wait,
 * then Close. Wait and WaitForThreads return 1 once the threads have ended and 0 on time-out, and
 * the tests pass 0xFFFFFFFF wherever they wait for completion. Worker bodies are plain functions
 * that take a void* and return a uint32_t exit code. They talk to the test through atomics, events
 * or structs that the test owns and that outlive the worker.
 */
#include "core/ConsoleHook.h"
#include "core/TempBuffer.h"
#include "core/Thread.h"
#include "support/TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>

namespace {

// The exit code 7 is what GetExitCode is checked against.
uint32_t ReturnSeven(void*) { return 7; }

// Keeps a worker running until the test sets the event, which gives a thread that is still alive
// for time-out and re-Init checks.
uint32_t WaitOnEvent(void* p) {
  static_cast<ThreadEvent*>(p)->Wait();
  return 0;
}

// Stores 1 or 0, so a worker's answer to IsMainThread can be read back after Wait.
uint32_t RecordIsMain(void* p) {
  *static_cast<std::atomic<int>*>(p) = IsMainThread() ? 1 : 0;
  return 0;
}

TEST(Thread, MainThreadIsTheInitialisingThread) {
  InitMainThread();
  EXPECT_TRUE(IsMainThread());
  // After InitMainThread, the main thread's per-thread data is the main scratch record.
  EXPECT_EQ(GetCurrentThreadData(), &MainThreadScratchRecord());
  std::atomic<int> seen{-1};
  OSThread t;
  t.Init(&RecordIsMain, &seen);
  ASSERT_TRUE(t.Start());
  EXPECT_EQ(t.Wait(0xFFFFFFFF), 1);
  EXPECT_EQ(seen.load(), 0);
  t.Close();
}

TEST(Thread, StartWaitCloseAndWaitCodes) {
  OSThread never;
  never.Init(&ReturnSeven, nullptr);
  EXPECT_EQ(never.Wait(1000), 1); // never started: at once

  OSThread t;
  t.Init(&ReturnSeven, nullptr);
  ASSERT_TRUE(t.Start());
  EXPECT_FALSE(t.Start()); // already has a handle
  EXPECT_EQ(t.Wait(0xFFFFFFFF), 1);
  EXPECT_FALSE(t.IsRunning());
  EXPECT_EQ(t.GetExitCode(), 7u);
  t.Close();
  EXPECT_FALSE(t.HasHandle());

  ThreadEvent ev;
  ev.Create();
  OSThread blocked;
  blocked.Init(&WaitOnEvent, &ev);
  ASSERT_TRUE(blocked.Start());
  EXPECT_EQ(blocked.Wait(10), 0); // time-out
  // Initialising the record again while its thread runs leaves it alone:
  // the handle stays, so the running thread can still be waited for.
  // Nothing is printed about it.
  const int32_t index = blocked.GetIndex();
  // Static so the hook lambda can reach it without a capture.
  static int hookLines;
  hookLines = 0;
  // The hook counts every console line, so any message printed by the re-Init below would make
  // hookLines non-zero.
  SetConsoleHook([](int, const char*, const char*) { ++hookLines; });
  blocked.Init(&ReturnSeven, nullptr);
  SetConsoleHook(nullptr);
  EXPECT_EQ(hookLines, 0);
  EXPECT_TRUE(blocked.HasHandle());
  EXPECT_TRUE(blocked.IsRunning());
  EXPECT_EQ(blocked.GetIndex(), index);
  ev.Set();
  EXPECT_EQ(blocked.Wait(0xFFFFFFFF), 1);
  blocked.Close();
}

TEST(Thread, IndicesRunModulo32) {
  // Indices are given at Init. The first 32 records get the 32 distinct values 0 to 31, and the
  // 33rd repeats the first record's index.
  OSThread t[33];
  std::set<int> seen;
  for (int i = 0; i < 33; ++i) t[i].Init(&ReturnSeven, nullptr);
  for (int i = 0; i < 32; ++i) seen.insert(t[i].GetIndex());
  EXPECT_EQ(seen.size(), 32u);
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 31);
  EXPECT_EQ(t[32].GetIndex(), t[0].GetIndex());
}

TEST(Thread, WaitForThreads) {
  OSThread t[3];
  for (auto& x : t) x.Init(&ReturnSeven, nullptr);
  // No record has been started, so a zero time-out still returns 1.
  EXPECT_EQ(WaitForThreads(t, 3, 0), 1); // none running
  for (auto& x : t) ASSERT_TRUE(x.Start());
  EXPECT_EQ(WaitForThreads(t, 3, 0xFFFFFFFF), 1);
  EXPECT_EQ(WaitForThreads(t, 3, 0), 1); // all ended: no wait
  for (auto& x : t) x.Close();

  ThreadEvent ev;
  ev.Create();
  OSThread b[2];
  b[0].Init(&ReturnSeven, nullptr);
  b[1].Init(&WaitOnEvent, &ev);
  for (auto& x : b) ASSERT_TRUE(x.Start());
  // One worker is still blocked on the event, so the 10 ms wait times out with 0.
  EXPECT_EQ(WaitForThreads(b, 2, 10), 0);
  ev.Set();
  EXPECT_EQ(WaitForThreads(b, 2, 0xFFFFFFFF), 1);
  for (auto& x : b) x.Close();
}

// Counts live instances, so the test can see when TlsPtr creates and destroys a thread's value.
struct ThreadCounted {
  static std::atomic<int> sLive;
  int mValue = 0;
  ThreadCounted() { ++sLive; }
  ~ThreadCounted() { --sLive; }
};
std::atomic<int> ThreadCounted::sLive{0};

struct TlsProbe {
  TlsPtr<ThreadCounted>* mpTls;
  int mSeenAtStart = -1;
  int mValueAfterSet = -1;
};

uint32_t ProbeTls(void* p) {
  auto* probe = static_cast<TlsProbe*>(p);
  // Peek reads without creating and is null on a fresh thread, so 0 is recorded. Get creates the
  // value on demand.
  probe->mSeenAtStart = probe->mpTls->Peek() ? probe->mpTls->Peek()->mValue : 0;
  probe->mpTls->Get()->mValue = 99;
  probe->mValueAfterSet = probe->mpTls->Get()->mValue;
  return 0;
}

TEST(Thread, ThreadLocalValuesBelongToOneThread) {
  int liveBefore = ThreadCounted::sLive;
  {
    TlsPtr<ThreadCounted> tls;
    tls.Get()->mValue = 5;
    TlsProbe probe{&tls};
    OSThread t;
    t.Init(&ProbeTls, &probe);
    ASSERT_TRUE(t.Start());
    ASSERT_EQ(t.Wait(0xFFFFFFFF), 1);
    t.Close();
    EXPECT_EQ(probe.mSeenAtStart, 0); // a worker starts without a value
    EXPECT_EQ(probe.mValueAfterSet, 99);
    EXPECT_EQ(tls.Get()->mValue, 5); // the main thread keeps its own
    // The worker's value was freed at its exit: only ours is alive.
    EXPECT_EQ(ThreadCounted::sLive, liveBefore + 1);
  }
  // Leaving the scope destroys the TlsPtr, which frees the main thread's value as well.
  EXPECT_EQ(ThreadCounted::sLive, liveBefore);
}

// Returns 1 only if the worker could take the section, so the exit code tells the test whether the
// section was free.
uint32_t TryEnterFromWorker(void* p) {
  auto* cs = static_cast<CriticalSection*>(p);
  if (!cs->TryEnter()) return 0;
  cs->Leave();
  return 1;
}

// Enter, then TryEnter, takes two holds. The lock guard adds and drops one, and Leave drops one,
// so the section is still held once when the worker tries it.
TEST(Thread, CriticalSectionIsRecursive) {
  CriticalSection cs;
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());
  { CriticalSectionLock lock(&cs); }
  cs.Leave();
  OSThread other;
  other.Init(&TryEnterFromWorker, &cs);
  ASSERT_TRUE(other.Start());
  EXPECT_EQ(other.Wait(0xFFFFFFFF), 1);
  EXPECT_EQ(other.GetExitCode(), 0u); // still held by this thread
  other.Close();
  // This Leave releases the last hold, so the second worker's TryEnter succeeds and it exits with
  // 1.
  cs.Leave();
  other.Init(&TryEnterFromWorker, &cs);
  ASSERT_TRUE(other.Start());
  EXPECT_EQ(other.Wait(0xFFFFFFFF), 1);
  EXPECT_EQ(other.GetExitCode(), 1u);
  other.Close();
}

// Each of the four workers adds 10000 under the lock, so the total reaches 40000 only if no
// increments interleave.
uint32_t ContendedIncrement(void* p) {
  auto* args = static_cast<std::pair<CriticalSection*, int*>*>(p);
  for (int i = 0; i < 10000; ++i) {
    CriticalSectionLock lock(args->first);
    ++*args->second;
  }
  return 0;
}

TEST(Thread, CriticalSectionExcludesOtherThreads) {
  // With spinning, and with none (waiters go straight to sleep).
  for (uint32_t spinCount : {4000u, 0u}) {
    CriticalSection cs(spinCount);
    int counter = 0;
    std::pair<CriticalSection*, int*> args{&cs, &counter};
    OSThread t[4];
    for (auto& x : t) {
      x.Init(&ContendedIncrement, &args);
      ASSERT_TRUE(x.Start());
    }
    EXPECT_EQ(WaitForThreads(t, 4, 0xFFFFFFFF), 1);
    for (auto& x : t) x.Close();
    EXPECT_EQ(counter, 40000) << spinCount;
  }
}

// A worker closed while it runs keeps its scratch buffers until it ends
// (the sanitizer sees a use after free otherwise), and frees them itself
// (the leak check sees them otherwise); Init again after a run frees that
// run's buffers.
struct ScratchUser {
  ThreadEvent go;
  std::atomic<bool> ready{false};
  std::atomic<int> sum{0};
};

// Buffers taken before the wait and after Close must all stay usable. Their first bytes, 1, 2 and
// 3, sum to the 6 that the test checks.
uint32_t UseScratchAcrossClose(void* p) {
  auto* u = static_cast<ScratchUser*>(p);
  char* before = static_cast<char*>(ThreadTempBuffer::Allocate(64));
  char* small = static_cast<char*>(ThreadTempBuffer::AllocateSmall(64));
  before[0] = 1;
  small[0] = 2;
  u->ready = true;
  u->go.Wait();
  char* after = static_cast<char*>(ThreadTempBuffer::Allocate(64));
  after[0] = 3;
  u->sum = before[0] + small[0] + after[0];
  return 0;
}

uint32_t UseThreadScratch(void*) {
  static_cast<char*>(ThreadTempBuffer::Allocate(64))[0] = 1;
  static_cast<char*>(ThreadTempBuffer::AllocateSmall(64))[0] = 1;
  return 0;
}

TEST(Thread, ScratchBuffersOutliveACloseWhileRunning) {
  ScratchUser u;
  u.go.Create();
  OSThread t;
  t.Init(&UseScratchAcrossClose, &u);
  ASSERT_TRUE(t.Start());
  // Waits until the worker is parked at its event, so the Close below happens while it runs.
  const bool started = testsupport::PollUntil([&] { return u.ready.load(); });
  t.Close();
  u.go.Set();
  EXPECT_TRUE(started) << "the worker never reached its wait";
  // The closed record no longer has a handle, so the test polls IsRunning instead of calling Wait.
  ASSERT_TRUE(testsupport::PollUntil([&] { return !t.IsRunning(); })) << "the closed worker never ended";
  EXPECT_EQ(u.sum.load(), 6);

  // A record used again without Close: the first run's buffers go.
  OSThread again;
  // Two runs on one record with no Close between them: the second Init frees the first run's
  // scratch buffers.
  for (int run = 0; run < 2; ++run) {
    again.Init(&UseThreadScratch, nullptr);
    ASSERT_TRUE(again.Start());
    EXPECT_EQ(again.Wait(0xFFFFFFFF), 1);
  }
  again.Close();
}

TEST(Thread, SemaphoreAndEvent) {
  // Starts with 2 counts. After two TryWaits it is empty. Release(3) adds three, Wait takes one,
  // and the two remaining counts go to the next TryWaits before the third fails.
  Semaphore s(2);
  EXPECT_TRUE(s.TryWait());
  EXPECT_TRUE(s.TryWait());
  EXPECT_FALSE(s.TryWait());
  s.Release(3);
  s.Wait();
  EXPECT_TRUE(s.TryWait());
  EXPECT_TRUE(s.TryWait());
  EXPECT_FALSE(s.TryWait());

  ThreadEvent e;
  EXPECT_FALSE(e.IsSignaled()); // not created
  e.Create();
  EXPECT_FALSE(e.IsSignaled());
  e.Set();
  EXPECT_TRUE(e.IsSignaled());
  EXPECT_TRUE(e.IsSignaled()); // manual reset
  e.Reset();
  EXPECT_FALSE(e.IsSignaled());
}

} // namespace
