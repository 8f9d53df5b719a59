// The longest listed word inside 64-byte texts over a 10,000-word list,
// against a hand-written loop doing the same look-ups (every length from
// the text's down to 3, every start not on a space) in 256 standard sets
// keyed by the same CRC-32 byte.
#include "language/Dictionary.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// Ten thousand words, each 3 to 6 letters long (3 + random() % 4). Duplicates can occur, and they
// still count toward the total because the loop counts the vector, not the distinct words.
constexpr int kWords = 10000;
constexpr int kTexts = 64;
constexpr int kTextLength = 64;

struct World {
  std::vector<std::string> words;
  std::vector<std::string> texts;
  // There are 256 buckets, one for each value of the top byte of a word's CRC-32 (crc >> 24).
  // PeerMatch looks a candidate up in the bucket found the same way.
  std::vector<std::set<std::string>> peer = std::vector<std::set<std::string>>(256);

  World() {
    // The fixed seed gives every run the same words and texts.
    std::mt19937 random(66);
    // The byte image passed to LoadBytes is the four header bytes, then one record per word: a
    // length byte followed by the letters. For example, "ABC" adds 3, 'A', 'B', 'C'.
    std::vector<unsigned char> file = {'H', 'E', 'A', 'D'};
    while (int(words.size()) < kWords) {
      const int length = 3 + int(random() % 4);
      std::string word;
      for (int i = 0; i < length; ++i) word += char('A' + random() % 26);
      words.push_back(word);
      file.push_back(static_cast<unsigned char>(length));
      file.insert(file.end(), word.begin(), word.end());
      const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(word.data()), uInt(word.size()));
      // std::set ignores a second insert of the same word.
      peer[crc >> 24].insert(word);
    }
    dictionary::LoadBytes(file.data(), file.size());
    for (int t = 0; t < kTexts; ++t) {
      std::string text;
      while (int(text.size()) < kTextLength) text += random() % 6 == 0 ? ' ' : char('a' + random() % 26);
      texts.push_back(text);
    }
  }

  // Tries lengths from the whole text down to the minimum, and at each length every start from
  // left to right, so the first hit is the longest and, among those, the leftmost. Only the first
  // character is checked for a space. For n = 64 and minimum = 3, that is up to 1 + 2 + … + 62 =
  // 1953 candidates.
  bool PeerMatch(const std::string& text, int minimum, std::string& out) const {
    std::string upper = text;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
    const int n = int(upper.size());
    for (int k = n; k >= minimum; --k)
      for (int p = 0; p + k <= n; ++p) {
        if (upper[size_t(p)] == ' ') continue;
        std::string candidate = upper.substr(size_t(p), size_t(k));
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(candidate.data()), uInt(candidate.size()));
        if (peer[crc >> 24].count(candidate)) {
          out = std::move(candidate);
          return true;
        }
      }
    return false;
  }
};

// Built on first use and shared by both benchmarks, so the word list and texts are made outside
// any timed loop.
World& TheWorld() {
  static World sWorld;
  return sWorld;
}

void BM_DictionaryMatchSubString(benchmark::State& state) {
  World& world = TheWorld();
  // One look-up before the loop keeps any first-call cost out of the timed iterations.
  dictionary::Match(String("X"));
  size_t i = 0;
  for (auto _ : state) {
    String found;
    // Cycles through the 64 texts in order.
    const std::string& text = world.texts[i++ % world.texts.size()];
    benchmark::DoNotOptimize(dictionary::MatchSubString(String(text.c_str()), 3, found));
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_DictionaryMatchSubString);

void BM_PeerMatchSubString(benchmark::State& state) {
  World& world = TheWorld();
  size_t i = 0;
  for (auto _ : state) {
    std::string found;
    benchmark::DoNotOptimize(world.PeerMatch(world.texts[i++ % world.texts.size()], 3, found));
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_PeerMatchSubString);

} // namespace
