#pragma once
#include <cstdint>

// The raw mice: with the multiple-cursors switch on, every mouse drives a
// virtual pointer of its own (a record per device, each with a cursor
// object), its packets become input events, and the system cursor is kept
// hidden at the window's centre while the virtual pointers own the mouse
// (the capture). Main thread only.
class RawInput {
public:
  // Registers the mouse class with the raw input; once, at start-up.
  static void Initialize();
  // Reads one raw-input packet (the handle a WM_INPUT message carries).
  static void ReadRawInput(uint64_t rawInputHandle);
  // Queues each moved record's motion; once a frame, from the input step.
  static void UpdateRawMouseMotion();

  // ---- the records, for the game window
  static int GetRawMouseCount();
  // -1 for an index out of range.
  static int GetRawMouseCursorId(int index);
  // (0, 0) for an index out of range.
  static void GetRawMousePos(int index, float& x, float& y);
  // Out of range does nothing; with a game window the point is clamped
  // into its client rectangle.
  static void SetRawMousePos(int index, float x, float y);
  // Whether the virtual pointers own the mouse now.
  static bool IsCapturing();

  // No records, no capture (tests).
  static void ResetForTesting();
};
