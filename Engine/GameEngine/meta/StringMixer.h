#pragma once
#include "core/String.h"

#include <cstdint>

// The value computation of an animation mixer of String values: the values
// of every playback controller on the mixer become one text. Text cannot be
// blended, so within a priority the last counted value wins, and across
// priorities the highest-priority group that carries at least half of the
// strongest contribution. The animation mixer supplies the entries, sorted
// from the highest priority down, and its additive bound.

// One computed value: the text, how strongly it applies, and its additive
// factor.
struct StringMixItem {
  String mText;
  float mContribution = 0.0f;
  float mAdditiveFactor = 1.0f;
};

// One active entry of the mixer.
struct StringMixEntry {
  int32_t mPriority = 0;
  float mWeight = 0.0f;  // the controller's effective contribution times the entry's weight
  bool mbPaused = false; // the controller's root is paused
  float mAdditiveMix = 1.0f;
  // Computes the entry's value at its controller's time with the given
  // weight into the item (text and contribution).
  void (*mpCompute)(void* user, float weight, StringMixItem& item) = nullptr;
  void* mpUser = nullptr;
};

// Mixes count entries (highest priority first) into result. additiveBound:
// the lowest priority among the mixer's additive entries (groups at or
// above it track an additive factor); skipPaused: the mixer ignores paused
// controllers; scale: the caller's weight. With no entries only the
// result's contribution changes, to 0.
void MixStringValues(const StringMixEntry* entries, int count, int32_t additiveBound, bool skipPaused, float scale,
                     StringMixItem& result);
