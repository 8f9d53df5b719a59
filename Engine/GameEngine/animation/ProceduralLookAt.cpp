#include "animation/ProceduralLookAt.h"

#include "meta/MetaBuilder.h"

void Procedural_LookAt::Constraint::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[6]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Constraint, mMaxLeftRight), META_MEMBER(Constraint, mMinLeftRight),
                  META_MEMBER(Constraint, mMaxUp), META_MEMBER(Constraint, mMinUp),
                  META_MEMBER(Constraint, mLeftRightFixedOffsset), META_MEMBER(Constraint, mUpDownFixedOffsset)});
}
