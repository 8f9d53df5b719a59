#pragma once
// The frame's draws: a render instance names the effect that draws it, the
// parameter interfaces that feed the effect, its render state, its vertex
// array and its primitive ranges. Render objects make instances in the
// render frame heap each frame and add them to one of a scene's 27 passes;
// the passes are sorted (by key, then effect and state, so that draws that
// share them follow one another) and drawn group by group through their
// effects. The heap's reset after the frame ends every instance and sorted
// array. Main thread only.
#include "render/device/RenderStateTypes.h"
#include "render/device/Z7EffectParameterInterface.h"

#include <cstdint>

class Z7Effect;
class Z7VertexArray;

// One primitive range of an instance. Start and count are 32-bit so that
// a draw over a 32-bit index buffer is issued whole.
struct Z7RenderDrawNode {
  uint32_t mStart = 0; // start index when indexed, else start vertex
  uint32_t mCount = 0; // primitives
  int16_t mPrimitive = 0;
  Z7RenderDrawNode* mpNext = nullptr;
};

struct Z7RenderInst {
  static constexpr int kSlotCount = Z7EffectParameterInterface::kSlotCount;

  Z7RenderInst();

  // A new instance in the render frame heap (destroyed by its reset); null
  // when the heap fails.
  static Z7RenderInst* Create();
  // Group in the top two bits, then the layer, the depth (0 to 1000, in 24
  // bits, inverted on request) and the index.
  static uint64_t MakeSortKey(int32_t group, int32_t layer, int32_t index, float depth, bool invert);
  void SetSortKey(int32_t group, int32_t layer, int32_t index, float depth, bool invert) {
    mSortKey = MakeSortKey(group, layer, index, depth, invert);
  }
  // Fills every empty slot with the null interface; the variance word the
  // instance asks of its effect binary: the render state's bits and those
  // of the interfaces that were present.
  uint32_t ResolveParameterInterfaces();
  // The same, less the render state's bits: for a caller that knows them.
  uint32_t ResolveParameterSlots();
  // Prepends a draw node from the render frame heap (nothing when it
  // fails).
  void AddDraw(int primitive, uint32_t start, uint32_t count);
  void SetVertexRange(uint32_t minimum, uint32_t maximum) {
    mMinVertex = minimum;
    mMaxVertex = maximum;
  }
  // The state hash of a slot; an unresolved slot counts as 0.
  uint32_t SlotHash(int slot) const { return mpInterfaces[slot] ? mpInterfaces[slot]->mStateHash : 0; }

  uint64_t mSortKey = 0;
  Z7Effect* mpEffect = nullptr;
  Z7EffectParameterInterface* mpInterfaces[kSlotCount] = {};
  Z7RenderStateBlock mStateBlock;
  Z7RenderDrawNode* mpDraws = nullptr; // newest first
  Z7VertexArray* mpVertexArray = nullptr;
  uint32_t mMinVertex = 0, mMaxVertex = 0xFFFF;
  Z7RenderInst* mpNextInPass = nullptr;
};

class Z7RenderPassLists {
public:
  static constexpr int kPassCount = 27;
  // Sorted by key alone (pass 14 only with "Automatic Alpha Sort"); every
  // other pass by key, effect and state.
  static constexpr int kKeyOrderedPass = 0;
  static constexpr int kAlphaPass = 14;

  Z7RenderPassLists();
  Z7RenderPassLists(const Z7RenderPassLists&) = delete;
  Z7RenderPassLists& operator=(const Z7RenderPassLists&) = delete;

  // Forgets every pass (the instances are the heap's).
  void Clear();
  void AddInst(int pass, Z7RenderInst* instance);
  // Bit p of the mask selects pass p.
  int32_t CountInstances(uint32_t mask) const;
  void SortPasses(uint32_t mask);
  void DrawPasses(uint32_t mask);
  // Copies the pass into an array from the render frame heap, ended by the
  // sentinel, and sorts it.
  void SortPass(int pass);
  // Draws the pass's sorted array: runs of one effect, each run once per
  // effect pass; ends with the device's default render state. An instance
  // added after the sort is not drawn.
  void DrawPass(int pass);

  Z7RenderInst* GetHead(int pass) const { return mpHeads[pass]; }
  int32_t GetCount(int pass) const { return mCounts[pass]; }
  // The sorted instances, ended by the sentinel; null before the sort.
  Z7RenderInst* const* GetSorted(int pass) const { return mpSorted[pass]; }
  const Z7RenderInst& GetSentinel() const { return mSentinel; }

private:
  Z7RenderInst* mpHeads[kPassCount] = {};
  Z7RenderInst** mpSorted[kPassCount] = {};
  int32_t mCounts[kPassCount] = {};
  Z7RenderInst mSentinel;
};
