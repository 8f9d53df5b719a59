#pragma once
#include <cstdint>

// The input devices. So far a stand-in (RawInputStandIn.cpp): it records
// its calls; the raw mouse records are whatever tests put there, the game
// pad's joystick switch is on and its cursor starts at (640, 480).
class RawInput {
public:
  static void Initialize();
  // Reads one raw-input packet (a WM_INPUT message's handle).
  static void ReadRawInput(uintptr_t rawInputHandle);
  // The raw mouse records: one per mouse, each driving one cursor.
  static int GetRawMouseCount();
  // -1 for an index out of range.
  static int GetRawMouseCursorId(int index);
  // (0, 0) for an index out of range.
  static void GetRawMousePos(int index, float& x, float& y);
  // Out of range does nothing.
  static void SetRawMousePos(int index, float x, float y);
  // Queues each moved raw mouse's motion; once a frame, from the input step.
  static void UpdateRawMouseMotion();
  // The system setting that exchanges the left and right buttons.
  static bool AreMouseButtonsSwapped();
};
// Start-up: looks for the game pad.
void InitGamePads();
// Polls the game pad; once a frame, from the input step.
void UpdateGamePad();

// The game pad's cursor, in client pixels.
class GamePad {
public:
  // On: the sticks give analog events; off: the left stick moves the
  // pad cursor, which then stands for cursor 0.
  static bool IsJoystickEnabled();
  static void GetCursorPosition(float& x, float& y);
  static void SetCursorPosition(float x, float y);
  // A pad was found and it is an Xbox 360 controller.
  static bool IsJoystickXbox();
};

// The stand-in's switches for tests.
struct RawInputStandIn {
  // Adds a raw mouse record driving the cursor of that id.
  static void AddMouse(int cursorId, float x, float y);
  static void SetJoystickEnabled(bool on);
  // No mice, joystick on, pad cursor at (640, 480).
  static void Reset();
};
