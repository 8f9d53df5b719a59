#pragma once
// One game pad drives the game: found once at start-up among the attached
// controllers, polled once a frame by the input step. Its sticks, trigger,
// buttons and hat become input events; with the joystick switch off the
// left stick moves the pad cursor instead, which then stands for cursor 0.

// Start-up: takes the first game pad (or Logitech controller) attached.
void InitGamePads();
// Polls the pad and queues what changed; nothing without a pad.
void UpdateGamePad();

class GamePad {
public:
  // On (the default): the sticks give analog events; off: the left stick
  // moves the pad cursor.
  static bool IsJoystickEnabled();
  static void SetJoystickEnabled(bool on);
  // The pad cursor, in client pixels, starting at (640, 480).
  static void GetCursorPosition(float& x, float& y);
  static void SetCursorPosition(float x, float y);
  // The box the pad cursor stays in, in client pixels; (0, 0)-(1280, 960)
  // at start.
  static void SetCursorLimits(float minX, float minY, float maxX, float maxY);
  static void GetCursorLimits(float& minX, float& minY, float& maxX, float& maxY);
  // A pad was found and it is an Xbox 360 controller.
  static bool IsJoystickXbox();
  static bool IsFound();
  // Tests: no pad, every value back to its start.
  static void ResetForTesting();
};
