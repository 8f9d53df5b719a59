#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>

// printf-style text of any length, for the console and the debugger output:
// a line no longer than the usual stays in the object, a longer one takes
// the heap, so nothing is cut. An output error gives empty text.
class FormattedText {
public:
  FormattedText(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  FormattedText(const FormattedText&) = delete;
  FormattedText& operator=(const FormattedText&) = delete;

  const char* c_str() const { return mLong.empty() ? mShort : mLong.c_str(); }
  size_t size() const { return mSize; }

private:
  char mShort[1024];
  std::string mLong;
  size_t mSize = 0;
};
