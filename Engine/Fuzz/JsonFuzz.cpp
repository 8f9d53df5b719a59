// JSON text from the fuzzer's bytes through every reader: the parser's
// event layer (a handler that checks the events' nesting), the flat
// key-value set, and HttpParseJson's script reader on a script state, whose
// value then goes back through HttpToJson. Nothing may crash, and the main
// stack must end where it began.
#include "QuietConsole.h"
#include "online/Json.h"
#include "online/JsonScript.h"
#include "resource/ObjCacheMgr.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct NestingCheck : JsonEvent::Handler {
  void OnEvent(const JsonValue& value) override {
    if (value.mKind == JsonValue::eStartObject || value.mKind == JsonValue::eStartArray) ++depth;
    if (value.mKind == JsonValue::eEndObject || value.mKind == JsonValue::eEndArray) --depth;
    if (depth < 0) std::abort();
  }
  long depth = 0;
};

lua_State* State() {
  static lua_State* sState = [] {
    QuietConsole();
    static ObjCacheMgr sCache;
    ScriptManager::CreateState();
    std::atexit([] { ScriptManager::DestroyState(); });
    return ScriptManager::GetState();
  }();
  return sState;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String text(reinterpret_cast<const char*>(data), size);
  NestingCheck check;
  if (ParseJsonEvents(text, check) && check.depth != 0) std::abort();
  JsonKeyValueSet set(text);
  if (set.mState != JsonKeyValueSet::eFinished && !set.mValues.empty()) std::abort();
  lua_State* L = State();
  lua_settop(L, 0);
  JsonScriptReader reader(L);
  if (reader.Parse(text)) {
    if (lua_gettop(L) != 1) std::abort();
    JsonScriptWriter writer;
    writer.ToJson(L, 1);
    if (lua_gettop(L) != 1) std::abort();
  }
  lua_settop(L, 0);
  lua_gc(L, LUA_GCSTEP, 0);
  return 0;
}
