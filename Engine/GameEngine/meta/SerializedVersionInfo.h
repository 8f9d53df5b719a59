#pragma once
#include "core/DCArray.h"
#include "core/String.h"
#include "meta/MetaTypes.h"

#include <cstdint>

// The serialised layout of one class: its type hash, a version CRC over the
// names and versions of its serialised members, its size, whether its
// values are written in blocks, and one entry per serialised member. Meta
// streams name the version CRC of every class their body holds; a reader
// whose own CRC differs refuses that class.
//
// Every description builds its record once, on first use
// (MetaClassDescription::GetSerializedVersionInfo, through operation 21),
// and owns it until MetaClassDescription::Cleanup.
struct SerializedVersionInfo {
  static constexpr char kMetaTypeName[] = "struct SerializedVersionInfo";

  struct MemberEntry {
    static constexpr char kMetaTypeName[] = "struct SerializedVersionInfo::MemberEntry";

    String mMemberName; // "mFlags", "Baseclass_" + type name
    String mTypeName;   // the member type's raw name
    uint64_t mTypeHash = 0;
    bool mbBlocked = false; // neither the member type nor the member carries MetaFlag_NoBlock
    uint32_t mSize = 0;
    uint32_t mVersionCrc = 0; // the member type's own version CRC
  };

  String mFileName; // the version-record file it came from; empty when built from a description
  uint64_t mTypeHash = 0;
  uint32_t mVersionCrc = 0;
  uint32_t mSize = 0;
  bool mbBlocked = false;
  DCArray<MemberEntry> mMembers;

  // Writes the record to its version-record file in the tool directory's
  // "Meta\" folder, unless a file of that name exists. False when nothing
  // was written.
  bool Save() const;
  // The record of a type hash and version CRC, loaded from its
  // version-record file the first time; null when no file loads.
  static SerializedVersionInfo* Retrieve(uint64_t typeHash, uint32_t versionCrc);

  // "<class name>(<CRC in base 36>).vers" with "class " removed and every
  // character a file name cannot hold made '_' (see Save).
  static String MakeFileName(const String& className, uint32_t versionCrc);
  // The CRC in base 36, digits 0-9 and a-z, no leading zeros.
  static String ToBase36(uint32_t value);
};

// The default of operation 21: fills the record from the description's
// members (userData: the SerializedVersionInfo).
int MetaOperation_GetVersionInfo(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                 void* userData);
