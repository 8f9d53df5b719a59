/*
 * Describes IdleTransitionSettings to the meta system. The serialized members are the time and the
 * dummy style; Serialize and ObjectState are custom, and three other operations just answer done.
 * Serialize copies the style into the dummy before the member-wise default runs and copies it back
 * afterwards. A write therefore carries the current style, and a read lands the file's style in
 * mTransitionStyle.
 */
#include "animation/IdleTransitionSettings.h"

#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"

namespace {

int IdleTransitionSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto& settings = *static_cast<IdleTransitionSettings*>(object);
  settings.mTransitionStyleDummy = settings.mTransitionStyle;
  const int result = MetaOperation_Serialize(object, type, member, userData);
  // After a write the dummy still holds the copy, so the style is unchanged; after a read it holds
  // the file's value, and the style is set to that value.
  settings.mTransitionStyle = settings.mTransitionStyleDummy;
  return result;
}

// The style and the time through the member-wise default with their own
// types, which have no members: the checksum stays as it was, and with
// printing on each call prints its trace.
int IdleTransitionObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& settings = *static_cast<IdleTransitionSettings*>(object);
  MetaOperation_ObjectState(&settings.mTransitionStyle, GetMetaClassDescription<int>(), nullptr, userData);
  MetaOperation_ObjectState(&settings.mTransitionTime, GetMetaClassDescription<float>(), nullptr, userData);
  return eMetaOpDone;
}

} // namespace

void IdleTransitionSettings::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[5]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(IdleTransitionSettings, mTransitionTime),
                  META_MEMBER(IdleTransitionSettings, mTransitionStyleDummy)});
  InstallMetaOperations(d, sOps,
                        {{kMetaOperation4, MetaOperation_AnswerDone},
                         {kMetaOperation46, MetaOperation_AnswerDone},
                         {kMetaOperation34, MetaOperation_AnswerDone},
                         {eMetaOperation_Serialize, IdleTransitionSerialize},
                         {eMetaOperation_ObjectState, IdleTransitionObjectState}});
  MetaDeclareMinSerializedBytes(IdleTransitionSerialize, 0, true);
}
