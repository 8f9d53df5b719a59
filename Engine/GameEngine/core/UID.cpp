/*
 * Hands out ids from a generator's counter, and keeps the current project number in one file-level
 * value.
 */
#include "core/UID.h"

#include "core/ConsoleHook.h"

int32_t UID::Generator::GetNextUniqueID(bool advance) {
  // 0x7FFFFFFF is never returned: reaching it restarts the count at 1.
  if (miNextUniqueID == 0x7FFFFFFF) {
    ConsoleHookPrint(0, nullptr, "Wrapping unique ID generator around to beginning...\n");
    miNextUniqueID = 1;
  }
  int32_t id = miNextUniqueID;
  if (advance) ++miNextUniqueID;
  return id;
}

namespace {
uint32_t gCurrentProjectID = 0;
} // namespace

uint32_t GetCurrentProjectID() { return gCurrentProjectID; }
void SetCurrentProjectID(uint32_t id) { gCurrentProjectID = id; }
