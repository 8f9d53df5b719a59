/*
 * Keeps raw mouse records in one function-local state object; tests add them with AddMouse and
 * clear them with Reset, and the getters and setter reach them by index after a bounds check.
 * Initialize, ReadRawInput and UpdateRawMouseMotion only record their call names, and the buttons
 * never read as swapped.
 */
#include "app/input/RawInput.h"
#include "core/StandInCalls.h"

#include <vector>

namespace {
struct RawMouse {
  int cursorId;
  float x, y;
};
struct Devices {
  std::vector<RawMouse> mice;
};
Devices& State() {
  static Devices devices;
  return devices;
}
// Casting the size to int lets negative indices fail the same check.
bool InRange(int index) { return index >= 0 && index < int(State().mice.size()); }
} // namespace

void RawInput::Initialize() { standin::Record("RawInput::Initialize"); }
void RawInput::ReadRawInput(uintptr_t) { standin::Record("RawInput::ReadRawInput"); }
int RawInput::GetRawMouseCount() { return int(State().mice.size()); }
int RawInput::GetRawMouseCursorId(int index) { return InRange(index) ? State().mice[size_t(index)].cursorId : -1; }
void RawInput::GetRawMousePos(int index, float& x, float& y) {
  // Each coordinate falls back to 0 on its own check, so an out-of-range index yields (0, 0).
  x = InRange(index) ? State().mice[size_t(index)].x : 0.0f;
  y = InRange(index) ? State().mice[size_t(index)].y : 0.0f;
}
void RawInput::SetRawMousePos(int index, float x, float y) {
  if (!InRange(index)) return;
  State().mice[size_t(index)].x = x;
  State().mice[size_t(index)].y = y;
}
void RawInput::UpdateRawMouseMotion() { standin::Record("RawInput::UpdateRawMouseMotion"); }
bool RawInput::AreMouseButtonsSwapped() { return false; }
void RawInputStandIn::AddMouse(int cursorId, float x, float y) { State().mice.push_back({cursorId, x, y}); }
// Assigning a fresh Devices drops every mouse, so afterwards every index is out of range until
// AddMouse runs again.
void RawInputStandIn::Reset() { State() = Devices(); }
