/*
 * Supplies the reflection handlers for Symbol and DebugString. A Symbol is streamed as its 8 hash
 * bytes followed by a DebugString slot that is always written empty and whose text is thrown away
 * on reading. Symbols compare by hash, convert from String by hashing, give empty text and parse
 * text by hashing it; DebugString copies from String and feeds its text into object-state CRCs.
 * The builders put their member and operation nodes in function-local statics, because
 * descriptions keep pointers to them.
 */
#include "meta/StringMeta.h"

#include "core/Checksum.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/SerializedVersionInfo.h"

#include <cstddef>

namespace {

// Equality is decided by hash alone; without a record or other object nothing is set, yet the call
// still reports done.
int SymbolEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<EquivalenceRecord*>(userData);
  if (record && record->mpOther)
    record->mbEqual = static_cast<Symbol*>(object)->GetCRC() == static_cast<const Symbol*>(record->mpOther)->GetCRC();
  return eMetaOpDone;
}

// Only a String source is handled here, by hashing its text; every other source goes to the
// default ConvertFrom.
int SymbolConvertFrom(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto* record = static_cast<ConvertFromRecord*>(userData);
  if (record && record->mpFromObject && record->mpFromType == GetMetaClassDescription<String>()) {
    *static_cast<Symbol*>(object) = Symbol(*static_cast<const String*>(record->mpFromObject));
    return eMetaOpDone;
  }
  return MetaOperation_ConvertFrom(object, type, member, userData);
}

// A Symbol keeps no text, so the output is only cleared.
int SymbolToText(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (userData) static_cast<String*>(userData)->clear();
  return eMetaOpDone;
}

// Null text resets the Symbol to a default Symbol instead of hashing.
int SymbolFromText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (!object) return eMetaOpDone;
  *static_cast<Symbol*>(object) = userData ? Symbol(*static_cast<const String*>(userData)) : Symbol();
  return eMetaOpDone;
}

int DebugStringConvertFrom(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto* record = static_cast<ConvertFromRecord*>(userData);
  if (record && record->mpFromObject && record->mpFromType == GetMetaClassDescription<String>()) {
    *static_cast<String*>(object) = *static_cast<const String*>(record->mpFromObject);
    return eMetaOpDone;
  }
  return MetaOperation_ConvertFrom(object, type, member, userData);
}

} // namespace

// The object is never touched: writing emits a 4-byte zero whatever it holds, and reading discards
// the text, failing only when that read fails.
int SerializeDebugString(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* stream = static_cast<MetaStream*>(userData);
  if (stream->IsWriting()) {
    const uint32_t empty = 0;
    stream->WriteBytes(&empty, 4);
  } else if (stream->CarriesDebugStrings()) {
    String discarded;
    if (!stream->SerializeString(discarded)) return eMetaOpFailed;
  }
  return eMetaOpDone;
}

// Writing first registers Symbol's version record with the stream so the stream names its CRC; the
// debug slot then follows the hash in both directions.
int SerializeSymbol(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* stream = static_cast<MetaStream*>(userData);
  auto* symbol = static_cast<Symbol*>(object);
  if (stream->IsWriting()) {
    if (SerializedVersionInfo* info = GetMetaClassDescription<Symbol>()->GetSerializedVersionInfo())
      stream->AddVersionInfo(*info);
    stream->WriteBytes(&symbol->mCrc64, 8);
  } else {
    stream->ReadBytes(&symbol->mCrc64, 8);
  }
  return SerializeDebugString(nullptr, nullptr, nullptr, stream);
}

// Continues the record's CRC over the text bytes; DebugString shares it because it derives from
// String.
int StringObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<ObjectStateRecord*>(userData);
  const String& text = *static_cast<const String*>(object);
  if (record) record->mCrc = Crc32Update(record->mCrc, text.data(), text.size());
  return eMetaOpDone;
}

// The const_cast only fits the void* handler signature; SymbolToText never writes to the object.
bool SymbolToString(const Symbol& symbol, String& out) {
  return PerformMetaOperation(const_cast<Symbol*>(&symbol), GetMetaClassDescription<Symbol>(), nullptr,
                              eMetaOperation_ToString, &out) != eMetaOpFailed;
}

// Runs again on every refill, so the statics are reassigned and the same nodes reinstalled rather
// than new ones allocated.
void MetaClassBuilder<Symbol>::Build(MetaClassDescription& d) {
  static constinit MetaMemberDescription sCrc{};
  static constinit MetaOperationDescription sOps[5]{};
  d.mFlags |= 0x400000 | MetaFlag_NoBlock;
  // The uint64_t getter is passed as a function, not called, so building Symbol does not fill
  // uint64_t's description here.
  sCrc = {"mCrc64", int32_t(offsetof(Symbol, mCrc64)), 0,      &d, nullptr, nullptr,
          nullptr,  GetMetaClassDescription<uint64_t>, nullptr};
  d.mpMembers = &sCrc;
  const struct {
    int mId;
    MetaOperation mHandler;
  } ops[] = {{eMetaOperation_Equivalence, SymbolEquivalence},
             {eMetaOperation_ConvertFrom, SymbolConvertFrom},
             {eMetaOperation_ToString, SymbolToText},
             {eMetaOperation_FromString, SymbolFromText},
             {eMetaOperation_Serialize, SerializeSymbol}};
  for (size_t i = 0; i < 5; ++i) {
    sOps[i].mId = ops[i].mId;
    sOps[i].mpHandler = ops[i].mHandler;
    d.InstallOperation(&sOps[i]);
  }
}

// No ToString or FromString is installed here, so text operations fall to the intrinsic handling
// named in the header.
void DebugString::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaOperationDescription sOps[3]{};
  sOps[0].mId = eMetaOperation_Serialize;
  sOps[0].mpHandler = SerializeDebugString;
  sOps[1].mId = eMetaOperation_ConvertFrom;
  sOps[1].mpHandler = DebugStringConvertFrom;
  sOps[2].mId = eMetaOperation_ObjectState;
  sOps[2].mpHandler = StringObjectState;
  for (MetaOperationDescription& node : sOps) d.InstallOperation(&node);
}
