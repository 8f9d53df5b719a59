/*
 * Implements a chore's resource track: copying it with its own control values, naming and
 * releasing its resource, loading the resource's dependents, and serializing the track with an
 * optional embedded object. An embedded object read from a stream gets a cache record of its own,
 * marked loaded and purgeable and held by the track's handle; ReleaseObject deletes such an object
 * only when that handle is its last holder. SetResourceName resolves the resource and runs its
 * length and setup operations, or, when it is not there, adds the time and contribution control
 * values directly. A depth counter shared by every read caps how deeply embedded objects nest.
 */
#include "chore/ChoreResource.h"

#include "animation/values/KeyframedValue.h"
#include "chore/Chore.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "resource/ObjCacheMgr.h"

namespace {

// Embedded objects may hold chores that embed objects again; a forged file
// could nest them until the stack gives out.
constexpr int kMaxEmbeddedDepth = 32;
// How many ReadEmbedded calls are currently inside their object's read; one counter for all
// streams, so concurrent reads would count against each other.
int sEmbeddedDepth = 0;

// A copy of a control value through its own class (the polymorphic
// family: New's allocation, so the animation's delete frees it).
AnimationValueInterfaceBase* CopyValue(AnimationValueInterfaceBase* source) {
  if (!source) return nullptr;
  void* object = source;
  MetaClassDescription* type = source->GetConcreteMetaClassDescription();
  // A class without a copy constructor yields no copy, and the copy constructor then simply leaves
  // that value out.
  if (!type || !type->mpFunctions || !type->mpFunctions->CopyConstruct) return nullptr;
  // The most-derived address, which is what the description's CopyConstruct expects as its source.
  object = dynamic_cast<void*>(source);
  void* copy = type->New();
  if (!copy) return nullptr;
  // New gives an allocation of the concrete class already constructed; destroying it leaves raw
  // storage from New, so CopyConstruct can build the copy there and the owner's later delete frees
  // a matching allocation.
  type->Destroy(copy);
  type->CopyConstruct(copy, object);
  auto* value = static_cast<AnimationValueInterfaceBase*>(
      type->CastToBaseClass(copy, GetMetaClassDescription<AnimationValueInterfaceBase>()));
  // A class that does not derive from the value interface cannot be returned, so its copy is freed
  // here and null comes back.
  if (!value) type->Delete(copy);
  return value;
}

void DeleteThroughConcreteType(void* object, MetaClassDescription* type) {
  if (!object || !type) return;
  // Moves both pointer and type to the most-derived class, so Delete runs the full destructor and
  // frees the address that was allocated.
  type->CastToConcrete(&object, &type);
  type->Delete(object);
}

// Succeeds only when the operation did not fail and the stream has no error set; the caller passes
// or receives the symbol by reference.
bool SerializeSymbol(Symbol& symbol, MetaStream& stream) {
  return PerformMetaOperation(&symbol, GetMetaClassDescription<Symbol>(), nullptr, eMetaOperation_Serialize, &stream) !=
             eMetaOpFailed &&
         !stream.HasError();
}

// The two type identifiers of an embedded object: Symbols, or (version 0)
// the types' names as Strings.
bool ReadTypeIdentifier(MetaStream& stream, int32_t version, uint64_t& hash) {
  if (version != 0) {
    Symbol symbol;
    if (!SerializeSymbol(symbol, stream)) return false;
    hash = symbol.GetCRC();
    return true;
  }
  String name;
  if (!stream.SerializeString(name) || stream.HasError()) return false;
  // Names are normalized before hashing so a version-0 file yields the same hash as the Symbol a
  // later version stores for that type.
  hash = Symbol(MetaClassDescription::NormalizeTypeName(name.c_str())).GetCRC();
  return true;
}

// Reads the embedded object and gives the track a cache record of its own
// for it: never loaded from a file, never evicted. An agent resource keeps
// no object. False (the stream's error set) when the object cannot be made.
bool ReadEmbedded(ChoreResource& track, MetaStream& stream) {
  uint64_t concreteHash = 0, handleHash = 0;
  if (!ReadTypeIdentifier(stream, track.mVersion, concreteHash) ||
      !ReadTypeIdentifier(stream, track.mVersion, handleHash)) {
    stream.SetError();
    return false;
  }
  MetaClassDescription* concrete = MetaClassDescription::FindByHash(concreteHash);
  MetaClassDescription* handleType = MetaClassDescription::FindByHash(handleHash);
  void* object = concrete ? concrete->New() : nullptr;
  // Depth 0 through 31 pass, so at most 32 levels of nested embedded objects are read. An unknown
  // type or a failed New leaves the stream in error and the track without an object.
  if (!object || !handleType || sEmbeddedDepth >= kMaxEmbeddedDepth) {
    if (object) concrete->Delete(object);
    stream.SetError();
    return false;
  }
  {
    // A scope, so a read that throws leaves the depth as it was.
    struct Depth {
      Depth() { ++sEmbeddedDepth; }
      ~Depth() { --sEmbeddedDepth; }
    } depth;
    PerformMetaOperation(object, concrete, nullptr, eMetaOperation_Serialize, &stream);
  }
  // The object is read as its concrete class but held through the handle type; a concrete class
  // that is not a handle type cannot be kept.
  void* sub = concrete->CastToBaseClass(object, handleType);
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!sub) {
    concrete->Delete(object);
    stream.SetError();
    return false;
  }
  if (track.mbIsAgentResource || !cache) {
    // An agent resource has no handle: its object would be kept by nobody.
    concrete->Delete(object);
    return true;
  }
  // The record is named after the track's resource name, so name lookups and SetResourceName's
  // rename find it.
  HandleObjectInfo* info = cache->CreateHandleObjectInfo(track.mResName, handleType, nullptr);
  info->mFlags |= HandleObjectInfo::kLoaded;
  info->SetPurgeable(true);
  // Attached as the cache attaches a loaded object: it learns its record.
  PerformMetaOperation(sub, handleType, nullptr, eMetaOperation_SetHandle, info);
  // SetHandle runs before the pointer is stored so the object already knows its record when the
  // record first exposes it.
  info->SetHandleObjectPointer(sub);
  track.mhObject.SetObject(info);
  return true;
}

} // namespace

ChoreResource::ChoreResource() { mResourceProperties.mPropertyFlags.mFlags |= kResourcePropertyFlags; }

ChoreResource::ChoreResource(const ChoreResource& other)
    : mVersion(other.mVersion),
      mResName(other.mResName),
      mResLength(other.mResLength),
      mPriority(other.mPriority),
      mFlags(other.mFlags),
      mResourceGroup(other.mResourceGroup),
      mhObject(other.mhObject),
      mBlocks(other.mBlocks),
      mbNoPose(other.mbNoPose),
      mbEmbedded(other.mbEmbedded),
      mbEnabled(other.mbEnabled),
      mbIsAgentResource(other.mbIsAgentResource),
      mbViewGraphs(other.mbViewGraphs),
      mbViewEmptyGraphs(other.mbViewEmptyGraphs),
      mbViewProperties(other.mbViewProperties),
      mbViewResourceGroups(other.mbViewResourceGroups),
      mAAStatus(other.mAAStatus),
      mResourceGroupInclude(other.mResourceGroupInclude) {
  const Animation& from = other.mControlAnimation;
  mControlAnimation.mVersion = from.mVersion;
  mControlAnimation.mFlags = from.mFlags;
  mControlAnimation.mName = from.mName;
  mControlAnimation.mLength = from.mLength;
  mControlAnimation.mAdditiveMask = from.mAdditiveMask;
  mControlAnimation.mToolProps = from.mToolProps;
  // Each value is deep-copied rather than sharing the source's pointer, so the two tracks'
  // animations free their own values.
  for (const Ptr<AnimationValueInterfaceBase>& value : from.mValues)
    if (AnimationValueInterfaceBase* copy = CopyValue(value.Get())) {
      // The copy was allocated here, so its animation must own and free it whatever the source's
      // flag said.
      copy->mFlags &= ~Animation::kValueNotOwned;
      mControlAnimation.mValues.Append(Ptr<AnimationValueInterfaceBase>(copy));
    }
  // Flags are copied first, then the key values imported, so the import runs with the source's
  // flags already in place.
  mResourceProperties.mPropertyFlags = other.mResourceProperties.mPropertyFlags;
  mResourceProperties.ImportKeyValues(const_cast<PropertySet*>(&other.mResourceProperties), false, false, HandleBase());
}

ChoreResource::~ChoreResource() { ReleaseObject(); }

KeyframedValue<float>* ChoreResource::AddControlValue(Symbol name, int kind) {
  auto* value = new KeyframedValue<float>();
  value->mName = name;
  value->SetValueKind(kind);
  mControlAnimation.mValues.Append(Ptr<AnimationValueInterfaceBase>(value));
  return value;
}

KeyframedValue<bool>* ChoreResource::FindKeyframedBoolValue(Symbol name) const {
  return dynamic_cast<KeyframedValue<bool>*>(mControlAnimation.FindAnimatedValue(name, nullptr, 0));
}

void ChoreResource::ReleaseObject() {
  // An agent resource's handle is always cleared after reading and never holds an object, so there
  // is nothing to release.
  if (mbIsAgentResource) return;
  HandleObjectInfo* info = mhObject.GetHandleObjectInfo();
  // Only an embedded object whose record is held by this handle alone is deleted; a copy of the
  // track sharing the record keeps it alive.
  if (info && mbEmbedded && info->mHandleCount == 1 && info->mpObject) {
    void* object = info->mpObject;
    MetaClassDescription* type = info->mpType;
    // The record's pointer is cleared before deletion so no other path through the record reaches
    // freed memory.
    info->SetHandleObjectPointer(nullptr);
    DeleteThroughConcreteType(object, type);
  }
  mhObject.Clear();
}

void ChoreResource::SetResourceName(const String& name) {
  // A plain track drops its previous resource before looking up the new name; an embedded track
  // keeps its object and only renames its record.
  if (!mbEmbedded) {
    ReleaseObject();
    mhObject.SetObjectByName(name, nullptr);
  } else if (!mbIsAgentResource) {
    if (HandleObjectInfo* info = mhObject.GetHandleObjectInfo()) info->SetObjectName(name);
  }
  mResName = name;
  HandleObjectInfo* info = mhObject.GetHandleObjectInfo();
  void* object = mhObject.GetHandleObjectPointer();
  // EnsureIsLoaded may load on demand; only a resource that is actually there gives the track its
  // length and runs the type's setup operation.
  if (object && info && info->mpType && info->EnsureIsLoaded(String())) {
    float length = 0.0f;
    PerformMetaOperation(object, info->mpType, nullptr, eMetaOperation_GetLength, &length);
    mResLength = length;
    PerformMetaOperation(object, info->mpType, nullptr, eMetaOperation_SetupChoreResource, this);
  } else if (!mbIsAgentResource) {
    EnsureTimeAndContributionValues(nullptr, nullptr, nullptr, this);
  }
}

void ChoreResource::LoadDependentResources() {
  if (!mbEnabled) return;
  void* object = mhObject.GetHandleObjectPointer();
  HandleObjectInfo* info = mhObject.GetHandleObjectInfo();
  if (!object || !info) return;
  if (!mhObject.IsLoaded()) info->EnsureIsLoaded(String());
  // Re-read after EnsureIsLoaded, which may have put a different object pointer into the record.
  object = info->mpObject;
  if (object && info->mpType)
    PerformMetaOperation(object, info->mpType, nullptr, eMetaOperation_LoadDependentResources, nullptr);
}

int ChoreResource::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                           void* userData) {
  auto& track = *static_cast<ChoreResource*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  if (stream.IsWriting()) {
    // Version 1 is always written, so embedded type identifiers go out as Symbols and a reader
    // takes the Symbol branch of ReadTypeIdentifier.
    track.mVersion = 1;
    // An embedded flag with no object is cleared on the track itself before its members are
    // written, so the stored flag never promises type identifiers and data that are absent.
    if (track.mbEmbedded && !track.mhObject.GetHandleObjectPointer()) track.mbEmbedded = false;
    ::MetaOperation_Serialize(object, type, member, userData);
    if (track.mbEmbedded) {
      void* embedded = track.mhObject.GetHandleObjectPointer();
      MetaClassDescription* handleType = track.mhObject.GetTypeDescription();
      MetaClassDescription* concrete = handleType;
      // The written concrete type is the object's most-derived class, found from the handle type;
      // with no handle type both identifiers are written as 0 and no object follows.
      if (handleType) concrete->CastToConcrete(&embedded, &concrete);
      Symbol concreteName(concrete ? concrete->mTypeHash : 0);
      Symbol handleName(handleType ? handleType->mTypeHash : 0);
      SerializeSymbol(concreteName, stream);
      SerializeSymbol(handleName, stream);
      if (concrete) PerformMetaOperation(embedded, concrete, nullptr, eMetaOperation_Serialize, &stream);
    }
    return eMetaOpDone;
  }
  ::MetaOperation_Serialize(object, type, member, userData);
  // A failed embedded read turns the track into a plain one, so the following check can still look
  // its resource up by name.
  if (track.mbEmbedded && !ReadEmbedded(track, stream)) track.mbEmbedded = false;
  // Only a named plain track that has no record yet is resolved by name; an empty name leaves the
  // handle empty.
  if (!track.mbEmbedded && !track.mbIsAgentResource && !track.mResName.empty() && !track.mhObject.GetHandleObjectInfo())
    track.mhObject.SetObjectByName(track.mResName, nullptr);
  // Whatever the stream held, an agent resource keeps no handle.
  if (track.mbIsAgentResource) track.mhObject.Clear();
  return eMetaOpDone;
}

int EnsureTimeAndContributionValues(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* resource = static_cast<ChoreResource*>(userData);
  if (!resource) return eMetaOpDone;
  Animation& control = resource->GetControlAnimation();
  // Each value is added only when missing, so running the operation again or after loading keeps
  // existing keys and ranges.
  if (!control.FindAnimatedValue(Symbol("time"), nullptr, 0)) {
    KeyframedValue<float>* time = resource->AddControlValue(Symbol("time"), 1);
    time->mMinVal = 0.0f;
    // The range ends at the track's length as it is now, e.g. 2 for a new track whose resource
    // gave no length.
    time->mMaxVal = resource->mResLength;
  }
  if (!control.FindAnimatedValue(Symbol("contribution"), nullptr, 0)) {
    KeyframedValue<float>* contribution = resource->AddControlValue(Symbol("contribution"), 2);
    contribution->mMinVal = 0.0f;
    contribution->mMaxVal = 1.0f;
  }
  return eMetaOpDone;
}

// ---- descriptions

namespace {

int BlockEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<EquivalenceRecord*>(userData);
  // Without a second block the record is left unchanged; otherwise the result is the fieldwise
  // comparison of Block's operator==.
  if (record && record->mpOther)
    record->mbEqual =
        *static_cast<const ChoreResource::Block*>(object) == *static_cast<const ChoreResource::Block*>(record->mpOther);
  return eMetaOpDone;
}

} // namespace

void ChoreResource::Block::InitMetaClassDescription(MetaClassDescription& d) {
  // Five rows for the five described members; mbSelected is flagged so serialization skips it.
  static constinit MetaMemberDescription sMembers[5]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Block, mStartTime), META_MEMBER(Block, mEndTime), META_MEMBER(Block, mbLoopingBlock),
                  META_MEMBER(Block, mScale), META_MEMBER(Block, mbSelected, MetaFlag_NotSerialized)});
  // Bytewise comparison would read the padding of this host's layout.
  InstallMetaOperations(d, sOps, {{eMetaOperation_Equivalence, BlockEquivalence}});
}

void ChoreResource::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[21]{};
  static constinit MetaOperationDescription sOps[1]{};
  using R = ChoreResource;
  // mpChore is described as a generic pointer so the reflection system can list it without knowing
  // Chore; mAAStatus is flagged as an enum member.
  SetMetaMembers(d, sMembers,
                 {MetaMemberRow{"mpChore", int32_t(offsetof(R, mpChore)), GetMetaClassDescription<Ptr<PtrBase>>},
                  META_MEMBER(R, mVersion),
                  META_MEMBER(R, mResName),
                  META_MEMBER(R, mResLength),
                  META_MEMBER(R, mPriority),
                  META_MEMBER(R, mFlags),
                  META_MEMBER(R, mResourceGroup),
                  META_MEMBER(R, mhObject),
                  META_MEMBER(R, mControlAnimation),
                  META_MEMBER(R, mBlocks),
                  META_MEMBER(R, mbNoPose),
                  META_MEMBER(R, mbEmbedded),
                  META_MEMBER(R, mbEnabled),
                  META_MEMBER(R, mbIsAgentResource),
                  META_MEMBER(R, mbViewGraphs),
                  META_MEMBER(R, mbViewEmptyGraphs),
                  META_MEMBER(R, mbViewProperties),
                  META_MEMBER(R, mbViewResourceGroups),
                  META_MEMBER(R, mResourceProperties),
                  META_MEMBER(R, mResourceGroupInclude),
                  META_MEMBER(R, mAAStatus, MetaFlag_EnumMember)});
  // Replaces the default member-wise serialize with the track's own, which adds the embedded
  // object after the members.
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, MetaOperation_Serialize}});
  MetaDeclareMinSerializedBytes(MetaOperation_Serialize, 0, true);
}
