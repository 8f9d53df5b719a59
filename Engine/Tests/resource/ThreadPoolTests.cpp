#include "Platform/Time/Clock.h"
#include "WorkerTestKit.h"
#include "resource/io/ThreadPool.h"
#include "support/TestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace {

using workertest::CapturedConsole;
using workertest::TestStarter;

// Every job of one scenario records the thread it ran on, in run order.
struct PoolRun {
  explicit PoolRun(int jobs) : mDone(jobs) {}
  std::mutex mMutex;
  std::vector<std::pair<int, std::thread::id>> mRan;
  std::latch mDone;
  std::latch mGate{1};
  std::counting_semaphore<16> mRunning{0};
};

struct JobArg {
  PoolRun* mpRun;
  int mIndex;
};

void Record(JobArg* arg) {
  {
    std::lock_guard<std::mutex> lock(arg->mpRun->mMutex);
    arg->mpRun->mRan.emplace_back(arg->mIndex, std::this_thread::get_id());
  }
  arg->mpRun->mDone.count_down();
}

void QuickJob(void* p) { Record(static_cast<JobArg*>(p)); }

// Tells the test it is running, then keeps its worker busy until the gate
// opens.
void BusyJob(void* p) {
  JobArg* arg = static_cast<JobArg*>(p);
  arg->mpRun->mRunning.release();
  arg->mpRun->mGate.wait();
  Record(arg);
}

struct PoolCase {
  const char* mpName;
  int mBusy;           // busy jobs, each running before the next is submitted
  int mMaxAfterBusy;   // SetMaxThreads after them (0: unchanged)
  int mQuick;          // jobs submitted after them, without waiting
  bool mbHoldBack;     // workers listed but started only after every submit
  int mRefuseFirst;    // worker starts that fail
  bool mbDestroyEarly; // destroy the pool before the busy jobs may end
  int mAttempts;
  int mStarted;
};

TEST(ThreadPool, StartsWorkersLazilyAndRunsEveryJob) {
  const PoolCase cases[] = {
      {"first submit starts one worker", 0, 0, 1, false, 0, false, 1, 1},
      {"jobs queued for an idle worker run on it in order", 0, 0, 2, true, 0, false, 1, 1},
      {"eight busy workers start no ninth", 8, 0, 1, false, 0, false, 8, 8},
      {"a lower maximum keeps running workers", 5, 2, 1, false, 0, false, 5, 5},
      {"queued jobs run before the destructor returns", 1, 1, 3, false, 0, true, 1, 1},
      {"a failed start is dropped and retried", 0, 0, 2, false, 1, false, 2, 1},
      {"without any worker the destructor runs the jobs", 0, 0, 2, false, 9, true, 2, 0},
      {"a pool without jobs ends at once", 0, 0, 0, false, 0, true, 0, 0},
  };
  for (const PoolCase& c : cases) {
    SCOPED_TRACE(c.mpName);
    CapturedConsole console;
    TestStarter starter(c.mRefuseFirst, c.mbHoldBack);
    const int total = c.mBusy + c.mQuick;
    PoolRun run(total);
    std::vector<JobArg> args;
    for (int i = 0; i < total; ++i) args.push_back({&run, i});

    ThreadPool_Default* pool = new ThreadPool_Default(&starter);
    EXPECT_EQ(pool->GetFreeThreadCount(), 8);
    for (int i = 0; i < c.mBusy; ++i) {
      ASSERT_TRUE(pool->Submit(&BusyJob, &args[i]));
      ASSERT_TRUE(testsupport::PollUntil([&] { return run.mRunning.try_acquire(); }))
          << "busy job " << i << " never started";
    }
    EXPECT_EQ(pool->GetFreeThreadCount(), 8 - c.mBusy);
    if (c.mMaxAfterBusy) pool->SetMaxThreads(c.mMaxAfterBusy);
    for (int i = c.mBusy; i < total; ++i) ASSERT_TRUE(pool->Submit(&QuickJob, &args[i]));
    starter.StartHeld();

    if (c.mbDestroyEarly) {
      // The destructor blocks until the busy jobs end and the queue is run.
      std::thread destroyer([pool] { delete pool; });
      run.mGate.count_down();
      destroyer.join();
    } else {
      run.mGate.count_down();
      ASSERT_TRUE(testsupport::PollUntil([&] { return run.mDone.try_wait(); })) << "not every job ran";
      delete pool;
    }

    ASSERT_EQ(static_cast<int>(run.mRan.size()), total);
    EXPECT_EQ(starter.mAttempts, c.mAttempts);
    EXPECT_EQ(starter.mStarted, c.mStarted);
    EXPECT_EQ(static_cast<int>(CapturedConsole::Lines().size()), c.mAttempts - c.mStarted);
    for (const std::string& line : CapturedConsole::Lines())
      EXPECT_EQ(line, "Failed to start a thread pool worker thread.\n");
    if (c.mStarted <= 1) {
      // One thread ran everything, oldest first.
      for (int i = 0; i < total; ++i) {
        EXPECT_EQ(run.mRan[i].first, i);
        EXPECT_EQ(run.mRan[i].second, run.mRan[0].second);
      }
    }
  }
}

TEST(ThreadPool, DefaultPoolAndSettings) {
  EXPECT_EQ(ThreadPool::GetDefault(), nullptr);
  ThreadPool::CreateDefault();
  ThreadPool* pool = ThreadPool::GetDefault();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->GetThreadCount(), 8);
  EXPECT_EQ(pool->GetMaxThreads(), 8);
  EXPECT_TRUE(pool->SetThreadCount(3));
  EXPECT_EQ(pool->GetThreadCount(), 3);
  EXPECT_EQ(pool->GetFreeThreadCount(), 8); // the stored count changes nothing
  EXPECT_FALSE(pool->Submit(nullptr, nullptr));

  PoolRun run(1);
  JobArg arg{&run, 0};
  EXPECT_TRUE(pool->Submit(&QuickJob, &arg));
  ASSERT_TRUE(testsupport::PollUntil([&] { return run.mDone.try_wait(); })) << "the job never ran";
  EXPECT_NE(run.mRan[0].second, std::this_thread::get_id());
  ThreadPool::DestroyDefault();
  EXPECT_EQ(ThreadPool::GetDefault(), nullptr);
}

// On a headless run's stepped clock a submit returns once its job has run
// (on a worker), so what the job delivers is there at the frame that
// submitted it, however slow the job; on the real clock it returns at once.
TEST(ThreadPool, OnTheSteppedClockASubmitWaitsForItsJob) {
  plat::SteppedClockSource stepped;
  for (const bool isStepped : {true, false}) {
    SCOPED_TRACE(isStepped ? "stepped" : "real");
    plat::SetClockSource(isStepped ? &stepped : nullptr);
    ThreadPool_Default pool;
    PoolRun run(1);
    JobArg arg{&run, 0};
    struct Slow {
      static void Job(void* p) {
        auto* a = static_cast<JobArg*>(p);
        a->mpRun->mGate.wait();
        Record(a);
      }
    };
    if (!isStepped) {
      EXPECT_TRUE(pool.Submit(&Slow::Job, &arg));
      EXPECT_FALSE(run.mDone.try_wait());
      run.mGate.count_down();
      ASSERT_TRUE(testsupport::PollUntil([&] { return run.mDone.try_wait(); })) << "the job never ran";
      continue;
    }
    std::thread opener([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      run.mGate.count_down();
    });
    EXPECT_TRUE(pool.Submit(&Slow::Job, &arg));
    EXPECT_TRUE(run.mDone.try_wait()) << "the submit returned before its job ran";
    opener.join();
    ASSERT_EQ(run.mRan.size(), 1u);
    EXPECT_NE(run.mRan[0].second, std::this_thread::get_id());
  }
  plat::SetClockSource(nullptr);
}

} // namespace
