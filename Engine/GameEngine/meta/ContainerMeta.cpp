#include "meta/ContainerMeta.h"

#include "core/Checksum.h"
#include "meta/CoreTypeMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/StringMeta.h"

namespace {

ContainerInterface& AsContainer(void* object) { return *static_cast<ContainerInterface*>(object); }

int ContainerCollectTyped(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  ContainerInterface& c = AsContainer(object);
  if (c.GetSize() <= 0) return eMetaOpDone;
  void* it = c.CreateIterator();
  if (!it) return eMetaOpDone;
  do {
    MetaClassDescription* type = c.GetElementDescription();
    MetaOperation op = meta_container::Find(type, eMetaOperation_CollectTyped, MetaOperation_CollectTyped);
    op(c.GetIteratorElement(it), type, nullptr, userData);
  } while (c.AdvanceIterator(it));
  return eMetaOpDone;
}

// Only the first bytes of each element count, whatever its type: 4, or the
// whole element when it is smaller.
int ContainerObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  ContainerInterface& c = AsContainer(object);
  auto* record = static_cast<ObjectStateRecord*>(userData);
  if (!record || c.GetSize() <= 0) return eMetaOpDone;
  MetaClassDescription* type = c.GetElementDescription();
  const size_t width = std::min<size_t>(4, type ? type->mInstanceSize : 4);
  void* it = c.CreateIterator();
  if (!it) return eMetaOpDone;
  do {
    record->mCrc = Crc32Update(record->mCrc, c.GetIteratorElement(it), width);
  } while (c.AdvanceIterator(it));
  return eMetaOpDone;
}

// Serialize handlers whose smallest stream form is known.
bool KnownMinimumBytes(MetaOperation op, uint32_t& bytes) {
  struct Row {
    MetaOperation mOp;
    uint32_t mBytes;
  };
  static const Row kRows[] = {
      {IntrinsicSerialize<char>, 1},     {IntrinsicSerialize<unsigned char>, 1},
      {IntrinsicSerialize<short>, 2},    {IntrinsicSerialize<unsigned short>, 2},
      {IntrinsicSerialize<int>, 4},      {IntrinsicSerialize<unsigned int>, 4},
      {IntrinsicSerialize<Long32>, 4},   {IntrinsicSerialize<ULong32>, 4},
      {IntrinsicSerialize<float>, 4},    {IntrinsicSerialize<double>, 8},
      {IntrinsicSerialize<uint64_t>, 8}, {SerializeBool, 1},
      {SerializeStringValue, 4},         {SerializeVector3, 12},
      {SerializeQuaternion, 16},         {SerializeBinaryBuffer, 4},
  };
  for (const Row& r : kRows)
    if (r.mOp == op) {
      bytes = r.mBytes;
      return true;
    }
  return false;
}

uint32_t MinBytes(MetaClassDescription* type, const MetaStream& stream, int depth) {
  if (!type || depth > 32) return 0;
  const MetaOperation op = type->GetOperation(eMetaOperation_Serialize);
  uint32_t bytes = 0;
  if (op && KnownMinimumBytes(op, bytes)) return bytes;
  if (op == SerializeDebugString || op == SerializeSymbol)
    return (op == SerializeSymbol ? 8 : 0) + (stream.CarriesDebugStrings() ? 4 : 0);
  // Every container's own Serialize starts with its count.
  if (op && (type->mFlags & MetaFlag_Container)) return 4;
  if (op || (type->mFlags & MetaFlag_NotSerialized)) return 0;
  // The member-wise default: a block's size word, or the member itself.
  uint64_t total = 0;
  for (MetaMemberDescription* m = type->mpMembers; m; m = m->mpNext) {
    if (m->mFlags & MetaFlag_NotSerialized) continue;
    MetaClassDescription* memberType = m->GetMemberType();
    if (!memberType || (memberType->mFlags & MetaFlag_NotSerialized)) continue;
    const bool blocked = !(memberType->mFlags & MetaFlag_NoBlock) && !(m->mFlags & MetaFlag_NoBlock);
    total += (blocked && stream.CarriesBlockSizes()) ? 4 : MinBytes(memberType, stream, depth + 1);
  }
  return uint32_t(std::min<uint64_t>(total, UINT32_MAX));
}

} // namespace

uint32_t MetaMinSerializedBytes(MetaClassDescription* type, const MetaStream& stream) {
  return MinBytes(type, stream, 0);
}

int ContainerFromString(ContainerInterface* container) {
  if (!container->IsKeyed()) container->Clear();
  return eMetaOpDone;
}

int ContainerToString(ContainerInterface*) { return eMetaOpDone; }

void MetaClassBuilder<ContainerInterface>::Build(MetaClassDescription& d) {
  static constinit MetaOperationDescription sOps[4]{};
  meta_container::InstallNode(d, sOps[0], eMetaOperation_AttachScriptObject, MetaOperation_AnswerDone);
  meta_container::InstallNode(d, sOps[1], eMetaOperation_DetachScriptObject, MetaOperation_AnswerDone);
  meta_container::InstallNode(d, sOps[2], eMetaOperation_CollectTyped, ContainerCollectTyped);
  meta_container::InstallNode(d, sOps[3], eMetaOperation_ObjectState, ContainerObjectState);
}

namespace meta_container {

int32_t ReadCount(MetaStream& stream, MetaClassDescription* itemType, MetaClassDescription* secondType) {
  int32_t n = 0;
  stream.ReadBytes(&n, 4);
  if (n <= 0) return 0;
  uint64_t min = MetaMinSerializedBytes(itemType, stream);
  if (secondType) min += MetaMinSerializedBytes(secondType, stream);
  return stream.CheckCount(n, uint32_t(std::min<uint64_t>(min, UINT32_MAX))) ? n : -1;
}

void WriteCount(MetaStream& stream, size_t count) {
  const int32_t n = int32_t(count);
  stream.WriteBytes(&n, 4);
}

void SetUpContainerBase(MetaClassDescription& d, MetaMemberDescription& base, int32_t offset) {
  d.mFlags |= MetaFlag_Container;
  base = {"Baseclass_ContainerInterface",
          offset,
          MetaFlag_BaseSubobject,
          &d,
          nullptr,
          nullptr,
          nullptr,
          GetMetaClassDescription<ContainerInterface>,
          nullptr};
  d.mpMembers = &base;
}

void InstallNode(MetaClassDescription& d, MetaOperationDescription& node, int id, MetaOperation handler) {
  node.mId = id;
  node.mpHandler = handler;
  d.InstallOperation(&node);
}

void SetUpCountMembers(MetaClassDescription& d, MetaMemberDescription& size, MetaMemberDescription& capacity,
                       int32_t sizeOffset, int32_t capacityOffset) {
  size = {"mSize", sizeOffset, 0, &d, &capacity, nullptr, nullptr, GetMetaClassDescription<int>, nullptr};
  capacity = {"mCapacity", capacityOffset, 0, &d, nullptr, nullptr, nullptr, GetMetaClassDescription<int>, nullptr};
  MetaMemberDescription** tail = &d.mpMembers;
  while (*tail) tail = &(*tail)->mpNext;
  *tail = &size;
}

} // namespace meta_container
