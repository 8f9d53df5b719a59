#pragma once
#include "meta/PendingType.h"

// The node-graph dialog as the layers below the dialog model name it: the
// language lookup map holds handles to dialogs. The dialog work builds it.
class Dlg {
public:
  ENGINE_PENDING_META_TYPE("class Dlg");
};
