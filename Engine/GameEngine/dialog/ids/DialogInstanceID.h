#pragma once
// The id of a branch-dialog instance, attached to a line's controller as
// object data "dialog_instance" by the line players and read by its
// subtitle. It lives here, below the language layer, so the language layer
// and both dialog runtimes share it; the branch-dialog runtime names it
// DialogInstance::InstanceID (dialog/legacy/DialogInstance.h).
#include "meta/MetaBuilder.h"
#include "meta/MetaTypes.h"

#include <cstdint>

struct DialogInstanceID {
  static constexpr char kMetaTypeName[] = "struct DialogInstance::InstanceID";
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[1]{};
    SetMetaMembers(d, sMembers, {META_MEMBER(DialogInstanceID, mID)});
  }
  int32_t mID = -1;
};
