#pragma once
#include <set>

namespace plat {

// The state of keys and mouse buttons by their Windows virtual-key code
// (1 left, 2 right and 4 middle mouse button; keys by their usual codes).
class KeyState {
public:
  virtual ~KeyState() = default;
  virtual bool IsKeyDown(int virtualKey) = 0;
};

// No keyboard or mouse is attached to a headless run: nothing is pressed.
class HeadlessKeyState final : public KeyState {
public:
  bool IsKeyDown(int) override { return false; }
};

// Test stand-in: keys are down while held.
class FakeKeyState final : public KeyState {
public:
  void Hold(int virtualKey) { mHeld.insert(virtualKey); }
  void Release(int virtualKey) { mHeld.erase(virtualKey); }
  bool IsKeyDown(int virtualKey) override { return mHeld.count(virtualKey) != 0; }

private:
  std::set<int> mHeld;
};

// The virtual key an engine input code tests, 0 for none: the keyboard codes
// that are virtual keys map to themselves, the mouse buttons 768-770 to 1, 2
// and 4; every other code (the logo and menu keys 91-93 included) to 0.
int InputCodeToVirtualKey(int inputCode);

// Whether the key or button of an input code is down; false for codes
// without one.
bool IsInputCodePressed(KeyState& keys, int inputCode);

} // namespace plat
