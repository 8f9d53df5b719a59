/*
 * Routes every core console line through one atomically swapped function pointer that defaults to
 * debugger output. A ConsoleHold installs HoldLine, which queues the holding thread's lines and
 * sends other threads' lines to the hook saved when the hold began. The hold's destructor restores
 * that hook and then replays the queue in order. The queue, holder id and saved hook are plain
 * globals; only the holding thread appends to the queue.
 */
#include "core/ConsoleHook.h"

#include "Platform/Debug/DebugOutput.h"
#include "core/FormattedText.h"

#include <atomic>
#include <cstdarg>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
void DefaultHook(int, const char*, const char* text) { plat::DebugOutput(text); }
std::atomic<ConsoleHookFn> gHook{&DefaultHook};
struct HeldLine {
  int level;
  std::optional<std::string> channel;
  std::string text;
};

// The one hold's lines, its thread and the hook it stands in for. Other
// threads' lines go where they went before the hold.
std::vector<HeldLine> gHeld;
std::thread::id gHolder;
ConsoleHookFn gHeldPrevious = nullptr;

void HoldLine(int level, const char* channel, const char* text) {
  if (std::this_thread::get_id() != gHolder) return gHeldPrevious(level, channel, text);
  // The channel is kept as an optional so a null channel replays as null; null text becomes empty.
  gHeld.push_back({level, channel ? std::optional<std::string>(channel) : std::nullopt, text ? text : ""});
}
} // namespace

void SetConsoleHook(ConsoleHookFn fn) { gHook.store(fn ? fn : &DefaultHook); }

void ConsoleHookPrint(int level, const char* channel, const char* text) { gHook.load()(level, channel, text); }

void ConsoleHookPrintf(int level, const char* channel, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const FormattedText text(format, args);
  va_end(args);
  ConsoleHookPrint(level, channel, text.c_str());
}

ConsoleHold::ConsoleHold() : mPrevious(gHook.load()) {
  // Holder and saved hook are set before HoldLine is installed, so it never runs with them unset.
  gHolder = std::this_thread::get_id();
  gHeldPrevious = mPrevious;
  gHook.store(&HoldLine);
}

ConsoleHold::~ConsoleHold() {
  gHook.store(mPrevious);
  std::vector<HeldLine> lines;
  // Taking the queue out first leaves gHeld empty for the next hold.
  lines.swap(gHeld);
  for (const HeldLine& line : lines)
    mPrevious(line.level, line.channel ? line.channel->c_str() : nullptr, line.text.c_str());
}
