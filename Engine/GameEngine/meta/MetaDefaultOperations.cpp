/*
 * Implements the member-wise default handlers for meta operations; MetaOperation.cpp's default
 * table falls back to them when a type has no handler of its own. Serialize walks a flat plan of
 * serialisable members, builds it on first use and caches it on the type, and wraps each member in
 * a stream block where allowed. Load opens a stream on a file or a memory buffer, makes the object
 * and runs Serialize through ReadStoredObject, then reports the stream's error once. ObjectState,
 * CollectTyped, ClearDlgObjIDs and DumpObjectMembers recurse into members. ConvertFrom converts
 * containers element by element and handles a few scalar conversions. The only mutable global is
 * the while-loading hook, which runs at the start of every Serialize call.
 */
#include "meta/MetaDefaultOperations.h"

#include "core/ConsolePrint.h"
#include "core/Heap.h"
#include "core/LinearHeap.h"
#include "core/Long32.h"
#include "core/Symbol.h"
#include "meta/Containers.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypes.h"
#include "meta/SerializedVersionInfo.h"
#include "resource/io/FileInterface.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Null until SetUpdateWhileLoadingHook installs a hook; Serialize tests it on every call, so an
// unset hook costs only that check.
constinit UpdateWhileLoadingHook gUpdateWhileLoading = nullptr;

// Enumeration wrappers derive from this (empty) class; its description is
// found by name, so this layer needs no wrapper type of its own.
constexpr uint64_t kEnumBaseHash = MakeSymbol("EnumBase").GetCRC();

// Gives true when the member itself is flagged, without touching type. Otherwise it resolves the
// member's type into type, and a null type counts as skipped too.
bool SkipsSerialize(const MetaMemberDescription* m, MetaClassDescription*& type) {
  if (m->mFlags & MetaFlag_NotSerialized) return true;
  type = const_cast<MetaMemberDescription*>(m)->GetMemberType();
  return !type || (type->mFlags & MetaFlag_NotSerialized);
}

// The flat member walk of the default Serialize, made once per type from
// the registry's linear heap; null when no member is serialised (counted
// again next time, as such a type serialises nothing).
MetaSerializePlanEntry* BuildSerializePlan(MetaClassDescription* type) {
  // The member list is walked twice: once to size the allocation exactly, then once to fill it.
  // For members a (NotSerialized), b and c, count is 2 and three entries are allocated.
  size_t count = 0;
  MetaClassDescription* memberType = nullptr;
  for (MetaMemberDescription* m = type->mpMembers; m; m = m->mpNext)
    if (!SkipsSerialize(m, memberType)) ++count;
  if (count == 0) return nullptr;
  auto* plan = static_cast<MetaSerializePlanEntry*>(
      SerializePlanHeap().Alloc((count + 1) * sizeof(MetaSerializePlanEntry), alignof(MetaSerializePlanEntry)));
  if (!plan) return nullptr;
  // The extra, zeroed entry ends the plan: Serialize stops at the first entry whose mpMember is
  // null.
  std::memset(static_cast<void*>(plan), 0, (count + 1) * sizeof(MetaSerializePlanEntry));
  size_t i = 0;
  for (MetaMemberDescription* m = type->mpMembers; m; m = m->mpNext) {
    if (SkipsSerialize(m, memberType)) continue;
    // The handler is fixed now, so a Serialize node set on a member type after the plan exists is
    // not picked up by this plan.
    MetaOperation handler = memberType->GetOperation(eMetaOperation_Serialize);
    plan[i++] = {handler ? handler : MetaOperation_Serialize, m};
  }
  // The plan is cached on the type and reused by every later Serialize of that type. It comes from
  // the plan heap and is never freed here.
  type->mpSerializePlan = plan;
  return plan;
}

// An item (key or element) as the target container's type: itself when
// both containers use one type, else a new object of the target's type
// converted from it (made, for the caller to delete). False when the target
// type cannot make one.
bool AsTargetType(MetaClassDescription* targetType, MetaClassDescription* sourceType, void*& item, void*& made) {
  // There is nothing to convert when the types match or the target has no key or element type;
  // item is then passed through as it is, and made stays null.
  if (targetType == sourceType || !targetType) return true;
  // When the source item is null, the target gets a freshly made default object with nothing
  // converted into it.
  if (!(made = targetType->New())) return false;
  if (item) {
    ConvertFromRecord record{item, sourceType};
    PerformMetaOperation(made, targetType, nullptr, eMetaOperation_ConvertFrom, &record);
  }
  item = made;
  return true;
}

// Element by element; an element whose key or value the target cannot make
// is skipped and the answer is failure.
int ConvertContainer(ContainerInterface* source, ContainerInterface* target) {
  // One refused element makes the answer failure, but the loop still goes on. With three elements
  // where element 1's value can't be made, elements 0 and 2 are added and the result is
  // eMetaOpFailed.
  int result = eMetaOpDone;
  for (int i = 0; i < source->GetSize(); ++i) {
    MetaClassDescription* keyType = target->GetKeyDescription();
    MetaClassDescription* valueType = target->GetElementDescription();
    void* key = source->GetKey(i);
    void* value = source->GetElement(i);
    void* newKey = nullptr;
    void* newValue = nullptr;
    // The value is only converted when the key conversion succeeded, because && short-circuits.
    if (AsTargetType(keyType, source->GetKeyDescription(), key, newKey) &&
        AsTargetType(valueType, source->GetElementDescription(), value, newValue))
      target->AddElement(i, key, value, valueType);
    else result = eMetaOpFailed;
    // Objects made for the conversion live only for this iteration. They are deleted right after
    // AddElement, including a key that was made when its value then failed.
    if (newValue) valueType->Delete(newValue);
    if (newKey) keyType->Delete(newKey);
  }
  return result;
}

void AppendResult(CollectTypedInfo& info, void* address) {
  // When the results array could not be allocated, matches are dropped silently rather than
  // failing the walk.
  if (info.mpResults) info.mpResults->Append(address);
}

} // namespace

// Passing nullptr turns the hook off again.
void SetUpdateWhileLoadingHook(UpdateWhileLoadingHook hook) { gUpdateWhileLoading = hook; }

// Builds the results array by placement new in a raw Heap::Alloc block, so the destructor must
// call ~DArray and then Heap::Free rather than delete.
CollectTypedInfo::CollectTypedInfo(MetaClassDescription* wantedType) : mpWantedType(wantedType) {
  void* block = Heap::Alloc(sizeof(DArray<void*>));
  mpResults = block ? new (block) DArray<void*>() : nullptr;
}

CollectTypedInfo::~CollectTypedInfo() {
  if (!mpResults) return;
  mpResults->~DArray<void*>();
  Heap::Free(mpResults);
}

// --------------------------------------------------------------- Serialize

int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  // The hook runs before any argument check, so it also runs for calls that are then refused.
  if (UpdateWhileLoadingHook hook = gUpdateWhileLoading) hook();
  auto* stream = static_cast<MetaStream*>(userData);
  if (!stream || !type) return eMetaOpFailed;
  // A type or member flagged NotSerialized answers NotHandled, not failure, so parents don't treat
  // the skip as an error.
  if ((type->mFlags & MetaFlag_NotSerialized) || (member && (member->mFlags & MetaFlag_NotSerialized)))
    return eMetaOpNotHandled;
  if (!object) return eMetaOpFailed;

  const bool writing = stream->IsWriting();
  if (writing) {
    if (SerializedVersionInfo* info = type->GetSerializedVersionInfo()) stream->AddVersionInfo(*info);
  } else if (!(stream->GetFlags() & MetaStream::kFlagVersionsMatch)) {
    const MetaStream::VersionEntry* entry = stream->GetVersionInfo(type);
    // Both lines name the file, for every object refused: they are the
    // failure's report, so the load adds no line of its own.
    if (!entry) {
      stream->SetError("a type its header does not name");
      stream->SetErrorReported();
      MetaStream::ReportRefused(
          stream->GetName(), nullptr,
          "(\"" + stream->GetName() + "\") Version information \"" + type->GetTypeName() + "\" not found.\n");
      return eMetaOpFailed;
    }
    SerializedVersionInfo* own = type->GetSerializedVersionInfo();
    // A type with no version info of its own is refused even when the file names it.
    if (!own || entry->mVersionCrc != own->mVersionCrc) {
      stream->SetError("a type stored in another layout");
      stream->ReportRemap();
      return eMetaOpFailed;
    }
  }
  // Reading uses blocks only if the file carries block sizes; writing always does.
  const bool blocks = writing || stream->CarriesBlockSizes();

  MetaSerializePlanEntry* plan = type->mpSerializePlan;
  if (!plan && type->mpMembers) plan = BuildSerializePlan(type);
  // A type with no serialised members answers success after the version handling, with nothing
  // read or written.
  if (!plan) return eMetaOpDone;
  char* base = static_cast<char*>(object);
  for (MetaSerializePlanEntry* e = plan; e->mpMember; ++e) {
    MetaMemberDescription* m = e->mpMember;
    MetaClassDescription* memberType = m->mpType; // resolved when the plan was made
    void* value = base + m->mOffset;
    // A member is unblocked when either its type or the member itself carries NoBlock.
    if (blocks && !(memberType->mFlags & MetaFlag_NoBlock) && !(m->mFlags & MetaFlag_NoBlock)) {
      stream->BeginBlock();
      e->mpHandler(value, memberType, m, stream);
      stream->EndBlock();
    } else {
      e->mpHandler(value, memberType, m, stream);
    }
  }
  return eMetaOpDone;
}

// -------------------------------------------------------------------- Load

int ReadStoredObject(void* object, MetaClassDescription* type, MetaStream& stream) {
  // Only allocation-size failures are caught here; any other exception leaves this function.
  try {
    return PerformMetaOperation(object, type, nullptr, eMetaOperation_Serialize, &stream);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // The object keeps what was read before the allocation; its owner
  // deletes it with the failed read.
  stream.SetError("a size too large for memory");
  return eMetaOpFailed;
}

int MetaOperation_Load(void*, MetaClassDescription* type, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<MetaLoadRecord*>(userData);
  if (!record || !type) return eMetaOpFailed;
  record->mpObject = nullptr;
  record->mbLoaded = false;
  // The buffer view and the stream are locals, so every path closes the stream before the record
  // keeps only the object.
  FileInterface_MemBuffer memory;
  MetaStream stream;
  bool opened;
  if (record->mpBuffer) {
    memory.SetBuffer(record->mpBuffer, record->mBufferSize, 0, false);
    memory.SetName(record->mName);
    opened = stream.ReadHeader(&memory, eMetaStreamMode_Read);
  } else {
    opened = stream.Open(record->mName, eMetaStreamMode_Read, 0);
  }
  if (opened) {
    // The positions bracket just the body, so mBytesRead excludes the header that Open or
    // ReadHeader already consumed.
    const int64_t before = stream.GetPosition();
    const uint64_t heapBefore = Heap::GetAllocatedBytes();
    void* object = type->New();
    record->mpObject = object;
    // A type that cannot make an object has nothing to serialise into.
    if (!object) {
      stream.Close();
      return eMetaOpFailed;
    }
    // The result is ignored; success is decided by the stream's error flag below, which
    // ReadStoredObject and Serialize set.
    ReadStoredObject(object, type, stream);
    record->mBytesRead = int32_t(stream.GetPosition() - before);
    stream.Close();
    const uint64_t heapAfter = Heap::GetAllocatedBytes();
    // The growth is clamped at zero when the load freed more than it allocated: 1000 before and
    // 1400 after gives 400, while 1000 and 900 gives 0.
    record->mHeapBytes = heapAfter > heapBefore ? heapAfter - heapBefore : 0;
    record->mbLoaded = true;
  }
  // Every load of a file from its stored form comes here: the one place a
  // reader's failure is reported, whichever reader refused the bytes.
  stream.ReportError();
  return stream.HasError() ? eMetaOpFailed : eMetaOpDone;
}

// ------------------------------------------------------------- ObjectState

int MetaOperation_ObjectState(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto* record = static_cast<ObjectStateRecord*>(userData);
  if (!record || !type) return eMetaOpFailed;
  // An opted-out type or member answers success without folding anything into mCrc.
  if ((type->mFlags & MetaFlag_NoObjectState) || (member && (member->mFlags & MetaFlag_NoObjectState)))
    return eMetaOpDone;
  if (record->mbPrint) ConsolePrint("State\n");
  bool failed = false;
  for (MetaMemberDescription* m = type->mpMembers; m; m = m->mpNext) {
    MetaClassDescription* memberType = m->GetMemberType();
    if (!memberType || (memberType->mFlags & MetaFlag_NoObjectState) || (m->mFlags & MetaFlag_NoObjectState)) continue;
    // A member's failure is remembered, but the walk continues so every remaining member still
    // folds into the CRC.
    if (PerformMetaOperation(static_cast<char*>(object) + m->mOffset, memberType, m, eMetaOperation_ObjectState,
                             record) == eMetaOpFailed)
      failed = true;
  }
  if (record->mbPrint) {
    String line = "State after - " + type->GetTypeName();
    if (member) line += String(":") + member->mpName;
    // With printing on, the line reads "State after - Type:member - crc", where the crc is the
    // running value after this object's members.
    line += " - " + String(record->mCrc) + "\n";
    ConsolePrint(line);
  }
  return failed ? eMetaOpFailed : eMetaOpDone;
}

// ------------------------------------------------------------- Equivalence

int MetaOperation_Equivalence(void* object, MetaClassDescription* type, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<EquivalenceRecord*>(userData);
  if (!record || !record->mpOther || !type) return eMetaOpFailed;
  // The comparison covers the whole instance, padding included, so it relies on objects being
  // zero-filled at construction.
  record->mbEqual = std::memcmp(object, record->mpOther, type->mInstanceSize) == 0;
  // The answer is eMetaOpFailed whatever the outcome; the verdict is only in mbEqual.
  return eMetaOpFailed;
}

// ------------------------------------------------------------- ConvertFrom

int MetaOperation_ConvertFrom(void* object, MetaClassDescription* type, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<ConvertFromRecord*>(userData);
  if (!record || !record->mpFromObject || !record->mpFromType || !type || !object) return eMetaOpFailed;
  MetaClassDescription* from = record->mpFromType;
  void* source = const_cast<void*>(record->mpFromObject);

  MetaClassDescription* container = GetMetaClassDescription<ContainerInterface>();
  void* sourceContainer = from->CastToBaseClass(source, container);
  // The target is only cast when the source is a container. A container-to-scalar pair, or the
  // reverse, falls through to the scalar cases.
  void* targetContainer = sourceContainer ? type->CastToBaseClass(object, container) : nullptr;
  if (sourceContainer && targetContainer)
    return ConvertContainer(static_cast<ContainerInterface*>(sourceContainer),
                            static_cast<ContainerInterface*>(targetContainer));

  if (type == GetMetaClassDescription<int>()) {
    // The enumeration base is looked up by name hash on each call. Any type whose description
    // derives from it converts to int by copying its first four bytes.
    MetaClassDescription* enumBase = MetaClassDescription::FindByHash(kEnumBaseHash);
    if (void* value = enumBase ? from->CastToBaseClass(source, enumBase) : nullptr) {
      std::memcpy(object, value, sizeof(int32_t));
      return eMetaOpDone;
    }
  }
  if (type == GetMetaClassDescription<short>() && from == GetMetaClassDescription<int>()) {
    *static_cast<short*>(object) = static_cast<short>(*static_cast<const int32_t*>(source));
    return eMetaOpDone;
  }
  if (type == GetMetaClassDescription<Long32>() && from == GetMetaClassDescription<int>()) {
    *static_cast<Long32*>(object) = Long32(*static_cast<const int32_t*>(source));
    return eMetaOpDone;
  }
  return eMetaOpFailed;
}

// ------------------------------------------------------------ CollectTyped

int MetaOperation_CollectTyped(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                               void* userData) {
  auto* info = static_cast<CollectTypedInfo*>(userData);
  if (!info || !type) return eMetaOpFailed;
  // An exact match is recorded and not searched further, so values nested inside a match are not
  // collected.
  if (type == info->mpWantedType) {
    AppendResult(*info, object);
    return eMetaOpDone;
  }
  if ((info->mFlags & CollectTypedInfo::kDerivedTypesCount) && type->IsDerivedFrom(info->mpWantedType)) {
    // The address recorded is the base subobject of the wanted type, which may differ from object.
    AppendResult(*info, type->CastToBaseClass(object, info->mpWantedType));
    return eMetaOpDone;
  }
  // Otherwise it descends into the members with itself as the default, so the search reaches any
  // depth.
  return PerformOperationOnMembers(object, type, member, eMetaOperation_CollectTyped, MetaOperation_CollectTyped,
                                   userData);
}

int MetaOperation_ClearDlgObjIDs(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                 void* userData) {
  // The default only recurses; the clearing itself happens in nodes that member types install.
  return PerformOperationOnMembers(object, type, member, eMetaOperation_ClearDlgObjIDs, MetaOperation_ClearDlgObjIDs,
                                   userData);
}

// -------------------------------------------------------------- Comparison

int MetaOperation_Comparison(void*, MetaClassDescription* type, MetaMemberDescription*, void*) {
  if (!type) return eMetaOpFailed;
  // The set lives for the whole run, so each type name is printed only the first time it is
  // reached.
  static Set<String> reported;
  String text = "Need to implement MetaOperation_Comparison for \"" + type->GetTypeName() + "\"";
  if (reported.insert(text).second) ConsolePrint(text + "\n");
  return eMetaOpFailed;
}

int MetaOperation_GetObjectName(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // The name is written into a String that the caller passes as userData; the answer is still
  // eMetaOpFailed.
  if (userData) *static_cast<String*>(userData) = "Z7 Object";
  return eMetaOpFailed;
}

void DumpObjectMembers(void* object, MetaClassDescription* type, MetaMemberDescription* member) {
  if (!type) return;
  String line;
  if (member)
    line = "(" + (member->mpOwnerType ? member->mpOwnerType->GetTypeName() : String()) + ")Member: \"" +
           member->mpName + "\"";
  line += "(" + type->GetTypeName() + ")\n";
  ConsolePrint(line);
  // The walk is the Equivalence walk with this dump as the default: a member
  // whose type has its own Equivalence node is that node's, which prints
  // nothing. The node is not called: there is no record for it to fill.
  for (MetaMemberDescription* m = type->mpMembers; m; m = m->mpNext) {
    MetaClassDescription* memberType = m->GetMemberType();
    if (memberType && memberType->GetOperation(eMetaOperation_Equivalence)) continue;
    // A member with no resolvable type is passed on with a null type, and that call prints
    // nothing.
    DumpObjectMembers(static_cast<char*>(object) + m->mOffset, memberType, m);
  }
}
