#pragma once
#include "core/LinkedList.h"
#include "core/StdAllocator.h"
#include "resource/Handle.h"

#include <cstdint>
#include <vector>

// One after-effect pass: the effect it draws with, the render targets it
// reads and writes, and its per-frame state. Every record lives in one
// global list, in the order made. What the device start-up, reset and
// shutdown need of it is here: making a record (which replaces one of the
// same pass id), destroying one, and emptying the list. Building the pass
// table, selecting passes and the after-effect trees are the render work's.
class RenderPassInfo : public ListNode<RenderPassInfo, 0> {
public:
  using List = LinkedList<RenderPassInfo, 0>;
  // The ids' storage: one id in the smallest size-class pool that holds
  // it, more on the global heap.
  using IdArray = std::vector<int32_t, StdAllocator<int32_t>>;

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
  // Rebuilds the render-pass table after a device creation or reset (a
  // stand-in so far: RenderPassInfoStandIn.cpp).
  static void BuildTable();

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
