#pragma once
#include "sound/SoundData.h"

// The back ends of voice files and of audio files with a header. So far
// stand-ins (SoundDataVoxImplStandIn.cpp, SoundDataAudImplStandIn.cpp):
// they record the open and hold no sound, so such data stays silent.
class SoundDataVoxImpl final : public SoundDataImpl {
public:
  ~SoundDataVoxImpl() override = default;
  void Open(const String& name, uint32_t* flags) override;
};

class SoundDataAudImpl final : public SoundDataImpl {
public:
  ~SoundDataAudImpl() override = default;
  void Open(const String& name, uint32_t* flags) override;
};
