/*
 * Builds, saves and loads the serialised-layout records of reflected classes.
 * MetaOperation_GetVersionInfo fills a record from a description's member list and folds each
 * serialised member's name and nested version CRC into one CRC. Save writes a record as a
 * version-1 file named from the class and that CRC in base 36. Retrieve looks first in a
 * process-wide cache keyed by type hash, then CRC, and otherwise reads the file, accepting both
 * the version-1 layout and an older one that opens with the class name's length. In both layouts
 * the member type names follow all the fixed-size entries.
 */
#include "meta/SerializedVersionInfo.h"

#include "core/Checksum.h"
#include "core/ConsoleHook.h"
#include "core/Symbol.h"
#include "meta/Containers.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "resource/io/FileSysBase.h"

#include <cstring>

namespace {

// Only this exact first word selects the version-1 layout; any other first word is taken as a
// version-0 class-name length.
constexpr uint32_t kFileVersionMarker = 0xFFFFFFFF;
constexpr uint32_t kFileVersion = 1;

// The records loaded from version-record files, by type hash and CRC.
using VersionsByCrc = Map<ULong32, SerializedVersionInfo>;
// Function-local static, so the cache exists on first call whatever the order of static
// initialisation; Retrieve hands out pointers to its values.
Map<uint64_t, VersionsByCrc>& LoadedRecords() {
  static Map<uint64_t, VersionsByCrc> records;
  return records;
}

// Raw bytes in host order; one helper for both directions keeps Save and ReadRecordBody on the
// same layout.
void Serialize32(MetaStream& s, uint32_t& value) {
  if (s.IsWriting()) s.WriteBytes(&value, 4);
  else s.ReadBytes(&value, 4);
}

void Serialize64(MetaStream& s, uint64_t& value) {
  if (s.IsWriting()) s.WriteBytes(&value, 8);
  else s.ReadBytes(&value, 8);
}

// The flag's width on disk is whatever the intrinsic bool serialiser uses, not a count fixed here.
void SerializeFlag(MetaStream& s, bool& value) { SerializeBool(&value, nullptr, nullptr, &s); }

// A type name of a version-0 file: by its Symbol, then with legacy names
// replaced; 0 when no type has it.
uint64_t ResolveRecordTypeName(const String& name) {
  // The plain name is tried first, then the legacy-updated name; when neither names a known type
  // the entry keeps hash 0 rather than failing the load.
  uint64_t hash = Symbol(name).GetCRC();
  if (MetaClassDescription::FindByHash(hash)) return hash;
  hash = Symbol(MetaClassDescription::UpdateLegacyTypeName(name)).GetCRC();
  return MetaClassDescription::FindByHash(hash) ? hash : 0;
}

// The body of a version-record file after its first word.
bool ReadRecordBody(MetaStream& s, SerializedVersionInfo& record, uint32_t first) {
  const bool version0 = first != kFileVersionMarker;
  if (version0) {
    // The first word was the length of the class name.
    if (first > s.GetBytesLeft()) return false;
    String name(size_t(first), '\0');
    s.ReadBytes(name.data(), first);
    // Cuts at the first zero byte so padding stored with the name does not change its Symbol hash.
    name.resize(std::strlen(name.c_str()));
    record.mTypeHash = ResolveRecordTypeName(name);
  } else {
    // Read only to step past it; its value selects nothing.
    uint32_t fileVersion = 0;
    Serialize32(s, fileVersion);
    Serialize64(s, record.mTypeHash);
  }
  Serialize32(s, record.mVersionCrc);
  Serialize32(s, record.mSize);
  SerializeFlag(s, record.mbBlocked);
  uint32_t count = 0;
  Serialize32(s, count);
  // An entry takes at least a name length, a type (hash or name length), a
  // size, a flag and a CRC.
  if (!s.CheckCount(count, version0 ? 17 : 21)) return false;
  record.mMembers.Clear();
  record.mMembers.GrowTo(int32_t(count));
  for (uint32_t i = 0; i < count; ++i) {
    SerializedVersionInfo::MemberEntry entry;
    s.SerializeString(entry.mMemberName);
    if (version0) {
      s.SerializeString(entry.mTypeName);
      entry.mTypeHash = ResolveRecordTypeName(entry.mTypeName);
    } else {
      Serialize64(s, entry.mTypeHash);
    }
    Serialize32(s, entry.mSize);
    SerializeFlag(s, entry.mbBlocked);
    Serialize32(s, entry.mVersionCrc);
    record.mMembers.Append(entry);
  }
  // Type names come after all entries; each is read only while bytes remain, so a file ending
  // after the entries still loads, and a version-0 entry keeps the name it already read.
  for (SerializedVersionInfo::MemberEntry& entry : record.mMembers)
    if (s.GetBytesLeft() > 0) s.SerializeString(entry.mTypeName);
  return !s.HasError();
}

} // namespace

// The do-while yields "0" for 0; 8 digits suffice, since 2^32 needs at most 7 base-36 digits.
// Example: 100 = 2*36 + 28 gives '2' then 's', so "2s".
String SerializedVersionInfo::ToBase36(uint32_t value) {
  char digits[8];
  int n = 0;
  do {
    const uint32_t d = value % 36;
    digits[n++] = char(d < 10 ? '0' + d : 'a' + (d - 10));
    value /= 36;
  } while (value);
  String out;
  while (n > 0) out.push_back(digits[--n]);
  return out;
}

String SerializedVersionInfo::MakeFileName(const String& className, uint32_t versionCrc) {
  // Example: "class Foo" with CRC 100 becomes "class Foo(2s).vers", then "Foo(2s).vers".
  String name = className + "(" + ToBase36(versionCrc) + ").vers";
  name.ReplaceAll("class ", "");
  name.MakeFileNameSafe();
  // The name is a file in one folder: a separator in a class name would
  // put the record into another folder, or above "Meta\\" altogether.
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  return name;
}

// The record's incoming mVersionCrc seeds the CRC. Only member names and nested version CRCs enter
// it, so type names and sizes change it only through those nested CRCs.
int MetaOperation_GetVersionInfo(void*, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto* record = static_cast<SerializedVersionInfo*>(userData);
  if (!record || !type) return eMetaOpFailed;
  if ((type->mFlags & MetaFlag_NotSerialized) || (member && (member->mFlags & MetaFlag_NotSerialized)))
    return eMetaOpNotHandled;
  record->mTypeHash = type->mTypeHash;
  record->mSize = type->mInstanceSize;
  record->mbBlocked = !(type->mFlags & MetaFlag_NoBlock);
  // Folding four bytes of all ones or all zeros first makes blocked and unblocked layouts differ
  // in CRC even with identical members.
  const uint32_t blockWord = record->mbBlocked ? 0xFFFFFFFFu : 0u;
  uint32_t crc = Crc32Update(record->mVersionCrc, &blockWord, 4);
  for (MetaMemberDescription* m = type->mpMembers; m; m = m->mpNext) {
    if (m->mFlags & MetaFlag_NotSerialized) continue;
    MetaClassDescription* memberType = m->GetMemberType();
    if (!memberType || (memberType->mFlags & MetaFlag_NotSerialized)) continue;
    // Asking for the member type's own record first lets a change deep inside a member type change
    // this class's CRC; with no record the entry's CRC is 0.
    SerializedVersionInfo* inner = memberType->GetSerializedVersionInfo();
    SerializedVersionInfo::MemberEntry entry;
    entry.mMemberName = m->mpName;
    entry.mTypeName = memberType->mpRawTypeName;
    entry.mTypeHash = memberType->mTypeHash;
    entry.mbBlocked = !(memberType->mFlags & MetaFlag_NoBlock) && !(m->mFlags & MetaFlag_NoBlock);
    entry.mSize = memberType->mInstanceSize;
    entry.mVersionCrc = inner ? inner->mVersionCrc : 0;
    record->mMembers.Append(entry);
    crc = Crc32Update(crc, m->mpName, std::strlen(m->mpName));
    crc = Crc32Update(crc, &entry.mVersionCrc, 4);
  }
  record->mVersionCrc = crc;
  return eMetaOpDone;
}

// Never overwrites: an existing file of the same name makes it return false without writing.
bool SerializedVersionInfo::Save() const {
  MetaClassDescription* type = MetaClassDescription::FindByHash(mTypeHash);
  FileSysBase* fs = FileSysBase::Get();
  if (!type || !fs) return false;
  const String fileName = MakeFileName(type->GetTypeName(), mVersionCrc);
  if (fs->ExistsFile(fileName)) return false;
  fs->SetFileAttributes(fileName, 1);
  MetaStream s;
  if (!s.Open(fs->GetDirectoryPath(FileSysBase::eToolDirectory) + "Meta\\" + fileName, eMetaStreamMode_Write, 0)) {
    ConsoleHookPrint(0, "FileSystem",
                     ("SerializedVersionInfo::Save: Unable to open \"" + fileName + "\" for writing.\n").c_str());
    return false;
  }
  // The serialise helpers take non-const references while Save is const, so it writes from a copy.
  SerializedVersionInfo copy = *this;
  uint32_t marker = kFileVersionMarker, version = kFileVersion;
  Serialize32(s, marker);
  Serialize32(s, version);
  Serialize64(s, copy.mTypeHash);
  Serialize32(s, copy.mVersionCrc);
  Serialize32(s, copy.mSize);
  SerializeFlag(s, copy.mbBlocked);
  uint32_t count = uint32_t(copy.mMembers.mSize);
  Serialize32(s, count);
  for (MemberEntry& e : copy.mMembers) {
    s.SerializeString(e.mMemberName);
    Serialize64(s, e.mTypeHash);
    Serialize32(s, e.mSize);
    SerializeFlag(s, e.mbBlocked);
    Serialize32(s, e.mVersionCrc);
  }
  for (MemberEntry& e : copy.mMembers) s.SerializeString(e.mTypeName);
  // The result reports whether Close succeeded; a failed write between open and close shows only
  // here.
  const bool written = s.Close();
  fs->SetFileAttributes(fileName, 2);
  return written;
}

// Only successful loads are cached, so a type hash and CRC with no readable file hit the file
// system on every call.
SerializedVersionInfo* SerializedVersionInfo::Retrieve(uint64_t typeHash, uint32_t versionCrc) {
  Map<uint64_t, VersionsByCrc>& records = LoadedRecords();
  if (VersionsByCrc* byCrc = records.FindValue(typeHash))
    if (SerializedVersionInfo* found = byCrc->FindValue(versionCrc)) return found;
  MetaClassDescription* type = MetaClassDescription::FindByHash(typeHash);
  FileSysBase* fs = FileSysBase::Get();
  if (!type || !fs) return nullptr;
  String fileName = MakeFileName(type->GetTypeName(), versionCrc);
  // Falls back to the raw type name, which still carries prefixes such as "class "; when that file
  // is also missing, Open fails and the call returns null.
  if (!fs->ExistsFile(fileName)) fileName = MakeFileName(type->mpRawTypeName, versionCrc);
  MetaStream s;
  if (!s.Open(fileName, eMetaStreamMode_Read, 0)) return nullptr;
  SerializedVersionInfo loaded;
  // Preset from the request, then overwritten by the body: version 1 stores the file's hash,
  // version 0 the hash resolved from its name, and either stores the file's CRC.
  loaded.mTypeHash = typeHash;
  loaded.mVersionCrc = versionCrc;
  loaded.mFileName = fileName;
  uint32_t first = 0;
  Serialize32(s, first);
  const bool ok = ReadRecordBody(s, loaded, first);
  s.Close();
  if (!ok) return nullptr;
  // Cached under the requested keys whatever hash and CRC the file held; operator[] creates the
  // inner map and entry on first use.
  SerializedVersionInfo& stored = records[typeHash][ULong32(versionCrc)];
  stored = loaded;
  return &stored;
}
