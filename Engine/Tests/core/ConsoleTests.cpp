#include "ConsoleTestKit.h"
#include "core/ConsoleHook.h"
#include "core/TempBuffer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using consoletest::RecordingPlatform;
using consoletest::TestConsole;

namespace {

class ConsoleTest : public ::testing::Test {
protected:
  ConsoleTest() { mPlatform.Install(); }
  ~ConsoleTest() override { RecordingPlatform::Uninstall(); }

  // Every line the text buffer holds, oldest first, the unfinished one last.
  std::vector<std::string> HeldLines() {
    std::vector<std::string> held;
    mConsole->GetTextBuffer().VisitLines([&](const TextBuffer::Line& line) { held.push_back(line.GetText()); });
    return held;
  }

  RecordingPlatform mPlatform;
  TestConsole mConsole;
};

TEST_F(ConsoleTest, EchoThresholdAndListeners) {
  struct Row {
    int threshold, level;
    bool echoed;
  };
  const Row rows[] = {{0, 0, true}, {0, 1, false}, {2, 2, true}, {2, 3, false}, {-1, 0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "threshold " << row.threshold << " level " << row.level);
    mPlatform.mOutput.clear();
    TestConsole::Lines().clear();
    mConsole->SetEchoThreshold(row.threshold);
    mConsole->SetLevel(row.level);
    mConsole->SetChannel("FileSystem");
    *mConsole << "Loaded: " << String("door.d3dtx") << "\n";
    EXPECT_EQ(mPlatform.mOutput,
              row.echoed ? std::vector<std::string>{"Loaded: door.d3dtx\n"} : std::vector<std::string>{});
    ASSERT_EQ(TestConsole::Lines().size(), 1u);
    EXPECT_EQ(TestConsole::Lines()[0].mText, "Loaded: door.d3dtx");
    EXPECT_EQ(TestConsole::Lines()[0].mLevel, row.level);
    EXPECT_STREQ(TestConsole::Lines()[0].mpChannel, "FileSystem");
  }
}

TEST_F(ConsoleTest, TheLineTakesTheLevelInForceAtItsLineFeed) {
  mConsole->SetLevel(2);
  mConsole->SetChannel("Cache");
  *mConsole << "Loaded: ";
  mConsole->SetLevel(1);
  mConsole->SetChannel(nullptr);
  *mConsole << "x\n";
  ASSERT_EQ(TestConsole::Lines().size(), 1u);
  EXPECT_EQ(TestConsole::Lines()[0].mText, "Loaded: x");
  EXPECT_EQ(TestConsole::Lines()[0].mLevel, 1);
  EXPECT_EQ(TestConsole::Lines()[0].mpChannel, nullptr);
  EXPECT_TRUE(mPlatform.mOutput.empty());
}

TEST_F(ConsoleTest, StreamOutput) {
  *mConsole << "i=" << -42 << " u=" << 7u << " f=" << 1.5f << " c=" << 'z' << " s=" << Symbol("hidden") << "|"
            << std::string("std") << "\n";
  mConsole->PrintText(nullptr).PrintInt(int64_t(1) << 40) << "\n";
  mConsole->SetOutputEnabled(false);
  *mConsole << "dropped\n";
  mConsole->Printf("%s\n", "formatted output ignores the enabled flag");
  EXPECT_EQ(TestConsole::Texts(), (std::vector<std::string>{"i=-42 u=7 f=1.5 c=z s=|std", "1099511627776",
                                                            "formatted output ignores the enabled flag"}));
}

// Every print path from another thread leaves the text buffer as it was and
// reaches no listener; the stream buffer, driven directly, reports on stderr
// (no platform object yet), and a line through the hook is dropped.
TEST_F(ConsoleTest, OtherThreadsCannotWrite) {
  *mConsole << "before"; // an unfinished line the worker must not touch
  const TextBuffer& buffer = mConsole->GetTextBuffer();
  const std::string blockBefore(buffer.mpStart, buffer.mSize);
  const TextBuffer::Line* currentBefore = buffer.GetCurrentLine();

  RecordingPlatform::Uninstall();
  testing::internal::CaptureStderr();
  std::thread worker([&] {
    *mConsole << "stream\n" << 5 << 1.0f << String("s\n");
    mConsole->Printf("printf %d\n", 1);
    mConsole->PutText("put\n");
    mConsole->PutChar('\n');
    static_cast<std::ostream&>(*mConsole) << "raw stream\n"; // straight into the stream buffer
    ConsoleHookPrint(1, nullptr, "worker hook line\n");
  });
  worker.join();
  const std::string err = testing::internal::GetCapturedStderr();
  mPlatform.Install();

  EXPECT_EQ(err, "Console used outside of main thread!\n");
  EXPECT_EQ(std::string(buffer.mpStart, buffer.mSize), blockBefore);
  EXPECT_EQ(buffer.GetCurrentLine(), currentBefore);
  EXPECT_TRUE(TestConsole::Lines().empty());
  EXPECT_TRUE(mPlatform.mOutput.empty());

  // Before a platform object exists the echo goes straight to stderr.
  RecordingPlatform::Uninstall();
  testing::internal::CaptureStderr();
  *mConsole << "\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "before\n");
}

// Lines other threads send through the hook while a console is set never
// come out: not at once, not on the main thread's next line, not when the
// console is changed. Without a console they keep the default output.
TEST_F(ConsoleTest, OtherThreadsHookLinesAreDroppedWhileAConsoleIsSet) {
  mConsole->SetEchoThreshold(0);
  testing::internal::CaptureStderr();
  std::thread worker([] {
    ConsoleHookPrint(1, "Cache", "Failed to load: door.d3dtx\n");
    ConsoleHookPrint(0, nullptr, " [Status code: 200]\n");
  });
  worker.join();
  *mConsole << "main line\n";
  ConsoleBase::SetInstance(nullptr);
  ConsoleBase::SetInstance(&*mConsole);
  *mConsole << "next line\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(TestConsole::Texts(), (std::vector<std::string>{"main line", "next line"}));
  EXPECT_EQ(mPlatform.mOutput, (std::vector<std::string>{"main line\n", "next line\n"}));
  // The main thread's own level and channel are untouched.
  EXPECT_EQ(mConsole->GetLevel(), 0);
  EXPECT_EQ(mConsole->GetChannel(), nullptr);

  ConsoleBase::SetInstance(nullptr);
  testing::internal::CaptureStderr();
  std::thread alone([] { ConsoleHookPrint(0, nullptr, "alone\n"); });
  alone.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "alone\n");
  ConsoleBase::SetInstance(&*mConsole);
  EXPECT_EQ(TestConsole::Texts(), (std::vector<std::string>{"main line", "next line"}));
}

TEST_F(ConsoleTest, WrappingKeepsTheNewestLines) {
  constexpr int kLines = 300;
  for (int i = 0; i < kLines; ++i) mConsole->Printf("line %03d\n", i);
  ASSERT_EQ(TestConsole::Lines().size(), size_t(kLines));
  EXPECT_EQ(TestConsole::Lines()[kLines - 1].mText, "line 299");

  std::vector<std::string> held = HeldLines();
  ASSERT_EQ(held.back(), ""); // the line being written
  held.pop_back();
  // About 2048 / 48 records of "line nnn"; all the newest, in order.
  ASSERT_GE(held.size(), 40u);
  ASSERT_LT(held.size(), 2048u / 48u + 1u);
  const int first = kLines - int(held.size());
  for (size_t i = 0; i < held.size(); ++i) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "line %03d", first + int(i));
    EXPECT_EQ(held[i], expected);
  }
}

// A line longer than the whole block: the block and the listeners keep what
// fits from the block's start; the echo is the whole line with its line
// feed, whichever way the line came in.
TEST_F(ConsoleTest, LongLines) {
  const size_t room = ConsoleBase::kTextBufferSize - TextBuffer::kHeaderSize - 1; // a line at the block's start
  std::string pattern;
  for (int i = 0; pattern.size() < 3000; ++i) pattern += char('a' + i % 26);

  struct Row {
    const char* mpWhat;
    std::function<void()> mWrite;
    std::string mExpected;
    std::vector<std::string> mHeldTail; // the text buffer's last lines afterwards
  };
  // Such a line fills the block, so the next line replaces it.
  const Row rows[] = {
      {"formatted output",
       [&] {
         mConsole->Printf("%s", pattern.c_str());
         mConsole->PutChar('\n');
       },
       pattern.substr(0, room),
       {"after", ""}},
      {"text", [&] { mConsole->PutText((pattern + "\n").c_str()); }, pattern.substr(0, room), {"after", ""}},
      {"the stream", [&] { *mConsole << pattern << "\n"; }, pattern.substr(0, room), {"after", ""}},
      {"the hook of the code below the console",
       [&] { ConsoleHookPrintf(0, nullptr, "%s\n", pattern.c_str()); },
       pattern.substr(0, room),
       {"after", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mpWhat);
    TestConsole::Lines().clear();
    mPlatform.mOutput.clear();
    row.mWrite();
    *mConsole << "after\n";
    EXPECT_EQ(mPlatform.mOutput, (std::vector<std::string>{pattern + "\n", "after\n"}));
    ASSERT_EQ(TestConsole::Texts(), (std::vector<std::string>{row.mExpected, "after"}));
    std::vector<std::string> held = HeldLines();
    ASSERT_GE(held.size(), row.mHeldTail.size());
    EXPECT_EQ(std::vector<std::string>(held.end() - long(row.mHeldTail.size()), held.end()), row.mHeldTail);
  }
}

// A line that reaches the end of the block moves to its start whole; its
// abandoned copy is not held twice.
TEST_F(ConsoleTest, ALineReachingTheEndMovesToTheStart) {
  const TextBuffer& buffer = mConsole->GetTextBuffer();
  const std::string text(100, 'm');
  mConsole->PutText("first\n");
  while (reinterpret_cast<const char*>(buffer.GetCurrentLine()) + TextBuffer::kHeaderSize + text.size() < buffer.mpEnd)
    mConsole->PutText("ab\n");
  TestConsole::Lines().clear();
  mConsole->PutText((text + "\n").c_str());
  EXPECT_EQ(TestConsole::Texts(), std::vector<std::string>{text});
  std::vector<std::string> held = HeldLines();
  EXPECT_EQ(std::count(held.begin(), held.end(), text), 1);
  EXPECT_EQ(held[held.size() - 2], text);
  EXPECT_EQ(std::count(held.begin(), held.end(), "first"), 0); // overwritten by the moved line
  EXPECT_GT(std::count(held.begin(), held.end(), "ab"), 20);
}

TEST_F(ConsoleTest, LowerLayersReportThroughTheConsole) {
  mConsole->SetLevel(1);
  mConsole->SetChannel("Render");
  void* held = ThreadTempBuffer::Begin(); // the scratch buffer is taken: TempBuffer falls back
  ASSERT_NE(held, nullptr);
  { TempBuffer fromHeap(100); }
  ThreadTempBuffer::End();
  ASSERT_EQ(TestConsole::Lines().size(), 1u);
  EXPECT_EQ(TestConsole::Lines()[0].mText, "Temp buffer failed to allocate 100 bytes, allocating from heap.");
  EXPECT_EQ(TestConsole::Lines()[0].mLevel, 3);
  EXPECT_EQ(TestConsole::Lines()[0].mpChannel, nullptr);
  EXPECT_TRUE(mPlatform.mOutput.empty()); // level 3 is above the threshold
  // The writer's own level and channel are untouched.
  EXPECT_EQ(mConsole->GetLevel(), 1);
  EXPECT_STREQ(mConsole->GetChannel(), "Render");
}

TEST(ConsoleInstance, TheHookFollowsTheInstance) {
  InitMainThread();
  auto* console = new ConsoleBase;
  ConsoleBase::SetInstance(console);
  console->SetEchoThreshold(-1);
  testing::internal::CaptureStderr();
  ConsoleHookPrint(0, "FileSystem", "hooked\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::vector<std::string> held;
  console->GetTextBuffer().VisitLines([&](const TextBuffer::Line& line) { held.push_back(line.GetText()); });
  EXPECT_EQ(held, (std::vector<std::string>{"hooked", ""}));
  delete static_cast<std::ostream*>(console); // deleted through its stream base
  EXPECT_EQ(ConsoleBase::GetInstance(), nullptr);
  testing::internal::CaptureStderr();
  ConsoleHookPrint(0, nullptr, "default\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "default\n");
  // A long line goes out whole, with its line feed.
  const std::string longLine = std::string(2990, 'w') + "0123456789";
  testing::internal::CaptureStderr();
  ConsoleHookPrintf(0, nullptr, "%s\n", longLine.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), longLine + "\n");
}

// What reaches the hook, as "level channel text", from any thread.
std::mutex gHookLinesLock;
std::vector<std::string> gHookLines;

std::vector<std::string> HookLines() {
  const std::lock_guard lock(gHookLinesLock);
  return gHookLines;
}

// A hold keeps back its own thread's lines and only those, and lets them
// go in their order, level and channel as printed: another thread's line
// goes out while the hold lives, so it comes first.
TEST(ConsoleHold, KeepsBackItsThreadsLinesInTheirOrder) {
  SetConsoleHook([](int level, const char* channel, const char* text) {
    const std::lock_guard lock(gHookLinesLock);
    gHookLines.push_back(std::to_string(level) + " " + (channel ? channel : "-") + " " + text);
  });
  {
    const ConsoleHold hold;
    ConsoleHookPrint(2, "Cache", "A\n");
    std::thread other([] { ConsoleHookPrint(0, nullptr, "B\n"); });
    other.join();
    EXPECT_EQ(HookLines(), std::vector<std::string>{"0 - B\n"});
    ConsoleHookPrint(1, nullptr, "C\n");
  }
  EXPECT_EQ(HookLines(), (std::vector<std::string>{"0 - B\n", "2 Cache A\n", "1 - C\n"}));
  SetConsoleHook(nullptr);
}

} // namespace
