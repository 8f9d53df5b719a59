#include "Platform/Time/Clock.h"
#include "core/Timer.h"
#include "core/runtime/Callbacks.h"
#include "resource/AsyncFileResultType.h"
#include "resource/FileTestSupport.h"
#include "resource/io/FileSysBase.h"
#include "support/TestSupport.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using filetest::FakeDirectory;

// A directory in memory whose files have given contents; a test may watch
// (or hold up) every open.
class ContentDirectory : public FakeDirectory {
public:
  explicit ContentDirectory(const char* path) : FakeDirectory(path) {}
  void Add(const std::string& name, const std::string& bytes) {
    mFiles.insert(name);
    mContent[name] = bytes;
  }
  FileInterface* OpenFile(const String& name, int) override {
    if (mOnOpen) mOnOpen(name.c_str());
    auto it = mContent.find(name.c_str());
    if (it == mContent.end()) return nullptr;
    auto* file = new FileMemory();
    file->Write(it->second.data(), int32_t(it->second.size()));
    file->Seek(0, 0);
    return file;
  }
  std::function<void(const std::string&)> mOnOpen;
  std::map<std::string, std::string> mContent;
};

// What one callback saw.
struct Seen {
  std::string name;
  void* owner;
  bool done;
  int32_t offset, size, bytesRead;
  std::string bytes; // the whole buffer (size bytes)
  uint8_t user0, user31;
  MetaClassDescription* description;
  std::thread::id thread;
};

std::atomic<int> gCallbacksDestroyed{0};

// Records every delivery; may run more code after recording.
class Recorder final : public FunctionBase {
public:
  Recorder(std::vector<Seen>* log, std::function<void()> then = {}) : mpLog(log), mThen(std::move(then)) {}
  ~Recorder() override { ++gCallbacksDestroyed; }
  bool Equals(const FunctionBase& other) const override { return &other == this; }
  void Call(void* value, MetaClassDescription* description) override {
    const auto& r = *static_cast<AsyncFileResult*>(value);
    std::string bytes;
    if (r.mpBuffer && r.mSize > 0) bytes.assign(static_cast<const char*>(r.mpBuffer), size_t(r.mSize));
    mpLog->push_back({r.mName.c_str(), r.mpOwner, r.mbDone, r.mOffset, r.mSize, r.mBytesRead, bytes, r.mUserData[0],
                      r.mUserData[31], description, std::this_thread::get_id()});
    if (mThen) mThen();
  }

private:
  std::vector<Seen>* mpLog;
  std::function<void()> mThen;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(i % 251 + 1);
  return s;
}

class AsyncRequests : public ::testing::Test {
protected:
  AsyncRequests() : mData("\\data\\") {
    ConnectAsyncFileResultDescription();
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) mData.Add(name, name);
    mData.Add("big.bin", Pattern(1000));
    mFs.AddSearchDirectory(&mData, false);
  }
  ~AsyncRequests() override { AsyncFileResult::SetDescriptionSource(nullptr); }

  AsyncFileRequest* Queue(const char* name, void* owner, float priority, std::function<void()> then = {}) {
    AsyncFileRequestInfo info;
    info.mName = name;
    info.mpOwner = owner;
    info.mPriority = priority;
    AsyncFileRequest* request = mFs.QueueAsyncRequest(info);
    if (request) request->mCallbacks.PushBack(new Recorder(&mSeen, std::move(then)));
    return request;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const Seen& s : mSeen) out.push_back(s.name);
    return out;
  }

  FileSysBase mFs;
  ContentDirectory mData;
  std::vector<Seen> mSeen;
  int mOwner = 0, mOther = 0;
};

// The pending list is sorted by priority, a newcomer ahead of equals; only
// a more urgent value moves a request. Finishing an owner's requests
// delivers them in list order, which shows the order.
TEST_F(AsyncRequests, PendingOrder) {
  using Change = std::function<void(FileSysBase&, std::vector<AsyncFileRequest*>&, void* owner)>;
  struct Row {
    const char* what;
    std::vector<float> priorities; // a.bin, b.bin, c.bin, d.bin, queued in that order
    bool dIsOthers;                // d.bin belongs to another owner
    Change change;
    std::vector<std::string> mine; // my requests in list order
  } rows[] = {
      {"2.0, 1.0, 1.0: the newer 1.0 first", {2.0f, 1.0f, 1.0f}, false, nullptr, {"c.bin", "b.bin", "a.bin"}},
      {"a less urgent value changes nothing",
       {1.0f, 2.0f, 3.0f},
       false,
       [](FileSysBase& fs, auto& r, void*) { fs.SetAsyncRequestPriority(r[0], 5.0f); },
       {"a.bin", "b.bin", "c.bin"}},
      {"a more urgent value moves ahead",
       {1.0f, 2.0f, 3.0f},
       false,
       [](FileSysBase& fs, auto& r, void*) { fs.SetAsyncRequestPriority(r[2], 0.5f); },
       {"c.bin", "a.bin", "b.bin"}},
      {"an owner's requests raised together keep their order",
       {3.0f, 0.2f, 4.0f, 1.0f},
       true,
       [](FileSysBase& fs, auto&, void* owner) { fs.ReprioritizeAsyncRequestsFor(owner, 0.5f); },
       {"b.bin", "a.bin", "c.bin"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    mSeen.clear();
    std::vector<AsyncFileRequest*> requests;
    const char* names[] = {"a.bin", "b.bin", "c.bin", "d.bin"};
    for (size_t i = 0; i < row.priorities.size(); ++i)
      requests.push_back(Queue(names[i], (i == 3 && row.dIsOthers) ? &mOther : &mOwner, row.priorities[i]));
    if (row.change) row.change(mFs, requests, &mOwner);
    mFs.FinishAsyncRequestsFor(&mOwner);
    EXPECT_EQ(Names(), row.mine);
    mFs.FinishAsyncRequestsFor(&mOther);
  }
  // The reprioritised requests went ahead of the other owner's (1.0).
  mSeen.clear();
  Queue("c.bin", &mOther, 1.0f);
  Queue("a.bin", &mOwner, 3.0f);
  mFs.ReprioritizeAsyncRequestsFor(&mOwner, 0.5f);
  AsyncFileRequest* first = Queue("d.bin", &mOther, 0.5f); // a newcomer goes ahead of equals
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Queue("missing.bin", &mOwner, 0.0f), nullptr);
  // Worker order is list order: with one started, the most urgent comes first.
  std::vector<std::string> opened;
  std::latch allOpened(3);
  mData.mOnOpen = [&](const std::string& name) {
    opened.push_back(name);
    allOpened.count_down();
  };
  ASSERT_TRUE(mFs.StartAsyncRequestWorker());
  const bool allCame = testsupport::PollUntil([&] { return allOpened.try_wait(); });
  mFs.StopAsyncRequestWorker();
  mData.mOnOpen = nullptr;
  EXPECT_TRUE(allCame) << "the worker opened " << opened.size() << " of the 3 files";
  EXPECT_EQ(opened, (std::vector<std::string>{"d.bin", "a.bin", "c.bin"}));
}

// Reads on the calling thread: ranges, buffers, the result's fields.
TEST_F(AsyncRequests, ReadsAndResults) {
  const std::string big = Pattern(1000);
  char callerBuffer[40];
  struct Row {
    const char* name;
    int32_t offset, size;
    bool callerBuffer;
    bool done;
    int32_t resultSize, bytesRead;
    std::string bytes; // the buffer's content as delivered
  } rows[] = {
      // A short read counts as done; the rest of the owned buffer is zero.
      {"big.bin", 100, 0, false, true, 1000, 900, big.substr(100) + std::string(100, '\0')},
      {"big.bin", 0, 0, false, true, 1000, 1000, big},
      {"big.bin", 10, 20, true, true, 20, 20, big.substr(10, 20)},
      {"big.bin", 990, 20, false, true, 20, 10, big.substr(990) + std::string(10, '\0')},
      {"big.bin", 0, -5, false, false, -5, 0, ""},
      {"gone.bin", 0, 0, false, false, 0, 0, ""}, // held when queued, gone when read
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.name << " " << row.offset << " " << row.size);
    mSeen.clear();
    mData.Add("gone.bin", "x");
    std::memset(callerBuffer, '#', sizeof callerBuffer);
    AsyncFileRequestInfo info;
    info.mName = row.name;
    info.mpOwner = &mOwner;
    info.mOffset = row.offset;
    info.mSize = row.size;
    info.mpBuffer = row.callerBuffer ? callerBuffer : nullptr;
    info.mUserData[0] = 7;
    info.mUserData[31] = 9;
    AsyncFileRequest* request = mFs.QueueAsyncRequest(info);
    ASSERT_NE(request, nullptr);
    request->mCallbacks.PushBack(new Recorder(&mSeen));
    request->mCallbacks.PushBack(new Recorder(&mSeen));
    mData.mFiles.erase("gone.bin");
    mData.mContent.erase("gone.bin");
    mFs.FinishAsyncRequestNow(request);

    ASSERT_EQ(mSeen.size(), 2u); // each callback once, in order
    for (const Seen& s : mSeen) {
      EXPECT_EQ(s.name, row.name);
      EXPECT_EQ(s.owner, &mOwner);
      EXPECT_EQ(s.done, row.done);
      EXPECT_EQ(s.offset, row.offset);
      EXPECT_EQ(s.size, row.resultSize);
      EXPECT_EQ(s.bytesRead, row.bytesRead);
      EXPECT_EQ(s.bytes, row.bytes);
      EXPECT_EQ(s.user0, 7);
      EXPECT_EQ(s.user31, 9);
      EXPECT_EQ(s.description, GetMetaClassDescription<AsyncFileResult>());
    }
    if (row.callerBuffer) {
      EXPECT_EQ(callerBuffer[row.size], '#'); // nothing past the range
    }
  }
  // Finishing a request that is being delivered does nothing.
  mSeen.clear();
  AsyncFileRequest* self = nullptr;
  self = Queue("a.bin", &mOwner, 1.0f, [&] { mFs.FinishAsyncRequestNow(self); });
  mFs.FinishAsyncRequestNow(self);
  EXPECT_EQ(mSeen.size(), 1u);
}

int gCancelled = 0, gDoneWhenCancelled = 0;
void OnCancelled(const AsyncFileResult& result) {
  ++gCancelled;
  gDoneWhenCancelled += result.mbDone;
}

// A cancel delivers each of the owner's pending requests once, not done,
// and frees them; the other owner's stay.
TEST_F(AsyncRequests, CancelDeliversNotDoneOnce) {
  gCancelled = gDoneWhenCancelled = 0;
  for (const char* name : {"a.bin", "b.bin"}) {
    AsyncFileRequest* request = Queue(name, &mOwner, 1.0f);
    request->mCallbacks.PushBack(new Function1<AsyncFileResult>(&OnCancelled));
  }
  Queue("c.bin", &mOther, 1.0f);
  const int destroyed = gCallbacksDestroyed;
  mFs.CancelAsyncRequestsFor(&mOwner);
  EXPECT_EQ(gCancelled, 2);
  EXPECT_EQ(gDoneWhenCancelled, 0);
  ASSERT_EQ(mSeen.size(), 2u);
  for (const Seen& s : mSeen) {
    EXPECT_FALSE(s.done);
    EXPECT_EQ(s.bytes, ""); // never read
  }
  EXPECT_EQ(gCallbacksDestroyed - destroyed, 2); // the recorders went with their nodes
  mFs.CancelAsyncRequestsFor(&mOwner);
  mFs.FinishAsyncRequestsFor(&mOwner);
  EXPECT_EQ(mSeen.size(), 2u);
  mFs.FinishAsyncRequestsFor(&mOther);
  ASSERT_EQ(mSeen.size(), 3u);
  EXPECT_TRUE(mSeen[2].done);
  EXPECT_EQ(mSeen[2].bytes, "c.bin");
}

// The worker thread starts without a current directory and leaves the main
// thread's alone; its results are delivered on the main thread in the order
// they completed, and a request finished while in progress is delivered
// once.
TEST_F(AsyncRequests, WorkerThread) {
  ContentDirectory other("\\other\\");
  mFs.AddSearchDirectory(&other, false);
  ASSERT_TRUE(mFs.SetCurrentDirectory(&other));

  std::vector<FileSys_Directory*> workerCurrent;
  std::vector<std::string> opened;
  std::latch twoOpened(2);
  std::latch gate(1);
  mData.mOnOpen = [&](const std::string& name) {
    workerCurrent.push_back(mFs.GetCurrentDirectory());
    opened.push_back(name);
    if (opened.size() <= 2) twoOpened.count_down();
    if (name == "d.bin") gate.wait();
  };
  Queue("a.bin", &mOwner, 2.0f);
  Queue("b.bin", &mOwner, 1.0f);
  ASSERT_TRUE(mFs.StartAsyncRequestWorker());
  EXPECT_TRUE(mFs.StartAsyncRequestWorker()); // one worker only
  const bool bothCame = testsupport::PollUntil([&] { return twoOpened.try_wait(); });
  mFs.StopAsyncRequestWorker();
  EXPECT_TRUE(bothCame) << "the worker opened " << opened.size() << " of the 2 files";
  EXPECT_EQ(opened, (std::vector<std::string>{"b.bin", "a.bin"}));
  EXPECT_EQ(workerCurrent, (std::vector<FileSys_Directory*>{nullptr, nullptr}));
  EXPECT_EQ(mFs.GetCurrentDirectory(), &other);
  EXPECT_TRUE(mSeen.empty()); // nothing is delivered off the main thread

  // Delivery stops after its time budget, so on a loaded machine a preempted
  // delivery can leave the second result for a later call.
  for (int call = 0; call < 10 && mSeen.size() < 2; ++call) mFs.ProcessCompletedAsyncRequests();
  ASSERT_EQ(Names(), (std::vector<std::string>{"b.bin", "a.bin"}));
  for (const Seen& s : mSeen) {
    EXPECT_TRUE(s.done);
    EXPECT_EQ(s.thread, std::this_thread::get_id());
  }

  // The worker holds d.bin at its open; another thread finishes it.
  mSeen.clear();
  AsyncFileRequest* held = Queue("d.bin", &mOwner, 1.0f);
  ASSERT_TRUE(mFs.StartAsyncRequestWorker());
  std::thread finisher([&] { mFs.FinishAsyncRequestNow(held); });
  gate.count_down();
  finisher.join();
  mFs.StopAsyncRequestWorker();
  mFs.ProcessCompletedAsyncRequests();
  ASSERT_EQ(Names(), (std::vector<std::string>{"d.bin"}));
  EXPECT_TRUE(mSeen[0].done);
  EXPECT_EQ(mSeen[0].bytes, "d.bin");
}

// The per-frame delivery: at least one result per call, then more until
// 0.05 s have passed since the call began (on an injected clock whose
// counter runs at 2^30 ticks per second); a delivery reached from a
// callback does nothing.
TEST_F(AsyncRequests, DeliveryBudget) {
  constexpr uint64_t kTicksPerSecond = uint64_t(1) << 30;
  struct Row {
    const char* what;
    uint64_t ticksPerResult;
    bool nested;
    std::vector<size_t> perCall; // results delivered by successive calls
  } rows[] = {
      {"each result takes 0.06 s", kTicksPerSecond * 6 / 100, false, {1, 1, 1, 1}},
      {"each takes 0.02 s", kTicksPerSecond * 2 / 100, false, {3, 1}},
      // 0.05 s is 53,687,091.2 ticks.
      {"two results end just past 0.05 s", 26843546, false, {2, 2}},
      {"two results end just below 0.05 s", 26843545, false, {3, 1}},
      {"a callback delivers again", kTicksPerSecond * 2 / 100, true, {3, 1}},
  };
  plat::FakeClockSource clock;
  clock.mPerformanceFrequency = kTicksPerSecond;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    mSeen.clear();
    std::latch fourOpened(4);
    mData.mOnOpen = [&](const std::string&) { fourOpened.count_down(); };
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"})
      Queue(name, &mOwner, 1.0f, [&] {
        clock.mTimeStampCounter += row.ticksPerResult;
        clock.mPerformanceCounter += row.ticksPerResult;
        if (row.nested) mFs.ProcessCompletedAsyncRequests();
      });
    ASSERT_TRUE(mFs.StartAsyncRequestWorker());
    const bool allCame = testsupport::PollUntil([&] { return fourOpened.try_wait(); });
    mFs.StopAsyncRequestWorker();
    mData.mOnOpen = nullptr;
    ASSERT_TRUE(allCame) << "the worker never opened all 4 files";

    // The cycle timer calibrated on the fake clock: 2^-30 s per tick.
    plat::SetClockSource(&clock);
    CycleTimer::ResetForTesting();
    CycleTimer::Global().BeginCalibration();
    clock.mTimeStampCounter += kTicksPerSecond;
    clock.mPerformanceCounter += kTicksPerSecond;
    std::vector<size_t> perCall;
    for (size_t before = 0; before < 4;) {
      mFs.ProcessCompletedAsyncRequests();
      perCall.push_back(mSeen.size() - before);
      before = mSeen.size();
      if (perCall.size() > 4) break;
    }
    plat::SetClockSource(nullptr);
    EXPECT_EQ(perCall, row.perCall);
  }
}

// Whether the thread (a Linux thread id of this process) is asleep: waiting
// on a lock, a sleep or an event rather than running.
bool ThreadIsAsleep(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t name = line.rfind(')'); // the state follows the parenthesised name
  return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

// On a headless run's stepped clock the per-frame delivery first lets the
// worker finish: a request the worker is still reading when the call begins
// is delivered within that call, at the same frame every run, however slow
// the read. The read is let go only once the call is under way and waiting.
TEST_F(AsyncRequests, OnTheSteppedClockADeliveryWaitsForTheReadInHand) {
  std::latch inRead(1), gate(1);
  mData.mOnOpen = [&](const std::string&) {
    inRead.count_down();
    gate.wait();
  };
  Queue("a.bin", &mOwner, 1.0f);
  ASSERT_TRUE(mFs.StartAsyncRequestWorker());
  if (!testsupport::PollUntil([&] { return inRead.try_wait(); })) {
    gate.count_down();
    mFs.StopAsyncRequestWorker();
    FAIL() << "the worker never took the request";
  }
  plat::SteppedClockSource stepped;
  plat::SetClockSource(&stepped);
  const pid_t caller = gettid();
  std::atomic<bool> delivering{false};
  std::thread releaser([&] {
    testsupport::PollUntil([&] { return delivering.load() && ThreadIsAsleep(caller); });
    gate.count_down();
  });
  delivering.store(true);
  mFs.ProcessCompletedAsyncRequests();
  const std::vector<std::string> delivered = Names();
  releaser.join();
  plat::SetClockSource(nullptr);
  mFs.StopAsyncRequestWorker();
  mData.mOnOpen = nullptr;
  EXPECT_EQ(delivered, std::vector<std::string>{"a.bin"});
  ASSERT_EQ(mSeen.size(), 1u);
  EXPECT_TRUE(mSeen[0].done);
  EXPECT_EQ(mSeen[0].bytes, "a.bin");
}

// Shutdown and destruction stop the worker and free every request without
// calling its callbacks.
TEST(AsyncRequestTeardown, FreesWithoutDelivering) {
  struct Row {
    bool worker;
    bool shutdown; // else the destructor alone
  } rows[] = {{false, true}, {true, true}, {true, false}, {false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << (row.worker ? "worker, " : "") << (row.shutdown ? "shutdown" : "destructor"));
    std::vector<Seen> seen;
    const int destroyed = gCallbacksDestroyed;
    {
      auto fs = std::make_unique<FileSysBase>();
      ContentDirectory data("\\data\\");
      data.Add("a.bin", Pattern(100));
      data.Add("b.bin", Pattern(50));
      fs->AddSearchDirectory(&data, false);
      std::latch opened(1);
      data.mOnOpen = [&](const std::string& name) {
        if (name == "a.bin") opened.count_down();
      };
      AsyncFileRequestInfo info;
      info.mName = "a.bin";
      info.mPriority = 0.0f; // taken by the worker, then completed
      fs->QueueAsyncRequest(info)->mCallbacks.PushBack(new Recorder(&seen));
      if (row.worker) {
        ASSERT_TRUE(fs->StartAsyncRequestWorker());
        const bool came = testsupport::PollUntil([&] { return opened.try_wait(); });
        if (!came) fs->Shutdown();
        ASSERT_TRUE(came) << "the worker never opened a.bin";
      }
      info.mName = "b.bin"; // pending, or completed when the worker gets to it first
      fs->QueueAsyncRequest(info)->mCallbacks.PushBack(new Recorder(&seen));
      if (row.shutdown) {
        fs->Shutdown();
        fs->ProcessCompletedAsyncRequests();
      }
      fs.reset();
      data.mOnOpen = nullptr;
    }
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(gCallbacksDestroyed - destroyed, 2);
  }
}

} // namespace
