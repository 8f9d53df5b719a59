#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bench {

// Words from a small vocabulary: compresses about as well as game text and
// scripts, so inflating takes a realistic share of the time.
class TextLikeSource {
public:
  explicit TextLikeSource(uint32_t seed) : mRng(seed), mWords(512) {
    for (auto& w : mWords)
      for (int i = 0, n = 3 + mRng() % 8; i < n; ++i) w += static_cast<char>('a' + mRng() % 26);
  }
  void Fill(uint8_t* out, size_t n) {
    for (size_t at = 0; at < n;) {
      const std::string& w = mWords[mRng() % mWords.size()];
      for (size_t k = 0; k < w.size() && at < n; ++k) out[at++] = static_cast<uint8_t>(w[k]);
      if (at < n) out[at++] = ' ';
    }
  }

private:
  std::mt19937 mRng;
  std::vector<std::string> mWords;
};

} // namespace bench
