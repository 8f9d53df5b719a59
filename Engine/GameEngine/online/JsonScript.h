#pragma once
// JSON text and script values, both ways. Symbols travel as the tagged
// string "#symbol:" + 16 upper-case hex digits of their CRC; other script
// objects as "#scriptObject:" + one character, their kind's code.
#include "core/String.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

struct lua_State;

// Writes one script value as beautified JSON (a tab per level). A table met
// a second time (shared or cyclic) becomes null; a table whose keys run
// 1..n is an array, any other an object, whose keys must be strings.
class JsonScriptWriter {
public:
  JsonScriptWriter();
  ~JsonScriptWriter();
  JsonScriptWriter(const JsonScriptWriter&) = delete;
  JsonScriptWriter& operator=(const JsonScriptWriter&) = delete;

  // The text of the value at index; "" when the generator refused it (a
  // number key in an object, a number that is not finite, nesting deeper
  // than the generator allows).
  const String& ToJson(lua_State* L, int index);

private:
  bool WriteValue(lua_State* L, int index);
  bool WriteTable(lua_State* L, int index);

  void* mpGen;
  String mOutput;
  std::set<const void*> mWritten;
};

// Whether the table's entries, in lua_next order, have the keys 1, 2, ...
// (numbers or number texts, within 2^-23). An empty table is an array.
bool IsArrayTable(lua_State* L, int index);

// Builds a script value from JSON text on L's stack.
class JsonScriptReader {
public:
  explicit JsonScriptReader(lua_State* L);

  // True with the value on top of L's stack (text after it is not read);
  // false with yajl's message in mError, also for a text that ends before
  // its value does (partly built tables may be left on the stack). Integer keys
  // ("12", "") become number keys; "#symbol:" + hex becomes the Symbol.
  bool Parse(const String& json);

  enum State : int { eValue = 1, eArray = 2, eObject = 3, eBottom = 4 };

  // Keys of up to kCachedKeyBytes bytes, by hash, with the value pushed
  // for them kept in a table on the stack (at mCacheIndex) during a parse.
  static constexpr uint32_t kCachedKeys = 256;
  static constexpr size_t kCachedKeyBytes = 24;
  struct CachedKey {
    uint32_t mLength = 0; // bytes + 1; 0 for an empty entry
    char mBytes[kCachedKeyBytes];
  };

  lua_State* mpState;
  std::vector<int> mStates;
  // Per open container: the values stored in it so far (arrays use it as
  // their length), or the keys met in it (objects).
  std::vector<int> mLengths;
  // Per open container: the highest array index it stored at (a null
  // stores at the length + 1 without growing it).
  std::vector<int> mIndicesUsed;
  // Per depth: the room new arrays are made with (the last closed array's
  // highest index there, at most kMaxArrayHint).
  static constexpr int kMaxArrayHint = 1024;
  std::vector<int> mArrayHints;
  String mError;
  // Open containers that are an array's element (see CheckRoom).
  int mElementSlots = 0;
  int mCacheIndex = 0;
  std::vector<CachedKey> mKeyCache;
};
