/*
 * Converts second-generation line ids to and from their decimal text form, and describes
 * ProjectDatabaseIDPair's two members to the meta system.
 */
#include "language/LanguageResID.h"

#include "core/Long32.h"
#include "meta/MetaBuilder.h"

#include <cstdio>

String LanguageResIDToString(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", id);
  return String(text);
}

std::optional<uint32_t> LanguageResIDFromName(const String& name) {
  uint64_t id = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    id = id * 10u + static_cast<uint64_t>(c - '0');
    // The 64-bit accumulator lets this check catch the first digit that passes 32 bits, so
    // "4294967296" gives none instead of wrapping to 0. A name that starts with a non-digit gives
    // 0.
    if (id > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(id);
}

void ProjectDatabaseIDPair::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(
      d, sMembers,
      {MetaMemberRow{"mProjectID", int32_t(offsetof(ProjectDatabaseIDPair, mProjectID)),
                     GetMetaClassDescription<ULong32>},
       MetaMemberRow{"mDBID", int32_t(offsetof(ProjectDatabaseIDPair, mDBID)), GetMetaClassDescription<int32_t>}});
}
