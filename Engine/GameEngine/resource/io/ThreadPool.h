#pragma once
#include "core/Thread.h"
#include "resource/io/WorkerThreads.h"

#include <atomic>
#include <cstdint>

class Pool;

// Fire-and-forget background work: a caller hands over a callback and one
// opaque pointer, and a worker thread calls the one with the other later.
// Nothing waits for a job and nothing comes back; a job delivers its own
// results (and guards whatever it shares).
class ThreadPool {
public:
  using JobFunction = void (*)(void* userData);

  // One queued job. The pool never looks inside the user data or frees it.
  struct Job {
    JobFunction mpCallback;
    void* mpUserData;
  };

  virtual ~ThreadPool() {}
  virtual int32_t GetFreeThreadCount() = 0;
  virtual int32_t GetThreadCount() = 0;
  virtual int32_t GetMaxThreads() = 0;
  virtual bool SetThreadCount(int32_t count) = 0;
  virtual bool SetMaxThreads(int32_t count) = 0;
  // Queues the job; it runs on a worker thread, never on the caller's.
  virtual bool Submit(JobFunction callback, void* userData) = 0;

  // The process's one pool, made during engine start-up and destroyed near
  // the end of shutdown; null outside that span.
  static void CreateDefault();
  static ThreadPool* GetDefault();
  static void DestroyDefault();
};

// Starts its workers lazily, one at a time, when a job arrives and every
// worker it has is busy, up to the maximum; workers live until the pool is
// destroyed. Submit from one thread (the main thread) at a time: the worker
// list is that thread's alone.
class ThreadPool_Default final : public ThreadPool {
public:
  static constexpr int32_t kDefaultMaxThreads = 8;

  explicit ThreadPool_Default(WorkerStarter* starter = nullptr);
  // Runs every job submitted before it began, then ends the workers.
  ~ThreadPool_Default() override;

  // The maximum less the workers inside a job, so workers not yet started
  // count as free.
  int32_t GetFreeThreadCount() override { return mMaxThreads - mBusyCount.load(std::memory_order_acquire); }
  // A stored setting; nothing else reads it.
  int32_t GetThreadCount() override { return mThreadCount; }
  int32_t GetMaxThreads() override { return mMaxThreads; }
  bool SetThreadCount(int32_t count) override {
    mThreadCount = count;
    return true;
  }
  // A lower maximum never stops running workers; it only prevents new ones.
  bool SetMaxThreads(int32_t count) override {
    mMaxThreads = count;
    return true;
  }
  // False only for a null callback or when no queue entry can be had.
  bool Submit(JobFunction callback, void* userData) override;

private:
  struct JobNode {
    JobNode* mpOlder;
    JobNode* mpNewer;
    Job mJob;
  };

  static uint32_t WorkerMain(void* pool);
  static Pool& NodePool();

  int32_t mThreadCount = kDefaultMaxThreads;
  int32_t mMaxThreads = kDefaultMaxThreads;
  std::atomic<bool> mbShutdown{false};
  std::atomic<int32_t> mBusyCount{0};
  WorkerThreads mThreads;
  JobQueue<JobNode> mJobs;
};
