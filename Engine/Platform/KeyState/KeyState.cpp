#include "Platform/KeyState/KeyState.h"

namespace plat {

int InputCodeToVirtualKey(int inputCode) {
  // Keyboard codes that are their own virtual key, as inclusive ranges.
  static constexpr int kSameCode[][2] = {{8, 9},     {12, 13},   {16, 20},   {27, 27},  {32, 40},
                                         {42, 42},   {44, 57},   {65, 90},   {96, 105}, {112, 123},
                                         {144, 145}, {160, 183}, {186, 192}, {219, 222}};
  for (const auto& range : kSameCode)
    if (inputCode >= range[0] && inputCode <= range[1]) return inputCode;
  switch (inputCode) {
    case 768: return 1;
    case 769: return 2;
    case 770: return 4;
    default: return 0;
  }
}

bool IsInputCodePressed(KeyState& keys, int inputCode) {
  int virtualKey = InputCodeToVirtualKey(inputCode);
  return virtualKey != 0 && keys.IsKeyDown(virtualKey);
}

} // namespace plat
