/*
 * Keeps an owner's named attachments in a doubly linked list of pool blocks, appended at the tail
 * and searched from the head, so the first match by exact type and name is the oldest.
 * mObjDataCount tracks the list length, and DeleteAllObjData counts it down to stop.
 */
#include "core/runtime/ObjOwner.h"

#include "core/Pool.h"

namespace {
Pool& ObjDataPool() {
  // The pool is looked up once, on first use, and cached.
  static Pool* const pool = Pool::FindForSize(sizeof(ObjData));
  return *pool;
}
} // namespace

ObjOwner::~ObjOwner() { DeleteAllObjData(); }

void ObjOwner::AddObjDataOfType(void* object, Symbol name, MetaClassDescription* type) {
  auto* entry = static_cast<ObjData*>(ObjDataPool().Alloc(sizeof(ObjData), "ObjData"));
  *entry = {mpObjDataTail, nullptr, name, type, object};
  if (mpObjDataTail) mpObjDataTail->mpNext = entry;
  else mpObjDataHead = entry;
  mpObjDataTail = entry;
  ++mObjDataCount;
}

void* ObjOwner::FindObjData(Symbol name, MetaClassDescription* type) const {
  // This compares description pointers, so a base-type description never matches; a match holding
  // a null object answers null, just as no match does.
  for (ObjData* entry = mpObjDataHead; entry; entry = entry->mpNext)
    if (entry->mpType == type && entry->mName == name) return entry->mpObject;
  return nullptr;
}

void* ObjOwner::DetachObjData(Symbol name, MetaClassDescription* type) {
  for (ObjData* entry = mpObjDataHead; entry; entry = entry->mpNext) {
    if (entry->mpType != type || !(entry->mName == name)) continue;
    if (entry->mpPrev) entry->mpPrev->mpNext = entry->mpNext;
    else mpObjDataHead = entry->mpNext;
    if (entry->mpNext) entry->mpNext->mpPrev = entry->mpPrev;
    else mpObjDataTail = entry->mpPrev;
    --mObjDataCount;
    void* object = entry->mpObject;
    // Only the entry block goes back to the pool; the object passes to the caller.
    FreeObjData(entry);
    return object;
  }
  return nullptr;
}

void ObjOwner::DeleteAllObjData() {
  while (mObjDataCount > 0) {
    ObjData* entry = mpObjDataTail;
    mpObjDataTail = entry->mpPrev;
    if (mpObjDataTail) mpObjDataTail->mpNext = nullptr;
    else mpObjDataHead = nullptr;
    // The entry is unlinked before its object is deleted, so the list stays consistent during the
    // Delete call.
    entry->mpPrev = entry->mpNext = nullptr;
    --mObjDataCount;
    if (entry->mpObject) {
      entry->mpType->Delete(entry->mpObject);
      entry->mpType = nullptr;
      entry->mpObject = nullptr;
    }
    FreeObjData(entry);
  }
}

void ObjOwner::FreeObjData(ObjData* entry) { ObjDataPool().Free(entry); }
