#include "render/device/RenderPassInfo.h"

#include <new>

RenderPassInfo::RenderPassInfo(int32_t passId) : mPassId(passId) { GetList().PushBack(this); }

RenderPassInfo::~RenderPassInfo() {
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
  delete Find(passId);
  return new (std::nothrow) RenderPassInfo(passId);
}

void ClearAfterEffectList(RenderPassInfo::List& list) {
  while (RenderPassInfo* head = list.mpHead) {
    list.Remove(head);
    delete head;
  }
}
