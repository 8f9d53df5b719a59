/*
 * Runs inflate jobs through JobManager_Async over raw deflate streams built here with zlib, both
 * one at a time through RunJob and in batches gathered by a JobSet. The helpers make chunk
 * contents from a seed, either compressible or random, and compress them the way archive chunks
 * are written. A Batch turns a string of chunk kinds into sources, expected bytes and destination
 * buffers. Each batch follows the same order: Begin with the announced count, then AddJob or
 * JobDone for each chunk, then Wait, whose result is false when an added job fails to fill its
 * chunk exactly. TestStarter decides how many workers start and when, so the tests can observe run
 * order and jobs that fall back to the adding thread.
 */
#include "WorkerTestKit.h"
#include "resource/io/JobManager.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>
#include <zlib.h>

namespace {

using workertest::CapturedConsole;
using workertest::TestStarter;

using Bytes = std::vector<uint8_t>;

// 65536 bytes: the destination size of every batch chunk and of the RunJob cases.
constexpr uint32_t kChunk = 64 * 1024;

// Text-like bytes: compressible, different for every seed.
Bytes Plain(uint32_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  // 'a' + rng() % 12 keeps every byte in 'a'..'l', so deflate shrinks it well, and each seed gives
  // its own sequence.
  for (auto& x : b) x = static_cast<uint8_t>('a' + rng() % 12);
  return b;
}

// Each byte is the low 8 bits of an mt19937 draw, so the data barely compresses; it is used where
// the inflated output must be larger than the destination.
Bytes Noise(uint32_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// A raw deflate stream as archive chunks are written: level 9, window bits
// -15, memory level 8.
Bytes Deflate(const Bytes& in) {
  z_stream s{};
  // Negative window bits select a raw deflate stream with no zlib header or checksum, so the
  // inflate side must expect the same raw format.
  EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case compressed size, so a single deflate call with Z_FINISH can
  // finish the stream; the Z_STREAM_END check confirms that it did.
  Bytes out(deflateBound(&s, in.size()));
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  // Trim the buffer to the bytes deflate actually produced.
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

TEST(JobManager, InflateJobReturnsStatusAndLength) {
  const Bytes whole = Deflate(Plain(kChunk, 1));
  const struct {
    const char* mpName;
    Bytes mSrc;
    int32_t mStatus;
    uint32_t mLength;
  } cases[] = {
      {"complete stream", whole, Z_OK, kChunk},
      {"stream ends short of the output", Deflate(Plain(kChunk / 2, 2)), Z_OK, kChunk / 2},
      {"stream longer than the output", Deflate(Noise(kChunk + 10000, 3)), Z_BUF_ERROR, kChunk},
      {"truncated stream", Bytes(whole.begin(), whole.begin() + whole.size() / 2), Z_DATA_ERROR, 0},
      {"invalid block type", Bytes(64, 0xFF), Z_DATA_ERROR, 0},
      {"no input", Bytes(), Z_DATA_ERROR, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpName);
    Bytes dst(kChunk);
    // The job is built positionally: the kind kJobInflate, the source pointer and its length, then
    // the destination and its capacity kChunk; the other pointer fields are null.
    JobManager_Async::Job job{nullptr,    nullptr,       JobManager_Async::kJobInflate,
                              nullptr,    c.mSrc.data(), static_cast<uint32_t>(c.mSrc.size()),
                              dst.data(), kChunk};
    // RunJob is called statically on the test thread, so no manager or worker takes part.
    const JobManager_Async::JobResult r = JobManager_Async::RunJob(job);
    EXPECT_EQ(r.mStatus, c.mStatus);
    // Streams that end early or are cut off by the destination report an exact length (65536 or
    // 32768). For corrupt input the test only requires a length below the chunk, because how far
    // inflate gets before the error is not fixed.
    if (c.mStatus == Z_OK || c.mStatus == Z_BUF_ERROR) EXPECT_EQ(r.mLength, c.mLength);
    else EXPECT_LT(r.mLength, kChunk);
  }
}

// Chunk kinds of a batch: 'A' a good stream added as a job, 'D' a chunk the
// caller finished itself, 'X' a corrupt stream, 'S' one that inflates short of
// the chunk, 'L' one that runs past it.
struct Batch {
  // Indexed by chunk: the compressed source, the plain bytes a good chunk must inflate to, and the
  // destination.
  std::vector<Bytes> mSrc, mExpected, mDst;
  std::string mOps;

  explicit Batch(const std::string& ops) : mOps(ops) {
    for (size_t i = 0; i < ops.size(); ++i) {
      // Seeds 100, 101, … give each chunk of a batch different contents.
      const uint32_t seed = static_cast<uint32_t>(100 + i);
      Bytes plain = Plain(kChunk, seed);
      switch (ops[i]) {
        // 200 bytes of 0xFF, the same kind of invalid stream as the RunJob case "invalid block
        // type".
        case 'X': mSrc.push_back(Bytes(200, 0xFF)); break;
        // 65535 plain bytes inflate to one byte less than the 65536-byte destination.
        case 'S': mSrc.push_back(Deflate(Plain(kChunk - 1, seed))); break;
        // 75536 random bytes need more room than the destination has, so inflating runs past the
        // chunk.
        case 'L': mSrc.push_back(Deflate(Noise(kChunk + 10000, seed))); break;
        // Both 'A' and 'D' get a valid stream; a 'D' source is never added as a job.
        default: mSrc.push_back(Deflate(plain)); break;
      }
      // mExpected always holds Plain(kChunk, seed), even for 'X', 'S' and 'L', but it is only
      // checked for 'A' chunks.
      mExpected.push_back(std::move(plain));
      // Plain bytes are all in 'a'..'l', so a destination still filled with 0xCD can never pass
      // Inflated.
      mDst.push_back(Bytes(kChunk, 0xCD));
    }
  }
  void Add(JobSet& set, size_t i) {
    // JobDone counts one announced chunk as finished without queuing any work.
    if (mOps[i] == 'D') set.JobDone();
    else set.AddJob(mSrc[i].data(), static_cast<uint32_t>(mSrc[i].size()), mDst[i].data(), kChunk);
  }
  void AddAll(JobSet& set) {
    for (size_t i = 0; i < mOps.size(); ++i) Add(set, i);
  }
  bool Inflated(size_t i) const { return mDst[i] == mExpected[i]; }
  void ExpectGoodChunksInflated() const {
    for (size_t i = 0; i < mOps.size(); ++i)
      if (mOps[i] == 'A') {
        EXPECT_TRUE(Inflated(i)) << "chunk " << i;
      }
  }
};

// One set through every batch, so each Begin must forget the batch before.
TEST(JobManager, BatchesWaitForTheirJobsAndReportFailures) {
  const struct {
    const char* mpName;
    uint32_t mAnnounced;
    const char* mpOps;
    bool mbWait;
  } cases[] = {
      {"an empty batch returns at once", 0, "", true},
      {"three chunks done by the caller", 3, "DDD", true},
      {"jobs and done chunks mixed", 6, "ADAADA", true},
      {"a corrupt chunk fails the batch", 3, "AXA", false},
      {"the next batch succeeds again", 2, "AA", true},
      {"a chunk that inflates short fails", 2, "SA", false},
      {"a chunk that runs past its size fails", 2, "AL", false},
      {"a partly added batch waits for the jobs added", 4, "AA", true},
      {"a failure in a partly added batch", 4, "XA", false},
  };
  // A default-constructed manager with one set reused for every case, so a leftover count or
  // failure from an earlier batch would show up in the next case.
  JobManager_Async manager;
  std::unique_ptr<JobSet> set(manager.CreateJobSet());
  ASSERT_NE(set, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpName);
    Batch batch(c.mpOps);
    // In the "partly added" cases Begin announces 4 chunks but only 2 are added, and Wait must
    // still return once those 2 have run.
    set->Begin(c.mAnnounced);
    batch.AddAll(*set);
    EXPECT_EQ(set->Wait(), c.mbWait);
    batch.ExpectGoodChunksInflated();
  }
}

// 0 or a negative processor count still asks for one worker; each refused start prints one line;
// with every start refused (2 asked, 2 refused) all four jobs still complete.
TEST(JobManager, OneWorkerPerProcessorAtLeastOne) {
  const struct {
    int mProcessors;
    int mRefuseFirst;
    int mStarted;
  } cases[] = {
      {0, 0, 1}, {-3, 0, 1}, {1, 0, 1}, {3, 0, 3}, {3, 1, 2}, // a worker that cannot start leaves the others
      {2, 2, 0},                                              // none at all: the jobs run on the adding thread
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mProcessors << " processors, " << c.mRefuseFirst << " refused");
    CapturedConsole console;
    // Refuses the first mRefuseFirst starts and starts every later worker at once.
    TestStarter starter(c.mRefuseFirst, false);
    {
      // The manager lives in an inner scope, so its destructor has run before the counts and
      // console lines are checked.
      JobManager_Async manager(c.mProcessors, &starter);
      std::unique_ptr<JobSet> set(manager.CreateJobSet());
      Batch batch("AAAA");
      set->Begin(4);
      batch.AddAll(*set);
      EXPECT_TRUE(set->Wait());
      batch.ExpectGoodChunksInflated();
    }
    // mStarted counts only the starts that were not refused.
    EXPECT_EQ(starter.mStarted, c.mStarted);
    EXPECT_EQ(static_cast<int>(CapturedConsole::Lines().size()), c.mRefuseFirst);
    for (const std::string& line : CapturedConsole::Lines())
      EXPECT_EQ(line, "Failed to start a job manager worker thread.\n");
  }
}

// One held-back worker: nothing runs until every job is queued, then jobs run
// strictly in the order added, across both sets.
TEST(JobManager, TwoSetsFilledAlternately) {
  // Hold-back mode registers the single worker but does not run it until StartHeld.
  TestStarter starter(0, true);
  JobManager_Async manager(1, &starter);
  std::unique_ptr<JobSet> a(manager.CreateJobSet()), b(manager.CreateJobSet());
  Batch batchA("AA"), batchB("AA");
  a->Begin(2);
  b->Begin(2);
  // Jobs are added alternately, so the queue order is A0, B0, A1, B1.
  batchA.Add(*a, 0);
  batchB.Add(*b, 0);
  batchA.Add(*a, 1);
  batchB.Add(*b, 1);
  // No worker is running yet, so A's first chunk still holds its 0xCD fill.
  EXPECT_FALSE(batchA.Inflated(0));
  starter.StartHeld();
  EXPECT_TRUE(a->Wait());
  batchA.ExpectGoodChunksInflated();
  // B0 was queued before A1, and the single worker runs jobs in queue order, so B0 is done by the
  // time A's Wait returns.
  EXPECT_TRUE(batchB.Inflated(0)); // queued before A's last job
  EXPECT_TRUE(b->Wait());
  batchB.ExpectGoodChunksInflated();
}

TEST(JobManager, QueuedJobsRunBeforeTheWorkersEnd) {
  Batch batch(std::string(48, 'A'));
  // One worker, started by the default starter.
  auto manager = std::make_unique<JobManager_Async>(1);
  std::unique_ptr<JobSet> set(manager->CreateJobSet());
  set->Begin(48);
  batch.AddAll(*set);
  // The manager is destroyed while many of the 48 jobs may still be queued; the later Wait
  // returning true with every chunk inflated shows the destructor ran them first.
  manager.reset();
  EXPECT_TRUE(set->Wait());
  batch.ExpectGoodChunksInflated();
}

// Past the queue's limit the adding thread inflates the chunk itself.
TEST(JobManager, AFullQueueRunsTheJobOnTheAddingThread) {
  // The queue holds up to kMaxQueuedJobs jobs; job number kQueued+1 finds it full.
  constexpr int kQueued = JobManager_Async::kMaxQueuedJobs;
  const Bytes plain = Plain(16, 7);
  const Bytes src = Deflate(plain);
  // kQueued + 1 zeroed 16-byte destinations; each must end up holding the 16 plain bytes.
  std::vector<Bytes> dst(kQueued + 1, Bytes(16, 0));
  // The only worker is held back, so nothing leaves the queue until StartHeld.
  TestStarter starter(0, true);
  JobManager_Async manager(1, &starter);
  std::unique_ptr<JobSet> set(manager.CreateJobSet());
  set->Begin(kQueued + 1);
  for (auto& d : dst) set->AddJob(src.data(), static_cast<uint32_t>(src.size()), d.data(), 16);
  EXPECT_NE(dst[kQueued - 1], plain); // queued, its worker not yet running
  // The extra job was already inflated before AddJob returned, while its worker was still held.
  EXPECT_EQ(dst[kQueued], plain);
  starter.StartHeld();
  EXPECT_TRUE(set->Wait());
  for (const auto& d : dst) ASSERT_EQ(d, plain);
}

} // namespace
