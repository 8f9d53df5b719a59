// The argument readers: script values at a stack index turned into engine
// values, with the engine's messages for values of the wrong shape.
#include "core/Color.h"
#include "core/ConsoleHook.h"
#include "core/Quaternion.h"
#include "core/Range.h"
#include "core/Vector.h"
#include "dialog/ids/DlgObjID.h"
#include "resource/io/DiskPath.h"
#include "script/ScriptArgs.h"
#include "script/ScriptManager.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

void ReportParameter(int index, const char* what) {
  ScriptManager::PrintError(": Parameter at index " + String(int32_t(index)) + " is not a valid Z7 object! (" + what +
                            ")\n");
}

// Every field of the output is written, in the keys' order; a missing or
// non-numeric field reads as 0. The argument is a table.
template <size_t N>
void ReadFields(lua_State* L, int index, const ScriptKey (&keys)[N], float* const (&fields)[N]) {
  lua_checkstack(L, 2);
  for (size_t i = 0; i < N; ++i) {
    ScriptManager::PushKey(L, keys[i]);
    lua_gettable(L, index);
    *fields[i] = lua_tonumber(L, -1);
    lua_pop(L, 1);
  }
}

// The table readers: a table's fields, or the reader's message.
template <size_t N>
void ReadTable(lua_State* L, int index, const ScriptKey (&keys)[N], float* const (&fields)[N], const char* message) {
  if (lua_type(L, index) != LUA_TTABLE) {
    ScriptManager::PrintError(message);
    return;
  }
  ReadFields(L, index, keys, fields);
}

// A string or number through the type's text form, else a table's fields,
// else the message.
template <class T, size_t N>
void ReadTextOrTable(lua_State* L, int index, T& out, const ScriptKey (&keys)[N], float* const (&fields)[N],
                     const char* message) {
  if (lua_isstring(L, index)) {
    out.FromString(lua_tolstring(L, index, nullptr));
    return;
  }
  ReadTable(L, index, keys, fields, message);
}

// Decimal digits after leading white space, up to the first other
// character; past 2^64 - 1 the value stays there.
uint64_t ReadUnsignedDecimal(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const uint64_t digit = static_cast<uint64_t>(*text - '0');
    if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    value = value * 10 + digit;
  }
  return value;
}

// A script string's Symbol. Scripts name the same few keys over and over
// (every field read through a set's table hashes its key), so the last
// hashes are kept by the text's place in the state; the text is compared
// too, as a collected string's place can be reused. The Symbol is the one
// Symbol(text) gives, which stops at a NUL.
Symbol TextSymbol(const char* text, size_t size) {
  struct Entry {
    const char* mpText = nullptr;
    size_t mSize = 0;
    char mCopy[32] = {};
    Symbol mSymbol;
  };
  static thread_local Entry sEntries[64];
  if (size > sizeof(Entry::mCopy)) return Symbol(text);
  Entry& entry = sEntries[(reinterpret_cast<uintptr_t>(text) >> 4) & 63];
  if (entry.mpText == text && entry.mSize == size) {
    size_t i = 0;
    while (i < size && entry.mCopy[i] == text[i]) ++i; // keys are short: no library call
    if (i == size) return entry.mSymbol;
  }
  entry.mpText = text;
  entry.mSize = size;
  std::memcpy(entry.mCopy, text, size);
  entry.mSymbol = Symbol(text);
  return entry.mSymbol;
}

} // namespace

Ptr<ScriptObject> ScriptManager::GetObjectArg(lua_State* L, int index, bool quiet) {
  // Every engine-object argument passes here: read the record's field in
  // place rather than checking the type, pushing the key and the field.
  void* block = nullptr;
  size_t size = 0;
  const int entry = lua_rawgetuserdataref(L, index, spState, sKeyRefs[eScriptKey_ScriptObject], &block, &size);
  ScriptObjectUserdata* userdata = ScriptObjectUserdata::FromBlock(block, size);
  if (userdata && userdata->mpObject) return Ptr<ScriptObject>(userdata->mpObject);
  if (entry == LUA_TNONE) {
    if (lua_type(L, index) != LUA_TNIL) ReportParameter(index, "no table");
    return {};
  }
  // A userdata of the host whose record is gone reads as no record at all.
  if (entry == LUA_TNIL || userdata) {
    if (!quiet) ReportParameter(index, "no script object");
    return {};
  }
  ReportParameter(index, "script object not userdata");
  return {};
}

Symbol ScriptManager::GetSymbol(lua_State* L, int index) {
  size_t size = 0;
  if (const char* text = lua_rawtolstring(L, index, &size)) return TextSymbol(text, size);
  if (lua_isstring(L, index)) return Symbol(lua_tolstring(L, index, nullptr));
  Ptr<ScriptObject> object = GetObjectArg(L, index);
  if (object && object->GetKind() == ScriptObject::eKind_Symbol) return object->GetSymbol();
  PrintError(":Invalid Symbol\n");
  return Symbol();
}

void ScriptManager::GetColor(lua_State* L, int index, Color& out) {
  ReadTable(L, index, {eScriptKey_R, eScriptKey_G, eScriptKey_B, eScriptKey_A}, {&out.r, &out.g, &out.b, &out.a},
            " Color parameter is not a lua table!\n");
}

void ScriptManager::GetVector2(lua_State* L, int index, Vector2& out) {
  ReadTable(L, index, {eScriptKey_X, eScriptKey_Y}, {&out.x, &out.y}, " Vector2 parameter is not a lua table!\n");
}

void ScriptManager::GetPolar(lua_State* L, int index, Polar& out) {
  ReadTable(L, index, {eScriptKey_R, eScriptKey_Yaw, eScriptKey_Pitch}, {&out.mR, &out.mTheta, &out.mPhi},
            " Polar parameter is not a lua table!\n");
}

void ScriptManager::GetRange(lua_State* L, int index, TRange<float>& out) {
  ReadTable(L, index, {eScriptKey_Min, eScriptKey_Max}, {&out.min, &out.max}, " Range parameter is not a lua table!\n");
}

void ScriptManager::GetVector3(lua_State* L, int index, Vector3& out) {
  ReadTextOrTable(L, index, out, {eScriptKey_X, eScriptKey_Y, eScriptKey_Z}, {&out.x, &out.y, &out.z},
                  " Vector3 parameter is not a string or lua table!\n");
}

void ScriptManager::GetQuaternion(lua_State* L, int index, Quaternion& out) {
  ReadTextOrTable(L, index, out, {eScriptKey_X, eScriptKey_Y, eScriptKey_Z, eScriptKey_W},
                  {&out.x, &out.y, &out.z, &out.w}, " Quaternion parameter is not a string or lua table!\n");
}

void ScriptManager::GetDlgObjIDOrName(lua_State* L, int index, DlgObjID& id, Symbol& name) {
  static constexpr char kPrefix[] = "dlg_id: ";
  static constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
  size_t length = 0;
  const char* text = lua_isstring(L, index) ? lua_tolstring(L, index, &length) : "";
  if (length >= kPrefixLength && std::memcmp(text, kPrefix, kPrefixLength) == 0) {
    // Every occurrence of the prefix goes, not only the first.
    std::string rest(text, length);
    for (size_t at; (at = rest.find(kPrefix)) != std::string::npos;) rest.erase(at, kPrefixLength);
    id.mID = Symbol(ReadUnsignedDecimal(rest.c_str()));
    return;
  }
  name = Symbol(text);
}

void scriptargs::ReportName(const char* function, const String& name, const char* why, const char* outcome) {
  const String line = String(function) + ": " + QuotedName(name) + " " + why + "; " + outcome + "\n";
  ConsoleHookPrint(0, "ScriptError", line.c_str());
}

const char* scriptargs::CalledFunctionName(lua_State* L) {
  lua_Debug call;
  if (lua_getstack(L, 0, &call) && lua_getinfo(L, "n", &call) && call.name && *call.name) return call.name;
  return "A script function";
}
