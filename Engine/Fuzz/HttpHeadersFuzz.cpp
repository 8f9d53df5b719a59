// Response header lines from the fuzzer's bytes (split after each line
// feed, as libcurl hands them over) into the header collector, then the
// entity tag read from what it kept. Nothing may crash; a tag is always
// shorter than the header value it came from.
#include "QuietConsole.h"
#include "online/HttpRequest.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietConsole();
  HttpRequest request;
  HttpHeaderCollector collector(&request.mResponseHeaders);
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  for (size_t i = 0; i < size; ++i)
    if (text[i] == '\n') {
      collector.OnLine(text + start, i + 1 - start);
      start = i + 1;
    }
  if (start < size) collector.OnLine(text + start, size - start);
  const String tag = request.GetResponseETag();
  const String* value = request.mResponseHeaders.FindValue(String("ETag"));
  if (!tag.empty() && (!value || tag.size() + 2 > value->size())) std::abort();
  return 0;
}
