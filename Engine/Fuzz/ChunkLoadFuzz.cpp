// Arbitrary bytes through lua_load: the compiled-chunk loader when the first
// byte is ESC, the compiler otherwise. Every load must end in a status and a
// message, or in a function that dumps and loads back to the same bytes.
// Loads only; nothing loaded runs.
#include "ScriptLoadSupport.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  scriptfuzz::CappedState state;
  scriptfuzz::CheckLoad(state.L, bytes, 1 + size % 61);
  return 0;
}
