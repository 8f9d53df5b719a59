#include "chore/ChoreTypes.h"

void AnimOrChore::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  d.mFlags |= MetaFlag_Intrinsic;
  SetMetaMembers(d, sMembers, {META_MEMBER(AnimOrChore, mhAnim), META_MEMBER(AnimOrChore, mhChore)});
}
