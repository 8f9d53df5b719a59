/*
 * Closes any held sound and records the call with its file name.
 */
#include "core/StandInCalls.h"
#include "sound/SoundDataBackEnds.h"

void SoundDataAudImpl::Open(const String& name, uint32_t*) {
  CloseSound();
  standin::Record(std::string("SoundDataAudImpl::Open ") + name.c_str());
}
