#pragma once
#include "meta/PendingType.h"

#include <cstdint>

struct MetaClassDescription;

// The dialog node that plays an exchange of lines and notes. Only its entry
// record is here so far; the dialog work completes the class.
class DlgNodeExchange {
public:
  ENGINE_PENDING_META_TYPE("class DlgNodeExchange");

  // One entry of the exchange, by id: a line or a note.
  struct Entry {
    static constexpr char kMetaTypeName[] = "class DlgNodeExchange::Entry";
    // mType's value names are listed eNote first, then eLine.
    static void InitMetaClassDescription(MetaClassDescription& description);

    enum : int32_t { eLine = 1, eNote = 2 };

    int32_t mID = 0;
    int32_t mType = 0;
  };
};
