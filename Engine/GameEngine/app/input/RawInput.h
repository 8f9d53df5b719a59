#pragma once
#include "app/input/GamePad.h"

#include <cstdint>

// The raw mice. So far a stand-in (RawInputStandIn.cpp): it records its
// calls; the raw mouse records are whatever tests put there.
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
// The stand-in's switches for tests.
struct RawInputStandIn {
  // Adds a raw mouse record driving the cursor of that id.
  static void AddMouse(int cursorId, float x, float y);
  // No mice.
  static void Reset();
};
