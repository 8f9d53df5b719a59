// The io library on the runtime's buffered files. A file handle is a
// userdata holding the FILE pointer (null once closed) with the registry's
// "FILE*" metatable; its environment table holds the closer that fits how it
// was opened (fclose, pclose, or a refusal for the standard files). The io
// functions' own environment holds the default input and output at 1 and 2.

#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"
#include "scriptvm/lib_results.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kFileType[] = "FILE*";
constexpr int kInput = 1;
constexpr int kOutput = 2;
const char* const kDefaultNames[] = {"input", "output"};

// Raises the argument error "name: error text".
void FileError(lua_State* L, int arg, const char* name) {
  const char* message = lua_pushfstring(L, "%s: %s", name, std::strerror(errno));
  luaL_argerror(L, arg, message);
}

FILE** CheckHandle(lua_State* L, int idx) { return static_cast<FILE**>(luaL_checkudata(L, idx, kFileType)); }

// The open file of the handle at 1.
FILE* CheckOpenFile(lua_State* L) {
  FILE** f = CheckHandle(L, 1);
  if (*f == nullptr) luaL_error(L, "attempt to use a closed file");
  return *f;
}

// A new closed handle on the top; its environment (the running io
// function's) gives it its closer.
FILE** NewHandle(lua_State* L) {
  FILE** f = static_cast<FILE**>(lua_newuserdata(L, sizeof(FILE*)));
  *f = nullptr;
  luaL_getmetatable(L, kFileType);
  lua_setmetatable(L, -2);
  return f;
}

// The default input or output; raises when it has been closed.
FILE* DefaultFile(lua_State* L, int which) {
  lua_rawgeti(L, LUA_ENVIRONINDEX, which);
  FILE* f = *static_cast<FILE**>(lua_touserdata(L, -1));
  if (f == nullptr) luaL_error(L, "standard %s file is closed", kDefaultNames[which - 1]);
  return f;
}

// ---- closers ---------------------------------------------------------------------

int CloseStandard(lua_State* L) {
  lua_pushnil(L);
  lua_pushliteral(L, "cannot close standard file");
  return 2;
}

int ClosePipe(lua_State* L) {
  FILE** f = CheckHandle(L, 1);
  bool ok = pclose(*f) != -1;
  *f = nullptr;
  return svm::PushFileResult(L, ok, nullptr);
}

int CloseFile(lua_State* L) {
  FILE** f = CheckHandle(L, 1);
  bool ok = std::fclose(*f) == 0;
  *f = nullptr;
  return svm::PushFileResult(L, ok, nullptr);
}

// Calls the closer of the handle at 1.
int CloseWithCloser(lua_State* L) {
  lua_getfenv(L, 1);
  lua_getfield(L, -1, "__close");
  lua_CFunction closer = lua_tocfunction(L, -1);
  return closer ? closer(L) : CloseFile(L);
}

int IoClose(lua_State* L) {
  if (lua_isnone(L, 1)) lua_rawgeti(L, LUA_ENVIRONINDEX, kOutput);
  CheckOpenFile(L);
  return CloseWithCloser(L);
}

int HandleGc(lua_State* L) {
  if (*CheckHandle(L, 1) != nullptr) CloseWithCloser(L); // closed ones are left alone
  return 0;
}

int HandleTostring(lua_State* L) {
  FILE* f = *CheckHandle(L, 1);
  if (f == nullptr) lua_pushliteral(L, "file (closed)");
  else lua_pushfstring(L, "file (%p)", static_cast<void*>(f));
  return 1;
}

// ---- opening -------------------------------------------------------------------------

int IoOpen(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const char* mode = luaL_optstring(L, 2, "r");
  FILE** f = NewHandle(L);
  *f = std::fopen(name, mode);
  return *f ? 1 : svm::PushFileResult(L, false, name);
}

// Runs with the pipe closer's environment, which its handles inherit.
int IoPopen(lua_State* L) {
  const char* program = luaL_checkstring(L, 1);
  const char* mode = luaL_optstring(L, 2, "r");
  FILE** f = NewHandle(L);
  std::fflush(nullptr); // what was written so far comes before the program's output
  *f = popen(program, mode);
  return *f ? 1 : svm::PushFileResult(L, false, program);
}

int IoTmpfile(lua_State* L) {
  FILE** f = NewHandle(L);
  *f = std::tmpfile();
  return *f ? 1 : svm::PushFileResult(L, false, nullptr);
}

int IoType(lua_State* L) {
  luaL_checkany(L, 1);
  void* ud = lua_touserdata(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, kFileType);
  if (ud == nullptr || lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1) || !lua_rawequal(L, -2, -1))
    lua_pushnil(L);
  else if (*static_cast<FILE**>(ud) == nullptr) lua_pushliteral(L, "closed file");
  else lua_pushliteral(L, "file");
  return 1;
}

// io.input and io.output: a name opens the file, a handle is taken as it is;
// either becomes the default. Returns the current default.
int SelectDefault(lua_State* L, int which, const char* mode) {
  if (!lua_isnoneornil(L, 1)) {
    if (const char* name = lua_tostring(L, 1)) {
      FILE** f = NewHandle(L);
      *f = std::fopen(name, mode);
      if (*f == nullptr) FileError(L, 1, name);
    } else {
      CheckOpenFile(L);
      lua_pushvalue(L, 1);
    }
    lua_rawseti(L, LUA_ENVIRONINDEX, which);
  }
  lua_rawgeti(L, LUA_ENVIRONINDEX, which);
  return 1;
}

int IoInput(lua_State* L) { return SelectDefault(L, kInput, "r"); }
int IoOutput(lua_State* L) { return SelectDefault(L, kOutput, "w"); }

// ---- reading --------------------------------------------------------------------------

// The next line without its line feed; false at the end of the file with
// nothing read.
bool ReadLine(lua_State* L, FILE* f) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (;;) {
    char* p = luaL_prepbuffer(&b);
    if (std::fgets(p, LUAL_BUFFERSIZE, f) == nullptr) {
      luaL_pushresult(&b);
      return lua_objlen(L, -1) > 0; // a last line without a line feed counts
    }
    size_t len = std::strlen(p);
    if (len == 0 || p[len - 1] != '\n') {
      luaL_addsize(&b, len);
    } else {
      luaL_addsize(&b, len - 1);
      luaL_pushresult(&b);
      return true;
    }
  }
}

// Up to n bytes; false when none could be read (n > 0). They go into one
// block that doubles as it fills (a userdata on the stack, so an error leaves
// it to the collector), then into the string at once: a whole file is copied
// a few times instead of once per merge of buffer pieces.
bool ReadBytes(lua_State* L, FILE* f, size_t n) {
  size_t capacity = n < LUAL_BUFFERSIZE ? n : LUAL_BUFFERSIZE;
  size_t size = 0;
  char* block = static_cast<char*>(lua_newuserdata(L, capacity));
  while (n > 0) {
    if (size == capacity) {
      size_t grown = n < capacity ? capacity + n : capacity * 2;
      char* bigger = static_cast<char*>(lua_newuserdata(L, grown));
      std::memcpy(bigger, block, size);
      lua_replace(L, -2);
      block = bigger;
      capacity = grown;
    }
    size_t want = capacity - size < n ? capacity - size : n;
    size_t got = std::fread(block + size, 1, want, f);
    size += got;
    n -= got;
    if (got < want) break;
  }
  lua_pushlstring(L, block, size);
  lua_replace(L, -2);
  return n == 0 || size > 0;
}

// Takes the next character into text when accept says so; otherwise puts it
// back. Returns whether it was taken.
template <class Accept>
bool TakeIf(FILE* f, std::string& text, Accept accept) {
  int c = std::getc(f);
  if (c != EOF && accept(c)) {
    text += static_cast<char>(c);
    return true;
  }
  if (c != EOF) std::ungetc(c, f);
  return false;
}

bool IsDecimalDigit(int c) { return c >= '0' && c <= '9'; }

// Pushes the number, or nil when none can be read (every read pushes one
// value: the caller replaces the failed one by nil). Reads a decimal number
// only, as formatted input reads "%lf": blanks, a sign, digits with a
// decimal point, an exponent. glibc's own "%lf" would also take hexadecimal
// numbers, "inf" and "nan", which a script's data file must not turn into
// numbers.
bool ReadNumber(lua_State* L, FILE* f) {
  int c;
  do c = std::getc(f);
  while (c != EOF && std::isspace(c));
  if (c != EOF) std::ungetc(c, f);
  const char point = *std::localeconv()->decimal_point;
  std::string text;
  TakeIf(f, text, [](int ch) { return ch == '+' || ch == '-'; });
  bool digits = false;
  while (TakeIf(f, text, IsDecimalDigit)) digits = true;
  if (TakeIf(f, text, [point](int ch) { return ch == point; }))
    while (TakeIf(f, text, IsDecimalDigit)) digits = true;
  if (!digits) {
    lua_pushnil(L);
    return false;
  }
  // An exponent marker without digits stays read, as formatted input
  // leaves it; the number is what came before it.
  if (TakeIf(f, text, [](int ch) { return ch == 'e' || ch == 'E'; })) {
    TakeIf(f, text, [](int ch) { return ch == '+' || ch == '-'; });
    while (TakeIf(f, text, IsDecimalDigit)) {
    }
  }
  lua_pushnumber(L, static_cast<lua_Number>(std::strtod(text.c_str(), nullptr)));
  return true;
}

// Pushes "" unless at the end of the file.
bool AtEndTest(lua_State* L, FILE* f) {
  int c = std::getc(f);
  std::ungetc(c, f);
  lua_pushliteral(L, "");
  return c != EOF;
}

// Reads the formats from argument first on; one result each, nil for the
// first that fails and nothing after it. (As for writing, one value on the
// stack is not a format.)
int ReadFormats(lua_State* L, FILE* f, int first) {
  int nargs = lua_gettop(L) - 1;
  std::clearerr(f);
  bool ok;
  int n;
  if (nargs == 0) {
    ok = ReadLine(L, f);
    n = first + 1;
  } else {
    luaL_checkstack(L, nargs + LUA_MINSTACK, "too many arguments");
    ok = true;
    for (n = first; nargs-- > 0 && ok; ++n) {
      if (lua_type(L, n) == LUA_TNUMBER) {
        size_t count = static_cast<size_t>(lua_tointeger(L, n));
        ok = count == 0 ? AtEndTest(L, f) : ReadBytes(L, f, count);
        continue;
      }
      const char* p = lua_tostring(L, n);
      luaL_argcheck(L, p && p[0] == '*', n, "invalid option");
      switch (p[1]) {
        case 'n': ok = ReadNumber(L, f); break;
        case 'l': ok = ReadLine(L, f); break;
        case 'a':
          ReadBytes(L, f, ~static_cast<size_t>(0)); // the rest, possibly empty
          ok = true;
          break;
        default: return luaL_argerror(L, n, "invalid format");
      }
    }
  }
  if (std::ferror(f)) return svm::PushFileResult(L, false, nullptr);
  if (!ok) {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
  return n - first;
}

int IoRead(lua_State* L) { return ReadFormats(L, DefaultFile(L, kInput), 1); }
int FileRead(lua_State* L) { return ReadFormats(L, CheckOpenFile(L), 2); }

// Upvalues: the handle and whether to close it at the end.
int LinesStep(lua_State* L) {
  FILE* f = *static_cast<FILE**>(lua_touserdata(L, lua_upvalueindex(1)));
  if (f == nullptr) luaL_error(L, "file is already closed");
  bool ok = ReadLine(L, f);
  if (std::ferror(f)) return luaL_error(L, "%s", std::strerror(errno));
  if (ok) return 1;
  if (lua_toboolean(L, lua_upvalueindex(2))) {
    lua_settop(L, 0);
    lua_pushvalue(L, lua_upvalueindex(1));
    CloseWithCloser(L);
  }
  return 0;
}

void PushLinesIterator(lua_State* L, int handle, bool closeAtEnd) {
  lua_pushvalue(L, handle);
  lua_pushboolean(L, closeAtEnd);
  lua_pushcclosure(L, LinesStep, 2);
}

int FileLines(lua_State* L) {
  CheckOpenFile(L);
  PushLinesIterator(L, 1, false);
  return 1;
}

int IoLines(lua_State* L) {
  if (lua_isnoneornil(L, 1)) { // the default input, left open
    lua_settop(L, 0);
    lua_rawgeti(L, LUA_ENVIRONINDEX, kInput);
    return FileLines(L);
  }
  const char* name = luaL_checkstring(L, 1);
  FILE** f = NewHandle(L);
  *f = std::fopen(name, "r");
  if (*f == nullptr) FileError(L, 1, name);
  PushLinesIterator(L, lua_gettop(L), true);
  return 1;
}

// ---- writing and positioning ----------------------------------------------------------

// Writes the arguments from arg on (io.write has the default output pushed
// above them, file:write the handle below them: either way one value more).
int WriteValues(lua_State* L, FILE* f, int arg) {
  int nargs = lua_gettop(L) - 1;
  bool ok = true;
  for (; nargs-- > 0; ++arg) {
    if (lua_type(L, arg) == LUA_TNUMBER) {
      ok = ok && std::fprintf(f, "%.14g", static_cast<double>(lua_tonumber(L, arg))) > 0;
    } else {
      size_t len;
      const char* s = luaL_checklstring(L, arg, &len);
      ok = ok && std::fwrite(s, 1, len, f) == len;
    }
  }
  return svm::PushFileResult(L, ok, nullptr);
}

int IoWrite(lua_State* L) { return WriteValues(L, DefaultFile(L, kOutput), 1); }
int FileWrite(lua_State* L) { return WriteValues(L, CheckOpenFile(L), 2); }

int IoFlush(lua_State* L) { return svm::PushFileResult(L, std::fflush(DefaultFile(L, kOutput)) == 0, nullptr); }
int FileFlush(lua_State* L) { return svm::PushFileResult(L, std::fflush(CheckOpenFile(L)) == 0, nullptr); }

int FileSeek(lua_State* L) {
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  static const char* const kNames[] = {"set", "cur", "end", nullptr};
  FILE* f = CheckOpenFile(L);
  int whence = luaL_checkoption(L, 2, "cur", kNames);
  long offset = luaL_optlong(L, 3, 0);
  if (std::fseek(f, offset, kWhence[whence]) != 0) return svm::PushFileResult(L, false, nullptr);
  lua_pushnumber(L, static_cast<lua_Number>(std::ftell(f)));
  return 1;
}

int FileSetvbuf(lua_State* L) {
  static const int kModes[] = {_IONBF, _IOFBF, _IOLBF};
  static const char* const kNames[] = {"no", "full", "line", nullptr};
  FILE* f = CheckOpenFile(L);
  int mode = luaL_checkoption(L, 2, nullptr, kNames);
  lua_Integer size = luaL_optinteger(L, 3, LUAL_BUFFERSIZE);
  return svm::PushFileResult(L, std::setvbuf(f, nullptr, kModes[mode], static_cast<size_t>(size)) == 0, nullptr);
}

const luaL_Reg kIoFunctions[] = {
    {"close", IoClose},     {"flush", IoFlush},   {"input", IoInput}, {"lines", IoLines},
    {"open", IoOpen},       {"output", IoOutput}, {"popen", IoPopen}, {"read", IoRead},
    {"tmpfile", IoTmpfile}, {"type", IoType},     {"write", IoWrite}, {nullptr, nullptr},
};

const luaL_Reg kFileMethods[] = {
    {"close", IoClose},   {"flush", FileFlush}, {"lines", FileLines},
    {"read", FileRead},   {"seek", FileSeek},   {"setvbuf", FileSetvbuf},
    {"write", FileWrite}, {"__gc", HandleGc},   {"__tostring", HandleTostring},
    {nullptr, nullptr},
};

// A table holding only a closer, as a handle's environment.
void PushCloserTable(lua_State* L, lua_CFunction closer) {
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, closer);
  lua_setfield(L, -2, "__close");
}

// io[name] = a handle on a standard stream (with the refusing closer on the
// top); which > 0 also makes it that default.
void AddStandardFile(lua_State* L, FILE* stream, int which, const char* name) {
  *NewHandle(L) = stream;
  if (which > 0) {
    lua_pushvalue(L, -1);
    lua_rawseti(L, LUA_ENVIRONINDEX, which);
  }
  lua_pushvalue(L, -2);
  lua_setfenv(L, -2);
  lua_setfield(L, -3, name);
}

} // namespace

int svm::PushFileResult(lua_State* L, bool ok, const char* name) {
  int error = errno;
  if (ok) {
    lua_pushboolean(L, 1);
    return 1;
  }
  lua_pushnil(L);
  if (name) lua_pushfstring(L, "%s: %s", name, std::strerror(error));
  else lua_pushstring(L, std::strerror(error));
  lua_pushinteger(L, error);
  return 3;
}

int luaopen_io(lua_State* L) {
  luaL_newmetatable(L, kFileType);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  luaL_register(L, nullptr, kFileMethods);
  lua_pop(L, 1);
  // The io functions' environment: the fclose closer their new handles
  // inherit, and the default files.
  PushCloserTable(L, CloseFile);
  lua_replace(L, LUA_ENVIRONINDEX);
  luaL_register(L, LUA_IOLIBNAME, kIoFunctions);
  PushCloserTable(L, CloseStandard);
  AddStandardFile(L, stdin, kInput, "stdin");
  AddStandardFile(L, stdout, kOutput, "stdout");
  AddStandardFile(L, stderr, 0, "stderr");
  lua_pop(L, 1);
  lua_getfield(L, -1, "popen");
  PushCloserTable(L, ClosePipe);
  lua_setfenv(L, -2);
  lua_pop(L, 1);
  return 1;
}
