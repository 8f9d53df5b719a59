#include "animation/controller/AnimOrChore.h"

#include "resource/HandleObjectInfo.h"

namespace {

void ModifyLocks(const AnimOrChore& value, int delta) {
  if (HandleObjectInfo* anim = value.mhAnim.GetHandleObjectInfo()) anim->ModifyLockCount(delta);
  if (HandleObjectInfo* chore = value.mhChore.GetHandleObjectInfo()) chore->ModifyLockCount(delta);
}

} // namespace

AnimOrChore::AnimOrChore(const AnimOrChore& other) : mhAnim(other.mhAnim), mhChore(other.mhChore) {
  if (other.mbLocked) Lock();
}

AnimOrChore& AnimOrChore::operator=(const AnimOrChore& other) {
  if (this == &other) return *this;
  // The new resources are locked before the old ones are let go, so a
  // resource both name never drops to no lock on the way.
  if (other.mbLocked) ModifyLocks(other, 1);
  if (mbLocked) ModifyLocks(*this, -1);
  mhAnim = other.mhAnim;
  mhChore = other.mhChore;
  mbLocked = other.mbLocked;
  return *this;
}

bool AnimOrChore::Available(const HandleBase& h) { return h.GetHandleObjectPointer() != nullptr; }

bool AnimOrChore::IsNull() const { return !Available(mhAnim) && !Available(mhChore); }

bool AnimOrChore::IsValid() const { return !IsNull(); }

void AnimOrChore::Lock() {
  if (mbLocked) return;
  ModifyLocks(*this, 1);
  mbLocked = true;
}

void AnimOrChore::Unlock() {
  if (!mbLocked) return;
  mbLocked = false;
  ModifyLocks(*this, -1);
}
