#include "core/Periodic.h"

namespace {

// The object the frame walk calls next. An object's destruction during
// the walk (a call that deletes other listed objects) moves it on, so the
// walk never reads a deleted object.
Periodic* sPeriodicWalkNext = nullptr;

} // namespace

LinkedList<Periodic, 0>& Periodic::GetList() {
  static LinkedList<Periodic, 0> list;
  return list;
}

Periodic::Periodic() { GetList().PushFront(this); }

Periodic::~Periodic() {
  if (sPeriodicWalkNext == this) sPeriodicWalkNext = mpNext;
  GetList().Remove(this);
}

void Periodic::CallAll() {
  Periodic* const outer = sPeriodicWalkNext;
  Periodic* object = GetList().GetHead();
  while (object) {
    sPeriodicWalkNext = object->mpNext;
    object->PeriodicCall();
    object = sPeriodicWalkNext;
  }
  sPeriodicWalkNext = outer;
}
