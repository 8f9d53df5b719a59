#pragma once
// The id of the dialog instance that plays a chore, attached to a line's
// controller as object data "dialog_instance" by the line players and read
// by its subtitle. Header only: the language layer and both dialog
// runtimes share it.
#include "meta/MetaBuilder.h"
#include "meta/MetaTypes.h"

#include <cstdint>

class DialogInstance {
public:
  struct InstanceID {
    static constexpr char kMetaTypeName[] = "struct DialogInstance::InstanceID";
    static void InitMetaClassDescription(MetaClassDescription& d) {
      static constinit MetaMemberDescription sMembers[1]{};
      SetMetaMembers(d, sMembers, {META_MEMBER(InstanceID, mID)});
    }
    int32_t mID = -1;
  };
};
