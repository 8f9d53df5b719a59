// The string library: byte-string functions, pattern matching by recursive
// backtracking over the pattern text, and formatted output. Every string
// gets a metatable whose "__index" is the string table, so s:upper() works.

#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"
#include "scriptvm/vm_state.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A position argument: negative counts from the end (-1 is the last byte);
// still negative after that it becomes 0.
int64_t RelativePosition(lua_Integer pos, size_t len) {
  int64_t p = pos;
  if (p < 0) p += static_cast<int64_t>(len) + 1;
  return p >= 0 ? p : 0;
}

// ---- simple functions ------------------------------------------------------------

int StrLen(lua_State* L) {
  size_t len;
  luaL_checklstring(L, 1, &len);
  lua_pushinteger(L, static_cast<lua_Integer>(len));
  return 1;
}

int StrSub(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  int64_t first = RelativePosition(luaL_checkinteger(L, 2), len);
  int64_t last = RelativePosition(luaL_optinteger(L, 3, -1), len);
  if (first < 1) first = 1;
  if (last > static_cast<int64_t>(len)) last = static_cast<int64_t>(len);
  if (first <= last) lua_pushlstring(L, s + first - 1, static_cast<size_t>(last - first + 1));
  else lua_pushliteral(L, "");
  return 1;
}

int StrReverse(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (len > 0) luaL_addchar(&b, s[--len]);
  luaL_pushresult(&b);
  return 1;
}

int ToLower(int c) { return std::tolower(c); }
int ToUpper(int c) { return std::toupper(c); }

// Maps every byte through the runtime's case mapping (the current locale).
template <int (*Map)(int)>
int StrMapCase(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (size_t i = 0; i < len; ++i) luaL_addchar(&b, Map(static_cast<unsigned char>(s[i])));
  luaL_pushresult(&b);
  return 1;
}

int StrRep(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  lua_Integer n = luaL_checkinteger(L, 2);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  if (len > 0)
    for (; n > 0; --n) luaL_addlstring(&b, s, len);
  luaL_pushresult(&b);
  return 1;
}

int StrByte(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  int64_t first = RelativePosition(luaL_optinteger(L, 2, 1), len);
  int64_t last = RelativePosition(luaL_optinteger(L, 3, static_cast<lua_Integer>(first)), len);
  if (first < 1) first = 1;
  if (last > static_cast<int64_t>(len)) last = static_cast<int64_t>(len);
  if (first > last) return 0;
  int64_t count = last - first + 1;
  if (count >= INT32_MAX) return luaL_error(L, "string slice too long");
  int n = static_cast<int>(count);
  luaL_checkstack(L, n, "string slice too long");
  for (int i = 0; i < n; ++i) lua_pushinteger(L, static_cast<unsigned char>(s[first - 1 + i]));
  return n;
}

int StrChar(lua_State* L) {
  int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    int c = luaL_checkint(L, i);
    luaL_argcheck(L, static_cast<unsigned char>(c) == c, i, "invalid value");
    luaL_addchar(&b, static_cast<unsigned char>(c));
  }
  luaL_pushresult(&b);
  return 1;
}

int DumpWriter(lua_State*, const void* p, size_t size, void* ud) {
  luaL_addlstring(static_cast<luaL_Buffer*>(ud), static_cast<const char*>(p), size);
  return 0;
}

int StrDump(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_settop(L, 1); // the function stays anchored below the buffer's pieces
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  if (lua_dump(L, DumpWriter, &b) != 0) return luaL_error(L, "unable to dump given function");
  luaL_pushresult(&b);
  return 1;
}

// ---- pattern matching ----------------------------------------------------------------

constexpr int kMaxCaptures = 32;
constexpr ptrdiff_t kCaptureOpen = -1;
constexpr ptrdiff_t kCapturePosition = -2;
// Each quantified item and capture nests the matcher one level deeper; a
// pattern long enough to exhaust the native stack is refused instead.
constexpr int kMaxMatchDepth = 2000;
constexpr char kSpecials[] = "^$*+?.([%-";

// The C runtime's character classes for the current locale. With glibc they
// are read from its class table (what its ctype macros read), fetched once
// per match instead of a library call per byte; elsewhere <cctype>.
struct CharClasses {
#if defined(__GLIBC__)
  const unsigned short* table = *__ctype_b_loc();
  bool Alpha(int c) const { return table[c] & _ISalpha; }
  bool Cntrl(int c) const { return table[c] & _IScntrl; }
  bool Digit(int c) const { return table[c] & _ISdigit; }
  bool Lower(int c) const { return table[c] & _ISlower; }
  bool Punct(int c) const { return table[c] & _ISpunct; }
  bool Space(int c) const { return table[c] & _ISspace; }
  bool Upper(int c) const { return table[c] & _ISupper; }
  bool Alnum(int c) const { return table[c] & _ISalnum; }
  bool Xdigit(int c) const { return table[c] & _ISxdigit; }
  // The table bit of a class letter (lower case), 0 for other letters.
  static constexpr unsigned short MaskOf(int letter) {
    switch (letter) {
      case 'a': return _ISalpha;
      case 'c': return _IScntrl;
      case 'd': return _ISdigit;
      case 'l': return _ISlower;
      case 'p': return _ISpunct;
      case 's': return _ISspace;
      case 'u': return _ISupper;
      case 'w': return _ISalnum;
      case 'x': return _ISxdigit;
      default: return 0;
    }
  }
#else
  bool Alpha(int c) const { return std::isalpha(c); }
  bool Cntrl(int c) const { return std::iscntrl(c); }
  bool Digit(int c) const { return std::isdigit(c); }
  bool Lower(int c) const { return std::islower(c); }
  bool Punct(int c) const { return std::ispunct(c); }
  bool Space(int c) const { return std::isspace(c); }
  bool Upper(int c) const { return std::isupper(c); }
  bool Alnum(int c) const { return std::isalnum(c); }
  bool Xdigit(int c) const { return std::isxdigit(c); }
#endif
};

struct MatchState {
  CharClasses classes;
  const char* src;    // subject start
  const char* srcEnd; // subject end
  const char* pat;    // pattern start (after an anchor)
  const char* patEnd; // pattern end
  lua_State* L;
  int depth;
  int level; // captures opened so far
  struct {
    const char* init;
    ptrdiff_t len; // kCaptureOpen or kCapturePosition when not a text
  } capture[kMaxCaptures];
};

const char* DoMatch(MatchState* ms, const char* s, const char* p);

// The byte at p, or 0 at the pattern's end (patterns end as C strings do).
char PatternByte(const MatchState* ms, const char* p) { return p < ms->patEnd ? *p : '\0'; }

const char* SetEnd(MatchState* ms, const char* p);

// The end of the single-character class starting at p.
inline const char* ClassEnd(MatchState* ms, const char* p) {
  char c = *p++;
  if (c == '%') {
    if (p >= ms->patEnd) luaL_error(ms->L, "malformed pattern (ends with '%%')");
    return p + 1;
  }
  return c == '[' ? SetEnd(ms, p) : p;
}

// The end of the set whose '[' is just before p; null when its ']' is
// missing.
const char* SetEndOrNull(const MatchState* ms, const char* p) {
  if (PatternByte(ms, p) == '^') ++p;
  do { // the first byte of a set is taken literally, even a ']'
    if (p >= ms->patEnd) return nullptr;
    if (*p++ == '%' && p < ms->patEnd) ++p;
  } while (PatternByte(ms, p) != ']');
  return p + 1;
}

const char* SetEnd(MatchState* ms, const char* p) {
  const char* end = SetEndOrNull(ms, p);
  if (end == nullptr) luaL_error(ms->L, "malformed pattern (missing ']')");
  return end;
}

#if defined(__GLIBC__)
// The table bit of each class letter, either case, by byte; 0 for the rest.
constexpr auto kClassMasks = [] {
  std::array<unsigned short, 256> masks{};
  for (int c = 'a'; c <= 'z'; ++c) masks[c] = masks[c - 0x20] = CharClasses::MaskOf(c);
  return masks;
}();
#endif

// Whether byte c belongs to the class letter cl (%a, %d, ...; the upper-case
// letter is the complement); any other cl stands for itself. The letters
// are ASCII, so setting bit 5 folds exactly the upper-case ones.
bool MatchClassLetter(const CharClasses& classes, int c, int cl) {
#if defined(__GLIBC__)
  if (unsigned short mask = kClassMasks[cl]) return ((classes.table[c] & mask) != 0) != (cl < 'a');
#endif
  bool in;
  switch (cl | 0x20) {
    case 'a': in = classes.Alpha(c); break;
    case 'c': in = classes.Cntrl(c); break;
    case 'd': in = classes.Digit(c); break;
    case 'l': in = classes.Lower(c); break;
    case 'p': in = classes.Punct(c); break;
    case 's': in = classes.Space(c); break;
    case 'u': in = classes.Upper(c); break;
    case 'w': in = classes.Alnum(c); break;
    case 'x': in = classes.Xdigit(c); break;
    case 'z': in = c == 0; break;
    default: return cl == c;
  }
  return cl < 'a' ? !in : in;
}

// Whether c is in the set [..] from p (at '[') to last (at its ']').
bool MatchSet(const CharClasses& classes, int c, const char* p, const char* last) {
  bool complement = false;
  if (p[1] == '^') {
    complement = true;
    ++p;
  }
  while (++p < last) {
    if (*p == '%') {
      ++p;
      if (MatchClassLetter(classes, c, static_cast<unsigned char>(*p))) return !complement;
    } else if (p[1] == '-' && p + 2 < last) {
      if (static_cast<unsigned char>(*p) <= c && c <= static_cast<unsigned char>(p[2])) return !complement;
      p += 2;
    } else if (static_cast<unsigned char>(*p) == c) {
      return !complement;
    }
  }
  return complement;
}

// A single-character class decoded once, for the loops that test byte
// after byte of the subject against the same class: repetitions and the
// skip to where a match can start. It answers as MatchOne does.
class ClassTest {
public:
  ClassTest(const MatchState* ms, const char* p, const char* ep) : ms_(ms), p_(p), ep_(ep) {
    switch (*p) {
      case '.': kind_ = kAny; return;
      case '[': kind_ = kSet; return;
      case '%': break;
      default:
        kind_ = kByte;
        value_ = static_cast<unsigned char>(*p);
        return;
    }
    value_ = static_cast<unsigned char>(p[1]);
    kind_ = kLetter;
#if defined(__GLIBC__)
    if (unsigned short mask = CharClasses::MaskOf(value_ | 0x20)) {
      kind_ = kMask;
      mask_ = mask;
      complement_ = value_ < 'a';
    }
#endif
  }
  bool operator()(int c) const {
    switch (kind_) {
      case kAny: return true;
      case kByte: return c == value_;
#if defined(__GLIBC__)
      case kMask: return ((ms_->classes.table[c] & mask_) != 0) != complement_;
#endif
      case kLetter: return MatchClassLetter(ms_->classes, c, value_);
      default: return MatchSet(ms_->classes, c, p_, ep_ - 1);
    }
  }

private:
  enum Kind { kAny, kByte, kMask, kLetter, kSet };
  const MatchState* ms_;
  const char* p_;
  const char* ep_;
  Kind kind_;
  int value_ = 0;
  unsigned short mask_ = 0;
  bool complement_ = false;
};

// Whether the subject byte at s matches the class from p to ep.
bool MatchOne(const MatchState* ms, const char* s, const char* p, const char* ep) {
  if (s >= ms->srcEnd) return false;
  int c = static_cast<unsigned char>(*s);
  switch (*p) {
    case '.': return true;
    case '%': return MatchClassLetter(ms->classes, c, static_cast<unsigned char>(p[1]));
    case '[': return MatchSet(ms->classes, c, p, ep - 1);
    default: return static_cast<unsigned char>(*p) == c;
  }
}

const char* MatchBalanced(MatchState* ms, const char* s, const char* p) {
  if (p + 1 >= ms->patEnd) luaL_error(ms->L, "unbalanced pattern");
  if (s >= ms->srcEnd || *s != p[0]) return nullptr;
  char open = p[0], close = p[1];
  int depth = 1;
  while (++s < ms->srcEnd) {
    if (*s == close) {
      if (--depth == 0) return s + 1;
    } else if (*s == open) {
      ++depth;
    }
  }
  return nullptr;
}

// Longest run first, giving back one byte at a time.
const char* MatchGreedy(MatchState* ms, const char* s, const char* p, const char* ep) {
  ClassTest test(ms, p, ep);
  ptrdiff_t n = 0;
  ptrdiff_t left = ms->srcEnd - s;
  while (n < left && test(static_cast<unsigned char>(s[n]))) ++n;
  for (; n >= 0; --n)
    if (const char* e = DoMatch(ms, s + n, ep + 1)) return e;
  return nullptr;
}

// Shortest run first, taking one more byte at a time.
const char* MatchLazy(MatchState* ms, const char* s, const char* p, const char* ep) {
  ClassTest test(ms, p, ep);
  for (;;) {
    if (const char* e = DoMatch(ms, s, ep + 1)) return e;
    if (s >= ms->srcEnd || !test(static_cast<unsigned char>(*s))) return nullptr;
    ++s;
  }
}

const char* OpenCapture(MatchState* ms, const char* s, const char* p, ptrdiff_t what) {
  if (ms->level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
  ms->capture[ms->level].init = s;
  ms->capture[ms->level].len = what;
  ++ms->level;
  const char* e = DoMatch(ms, s, p);
  if (e == nullptr) --ms->level;
  return e;
}

const char* CloseCapture(MatchState* ms, const char* s, const char* p) {
  int open = ms->level - 1;
  while (open >= 0 && ms->capture[open].len != kCaptureOpen) --open;
  if (open < 0) luaL_error(ms->L, "invalid pattern capture");
  ms->capture[open].len = s - ms->capture[open].init;
  const char* e = DoMatch(ms, s, p);
  if (e == nullptr) ms->capture[open].len = kCaptureOpen;
  return e;
}

// %1..%9: the text of a closed capture again.
const char* MatchBackReference(MatchState* ms, const char* s, char digit) {
  int i = digit - '1';
  if (i < 0 || i >= ms->level || ms->capture[i].len == kCaptureOpen) luaL_error(ms->L, "invalid capture index");
  ptrdiff_t len = ms->capture[i].len;
  if (len < 0) return nullptr; // a position capture has no text to repeat
  if (ms->srcEnd - s >= len && std::memcmp(ms->capture[i].init, s, static_cast<size_t>(len)) == 0) return s + len;
  return nullptr;
}

struct DepthGuard {
  explicit DepthGuard(MatchState* ms) : mMs(ms) {
    if (++ms->depth > kMaxMatchDepth) luaL_error(ms->L, "pattern too complex");
  }
  ~DepthGuard() { --mMs->depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  MatchState* mMs;
};

// Matches the pattern from p against the subject from s; the end of the
// match, or null.
const char* DoMatch(MatchState* ms, const char* s, const char* p) {
  DepthGuard guard(ms);
  while (p < ms->patEnd) {
    switch (*p) {
      case '(':
        if (PatternByte(ms, p + 1) == ')') return OpenCapture(ms, s, p + 2, kCapturePosition);
        return OpenCapture(ms, s, p + 1, kCaptureOpen);
      case ')': return CloseCapture(ms, s, p + 1);
      case '$':
        if (p + 1 == ms->patEnd) return s == ms->srcEnd ? s : nullptr;
        break; // elsewhere an ordinary character
      case '%': {
        char next = PatternByte(ms, p + 1);
        if (next == 'b') {
          s = MatchBalanced(ms, s, p + 2);
          if (s == nullptr) return nullptr;
          p += 4;
          continue;
        }
        if (next == 'f') {
          p += 2;
          if (PatternByte(ms, p) != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
          const char* ep = ClassEnd(ms, p);
          int before = s == ms->src ? 0 : static_cast<unsigned char>(s[-1]);
          int here = s < ms->srcEnd ? static_cast<unsigned char>(*s) : 0;
          if (MatchSet(ms->classes, before, p, ep - 1) || !MatchSet(ms->classes, here, p, ep - 1)) return nullptr;
          p = ep;
          continue;
        }
        if (std::isdigit(static_cast<unsigned char>(next))) {
          s = MatchBackReference(ms, s, next);
          if (s == nullptr) return nullptr;
          p += 2;
          continue;
        }
        break; // an escaped class
      }
      default: break;
    }
    // A single class, perhaps quantified.
    const char* ep = ClassEnd(ms, p);
    bool here = MatchOne(ms, s, p, ep);
    switch (PatternByte(ms, ep)) {
      case '?':
        if (here)
          if (const char* e = DoMatch(ms, s + 1, ep + 1)) return e;
        p = ep + 1;
        continue;
      case '*': return MatchGreedy(ms, s, p, ep);
      case '+': return here ? MatchGreedy(ms, s + 1, p, ep) : nullptr;
      case '-': return MatchLazy(ms, s, p, ep);
      default:
        if (!here) return nullptr;
        ++s;
        p = ep;
        continue;
    }
  }
  return s;
}

// Sets up a match of the subject s against the pattern p. With anchoring
// (find, match, gsub) a leading '^' is taken off the pattern (ms->pat) and
// true returned.
bool InitMatch(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp,
               bool anchoring = true) {
  bool anchored = anchoring && lp > 0 && *p == '^';
  ms->L = L;
  ms->src = s;
  ms->srcEnd = s + ls;
  ms->pat = anchored ? p + 1 : p;
  ms->patEnd = p + lp;
  ms->depth = 0;
  ms->level = 0;
  ms->classes = CharClasses();
  return anchored;
}

// A single-character class that every match starts with: from p to ep;
// p null when there is none.
struct LeadClass {
  const char* p = nullptr;
  const char* ep = nullptr;
};

// When every match has to start with a byte of one single-character class
// (the pattern's first class item, not followed by '*', '-' or '?', with
// only captures or one frontier before it, which consume nothing), that
// class. Callers skip the positions where that byte does not match instead
// of trying the whole pattern there: each such try would fail at that item,
// so neither results nor errors change. Whatever this raises, the first try
// raises too: a class it reads past a frontier (a try may never get there)
// is only taken when well formed.
LeadClass LeadingClass(MatchState* ms, const char* p) {
  bool pastFrontier = false;
  for (int captures = 0; p < ms->patEnd && *p == '(' && captures < 4; ++captures)
    p += PatternByte(ms, p + 1) == ')' ? 2 : 1;
  if (p + 1 < ms->patEnd && p[0] == '%' && p[1] == 'f') {
    p += 2;
    if (PatternByte(ms, p) != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
    p = ClassEnd(ms, p);
    pastFrontier = true;
  }
  if (p >= ms->patEnd) return {};
  switch (*p) {
    case '(':
    case ')':
    case '$': return {};
    case '%': {
      char next = PatternByte(ms, p + 1);
      if (next == 'b' || next == 'f' || std::isdigit(static_cast<unsigned char>(next))) return {};
      break;
    }
    default: break;
  }
  const char* ep;
  if (!pastFrontier) ep = ClassEnd(ms, p);
  else if (*p == '[') ep = SetEndOrNull(ms, p + 1);
  else ep = *p == '%' && p + 1 >= ms->patEnd ? nullptr : p + (*p == '%' ? 2 : 1);
  if (ep == nullptr) return {};
  char quantifier = PatternByte(ms, ep);
  if (quantifier == '*' || quantifier == '-' || quantifier == '?') return {};
  return {p, ep};
}

// The first position from s on where a match can start (see above).
const char* NextCandidate(const MatchState* ms, const char* s, const LeadClass& lead) {
  if (lead.p == nullptr) return s;
  ClassTest test(ms, lead.p, lead.ep);
  while (s < ms->srcEnd && !test(static_cast<unsigned char>(*s))) ++s;
  return s;
}

// Pushes capture i; with no captures at all, capture 0 is the whole match s..e.
void PushCapture(MatchState* ms, int i, const char* s, const char* e) {
  if (i >= ms->level) {
    if (i != 0) luaL_error(ms->L, "invalid capture index");
    lua_pushlstring(ms->L, s, static_cast<size_t>(e - s));
    return;
  }
  ptrdiff_t len = ms->capture[i].len;
  if (len == kCaptureOpen) luaL_error(ms->L, "unfinished capture");
  if (len == kCapturePosition) lua_pushinteger(ms->L, static_cast<lua_Integer>(ms->capture[i].init - ms->src + 1));
  else lua_pushlstring(ms->L, ms->capture[i].init, static_cast<size_t>(len));
}

// Pushes every capture (the whole match when there are none and s is given).
int PushCaptures(MatchState* ms, const char* s, const char* e) {
  int n = ms->level == 0 && s ? 1 : ms->level;
  luaL_checkstack(ms->L, n, "too many captures");
  for (int i = 0; i < n; ++i) PushCapture(ms, i, s, e);
  return n;
}

const char* FindPlain(const char* s, size_t ls, const char* p, size_t lp) {
  if (lp == 0) return s;
  if (lp > ls) return nullptr;
  const char* last = s + (ls - lp);
  for (; s <= last; ++s) {
    s = static_cast<const char*>(std::memchr(s, *p, static_cast<size_t>(last - s) + 1));
    if (s == nullptr) return nullptr;
    if (std::memcmp(s + 1, p + 1, lp - 1) == 0) return s;
  }
  return nullptr;
}

bool HasSpecials(const char* p, size_t lp) {
  for (size_t i = 0; i < lp; ++i)
    if (p[i] != '\0' && std::strchr(kSpecials, p[i])) return true;
  return false;
}

// find (positions and captures) or match (captures).
int FindOrMatch(lua_State* L, bool find) {
  size_t ls, lp;
  const char* s = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checklstring(L, 2, &lp);
  int64_t init = RelativePosition(luaL_optinteger(L, 3, 1), ls) - 1;
  if (init < 0) init = 0;
  else if (init > static_cast<int64_t>(ls)) init = static_cast<int64_t>(ls);
  if (find && (lua_toboolean(L, 4) || !HasSpecials(p, lp))) {
    const char* hit = FindPlain(s + init, ls - static_cast<size_t>(init), p, lp);
    if (hit) {
      lua_pushinteger(L, static_cast<lua_Integer>(hit - s + 1));
      lua_pushinteger(L, static_cast<lua_Integer>(hit - s + static_cast<ptrdiff_t>(lp)));
      return 2;
    }
  } else {
    MatchState ms;
    bool anchored = InitMatch(&ms, L, s, ls, p, lp);
    p = ms.pat;
    LeadClass lead = anchored ? LeadClass() : LeadingClass(&ms, p);
    for (const char* start = s + init;; ++start) {
      start = NextCandidate(&ms, start, lead);
      ms.level = 0;
      if (const char* e = DoMatch(&ms, start, p)) {
        if (!find) return PushCaptures(&ms, start, e);
        lua_pushinteger(L, static_cast<lua_Integer>(start - s + 1));
        lua_pushinteger(L, static_cast<lua_Integer>(e - s));
        return PushCaptures(&ms, nullptr, nullptr) + 2;
      }
      if (anchored || start == ms.srcEnd) break;
    }
  }
  lua_pushnil(L);
  return 1;
}

int StrFind(lua_State* L) { return FindOrMatch(L, true); }
int StrMatch(lua_State* L) { return FindOrMatch(L, false); }

// Upvalues: the subject, the pattern and the position to resume at. A
// leading '^' is an ordinary character here.
int GmatchStep(lua_State* L) {
  size_t ls, lp;
  const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
  const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
  MatchState ms;
  InitMatch(&ms, L, s, ls, p, lp, false);
  LeadClass lead;
  bool leadKnown = false; // worked out on the first try, which may raise
  for (size_t pos = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(3))); pos <= ls; ++pos) {
    if (!leadKnown) {
      lead = LeadingClass(&ms, p);
      leadKnown = true;
    }
    const char* start = NextCandidate(&ms, s + pos, lead);
    pos = static_cast<size_t>(start - s);
    ms.level = 0;
    if (const char* e = DoMatch(&ms, start, p)) {
      ptrdiff_t next = e - s;
      if (e == start) ++next; // an empty match: move on one byte
      lua_pushinteger(L, static_cast<lua_Integer>(next));
      lua_replace(L, lua_upvalueindex(3));
      return PushCaptures(&ms, start, e);
    }
  }
  return 0;
}

int StrGmatch(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  lua_settop(L, 2);
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, GmatchStep, 3);
  return 1;
}

// gsub's replacement (argument 3) when it is a string or a number.
struct ReplacementText {
  const char* text;
  size_t len;
};

// Appends the replacement text for the match s..e: '%' escapes, %0 the
// whole match, %1..%9 the captures.
void AddReplacementText(MatchState* ms, luaL_Buffer* b, const ReplacementText& repl, const char* s, const char* e) {
  const char* r = repl.text;
  size_t len = repl.len;
  for (size_t i = 0; i < len; ++i) {
    if (r[i] != '%') {
      luaL_addchar(b, r[i]);
      continue;
    }
    ++i; // a '%' at the very end escapes the string's terminating zero
    char c = r[i];
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      luaL_addchar(b, c);
    } else if (c == '0') {
      luaL_addlstring(b, s, static_cast<size_t>(e - s));
    } else if (int i = c - '1'; i < ms->level && ms->capture[i].len >= 0) {
      luaL_addlstring(b, ms->capture[i].init, static_cast<size_t>(ms->capture[i].len)); // a closed text capture
    } else {
      PushCapture(ms, i, s, e);
      luaL_addvalue(b);
    }
  }
}

void AddReplacement(MatchState* ms, luaL_Buffer* b, const ReplacementText& repl, const char* s, const char* e) {
  lua_State* L = ms->L;
  if (repl.text) {
    AddReplacementText(ms, b, repl, s, e);
    return;
  }
  switch (lua_type(L, 3)) {
    case LUA_TFUNCTION: {
      lua_pushvalue(L, 3);
      int n = PushCaptures(ms, s, e);
      lua_call(L, n, 1);
      break;
    }
    default: // a table
      PushCapture(ms, 0, s, e);
      lua_gettable(L, 3);
      break;
  }
  if (!lua_toboolean(L, -1)) { // false or nil: the match stays
    lua_pop(L, 1);
    lua_pushlstring(L, s, static_cast<size_t>(e - s));
  } else if (!lua_isstring(L, -1)) {
    luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  }
  luaL_addvalue(b);
}

int StrGsub(lua_State* L) {
  size_t ls, lp;
  const char* src = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checklstring(L, 2, &lp);
  int replType = lua_type(L, 3);
  lua_Integer maxMatches = luaL_optinteger(L, 4, static_cast<lua_Integer>(ls + 1));
  luaL_argcheck(
      L, replType == LUA_TNUMBER || replType == LUA_TSTRING || replType == LUA_TFUNCTION || replType == LUA_TTABLE, 3,
      "string/function/table expected");
  ReplacementText repl{nullptr, 0};
  if (replType == LUA_TNUMBER || replType == LUA_TSTRING) repl.text = lua_tolstring(L, 3, &repl.len);
  MatchState ms;
  bool anchored = InitMatch(&ms, L, src, ls, p, lp);
  p = ms.pat;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  lua_Integer n = 0;
  LeadClass lead;
  bool leadKnown = anchored; // worked out on the first try, which may raise
  while (n < maxMatches) {
    if (!leadKnown) {
      lead = LeadingClass(&ms, p);
      leadKnown = true;
    }
    if (lead.p != nullptr) {
      const char* next = NextCandidate(&ms, src, lead);
      luaL_addlstring(&b, src, static_cast<size_t>(next - src));
      src = next;
    }
    ms.level = 0;
    const char* e = DoMatch(&ms, src, p);
    if (e) {
      ++n;
      AddReplacement(&ms, &b, repl, src, e);
    }
    if (e && e > src) src = e;
    else if (src < ms.srcEnd) luaL_addchar(&b, *src++);
    else break;
    if (anchored) break;
  }
  luaL_addlstring(&b, src, static_cast<size_t>(ms.srcEnd - src));
  luaL_pushresult(&b);
  lua_pushinteger(L, n);
  return 2;
}

// ---- format ----------------------------------------------------------------------------

constexpr char kFormatFlags[] = "-+ #0";
constexpr size_t kMaxFlags = sizeof kFormatFlags - 1;
// '%', flags, two width digits, '.', two precision digits, the conversion, zero.
constexpr size_t kMaxDirective = 1 + kMaxFlags + 2 + 1 + 2 + 1 + 1;
constexpr size_t kItemBuffer = 512;
// A string this long without a precision is appended whole, never cut.
constexpr size_t kLongString = 100;

// Copies the directive at p (after the '%') into out, with its leading '%'
// and the conversion character; returns the conversion's position.
const char* ScanDirective(lua_State* L, const char* p, char* out) {
  const char* start = p;
  while (*p != '\0' && std::strchr(kFormatFlags, *p)) ++p;
  if (static_cast<size_t>(p - start) > kMaxFlags) luaL_error(L, "invalid format (repeated flags)");
  auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  if (digit(*p)) ++p;
  if (digit(*p)) ++p;
  if (*p == '.') {
    ++p;
    if (digit(*p)) ++p;
    if (digit(*p)) ++p;
  }
  if (digit(*p)) luaL_error(L, "invalid format (width or precision too long)");
  *out++ = '%';
  size_t n = static_cast<size_t>(p - start) + 1;
  std::memcpy(out, start, n);
  out[n] = '\0';
  return p;
}

// A number truncated toward zero, then taken modulo 2^32: the engine's
// integers are 32 bits wide whatever the host.
uint32_t TruncateTo32Bits(lua_Number n) {
  double d = static_cast<double>(n);
  if (!(d > -9.2e18 && d < 9.2e18)) return 0; // NaN and beyond 64 bits
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d)));
}

// "%f" with at most a width and a precision up to 12, for the number (a
// float widened to double) as the C runtime prints it; -1 for anything
// else. The float's 24 significant bits times 5^12 (28 bits) fit a double,
// so value * 10^precision is exact: rounding it to an integer to nearest,
// ties to even, is the runtime's rounding of the exact value. Writes the
// zero-terminated text into out (kItemBuffer bytes) and returns its length.
int WriteFixed(const char* directive, double value, char* out) {
  static constexpr double kPowersOf10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  const char* d = directive + 1;
  int width = 0, precision = 6;
  while (*d >= '0' && *d <= '9' && (d > directive + 1 || *d != '0')) width = width * 10 + (*d++ - '0');
  if (*d == '.') {
    precision = 0;
    while (*++d >= '0' && *d <= '9') precision = precision * 10 + (*d - '0');
  }
  if (*d != 'f' || precision > 12) return -1; // flags, or digits no double holds exactly
  double scaled = value * kPowersOf10[precision];
  if (!(std::fabs(scaled) < 9.0e15)) return -1; // also NaN and infinities
  auto units = static_cast<uint64_t>(std::fabs(std::nearbyint(scaled)));
  char digits[32];
  int n = 0;
  do { // the digits backwards, at least one before the point
    digits[n++] = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units > 0 || n <= precision);
  int length = n + (precision > 0 ? 1 : 0) + (std::signbit(value) ? 1 : 0);
  char* o = out;
  for (int pad = width - length; pad > 0; --pad) *o++ = ' ';
  if (std::signbit(value)) *o++ = '-';
  while (n > precision) *o++ = digits[--n];
  if (precision > 0) *o++ = '.';
  while (n > 0) *o++ = digits[--n];
  *o = '\0';
  return static_cast<int>(o - out);
}

void AddQuoted(lua_State* L, luaL_Buffer* b, int arg) {
  size_t len;
  const char* s = luaL_checklstring(L, arg, &len);
  luaL_addchar(b, '"');
  for (size_t i = 0; i < len; ++i) {
    switch (s[i]) {
      case '"':
      case '\\':
      case '\n':
        luaL_addchar(b, '\\');
        luaL_addchar(b, s[i]);
        break;
      case '\r': luaL_addlstring(b, "\\r", 2); break;
      case '\0': luaL_addlstring(b, "\\000", 4); break;
      default: luaL_addchar(b, s[i]); break;
    }
  }
  luaL_addchar(b, '"');
}

int StrFormat(lua_State* L) {
  int top = lua_gettop(L);
  int arg = 1;
  size_t len;
  const char* f = luaL_checklstring(L, 1, &len);
  const char* end = f + len;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (f < end) {
    if (*f != '%') {
      const char* run = static_cast<const char*>(std::memchr(f, '%', static_cast<size_t>(end - f)));
      if (run == nullptr) run = end;
      luaL_addlstring(&b, f, static_cast<size_t>(run - f));
      f = run;
      continue;
    }
    if (*++f == '%') { // the string's terminating zero ends a lone '%'
      luaL_addchar(&b, *f++);
      continue;
    }
    if (++arg > top) luaL_argerror(L, arg, "no value");
    char directive[kMaxDirective];
    f = ScanDirective(L, f, directive);
    char item[kItemBuffer];
    int written = 0;
    auto number = [&] { return luaL_checknumber(L, arg); };
    switch (*f++) {
      case 'c':
        written = std::snprintf(item, sizeof item, directive, static_cast<int>(TruncateTo32Bits(number())));
        break;
      case 'd':
      case 'i': {
        int32_t value = static_cast<int32_t>(TruncateTo32Bits(number()));
        if (directive[2] == '\0') { // no flags, width or precision: the digits alone
          written = svm::WriteDecimal(value, item);
          break;
        }
        written = std::snprintf(item, sizeof item, directive, value);
        break;
      }
      case 'o':
      case 'u':
      case 'x':
      case 'X': written = std::snprintf(item, sizeof item, directive, TruncateTo32Bits(number())); break;
      case 'f': {
        double value = static_cast<double>(number());
        written = WriteFixed(directive, value, item);
        if (written < 0) written = std::snprintf(item, sizeof item, directive, value);
        break;
      }
      case 'e':
      case 'E':
      case 'g':
      case 'G': written = std::snprintf(item, sizeof item, directive, static_cast<double>(number())); break;
      case 'q': AddQuoted(L, &b, arg); continue;
      case 's': {
        size_t sl;
        const char* s = luaL_checklstring(L, arg, &sl);
        if (std::strchr(directive, '.') == nullptr && sl >= kLongString) {
          lua_pushvalue(L, arg);
          luaL_addvalue(&b);
          continue;
        }
        if (directive[2] == '\0') { // a plain "%s": the text up to a zero byte, as snprintf copies it
          luaL_addlstring(&b, s, strnlen(s, sl));
          continue;
        }
        written = std::snprintf(item, sizeof item, directive, s);
        break;
      }
      default: return luaL_error(L, "invalid option '%%%c' to 'format'", f[-1]);
    }
    // The item is taken as a C string: a "%c" of 0 adds nothing.
    if (written > 0) luaL_addstring(&b, item);
  }
  luaL_pushresult(&b);
  return 1;
}

const luaL_Reg kStringFunctions[] = {
    {"byte", StrByte},
    {"char", StrChar},
    {"dump", StrDump},
    {"find", StrFind},
    {"format", StrFormat},
    {"gfind", StrGmatch},
    {"gmatch", StrGmatch},
    {"gsub", StrGsub},
    {"len", StrLen},
    {"lower", StrMapCase<ToLower>},
    {"match", StrMatch},
    {"rep", StrRep},
    {"reverse", StrReverse},
    {"sub", StrSub},
    {"upper", StrMapCase<ToUpper>},
    {nullptr, nullptr},
};

} // namespace

int luaopen_string(lua_State* L) {
  luaL_register(L, LUA_STRLIBNAME, kStringFunctions);
  lua_getfield(L, -1, "gmatch"); // gfind is the very same function
  lua_setfield(L, -2, "gfind");
  // Every string shares one metatable whose "__index" is the string table.
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "");
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
  return 1;
}
