#pragma once
#include "core/LinkedList.h"
#include "core/StdAllocator.h"
#include "resource/Handle.h"

#include <cstdint>
#include <deque>
#include <vector>

class Z7EffectBinary;

// One after-effect pass: the effect it draws with, the render targets it
// reads and writes, and its per-frame state. Every record lives in one
// global list, in the order made: the pass table, built after every device
// creation or reset. Selecting the frame's passes and building their trees
// are in render/device/AfterEffects.h.
class RenderPassInfo : public ListNode<RenderPassInfo, 0> {
public:
  using List = LinkedList<RenderPassInfo, 0>;
  // The ids' storage: one id in the smallest size-class pool that holds
  // it, more on the global heap.
  using IdArray = std::vector<int32_t, StdAllocator<int32_t>>;
  using Queue = std::deque<RenderPassInfo*, StdAllocator<RenderPassInfo*>>;

  // A record for the pass id appended at the global list's tail: no
  // effect, no ids, not requested, ping-pong on, not writing the main
  // target, cached effect quality 4.
  explicit RenderPassInfo(int32_t passId);
  // Frees the output ids' storage, then the input ids', releases the effect
  // handle and leaves the global list when it is still in it.
  ~RenderPassInfo();
  RenderPassInfo(const RenderPassInfo&) = delete;
  RenderPassInfo& operator=(const RenderPassInfo&) = delete;

  // Destroys the record of that pass id when the list holds one, then makes
  // a new one; null when no memory can be had.
  static RenderPassInfo* Create(int32_t passId);
  // The first record of the pass id, or null.
  static RenderPassInfo* Find(int32_t passId);
  static List& GetList();
  // Empties the table and the trees and makes the table's passes with their
  // inputs and outputs; false when a record cannot be made.
  static bool BuildTable();
  // The first record, in the order made, that writes the target id.
  static RenderPassInfo* FindByOutput(int32_t targetId);
  // Marks the pass requested and appends it to after-effect queue 0 or 1;
  // false when the table has no such pass.
  static bool Request(int32_t passId, int queue);

  // The pass's effect at the current effect quality level, fetched again
  // when the level changed or the cached one is not loaded.
  Handle<Z7EffectBinary> GetEffect();
  // The passes of that effect (no features); 0 without a loaded effect.
  int32_t GetPassCount();
  // Whether a target the pass writes was already drawn this frame.
  bool HasUsedOutput() const;

  void AddInput(int32_t targetId) { mInputIds.push_back(targetId); }
  // Output 0 is the main target.
  void AddOutput(int32_t targetId) {
    mOutputIds.push_back(targetId);
    if (targetId == 0) mbWritesMainTarget = true;
  }

  int32_t mPassId;
  HandleBase mhEffect;
  IdArray mInputIds;
  IdArray mOutputIds;
  bool mbRequested = false;
  bool mbPingPong = true;
  bool mbWritesMainTarget = false;
  int32_t mCachedEffectQuality = 4;
};

// Takes every record out of the list, head first, destroys it and frees its
// block; the list is left empty.
void ClearAfterEffectList(RenderPassInfo::List& list);
