#include "core/StandInCalls.h"
#include "sound/SoundDataBackEnds.h"

// Closes any held sound and records the call with its file name.
void SoundDataVoxImpl::Open(const String& name, uint32_t*) {
  CloseSound();
  standin::Record(std::string("SoundDataVoxImpl::Open ") + name.c_str());
}
