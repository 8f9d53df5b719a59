/*
 * Checks PerfCounter's report layout and its global registries, using a test console that captures
 * printed lines. Parent-child timings are written straight into a parent's mChildren, keyed by the
 * child's address, so no real timing is needed.
 */
#include "ConsoleTestKit.h"
#include "core/runtime/PerfCounter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using consoletest::TestConsole;

namespace {

void SetChild(PerfCounter& parent, PerfCounter& child, float seconds, int calls) {
  PerfCounter::ChildCallInfo& info = parent.mChildren[&child];
  info.mSeconds = seconds;
  info.mCalls = calls;
}

TEST(PerfCounter, Report) {
  TestConsole console;
  console->SetEchoThreshold(-1);
  PerfCounter root("root");
  // Addresses ascend with the index; names and times do not follow them.
  PerfCounter children[3] = {PerfCounter("zeta"), PerfCounter("alpha"), PerfCounter("mid")};
  SetChild(root, children[2], 0.125f, 2);
  SetChild(root, children[1], 0.25f, 1);
  SetChild(root, children[0], 0.5f, 3);
  SetChild(children[0], children[2], 0.0625f, 5);

  // Children print in address order, four spaces per level. The root's Other is 1.0 minus its
  // children's 0.875, giving 0.125. zeta's nested Other is its own 0.5 minus 0.0625.
  root.PrintReport(1.0f);
  EXPECT_EQ(TestConsole::Texts(), (std::vector<std::string>{
                                      "    zeta : 0.5 (3)",
                                      "        mid : 0.0625 (5)",
                                      "        Other: 0.4375",
                                      "    alpha : 0.25 (1)",
                                      "    mid : 0.125 (2)",
                                      "    Other: 0.125",
                                  }));
  for (const consoletest::SeenLine& line : TestConsole::Lines()) EXPECT_EQ(line.mLevel, 0);

  // A counter without children prints nothing, whatever its time.
  TestConsole::Lines().clear();
  children[1].PrintReport(5.0f);
  EXPECT_TRUE(TestConsole::Lines().empty());
}

TEST(PerfCounter, OtherLineThreshold) {
  TestConsole console;
  console->SetEchoThreshold(-1);
  PerfCounter parent("parent"), child("child");
  const struct {
    float seconds;
    std::vector<std::string> lines;
  } rows[] = {
      {0.0002f, {"    child : 0.0002 (1)", "    Other: 0"}},
      {0.0001f, {"    child : 0.0002 (1)"}},
      {0.0f, {"    child : 0.0002 (1)"}},
  };
  // Against a single 0.0002 child, a total equal to it prints Other: 0, while a smaller or zero
  // total prints no Other line.
  SetChild(parent, child, 0.0002f, 1);
  for (const auto& row : rows) {
    TestConsole::Lines().clear();
    parent.PrintReport(row.seconds);
    EXPECT_EQ(TestConsole::Texts(), row.lines) << row.seconds;
  }
}

TEST(PerfCounter, RegistryAndRoot) {
  // The count is only checked not to shrink, since GetTop may add its counter on first use.
  const int before = PerfCounter::GetAllCounters().GetCount();
  PerfCounter& top = PerfCounter::GetTop();
  EXPECT_EQ(top.mName, "top");
  ASSERT_GE(PerfCounter::GetActiveCounters().mSize, 1);
  EXPECT_EQ(PerfCounter::GetActiveCounters().mpStorage[0], &top);
  const int withTop = PerfCounter::GetAllCounters().GetCount();
  EXPECT_GE(withTop, before);
  {
    PerfCounter extra("extra");
    // A new counter joins the registry at its tail and leaves it when destroyed.
    EXPECT_EQ(PerfCounter::GetAllCounters().GetCount(), withTop + 1);
    EXPECT_EQ(PerfCounter::GetAllCounters().GetTail(), &extra);
  }
  EXPECT_EQ(PerfCounter::GetAllCounters().GetCount(), withTop);
}

} // namespace
