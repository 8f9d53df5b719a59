#pragma once
// Cursors. So far a stand-in (CursorStandIn.cpp): cursor 0 exists once made
// and keeps its position; the multiple-cursors switch is kept; the rest
// records its calls.
class Cursor {
public:
  static void CreateDefault();
  static void ReleaseAllHandles();
  static void DestroyAll();
  static bool Exists(int index);
  // Cursor's position in window fractions; false when it does not exist.
  static bool GetNormalizedPosition(int index, float& x, float& y);
  static void SetNormalizedPosition(int index, float x, float y);
  // The multiple-cursors switch (off at start): while on, the mice come
  // through raw input, one cursor each.
  static bool IsMultipleEnabled();
  static void SetMultipleEnabled(bool on);
  // Each cursor follows its device; once a frame, from the input step.
  static void UpdateFromPlatform();
};
