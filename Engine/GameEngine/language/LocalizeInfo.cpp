/*
 * Turns localisation names into bits and back. LocalizationRegistry keeps a name-to-index map and
 * its reverse; LocalizeInfo packs a language number into the low 8 bits of mFlags and each active
 * registry index as bit index + 8. Names enter through AddName, FromString and SetFromSettings and
 * leave through GetNames and ToString, Remap carries the bits from one registry to another, and
 * MatchScore ranks a stored key against a wanted one. The meta descriptions expose both registry
 * maps and the single flags word.
 */
#include "language/LocalizeInfo.h"

#include "core/ConsolePrint.h"
#include "core/Flags.h"
#include "language/GameLanguage.h"
#include "language/LanguageHooks.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>

namespace {

const String& EmptyString() {
  // Allocated once and never freed, so the references GetName and GetLanguageName return stay
  // valid until the process ends.
  static const String* empty = new String();
  return *empty;
}

// A language's number is its position plus one: english is 1, traditional chinese 15, and 0 means
// none.
constexpr const char* kLanguageNames[] = {"english",    "german", "french",    "italian",        "japanese",
                                          "korean",     "polish", "russian",   "czech",          "spanish",
                                          "portuguese", "dutch",  "hungarian", "simple chinese", "traditional chinese"};

// Every text look-up asks for the game language's index: a scan of the
// fifteen names, which differ in length more often than not, costs less
// than a search of a map of Strings.
const String* LanguageNames() {
  // Built on the first call from the table above and kept for the life of the process.
  static const String* names = [] {
    auto* out = new String[std::size(kLanguageNames)];
    for (size_t i = 0; i < std::size(kLanguageNames); ++i) out[i] = String(kLanguageNames[i]);
    return out;
  }();
  return names;
}

// The bits set in a word, without a library call on targets that lack the
// instruction.
int CountBits(uint32_t v) {
  // For example, 0xF0 gives 4 and 0 gives 0.
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  return int((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

bool InRange(int index) {
  return index >= LocalizationRegistry::kFirstIndex && index <= LocalizationRegistry::kLastIndex;
}

} // namespace

const String& LocalizationRegistry::GetName(int index) const {
  // Unknown indices answer the shared empty string.
  auto it = mFlagIndexMapReverse.find(index);
  return it == mFlagIndexMapReverse.end() ? EmptyString() : it->second;
}

int LocalizationRegistry::FindIndex(const String& name) const {
  auto it = mFlagIndexMap.find(name);
  // -1 when the name is not registered.
  return it == mFlagIndexMap.end() ? -1 : it->second;
}

int LocalizationRegistry::Register(const String& name) {
  // A registry read from a file may not mirror itself: an index is free only
  // when neither map holds it.
  std::set<int> taken;
  for (const auto& [n, index] : mFlagIndexMap) taken.insert(index);
  for (const auto& [index, n] : mFlagIndexMapReverse) taken.insert(index);
  // The lowest index free in both maps is taken; when every index is taken the answer is -1 and
  // nothing changes.
  for (int index = kFirstIndex; index <= kLastIndex; ++index) {
    if (taken.count(index)) continue;
    // The name is not checked here, so callers look it up first, as Merge, AddName and
    // SetFromSettings do.
    mFlagIndexMap[name] = index;
    mFlagIndexMapReverse[index] = name;
    return index;
  }
  return -1;
}

bool LocalizationRegistry::Merge(const LocalizationRegistry& other, bool& added) {
  bool all = true;
  for (const auto& [name, index] : other.mFlagIndexMap) {
    // Names already present are skipped and indices are assigned afresh, not copied from other;
    // added is only ever set, never cleared, so the caller resets it.
    if (HasName(name)) continue;
    if (Register(name) < 0) all = false;
    else added = true;
  }
  return all;
}

void LocalizationRegistry::Clear() {
  mFlagIndexMap.clear();
  mFlagIndexMapReverse.clear();
}

// Index 3 is bit 11 (0x800); an index out of range is never active.
bool LocalizeInfo::IsLocalizationActive(int index) const { return InRange(index) && (mFlags >> (index + 8)) & 1u; }

void LocalizeInfo::SetLocalizationActive(int index, bool active) {
  // Out-of-range indices are ignored.
  if (!InRange(index)) return;
  const uint32_t bit = 1u << (index + 8);
  mFlags = active ? (mFlags | bit) : (mFlags & ~bit);
}

int LocalizeInfo::MatchScore(const LocalizeInfo& wanted) const {
  // The language bytes must match exactly, and every localisation bit of this key must appear in
  // wanted: with wanted english plus A and B, this english plus A scores 2, english alone 1,
  // english plus C 0.
  if ((mFlags & 0xFF) != (wanted.mFlags & 0xFF)) return 0;
  const uint32_t mine = mFlags & ~0xFFu;
  if (mine & ~wanted.mFlags) return 0;
  return 1 + CountBits(mine);
}

const String& LocalizeInfo::GetLanguageName(int index) {
  // Only 1 to 15 name a language; any other number answers the empty string.
  const bool known = index >= 1 && index <= int(std::size(kLanguageNames));
  return known ? LanguageNames()[index - 1] : EmptyString();
}

int LocalizeInfo::GetLanguageIndex(const String& name) {
  const String* names = LanguageNames();
  for (size_t i = 0; i < std::size(kLanguageNames); ++i)
    if (names[i].size() == name.size() && std::memcmp(names[i].c_str(), name.c_str(), name.size()) == 0)
      return int(i) + 1;
  return 0;
}

bool LocalizeInfo::AddName(LocalizationRegistry& registry, const String& name, bool registerMissing) {
  // A language name sets the language, replacing any earlier one, before the registry is
  // consulted.
  if (int language = GetLanguageIndex(name)) {
    SetLanguage(language);
    return true;
  }
  int index = registry.FindIndex(name);
  if (index < 0 && registerMissing) index = registry.Register(name);
  // An unknown name without registerMissing, or a full registry, answers false and leaves the key
  // unchanged.
  if (!InRange(index)) return false;
  SetLocalizationActive(index, true);
  return true;
}

bool LocalizeInfo::AddNames(LocalizationRegistry& registry, const DCArray<String>& names, LocalizeInfo& key,
                            bool registerMissing) {
  bool all = true;
  // Every name is tried even after a failure; the answer tells whether all were placed.
  for (const String& name : names)
    if (!key.AddName(registry, name, registerMissing)) all = false;
  return all;
}

bool LocalizeInfo::AreNamesKnown(LocalizationRegistry& registry, const DCArray<String>& names) {
  // registerMissing is false and the key is thrown away, so the registry is left unchanged.
  LocalizeInfo scratch;
  return AddNames(registry, names, scratch, false);
}

bool LocalizeInfo::Remap(const LocalizationRegistry& from, LocalizationRegistry& to, bool registerMissing) {
  // The language byte is kept; the localisation bits are rebuilt for the target registry.
  uint32_t flags = mFlags & 0xFF;
  bool all = true;
  for (int index = LocalizationRegistry::kFirstIndex; index <= LocalizationRegistry::kLastIndex; ++index) {
    if (!IsLocalizationActive(index)) continue;
    const String& name = from.GetName(index);
    int target = to.FindIndex(name);
    if (target < 0 && registerMissing) target = to.Register(name);
    // A name with no index in the target drops its bit and makes the answer false.
    if (InRange(target)) flags |= 1u << (target + 8);
    else all = false;
  }
  mFlags = flags;
  return all;
}

void LocalizeInfo::SetFromSettings(LocalizationRegistry& registry) {
  // Any earlier bits are cleared first.
  mFlags = 0;
  SetLanguage(GetLanguageIndex(GetGameLanguage()));
  Map<String, bool> languages, others;
  // Only the second map the hook fills is used; the language comes from the game language instead.
  if (const auto& list = GetLanguageHooks().listLocalizations) list(languages, others);
  for (const auto& [folder, enabled] : others) {
    if (!enabled) continue;
    String name = folder;
    name.ToLower();
    int index = registry.FindIndex(name);
    // Missing names are always registered here.
    if (index < 0) index = registry.Register(name);
    if (InRange(index)) SetLocalizationActive(index, true);
    else
      ConsolePrint(String("Warning, unable to find registration for localization \"") + name +
                   "\" in the given localization registry\n");
  }
}

void LocalizeInfo::GetNames(const LocalizationRegistry& registry, DCArray<String>& names) const {
  // The language name comes first, empty text for no language, then the active names sorted.
  names.Append(GetLanguageName(GetLanguage()));
  std::vector<String> localisations;
  for (int index = LocalizationRegistry::kFirstIndex; index <= LocalizationRegistry::kLastIndex; ++index)
    if (IsLocalizationActive(index)) localisations.push_back(registry.GetName(index));
  std::sort(localisations.begin(), localisations.end());
  for (const String& name : localisations) names.Append(name);
}

void LocalizeInfo::ToString(const LocalizationRegistry& registry, String& out, char separator) const {
  DCArray<String> names;
  GetNames(registry, names);
  // Appends to out without clearing it; with ',' the result reads "english, a, b".
  bool first = true;
  for (const String& name : names) {
    if (!first) {
      out += separator;
      out += ' ';
    }
    out += name;
    first = false;
  }
}

bool LocalizeInfo::FromString(const LocalizationRegistry& registry, const String& text, char separator) {
  // The old flags are kept so a failed parse can be undone; a success adds to the existing flags
  // instead of replacing them.
  const uint32_t kept = mFlags;
  int candidates = 0, placed = 0;
  // The piece after the last separator is read too, so ToString's text reads
  // back whole.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == String::npos) end = text.size();
    // The length is taken before trimming: " x" counts as a piece, while a lone "x" is skipped.
    if (end - start >= 2) {
      String piece = text.substr(start, end - start);
      piece.TrimWhitespace();
      piece.ToLower();
      ++candidates;
      if (int language = GetLanguageIndex(piece)) {
        SetLanguage(language);
        ++placed;
      } else if (int index = registry.FindIndex(piece); InRange(index)) {
        SetLocalizationActive(index, true);
        ++placed;
      }
    }
    // Empty text gives one empty piece, no candidates, and true with nothing changed.
    if (end == text.size()) break;
    start = end + 1;
  }
  // One unknown piece undoes every change the others made.
  if (candidates != placed) mFlags = kept;
  return candidates == placed;
}

void LocalizeInfo::DebugPrint() const {
  ConsolePrint("LocalizeInfo debug output\n------------------------\n");
  ConsolePrint(String("Language: ") + GetLanguageName(GetLanguage()) + "\n");
  ConsolePrint("Active localization indices:\n");
  bool first = true;
  for (int index = LocalizationRegistry::kFirstIndex; index <= LocalizationRegistry::kLastIndex; ++index) {
    if (!IsLocalizationActive(index)) continue;
    ConsolePrint(String(first ? "" : ", ") + String(std::to_string(index).c_str()));
    first = false;
  }
  ConsolePrint("\n\n");
}

void LocalizationRegistry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(LocalizationRegistry, mFlagIndexMap), META_MEMBER(LocalizationRegistry, mFlagIndexMapReverse)});
}

void LocalizeInfo::InitMetaClassDescription(MetaClassDescription& d) {
  // LocalizeInfo must be just the one 32-bit flags word, since that word is the only member
  // described here.
  static_assert(sizeof(Flags) == sizeof(uint32_t) && sizeof(LocalizeInfo) == sizeof(uint32_t));
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers,
                 {MetaMemberRow{"mFlags", int32_t(offsetof(LocalizeInfo, mFlags)), GetMetaClassDescription<Flags>}});
}
