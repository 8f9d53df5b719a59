/*
 * Turns one DirectInput controller into input events. InitGamePads picks the device once;
 * UpdateGamePad then polls it each frame, normalises and dead-zones its axes, and compares each
 * value with the copy kept in the single Pad, so only changes are queued. Most buttons and the hat
 * go through PlatformInputMapper, carrying cursor 0's position and the agent under it; the rest go
 * straight to InputMapper. The GamePad methods read and write the same Pad, so cursor positions
 * and limits set there act at the next poll.
 */
#include "app/input/GamePad.h"

#include "Platform/DirectInput/GameControllers.h"
#include "app/EngineKeys.h"
#include "app/input/Cursor.h"
#include "app/input/InputMapper.h"
#include "app/input/PlatformInputMapper.h"
#include "core/ConsoleHook.h"
#include "core/Timer.h"
#include "scene/agent/Agent.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

// About 0.275 of full deflection, the same for both sticks; ApplyDeadZone rescales what lies
// beyond it.
constexpr float kDeadZone = 9000.0f / 32767.0f;
constexpr float kDoublePressTime = 0.35f;
constexpr int kPadA = 0x1100;

struct Pad {
  int device = -1; // the chosen controller, -1 for none
  bool xbox = false;
  bool logitech = false;
  bool joystick = true;
  float deadZone[2] = {kDeadZone, kDeadZone};
  float cursorX = kGamePadCursorStartX, cursorY = kGamePadCursorStartY;
  float minX = 0.0f, minY = 0.0f, maxX = 1280.0f, maxY = 960.0f;
  float leftX = 0.0f, leftY = 0.0f, rightX = 0.0f, rightY = 0.0f, trigger = 0.0f;
  // The pad cursor as last reported: the first poll with the joystick off
  // reports where it starts.
  float reportedX = 0.0f, reportedY = 0.0f;
  uint8_t buttons[128] = {};
  uint32_t hat = 0;
  float lastAPress = -1.0f;
};

Pad& PadState() {
  static Pad pad;
  return pad;
}

// Lower-cases both strings before searching, so "xusb gamepad" is found in "Controller (XUSB
// Gamepad)".
bool ContainsIgnoringCase(const std::string& text, const char* part) {
  auto lower = [](unsigned char c) { return char(std::tolower(c)); };
  std::string a(text), b(part);
  std::transform(a.begin(), a.end(), a.begin(), lower);
  std::transform(b.begin(), b.end(), b.begin(), lower);
  return a.find(b) != std::string::npos;
}

// 0..65535 to about -1..1, through the top 8 bits.
float Axis(int32_t value) { return (float(uint32_t(value) >> 8 & 0xFF) / 255.0f - 0.5f) * 2.0f; }

// Rescales so the dead zone's edge reads 0 and full travel reads 1: with d at 0.2747, 0.6 gives
// (0.6 - 0.2747) / 0.7253, about 0.449, and 0.2 gives 0. Axis beforehand maps a top byte of 255 to
// 1 and 0 to -1.
float ApplyDeadZone(float v, float d) {
  if (v > d) return (v - d) / (1.0f - d);
  if (v < -d) return (v + d) / (1.0f - d);
  return 0.0f;
}

// Cursor 0 as window fractions and the agent under it.
void AtCursor0(float& x, float& y, Ptr<Agent>& agent) {
  x = y = 0.0f;
  const auto& pick = InputMapper::Hooks().mPickAtCursor0;
  // Without the pick hook, or when it reports no window, the position comes from the cursor itself
  // and the agent stays empty.
  if (!(pick && pick(x, y, agent))) Cursor::GetNormalizedPosition(0, x, y);
}

void Button(Pad& pad, const uint8_t* bytes, int button, int code) {
  const uint8_t byte = bytes[button];
  // Only a change of the byte queues anything, so a held button gives one press and one release.
  if (byte == pad.buttons[button]) return;
  const bool pressed = (byte & 0x80) != 0;
  float x = 0.0f, y = 0.0f;
  Ptr<Agent> agent;
  AtCursor0(x, y, agent);
  // A second A press within kDoublePressTime queues a double click instead of a press; lastAPress
  // returns to -1, so presses at 1.00, 1.30 and 1.50 give a press, a double and a press.
  if (pressed && code == kPadA) {
    const float now = FrameClock::GetTotalTime();
    if (now - pad.lastAPress <= kDoublePressTime) {
      InputMapper::QueueRawEvent(772, 1, x, y, agent.Get(), -1);
      pad.lastAPress = -1.0f;
      pad.buttons[button] = byte;
      return;
    }
    pad.lastAPress = now;
  }
  PlatformInputMapper::QueuePlatformEvent(code, pressed ? 0 : 1, x, y, agent.Get(), -1);
  pad.buttons[button] = byte;
}

// Hat values are hundredths of a degree clockwise from up; each diagonal counts for both
// neighbouring directions, and a value not listed holds none.
bool HatUp(uint32_t v) { return v == 0 || v == 4500 || v == 31500; }
bool HatDown(uint32_t v) { return v == 13500 || v == 18000 || v == 22500; }
bool HatRight(uint32_t v) { return v == 4500 || v == 9000 || v == 13500; }
bool HatLeft(uint32_t v) { return v == 22500 || v == 27000 || v == 31500; }

// Each direction queues a press or release only when its held state changes: going from 0 to 4500
// keeps up held and queues one press of right.
void Hat(Pad& pad, uint32_t value) {
  if (value == pad.hat) return;
  struct Direction {
    bool (*held)(uint32_t);
    int code;
  };
  constexpr Direction kDirections[] = {{HatUp, 0x110E}, {HatDown, 0x110F}, {HatRight, 0x110D}, {HatLeft, 0x110C}};
  for (const Direction& d : kDirections) {
    const bool before = d.held(pad.hat), now = d.held(value);
    if (before == now) continue;
    float x = 0.0f, y = 0.0f;
    Ptr<Agent> agent;
    AtCursor0(x, y, agent);
    PlatformInputMapper::QueuePlatformEvent(d.code, now ? 0 : 1, x, y, agent.Get(), -1);
  }
  pad.hat = value;
}

const char* PollFailureName(plat::PadResult result) {
  switch (result) {
    case plat::PadResult::kInputLost: return "DIERR_INPUTLOST\n";
    case plat::PadResult::kNotAcquired: return "DIERR_NOTACQUIRED\n";
    case plat::PadResult::kNotInitialized: return "DIERR_NOTINITIALIZED\n";
    default: return nullptr;
  }
}

} // namespace

// Takes the first device in attach order that is a gamepad, or of another type with Logitech in
// its product name; with none the device stays -1 and UpdateGamePad does nothing.
void InitGamePads() {
  Pad& pad = PadState();
  pad.device = -1;
  for (int i = 0; i < plat::GetAttachedPadCount(); ++i) {
    const plat::PadDeviceInfo info = plat::GetAttachedPad(i);
    const bool xbox = ContainsIgnoringCase(info.mProductName, "XBOX 360 For Windows") ||
                      ContainsIgnoringCase(info.mProductName, "XUSB Gamepad");
    bool logitech = false;
    if (info.mType != plat::kPadTypeGamepad) {
      if (!ContainsIgnoringCase(info.mProductName, "Logitech")) continue;
      logitech = true;
    }
    pad.xbox = xbox;
    pad.logitech = logitech;
    pad.device = i;
    ConsoleHookPrintf(2, nullptr, "DirectInput - Found gamepad controller\n");
    return;
  }
}

void UpdateGamePad() {
  Pad& pad = PadState();
  if (pad.device < 0) return;
  const plat::PadResult polled = plat::PollPad(pad.device);
  plat::PadState state;
  // A failed poll only tries to reacquire the device; the state read is discarded and no events
  // are queued this frame.
  if (polled != plat::PadResult::kOk) {
    if (const char* name = PollFailureName(polled)) ConsoleHookPrintf(2, nullptr, "%s", name);
    // One try a frame: a pad that stays lost must not hold up the frame.
    plat::AcquirePad(pad.device);
    plat::ReadPadState(pad.device, state);
    return;
  }
  if (plat::ReadPadState(pad.device, state) != plat::PadResult::kOk) return;

  float axes[6];
  for (int i = 0; i < 6; ++i) axes[i] = Axis(state.mAxes[i]);
  float leftX = axes[0], leftY = axes[1], rightX, rightY, trigger;
  // Logitech controllers carry the right stick on axes 2 and 5 and no trigger; the others use axes
  // 3 and 4, with the trigger as axis 2 negated.
  if (pad.logitech) {
    rightX = axes[2];
    rightY = axes[5];
    trigger = 0.0f;
  } else {
    rightX = axes[3];
    rightY = axes[4];
    trigger = -axes[2];
  }
  leftX = ApplyDeadZone(leftX, pad.deadZone[0]);
  leftY = ApplyDeadZone(leftY, pad.deadZone[0]);
  rightX = ApplyDeadZone(rightX, pad.deadZone[1]);
  rightY = ApplyDeadZone(rightY, pad.deadZone[1]);

  if (trigger != pad.trigger) {
    InputMapper::QueueRawEvent(1026, 0, trigger, 0.0f, nullptr, -1);
    pad.trigger = trigger;
  }
  // With the joystick on, each stick queues its values, Y negated, whenever either axis moved;
  // with it off only the left stick counts, moving the pad cursor.
  if (pad.joystick) {
    if (leftX != pad.leftX || leftY != pad.leftY) {
      InputMapper::QueueRawEvent(1024, 0, leftX, -leftY, nullptr, -1);
      pad.leftX = leftX;
      pad.leftY = leftY;
    }
    if (rightX != pad.rightX || rightY != pad.rightY) {
      InputMapper::QueueRawEvent(1025, 0, rightX, -rightY, nullptr, -1);
      pad.rightX = rightX;
      pad.rightY = rightY;
    }
  } else {
    // At most 8 pixels per poll at full deflection: 640 with leftX 0.5 goes to 644. The upper
    // bound is never below the lower, so limits set inverted pin the cursor at the minimum.
    pad.cursorX = std::clamp(pad.cursorX + leftX * 8.0f, pad.minX, std::max(pad.minX, pad.maxX));
    pad.cursorY = std::clamp(pad.cursorY + leftY * 8.0f, pad.minY, std::max(pad.minY, pad.maxY));
    if (pad.cursorX != pad.reportedX || pad.cursorY != pad.reportedY) {
      InputMapper::QueueRawEvent(784, 0, pad.cursorX, pad.cursorY, nullptr, -1);
      pad.reportedX = pad.cursorX;
      pad.reportedY = pad.cursorY;
    }
  }

  static constexpr int kLogitech[][2] = {{0, 0x1102}, {1, 0x1100}, {2, 0x1101},  {3, 0x1103},
                                         {4, 0x1104}, {5, 0x1105}, {6, 0x1106},  {7, 0x1107},
                                         {8, 0x1109}, {9, 0x1108}, {10, 0x110A}, {11, 0x110B}};
  static constexpr int kXbox[][2] = {{0, 0x1100}, {1, 0x1101}, {2, 0x1102}, {3, 0x1103}, {4, 0x1104},  {5, 0x1105},
                                     {6, 0x1109}, {7, 0x1108}, {8, 0x110A}, {9, 0x110B}, {64, 0x1106}, {65, 0x1107}};
  for (const auto& entry : pad.logitech ? kLogitech : kXbox) Button(pad, state.mButtons, entry[0], entry[1]);
  Hat(pad, state.mHats[0]);
}

bool GamePad::IsJoystickEnabled() { return PadState().joystick; }
void GamePad::SetJoystickEnabled(bool on) { PadState().joystick = on; }
void GamePad::GetCursorPosition(float& x, float& y) {
  x = PadState().cursorX;
  y = PadState().cursorY;
}
void GamePad::SetCursorPosition(float x, float y) {
  PadState().cursorX = x;
  PadState().cursorY = y;
}
void GamePad::SetCursorLimits(float minX, float minY, float maxX, float maxY) {
  Pad& pad = PadState();
  pad.minX = minX;
  pad.minY = minY;
  pad.maxX = maxX;
  pad.maxY = maxY;
}
void GamePad::GetCursorLimits(float& minX, float& minY, float& maxX, float& maxY) {
  const Pad& pad = PadState();
  minX = pad.minX;
  minY = pad.minY;
  maxX = pad.maxX;
  maxY = pad.maxY;
}
bool GamePad::IsJoystickXbox() { return PadState().device >= 0 && PadState().xbox; }
bool GamePad::IsFound() { return PadState().device >= 0; }
void GamePad::ResetForTesting() { PadState() = Pad(); }
