#pragma once
// Number conversions every part of the interpreter shares, and thread
// creation and teardown.

#include "scriptvm/vm_object.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace svm {

// Rounds to nearest, ties to even; NaN and values outside int32 give
// INT32_MIN (never an undefined cast).
inline int32_t NumberToInteger(lua_Number n) {
#if defined(__SSE__) || defined(__x86_64__)
  // cvtss2si rounds by the current mode (nearest-even) and answers the
  // "integer indefinite" INT32_MIN for NaN and out-of-range values.
  return _mm_cvtss_si32(_mm_set_ss(n));
#else
  if (!(n >= -2147483648.0f && n < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(__builtin_nearbyintf(n));
#endif
}

// True when n is integral; *k receives it.
inline bool NumberIsInteger(lua_Number n, int32_t* k) {
  int32_t i = NumberToInteger(n);
  *k = i;
  return static_cast<lua_Number>(i) == n;
}

inline lua_Number IntegerToNumber(int32_t i) { return static_cast<lua_Number>(i); }

// "%.14g" of the number widened to double; returns the length written into
// a buffer of kNumberBufferSize bytes.
int NumberToText(lua_Number n, char* out);
// The decimal digits of v with a '-' when negative, zero-terminated (what
// "%d" prints); returns the length (at most 20).
int WriteDecimal(int64_t v, char* out);

// The decimal grammar checked by hand, converted with strtod and rounded to
// float; a conversion stopping at 'x' retries as a 32-bit unsigned
// hexadecimal integer. Trailing white space is allowed.
bool TextToNumber(const char* s, lua_Number* result);

// The C runtime's strtoul for 32 bits in bases 2..36: white space, a sign
// (a '-' negates modulo 2^32), "0x" in base 16, digits; saturates at
// 4294967295. Returns the end of the digits, or null when there are none.
const char* TextToUnsigned(const char* s, int base, uint32_t* out);

void InitThreadStack(lua_State* L1, lua_State* L);
void FreeThread(lua_State* L, lua_State* L1);

} // namespace svm
