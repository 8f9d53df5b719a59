/*
 * Appends frame-stamped event lines to one file under a mutex, with an atomic flag mirroring
 * whether the file is open, so Event and ConsoleText return without locking when the trace is off.
 * Both check the file again under the lock, since Close may run between the flag check and the
 * lock. ConsoleText holds an unfinished console line until its newline arrives; Open discards that
 * line and Close writes it out.
 */
#include "Platform/Debug/FrameTrace.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace plat::frametrace {

namespace {
std::atomic<bool> gOn{false};
std::atomic<uint32_t> gFrame{0};
std::mutex gMutex;
std::FILE* gFile = nullptr;
std::string gPartialConsoleLine;

void WriteLocked(std::string_view kind, std::string_view text) {
  std::string line = std::to_string(gFrame.load(std::memory_order_relaxed));
  line += ' ';
  line += kind;
  line += ' ';
  for (char c : text) {
    // Newlines become a literal backslash-n and carriage returns are dropped, so "a\r\nb" is
    // written as a\nb and each event stays on one line.
    if (c == '\n') line += "\\n";
    else if (c != '\r') line += c;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), gFile);
  std::fflush(gFile); // a run that ends in a crash or an exit keeps its record
}
} // namespace

bool Open(const char* path) {
  std::lock_guard lock(gMutex);
  if (gFile) std::fclose(gFile);
  gFile = path && *path ? std::fopen(path, "a") : nullptr;
  gPartialConsoleLine.clear();
  gOn.store(gFile != nullptr, std::memory_order_release);
  return gFile != nullptr;
}

void Close() {
  std::lock_guard lock(gMutex);
  gOn.store(false, std::memory_order_release);
  if (!gFile) return;
  if (!gPartialConsoleLine.empty()) WriteLocked("console", gPartialConsoleLine);
  gPartialConsoleLine.clear();
  std::fclose(gFile);
  gFile = nullptr;
}

bool IsOn() { return gOn.load(std::memory_order_acquire); }

void SetFrame(uint32_t frame) { gFrame.store(frame, std::memory_order_relaxed); }
uint32_t GetFrame() { return gFrame.load(std::memory_order_relaxed); }

void Event(std::string_view kind, std::string_view text) {
  if (!IsOn()) return;
  std::lock_guard lock(gMutex);
  if (gFile) WriteLocked(kind, text);
}

void ConsoleText(std::string_view text) {
  if (!IsOn()) return;
  std::lock_guard lock(gMutex);
  if (!gFile) return;
  // For held text "x" and input "ab\ncd", this writes one "console" event "xab" and leaves "cd"
  // held for later text.
  for (size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
    gPartialConsoleLine.append(text.substr(0, end));
    WriteLocked("console", gPartialConsoleLine);
    gPartialConsoleLine.clear();
  }
  gPartialConsoleLine.append(text);
}

} // namespace plat::frametrace
