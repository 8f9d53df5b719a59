#pragma once
// The mark-up of line texts: directions in "[...]" and acting commands in
// "{...}". Subtitles, text objects and both dialog runtimes take the
// sections out (or pull them out) through these functions, so one set of
// rules decides what a shown line holds.
#include "core/DCArray.h"
#include "core/String.h"
#include "meta/MetaTypes.h"

#include <cstdint>

// The delimiters of the two kinds of section.
extern const String kDirectionOpen;  // "["
extern const String kDirectionClose; // "]"
extern const String kCommandOpen;    // "{"
extern const String kCommandClose;   // "}"

// One delimited section: min is the index of the opening delimiter's first
// character, max that of the closing delimiter's last (both inclusive).
struct Range {
  static constexpr char kMetaTypeName[] = "class Range";
  int32_t min = 0;
  int32_t max = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

// Removes both kinds of section, tidying the spaces around each, then trims.
void StripBracketedText(String& text);
// The same with directions only, and with commands only.
void StripSquareBracketText(String& text);
void StripCurlyBraceText(String& text);

// Empties ranges, then appends every closed section in text order. The
// delimiters match without regard to case; sections do not nest (an
// opening delimiter inside a section is text) and an unclosed one yields
// nothing.
void FindDelimitedRanges(const char* text, DCArray<Range>& ranges, const char* open, const char* close);

// Empties sections, then appends the inside of every closed section; the
// ranges go to *ranges when given.
void ExtractDelimitedText(const String& text, DCArray<String>& sections, const char* open, const char* close,
                          DCArray<Range>* ranges = nullptr);

// source without its sections, delimiters included; a plain copy when
// either delimiter is null.
void RemoveDelimitedText(String& result, const String& source, const char* open, const char* close);

// source without the characters of ranges, which are in ascending order and
// do not overlap.
void RemoveRanges(String& result, const String& source, const DCArray<Range>& ranges);
