/*
 * Keeps the after-effect pass records in one global intrusive list. The constructor appends a
 * record, the destructor unlinks it, Create replaces any record with the same id, and
 * ClearAfterEffectList empties the list. GetEffect caches each pass's effect handle for the
 * current effect quality level.
 */
#include "render/device/RenderPassInfo.h"

#include "render/device/RenderTargetTable.h"
#include "render/device/Z7Effect.h"
#include "render/device/Z7EffectBinary.h"
#include "render/device/Z7EffectManager.h"

#include <new>

RenderPassInfo::RenderPassInfo(int32_t passId) : mPassId(passId) { GetList().PushBack(this); }

RenderPassInfo::~RenderPassInfo() {
  // Swapping with an empty vector releases the capacity, which clear() would keep.
  IdArray().swap(mOutputIds);
  IdArray().swap(mInputIds);
  mhEffect.Clear();
  // A record out of the list has no links and is not the head.
  if (GetList().mpHead == this || mpPrev) GetList().Remove(this);
}

RenderPassInfo::List& RenderPassInfo::GetList() {
  static List list;
  return list;
}

RenderPassInfo* RenderPassInfo::Find(int32_t passId) {
  for (RenderPassInfo* r = GetList().mpHead; r; r = r->mpNext)
    if (r->mPassId == passId) return r;
  return nullptr;
}

RenderPassInfo* RenderPassInfo::Create(int32_t passId) {
  // Deleting the old record unlinks it through the destructor before the new one is appended. When
  // no record exists, Find returns null and deleting null does nothing.
  delete Find(passId);
  return new (std::nothrow) RenderPassInfo(passId);
}

void ClearAfterEffectList(RenderPassInfo::List& list) {
  while (RenderPassInfo* head = list.mpHead) {
    list.Remove(head);
    delete head;
  }
}

Handle<Z7EffectBinary> RenderPassInfo::GetEffect() {
  const int32_t quality = Z7EffectManager::GetCurQualityIndex();
  // Fetches again when the level moved or the handle holds no loaded object.
  if (mCachedEffectQuality != quality || !mhEffect.IsLoaded()) {
    mCachedEffectQuality = quality;
    mhEffect = Z7EffectManager::GetEffectAtQuality(mPassId, 0, quality);
  }
  return Handle<Z7EffectBinary>(mhEffect.GetHandleObjectInfo());
}

int32_t RenderPassInfo::GetPassCount() {
  Z7EffectBinary* binary = GetEffect().GetObject();
  Z7Effect* effect = binary ? binary->FindOrCreateEffect(0) : nullptr;
  return effect ? effect->GetPassCount() : 0;
}

bool RenderPassInfo::HasUsedOutput() const {
  for (int32_t id : mOutputIds)
    if (id >= 0 && id <= RenderTargetTable::kLastId && RenderTargetTable::GetEntry(id).mbWritten) return true;
  return false;
}
