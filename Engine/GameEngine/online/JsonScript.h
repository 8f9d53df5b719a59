#pragma once
// JSON text and script values, both ways. Symbols travel as the tagged
// string "#symbol:" + 16 upper-case hex digits of their CRC; other script
// objects as "#scriptObject:" + one character, their kind's code.
#include "core/String.h"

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

  // True with the value on top of L's stack; false with yajl's message in
  // mError (partly built tables may be left on the stack). Integer keys
  // ("12", "") become number keys; "#symbol:" + hex becomes the Symbol.
  bool Parse(const String& json);

  enum State : int { eValue = 1, eArray = 2, eObject = 3, eBottom = 4 };

  lua_State* mpState;
  std::vector<int> mStates;
  String mError;
  unsigned mEvents = 0;
};
