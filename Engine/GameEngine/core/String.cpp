/*
 * Implements String's storage and its text operations. Most changes follow the same steps: Grow or
 * Reallocate makes room (moving inline text into a StringHeap buffer once it outgrows 15
 * characters), the bytes are moved, and SetSize stores the new size and rewrites the terminating
 * NUL. Methods that take a pointer first check with InRange whether it points into the String's
 * own buffer, because growing may free that buffer; such text is moved in place or copied before
 * use. The path helpers treat backslash and slash as separators, and WildcardMatch compares
 * letters without regard to ASCII case.
 */
#include "core/String.h"

#include "core/Checksum.h"
#include "core/StringHeap.h"

#include <cstdio>

namespace {

inline char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// True when p lies in [first, first + n], so a pointer to the terminator also counts as inside the
// buffer.
bool InRange(const char* p, const char* first, size_t n) { return p >= first && p <= first + n; }

} // namespace

// ------------------------------------------------------------- construction

String::String(const char* text) {
  InitEmpty();
  if (text) append(text, std::strlen(text));
}

String::String(const char* first, const char* last) {
  InitEmpty();
  if (first && last > first) append(first, static_cast<size_t>(last - first));
}

String::String(const char* text, size_t n) {
  InitEmpty();
  if (text) append(text, n);
}

String::String(size_t n, char c) {
  InitEmpty();
  append(n, c);
}

String::String(int32_t value) {
  // 16 bytes hold the longest 32-bit value, "-2147483648", with its NUL; snprintf returns the
  // printed length.
  char buf[16];
  InitEmpty();
  append(buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "%d", value)));
}

String::String(uint32_t value) {
  char buf[16];
  InitEmpty();
  append(buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "%u", value)));
}

String::String(uint64_t value) {
  char buf[32];
  InitEmpty();
  int n = std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(value));
  if (n > 0) append(buf, static_cast<size_t>(n));
}

String::String(float value) {
  char buf[64];
  InitEmpty();
  int n = std::snprintf(buf, sizeof buf, "%f", static_cast<double>(value));
  // snprintf returns the full length it needed even when it cut the output, so n >= 64 means the
  // text did not fit in buf.
  if (n > 0 && static_cast<size_t>(n) < sizeof buf) append(buf, static_cast<size_t>(n));
  else if (n > 0) {
    // Huge magnitudes print more than 64 characters.
    String big(static_cast<size_t>(n), '\0');
    // big's buffer has at least n + 1 bytes, so the n characters and snprintf's NUL fit; the NUL
    // lands where SetSize already put one.
    std::snprintf(big.data(), static_cast<size_t>(n) + 1, "%f", static_cast<double>(value));
    *this = static_cast<String&&>(big);
  }
}

String::String(String&& other) noexcept {
  // A bitwise copy carries over either the inline characters or the heap pointer; resetting other
  // afterwards keeps its destructor from freeing the buffer this String now owns.
  std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(String));
  other.InitEmpty();
}

String& String::operator=(const String& other) {
  if (this != &other) assign(other.Data(), other.mSize);
  return *this;
}

String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    // The old heap buffer must be freed before the memcpy overwrites the pointer to it.
    ReleaseBuffer();
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(String));
    other.InitEmpty();
  }
  return *this;
}

String& String::operator=(const char* text) {
  // A null pointer empties the String but keeps its buffer and capacity.
  if (!text) {
    mSize = 0;
    Data()[0] = '\0';
    return *this;
  }
  return assign(text, std::strlen(text));
}

String& String::operator=(char c) { return assign(&c, 1); }

const String& String::EmptyString() {
  static const String empty;
  return empty;
}

void String::ReleaseBuffer() {
  if (!IsInline()) StringHeap::Free(mpHeap);
}

size_t String::GrownCapacity(size_t needed) const {
  // The capacity grows to needed rounded up to the form 2^k - 1, or by half the old capacity when
  // that is larger. For example, at capacity 47 needing 48: 48 | 15 = 63, and 63 / 3 = 21 < 23, so
  // the result is 47 + 23 = 70.
  size_t cap = needed | kInlineCapacity;
  if (cap / 3 < mCapacity / 2) cap = mCapacity + mCapacity / 2;
  return cap < needed ? needed : cap;
}

void String::Reallocate(size_t needed) {
  size_t cap = GrownCapacity(needed);
  char* buf = static_cast<char*>(StringHeap::Alloc(cap + 1));
  // Copies mSize + 1 bytes so the NUL moves too; the old buffer is released only after the copy.
  std::memcpy(buf, Data(), mSize + 1);
  ReleaseBuffer();
  mpHeap = buf;
  mCapacity = static_cast<uint32_t>(cap);
}

// ------------------------------------------------------- standard interface

void String::clear() {
  // Unlike resize or erase, this gives a heap buffer back and returns to inline storage.
  ReleaseBuffer();
  InitEmpty();
}

void String::reserve(size_t n) { Grow(n); }

void String::resize(size_t n, char c) {
  if (n > mSize) append(n - mSize, c);
  else SetSize(n);
}

void String::push_back(char c) {
  Grow(size_t(mSize) + 1);
  char* d = Data();
  d[mSize] = c;
  d[++mSize] = '\0';
}

void String::pop_back() {
  if (mSize) SetSize(mSize - 1);
}

String& String::assign(const char* text, size_t n) {
  // Text inside our own buffer is never past the current size, so no growth is needed and memmove
  // handles the overlap.
  if (InRange(text, Data(), mSize)) {
    // Assigning a piece of ourselves: move it down in place.
    std::memmove(Data(), text, n);
    SetSize(n);
    return *this;
  }
  // Zeroing the size first means Reallocate copies only the terminator, not the old text that is
  // about to be overwritten.
  mSize = 0;
  Grow(n);
  std::memcpy(Data(), text, n);
  SetSize(n);
  return *this;
}

String& String::AppendGrowing(const char* text, size_t n) {
  // One new buffer takes the old text and the appended piece; the piece may
  // lie in the old buffer, which is freed only after both copies.
  size_t old = mSize;
  size_t cap = GrownCapacity(old + n);
  char* buf = static_cast<char*>(StringHeap::Alloc(cap + 1));
  std::memcpy(buf, Data(), old);
  std::memcpy(buf + old, text, n);
  buf[old + n] = '\0';
  ReleaseBuffer();
  mpHeap = buf;
  mCapacity = static_cast<uint32_t>(cap);
  mSize = static_cast<uint32_t>(old + n);
  return *this;
}

String& String::append(size_t n, char c) {
  if (n == 0) return *this;
  size_t old = mSize;
  Grow(old + n);
  std::memset(Data() + old, static_cast<unsigned char>(c), n);
  SetSize(old + n);
  return *this;
}

String& String::insert(size_t pos, const char* text, size_t n) { return replace(pos, 0, text, n); }

String& String::insert(size_t pos, size_t n, char c) {
  // The run is built in a separate String so that replace gets a pointer that is not inside this
  // one.
  String fill(n, c);
  return replace(pos, 0, fill.Data(), n);
}

String& String::erase(size_t pos, size_t n) {
  if (pos >= mSize) return *this;
  if (n > mSize - pos) n = mSize - pos;
  char* d = Data();
  // Moves the tail after the removed run down to pos; SetSize then writes the new NUL.
  std::memmove(d + pos, d + pos + n, mSize - pos - n);
  SetSize(mSize - n);
  return *this;
}

String& String::replace(size_t pos, size_t n, const char* text, size_t len) {
  // Out-of-range positions are clamped, so pos past the end appends and n past the end replaces
  // the rest.
  if (pos > mSize) pos = mSize;
  if (n > mSize - pos) n = mSize - pos;
  if (InRange(text, Data(), mSize)) {
    // Text from our own buffer is copied first: Grow may free that buffer, and the tail move below
    // could overwrite it before it is read.
    String copy(text, len);
    return replace(pos, n, copy.Data(), len);
  }
  size_t newSize = mSize - n + len;
  Grow(newSize);
  char* d = Data();
  // "abcdef".replace(1, 2, "XYZW") gives newSize 8: the tail "def" moves from 3 to 5, then "XYZW"
  // fills from 1, giving "aXYZWdef".
  std::memmove(d + pos + len, d + pos + n, mSize - pos - n);
  std::memcpy(d + pos, text, len);
  SetSize(newSize);
  return *this;
}

size_t String::find(const char* text, size_t pos, size_t n) const {
  // An empty needle matches at pos itself, as long as pos <= size.
  if (pos > mSize || n > mSize - pos) return npos;
  if (n == 0) return pos;
  const char* d = Data();
  const char* last = d + mSize - n;
  for (const char* p = d + pos; p <= last; ++p) {
    // memchr jumps to the next candidate start whose first byte matches; last is the last start
    // where n bytes still fit.
    p = static_cast<const char*>(std::memchr(p, text[0], static_cast<size_t>(last - p) + 1));
    if (!p) return npos;
    if (std::memcmp(p, text, n) == 0) return static_cast<size_t>(p - d);
  }
  return npos;
}

size_t String::find(char c, size_t pos) const {
  if (pos >= mSize) return npos;
  const char* d = Data();
  const void* p = std::memchr(d + pos, static_cast<unsigned char>(c), mSize - pos);
  return p ? static_cast<size_t>(static_cast<const char*>(p) - d) : npos;
}

size_t String::rfind(const char* text, size_t pos, size_t n) const {
  if (n > mSize) return npos;
  // The search starts at the smaller of pos and size - n, then walks down to 0 inclusive.
  size_t start = mSize - n;
  if (pos < start) start = pos;
  const char* d = Data();
  for (size_t i = start + 1; i-- > 0;)
    if (std::memcmp(d + i, text, n) == 0) return i;
  return npos;
}

size_t String::rfind(char c, size_t pos) const {
  if (mSize == 0) return npos;
  size_t i = pos < mSize ? pos : mSize - 1;
  const char* d = Data();
  for (++i; i-- > 0;)
    if (d[i] == c) return i;
  return npos;
}

size_t String::find_first_of(const char* set, size_t pos) const {
  const char* d = Data();
  for (size_t i = pos; i < mSize; ++i)
    if (std::strchr(set, d[i]) && d[i]) return i;
  return npos;
}

size_t String::find_last_of(const char* set, size_t pos) const {
  if (mSize == 0) return npos;
  const char* d = Data();
  for (size_t i = (pos < mSize ? pos : mSize - 1) + 1; i-- > 0;)
    if (d[i] && std::strchr(set, d[i])) return i;
  return npos;
}

size_t String::find_first_not_of(const char* set, size_t pos) const {
  const char* d = Data();
  for (size_t i = pos; i < mSize; ++i)
    if (!d[i] || !std::strchr(set, d[i])) return i;
  return npos;
}

size_t String::find_last_not_of(const char* set, size_t pos) const {
  if (mSize == 0) return npos;
  const char* d = Data();
  for (size_t i = (pos < mSize ? pos : mSize - 1) + 1; i-- > 0;)
    if (!d[i] || !std::strchr(set, d[i])) return i;
  return npos;
}

String String::substr(size_t pos, size_t n) const {
  if (pos >= mSize) return String();
  if (n > mSize - pos) n = mSize - pos;
  return String(Data() + pos, n);
}

int String::Compare(const char* text, size_t n) const {
  size_t common = mSize < n ? mSize : n;
  int r = std::memcmp(Data(), text, common);
  if (r != 0) return r;
  // With equal common bytes, the shorter String sorts first.
  return mSize < n ? -1 : (mSize > n ? 1 : 0);
}

String operator+(const String& a, const String& b) {
  String r;
  // Reserving first means the two appends make at most one allocation.
  r.reserve(a.size() + b.size());
  return r.append(a).append(b);
}
String operator+(const String& a, const char* b) {
  String r(a);
  return r.append(b);
}
String operator+(const char* a, const String& b) {
  String r(a);
  return r.append(b);
}
String operator+(const String& a, char b) {
  String r(a);
  r.push_back(b);
  return r;
}

bool operator==(const String& a, const String& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}
bool operator==(const String& a, const char* b) {
  // A null pointer compares equal to an empty String.
  size_t n = b ? std::strlen(b) : 0;
  return a.size() == n && std::memcmp(a.data(), b ? b : "", n) == 0;
}

// ------------------------------------------------------ in-place utilities

String& String::ToLower() {
  char* d = Data();
  // Only ASCII letters change; other bytes stay as they are.
  for (uint32_t i = 0; i < mSize; ++i) d[i] = FoldLower(d[i]);
  return *this;
}

String& String::ToUpper() {
  char* d = Data();
  for (uint32_t i = 0; i < mSize; ++i) d[i] = FoldUpper(d[i]);
  return *this;
}

namespace {
String& MapChars(String& s, const char* from, char to) {
  for (char& c : s)
    if (c && std::strchr(from, c)) c = to;
  return s;
}
} // namespace

String& String::ToBackslashes() { return MapChars(*this, "/", '\\'); }
String& String::ToForwardSlashes() { return MapChars(*this, "\\", '/'); }
String& String::SpacesToUnderscores() { return MapChars(*this, " ", '_'); }
String& String::MakeFileNameSafe() { return MapChars(*this, ":\"<> *?", '_'); }

String& String::TrimWhitespace() {
  static const char kSpace[] = " \t\r\n";
  size_t last = find_last_not_of(kSpace);
  // npos here means the String is empty or all whitespace.
  if (last == npos) {
    SetSize(0);
    return *this;
  }
  SetSize(last + 1);
  // Trailing whitespace is cut first, so find_first_not_of always finds the kept last character
  // and never returns npos.
  return erase(0, find_first_not_of(kSpace));
}

String& String::TrimTrailingNewlines() {
  size_t n = mSize;
  const char* d = Data();
  while (n > 0 && (d[n - 1] == '\n' || d[n - 1] == '\r')) --n;
  SetSize(n);
  return *this;
}

String& String::RemoveSpaces() { return RemoveChars(" "); }

String& String::RemoveChars(const String& set) {
  char* d = Data();
  size_t out = 0;
  for (size_t i = 0; i < mSize; ++i)
    if (set.find(d[i]) == npos) d[out++] = d[i];
  SetSize(out);
  return *this;
}

String& String::RemoveExtension() {
  // The last dot anywhere in the text counts; text without a dot is left unchanged.
  size_t dot = rfind('.');
  if (dot != npos) SetSize(dot);
  return *this;
}

String& String::TruncateAtSecondDot() {
  size_t first = find('.');
  if (first == npos) return *this;
  size_t second = find('.', first + 1);
  // "a.b.c" becomes "a.b"; text with fewer than two dots is unchanged.
  if (second != npos) SetSize(second);
  return *this;
}

String& String::StripToLastColonAndBar() {
  size_t colon = rfind(':');
  // The colon cut runs first, so "x:y|z" becomes "y|z" and then "z".
  if (colon != npos) erase(0, colon + 1);
  size_t bar = rfind('|');
  if (bar != npos) erase(0, bar + 1);
  return *this;
}

String& String::SetExtension(const char* ext) {
  if (!ext) ext = "";
  size_t dot = rfind('.');
  // "file" with "txt" gives "file.txt" and "a.b" gives "a.txt"; a null ext leaves a trailing dot.
  if (dot == npos) {
    push_back('.');
  } else {
    SetSize(dot + 1);
  }
  return append(ext);
}

String& String::ReplaceAll(const String& pattern, const String& replacement) {
  if (pattern.empty()) return *this;
  size_t p = find(pattern);
  while (p != npos) {
    replace(p, pattern.size(), replacement);
    // The search resumes after the inserted replacement, so a replacement that contains the
    // pattern is not rescanned: "aa" with "a" to "aa" gives "aaaa" and ends.
    p = find(pattern, p + replacement.size());
  }
  return *this;
}

String String::ReplaceFirst(String text, const String& searched, const String& replacement) {
  if (searched.empty()) return text;
  const size_t p = text.find(searched);
  if (p != npos) text.replace(p, searched.size(), replacement);
  return text;
}

String& String::ReplaceWord(const String& word, const String& replacement, const char* extra) {
  if (word.empty()) return *this;
  bool wordEndsIdent = IsIdentifierChar(word.back(), extra);
  // A match is skipped only when the word ends in an identifier character and the next character
  // is one too; the character before the match is not checked. For "foo" in "foobar foo", the
  // first match is skipped and the second replaced.
  size_t p = find(word);
  while (p != npos) {
    size_t after = p + word.size();
    bool followedByIdent = after < mSize && IsIdentifierChar(Data()[after], extra);
    if (wordEndsIdent && followedByIdent) {
      // Part of a longer identifier: step over the rest of it.
      while (after < mSize && IsIdentifierChar(Data()[after], extra)) ++after;
      p = find(word, after);
    } else {
      replace(p, word.size(), replacement);
      p = find(word, p + replacement.size());
    }
  }
  return *this;
}

String& String::StripDelimitedText(char open, char close, bool tidySpaces) {
  // The loop stops once either delimiter is missing or the first close comes before the first
  // open.
  size_t b = find(open), c = find(close);
  while (b != npos && c != npos && b < c) {
    size_t first = b, last = c;
    if (tidySpaces) {
      const char* d = Data();
      size_t j = 0;
      while (j < b && d[b - 1 - j] == ' ') ++j;
      bool afterStop = j < b && d[b - 1 - j] == '.';
      size_t k = 0;
      while (c + 1 + k < mSize && d[c + 1 + k] == ' ') ++k;
      // One space is left between the neighbouring words, or two after a full stop. "a (x) b" has
      // j = 1 and k = 1, so n = 1 and " (x)" is erased, giving "a b"; in "end. (x) Next", n = 0
      // and only "(x)" goes.
      long n = static_cast<long>(j + k) - 1 - (afterStop ? 1 : 0);
      if (n > 0) {
        size_t takeBefore = j < static_cast<size_t>(n) ? j : static_cast<size_t>(n);
        size_t rest = static_cast<size_t>(n) - takeBefore;
        size_t takeAfter = k < rest ? k : rest;
        first -= takeBefore;
        last += takeAfter;
      }
    }
    erase(first, last - first + 1);
    b = find(open);
    c = find(close);
  }
  return *this;
}

namespace {
String& EscapeChar(String& s, char which) {
  // After the backslash is inserted at i, the found character sits at i + 1, so the search resumes
  // at i + 2 and does not find it again.
  for (size_t i = s.find(which); i != String::npos; i = s.find(which, i + 2)) s.insert(i, 1, '\\');
  return s;
}
} // namespace

String& String::EscapeBackslashes() { return EscapeChar(*this, '\\'); }
String& String::EscapeQuotes() { return EscapeChar(*this, '"'); }
String& String::EncodeSpaces() { return ReplaceAll(" ", "%20"); }

// ------------------------------------------------------------------ queries

bool String::EndsWith(const String& other) const {
  // An empty String never ends with anything, not even an empty one.
  if (mSize == 0) return false;
  if (other.size() > mSize) return false;
  // rfind starts at size - other.size(), so a match at the very end is the first one it finds.
  size_t last = rfind(other);
  return last != npos && last == mSize - other.size();
}

bool String::ContainsWord(const String& word, const char* extra) const {
  size_t p = find(word);
  if (p == npos) return false;
  // Only the first occurrence is tested: if an identifier character follows it, the result is
  // false even when a later occurrence would pass.
  if (word.empty()) return true;
  size_t after = p + word.size();
  return !(IsIdentifierChar(word.back(), extra) && after < mSize && IsIdentifierChar(Data()[after], extra));
}

bool String::EqualsNoCase(const String& other) const {
  if (mSize != other.mSize) return false;
  const char* a = Data();
  const char* b = other.Data();
  for (uint32_t i = 0; i < mSize; ++i)
    if (FoldLower(a[i]) != FoldLower(b[i])) return false;
  return true;
}

bool String::ContainsNoCase(const String& other) const {
  String a(*this), b(other);
  return a.ToLower().Contains(b.ToLower());
}

// This String is the pattern and the argument is the text; a null text matches like an empty one.
bool String::WildcardMatches(const char* text) const { return WildcardMatch(text ? text : "", c_str()); }

String String::FileName() const {
  size_t p = rfind('\\');
  // Slash is used only when there is no backslash: "a\b/c" gives "b/c".
  if (p == npos) p = rfind('/');
  return p == npos ? *this : substr(p + 1);
}

String String::FileNameNoExtension() const { return FileName().RemoveExtension(); }

String String::DirectoryPart() const {
  size_t p = rfind('\\');
  if (p == npos) p = rfind('/');
  // The directory part keeps its trailing separator.
  return p == npos ? String() : substr(0, p + 1);
}

String String::ParentDirectoryName() const {
  size_t p = rfind('\\');
  // Only backslashes separate here: "a\b\c.txt" gives "b", and text without one comes back whole.
  if (p == npos) return *this;
  return substr(0, p).FileName();
}

String String::Extension() const {
  size_t p = rfind('.');
  return p == npos ? String() : substr(p + 1);
}

uint32_t String::Crc32(bool caseSensitive) const {
  // Empty text gives 0 without computing a checksum.
  if (mSize == 0) return 0;
  if (caseSensitive) return Crc32Update(0, Data(), mSize);
  String folded(*this);
  folded.ToLower();
  // Folding never changes the length, so mSize is also the size of folded.
  return Crc32Update(0, folded.Data(), mSize);
}

// ------------------------------------------------------------ free functions

bool IsIdentifierChar(char c, const char* extra) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') return true;
  // The c test keeps NUL from matching the terminator of extra.
  return extra && c && std::strchr(extra, c);
}

bool WildcardMatch(const char* text, const char* pattern) {
  const char* starPattern = nullptr; // pattern position after the last star run
  const char* starText = nullptr;    // text position that star run is tried from
  for (;;) {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      // A trailing star run matches whatever text is left.
      if (!*pattern) return true;
      starPattern = pattern;
      starText = text;
      continue;
    }
    if (!*text) {
      while (*pattern == '*') ++pattern;
      // At the end of the text, only stars may remain in the pattern.
      return !*pattern;
    }
    // Mismatched characters are compared as upper case, so letters match regardless of ASCII case.
    bool same = (*pattern == '?') ? (*text != '.') : (FoldUpper(*pattern) == FoldUpper(*text));
    if (same && *pattern) {
      ++pattern;
      ++text;
      continue;
    }
    if (!starPattern) return false;
    pattern = starPattern;
    // On a mismatch after a star, the star takes one more character and matching restarts just
    // after the star run; with no star seen, the match fails.
    text = ++starText;
  }
}
