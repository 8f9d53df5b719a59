// Arbitrary bytes as a compiled chunk (a game's ".lua", or a deciphered
// ".lenc", may hold one), loaded and, when the loader and its code verifier
// accept it, run: the verifier is all that stands between such bytes and
// the interpreter. The run happens in the bounded state of
// ScriptRunSupport.h (capped memory, an instruction limit, no disk and no
// process); the io library's default input holds the same bytes. Text
// (no leading ESC) is left to ScriptRunFuzz.
#include "ScriptRunSupport.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || data[0] != 27) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  scriptfuzz::CappedState state(scriptfuzz::kScriptMemory);
  lua_State* L = state.L;
  scriptfuzz::PrepareRunState(L, bytes);
  // Handed over in pieces, as a file reader would.
  if (scriptfuzz::Load(L, bytes, 1 + size % 61, "=fuzz") != 0) return 0;
  scriptfuzz::RunLimited(L);
  return 0;
}
