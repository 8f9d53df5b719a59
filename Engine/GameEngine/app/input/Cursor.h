#pragma once
// Cursors. So far a stand-in (CursorStandIn.cpp): cursor 0 exists once made
// and keeps its position; the rest records its calls.
class Cursor {
public:
  static void CreateDefault();
  static void ReleaseAllHandles();
  static void DestroyAll();
  static bool Exists(int index);
  // Cursor's position in window fractions; false when it does not exist.
  static bool GetNormalizedPosition(int index, float& x, float& y);
  static void SetNormalizedPosition(int index, float x, float y);
};
