// The queue of finished web requests' callbacks: empty at first use, run in
// arrival order on the main thread while workers append, and safe against
// callbacks that queue or clear while the queue runs.
#include "meta/MetaClassDescription.h"
#include "online/PendingWebCallbacks.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

class FunctionCallback : public PendingWebCallback {
public:
  explicit FunctionCallback(std::function<void()> run, int* deleted = nullptr)
      : mRun(std::move(run)), mpDeleted(deleted) {}
  ~FunctionCallback() override {
    if (mpDeleted) ++*mpDeleted;
  }
  void Run(lua_State*) override { mRun(); }

private:
  std::function<void()> mRun;
  int* mpDeleted;
};

// Runs passes while the workers append, until every callback has run (the
// pass count bounds the loop should one be lost), then checks that each
// worker's callbacks ran once each, in the order it queued them.
void RunWhileWorkersAppend(std::vector<std::thread>& workers, const std::vector<std::vector<int>>& seen, int each) {
  const size_t wanted = seen.size() * size_t(each);
  size_t total = 0;
  for (long pass = 0; total < wanted && pass < 100'000'000; ++pass) {
    RunPendingWebCallbacks(nullptr);
    total = 0;
    for (const auto& s : seen) total += s.size();
    if (total < wanted) std::this_thread::yield();
  }
  for (auto& w : workers) w.join();
  RunPendingWebCallbacks(nullptr);
  for (size_t t = 0; t < seen.size(); ++t) {
    ASSERT_EQ(seen[t].size(), size_t(each));
    for (int i = 0; i < each; ++i) ASSERT_EQ(seen[t][size_t(i)], i) << "thread " << t;
  }
  EXPECT_TRUE(PendingWebCallbackHeadIsAlone());
}

TEST(PendingWebCallbacksTest, EmptyAtFirstUse) {
  EXPECT_TRUE(PendingWebCallbackHeadIsAlone());
  EXPECT_EQ(PendingWebCallbackCount(), 0);
}

TEST(PendingWebCallbacksTest, EveryWorkersCallbackRunsOnceInItsOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 1000;
  // Written only by the running (main) thread.
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([t, &seen] {
      for (int i = 0; i < kEach; ++i)
        AppendPendingWebCallback(new FunctionCallback([t, i, &seen] { seen[t].push_back(i); }));
    });
  }
  RunWhileWorkersAppend(workers, seen, kEach);
}

// A record of the plain size, so its block is one of the reused ones, that
// checks its own name and argument against the sequence its worker made.
class CheckedCallback : public PendingWebCallback {
public:
  using PendingWebCallback::PendingWebCallback;
  static std::vector<std::vector<int>>* spSeen;
  void Run(lua_State*) override {
    const int worker = mFunctionName[0] - 'a';
    const String& text = *static_cast<const String*>(mArguments.begin()->mpValue);
    (*spSeen)[size_t(worker)].push_back(std::stoi(std::string(text.c_str())));
    EXPECT_EQ(std::string(text.c_str()).size(), 40u);
  }
};
std::vector<std::vector<int>>* CheckedCallback::spSeen = nullptr;
static_assert(sizeof(CheckedCallback) == sizeof(PendingWebCallback));

TEST(PendingWebCallbacksTest, RecordsMadeOnWorkersAndDroppedByThePassKeepTheirContents) {
  constexpr int kThreads = 4;
  constexpr int kEach = 3000; // well past the blocks kept for reuse
  std::vector<std::vector<int>> seen(kThreads);
  CheckedCallback::spSeen = &seen;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([t] {
      const char name[2] = {char('a' + t), 0};
      for (int i = 0; i < kEach; ++i) {
        std::string number = std::to_string(i);
        number.resize(40, ' '); // past the string's inline room
        const String text(number.c_str());
        auto* callback = new CheckedCallback(name);
        callback->AddArgument(&text, GetMetaClassDescription<String>());
        AppendPendingWebCallback(callback);
      }
    });
  }
  RunWhileWorkersAppend(workers, seen, kEach);
}

TEST(PendingWebCallbacksTest, QueuedDuringAPassRunsNextPassAndAClearSparesThePass) {
  std::vector<std::string> log;
  int deleted = 0;
  AppendPendingWebCallback(new FunctionCallback(
      [&] {
        log.push_back("first");
        AppendPendingWebCallback(new FunctionCallback([&] { log.push_back("queued"); }, &deleted));
      },
      &deleted));
  AppendPendingWebCallback(new FunctionCallback(
      [&] {
        log.push_back("clearing");
        ClearPendingWebCallbacks();
      },
      &deleted));
  AppendPendingWebCallback(new FunctionCallback([&] { log.push_back("after"); }, &deleted));
  EXPECT_EQ(PendingWebCallbackCount(), 3);

  RunPendingWebCallbacks(nullptr);
  // The clear dropped what the first queued; the rest of the pass ran.
  EXPECT_EQ(log, (std::vector<std::string>{"first", "clearing", "after"}));
  EXPECT_EQ(deleted, 4);
  RunPendingWebCallbacks(nullptr);
  EXPECT_EQ(log.size(), 3u);

  AppendPendingWebCallback(new FunctionCallback([&] { log.push_back("next"); }, &deleted));
  RunPendingWebCallbacks(nullptr);
  EXPECT_EQ(log.back(), "next");
  EXPECT_EQ(deleted, 5);
  EXPECT_TRUE(PendingWebCallbackHeadIsAlone());
}

TEST(PendingWebCallbacksTest, ClearDeletesUnrun) {
  int ran = 0;
  int deleted = 0;
  for (int i = 0; i < 3; ++i) AppendPendingWebCallback(new FunctionCallback([&] { ++ran; }, &deleted));
  AppendPendingWebCallback(nullptr);
  EXPECT_EQ(PendingWebCallbackCount(), 3);
  ClearPendingWebCallbacks();
  RunPendingWebCallbacks(nullptr);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(deleted, 3);
  EXPECT_TRUE(PendingWebCallbackHeadIsAlone());
}

} // namespace
