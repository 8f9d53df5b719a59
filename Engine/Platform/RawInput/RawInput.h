#pragma once
#include <cstdint>

// Headless raw input: the packets the system would deliver for each mouse
// (and other raw device) separately, each named by a handle that a WM_INPUT
// message carries; the registration of the devices wanted; the system
// setting that exchanges the left and right buttons. No packets arrive and
// the buttons are not swapped by default.
namespace plat {

// Kinds of raw device.
constexpr uint32_t kRawTypeMouse = 0, kRawTypeKeyboard = 1, kRawTypeHid = 2;
// Button flags of a mouse packet.
constexpr uint16_t kRawLeftDown = 0x0001, kRawLeftUp = 0x0002, kRawRightDown = 0x0004, kRawRightUp = 0x0008,
                   kRawMiddleDown = 0x0010, kRawMiddleUp = 0x0020, kRawButton4Down = 0x0040, kRawButton4Up = 0x0080,
                   kRawButton5Down = 0x0100, kRawButton5Up = 0x0200, kRawWheel = 0x0400;

// One packet as a reader receives it: a 16-byte header (type, size, device)
// and the mouse part; 40 bytes at most in all.
struct RawInputPacket {
  uint32_t mType = kRawTypeMouse;
  uint32_t mSize = 40;
  uint64_t mDevice = 0;
  uint16_t mFlags = 0; // relative motion
  uint16_t mButtonFlags = 0;
  uint16_t mButtonData = 0; // the wheel delta, as a 16-bit pattern
  uint16_t mReserved = 0;
  int32_t mLastX = 0, mLastY = 0;
  uint32_t mExtra = 0;
};
static_assert(sizeof(RawInputPacket) <= 40);

// Registers one device class; false, with the system error code, when
// registration is made to fail.
bool RegisterRawInputDevices(uint16_t usagePage, uint16_t usage, uint32_t flags, uint32_t& errorCode);
// The registrations so far.
int GetRawInputRegistrationCount();
// Reads the packet a WM_INPUT message names: false for a handle that names
// none (or whose read is made to fail). A packet is read at most once.
bool GetRawInputData(uint64_t handle, RawInputPacket& out);
// Whether the left and right mouse buttons are exchanged.
bool GetSwapMouseButtons();

// ---- What the user and the system do (tests and scripted input)
// Keeps a packet and answers the handle a WM_INPUT message carries for it.
uint64_t AddRawInputPacket(const RawInputPacket& packet);
// A handle whose read fails.
uint64_t AddUnreadableRawInput();
void SetRawInputRegistrationError(uint32_t errorCode); // 0: succeeds
void SetSwapMouseButtons(bool swapped);
// No packets, no registrations, nothing failing, buttons not swapped.
void ResetRawInput();

} // namespace plat
