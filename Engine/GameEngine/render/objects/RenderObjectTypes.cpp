/*
 * Builds the meta descriptions of the two one-integer wrappers. Each registers its single member
 * and installs operations that only answer done; ZTestFunction answers one more operation than
 * CameraFacingTypes.
 */
#include "render/objects/RenderObjectTypes.h"

#include "meta/MetaBuilder.h"
#include "meta/MetaOperation.h"

void CameraFacingTypes::InitMetaClassDescription(MetaClassDescription& d) {
  // Static storage sized to exactly the entries passed below: one member and one operation.
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(CameraFacingTypes, mCameraFacingType)});
  InstallMetaOperations(d, sOps, {{kMetaOperation4, MetaOperation_AnswerDone}});
}

void ZTestFunction::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(ZTestFunction, mZTestType)});
  InstallMetaOperations(d, sOps,
                        {{kMetaOperation4, MetaOperation_AnswerDone}, {kMetaOperation34, MetaOperation_AnswerDone}});
}
