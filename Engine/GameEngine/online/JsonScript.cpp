#include "online/JsonScript.h"

#include "online/Json.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "scriptvm/ScriptVMAux.h"

#include <algorithm>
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

JsonScriptReader& Reader(void* ctx) { return *static_cast<JsonScriptReader*>(ctx); }

// Only the bottom state is left once the top-level value is stored.
bool ReaderDone(const void* ctx) { return static_cast<const JsonScriptReader*>(ctx)->mStates.size() == 1; }

// Room for a value and what stores it. An array element's index is not
// pushed (the store names it), but the room asked for counts one slot for
// every open container that is an array's element, so that the nesting at
// which the stack runs out is the same as with the index on the stack.
bool CheckRoom(JsonScriptReader& r) { return lua_checkstack(r.mpState, 3 + r.mElementSlots) != 0; }

// An array's next element goes one past the values stored so far, which is
// the array's length (nulls store nothing).
bool BeforeValue(JsonScriptReader& r) {
  if (!CheckRoom(r)) return false;
  if (r.mStates.back() == JsonScriptReader::eArray) {
    const int index = r.mLengths.back() + 1;
    r.mIndicesUsed.back() = std::max(r.mIndicesUsed.back(), index);
    r.mStates.push_back(JsonScriptReader::eValue);
  }
  return true;
}

// The value on top is stored into its container, if it has one. The
// containers are fresh tables without metatables, so a raw store is what a
// table assignment would do.
void StoreValue(JsonScriptReader& r, bool isNil) {
  const int top = r.mStates.back();
  if (top == JsonScriptReader::eObject) {
    lua_rawset(r.mpState, -3);
  } else if (top == JsonScriptReader::eArray) {
    lua_rawseti(r.mpState, -2, r.mLengths.back() + 1);
    if (!isNil) ++r.mLengths.back();
  }
}

void AfterValue(JsonScriptReader& r, bool isNil = false) {
  r.mStates.pop_back();
  StoreValue(r, isNil);
}

int ScriptOnNull(void* ctx) {
  JsonScriptReader& r = Reader(ctx);
  if (!BeforeValue(r)) return 0;
  lua_pushnil(r.mpState);
  AfterValue(r, true);
  return 1;
}

int ScriptOnBool(void* ctx, int b) {
  JsonScriptReader& r = Reader(ctx);
  if (!BeforeValue(r)) return 0;
  lua_pushboolean(r.mpState, b);
  AfterValue(r);
  return 1;
}

// Exact powers of ten: a double holds every one up to 1e22.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The number text's value when a single correctly rounded operation gives
// it: digits forming an integer below 2^53 and a decimal exponent within
// ±22, so both operands are exact and the result is what strtod answers.
// False for any other text (left to strtod).
bool ReadPlainNumber(const char* text, size_t n, double& out) {
  const char* c = text;
  const char* end = text + n;
  const bool negative = c < end && *c == '-';
  if (negative) ++c;
  uint64_t digits = 0;
  int count = 0, exponent = 0;
  auto readDigits = [&](bool fraction) {
    for (; c < end && *c >= '0' && *c <= '9'; ++c) {
      if (digits == 0 && *c == '0') {
        if (fraction) --exponent;
        continue;
      }
      if (++count > 16) return;
      digits = digits * 10 + uint64_t(*c - '0');
      if (fraction) --exponent;
    }
  };
  readDigits(false);
  if (c < end && *c == '.') {
    ++c;
    readDigits(true);
  }
  if (count > 16 || digits > (uint64_t(1) << 53)) return false;
  if (c < end && (*c == 'e' || *c == 'E')) {
    ++c;
    const bool negativeExponent = c < end && *c == '-';
    if (c < end && (*c == '-' || *c == '+')) ++c;
    int value = 0;
    for (; c < end && *c >= '0' && *c <= '9'; ++c) {
      if (value > 1000) return false;
      value = value * 10 + (*c - '0');
    }
    exponent += negativeExponent ? -value : value;
  }
  if (c != end || exponent < -22 || exponent > 22) return false;
  const double magnitude =
      exponent < 0 ? double(digits) / kPowersOfTen[-exponent] : double(digits) * kPowersOfTen[exponent];
  out = negative ? -magnitude : magnitude;
  return true;
}

int ScriptOnNumber(void* ctx, const char* text, size_t n) {
  JsonScriptReader& r = Reader(ctx);
  if (!BeforeValue(r)) return 0;
  double value = 0.0;
  if (!ReadPlainNumber(text, n, value)) {
    const String copy(text, n);
    value = strtod_l(copy.c_str(), nullptr, CLocale());
  }
  lua_pushnumber(r.mpState, lua_Number(value));
  AfterValue(r);
  return 1;
}

int ScriptOnString(void* ctx, const unsigned char* s, size_t n) {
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
  // An array is made with room for as many elements as the last array
  // closed at its depth used: arrays of a document tend to repeat their
  // shape, and an array only ever holds the keys 1..n, which sit in the
  // table's array part however it grew, so only the growing steps go.
  // Objects start empty and grow key by key: where keys share a slot, the
  // order pairs walks them in depends on how the table grew.
  const size_t depth = r.mLengths.size();
  if (r.mArrayHints.size() <= depth) r.mArrayHints.resize(depth + 1, 0);
  const bool array = state == JsonScriptReader::eArray;
  lua_createtable(r.mpState, array ? r.mArrayHints[depth] : 0, 0);
  if (r.mStates.back() == JsonScriptReader::eValue && r.mStates[r.mStates.size() - 2] == JsonScriptReader::eArray)
    ++r.mElementSlots;
  r.mStates.push_back(state);
  r.mLengths.push_back(0);
  r.mIndicesUsed.push_back(0);
  return 1;
}
int ScriptOnStartMap(void* ctx) { return OnStart(ctx, JsonScriptReader::eObject); }
int ScriptOnStartArray(void* ctx) { return OnStart(ctx, JsonScriptReader::eArray); }

// The key as a value: an integer key text becomes the number.
void PushKey(lua_State* L, const unsigned char* s, size_t n) {
  const String key(reinterpret_cast<const char*>(s), n);
  int64_t number = 0;
  if (std::memchr(s, 0, n) == nullptr && ParseIntegerText(key.c_str(), 10, number))
    lua_pushinteger(L, lua_Integer(int32_t(uint32_t(uint64_t(number)))));
  else lua_pushlstring(L, key.data(), key.size());
}

uint32_t KeyHash(const unsigned char* s, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ s[i]) * 16777619u;
  return h;
}

// Objects of one document mostly repeat a few keys: a short key met before
// is pushed from the cache table (array slot i + 1 for cache entry i)
// instead of being converted and looked up among the state's strings again.
int ScriptOnKey(void* ctx, const unsigned char* s, size_t n) {
  JsonScriptReader& r = Reader(ctx);
  lua_State* L = r.mpState;
  if (!CheckRoom(r)) return 0;
  r.mStates.push_back(JsonScriptReader::eValue);
  ++r.mLengths.back();
  if (n > JsonScriptReader::kCachedKeyBytes) {
    PushKey(L, s, n);
    return 1;
  }
  // Two places a key may sit, so that two frequent keys rarely evict each
  // other.
  const uint32_t hash = KeyHash(s, n);
  const uint32_t places[2] = {hash % JsonScriptReader::kCachedKeys, (hash >> 16) % JsonScriptReader::kCachedKeys};
  for (const uint32_t place : places) {
    const JsonScriptReader::CachedKey& entry = r.mKeyCache[place];
    if (entry.mLength == n + 1 && std::memcmp(entry.mBytes, s, n) == 0) {
      lua_rawgeti(L, r.mCacheIndex, int(place) + 1);
      return 1;
    }
  }
  const uint32_t place = r.mKeyCache[places[0]].mLength == 0 ? places[0] : places[1];
  PushKey(L, s, n);
  lua_pushvalue(L, -1);
  lua_rawseti(L, r.mCacheIndex, int(place) + 1);
  JsonScriptReader::CachedKey& entry = r.mKeyCache[place];
  entry.mLength = uint32_t(n + 1);
  std::memcpy(entry.mBytes, s, n);
  return 1;
}

int OnEnd(void* ctx) {
  JsonScriptReader& r = Reader(ctx);
  const bool array = r.mStates.back() == JsonScriptReader::eArray;
  r.mStates.pop_back();
  r.mStates.pop_back();
  r.mLengths.pop_back();
  if (array) r.mArrayHints[r.mLengths.size()] = std::min(r.mIndicesUsed.back(), JsonScriptReader::kMaxArrayHint);
  r.mIndicesUsed.pop_back();
  if (r.mStates.back() == JsonScriptReader::eArray) --r.mElementSlots;
  StoreValue(r, false);
  return 1;
}

const yajl_callbacks kReaderCallbacks = {ScriptOnNull,   ScriptOnBool,     nullptr,     nullptr, ScriptOnNumber,
                                         ScriptOnString, ScriptOnStartMap, ScriptOnKey, OnEnd,   ScriptOnStartArray,
                                         OnEnd};

} // namespace

JsonScriptReader::JsonScriptReader(lua_State* L) : mpState(L) {}

bool JsonScriptReader::Parse(const String& json) {
  mStates.assign({eBottom, eValue});
  mLengths.clear();
  mIndicesUsed.clear();
  mArrayHints.clear();
  mError.clear();
  mElementSlots = 0;
  mKeyCache.assign(kCachedKeys, CachedKey());
  // The key cache's table sits below the value while it is built and goes
  // once the parse ends, whatever its outcome.
  if (!lua_checkstack(mpState, 1)) {
    mError = "out of memory";
    return false;
  }
  lua_createtable(mpState, kCachedKeys, 0);
  mCacheIndex = lua_gettop(mpState);
  const bool ok = jsondetail::Parse(json, &kReaderCallbacks, this, &ReaderDone, mError);
  lua_remove(mpState, mCacheIndex);
  return ok;
}
