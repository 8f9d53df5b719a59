#include "core/runtime/TextMarkup.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

const String kDirectionOpen("[");
const String kDirectionClose("]");
const String kCommandOpen("{");
const String kCommandClose("}");

namespace {

// Appends with the growth the callers' arrays have always had: by their
// capacity, at least minimum.
template <class T>
void AppendGrowing(DCArray<T>& array, const T& value, int32_t minimum) {
  if (array.mSize == array.mCapacity)
    array.GrowTo(array.mCapacity + (array.mCapacity > minimum ? array.mCapacity : minimum));
  array.Append(value);
}

bool MatchesAt(const char* text, size_t length, size_t at, const char* delimiter, size_t delimiterLength) {
  return at + delimiterLength <= length && strncasecmp(text + at, delimiter, delimiterLength) == 0;
}

} // namespace

void StripBracketedText(String& text) {
  text.StripDelimitedText('[', ']', true);
  text.StripDelimitedText('{', '}', true);
  text.TrimWhitespace();
}

void StripSquareBracketText(String& text) {
  text.StripDelimitedText('[', ']', true);
  text.TrimWhitespace();
}

void StripCurlyBraceText(String& text) {
  text.StripDelimitedText('{', '}', true);
  text.TrimWhitespace();
}

void FindDelimitedRanges(const char* text, DCArray<Range>& ranges, const char* open, const char* close) {
  ranges.Clear();
  if (!text || !open || !close) return;
  const size_t length = std::strlen(text), openLength = std::strlen(open), closeLength = std::strlen(close);
  // An empty delimiter would match everywhere and delimit nothing.
  if (openLength == 0 || closeLength == 0) return;
  bool inside = false;
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    if (inside) {
      if (MatchesAt(text, length, i, close, closeLength)) {
        AppendGrowing(ranges, Range{int32_t(start), int32_t(i + closeLength - 1)}, 4);
        inside = false;
      }
    } else if (MatchesAt(text, length, i, open, openLength)) {
      inside = true;
      start = i;
    }
  }
}

void ExtractDelimitedText(const String& text, DCArray<String>& sections, const char* open, const char* close,
                          DCArray<Range>* ranges) {
  DCArray<Range> local;
  DCArray<Range>& found = ranges ? *ranges : local;
  FindDelimitedRanges(text.c_str(), found, open, close);
  sections.Clear();
  const int32_t openLength = int32_t(std::strlen(open)), closeLength = int32_t(std::strlen(close));
  for (int32_t i = 0; i < found.mSize; ++i) {
    const int32_t inner = (found[i].max - found[i].min + 1) - openLength - closeLength;
    // A closing delimiter may overlap the opening one ("[[" ... with "[["
    // and "[]"); such a section has no inside.
    AppendGrowing(sections, inner > 0 ? text.substr(size_t(found[i].min + openLength), size_t(inner)) : String(), 10);
  }
}

void RemoveDelimitedText(String& result, const String& source, const char* open, const char* close) {
  if (!open || !close) {
    result = source;
    return;
  }
  DCArray<Range> ranges;
  FindDelimitedRanges(source.c_str(), ranges, open, close);
  RemoveRanges(result, source, ranges);
}

void RemoveRanges(String& result, const String& source, const DCArray<Range>& ranges) {
  result = source;
  size_t erased = 0;
  for (int32_t i = 0; i < ranges.mSize; ++i) {
    const Range& range = ranges[i];
    // Ranges from outside the finder may be out of order or past the end:
    // such a range is skipped rather than erasing the wrong characters.
    if (range.min < 0 || range.max < range.min || size_t(range.min) < erased) continue;
    const size_t at = size_t(range.min) - erased;
    if (at >= result.size()) continue;
    const size_t count = std::min(size_t(range.max - range.min + 1), result.size() - at);
    result.erase(at, count);
    erased += count;
  }
}
