/*
 * Sends a C string to the frame trace's console record, then writes it to stderr, looping over
 * partial writes until all is written or a write fails.
 */
#include "Platform/Debug/DebugOutput.h"

#include "Platform/Debug/FrameTrace.h"

#include <cstring>
#include <unistd.h>

namespace plat {

void DebugOutput(const char* text) {
  if (!text) return;
  size_t left = std::strlen(text);
  frametrace::ConsoleText(std::string_view(text, left));
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

} // namespace plat
