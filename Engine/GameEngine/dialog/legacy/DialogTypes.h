#pragma once
#include "meta/PendingType.h"

// Branch-dialog types that the type registration names before the branch
// dialog work builds them.
class DialogResource {
public:
  ENGINE_PENDING_RESOURCE_TYPE("class DialogResource", "dlg");
};
class DialogItem {
public:
  struct EnumPlaybackMode {
    ENGINE_PENDING_META_TYPE("class DialogItem::EnumPlaybackMode");
  };
};
