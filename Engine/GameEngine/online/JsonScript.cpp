#include "online/JsonScript.h"

#include "online/Json.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "scriptvm/ScriptVMAux.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <yajl/yajl_gen.h>
#include <yajl/yajl_parse.h>

namespace {

constexpr char kSymbolTag[] = "#symbol:";
constexpr char kObjectTag[] = "#scriptObject:";

// Number texts are read and written in the C locale whatever the process's.
locale_t CLocale() {
  static const locale_t sLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return sLocale;
}

yajl_gen Gen(void* gen) { return static_cast<yajl_gen>(gen); }

bool GenString(yajl_gen g, const String& text) {
  return yajl_gen_string(g, reinterpret_cast<const unsigned char*>(text.data()), text.size()) == yajl_gen_status_ok;
}

} // namespace

bool IsArrayTable(lua_State* L, int index) {
  const int t = index < 0 ? lua_gettop(L) + index + 1 : index;
  lua_checkstack(L, 3);
  double n = 1.0;
  lua_pushnil(L);
  while (lua_next(L, t) != 0) {
    const bool numeric = lua_isnumber(L, -2) != 0;
    const double key = numeric ? double(lua_tonumber(L, -2)) : 0.0;
    if (!numeric || std::fabs(key - n) > 1.1920929e-7) {
      lua_pop(L, 2);
      return false;
    }
    n += 1.0;
    lua_pop(L, 1);
  }
  return true;
}

JsonScriptWriter::JsonScriptWriter() : mpGen(yajl_gen_alloc(nullptr)) {
  yajl_gen_config(Gen(mpGen), yajl_gen_beautify, 1);
  yajl_gen_config(Gen(mpGen), yajl_gen_indent_string, "\t");
}

JsonScriptWriter::~JsonScriptWriter() { yajl_gen_free(Gen(mpGen)); }

const String& JsonScriptWriter::ToJson(lua_State* L, int index) {
  mOutput.clear();
  mWritten.clear();
  const int absolute = index < 0 ? lua_gettop(L) + index + 1 : index;
  if (WriteValue(L, absolute)) {
    const unsigned char* buffer = nullptr;
    size_t length = 0;
    if (yajl_gen_get_buf(Gen(mpGen), &buffer, &length) == yajl_gen_status_ok)
      mOutput.assign(reinterpret_cast<const char*>(buffer), length);
  }
  yajl_gen_clear(Gen(mpGen));
  yajl_gen_reset(Gen(mpGen), nullptr);
  return mOutput;
}

bool JsonScriptWriter::WriteValue(lua_State* L, int index) {
  yajl_gen g = Gen(mpGen);
  switch (index > lua_gettop(L) ? LUA_TNONE : lua_type(L, index)) {
    case LUA_TBOOLEAN: return yajl_gen_bool(g, lua_toboolean(L, index)) == yajl_gen_status_ok;
    case LUA_TNUMBER: {
      const double value = double(lua_tonumber(L, index));
      if (!std::isfinite(value)) return false;
      // Six significant digits, as scripts have always seen them.
      char text[64];
      const locale_t old = uselocale(CLocale());
      const int n = std::snprintf(text, sizeof text, "%g", value);
      uselocale(old);
      return yajl_gen_number(g, text, size_t(n)) == yajl_gen_status_ok;
    }
    case LUA_TSTRING: {
      size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      return yajl_gen_string(g, reinterpret_cast<const unsigned char*>(text), length) == yajl_gen_status_ok;
    }
    case LUA_TTABLE: return WriteTable(L, index);
    default: return yajl_gen_null(g) == yajl_gen_status_ok;
  }
}

bool JsonScriptWriter::WriteTable(lua_State* L, int index) {
  yajl_gen g = Gen(mpGen);
  if (ScriptManager::IsScriptObjectTable(L, index)) {
    Ptr<ScriptObject> object = ScriptManager::GetObjectArg(L, index, true);
    if (!object) return yajl_gen_null(g) == yajl_gen_status_ok;
    if (object->GetKind() == ScriptObject::eKind_Symbol) {
      char text[32];
      std::snprintf(text, sizeof text, "%016" PRIX64, object->GetSymbol().GetCRC());
      return GenString(g, String(kSymbolTag) + text);
    }
    String tagged(kObjectTag);
    tagged += char(object->GetKind());
    return GenString(g, tagged);
  }
  if (!mWritten.insert(lua_topointer(L, index)).second) return yajl_gen_null(g) == yajl_gen_status_ok;
  // Each level holds a key and a value; a stack that cannot grow ends the
  // conversion as a refusal.
  if (!lua_checkstack(L, 3)) return false;
  const bool array = IsArrayTable(L, index);
  if ((array ? yajl_gen_array_open(g) : yajl_gen_map_open(g)) != yajl_gen_status_ok) return false;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    const int top = lua_gettop(L);
    if ((!array && !WriteValue(L, top - 1)) || !WriteValue(L, top)) {
      lua_pop(L, 2);
      return false;
    }
    lua_pop(L, 1);
  }
  return (array ? yajl_gen_array_close(g) : yajl_gen_map_close(g)) == yajl_gen_status_ok;
}

namespace {

JsonScriptReader& Reader(void* ctx) {
  auto& r = *static_cast<JsonScriptReader*>(ctx);
  ++r.mEvents;
  return r;
}

// An array's next element gets its index pushed first.
bool BeforeValue(JsonScriptReader& r) {
  lua_State* L = r.mpState;
  if (!lua_checkstack(L, 3)) return false;
  if (r.mStates.back() == JsonScriptReader::eArray) {
    lua_pushnumber(L, lua_Number(lua_objlen(L, -1) + 1));
    r.mStates.push_back(JsonScriptReader::eValue);
  }
  return true;
}

// The value on top is stored into its container, if it has one.
void AfterValue(JsonScriptReader& r) {
  r.mStates.pop_back();
  const int top = r.mStates.back();
  if (top == JsonScriptReader::eArray || top == JsonScriptReader::eObject) lua_settable(r.mpState, -3);
}

int OnNull(void* ctx) {
  JsonScriptReader& r = Reader(ctx);
  if (!BeforeValue(r)) return 0;
  lua_pushnil(r.mpState);
  AfterValue(r);
  return 1;
}

int OnBool(void* ctx, int b) {
  JsonScriptReader& r = Reader(ctx);
  if (!BeforeValue(r)) return 0;
  lua_pushboolean(r.mpState, b);
  AfterValue(r);
  return 1;
}

int OnNumber(void* ctx, const char* text, size_t n) {
  JsonScriptReader& r = Reader(ctx);
  if (!BeforeValue(r)) return 0;
  const String copy(text, n);
  lua_pushnumber(r.mpState, lua_Number(strtod_l(copy.c_str(), nullptr, CLocale())));
  AfterValue(r);
  return 1;
}

int OnString(void* ctx, const unsigned char* s, size_t n) {
  JsonScriptReader& r = Reader(ctx);
  if (!BeforeValue(r)) return 0;
  const auto* text = reinterpret_cast<const char*>(s);
  const size_t tag = sizeof kSymbolTag - 1;
  int64_t crc = 0;
  if (n >= tag && std::memcmp(text, kSymbolTag, tag) == 0 && std::memchr(text, 0, n) == nullptr &&
      ParseIntegerText(String(text + tag, n - tag).c_str(), 16, crc))
    LuaPushSymbol(r.mpState, Symbol(uint64_t(crc)));
  else lua_pushlstring(r.mpState, text, n);
  AfterValue(r);
  return 1;
}

int OnStart(void* ctx, int state) {
  JsonScriptReader& r = Reader(ctx);
  if (!BeforeValue(r)) return 0;
  lua_createtable(r.mpState, 0, 0);
  r.mStates.push_back(state);
  return 1;
}
int OnStartMap(void* ctx) { return OnStart(ctx, JsonScriptReader::eObject); }
int OnStartArray(void* ctx) { return OnStart(ctx, JsonScriptReader::eArray); }

int OnKey(void* ctx, const unsigned char* s, size_t n) {
  JsonScriptReader& r = Reader(ctx);
  if (!lua_checkstack(r.mpState, 3)) return 0;
  const String key(reinterpret_cast<const char*>(s), n);
  int64_t number = 0;
  if (std::memchr(s, 0, n) == nullptr && ParseIntegerText(key.c_str(), 10, number))
    lua_pushinteger(r.mpState, lua_Integer(int32_t(uint32_t(uint64_t(number)))));
  else lua_pushlstring(r.mpState, key.data(), key.size());
  r.mStates.push_back(JsonScriptReader::eValue);
  return 1;
}

int OnEnd(void* ctx) {
  JsonScriptReader& r = Reader(ctx);
  r.mStates.pop_back();
  r.mStates.pop_back();
  const int top = r.mStates.back();
  if (top == JsonScriptReader::eArray || top == JsonScriptReader::eObject) lua_settable(r.mpState, -3);
  return 1;
}

const yajl_callbacks kReaderCallbacks = {OnNull,     OnBool, nullptr, nullptr,      OnNumber, OnString,
                                         OnStartMap, OnKey,  OnEnd,   OnStartArray, OnEnd};

} // namespace

JsonScriptReader::JsonScriptReader(lua_State* L) : mpState(L) {}

bool JsonScriptReader::Parse(const String& json) {
  mStates.assign({eBottom, eValue});
  mError.clear();
  mEvents = 0;
  return jsondetail::Parse(json, &kReaderCallbacks, this, mEvents, mError);
}
