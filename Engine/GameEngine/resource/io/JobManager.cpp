#include "resource/io/JobManager.h"

#include "Platform/SystemInfo/SystemInfo.h"
#include "core/ConsoleHook.h"
#include "resource/io/RawDeflate.h"

#include <new>
#include <zlib.h>

// ------------------------------------------------------------------ manager

JobManager_Async::JobManager_Async() : JobManager_Async(plat::ProcessorCount()) {}

JobManager_Async::JobManager_Async(int processorCount, WorkerStarter* starter) : mThreads(starter) {
  const int workers = processorCount < 1 ? 1 : processorCount;
  mbRunning.store(true, std::memory_order_release);
  for (int i = 0; i < workers; ++i)
    if (!mThreads.StartOne(&JobManager_Async::WorkerMain, this))
      ConsoleHookPrint(1, nullptr, "Failed to start a job manager worker thread.\n");
}

JobManager_Async::~JobManager_Async() {
  mbRunning.store(false, std::memory_order_release);
  mQueue.Wake(static_cast<uint32_t>(mThreads.GetCount()));
  mThreads.JoinAll();
  // Left only when no worker ran at all: finish them here, so no set waits
  // for ever.
  while (Job* job = mQueue.Take()) {
    const Job copy = *job;
    delete job;
    RunAndReport(copy);
  }
}

JobSet* JobManager_Async::CreateJobSet() { return new (std::nothrow) JobSet_Async(this); }

JobManager_Async::JobResult JobManager_Async::RunJob(const Job& job) {
  if (job.mType != kJobInflate) return JobResult{Z_STREAM_ERROR, 0};
  uint32_t length = job.mDstSize;
  const int status = RawUncompressWhole(job.mpDst, &length, job.mpSrc, job.mSrcSize);
  return JobResult{status, length};
}

void JobManager_Async::RunAndReport(const Job& job) {
  const JobResult result = RunJob(job);
  job.mpJobSet->Finished(result.mStatus == Z_OK && result.mLength == job.mDstSize);
}

void JobManager_Async::Queue(const Job& job) {
  // Without a worker, past the queue's limit or without memory, the job runs
  // right here: slower, never lost.
  Job* queued = mThreads.GetCount() > 0 ? new (std::nothrow) Job(job) : nullptr;
  if (queued && !mQueue.Push(queued, kMaxQueuedJobs)) {
    delete queued;
    queued = nullptr;
  }
  if (!queued) RunAndReport(job);
}

uint32_t JobManager_Async::WorkerMain(void* p) {
  JobManager_Async* manager = static_cast<JobManager_Async*>(p);
  for (;;) {
    Job* job = manager->mQueue.WaitAndTake();
    if (!job) {
      // The shutdown counts come after the jobs', so the queue is empty by
      // the time a worker ends.
      if (!manager->mbRunning.load(std::memory_order_acquire)) return 0;
      continue;
    }
    const Job copy = *job;
    delete job;
    RunAndReport(copy);
  }
}

// ---------------------------------------------------------------------- set

JobSet_Async::JobSet_Async(JobManager_Async* manager) : mpManager(manager) { mDoneEvent.Create(); }

JobSet_Async::~JobSet_Async() { mDoneEvent.Close(); }

void JobSet_Async::Begin(uint32_t count) {
  mDoneEvent.Reset();
  mJobCount = count;
  mPendingCount.store(count, std::memory_order_release);
  mAddedCount = 0;
  mbFailed.store(false, std::memory_order_release);
}

void JobSet_Async::AddJob(const uint8_t* src, uint32_t srcSize, uint8_t* dst, uint32_t dstSize) {
  ++mAddedCount;
  mpManager->Queue(
      JobManager_Async::Job{nullptr, nullptr, JobManager_Async::kJobInflate, this, src, srcSize, dst, dstSize});
}

void JobSet_Async::JobDone() {
  ++mAddedCount;
  Finished(true);
}

void JobSet_Async::Finished(bool succeeded) {
  // The decrement below publishes the flag to the owner's Wait.
  if (!succeeded) mbFailed.store(true, std::memory_order_relaxed);
  if (mPendingCount.fetch_sub(1, std::memory_order_acq_rel) == 1) mDoneEvent.Set();
}

bool JobSet_Async::Wait() {
  if (mAddedCount >= mJobCount) {
    // Everything announced is added or done: the last one to end sets the
    // event.
    if (mJobCount != 0) mDoneEvent.Wait();
  } else {
    // Part of the batch was never added, so the event cannot be set: poll
    // until the jobs added so far have ended.
    while (mJobCount - mPendingCount.load(std::memory_order_acquire) < mAddedCount) SleepMs(5);
  }
  return !mbFailed.load(std::memory_order_acquire);
}
