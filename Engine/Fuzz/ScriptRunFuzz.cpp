// Arbitrary text compiled and run: the string library's patterns and
// formats, the io read formats (the default input is a temporary file
// holding the same bytes) and whatever else the text reaches, in the
// bounded state of ScriptRunSupport.h. Text in the compiled-chunk form is
// left to ChunkRunFuzz.
#include "ScriptRunSupport.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == 27) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  scriptfuzz::CappedState state(scriptfuzz::kScriptMemory);
  lua_State* L = state.L;
  scriptfuzz::PrepareRunState(L, text);
  if (luaL_loadbuffer(L, text.data(), text.size(), "=fuzz") != 0) return 0;
  scriptfuzz::RunLimited(L);
  return 0;
}
