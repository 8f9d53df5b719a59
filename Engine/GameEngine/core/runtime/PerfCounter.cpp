/*
 * Prints a hierarchical profile report. Each counter walks its children in map order, prints a
 * line per child and recurses into it, with one file-level indent shared across the recursion.
 * Counters join a global list for their lifetime, and GetTop pushes the root onto the active stack
 * once.
 */
#include "core/runtime/PerfCounter.h"

#include "core/Timer.h"
#include "core/runtime/Console.h"

namespace {
int gReportIndent = 0;

// Sets level 0 and no channel on every call and leaves them set, so report lines echo under the
// default threshold.
ConsoleBase* ReportConsole() {
  ConsoleBase* console = ConsoleBase::GetInstance();
  if (console) {
    console->SetLevel(0);
    console->SetChannel(nullptr);
  }
  return console;
}
} // namespace

PerfCounter::ChildCallInfo::ChildCallInfo() : mStart(CycleTimer::Now()) {}

PerfCounter::PerfCounter(const char* name) : mName(name) { GetAllCounters().PushBack(this); }

PerfCounter::~PerfCounter() { GetAllCounters().Remove(this); }

LinkedList<PerfCounter, 0>& PerfCounter::GetAllCounters() {
  static LinkedList<PerfCounter, 0> counters;
  return counters;
}

DArray<PerfCounter*>& PerfCounter::GetActiveCounters() {
  static DArray<PerfCounter*> active;
  return active;
}

PerfCounter& PerfCounter::GetTop() {
  static PerfCounter top("top");
  // The static initializer runs the Append only once, on the first call.
  static const bool pushed = (GetActiveCounters().Append(&top), true);
  (void)pushed;
  return top;
}

void PerfCounter::PrintIndent(int n) {
  static constexpr char kSpaces[] = "                                ";
  ConsoleBase* console = ReportConsole();
  if (!console) return;
  constexpr int kChunk = int(sizeof kSpaces - 1);
  while (n > 0) {
    int k = n < kChunk ? n : kChunk;
    // kSpaces + (32 - k) points at k spaces before the NUL; n = 40 prints 32 and then 8.
    console->PrintText(kSpaces + (kChunk - k)); // the last k spaces
    n -= k;
  }
}

void PerfCounter::PrintReport(float seconds) {
  // The indent rises on entry and falls on exit, so each level of recursion is indented 4 more.
  gReportIndent += 4;
  float sum = 0.0f;
  for (auto& [child, info] : mChildren) {
    PrintIndent(gReportIndent);
    if (ConsoleBase* console = ReportConsole())
      *console << child->mName << " : " << info.mSeconds << " (" << info.mCalls << ")\n";
    child->PrintReport(info.mSeconds);
    sum += info.mSeconds;
  }
  if (!mChildren.empty() && seconds > 0.0001f) {
    PrintIndent(gReportIndent);
    // For example, seconds 1.0 with children at 0.3 and 0.5 prints "Other: 0.2".
    if (ConsoleBase* console = ReportConsole()) *console << "Other: " << seconds - sum << "\n";
  }
  gReportIndent -= 4;
}
