#pragma once
// Acting palette classes. So far a stand-in (ActingPaletteClassStandIn.cpp)
// that records its call.
class ActingPaletteClass {
public:
  static void DeleteAllStatus();
};
