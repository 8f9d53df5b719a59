#pragma once
// The id repair the ".style" reader makes on every list it reads.
#include "core/ConsoleHook.h"
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/UID.h"

// Gives every item of a list read from a file without an id (below 1) the
// generator's next one, with the reader's warning; true when any needed it.
template <class T>
bool RepairMissingIds(DCArray<Ptr<T>>& items, UID::Generator& generator, const char* typeName) {
  bool repaired = false;
  for (const Ptr<T>& item : items) {
    if (item->miUniqueID >= 1) continue;
    ConsoleHookPrint(0, nullptr,
                     (String("Warning: While serializing ") + typeName + " \"" + item->mName +
                      "\", unique ID not found.  Updating...\n")
                         .c_str());
    item->miUniqueID = generator.GetNextUniqueID(true);
    repaired = true;
  }
  return repaired;
}
