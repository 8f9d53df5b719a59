// Arbitrary bytes as a word file: the first byte picks a minimum length,
// the rest is the file (header and records); then the words of the file
// and texts cut from the bytes are matched. Nothing may crash, every found
// word must be in the list and as long as asked.
#include "language/Dictionary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int minimum = static_cast<int8_t>(data[0]) % 8;
  dictionary::LoadBytes(data + 1, size - 1);
  for (size_t at = 1; at < size; at += 16) {
    const size_t n = size - at < 24 ? size - at : 24;
    const String text(reinterpret_cast<const char*>(data + at), n);
    String found;
    if (dictionary::MatchSubString(text, minimum, found)) {
      if (!dictionary::Match(found) || int(found.size()) < (minimum < 1 ? 1 : minimum)) std::abort();
    }
    dictionary::Match(text);
  }
  return 0;
}
