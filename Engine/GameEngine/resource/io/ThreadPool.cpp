#include "resource/io/ThreadPool.h"

#include "Platform/Time/Clock.h"
#include "core/ConsoleHook.h"
#include "core/Pool.h"

#include <condition_variable>
#include <mutex>
#include <new>

namespace {
ThreadPool* gpDefaultPool = nullptr;
} // namespace

void ThreadPool::CreateDefault() {
  if (!gpDefaultPool) gpDefaultPool = new ThreadPool_Default;
}

ThreadPool* ThreadPool::GetDefault() { return gpDefaultPool; }

void ThreadPool::DestroyDefault() {
  delete gpDefaultPool;
  gpDefaultPool = nullptr;
}

// Queue entries come from the smallest size class that holds one, looked up
// once, so a submit takes nothing from the general heap.
Pool& ThreadPool_Default::NodePool() {
  static Pool* pool = Pool::FindForSize(sizeof(JobNode));
  return *pool;
}

ThreadPool_Default::ThreadPool_Default(WorkerStarter* starter) : mThreads(starter) {}

bool ThreadPool_Default::Submit(JobFunction callback, void* userData) {
  if (!callback) return false;
  void* block = NodePool().Alloc(sizeof(JobNode), "ThreadPool::Job");
  if (!block) return false;
  JobNode* node = new (block) JobNode{nullptr, nullptr, Job{callback, userData}};
  // A new worker only when every started one is inside a job (or none has
  // started); it starts before the job is queued, so it may be the one that
  // takes it.
  const int32_t started = mThreads.GetCount();
  if (started < mMaxThreads && started == mBusyCount.load(std::memory_order_acquire) &&
      !mbShutdown.load(std::memory_order_relaxed)) {
    // A worker that cannot start is dropped, so the next submit tries again
    // rather than waiting on a thread that never runs.
    if (!mThreads.StartOne(&ThreadPool_Default::WorkerMain, this))
      ConsoleHookPrint(1, nullptr, "Failed to start a thread pool worker thread.\n");
  }
  if (!plat::IsClockStepped() || mThreads.GetCount() == 0) {
    mJobs.Push(node);
    return true;
  }
  // On the stepped clock of a headless run the caller waits for the job: its
  // results are there when the submit returns, at the same frame every run,
  // however fast the worker. It still runs on a worker thread.
  struct Waited {
    explicit Waited(const Job& what) : job(what) {}
    Job job;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    static void Run(void* p) {
      auto* self = static_cast<Waited*>(p);
      self->job.mpCallback(self->job.mpUserData);
      std::lock_guard lock(self->mutex);
      self->done = true;
      self->finished.notify_all();
    }
  } waited(node->mJob);
  node->mJob = Job{&Waited::Run, &waited};
  mJobs.Push(node);
  std::unique_lock lock(waited.mutex);
  waited.finished.wait(lock, [&] { return waited.done; });
  return true;
}

uint32_t ThreadPool_Default::WorkerMain(void* p) {
  ThreadPool_Default* pool = static_cast<ThreadPool_Default*>(p);
  for (;;) {
    JobNode* node = pool->mJobs.WaitAndTake();
    if (!node) {
      // Shutdown ends a worker only once the queue is empty, so every job
      // queued before it still runs. Otherwise another worker took the job
      // this count was released for.
      if (pool->mbShutdown.load(std::memory_order_acquire)) return 0;
      continue;
    }
    const Job job = node->mJob;
    NodePool().Free(node);
    pool->mBusyCount.fetch_add(1, std::memory_order_acq_rel);
    job.mpCallback(job.mpUserData);
    pool->mBusyCount.fetch_sub(1, std::memory_order_acq_rel);
  }
}

ThreadPool_Default::~ThreadPool_Default() {
  mbShutdown.store(true, std::memory_order_release);
  mJobs.Wake(static_cast<uint32_t>(mThreads.GetCount()));
  mThreads.JoinAll();
  // Left only when no worker ever started: run them here, so no job
  // submitted before destruction is lost.
  while (JobNode* node = mJobs.Take()) {
    const Job job = node->mJob;
    NodePool().Free(node);
    job.mpCallback(job.mpUserData);
  }
}
