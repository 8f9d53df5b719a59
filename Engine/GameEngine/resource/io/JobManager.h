#pragma once
#include "core/Thread.h"
#include "resource/io/WorkerThreads.h"

#include <atomic>
#include <cstdint>

// Batches of short jobs on every processor, with a wait for a whole batch.
// Its jobs inflate raw deflate streams: chunked archives read several chunks
// at once and let the workers inflate them.

// One batch at a time: Begin(n), then for each of the n items either AddJob
// (it runs on a worker) or JobDone (the caller handled it itself), then Wait.
// A set is reusable; each Begin starts a new batch. Begin, AddJob, JobDone
// and Wait belong to the set's one owner thread.
class JobSet {
public:
  virtual ~JobSet() {}
  virtual void Begin(uint32_t count) = 0;
  // Waits until every job added since Begin has finished. False when any of
  // them failed: a stream that did not inflate cleanly (zlib status not 0) or
  // did not fill its output exactly.
  virtual bool Wait() = 0;
  virtual void JobDone() = 0;
  // Inflates the raw deflate stream of srcSize bytes at src into the dstSize
  // bytes at dst. Both buffers must stay put until Wait returns.
  virtual void AddJob(const uint8_t* src, uint32_t srcSize, uint8_t* dst, uint32_t dstSize) = 0;
};

class JobManager {
public:
  virtual ~JobManager() {}
  // A new set owned by the caller; null when no memory is left.
  virtual JobSet* CreateJobSet() = 0;
};

class JobSet_Async;

// One worker per processor, all started by the constructor; jobs are taken
// strictly oldest first across all sets.
class JobManager_Async final : public JobManager {
public:
  static constexpr int32_t kJobInflate = 0;
  // Past this many waiting jobs a set runs a new job on its own thread: the
  // queue's semaphore cannot count much higher, and a forged archive of tiny
  // chunks could otherwise queue millions.
  static constexpr int32_t kMaxQueuedJobs = Semaphore::kMaxCount / 2;

  // One queued job, from the heap, freed by the worker that takes it.
  struct Job {
    Job* mpOlder;
    Job* mpNewer;
    int32_t mType;
    JobSet_Async* mpJobSet;
    const uint8_t* mpSrc;
    uint32_t mSrcSize;
    uint8_t* mpDst;
    uint32_t mDstSize;
  };

  // What a job produced: zlib's status and the bytes written.
  struct JobResult {
    int32_t mStatus;
    uint32_t mLength;
  };

  // As many workers as the processors this process may run on.
  JobManager_Async();
  // processorCount workers (at least 1), started through starter (the plain
  // start when null).
  explicit JobManager_Async(int processorCount, WorkerStarter* starter = nullptr);
  // Runs every job still queued, then ends the workers.
  ~JobManager_Async() override;

  JobSet* CreateJobSet() override;

  // Runs one job where it is called; what the workers do with each job.
  static JobResult RunJob(const Job& job);

private:
  friend class JobSet_Async;

  void Queue(const Job& job);
  static void RunAndReport(const Job& job);
  static uint32_t WorkerMain(void* manager);

  std::atomic<bool> mbRunning{false};
  WorkerThreads mThreads;
  JobQueue<Job> mQueue;
};

class JobSet_Async final : public JobSet {
public:
  explicit JobSet_Async(JobManager_Async* manager);
  ~JobSet_Async() override;

  void Begin(uint32_t count) override;
  bool Wait() override;
  void JobDone() override;
  void AddJob(const uint8_t* src, uint32_t srcSize, uint8_t* dst, uint32_t dstSize) override;

private:
  friend class JobManager_Async;

  // One announced job has ended; on a worker, or on the owner for JobDone.
  void Finished(bool succeeded);

  JobManager_Async* mpManager;
  // Manual reset: set when the last announced job ends, so a Wait after
  // that returns at once.
  ThreadEvent mDoneEvent;
  uint32_t mJobCount = 0;
  std::atomic<uint32_t> mPendingCount{0};
  uint32_t mAddedCount = 0;
  std::atomic<bool> mbFailed{false};
};
