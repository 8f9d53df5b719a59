#pragma once
// The engine's one word list: short upper-case words in 256 ordered sets,
// each word in the set that the top byte of its CRC-32 names. Empty (no
// sets at all) until the first load; a load replaces it whole.
#include "core/String.h"

#include <cstddef>
#include <cstdio>

namespace dictionary {

// 256 empty sets, then the words of the bytes: a 4-byte header, then
// records of a signed length byte and that many bytes. Lengths 3 to 6 are
// words (up to their first zero byte, upper-cased); other records are
// skipped; a negative length ends the list, as does the end of the bytes.
// Bytes that end inside the header or a record are refused: the sets stay
// empty and the reason is returned (null when the bytes were read).
const char* LoadBytes(const unsigned char* bytes, size_t count);
// The same from an open file, read to its end; a null file leaves 256
// empty sets and is no refusal.
const char* LoadFile(std::FILE* file);
// Back to no sets (as before the first load).
void Reset();
// Whether the word, exactly as given, is listed.
bool Match(const String& word);
// The longest listed word inside the upper-cased text, the earliest of
// equal length, starting at no space, at least minimum long (below 1
// counts as 1). False when none is.
bool MatchSubString(const String& text, int minimum, String& out);
// The bucket a word lives in: the top byte of its CRC-32.
int BucketOf(const char* text, size_t length);
// The bucket sizes (tests).
size_t BucketCount();
size_t BucketSize(int bucket);

} // namespace dictionary
