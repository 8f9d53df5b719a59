/*
 * Holds one process-wide word list as 256 ordered string sets, each word placed by the top byte of
 * its CRC-32. LoadBytes parses length-prefixed records into fresh sets, and LoadFile reads a whole
 * stream and hands it to LoadBytes. Match and MatchSubString find words through the same BucketOf,
 * so stored words and probes must share their case. Before any load, and after Reset, the array
 * has no sets, and both lookups answer false.
 */
#include "language/Dictionary.h"

#include "core/Checksum.h"
#include "core/DCArray.h"
#include "core/Set.h"
#include "meta/Containers.h"

#include <string_view>
#include <vector>

namespace dictionary {
namespace {

constexpr int kBuckets = 256;
constexpr int kShortestWord = 3;
constexpr int kLongestWord = 6;

DCArray<Set<String>>& Buckets() {
  // A function-local static, built on first use.
  static DCArray<Set<String>> sBuckets;
  return sBuckets;
}

void MakeEmptyBuckets() {
  DCArray<Set<String>>& buckets = Buckets();
  buckets.Clear();
  buckets.Resize(kBuckets);
}

void AddWord(const unsigned char* bytes, size_t length) {
  size_t textLength = 0;
  while (textLength < length && bytes[textLength] != 0) ++textLength;
  String word(reinterpret_cast<const char*>(bytes), textLength);
  word.ToUpper();
  // The bucket is taken from the upper-cased text, matching the upper-cased probes of
  // MatchSubString.
  Buckets()[int32_t(BucketOf(word.c_str(), word.size()))].insert(word);
}

bool Has(std::string_view candidate) {
  const Set<String>& bucket = Buckets()[BucketOf(candidate.data(), candidate.size())];
  return bucket.count(String(candidate.data(), candidate.size())) != 0;
}

} // namespace

// A 32-bit CRC shifted right by 24 leaves 0 to 255, one value for each of the kBuckets sets.
int BucketOf(const char* text, size_t length) { return int(Crc32Update(0, text, length) >> 24); }

const char* LoadBytes(const unsigned char* bytes, size_t count) {
  MakeEmptyBuckets();
  constexpr size_t kHeader = 4;
  // A file cut inside its header or inside a record would give another word
  // list (a cut word is another word): nothing of it is taken.
  const char* refusal = count < kHeader ? "the file ends early" : nullptr;
  size_t at = kHeader;
  while (!refusal && at < count) {
    // The byte is read as signed, so 0x80 to 0xFF give negative lengths.
    const int length = static_cast<signed char>(bytes[at++]);
    // A negative length asks for more than any file holds.
    if (length < 0) break;
    // Comparing against count - at avoids the overflow that at + length could cause.
    if (size_t(length) > count - at) refusal = "a word past the end of the file";
    else if (length >= kShortestWord && length <= kLongestWord) AddWord(bytes + at, size_t(length));
    // Records of length 0 to 2 or 7 to 127 are stepped over unread.
    at += size_t(length);
  }
  // A refusal drops every word already added, so a cut file leaves nothing behind.
  if (refusal) MakeEmptyBuckets();
  return refusal;
}

const char* LoadFile(std::FILE* file) {
  std::vector<unsigned char> bytes;
  if (!file) {
    MakeEmptyBuckets();
    return nullptr;
  }
  unsigned char block[4096];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
  return LoadBytes(bytes.data(), bytes.size());
}

void Reset() { Buckets().Clear(); }

// The word is not upper-cased, so "cat" never matches a stored "CAT".
bool Match(const String& word) { return !Buckets().empty() && Has(std::string_view(word.data(), word.size())); }

bool MatchSubString(const String& text, int minimum, String& out) {
  if (Buckets().empty()) return false;
  String upper = text;
  upper.ToUpper();
  const int n = int(upper.size());
  const int shortest = minimum < 1 ? 1 : minimum;
  const std::string_view all(upper.data(), upper.size());
  // The longest lengths are tried first, each from left to right: "A CAT" with minimum 3 tries
  // lengths 5 and 4, then finds "CAT" at position 2.
  for (int k = n; k >= shortest; --k) {
    for (int p = 0; p + k <= n; ++p) {
      // Only the first character is checked, so a candidate may still hold a space later on.
      if (all[size_t(p)] == ' ') continue;
      const std::string_view candidate = all.substr(size_t(p), size_t(k));
      if (Has(candidate)) {
        out = String(candidate.data(), candidate.size());
        return true;
      }
    }
  }
  return false;
}

size_t BucketCount() { return size_t(Buckets().size()); }

// An index outside the array reads as size 0.
size_t BucketSize(int bucket) { return bucket >= 0 && bucket < Buckets().size() ? Buckets()[bucket].size() : 0; }

} // namespace dictionary
