#include "meta/propertyset/ToolProps.h"

#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/propertyset/PropertySet.h"

#include <cstdint>

namespace {

int ToolPropsSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& block = *static_cast<ToolProps*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  if (stream.IsWriting()) {
    // Tools' properties are never carried forward.
    block.mbHasProps = false;
    const char mark = '0';
    stream.WriteBytes(&mark, 1);
    return eMetaOpDone;
  }

  ReadFlagCharacter(stream, block.mbHasProps);
  if (block.mbHasProps && !stream.HasError()) {
    // Read to move past the embedded set; its contents are dropped.
    PropertySet discarded;
    PerformMetaOperation(&discarded, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOperation_Serialize,
                         &stream);
    discarded.Clear();
  }
  return eMetaOpDone;
}

} // namespace

void ToolProps::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(ToolProps, mbHasProps)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, ToolPropsSerialize}});
  // The flag: one byte at least.
  MetaDeclareMinSerializedBytes(ToolPropsSerialize, 1);
}
