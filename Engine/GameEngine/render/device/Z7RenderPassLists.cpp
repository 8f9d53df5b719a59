#include "render/device/Z7RenderPassLists.h"

#include "core/LinearHeap.h"
#include "render/device/RenderDevice.h"
#include "render/device/Z7Effect.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <functional>

// ------------------------------------------------------------------ instances

Z7RenderInst::Z7RenderInst() : mStateBlock(Z7RenderStateBlock::Default()) {}

Z7RenderInst* Z7RenderInst::Create() { return RenderFrameHeap().New<Z7RenderInst>(); }

uint64_t Z7RenderInst::MakeSortKey(int32_t group, int32_t layer, int32_t index, float depth, bool invert) {
  // NaN fails the first test and counts as 0.
  float d = depth > 0.0f ? depth : 0.0f;
  if (d > 1000.0f) d = 1000.0f;
  d = d / 1000.0f;
  if (invert) d = 1.0f - d;
  const uint64_t depthField = uint64_t(double(d) * 16777215.0);
  const uint64_t layerField = uint64_t(std::clamp(layer, -32768, 32767) + 32768);
  const uint64_t indexField = uint64_t(std::clamp(index, 0, 4194303));
  return (((uint64_t(uint32_t(group)) << 16 | layerField) << 24 | depthField) << 22) | indexField;
}

uint32_t Z7RenderInst::ResolveParameterInterfaces() {
  return Z7RenderStateBlock::GetEffectFeatures(mStateBlock) | ResolveParameterSlots();
}

uint32_t Z7RenderInst::ResolveParameterSlots() {
  Z7EffectParameterInterface* const none = &Z7EffectParameterInterface::NullInterface();
  uint32_t variance = 0;
  for (Z7EffectParameterInterface*& slot : mpInterfaces) {
    if (slot) variance |= slot->mVarianceBits;
    else slot = none;
  }
  return variance;
}

void Z7RenderInst::AddDraw(int primitive, uint32_t start, uint32_t count) {
  Z7RenderDrawNode* node = RenderFrameHeap().Construct<Z7RenderDrawNode>();
  if (!node) return;
  node->mStart = start;
  node->mCount = count;
  node->mPrimitive = int16_t(primitive);
  node->mpNext = mpDraws;
  mpDraws = node;
}

// ------------------------------------------------------------------ pass lists

Z7RenderPassLists::Z7RenderPassLists() = default;

void Z7RenderPassLists::Clear() {
  std::fill(std::begin(mpHeads), std::end(mpHeads), nullptr);
  std::fill(std::begin(mpSorted), std::end(mpSorted), nullptr);
  std::fill(std::begin(mCounts), std::end(mCounts), 0);
}

void Z7RenderPassLists::AddInst(int pass, Z7RenderInst* instance) {
  if (pass < 0 || pass >= kPassCount || !instance) return;
  instance->mpNextInPass = mpHeads[pass];
  mpHeads[pass] = instance;
  ++mCounts[pass];
}

int32_t Z7RenderPassLists::CountInstances(uint32_t mask) const {
  int32_t count = 0;
  for (int p = 0; p < kPassCount; ++p)
    if (mask & (1u << p)) count += mCounts[p];
  return count;
}

void Z7RenderPassLists::SortPasses(uint32_t mask) {
  for (int p = 0; p < kPassCount; ++p)
    if (mask & (1u << p)) SortPass(p);
}

void Z7RenderPassLists::DrawPasses(uint32_t mask) {
  for (int p = 0; p < kPassCount; ++p)
    if (mask & (1u << p)) DrawPass(p);
}

namespace {

bool KeyLess(const Z7RenderInst* a, const Z7RenderInst* b) { return a->mSortKey < b->mSortKey; }

// Key, effect, render state, vertex array, then the hashes of the first
// five slots: draws that share all of them end up side by side.
bool StateLess(const Z7RenderInst* a, const Z7RenderInst* b) {
  if (a->mSortKey != b->mSortKey) return a->mSortKey < b->mSortKey;
  if (a->mpEffect != b->mpEffect) return std::less<const Z7Effect*>()(a->mpEffect, b->mpEffect);
  for (int w = 0; w < 3; ++w)
    if (a->mStateBlock.mData[w] != b->mStateBlock.mData[w])
      return uint32_t(a->mStateBlock.mData[w]) < uint32_t(b->mStateBlock.mData[w]);
  if (a->mpVertexArray != b->mpVertexArray)
    return std::less<const Z7VertexArray*>()(a->mpVertexArray, b->mpVertexArray);
  for (int slot = 0; slot < 5; ++slot)
    if (a->SlotHash(slot) != b->SlotHash(slot)) return a->SlotHash(slot) < b->SlotHash(slot);
  return false;
}

// What StateLess compares, with the key and the place in the sorted range,
// read once per instance: sorting these records (through pointers) spares
// the comparisons a walk to each instance and its interfaces.
struct StateSortRecord {
  uint64_t mKey;
  const Z7Effect* mpEffect;
  const Z7VertexArray* mpVertexArray;
  uint32_t mState[3];
  uint32_t mHashes[5];
  int32_t mOrder;
  Z7RenderInst* mpInst;

  void Fill(Z7RenderInst* inst, int32_t order) {
    mKey = inst->mSortKey;
    mpEffect = inst->mpEffect;
    mpVertexArray = inst->mpVertexArray;
    for (int w = 0; w < 3; ++w) mState[w] = uint32_t(inst->mStateBlock.mData[w]);
    for (int slot = 0; slot < 5; ++slot) mHashes[slot] = inst->SlotHash(slot);
    mOrder = order;
    mpInst = inst;
  }
};

// StateLess's order over records: negative, 0 or positive.
int RecordStateCompare(const StateSortRecord* a, const StateSortRecord* b) {
  if (a->mpEffect != b->mpEffect) return std::less<const Z7Effect*>()(a->mpEffect, b->mpEffect) ? -1 : 1;
  for (int w = 0; w < 3; ++w)
    if (a->mState[w] != b->mState[w]) return a->mState[w] < b->mState[w] ? -1 : 1;
  if (a->mpVertexArray != b->mpVertexArray)
    return std::less<const Z7VertexArray*>()(a->mpVertexArray, b->mpVertexArray) ? -1 : 1;
  for (int slot = 0; slot < 5; ++slot)
    if (a->mHashes[slot] != b->mHashes[slot]) return a->mHashes[slot] < b->mHashes[slot] ? -1 : 1;
  return 0;
}

// The instances' records from the heap, in the range's order, and pointers
// to them; false when the heap has no room.
bool MakeStateSortRecords(LinearHeap& heap, Z7RenderInst* const* first, int32_t n, StateSortRecord**& order) {
  auto* records = static_cast<StateSortRecord*>(heap.Alloc(sizeof(StateSortRecord) * size_t(n), alignof(uint64_t)));
  order = records ? static_cast<StateSortRecord**>(heap.Alloc(sizeof(StateSortRecord*) * size_t(n), alignof(void*)))
                  : nullptr;
  if (!order) return false;
  for (int32_t i = 0; i < n; ++i) {
    records[i].Fill(first[i], i);
    order[i] = &records[i];
  }
  return true;
}

// A range of equal keys by state; instances of equal state keep their order
// of addition (as a plain sort of a few instances leaves them), so a range
// already in order is left as it is. False when the heap has no room.
bool SortRunByState(LinearHeap& heap, Z7RenderInst** first, int32_t n) {
  StateSortRecord** order = nullptr;
  if (!MakeStateSortRecords(heap, first, n, order)) return false;
  int32_t i = 1;
  while (i < n && RecordStateCompare(order[i - 1], order[i]) <= 0) ++i;
  if (i == n) return true;
  std::sort(order, order + n, [](const StateSortRecord* a, const StateSortRecord* b) {
    const int c = RecordStateCompare(a, b);
    return c != 0 ? c < 0 : a->mOrder < b->mOrder;
  });
  for (int32_t k = 0; k < n; ++k) first[k] = order[k]->mpInst;
  return true;
}

// The whole pass by key, then state, then order of addition; false when
// the heap has no room.
bool SortPassByKeyAndState(LinearHeap& heap, Z7RenderInst** first, int32_t n) {
  StateSortRecord** order = nullptr;
  if (!MakeStateSortRecords(heap, first, n, order)) return false;
  std::sort(order, order + n, [](const StateSortRecord* a, const StateSortRecord* b) {
    if (a->mKey != b->mKey) return a->mKey < b->mKey;
    const int c = RecordStateCompare(a, b);
    return c != 0 ? c < 0 : a->mOrder < b->mOrder;
  });
  for (int32_t k = 0; k < n; ++k) first[k] = order[k]->mpInst;
  return true;
}

} // namespace

void Z7RenderPassLists::SortPass(int pass) {
  if (pass < 0 || pass >= kPassCount) return;
  const int32_t n = mCounts[pass];
  if (n <= 0) return;
  LinearHeap& heap = RenderFrameHeap();
  auto** sorted = static_cast<Z7RenderInst**>(heap.Alloc(sizeof(Z7RenderInst*) * size_t(n + 1), alignof(void*)));
  if (!sorted) return;
  sorted[n] = &mSentinel;
  mpSorted[pass] = sorted;
  const bool byKey = pass == kKeyOrderedPass || (pass == kAlphaPass && RenderDevice::GetAutomaticAlphaSort());
  const bool sort = byKey || pass != kAlphaPass;
  auto** added =
      sort ? static_cast<Z7RenderInst**>(heap.Alloc(sizeof(Z7RenderInst*) * size_t(n), alignof(void*))) : nullptr;
  auto* words = added ? static_cast<uint64_t*>(heap.Alloc(sizeof(uint64_t) * size_t(n), alignof(uint64_t))) : nullptr;
  if (!words) {
    Z7RenderInst* inst = mpHeads[pass];
    for (int32_t i = n - 1; i >= 0; --i, inst = inst->mpNextInPass) sorted[i] = inst;
    if (sort) std::sort(sorted, sorted + n, byKey ? KeyLess : StateLess);
    return;
  }
  // The instances in order of addition, their keys beside them, and how
  // far the keys spread.
  Z7RenderInst* inst = mpHeads[pass];
  const uint64_t some = inst->mSortKey;
  uint64_t lowest = some, highest = some, differing = 0;
  for (int32_t i = n - 1; i >= 0; --i, inst = inst->mpNextInPass) {
    const uint64_t key = inst->mSortKey;
    added[i] = inst;
    words[i] = key;
    lowest = std::min(lowest, key);
    highest = std::max(highest, key);
    differing |= key ^ some;
  }
  // Keys share their lowest bits and seldom span the whole range: where
  // the spread leaves room, a key's rank and the instance's number share
  // one word, and sorting plain words is as fast as sorting the keys
  // themselves. Otherwise the keys sort beside the pointers.
  const int shift = differing ? std::countr_zero(differing) : 0;
  const int numberBits = std::bit_width(uint32_t(n - 1));
  if (std::bit_width((highest - lowest) >> shift) + numberBits <= 64) {
    for (int32_t i = 0; i < n; ++i) words[i] = ((words[i] - lowest) >> shift) << numberBits | uint64_t(i);
    // The words differ (each holds its number), so words already in order
    // are what the sort would give.
    if (!std::is_sorted(words, words + n)) std::sort(words, words + n);
    const uint64_t numberMask = (uint64_t(1) << numberBits) - 1;
    for (int32_t i = 0; i < n; ++i) sorted[i] = added[words[i] & numberMask];
    if (byKey) return;
    // Equal keys, now side by side, go by the instances' state.
    for (int32_t first = 0; first < n;) {
      int32_t end = first + 1;
      while (end < n && (words[end] ^ words[first]) >> numberBits == 0) ++end;
      if (end - first > 1 && !SortRunByState(heap, sorted + first, end - first))
        std::sort(sorted + first, sorted + end, StateLess);
      first = end;
    }
    return;
  }
  if (!byKey) {
    std::copy(added, added + n, sorted);
    if (SortPassByKeyAndState(heap, sorted, n)) return;
  }
  struct Keyed {
    uint64_t mKey;
    Z7RenderInst* mpInst;
  };
  auto* keyed = static_cast<Keyed*>(heap.Alloc(sizeof(Keyed) * size_t(n), alignof(Keyed)));
  if (!keyed) {
    std::copy(added, added + n, sorted);
    std::sort(sorted, sorted + n, byKey ? KeyLess : StateLess);
    return;
  }
  for (int32_t i = 0; i < n; ++i) keyed[i] = {words[i], added[i]};
  if (byKey) std::sort(keyed, keyed + n, [](const Keyed& a, const Keyed& b) { return a.mKey < b.mKey; });
  else
    std::sort(keyed, keyed + n, [](const Keyed& a, const Keyed& b) {
      return a.mKey != b.mKey ? a.mKey < b.mKey : StateLess(a.mpInst, b.mpInst);
    });
  for (int32_t i = 0; i < n; ++i) sorted[i] = keyed[i].mpInst;
}

void Z7RenderPassLists::DrawPass(int pass) {
  if (pass < 0 || pass >= kPassCount || mCounts[pass] <= 0 || !mpSorted[pass]) return;
  Z7RenderInst* const* sorted = mpSorted[pass];
  Z7Effect* current = nullptr;
  int32_t groupStart = 0, effectPass = 0, passCount = 0;
  for (int32_t i = 0;;) {
    Z7RenderInst* inst = sorted[i++];
    const bool sentinel = inst == &mSentinel;
    Z7Effect* effect = sentinel ? nullptr : inst->mpEffect;
    if (!sentinel && effect == current) {
      if (effect) effect->DrawInstance(*inst, pass);
      continue;
    }
    if (current) {
      current->EndPass();
      if (++effectPass < passCount) {
        // The group again, in the effect's next pass.
        current->BeginPass(effectPass);
        i = groupStart;
        continue;
      }
      current->End();
    }
    if (sentinel) {
      Z7RenderStateBlock::Apply(Z7RenderStateBlock::Default());
      return;
    }
    current = effect;
    if (effect) {
      groupStart = i - 1;
      passCount = effect->GetPassCount();
      effectPass = 0;
      effect->BeginPass(0);
      effect->DrawInstance(*inst, pass);
    }
  }
}
