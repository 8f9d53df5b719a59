/*
 * Registers StringFilter's one reflected member, mFilterStrings, from a one-element static table.
 */
#include "meta/StringFilter.h"

#include "meta/Containers.h"
#include "meta/MetaBuilder.h"

void StringFilter::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(StringFilter, mFilterStrings)});
}
