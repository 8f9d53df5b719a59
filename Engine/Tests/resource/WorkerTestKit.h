#pragma once
// What the thread-pool and job-manager tests share: a worker starter the test
// controls, and a capture of console lines.
#include "core/ConsoleHook.h"
#include "resource/io/WorkerThreads.h"

#include <string>
#include <vector>

namespace workertest {

// Starts workers as the engine does, unless told to refuse the first few
// starts or to hold workers back until the test starts them itself. Called on
// the test's own thread only.
class TestStarter final : public WorkerStarter {
public:
  TestStarter(int refuseFirst, bool holdBack) : mRefuseLeft(refuseFirst), mbHoldBack(holdBack) {}

  bool StartWorker(OSThread& thread) override {
    ++mAttempts;
    if (mRefuseLeft > 0) {
      --mRefuseLeft;
      return false;
    }
    ++mStarted;
    if (mbHoldBack) {
      mHeld.push_back(&thread);
      return true;
    }
    return thread.Start();
  }
  void StartHeld() {
    for (OSThread* thread : mHeld) thread->Start();
    mHeld.clear();
  }

  int mAttempts = 0;
  int mStarted = 0;

private:
  int mRefuseLeft;
  bool mbHoldBack;
  std::vector<OSThread*> mHeld;
};

// Console lines printed while it lives (the engine prints on the test's
// thread only).
class CapturedConsole {
public:
  CapturedConsole() {
    Lines().clear();
    SetConsoleHook([](int, const char*, const char* text) { Lines().push_back(text); });
  }
  ~CapturedConsole() { SetConsoleHook(nullptr); }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
};

} // namespace workertest
