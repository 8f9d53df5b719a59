#pragma once
// The platform's input mapper. So far a stand-in
// (PlatformInputMapperStandIn.cpp) that records its call.
class PlatformInputMapper {
public:
  static void CreateDefault();
};
