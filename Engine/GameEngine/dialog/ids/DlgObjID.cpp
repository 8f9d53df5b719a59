/*
 * Describes the id's one member, mID, to the meta system through a static member table.
 */
#include "dialog/ids/DlgObjID.h"

#include "meta/MetaBuilder.h"
#include "meta/MetaTypes.h"

void DlgObjID::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(DlgObjID, mID)});
}
