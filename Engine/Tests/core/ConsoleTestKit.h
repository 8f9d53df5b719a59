#pragma once
// What the console-related tests share: a platform that records its debugger
// output, and a console whose listener records every finished line.
#include "core/PlatformHooks.h"
#include "core/Thread.h"
#include "core/runtime/Console.h"

#include <string>
#include <vector>

namespace consoletest {

// Stands for the engine's platform object through the core's platform
// hooks: Install points them at it, Uninstall resets them.
class RecordingPlatform {
public:
  void DebugOutput(const char* text) { mOutput.push_back(text); }
  bool IsGameTimeSuspended() { return mbFrozen; }

  void Install() {
    PlatformHooks& hooks = GetPlatformHooks();
    hooks.mDebugOutput = [this](const char* text) { DebugOutput(text); };
    hooks.mIsGameTimeSuspended = [this] { return IsGameTimeSuspended(); };
  }
  static void Uninstall() { ResetPlatformHooks(); }

  std::vector<std::string> mOutput;
  bool mbFrozen = false;
};

struct SeenLine {
  std::string mText;
  int mLevel;
  const char* mpChannel;
};

// The engine's console for the test's life, with one recording listener.
class TestConsole {
public:
  TestConsole() {
    InitMainThread();
    Lines().clear();
    mConsole.AddListener(new ConsoleBase::Listener(&Record));
    ConsoleBase::SetInstance(&mConsole);
  }
  ~TestConsole() { ConsoleBase::SetInstance(nullptr); }

  ConsoleBase& operator*() { return mConsole; }
  ConsoleBase* operator->() { return &mConsole; }

  static std::vector<SeenLine>& Lines() {
    static std::vector<SeenLine> lines;
    return lines;
  }
  static std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const SeenLine& line : Lines()) texts.push_back(line.mText);
    return texts;
  }

private:
  static void Record(const TextBuffer::Line& line) { Lines().push_back({line.GetText(), line.mLevel, line.mpChannel}); }

  ConsoleBase mConsole;
};

} // namespace consoletest
