/*
 * Maps an idle slot number to its key text. Slots 1 to 10 index the array at slot - 1, so slot 3
 * gives "Idle Defaults: Idle Slot 3"; any other number gives a shared empty String.
 */
#include "app/EngineKeys.h"

const String& IdleDefaultsIdleSlot(int slot) {
  static const String sSlots[kIdleSlotCount] = {"Idle Defaults: Idle Slot 1", "Idle Defaults: Idle Slot 2",
                                                "Idle Defaults: Idle Slot 3", "Idle Defaults: Idle Slot 4",
                                                "Idle Defaults: Idle Slot 5", "Idle Defaults: Idle Slot 6",
                                                "Idle Defaults: Idle Slot 7", "Idle Defaults: Idle Slot 8",
                                                "Idle Defaults: Idle Slot 9", "Idle Defaults: Idle Slot 10"};
  // The result is returned by reference, so the fallback must be static like the slots.
  static const String sNone;
  return slot >= 1 && slot <= kIdleSlotCount ? sSlots[slot - 1] : sNone;
}
