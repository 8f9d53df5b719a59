/*
 * Holds the game language database in one static handle and switches it when the preference
 * callback names another database. Switching releases the old database (its open localisation off,
 * its record no longer purgeable) and loads the new one. It then turns the new database's
 * localisation on, picks a C character locale from its name, marks its record purgeable and passes
 * the language on. Lines are found by id, or by a file name or leading number. Serialization
 * stamps the stream's name on the object.
 */
#include "language/LanguageDatabase.h"

#include "Platform/Locale/Locale.h"
#include "language/LanguageHooks.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "resource/HandleObjectInfo.h"

#include <cstdlib>

namespace {

Handle<LanguageDatabase>& GameDatabase() {
  static Handle<LanguageDatabase> sHandle;
  return sHandle;
}

String WithoutExtension(const String& name) {
  const size_t dot = name.rfind('.');
  return dot == String::npos ? name : name.substr(0, dot);
}

void SetOpenLocalization(const String& name, bool enable) {
  if (const auto& set = GetLanguageHooks().setOpenLocalizationPref) set(name, enable);
}

} // namespace

Handle<LanguageDatabase> LanguageDatabase::GetGameLangDB() { return GameDatabase(); }

LanguageResource* LanguageDatabase::FindLanguageResource(int32_t id) {
  auto it = mLanguageResources.find(id);
  return it == mLanguageResources.end() ? nullptr : &it->second;
}

LanguageResource* LanguageDatabase::FindLanguageResourceByFile(const String& text) {
  // Compared at the reader's full width: a number past the 32-bit range
  // names no line, where cut to 32 bits it would name another.
  const long long number = std::strtoll(text.c_str(), nullptr, 10);
  for (auto& [id, line] : mLanguageResources) {
    // For each line the names are tested before the id, in map order, so the first line in id
    // order wins in either case.
    if (line.mhAnimation.GetObjectName() == text || line.mhVoiceData.GetObjectName() == text) return &line;
    // strtoll reads only the leading digits, so "42.wav" matches id 42; text with no leading
    // number gives 0, which is never compared.
    if (number != 0 && number == line.mId) return &line;
  }
  return nullptr;
}

LanguageResource* LanguageDatabase::CreateLanguageResource(int32_t) { return nullptr; }

void ReleaseGameLanguageDatabase() {
  Handle<LanguageDatabase>& game = GameDatabase();
  // Only a loaded database has its localisation switched off, but the record's purge flag is
  // cleared whether or not the object is loaded.
  if (game.GetHandleObjectPointer()) SetOpenLocalization(WithoutExtension(game.GetObjectName()), false);
  if (HandleObjectInfo* record = game.GetHandleObjectInfo()) record->SetPurgeable(false);
  game.Clear();
}

void OnGameLanguageDatabaseChanged(const String& name) {
  const Handle<LanguageDatabase> wanted(name);
  Handle<LanguageDatabase>& game = GameDatabase();
  // Naming the database already held does nothing; handles are compared by cache record, so two
  // handles of one name match.
  if (!game.IsEmpty() && wanted.GetHandleObjectInfo() == game.GetHandleObjectInfo()) return;
  ReleaseGameLanguageDatabase();
  game = wanted;
  // A name that does not load leaves the handle set, with no localisation or locale change.
  if (!game.GetHandleObjectPointer()) return;
  SetOpenLocalization(WithoutExtension(game.GetObjectName()), true);
  // The language is the name without its extension: "French.langdb" gives French, which matches
  // "french" without regard to case; any name outside the list sets english.
  const String language = WithoutExtension(name);
  const char* locale = "english";
  for (const char* known : {"german", "french", "italian", "czech", "polish", "russian", "spanish"})
    if (language.EqualsNoCase(String(known))) {
      locale = known;
      break;
    }
  // A locale the C library does not know leaves the one in force.
  plat::SetCharacterLocale(locale);
  if (HandleObjectInfo* record = game.GetHandleObjectInfo()) record->SetPurgeable(true);
  OnGameLanguageChanged(language);
}

// ---- description

namespace {

// Runs the default serialization first, then sets mName from the stream whatever the result; the
// default's result is returned.
int Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  const int result = MetaOperation_Serialize(object, type, member, userData);
  if (auto* stream = static_cast<MetaStream*>(userData))
    static_cast<LanguageDatabase*>(object)->mName = stream->GetName();
  return result;
}

} // namespace

void LanguageDatabase::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[2]{};
  d.mpFileExtension = "langdb";
  SetMetaMembers(d, sMembers, {META_MEMBER(LanguageDatabase, mLanguageResources)});
  MetaDeclareMinSerializedBytes(Serialize, 0, true);
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, Serialize}, {16, MetaOperation_AnswerDone}});
}
