/*
 * Manages the pooled slots that weak pointers share: Acquire makes or reuses an object's slot, and
 * Release and the object's destructor each free it only once the other side is done with it.
 */
#include "core/WeakPtr.h"

Pool& WeakPointerSlot::GetPool() { return DeclareClassPool<WeakPointerSlot>("WeakPointerSlot", 512, 256); }

WeakPointerSlot* WeakPointerSlot::Acquire(WeakPointerID* object) {
  WeakPointerSlot* slot = object->mpWeakPointerSlot;
  if (slot) {
    ++slot->mWeakCount;
    return slot;
  }
  slot = static_cast<WeakPointerSlot*>(GetPool().Alloc(sizeof(WeakPointerSlot), "WeakPointerSlot"));
  if (!slot) return nullptr;
  slot->mpObject = object;
  slot->mWeakCount = 1;
  object->mpWeakPointerSlot = slot;
  return slot;
}

void WeakPointerSlot::Release(WeakPointerSlot* slot) {
  if (!slot) return;
  if (--slot->mWeakCount == 0 && !slot->mpObject) GetPool().Free(slot);
}

WeakPointerID::~WeakPointerID() {
  WeakPointerSlot* slot = mpWeakPointerSlot;
  if (!slot) return;
  mpWeakPointerSlot = nullptr;
  // Holders remain, so the slot is orphaned and the last Release frees it.
  if (slot->mWeakCount != 0) slot->mpObject = nullptr;
  else WeakPointerSlot::GetPool().Free(slot);
}
