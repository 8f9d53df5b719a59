/*
 * Formats into the inline buffer first. When the length does not fit, a copy of the arguments,
 * made before that pass used them up, formats into the heap string.
 */
#include "core/FormattedText.h"

#include <cstdio>

FormattedText::FormattedText(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(mShort, sizeof mShort, format, args);
  if (n < 0) {
    mShort[0] = '\0';
  } else {
    mSize = size_t(n);
    if (mSize >= sizeof mShort) {
      mLong.resize(mSize);
      std::vsnprintf(mLong.data(), mSize + 1, format, again); // the terminator lands on the string's own
    }
  }
  va_end(again);
}
