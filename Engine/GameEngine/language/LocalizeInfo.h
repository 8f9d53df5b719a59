#pragma once
// The key of one text variant of a line (language in bits 0-7, one bit per
// localisation index 0-23 in bits 8-31) and the per-database registry that
// gives localisation names their indices. The bit layout is stored in files.
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/String.h"
#include "meta/MetaTypes.h"

#include <cstdint>

class LocalizationRegistry {
public:
  static constexpr char kMetaTypeName[] = "class LocalizationRegistry";
  static void InitMetaClassDescription(MetaClassDescription& description);

  static constexpr int kFirstIndex = 0;
  static constexpr int kLastIndex = 23;

  const String& GetName(int index) const;
  int FindIndex(const String& name) const;
  bool HasName(const String& name) const { return FindIndex(name) >= 0; }
  // The lowest index free in both maps, or -1 when none is; the caller looks
  // the name up first.
  int Register(const String& name);
  bool Merge(const LocalizationRegistry& other, bool& added);
  void Clear();

  Map<String, int> mFlagIndexMap;
  Map<int, String> mFlagIndexMapReverse;
};

class LocalizeInfo {
public:
  // Stored as one flag word (its member "mFlags" is a Flags).
  static constexpr char kMetaTypeName[] = "class LocalizeInfo";
  static void InitMetaClassDescription(MetaClassDescription& description);

  uint32_t mFlags = 0;

  void Clear() { mFlags = 0; }
  void SetFlags(uint32_t flags) { mFlags = flags; }
  int GetLanguage() const { return static_cast<int>(mFlags & 0xFF); }
  void SetLanguage(int language) { mFlags = (mFlags & ~0xFFu) | (static_cast<uint32_t>(language) & 0xFF); }
  // An index outside 0-23 (a registry read from a file may hold one) names
  // no bit.
  bool IsLocalizationActive(int index) const;
  void SetLocalizationActive(int index, bool active);
  void ClearLocalizations() { mFlags &= 0xFF; }
  int MatchScore(const LocalizeInfo& wanted) const;

  static const String& GetLanguageName(int index);
  static int GetLanguageIndex(const String& name);

  bool AddName(LocalizationRegistry& registry, const String& name, bool registerMissing);
  static bool AddNames(LocalizationRegistry& registry, const DCArray<String>& names, LocalizeInfo& key,
                       bool registerMissing);
  static bool AreNamesKnown(LocalizationRegistry& registry, const DCArray<String>& names);
  bool Remap(const LocalizationRegistry& from, LocalizationRegistry& to, bool registerMissing);
  void SetFromSettings(LocalizationRegistry& registry);
  void GetNames(const LocalizationRegistry& registry, DCArray<String>& names) const;
  void ToString(const LocalizationRegistry& registry, String& out, char separator) const;
  bool FromString(const LocalizationRegistry& registry, const String& text, char separator);
  void DebugPrint() const;

  bool operator==(const LocalizeInfo&) const = default;
};
