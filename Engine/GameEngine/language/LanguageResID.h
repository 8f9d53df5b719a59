#pragma once
// Ids of second-generation language lines: project number (bits 31..21),
// database number (bits 20..12) and index within the database (bits 11..0).
// 0 in any field means none; the whole id 0 names no line.
#include "core/String.h"

struct MetaClassDescription;

#include <cstdint>
#include <optional>

inline constexpr uint32_t kLanguageIDMin = 1;
inline constexpr uint32_t kLanguageProjectIDMax = 0x7FF;
inline constexpr uint32_t kLanguageDatabaseIDMax = 0x1FF;
inline constexpr uint32_t kLanguageResIndexMax = 0xFFF;

// No field is masked: an oversized database number or index spills into the
// fields above it, exactly as stored ids were made.
constexpr uint32_t MakeLanguageResID(uint32_t project, uint32_t database, uint32_t index) {
  return (((project << 9) | database) << 12) | index;
}
inline void DecodeLanguageResID(uint32_t id, uint32_t& project, uint32_t& database, uint32_t& index) {
  project = id >> 21;
  database = (id >> 12) & 0x1FF;
  index = id & 0xFFF;
}
constexpr bool IsValidLanguageProjectID(uint32_t n) { return n >= kLanguageIDMin && n <= kLanguageProjectIDMax; }
constexpr bool IsValidLanguageDatabaseID(uint32_t n) { return n >= kLanguageIDMin && n <= kLanguageDatabaseIDMax; }
constexpr bool IsValidLanguageResIndex(uint32_t n) { return n >= kLanguageIDMin && n <= kLanguageResIndexMax; }

// The id block of another database that one database also holds.
struct ProjectDatabaseIDPair {
  static constexpr char kMetaTypeName[] = "struct ProjectDatabaseIDPair";
  static void InitMetaClassDescription(MetaClassDescription& description);

  uint32_t mProjectID = 0;
  int32_t mDBID = -1;
  // The block's first and last ids (the database number taken unsigned).
  uint32_t First() const { return MakeLanguageResID(mProjectID, static_cast<uint32_t>(mDBID), 1); }
  uint32_t Last() const { return MakeLanguageResID(mProjectID, static_cast<uint32_t>(mDBID), kLanguageResIndexMax); }
  bool operator==(const ProjectDatabaseIDPair&) const = default;
};

// An id range, both ends included.
struct LanguageIDRange {
  uint32_t min = 0;
  uint32_t max = 0;
  bool operator==(const LanguageIDRange&) const = default;
};

// Text form: unsigned decimal digits; a reader takes the leading digits of a
// name (none read as 0, no blank or sign before them). Digits that spell a
// number past 32 bits name no id (none), rather than the id that the number
// cut to 32 bits would give.
String LanguageResIDToString(uint32_t id);
std::optional<uint32_t> LanguageResIDFromName(const String& name);
