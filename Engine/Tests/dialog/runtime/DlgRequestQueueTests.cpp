// The request queue: priority order with posting order among equals, the
// assignment that drops arguments, and a long random run against a stable
// sort of the same requests.
#include "dialog/runtime/DlgRequestQueue.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>

namespace {

using DlgReqEntry = std::pair<int, int>; // kind, priority

// Walks the queue from head to tail, checking each back link, the tail and the count, and returns
// the kind and priority pairs in order.
std::vector<DlgReqEntry> DlgReqContents(const DlgRequestQueue& queue) {
  std::vector<DlgReqEntry> out;
  const DlgRequest* previous = nullptr;
  for (const DlgRequest* r = queue.mpHead; r; r = r->mpNext) {
    EXPECT_EQ(r->mpPrev, previous);
    previous = r;
    out.emplace_back(r->mKind, r->mPriority);
  }
  EXPECT_EQ(queue.mpTail, previous);
  EXPECT_EQ(queue.mCount, int(out.size()));
  return out;
}

// Higher priority goes first and equal priorities keep posting order; for example, pushes 500,
// 2000, 500, 1000 come out 2000, 1000, 500, 500, with kind 1 ahead of kind 2.
TEST(DlgRequestQueue, OrdersAndCopiesAsTheRunNeeds) {
  const Symbol target("jump to node id");
  struct Case {
    const char* name;
    std::vector<DlgReqEntry> pushes;
    int pops;
    std::vector<DlgReqEntry> expected;
  } cases[] = {
      {"priorities, equals in posting order",
       {{1, 500}, {4, 2000}, {2, 500}, {3, 1000}},
       0,
       {{4, 2000}, {3, 1000}, {1, 500}, {2, 500}}},
      {"a found request goes ahead of a waiting jump", {{1, 500}, {4, 2000}}, 0, {{4, 2000}, {1, 500}}},
      {"pop takes the head", {{1, 500}, {3, 1000}, {2, 500}}, 1, {{1, 500}, {2, 500}}},
      {"popping past the end changes nothing", {{3, 1000}}, 3, {}},
      {"lowest last", {{3, 1000}, {1, 500}, {2, 10}}, 0, {{3, 1000}, {1, 500}, {2, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DlgRequestQueue queue;
    for (const DlgReqEntry& push : c.pushes) {
      DlgRequest* request = queue.Push(push.first, push.second);
      ASSERT_NE(request, nullptr);
      // A new request starts with no arguments.
      EXPECT_EQ(request->mArgs.GetNumKeys(false), 0);
    }
    int popped = 0;
    for (int i = 0; i < c.pops; ++i) popped += queue.PopFront() ? 1 : 0;
    // PopFront answers false on an empty queue, so three pops on one request count 1.
    EXPECT_EQ(popped, std::min<int>(c.pops, int(c.pushes.size())));
    EXPECT_EQ(DlgReqContents(queue), c.expected);
    // Front is always the head, and null when the queue is empty.
    EXPECT_EQ(queue.Front(), queue.mpHead);
  }

  // Assign keeps kinds and priorities and drops arguments; the copy for
  // snapshots keeps them.
  DlgRequestQueue source;
  const int value = 7;
  source.Push(1, 500)->mArgs.SetKeyValue<int>(target, &value, true);
  source.Push(3, 1000);
  DlgRequestQueue assigned, copied;
  assigned.Push(4, 2000);
  // Assign replaces what was there (the 2000 request is gone), keeping order and priorities but
  // not arguments.
  assigned.Assign(source);
  copied.CopyWithArgs(source);
  EXPECT_EQ(DlgReqContents(assigned), (std::vector<DlgReqEntry>{{3, 1000}, {1, 500}}));
  EXPECT_EQ(DlgReqContents(copied), DlgReqContents(assigned));
  EXPECT_FALSE(assigned.mpTail->mArgs.ExistKey(target, false));
  int read = 0;
  EXPECT_TRUE(copied.mpTail->mArgs.GetKeyValue<int>(target, read, 0));
  EXPECT_EQ(read, 7);
  // Assigning the queue to itself leaves it empty.
  source.Assign(source);
  EXPECT_EQ(DlgReqContents(source), std::vector<DlgReqEntry>{});
  EXPECT_FALSE(source.PopFront());
  EXPECT_EQ(source.Front(), nullptr);
}

// A model: every push appended, then a stable sort by descending priority;
// the front is the first element.
TEST(DlgRequestQueue, RandomRunMatchesAStableSort) {
  // A fixed seed makes the run repeatable.
  std::mt19937 random(79);
  DlgRequestQueue queue;
  std::vector<std::pair<int, int>> model; // priority, serial
  const int priorities[] = {10, 500, 500, 1000, 2000};
  int serial = 0;
  for (int step = 0; step < 10000; ++step) {
    // Pushes on odd draws or when the model is empty, so Front is never read from an empty queue.
    if (random() % 2 != 0 || model.empty()) {
      const int priority = priorities[random() % 5];
      // The serial goes in as the kind, so each request can be told apart from the others.
      queue.Push(serial, priority);
      model.emplace_back(priority, serial++);
      // A stable sort by descending priority keeps posting order among equals, the same rule the
      // queue keeps.
      std::stable_sort(model.begin(), model.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    } else {
      ASSERT_EQ(queue.Front()->mKind, model.front().second) << "step " << step;
      ASSERT_TRUE(queue.PopFront());
      model.erase(model.begin());
    }
    ASSERT_EQ(queue.mCount, int(model.size()));
  }
  int index = 0;
  // The last walk compares the whole remaining queue, not just its front.
  for (const DlgRequest* r = queue.mpHead; r; r = r->mpNext, ++index) {
    ASSERT_EQ(r->mKind, model[index].second);
    ASSERT_EQ(r->mPriority, model[index].first);
  }
}

} // namespace
