#pragma once
// The script text of a sequence of calls chosen by fuzz bytes, shared by
// the script-call targets: per call a byte for the function (an index into
// names), one for the shape (argument count in bits 0-2, at most 5; bit 3
// calls under pcall) and one per argument (0 nil, else a 1-based index into
// the target's global "pool" of poolSize values).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline std::string ScriptCallsText(const std::vector<std::string>& names, int poolSize, int maxCalls,
                                   const uint8_t* data, size_t size, size_t at, bool allProtected = false) {
  std::string text;
  for (int call = 0; call < maxCalls && at + 2 <= size; ++call) {
    const std::string& name = names[data[at++] % names.size()];
    const int shape = data[at++];
    const int count = (shape & 7) > 5 ? 5 : shape & 7;
    std::string args;
    for (int i = 0; i < count; ++i) {
      const int pick = at < size ? data[at++] % (poolSize + 1) : 0;
      if (i) args += ", ";
      args += pick == 0 ? std::string("nil") : "pool[" + std::to_string(pick) + "]";
    }
    if (allProtected || (shape & 8)) text += "pcall(" + name + (count ? ", " + args : "") + ")\n";
    else text += name + "(" + args + ")\n";
  }
  return text;
}
