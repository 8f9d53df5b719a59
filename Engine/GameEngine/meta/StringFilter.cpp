#include "meta/StringFilter.h"

#include "meta/Containers.h"
#include "meta/MetaBuilder.h"

// The set member makes the record non-standard-layout; g++ places it as
// it does in any plain record.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

void StringFilter::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(StringFilter, mFilterStrings)});
}
