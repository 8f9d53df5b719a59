// Arbitrary text through lua_load to the compiler (inputs that start with
// ESC, the compiled-chunk mark, belong to ChunkLoadFuzz). Every load must
// end in a status and a message, or in a function that dumps and loads back
// to the same bytes; the checked builds also verify every compiled
// prototype. Nothing loaded runs.
#include "ScriptLoadSupport.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == 27) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  scriptfuzz::CappedState state;
  // Whole, then in small pieces (token boundaries across reader calls).
  scriptfuzz::CheckLoad(state.L, text, text.size());
  scriptfuzz::CheckLoad(state.L, text, 1 + size % 7);
  return 0;
}
