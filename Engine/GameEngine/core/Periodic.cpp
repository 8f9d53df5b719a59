#include "core/Periodic.h"

LinkedList<Periodic, 0>& Periodic::GetList() {
  static LinkedList<Periodic, 0> list;
  return list;
}

Periodic::Periodic() { GetList().PushFront(this); }

Periodic::~Periodic() { GetList().Remove(this); }

void Periodic::CallAll() {
  Periodic* object = GetList().GetHead();
  while (object) {
    Periodic* next = object->mpNext;
    object->PeriodicCall();
    object = next;
  }
}
