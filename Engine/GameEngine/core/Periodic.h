#pragma once
#include "core/LinkedList.h"

// The base of objects called once per frame. Constructing one puts it at the
// head of the global list, so the newest object is called first; destroying
// one takes it out. Main thread only.
class Periodic : public ListNode<Periodic, 0> {
public:
  Periodic();
  virtual ~Periodic();
  Periodic(const Periodic&) = delete;
  Periodic& operator=(const Periodic&) = delete;

  // The object's per-frame step.
  virtual void PeriodicCall() = 0;

  // The frame walk: every listed object's PeriodicCall, head first. A call
  // may destroy its own object and other listed ones: destroying the
  // object the walk visits next moves the walk on to the one after it.
  static void CallAll();

  static LinkedList<Periodic, 0>& GetList();
};
