#pragma once
#include "core/Checksum.h"

#include <cstdint>

class String;

// A name key: the CRC-64 of the text folded to lower case. The text is not
// kept. Equal names up to ASCII case give equal symbols; "" gives 0.
class Symbol {
public:
  constexpr Symbol() = default;
  Symbol(const char* text) : mCrc64(Crc64TextLower(0, text)) {}
  Symbol(const String& text);
  constexpr explicit Symbol(uint64_t crc) : mCrc64(crc) {}

  // Continues the hash: Symbol("ab").Concat("c") == Symbol("abc").
  Symbol& Concat(const char* text) {
    mCrc64 = Crc64TextLower(mCrc64, text);
    return *this;
  }

  constexpr uint64_t GetCRC() const { return mCrc64; }
  constexpr bool IsEmpty() const { return mCrc64 == 0; }

  friend constexpr bool operator==(Symbol a, Symbol b) { return a.mCrc64 == b.mCrc64; }
  friend constexpr bool operator!=(Symbol a, Symbol b) { return a.mCrc64 != b.mCrc64; }
  friend constexpr bool operator<(Symbol a, Symbol b) { return a.mCrc64 < b.mCrc64; }

  static const Symbol EmptySymbol;

  uint64_t mCrc64 = 0;
};

// A symbol computed at compile time from a literal.
constexpr Symbol MakeSymbol(const char* text) { return Symbol(Crc64TextLowerConst(text)); }
