#pragma once
#include "chore/ChoreTypes.h"
#include "core/Map.h"
#include "core/String.h"
#include "dialog/model/DlgNode.h"
#include "resource/Handle.h"

#include <cstdint>

// The node that plays an exchange of lines and notes: its entries, the
// chore played with them and the playback priority. Its notes and line
// collections, their stored form (the node's own Serialize) and its typed
// collection are the dialog work's; until then those nodes answer as the
// defaults do.
class DlgNodeExchange : public DlgNodeKind<DlgNodeExchange> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeExchange";
  static constexpr char kRegisteredName[] = "Exchange";
  static constexpr int32_t kType = 4;
  static constexpr int32_t kTypeFlags = 0x51;
  static void InitMetaClassDescription(MetaClassDescription& description);

  // One entry of the exchange, by id: a line or a note.
  struct Entry {
    static constexpr char kMetaTypeName[] = "class DlgNodeExchange::Entry";
    // mType's value names are listed eNote first, then eLine.
    static void InitMetaClassDescription(MetaClassDescription& description);

    enum : int32_t { eLine = 1, eNote = 2 };

    int32_t mID = 0;
    int32_t mType = 0;
  };

  Handle<Chore> mhChore;
  DCArray<Entry> mEntries;
  float mPriority = 9900.0f;
};

// The process-wide remap of exchange chore agents (chore agent name to the
// agent that plays it): empty until a script sets it, read by exchanges as
// they step, emptied when every dialog stops. Made on first use.
Map<String, String>& GetExchangeChoreAgentRemap();
// Replaces the whole remap.
void SetExchangeChoreAgentRemap(const Map<String, String>& remap);
void ClearExchangeChoreAgentRemap();
