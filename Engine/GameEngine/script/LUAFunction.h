#pragma once
// Script functions held by the engine. So far a stand-in
// (LUAFunctionStandIn.cpp) that records its calls.
#include "core/String.h"

class LUAFunction {
public:
  static void ClearAll();
};
// The shutdown script callback, set by name from the scripts.
void SetShutdownCallback(const String& name);
void CallShutdownCallback();
