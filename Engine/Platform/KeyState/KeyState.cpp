/*
 * Keeps one record of delivered keys, with a down bit and a pressed-since-query bit for each
 * virtual key 0..255. The message queue updates it and DeliveredKeyState reads it, and codes
 * outside that range are ignored. Also converts between engine input codes and virtual keys, and
 * both directions share the inclusive ranges of kSameCode.
 */
#include "Platform/KeyState/KeyState.h"

#include <bitset>

namespace plat {

namespace {

// Keyboard codes that are their own virtual key, as inclusive ranges.
constexpr int kSameCode[][2] = {{8, 9},   {12, 13},  {16, 20},   {27, 27},   {32, 40},   {42, 42},   {44, 57},
                                {65, 90}, {96, 105}, {112, 123}, {144, 145}, {160, 183}, {186, 192}, {219, 222}};

bool KeepsItsCode(int code) {
  for (const auto& range : kSameCode)
    if (code >= range[0] && code <= range[1]) return true;
  return false;
}

struct DeliveredKeys {
  std::bitset<256> down;
  std::bitset<256> pressed; // since the key's last query
};

DeliveredKeys& Delivered() {
  static DeliveredKeys keys;
  return keys;
}

bool InRange(int virtualKey) { return virtualKey >= 0 && virtualKey < 256; }

} // namespace

bool DeliveredKeyState::IsKeyDown(int virtualKey) {
  return InRange(virtualKey) && Delivered().down.test(size_t(virtualKey));
}

bool DeliveredKeyState::QueryKeyPressed(int virtualKey) {
  if (!InRange(virtualKey)) return false;
  DeliveredKeys& keys = Delivered();
  // A press noted after the last query is reported even if the key has gone up since, and is then
  // forgotten.
  const bool pressed = keys.down.test(size_t(virtualKey)) || keys.pressed.test(size_t(virtualKey));
  keys.pressed.reset(size_t(virtualKey));
  return pressed;
}

void NoteDeliveredKey(int virtualKey, bool down) {
  if (!InRange(virtualKey)) return;
  // An up message clears only the down bit, leaving any unqueried press in place.
  Delivered().down.set(size_t(virtualKey), down);
  if (down) Delivered().pressed.set(size_t(virtualKey));
}

void ClearDeliveredKeys() { Delivered() = DeliveredKeys(); }

int InputCodeToVirtualKey(int inputCode) {
  if (KeepsItsCode(inputCode)) return inputCode;
  switch (inputCode) {
    case 768: return 1;
    case 769: return 2;
    case 770: return 4;
    default: return 0;
  }
}

int VirtualKeyToInputCode(int virtualKey) {
  // 91 to 93 keep their value here, but InputCodeToVirtualKey maps them to 0, so the two functions
  // are not inverses for those keys.
  if (KeepsItsCode(virtualKey) || (virtualKey >= 91 && virtualKey <= 93)) return virtualKey;
  switch (virtualKey) {
    case 1: return 768;
    case 2: return 769;
    case 4: return 770;
    case 223: return 192;
    default: return 0;
  }
}

bool IsInputCodePressed(KeyState& keys, int inputCode) {
  int virtualKey = InputCodeToVirtualKey(inputCode);
  return virtualKey != 0 && keys.QueryKeyPressed(virtualKey);
}

} // namespace plat
