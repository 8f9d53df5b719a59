#pragma once
// Script functions held by the engine as callbacks. So far only what
// teardown and shutdown call: the objects come with the script values.
#include "core/String.h"

class LUAFunction {
public:
  // Drops every callback object's script reference, so none calls into a
  // closed state. No callback objects exist yet, so there is nothing to
  // drop.
  static void ClearAll();
};
// The shutdown script callback, set by name from the scripts. So far a
// stand-in (LUAFunctionStandIn.cpp) that records its call.
void SetShutdownCallback(const String& name);
void CallShutdownCallback();
