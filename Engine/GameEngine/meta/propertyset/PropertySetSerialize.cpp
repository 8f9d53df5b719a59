// The stored form of a property set: its members member-wise, then a block
// holding its own keys grouped by value type.
#include "core/DArray.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/StringMeta.h"
#include "meta/propertyset/PropertySetInternal.h"
#include "resource/io/DiskPath.h"

#include <algorithm>

namespace {

using KeyInfo = PropertySet::KeyInfo;

// Property sets held as values of property sets, and the bodies that old
// files embed, nest; a file cannot nest them deeper than this.
constexpr int kMaxNesting = 32;
// No set holds more groups or keys than this, whatever the bytes allow.
constexpr uint32_t kMaxCount = uint32_t(MetaStream::kMaxZeroSizeElements);

thread_local int tNesting = 0;

struct NestingScope {
  NestingScope() { ++tNesting; }
  ~NestingScope() { --tNesting; }
  bool TooDeep() const { return tNesting > kMaxNesting; }
};

// A stored count, each item at least minBytes long: false (stream flag 2)
// when it is cut short or more than the block can hold.
bool ReadCount(MetaStream& stream, uint32_t& count, uint32_t minBytes) {
  uint32_t value = 0;
  if (stream.ReadBytes(&value, 4) != 4 || value > kMaxCount ||
      uint64_t(value) * minBytes > stream.GetBytesLeftInBlock()) {
    stream.SetError();
    return false;
  }
  count = value;
  return true;
}

int SerializeSymbolValue(Symbol& symbol, MetaStream& stream) {
  return PerformMetaOperation(&symbol, GetMetaClassDescription<Symbol>(), nullptr, eMetaOperation_Serialize, &stream);
}

// Keys grouped by value type, groups by ascending type hash, keys in key
// order within a group. A key that holds no value (a find-or-create look-up
// that stored nothing) has no type to be grouped under and is left out:
// written, it would need a type its group cannot name.
bool WriteKeys(PropertySet& set, MetaStream& stream) {
  DArray<KeyInfo*> keys;
  for (KeyInfo& info : set.mKeyMap)
    if (info.mValue.mpDescription) keys.Append(&info);
  std::stable_sort(keys.mpStorage, keys.mpStorage + keys.mSize, [](const KeyInfo* a, const KeyInfo* b) {
    return a->mValue.mpDescription->mTypeHash < b->mValue.mpDescription->mTypeHash;
  });
  uint32_t groups = 0;
  for (int32_t i = 0; i < keys.mSize; ++i)
    if (i == 0 || keys[i]->mValue.mpDescription != keys[i - 1]->mValue.mpDescription) ++groups;
  stream.WriteBytes(&groups, 4);
  bool ok = true;
  for (int32_t first = 0; first < keys.mSize;) {
    MetaClassDescription* type = keys[first]->mValue.mpDescription;
    int32_t end = first;
    while (end < keys.mSize && keys[end]->mValue.mpDescription == type) ++end;
    Symbol typeSymbol(type->mTypeHash);
    SerializeSymbolValue(typeSymbol, stream);
    const uint32_t count = uint32_t(end - first);
    stream.WriteBytes(&count, 4);
    for (int32_t i = first; i < end; ++i) {
      Symbol key = keys[i]->mKeyName;
      SerializeSymbolValue(key, stream);
      if (PerformMetaOperation(keys[i]->mValue.GetValuePtr(), type, nullptr, eMetaOperation_Serialize, &stream) ==
          eMetaOpFailed)
        ok = false;
    }
    first = end;
  }
  return ok;
}

// A type name or key of the oldest form (a String), or a Symbol.
bool ReadName(MetaStream& stream, bool oldest, bool typeName, uint64_t& hash) {
  if (!oldest) {
    Symbol symbol;
    SerializeSymbolValue(symbol, stream);
    hash = symbol.GetCRC();
    return !stream.HasError();
  }
  String text;
  if (!stream.SerializeString(text)) return false;
  hash = Symbol(typeName ? MetaClassDescription::NormalizeTypeName(text.c_str()) : text).GetCRC();
  return true;
}

bool CanHold(const MetaClassDescription* type) {
  const MetaClassFunctionTable* f = type->mpFunctions;
  return f && f->Construct && f->Destroy;
}

// False stops the set: the block is then left to its end.
bool ReadKeys(PropertySet& set, MetaStream& stream, bool& ok) {
  const bool oldest = set.mPropVersion == 0;
  const uint32_t nameBytes = oldest ? 4 : (stream.CarriesDebugStrings() ? 12 : 8);
  uint32_t groups = 0;
  if (!ReadCount(stream, groups, nameBytes + 4)) return false;
  for (uint32_t g = 0; g < groups; ++g) {
    uint64_t typeHash = 0;
    uint32_t count = 0;
    if (!ReadName(stream, oldest, true, typeHash) || !ReadCount(stream, count, nameBytes)) return false;
    MetaClassDescription* type = MetaClassDescription::FindByHash(typeHash);
    // An unknown type, or one whose values cannot be made, ends the set.
    if (!type || !CanHold(type)) return false;
    for (uint32_t k = 0; k < count; ++k) {
      uint64_t keyHash = 0;
      if (!ReadName(stream, oldest, false, keyHash)) {
        stream.SetError();
        return false;
      }
      KeyInfo* info = nullptr;
      PropertySet* holder = nullptr;
      set.GetKeyInfo(Symbol(keyHash), &info, &holder, PropertySet::kFindOrCreate);
      if (!info) continue;
      info->SetValue(holder, nullptr, type);
      void* value = info->mValue.GetValuePtr();
      if (!value || PerformMetaOperation(value, type, nullptr, eMetaOperation_Serialize, &stream) == eMetaOpFailed)
        ok = false;
    }
  }
  return true;
}

} // namespace

int PropertySetSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto* set = static_cast<PropertySet*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  int32_t& flags = set->mPropertyFlags.mFlags;
  if (flags & PropertySet::kPropNoSerialize) {
    const HandleBase self = set->GetHandleToSelf();
    propset::Print(0, nullptr, "Cannot serialize " + QuotedName(self.GetObjectName()) + ".\n");
    return eMetaOpNotHandled;
  }
  NestingScope nesting;
  if (nesting.TooDeep()) {
    stream.SetError();
    return eMetaOpFailed;
  }
  const bool writing = stream.IsWriting();
  if (writing) {
    if (set->mPropVersion == 0) set->mPropVersion = 1;
  } else {
    set->mPropVersion = 0;
  }
  constexpr int32_t kPostLoadBits = PropertySet::kPropPostLoadQueued | PropertySet::kPropPostLoadLocked;
  const int32_t postLoad = flags & kPostLoadBits;
  flags &= ~kPostLoadBits;
  // Written as 0, as the post-load bits are: the writer stores no embedded
  // body, so a set read from an old file must not claim one when saved.
  const int32_t legacy = writing ? flags & PropertySet::kPropLegacyEmbeddedSet : 0;
  flags &= ~legacy;
  List<Handle<PropertySet>> parents;
  if (writing) {
    // Transient parents are left out of the file, and kept.
    parents.splice(parents.end(), set->mParentList);
    for (const Handle<PropertySet>& parent : parents) {
      auto* parentSet = static_cast<PropertySet*>(parent.GetHandleObjectPointer());
      if (!parentSet || !(parentSet->mPropertyFlags.mFlags & PropertySet::kPropTransient))
        set->mParentList.push_back(parent);
    }
  }
  const int32_t keepOnLoad = flags & PropertySet::kPropKeepOnLoad;
  bool ok = MetaOperation_Serialize(set, type, member, &stream) != eMetaOpFailed;
  PropertySet::ChangeLookups(); // the parent list was read or put back
  if (writing) {
    set->mParentList.clear();
    set->mParentList.splice(set->mParentList.end(), parents);
  }
  const bool embedded = !writing && (flags & PropertySet::kPropLegacyEmbeddedSet);
  flags = (flags & ~(kPostLoadBits | PropertySet::kPropKeepOnLoad)) | postLoad | legacy | keepOnLoad;

  stream.BeginBlock();
  if (writing) {
    ok = WriteKeys(*set, stream) && ok;
  } else if (!ReadKeys(*set, stream, ok)) {
    ok = false;
  } else if (embedded) {
    // Read and thrown away.
    PropertySet scratch;
    PropertySetSerialize(&scratch, type, nullptr, &stream);
    scratch.RemoveFromPostLoadQueue();
  }
  stream.EndBlock();

  PropertySetPostLoadQueue& queue = PropertySetPostLoadQueue::Get();
  if (queue.mDepth == 0) {
    set->LinkToParents();
  } else if (!(flags & PropertySet::kPropPostLoadQueued)) {
    flags |= PropertySet::kPropPostLoadQueued;
    queue.mQueue.PushBack(set);
  }
  return ok ? eMetaOpDone : eMetaOpFailed;
}
