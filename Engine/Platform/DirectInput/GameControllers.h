#pragma once
#include <cstdint>
#include <string>

// Headless game controllers: the attached devices the engine can search
// for, each with its product name, a type byte, a state the test or the
// scripted input sets, and the acquisition a real driver asks for: a device
// answers polls only once acquired, and a lost device answers "lost" to
// polls and acquisitions until it comes back. No controller is attached by
// default.
namespace plat {

enum class PadResult { kOk, kInputLost, kNotAcquired, kNotInitialized, kOtherError };

// The type byte of a game pad; other controllers (joysticks, wheels) have
// other values.
constexpr uint8_t kPadTypeGamepad = 0x15;
// Each axis reads 0..65535; a centred hat reads all bits set.
constexpr uint32_t kHatCentred = 0xFFFFFFFFu;

// A controller's state as the driver reports it: 272 bytes, little-endian.
struct PadState {
  int32_t mAxes[6] = {}; // x, y, z, rotation x, y, z
  int32_t mSliders[2] = {};
  uint32_t mHats[4] = {kHatCentred, kHatCentred, kHatCentred, kHatCentred};
  uint8_t mButtons[128] = {}; // bit 7 set while held
  int32_t mMotion[24] = {};   // velocities, accelerations and forces; unused here
};
static_assert(sizeof(PadState) == 272);

struct PadDeviceInfo {
  std::string mProductName;
  uint8_t mType = 0;
};

// The attached controllers, in the order they were plugged in.
int GetAttachedPadCount();
// Index out of range gives an empty record.
PadDeviceInfo GetAttachedPad(int index);

// A driver's answers; an index out of range answers kNotInitialized.
PadResult PollPad(int index);
PadResult AcquirePad(int index);
PadResult ReadPadState(int index, PadState& state);

// ---- What the user does (tests and scripted input). Each returns false for
// an index out of range.
int AttachPad(const std::string& productName, uint8_t type);
bool SetPadAxes(int index, const int32_t (&axes)[6]);
bool SetPadButton(int index, int button, uint8_t value);
bool SetPadHat(int index, uint32_t value);
// Lost: the device lets go of its acquisition and answers "lost" until it
// is found again, after which it needs acquiring once more.
bool SetPadLost(int index, bool lost);
// The number of calls each answered so far.
int GetPadAcquireCount(int index);
// Detaches every controller.
void ResetPads();

} // namespace plat
