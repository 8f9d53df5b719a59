// The os library on the runtime's time, process, environment and locale
// functions. Times are the runtime's 64-bit seconds carried in script
// numbers, so present-day values round to multiples of 128 seconds.

#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"
#include "scriptvm/lib_results.h"

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

constexpr size_t kDateItemBuffer = 200;

int OsExecute(lua_State* L) {
  // With no argument, system(nullptr) only reports whether a command processor exists (nonzero
  // when one does) and runs nothing; otherwise the pushed number is whatever system returns for
  // the command.
  lua_pushinteger(L, std::system(luaL_optstring(L, 1, nullptr)));
  return 1;
}

int OsRemove(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  return svm::PushFileResult(L, std::remove(name) == 0, name);
}

int OsRename(lua_State* L) {
  const char* from = luaL_checkstring(L, 1);
  const char* to = luaL_checkstring(L, 2);
  // On failure the error text names the source path, not the destination.
  return svm::PushFileResult(L, std::rename(from, to) == 0, from);
}

// mkstemp creates the file as it names it, so no other process can take the
// name between the two.
int OsTmpname(lua_State* L) {
  // mkstemp rewrites the six trailing X's in place, so the name must be a writable array rather
  // than a pointer to a literal.
  char name[] = "/tmp/lua_XXXXXX";
  int fd = mkstemp(name);
  if (fd == -1) return luaL_error(L, "unable to generate a unique filename");
  // Only the name is handed back; the descriptor is closed at once, leaving an empty file at that
  // path.
  close(fd);
  lua_pushstring(L, name);
  return 1;
}

int OsGetenv(lua_State* L) {
  lua_pushstring(L, std::getenv(luaL_checkstring(L, 1))); // nil when unset
  return 1;
}

// When set, os.clock reports what this source returns instead of processor time; being atomic,
// SetOsClockSource may swap it while scripts read it.
std::atomic<svm::OsClockSource> gOsClockSource{nullptr};

int OsClock(lua_State* L) {
  const svm::OsClockSource source = gOsClockSource.load(std::memory_order_relaxed);
  // Without a source this is processor time in seconds: a clock() of 2500000 with CLOCKS_PER_SEC
  // 1000000 gives 2.5.
  lua_pushnumber(L, static_cast<lua_Number>(source ? source() : static_cast<double>(std::clock()) / CLOCKS_PER_SEC));
  return 1;
}

// ---- dates and times -------------------------------------------------------------

// A script number as a runtime time; false when it lies beyond 64 bits.
bool ToTime(lua_Number n, std::time_t* t) {
  double d = static_cast<double>(n);
  // The bounds sit just inside plus or minus 2^63 (about 9.22e18), so the cast cannot overflow a
  // 64-bit time_t; NaN fails both comparisons and is refused too.
  if (!(d > -9.2e18 && d < 9.2e18)) return false;
  *t = static_cast<std::time_t>(d);
  return true;
}

void SetOsIntField(lua_State* L, const char* key, int value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, key);
}

int OsDate(lua_State* L) {
  const char* format = luaL_optstring(L, 1, "%c");
  std::time_t t = std::time(nullptr);
  // An absent or nil second argument means the current time; a time beyond 64 bits gives nil
  // rather than an error.
  if (!lua_isnoneornil(L, 2) && !ToTime(luaL_checknumber(L, 2), &t)) {
    lua_pushnil(L);
    return 1;
  }
  std::tm broken{};
  bool ok;
  // A leading '!' selects UTC and is skipped, so "!*t" builds the table in UTC.
  if (*format == '!') {
    ok = gmtime_r(&t, &broken) != nullptr;
    ++format;
  } else {
    ok = localtime_r(&t, &broken) != nullptr;
  }
  if (!ok) {
    lua_pushnil(L);
  } else if (std::strcmp(format, "*t") == 0) {
    // Nine slots: eight integer fields plus isdst.
    lua_createtable(L, 0, 9);
    SetOsIntField(L, "sec", broken.tm_sec);
    SetOsIntField(L, "min", broken.tm_min);
    SetOsIntField(L, "hour", broken.tm_hour);
    SetOsIntField(L, "day", broken.tm_mday);
    // The broken-down time counts months and week and year days from 0 and years from 1900; the
    // table counts from 1 and gives full years, so tm_mon 0 becomes month 1.
    SetOsIntField(L, "month", broken.tm_mon + 1);
    SetOsIntField(L, "year", broken.tm_year + 1900);
    SetOsIntField(L, "wday", broken.tm_wday + 1);
    SetOsIntField(L, "yday", broken.tm_yday + 1);
    if (broken.tm_isdst >= 0) { // absent when unknown
      lua_pushboolean(L, broken.tm_isdst);
      lua_setfield(L, -2, "isdst");
    }
  } else {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (const char* s = format; *s; ++s) {
      if (*s != '%' || s[1] == '\0') {
        luaL_addchar(&b, *s);
        continue;
      }
      // Each conversion goes to strftime alone as '%' plus one character; any characters after it
      // are copied literally on later turns of the loop.
      char conversion[] = {'%', *++s, '\0'};
      char item[kDateItemBuffer];
      size_t n = std::strftime(item, sizeof item, conversion, &broken);
      luaL_addlstring(&b, item, n);
    }
    luaL_pushresult(&b);
  }
  return 1;
}

// A field of the date table; a missing one takes the default, or raises when
// it is required (defaultValue < 0).
int DateField(lua_State* L, const char* key, int defaultValue) {
  lua_getfield(L, -1, key);
  int value;
  // lua_isnumber also accepts numeric strings, which then count as present.
  if (lua_isnumber(L, -1)) {
    value = lua_tointeger(L, -1);
  } else {
    // luaL_error does not return, so only optional fields reach the default.
    if (defaultValue < 0) luaL_error(L, "field '%s' missing in date table", key);
    value = defaultValue;
  }
  lua_pop(L, 1);
  return value;
}

int OsTime(lua_State* L) {
  std::time_t t;
  if (lua_isnoneornil(L, 1)) {
    t = std::time(nullptr);
  } else {
    luaL_checktype(L, 1, LUA_TTABLE);
    // Extra arguments are dropped so the table stays at -1 for DateField's lookups.
    lua_settop(L, 1);
    std::tm broken{};
    broken.tm_sec = DateField(L, "sec", 0);
    broken.tm_min = DateField(L, "min", 0);
    // A missing hour means noon and missing seconds or minutes mean 0; day, month and year pass -1
    // and so are required.
    broken.tm_hour = DateField(L, "hour", 12);
    broken.tm_mday = DateField(L, "day", -1);
    broken.tm_mon = DateField(L, "month", -1) - 1;
    broken.tm_year = DateField(L, "year", -1) - 1900;
    lua_getfield(L, -1, "isdst");
    // A nil isdst becomes -1, letting mktime decide whether daylight time applies.
    broken.tm_isdst = lua_isnil(L, -1) ? -1 : lua_toboolean(L, -1);
    lua_pop(L, 1);
    // mktime normalises out-of-range fields, so month 13 becomes January of the following year;
    // its -1 for failure turns into nil below.
    t = std::mktime(&broken);
  }
  if (t == static_cast<std::time_t>(-1)) lua_pushnil(L);
  else lua_pushnumber(L, static_cast<lua_Number>(t));
  return 1;
}

int OsDifftime(lua_State* L) {
  // Both times are truncated toward zero before subtracting: 10.9 and 3.2 give 7.
  double later = std::trunc(static_cast<double>(luaL_checknumber(L, 1)));
  double earlier = std::trunc(static_cast<double>(luaL_optnumber(L, 2, 0)));
  lua_pushnumber(L, static_cast<lua_Number>(later - earlier));
  return 1;
}

// ---- locale and process ------------------------------------------------------------

int OsSetlocale(lua_State* L) {
  static const int kCategories[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
  static const char* const kNames[] = {"all", "collate", "ctype", "monetary", "numeric", "time", nullptr};
  const char* locale = luaL_optstring(L, 1, nullptr);
  // The option's index in kNames picks the matching entry of kCategories, "all" by default; a null
  // locale only queries, and a refused request pushes nil.
  int category = luaL_checkoption(L, 2, "all", kNames);
  lua_pushstring(L, std::setlocale(kCategories[category], locale));
  return 1;
}

// std::exit runs atexit handlers and flushes stdio without closing the script state, and never
// returns.
int OsExit(lua_State* L) { std::exit(luaL_optint(L, 1, EXIT_SUCCESS)); }

const luaL_Reg kOsFunctions[] = {
    {"clock", OsClock},         {"date", OsDate},     {"difftime", OsDifftime}, {"execute", OsExecute},
    {"exit", OsExit},           {"getenv", OsGetenv}, {"remove", OsRemove},     {"rename", OsRename},
    {"setlocale", OsSetlocale}, {"time", OsTime},     {"tmpname", OsTmpname},   {nullptr, nullptr},
};

} // namespace

int luaopen_os(lua_State* L) {
  luaL_register(L, LUA_OSLIBNAME, kOsFunctions);
  return 1;
}

// A null source restores the processor-time fallback in os.clock.
void svm::SetOsClockSource(OsClockSource source) { gOsClockSource.store(source, std::memory_order_relaxed); }
