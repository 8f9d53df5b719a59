#pragma once
// The per-scene render-instance lists, one per pass. Header only, headless
// until the draw pipeline: instances are recorded and sorted, never drawn;
// the counters let tests see the frame's clears and sorts.
#include <algorithm>
#include <cstdint>
#include <vector>

struct Z7RenderInst {
  uint64_t mSortKey = 0;
  const void* mpSource = nullptr; // what put the instance here
};

class Z7RenderPassLists {
public:
  static constexpr int kPassCount = 27;

  void Clear() {
    for (auto& pass : mPasses) pass.clear();
    ++mClearCount;
  }
  // Each pass whose bit is set, by sort key (equal keys keep their order).
  void SortPasses(uint32_t mask) {
    for (int i = 0; i < kPassCount; ++i)
      if (mask & (1u << i))
        std::stable_sort(mPasses[i].begin(), mPasses[i].end(),
                         [](const Z7RenderInst& a, const Z7RenderInst& b) { return a.mSortKey < b.mSortKey; });
    ++mSortCount;
    mLastSortMask = mask;
  }
  void Add(int pass, const Z7RenderInst& inst) {
    if (pass >= 0 && pass < kPassCount) mPasses[pass].push_back(inst);
  }
  const std::vector<Z7RenderInst>& GetPass(int pass) const { return mPasses[pass]; }

  int32_t mClearCount = 0;
  int32_t mSortCount = 0;
  uint32_t mLastSortMask = 0;
  Z7RenderInst mDefaultInst;

private:
  std::vector<Z7RenderInst> mPasses[kPassCount];
};
