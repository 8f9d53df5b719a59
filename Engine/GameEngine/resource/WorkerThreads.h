#pragma once
#include "core/Thread.h"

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

// A doubly linked queue of records that carry their own links, mpOlder
// (towards the oldest end) and mpNewer. Not locked: its owner guards it.
template <class Node>
class JobFifo {
public:
  void PushNewest(Node* node) {
    node->mpOlder = mpNewest;
    node->mpNewer = nullptr;
    if (mpNewest) mpNewest->mpNewer = node;
    else mpOldest = node;
    mpNewest = node;
    ++mCount;
  }
  // The oldest record, unlinked; null when the queue is empty.
  Node* PopOldest() {
    Node* node = mpOldest;
    if (!node) return nullptr;
    mpOldest = node->mpNewer;
    if (mpOldest) mpOldest->mpOlder = nullptr;
    else mpNewest = nullptr;
    node->mpNewer = nullptr;
    --mCount;
    return node;
  }
  int32_t GetCount() const { return mCount; }

private:
  Node* mpOldest = nullptr;
  Node* mpNewest = nullptr;
  int32_t mCount = 0;
};
