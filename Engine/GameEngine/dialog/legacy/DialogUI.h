#pragma once
// The dialog UI. So far a stand-in (DialogUIStandIn.cpp) that records its
// call.
class DialogUI {
public:
  static void Reset();
};
