#pragma once
// Timed text: one dialog exchange without a chore of its own, shown line by
// line as subtitles, each line timed by its voice sound or by the length of
// its text, and the exchange ended on its dialog instance when the last line
// is over. Owned by the dialog UI, which deletes it once it is done.
#include "core/Periodic.h"

#include <cstdint>

class TimedText : public Periodic {
public:
  // Option bits (TimedText::GetOptions): bit 0 plays a generated chore in
  // place of the lines (switched on by the scripts, never off).
  static constexpr uint8_t kOptionCreateChores = 0x1;
  // The process's one option byte, 0 at start.
  static uint8_t* GetOptions();
};
