#pragma once
#include <set>

namespace plat {

// The state of keys and mouse buttons by their Windows virtual-key code
// (1 left, 2 right and 4 middle mouse button; keys by their usual codes).
class KeyState {
public:
  virtual ~KeyState() = default;
  virtual bool IsKeyDown(int virtualKey) = 0;
  // Down now, or pressed since the last query of that key here (a press
  // and release between two queries is seen by the second); the query
  // forgets the press.
  virtual bool QueryKeyPressed(int virtualKey) = 0;
};

// The keys and buttons of the messages the message queue delivered: a key
// is down from its key-down (or button-down) message until its up message.
// A headless run has no other keyboard or mouse, so this is the platform's
// default. All instances read the one record.
class DeliveredKeyState final : public KeyState {
public:
  bool IsKeyDown(int virtualKey) override;
  bool QueryKeyPressed(int virtualKey) override;
};
// The record behind it; the message queue notes each delivery.
void NoteDeliveredKey(int virtualKey, bool down);
void ClearDeliveredKeys();

// Test stand-in: keys are down while held, and pressed from Hold until
// queried.
class FakeKeyState final : public KeyState {
public:
  void Hold(int virtualKey) {
    mHeld.insert(virtualKey);
    mPressed.insert(virtualKey);
  }
  void Release(int virtualKey) { mHeld.erase(virtualKey); }
  bool IsKeyDown(int virtualKey) override { return mHeld.count(virtualKey) != 0; }
  bool QueryKeyPressed(int virtualKey) override { return mPressed.erase(virtualKey) != 0 || IsKeyDown(virtualKey); }

private:
  std::set<int> mHeld, mPressed;
};

// The virtual key an engine input code tests, 0 for none: the keyboard codes
// that are virtual keys map to themselves, the mouse buttons 768-770 to 1, 2
// and 4; every other code (the logo and menu keys 91-93 included) to 0.
int InputCodeToVirtualKey(int inputCode);

// The input code a delivered virtual key stands for, 0 (None) for keys
// without one: the mouse buttons 1, 2 and 4 become 768-770, 223 becomes
// 192, the keyboard keys with a code of their own (those above, and the
// logo and menu keys 91-93) keep their value.
int VirtualKeyToInputCode(int virtualKey);

// Whether the key or button of an input code is down or was pressed since
// its last query (QueryKeyPressed); false for codes without one.
bool IsInputCodePressed(KeyState& keys, int inputCode);

} // namespace plat
