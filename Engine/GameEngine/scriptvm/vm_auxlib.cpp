// The auxiliary library, written on the native interface. Each function runs
// as one interface entry, so that an unprotected error in one of its steps
// ends the whole function, not just the step.

#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/vm_api.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_memory.h"
#include "scriptvm/vm_pool.h"
#include "scriptvm/vm_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace svm {

namespace {

// References start at 1, so slot 0 is free to head the list; a head that reads as 0, or as nil,
// which converts to 0, means no free reference is left.
constexpr int kFreeListRef = 0; // t[0] heads the free references

// Turns a negative relative index into a positive one, so it still names the same slot after later
// pushes. Positive indices and pseudo-indices stay as they are: with top at 5, -1 becomes 5.
int AbsoluteIndex(lua_State* L, int idx) { return idx > 0 || idx <= LUA_REGISTRYINDEX ? idx : lua_gettop(L) + idx + 1; }

// Raises an argument error that names the expected type by its tag.
int TagError(lua_State* L, int narg, int tag) { return luaL_typerror(L, narg, lua_typename(L, tag)); }

// ---- files -------------------------------------------------------------------

struct FileCloser {
  // Lets unique_ptr close the file on every return path.
  void operator()(FILE* f) const { std::fclose(f); }
};

struct FileReader {
  FILE* file;
  char buffer[4096];
};

const char* ReadFilePiece(lua_State*, void* ud, size_t* size) {
  auto* r = static_cast<FileReader*>(ud);
  *size = std::feof(r->file) ? 0 : std::fread(r->buffer, 1, sizeof r->buffer, r->file);
  return *size > 0 ? r->buffer : nullptr;
}

// The loader of a state without one of its own: the file from disk.
int LoadFileFromDisk(lua_State* L, const char* name) {
  // The chunk name "@name" sits at nameIndex while lua_load runs and is removed afterwards,
  // leaving only the chunk or the error message.
  int nameIndex = lua_gettop(L) + 1;
  lua_pushfstring(L, "@%s", name);
  // A null name opens nothing and ends in "cannot open".
  std::unique_ptr<FILE, FileCloser> file(name ? std::fopen(name, "rb") : nullptr);
  if (!file) {
    lua_pushfstring(L, "cannot open %s", name);
    // The message was pushed above the name; removing the name leaves only the message.
    lua_remove(L, nameIndex);
    return LUA_ERRFILE;
  }
  auto reader = std::make_unique<FileReader>();
  reader->file = file.get();
  int status = lua_load(L, ReadFilePiece, reader.get(), lua_tostring(L, nameIndex));
  // A read error overrides the load status: everything above the name is dropped and the message
  // is pushed in its place.
  if (std::ferror(file.get())) {
    lua_settop(L, nameIndex);
    lua_pushfstring(L, "cannot read %s", name);
    status = LUA_ERRFILE;
  }
  lua_remove(L, nameIndex);
  return status;
}

struct BufferReader {
  const char* data;
  size_t size;
};

// The first call hands over the whole buffer; later calls give size 0 and null. An empty buffer
// ends the stream at once.
const char* ReadBufferOnce(lua_State*, void* ud, size_t* size) {
  auto* r = static_cast<BufferReader*>(ud);
  *size = r->size;
  r->size = 0;
  return *size > 0 ? r->data : nullptr;
}

// ---- buffers -----------------------------------------------------------------

size_t BufferUsed(const luaL_Buffer* B) { return static_cast<size_t>(B->p - B->area); }
size_t BufferFree(const luaL_Buffer* B) { return static_cast<size_t>(B->end - B->p); }

// The block holds the string header, the text, and one byte for the terminating NUL.
size_t TextBlockSize(size_t capacity) { return sizeof(StringObject) + capacity + 1; }

// Gives the buffer room for n more bytes, at least doubling its room: past
// the buffer's own array the text moves into a string's block, which then
// grows in place or moves.
void GrowBuffer(luaL_Buffer* B, size_t n) {
  lua_State* L = B->L;
  size_t used = BufferUsed(B);
  size_t capacity = static_cast<size_t>(B->end - B->area);
  // Refuses growth that would overflow size_t once the header and the bytes in use are added.
  if (n >= kMaxSizeT - sizeof(StringObject) - used) RunError(L, "string length overflow");
  size_t wanted = used + n;
  // Room at least doubles: with capacity 512, 500 bytes used and n = 20, wanted is 520, which
  // becomes 1024. Doubling is skipped when it would overflow.
  if (wanted < 2 * capacity && capacity < (kMaxSizeT - sizeof(StringObject)) / 2) wanted = 2 * capacity;
  StringObject* text;
  if (B->text == nullptr) {
    // On the first growth the text is copied out of the inline array into a new uninterned string
    // block.
    text = NewUninternedString(L, wanted);
    std::memcpy(text->data(), B->buffer, used);
  } else {
    // Later growth reallocates the existing block, and the text moves with it.
    text = static_cast<StringObject*>(Reallocate(L, B->text, TextBlockSize(capacity), TextBlockSize(wanted)));
  }
  B->text = text;
  B->area = text->data();
  B->p = B->area + used;
  B->end = B->area + wanted;
}

// ---- default state -------------------------------------------------------------

// An error value without text would hand printf a null text; the line reads
// "(null)" for it, as the C runtimes print one.
int StandardPanic(lua_State* L) {
  // Reads the error value on top; this gives null unless it is a string or a number.
  const char* msg = lua_tostring(L, -1);
  std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", msg ? msg : "(null)");
  return 0;
}

} // namespace

} // namespace svm

using namespace svm;

// Once set, LoadNamedFile loads through this loader instead of reading from disk; a null loader
// brings back disk loading.
void SetScriptFileLoader(lua_State* L, ScriptFileLoader loader) { G(L)->scriptFileLoader = loader; }

// ---- registration ----------------------------------------------------------------

void luaL_openlib(lua_State* L, const char* libname, const luaL_Reg* l, int nup) {
  // With a libname, the library table is found or made in _LOADED and in the globals. Each
  // function is set into it as a closure over copies of the nup values on top; those values are
  // then popped, leaving the table on top. Without a libname, the table just below the upvalues
  // receives the functions.
  Guarded(L, [&] {
    if (libname) {
      int size = 0;
      // The function count serves as the size hint for a newly made table.
      for (const luaL_Reg* r = l; r->name; ++r) ++size;
      luaL_findtable(L, LUA_REGISTRYINDEX, "_LOADED", 1);
      lua_getfield(L, -1, libname);
      if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        // luaL_findtable returns non-null when some part of the name holds something other than a
        // table.
        if (luaL_findtable(L, LUA_GLOBALSINDEX, libname, size) != nullptr)
          luaL_error(L, "name conflict for module '%s'", libname);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, libname); // _LOADED[libname] = the table
      }
      lua_remove(L, -2);         // _LOADED
      // Putting the table below the upvalues keeps the upvalues on top for copying.
      lua_insert(L, -(nup + 1)); // the table goes below the upvalues
    }
    for (; l->name; ++l) {
      // Each closure gets its own copies: pushing -nup nup times copies the upvalues in order.
      // With T u1 u2 and nup = 2, u1 is copied first, then u2.
      for (int i = 0; i < nup; ++i) lua_pushvalue(L, -nup);
      lua_pushcclosure(L, l->func, nup);
      // After lua_pushcclosure consumes its copies, the library table is at -(nup + 2).
      lua_setfield(L, -(nup + 2), l->name);
    }
    lua_pop(L, nup);
  });
}

void luaL_register(lua_State* L, const char* libname, const luaL_Reg* l) { luaL_openlib(L, libname, l, 0); }

// Walks a dotted name from the value at idx, creating any missing table; "a.b" makes a, then b
// inside it. On success the last table is left pushed and null is returned. If a part holds a
// non-table, nothing is left pushed and the rest of the name from that part is returned.
const char* luaL_findtable(lua_State* L, int idx, const char* fname, int szhint) {
  return Guarded(L, [&]() -> const char* {
    lua_pushvalue(L, idx);
    const char* e;
    do {
      e = std::strchr(fname, '.');
      if (e == nullptr) e = fname + std::strlen(fname);
      lua_pushlstring(L, fname, static_cast<size_t>(e - fname));
      lua_rawget(L, -2);
      if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        // Intermediate tables are sized for one entry; the last one uses szhint.
        lua_createtable(L, 0, *e == '.' ? 1 : szhint);
        lua_pushlstring(L, fname, static_cast<size_t>(e - fname));
        lua_pushvalue(L, -2);
        lua_settable(L, -4);
      } else if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return fname; // this part holds something else
      }
      // The parent is removed, so the table just found takes its place for the next part.
      lua_remove(L, -2);
      fname = e + 1;
    } while (*e == '.');
    return nullptr;
  });
}

// ---- metatables --------------------------------------------------------------------

int luaL_newmetatable(lua_State* L, const char* tname) {
  return Guarded(L, [&] {
    lua_getfield(L, LUA_REGISTRYINDEX, tname);
    // An existing entry is left pushed and 0 is returned; otherwise a new table is registered
    // under tname, pushed, and 1 is returned.
    if (!lua_isnil(L, -1)) return 0;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, tname);
    return 1;
  });
}

int luaL_getmetafield(lua_State* L, int obj, const char* e) {
  return Guarded(L, [&] {
    // The field is read raw, with no metamethods, and is pushed only when it is present.
    if (!lua_getmetatable(L, obj)) return 0;
    lua_pushstring(L, e);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 2);
      return 0;
    }
    lua_remove(L, -2);
    return 1;
  });
}

int luaL_callmeta(lua_State* L, int obj, const char* e) {
  return Guarded(L, [&] {
    // Made absolute because luaL_getmetafield pushes a value, which would shift a relative index.
    obj = AbsoluteIndex(L, obj);
    if (!luaL_getmetafield(L, obj, e)) return 0;
    lua_pushvalue(L, obj);
    // The metamethod is called with the object and leaves one result on the stack.
    lua_call(L, 1, 1);
    return 1;
  });
}

void* luaL_checkudata(lua_State* L, int ud, const char* tname) {
  return Guarded(L, [&]() -> void* {
    // The check passes only when the userdata's metatable is the very table the registry holds
    // under tname.
    if (lua_type(L, ud) == LUA_TUSERDATA && lua_getmetatable(L, ud)) {
      lua_getfield(L, LUA_REGISTRYINDEX, tname);
      bool same = lua_rawequal(L, -1, -2);
      lua_pop(L, 2);
      if (same) return lua_touserdata(L, ud);
    }
    luaL_typerror(L, ud, tname);
    return nullptr;
  });
}

// ---- argument checks ---------------------------------------------------------------

int luaL_argerror(lua_State* L, int numarg, const char* extramsg) {
  return Guarded(L, [&] {
    lua_Debug ar;
    // With no calling frame, the message names no function.
    if (!lua_getstack(L, 0, &ar)) return luaL_error(L, "bad argument #%d (%s)", numarg, extramsg);
    lua_getinfo(L, "n", &ar);
    if (std::strcmp(ar.namewhat, "method") == 0) {
      --numarg; // the object is not counted
      // For a method, argument 1 is self, so the error blames self instead.
      if (numarg == 0) return luaL_error(L, "calling '%s' on bad self (%s)", ar.name, extramsg);
    }
    return luaL_error(L, "bad argument #%d to '%s' (%s)", numarg, ar.name ? ar.name : "?", extramsg);
  });
}

int luaL_typerror(lua_State* L, int narg, const char* tname) {
  return Guarded(L, [&] {
    // The message is pushed and left on the stack, and luaL_argerror raises with it.
    const char* msg = lua_pushfstring(L, "%s expected, got %s", tname, luaL_typename(L, narg));
    return luaL_argerror(L, narg, msg);
  });
}

void luaL_checktype(lua_State* L, int narg, int t) {
  if (lua_type(L, narg) != t) TagError(L, narg, t);
}

void luaL_checkany(lua_State* L, int narg) {
  if (lua_type(L, narg) == LUA_TNONE) luaL_argerror(L, narg, "value expected");
}

const char* luaL_checklstring(lua_State* L, int numArg, size_t* l) {
  if (IsString(IndexToAddress(L, numArg))) return lua_tolstring(L, numArg, l); // cannot raise
  return Guarded(L, [&] {
    const char* s = lua_tolstring(L, numArg, l);
    if (s == nullptr) TagError(L, numArg, LUA_TSTRING);
    return s;
  });
}

const char* luaL_optlstring(lua_State* L, int numArg, const char* def, size_t* l) {
  // A missing or nil argument gives def, with its length, or 0 for a null def.
  if (lua_isnoneornil(L, numArg)) {
    if (l) *l = def ? std::strlen(def) : 0;
    return def;
  }
  return luaL_checklstring(L, numArg, l);
}

lua_Number luaL_checknumber(lua_State* L, int numArg) {
  // A number argument cannot raise: no interface entry to guard.
  const TaggedValue* o = IndexToAddress(L, numArg);
  if (o->tt == TNumber) return o->v.n;
  return Guarded(L, [&] {
    lua_Number d = lua_tonumber(L, numArg);
    // lua_tonumber gives 0 for a value that does not convert, so only a zero result needs
    // lua_isnumber to tell a real 0 such as "0" from a failure.
    if (d == 0 && !lua_isnumber(L, numArg)) TagError(L, numArg, LUA_TNUMBER);
    return d;
  });
}

lua_Number luaL_optnumber(lua_State* L, int nArg, lua_Number def) { return luaL_opt(L, luaL_checknumber, nArg, def); }

lua_Integer luaL_checkinteger(lua_State* L, int numArg) {
  if (IndexToAddress(L, numArg)->tt == TNumber) return lua_tointeger(L, numArg); // cannot raise
  return Guarded(L, [&] {
    lua_Integer d = lua_tointeger(L, numArg);
    if (d == 0 && !lua_isnumber(L, numArg)) TagError(L, numArg, LUA_TNUMBER);
    return d;
  });
}

lua_Integer luaL_optinteger(lua_State* L, int nArg, lua_Integer def) {
  return luaL_opt(L, luaL_checkinteger, nArg, def);
}

int luaL_checkoption(lua_State* L, int narg, const char* def, const char* const lst[]) {
  return Guarded(L, [&] {
    // A null def makes the argument required.
    const char* name = def ? luaL_optstring(L, narg, def) : luaL_checkstring(L, narg);
    // The option list ends at a null entry. The result is the position of the match.
    for (int i = 0; lst[i]; ++i)
      if (std::strcmp(lst[i], name) == 0) return i;
    return luaL_argerror(L, narg, lua_pushfstring(L, "invalid option '%s'", name));
  });
}

void luaL_checkstack(lua_State* L, int sz, const char* msg) {
  if (!lua_checkstack(L, sz)) luaL_error(L, "stack overflow (%s)", msg);
}

// ---- errors ------------------------------------------------------------------------

void luaL_where(lua_State* L, int lvl) {
  Guarded(L, [&] {
    lua_Debug ar;
    // lvl counts frames up from the running one. A frame without line information, such as a
    // native function, gives an empty prefix.
    if (lua_getstack(L, lvl, &ar)) {
      lua_getinfo(L, "Sl", &ar);
      if (ar.currentline > 0) {
        lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
        return;
      }
    }
    lua_pushliteral(L, "");
  });
}

int luaL_error(lua_State* L, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int result = Guarded(L, [&] {
    // The "source:line: " prefix is joined to the message, and lua_error raises the result.
    luaL_where(L, 1);
    lua_pushvfstring(L, fmt, args);
    lua_concat(L, 2);
    return lua_error(L);
  });
  va_end(args);
  return result;
}

// ---- references ----------------------------------------------------------------------

int luaL_ref(lua_State* L, int t) {
  return Guarded(L, [&] {
    t = AbsoluteIndex(L, t);
    // Storing nil takes no slot: the value is popped and LUA_REFNIL is returned.
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      return LUA_REFNIL;
    }
    lua_rawgeti(L, t, kFreeListRef);
    int ref = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    if (ref != 0) {
      // A free slot holds the number of the next free reference, which becomes the new head.
      lua_rawgeti(L, t, ref); // the next free reference becomes the head
      lua_rawseti(L, t, kFreeListRef);
    } else {
      // With no free reference, the new one goes just past the end: with t[1..3] in use, it is 4.
      ref = static_cast<int>(lua_objlen(L, t)) + 1;
    }
    // The value on top is popped into the reference's slot.
    lua_rawseti(L, t, ref);
    return ref;
  });
}

void luaL_unref(lua_State* L, int t, int ref) {
  // Negative references, which hold no slot, are ignored.
  if (ref < 0) return;
  Guarded(L, [&] {
    t = AbsoluteIndex(L, t);
    lua_rawgeti(L, t, kFreeListRef);
    // The freed slot keeps the old head and ref becomes the new head, so the latest freed
    // reference is the first reused.
    lua_rawseti(L, t, ref); // t[ref] = the old head
    lua_pushinteger(L, ref);
    lua_rawseti(L, t, kFreeListRef);
  });
}

// ---- loading -------------------------------------------------------------------------

int luaL_loadfile(lua_State* L, const char* filename) {
  // A null filename passes length 0.
  return LoadNamedFile(L, filename, filename ? std::strlen(filename) : 0);
}

int LoadNamedFile(lua_State* L, const char* name, size_t length) {
  return Guarded(L, [&] {
    ScriptFileLoader loader = G(L)->scriptFileLoader;
    return loader ? loader(L, name, length) : LoadFileFromDisk(L, name);
  });
}

int luaL_loadbuffer(lua_State* L, const char* buff, size_t sz, const char* name) {
  // The reader hands over the whole buffer in one piece.
  BufferReader r{buff, sz};
  return lua_load(L, ReadBufferOnce, &r, name);
}

// The source text itself serves as the chunk name.
int luaL_loadstring(lua_State* L, const char* s) { return luaL_loadbuffer(L, s, std::strlen(s), s); }

// ---- state and text ----------------------------------------------------------------------

lua_State* luaL_newstate() {
  SmallBlockPool* pool = SmallBlockPool::Create();
  if (pool == nullptr) return nullptr;
  // The pool serves as the allocator. If the state cannot be made, the pool is destroyed here,
  // since the state never took it over.
  lua_State* L = lua_newstate(SmallBlockPool::Allocate, pool);
  if (L == nullptr) {
    SmallBlockPool::Destroy(pool);
    return nullptr;
  }
  G(L)->releaseAllocator = SmallBlockPool::Destroy; // the pool goes with the state
  // Unprotected errors print their message through StandardPanic.
  lua_atpanic(L, StandardPanic);
  return L;
}

// Replaces each occurrence of p in s with r, scanning left to right without overlap. "a.b.c" with
// p "." and r "::" gives "a::b::c". The result is pushed and its text returned.
const char* luaL_gsub(lua_State* L, const char* s, const char* p, const char* r) {
  return Guarded(L, [&] {
    size_t patternLength = std::strlen(p);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    const char* wild;
    // An empty pattern would match forever: the text stays as it is.
    while (patternLength > 0 && (wild = std::strstr(s, p)) != nullptr) {
      luaL_addlstring(&b, s, static_cast<size_t>(wild - s));
      luaL_addstring(&b, r);
      s = wild + patternLength;
    }
    luaL_addstring(&b, s);
    luaL_pushresult(&b);
    return lua_tostring(L, -1);
  });
}

// ---- buffers -------------------------------------------------------------------------------

luaL_Buffer::~luaL_Buffer() {
  // Frees the heap block if the buffer still owns one; luaL_pushresult clears text when it hands
  // the block over.
  if (text) Reallocate(L, text, TextBlockSize(static_cast<size_t>(end - area)), 0);
}

void luaL_buffinit(lua_State* L, luaL_Buffer* B) {
  B->L = L;
  // Writing starts in the inline array; a heap block appears only when that array fills.
  B->p = B->area = B->buffer;
  B->end = B->buffer + LUAL_BUFFERSIZE;
  B->text = nullptr;
}

char* luaL_prepbuffer(luaL_Buffer* B) {
  // Makes sure there are LUAL_BUFFERSIZE free bytes and returns the write position.
  if (BufferFree(B) < LUAL_BUFFERSIZE) Guarded(B->L, [&] { GrowBuffer(B, LUAL_BUFFERSIZE); });
  return B->p;
}

void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l) {
  // Grows only when l exceeds the free room.
  if (l > BufferFree(B)) Guarded(B->L, [&] { GrowBuffer(B, l); });
  if (l > 0) std::memcpy(B->p, s, l);
  B->p += l;
}

void luaL_addstring(luaL_Buffer* B, const char* s) { luaL_addlstring(B, s, std::strlen(s)); }

void luaL_addvalue(luaL_Buffer* B) {
  Guarded(B->L, [&] {
    lua_State* L = B->L;
    size_t len;
    // The text is copied before the value is popped, while the stack still holds it.
    const char* s = lua_tolstring(L, -1, &len);
    if (len > BufferFree(B)) GrowBuffer(B, len);
    std::memcpy(B->p, s, len);
    B->p += len;
    lua_pop(L, 1);
  });
}

void luaL_pushresult(luaL_Buffer* B) {
  Guarded(B->L, [&] {
    lua_State* L = B->L;
    if (B->text == nullptr) {
      // A text that never left the inline array becomes an ordinary pushed string.
      lua_pushlstring(L, B->buffer, BufferUsed(B));
    } else {
      CheckGC(L);
      // The block shrinks to the text, which becomes the string (or gives
      // way to the equal one already interned).
      size_t len = BufferUsed(B);
      // The block is shrunk to the exact length plus the NUL written next.
      auto* text = static_cast<StringObject*>(
          Reallocate(L, B->text, TextBlockSize(static_cast<size_t>(B->end - B->area)), TextBlockSize(len)));
      B->text = nullptr;
      text->len = static_cast<uint32_t>(len);
      text->data()[len] = '\0';
      text->marked = CurrentWhite(G(L)); // a collection may have turned white over since it was made
      // InternString gives back the string to push, which may be an equal one already interned.
      SetString(L->top, InternString(L, text));
      ++L->top;
    }
    // The buffer starts again, empty.
    B->p = B->area = B->buffer;
    B->end = B->buffer + LUAL_BUFFERSIZE;
  });
}
