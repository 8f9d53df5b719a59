/*
 * Declares String, a NUL-terminated byte string whose storage is a union: up to kInlineCapacity
 * characters live in the object itself, longer text in a StringHeap buffer, and mCapacity alone
 * tells which is in use. Copying duplicates a heap buffer, moving copies the object's bytes and
 * resets the source to empty, and the destructor frees only a heap buffer. The inline members rely
 * on the buffer always holding capacity + 1 bytes so the terminator fits. The free comparison
 * operators compare sizes and bytes, and order by unsigned bytes and then by length.
 */
#pragma once
#include "core/StringHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The engine's 8-bit text: NUL-terminated, value semantics, up to 15
// characters inline, longer text in a StringHeap buffer. The standard
// string's interface (lower-case names) plus the engine's utilities.
class String {
public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  // The inline buffer holds 15 characters plus the NUL; any capacity of 15 or less means inline
  // storage.
  static constexpr uint32_t kInlineCapacity = 15;

  String() noexcept { InitEmpty(); }
  String(const char* text); // null gives an empty String
  String(const char* first, const char* last);
  String(const char* text, size_t n);
  String(size_t n, char c);
  explicit String(int32_t value);
  explicit String(uint32_t value);
  explicit String(uint64_t value);
  explicit String(float value);
  String(const String& other) {
    // An inline String is copied bytewise; a heap one gets its own buffer through CopyHeap.
    if (other.IsInline()) std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(String));
    else CopyHeap(other);
  }
  String(String&& other) noexcept;
  ~String() {
    if (!IsInline()) StringHeap::Free(mpHeap);
  }

  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  String& operator=(const char* text);
  String& operator=(char c);

  static const String& EmptyString();

  // ---- standard interface
  size_t size() const { return mSize; }
  size_t length() const { return mSize; }
  // The capacity does not count the NUL; the buffer holds capacity + 1 bytes.
  size_t capacity() const { return mCapacity; }
  bool empty() const { return mSize == 0; }
  const char* c_str() const { return Data(); }
  const char* data() const { return Data(); }
  char* data() { return Data(); }
  // Index size() reads the terminating NUL.
  char& operator[](size_t i) { return Data()[i]; }
  const char& operator[](size_t i) const { return Data()[i]; }
  char* begin() { return Data(); }
  char* end() { return Data() + mSize; }
  const char* begin() const { return Data(); }
  const char* end() const { return Data() + mSize; }
  char& front() { return Data()[0]; }
  char& back() { return Data()[mSize - 1]; }
  const char& front() const { return Data()[0]; }
  const char& back() const { return Data()[mSize - 1]; }

  void clear(); // back to the inline buffer
  void reserve(size_t n);
  void resize(size_t n, char c = '\0');
  void push_back(char c);
  void pop_back();

  String& assign(const char* text, size_t n);
  String& append(const char* text, size_t n) {
    size_t old = mSize;
    // When the text fits, memmove is used because text may point into this String's own buffer.
    if (old + n <= mCapacity) {
      char* d = Data();
      std::memmove(d + old, text, n);
      d[old + n] = '\0';
      mSize = static_cast<uint32_t>(old + n);
      return *this;
    }
    return AppendGrowing(text, n);
  }
  // A null pointer appends nothing.
  String& append(const char* text) { return append(text, text ? std::strlen(text) : 0); }
  String& append(const String& s) { return append(s.Data(), s.mSize); }
  String& append(size_t n, char c);
  String& operator+=(const String& s) { return append(s); }
  String& operator+=(const char* text) { return append(text); }
  String& operator+=(char c) {
    push_back(c);
    return *this;
  }

  String& insert(size_t pos, const char* text, size_t n);
  String& insert(size_t pos, const char* text) { return insert(pos, text, std::strlen(text)); }
  String& insert(size_t pos, const String& s) { return insert(pos, s.Data(), s.mSize); }
  String& insert(size_t pos, size_t n, char c);
  String& erase(size_t pos = 0, size_t n = npos);
  String& replace(size_t pos, size_t n, const char* text, size_t len);
  String& replace(size_t pos, size_t n, const char* text) { return replace(pos, n, text, std::strlen(text)); }
  String& replace(size_t pos, size_t n, const String& s) { return replace(pos, n, s.Data(), s.mSize); }

  size_t find(const char* text, size_t pos, size_t n) const;
  size_t find(const char* text, size_t pos = 0) const { return find(text, pos, std::strlen(text)); }
  size_t find(const String& s, size_t pos = 0) const { return find(s.Data(), pos, s.mSize); }
  size_t find(char c, size_t pos = 0) const;
  size_t rfind(const char* text, size_t pos, size_t n) const;
  size_t rfind(const char* text, size_t pos = npos) const { return rfind(text, pos, std::strlen(text)); }
  size_t rfind(const String& s, size_t pos = npos) const { return rfind(s.Data(), pos, s.mSize); }
  size_t rfind(char c, size_t pos = npos) const;
  size_t find_first_of(const char* set, size_t pos = 0) const;
  // A single character set is a plain find.
  size_t find_first_of(char c, size_t pos = 0) const { return find(c, pos); }
  size_t find_last_of(const char* set, size_t pos = npos) const;
  size_t find_last_of(char c, size_t pos = npos) const { return rfind(c, pos); }
  size_t find_first_not_of(const char* set, size_t pos = 0) const;
  size_t find_last_not_of(const char* set, size_t pos = npos) const;

  String substr(size_t pos = 0, size_t n = npos) const;
  int compare(const String& s) const { return Compare(s.Data(), s.mSize); }
  int compare(const char* text) const { return Compare(text, std::strlen(text)); }

  // ---- engine utilities that change the String in place
  String& ToLower();
  String& ToUpper();
  String& ToBackslashes();
  String& ToForwardSlashes();
  String& SpacesToUnderscores();
  String& MakeFileNameSafe();
  String& TrimWhitespace();
  String& TrimTrailingNewlines();
  String& RemoveSpaces();
  String& RemoveChars(const String& set);
  String& RemoveExtension();
  String& TruncateAtSecondDot();
  String& StripToLastColonAndBar();
  String& SetExtension(const char* ext);
  String& ReplaceAll(const String& pattern, const String& replacement);
  String& ReplaceWord(const String& word, const String& replacement, const char* extra = nullptr);
  // text with the first occurrence of searched (compared exactly) replaced;
  // text as it is when searched does not occur or is empty.
  static String ReplaceFirst(String text, const String& searched, const String& replacement);
  String& StripDelimitedText(char open, char close, bool tidySpaces);
  String& EscapeBackslashes();
  String& EscapeQuotes();
  String& EncodeSpaces();

  // ---- engine queries
  bool Contains(const String& other) const { return find(other) != npos; }
  // An empty other is found at 0, so it is always a prefix.
  bool StartsWith(const String& other) const { return find(other) == 0; }
  bool EndsWith(const String& other) const;
  bool ContainsWord(const String& word, const char* extra = nullptr) const;
  // True when there is either kind of separator, backslash or slash.
  bool HasPathSeparator() const { return find_first_of("\\/") != npos; }
  bool EqualsNoCase(const String& other) const;
  bool ContainsNoCase(const String& other) const;
  bool WildcardMatches(const char* text) const;
  bool WildcardMatches(const String& text) const { return WildcardMatches(text.c_str()); }
  bool WildcardMismatches(const char* text) const { return !WildcardMatches(text); }
  bool WildcardMismatches(const String& text) const { return !WildcardMatches(text); }
  String FileName() const;
  String FileNameNoExtension() const;
  String DirectoryPart() const;
  String ParentDirectoryName() const;
  String Extension() const;

  // CRC-32 of the text; case folded to lower when caseSensitive is false.
  uint32_t Crc32(bool caseSensitive) const;

private:
  // The heap pointer overlays the first bytes of the inline buffer, so only IsInline decides which
  // member may be read.
  union {
    char mInline[kInlineCapacity + 1];
    char* mpHeap;
  };
  // mSize counts characters without the NUL; the byte at Data()[mSize] is always the terminator.
  uint32_t mSize;
  uint32_t mCapacity;

  bool IsInline() const { return mCapacity <= kInlineCapacity; }
  char* Data() { return IsInline() ? mInline : mpHeap; }
  const char* Data() const { return IsInline() ? mInline : mpHeap; }
  void InitEmpty() {
    mInline[0] = '\0';
    mSize = 0;
    mCapacity = kInlineCapacity;
  }
  void ReleaseBuffer();
  void Grow(size_t needed) { // ensures capacity >= needed, keeping the text
    if (needed > mCapacity) Reallocate(needed);
  }
  void Reallocate(size_t needed);
  size_t GrownCapacity(size_t needed) const;
  void CopyHeap(const String& other);
  String& AppendGrowing(const char* text, size_t n);
  // n must not exceed the capacity, since the terminator is written at index n.
  void SetSize(size_t n) {
    mSize = static_cast<uint32_t>(n);
    Data()[n] = '\0';
  }
  int Compare(const char* text, size_t n) const;
};

inline void String::CopyHeap(const String& other) {
  size_t n = other.mSize;
  // A heap String that has shrunk to 15 characters or fewer is copied into the inline buffer, with
  // its NUL.
  if (n <= kInlineCapacity) {
    std::memcpy(mInline, other.mpHeap, n + 1);
    mCapacity = kInlineCapacity;
  } else {
    // What growing an empty String to n characters gives.
    size_t cap = n | kInlineCapacity;
    mpHeap = static_cast<char*>(StringHeap::Alloc(cap + 1));
    std::memcpy(mpHeap, other.mpHeap, n + 1);
    mCapacity = static_cast<uint32_t>(cap);
  }
  mSize = static_cast<uint32_t>(n);
}

String operator+(const String& a, const String& b);
String operator+(const String& a, const char* b);
String operator+(const char* a, const String& b);
String operator+(const String& a, char b);

bool operator==(const String& a, const String& b);
bool operator==(const String& a, const char* b);
inline bool operator==(const char* a, const String& b) { return b == a; }
inline bool operator!=(const String& a, const String& b) { return !(a == b); }
inline bool operator!=(const String& a, const char* b) { return !(a == b); }
inline bool operator!=(const char* a, const String& b) { return !(b == a); }
// Ordering uses the byte-wise Compare: the first differing byte decides, and otherwise the shorter
// String comes first.
inline bool operator<(const String& a, const String& b) { return a.compare(b) < 0; }
inline bool operator>(const String& a, const String& b) { return a.compare(b) > 0; }
inline bool operator<=(const String& a, const String& b) { return a.compare(b) <= 0; }
inline bool operator>=(const String& a, const String& b) { return a.compare(b) >= 0; }

// 'a'-'z', 'A'-'Z', '0'-'9', '_', or any character of extra (null: none).
bool IsIdentifierChar(char c, const char* extra = nullptr);

// '*' any run, '?' one character but '.', other characters ASCII-caseless.
bool WildcardMatch(const char* text, const char* pattern);
