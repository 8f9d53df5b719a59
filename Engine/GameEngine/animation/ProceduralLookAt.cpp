#include "animation/ProceduralLookAt.h"

#include "meta/MetaBuilder.h"

void Procedural_LookAt::Constraint::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[6]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Constraint, mMaxLeftRight), META_MEMBER(Constraint, mMinLeftRight),
                  META_MEMBER(Constraint, mMaxUp), META_MEMBER(Constraint, mMinUp),
                  META_MEMBER(Constraint, mLeftRightFixedOffsset), META_MEMBER(Constraint, mUpDownFixedOffsset)});
}

MetaClassDescription* Procedural_LookAt::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<Procedural_LookAt>();
}

void Procedural_LookAt::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[6]{};
  static constinit MetaOperationDescription sOps[4]{};
  SetMetaMembers(
      d, sMembers,
      {MetaBaseMember<Procedural_LookAt, Animation>("Baseclass_Animation"), META_MEMBER(Procedural_LookAt, mHostNode),
       META_MEMBER(Procedural_LookAt, mTargetAgent), META_MEMBER(Procedural_LookAt, mTargetNode),
       META_MEMBER(Procedural_LookAt, mTargetOffset), META_MEMBER(Procedural_LookAt, mbUsePrivateNode)});
  // Its Serialize (the Animation part, then the value's owner) and its
  // value creation are the animation work's.
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, MetaOperation_AsDefault<eMetaOperation_Serialize>},
                         {eMetaOperation_GetLength, Animation::MetaOperation_GetLength},
                         {eMetaOperation_SetupChoreResource, MetaOperation_AnswerDone},
                         {eMetaOperation_CreateValue, MetaOperation_AsDefault<eMetaOperation_CreateValue>}});
}
