/*
 * Simulated controllers live in one process-wide list, indexed by attach order until ResetPads
 * empties it. Driver calls answer from each entry's flags and state, and user calls change them.
 * Reads need a prior AcquirePad, and marking an entry lost drops that acquisition, so it must be
 * acquired again once found.
 */
#include "Platform/DirectInput/GameControllers.h"

#include <vector>

namespace plat {

namespace {

struct Device {
  PadDeviceInfo mInfo;
  PadState mState;
  bool mbAcquired = false;
  bool mbLost = false;
  int mAcquireCount = 0;
};

std::vector<Device>& Devices() {
  static std::vector<Device> devices;
  return devices;
}

// Gives null for a negative index or one past the end, which every caller turns into its own
// failure answer.
Device* Find(int index) { return index >= 0 && size_t(index) < Devices().size() ? &Devices()[size_t(index)] : nullptr; }

} // namespace

int GetAttachedPadCount() { return int(Devices().size()); }

PadDeviceInfo GetAttachedPad(int index) {
  const Device* device = Find(index);
  return device ? device->mInfo : PadDeviceInfo();
}

PadResult PollPad(int index) {
  const Device* device = Find(index);
  if (!device) return PadResult::kNotInitialized;
  // Lost is checked before acquisition, so a lost pad answers kInputLost, never kNotAcquired.
  if (device->mbLost) return PadResult::kInputLost;
  return device->mbAcquired ? PadResult::kOk : PadResult::kNotAcquired;
}

PadResult AcquirePad(int index) {
  Device* device = Find(index);
  if (!device) return PadResult::kNotInitialized;
  // The count is raised before the lost check, so refused attempts on a lost pad are counted too.
  ++device->mAcquireCount;
  if (device->mbLost) return PadResult::kInputLost;
  device->mbAcquired = true;
  return PadResult::kOk;
}

PadResult ReadPadState(int index, PadState& state) {
  const PadResult result = PollPad(index);
  // The caller's state is left untouched unless the poll answered kOk.
  if (result == PadResult::kOk) state = Find(index)->mState;
  return result;
}

int AttachPad(const std::string& productName, uint8_t type) {
  Device device;
  device.mInfo = {productName, type};
  Devices().push_back(device);
  return int(Devices().size()) - 1;
}

bool SetPadAxes(int index, const int32_t (&axes)[6]) {
  Device* device = Find(index);
  if (!device) return false;
  for (int i = 0; i < 6; ++i) device->mState.mAxes[i] = axes[i];
  return true;
}

bool SetPadButton(int index, int button, uint8_t value) {
  Device* device = Find(index);
  if (!device || button < 0 || button >= 128) return false;
  device->mState.mButtons[button] = value;
  return true;
}

bool SetPadHat(int index, uint32_t value) {
  Device* device = Find(index);
  if (!device) return false;
  device->mState.mHats[0] = value;
  return true;
}

bool SetPadLost(int index, bool lost) {
  Device* device = Find(index);
  if (!device) return false;
  device->mbLost = lost;
  // Clearing the lost flag later does not restore the acquisition.
  if (lost) device->mbAcquired = false;
  return true;
}

int GetPadAcquireCount(int index) {
  const Device* device = Find(index);
  return device ? device->mAcquireCount : 0;
}

void ResetPads() { Devices().clear(); }

} // namespace plat
