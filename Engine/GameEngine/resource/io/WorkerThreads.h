#pragma once
#include "core/Thread.h"

#include <climits>
#include <cstdint>
#include <vector>

// What the thread pool and the job manager share: how a worker thread is
// started, the owned list of started workers, and the first-in-first-out
// queue their jobs wait in.

// Starts one worker thread. The default simply starts it; a test passes its
// own to hold a worker back (and start it later itself) or to make a start
// fail.
class WorkerStarter {
public:
  virtual ~WorkerStarter() = default;
  virtual bool StartWorker(OSThread& thread) { return thread.Start(); }
};

// The workers started so far, in start order, owned. A worker whose start
// fails is freed at once and never listed, so the owner never counts it as a
// thread that could take a job.
//
// Only the owner's thread changes the list (its submits and its destructor);
// the workers themselves never touch it.
class WorkerThreads {
public:
  explicit WorkerThreads(WorkerStarter* starter);
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Makes a thread record for entry(userData) and starts it; false (nothing
  // listed) when the start fails.
  bool StartOne(OSThread::EntryFunction entry, void* userData);
  int32_t GetCount() const { return static_cast<int32_t>(mThreads.size()); }
  // Waits without time-out until every listed worker has returned, then
  // closes and frees them all.
  void JoinAll();

private:
  WorkerStarter* mpStarter;
  std::vector<OSThread*> mThreads;
};

// The queue workers take jobs from: a doubly linked list of records that
// carry their own links, mpOlder (towards the oldest end) and mpNewer, under
// a lock (spin count 4000), and a semaphore with one count per queued record
// plus one per worker to wake at shutdown.
template <class Node>
class JobQueue {
public:
  // Links the record at the newest end and wakes one worker; false (nothing
  // linked) when limit records already wait.
  bool Push(Node* node, int32_t limit = INT32_MAX) {
    {
      CriticalSectionLock lock(&mLock);
      if (mCount >= limit) return false;
      node->mpOlder = mpNewest;
      node->mpNewer = nullptr;
      if (mpNewest) mpNewest->mpNewer = node;
      else mpOldest = node;
      mpNewest = node;
      ++mCount;
    }
    mSemaphore.Release(1);
    return true;
  }
  // Worker side: waits for a count, then takes the oldest record. Null when
  // the count was a wake-up or another worker took the record first.
  Node* WaitAndTake() {
    mSemaphore.Wait();
    return Take();
  }
  // Counts with no record behind them: each wakes one worker to end.
  void Wake(uint32_t workers) { mSemaphore.Release(workers); }
  // The oldest record, unlinked, without waiting; null when none waits.
  Node* Take() {
    CriticalSectionLock lock(&mLock);
    Node* node = mpOldest;
    if (!node) return nullptr;
    mpOldest = node->mpNewer;
    if (mpOldest) mpOldest->mpOlder = nullptr;
    else mpNewest = nullptr;
    node->mpNewer = nullptr;
    --mCount;
    return node;
  }

private:
  CriticalSection mLock{4000};
  Node* mpOldest = nullptr;
  Node* mpNewest = nullptr;
  int32_t mCount = 0;
  Semaphore mSemaphore{0};
};
