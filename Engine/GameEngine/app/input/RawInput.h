#pragma once
// The input devices. So far a stand-in (RawInputStandIn.cpp) that records
// its calls.
class RawInput {
public:
  static void Initialize();
};
void InitDirectInput();
