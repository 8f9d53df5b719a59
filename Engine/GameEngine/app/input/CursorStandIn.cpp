/*
 * Keeps only cursor 0 and the multiple-cursors switch, in file-local state: CreateDefault marks
 * cursor 0 as existing, position reads and writes act only on index 0 once it exists, starting at
 * (0.5, 0.5), and the remaining calls just pass their own name to Record.
 */
#include "app/input/Cursor.h"
#include "core/StandInCalls.h"

using standin::Record;

namespace {
struct CursorState {
  bool mbExists = false;
  float mX = 0.5f, mY = 0.5f;
};
CursorState gCursor0;
bool gMultiple = false;
} // namespace

void Cursor::CreateDefault() {
  Record("Cursor::CreateDefault");
  gCursor0.mbExists = true;
}
void Cursor::ReleaseAllHandles() { Record("Cursor::ReleaseAllHandles"); }
void Cursor::DestroyAll() {
  Record("Cursor::DestroyAll");
  // Back to no cursor.
  gCursor0 = {};
  gMultiple = false;
}
bool Cursor::Exists(int index) { return index == 0 && gCursor0.mbExists; }
bool Cursor::GetNormalizedPosition(int index, float& x, float& y) {
  if (!Exists(index)) return false;
  x = gCursor0.mX;
  y = gCursor0.mY;
  return true;
}
void Cursor::SetNormalizedPosition(int index, float x, float y) {
  if (!Exists(index)) return;
  gCursor0.mX = x;
  gCursor0.mY = y;
}
bool Cursor::IsMultipleEnabled() { return gMultiple; }
void Cursor::SetMultipleEnabled(bool on) { gMultiple = on; }
void Cursor::UpdateFromPlatform() { Record("Cursor::UpdateFromPlatform"); }
