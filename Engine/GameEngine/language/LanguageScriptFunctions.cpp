// The language binding area: the game language and its database, lines of
// the first generation by id or by file name, lines of the second
// generation by their 32-bit id, the authoring functions and the advance
// of the current line.
#include "language/LanguageScriptFunctions.h"

#include "animation/AnimationTypes.h"
#include "app/GameEngine.h"
#include "chore/ChoreTypes.h"
#include "core/ConsoleHook.h"
#include "core/runtime/TextMarkup.h"
#include "language/GameLanguage.h"
#include "language/LanguageDB.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageHooks.h"
#include "language/Subtitle.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileSysDirectory.h"
#include "scene/ScriptGetAgentArg.h"
#include "script/ScriptArgs.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptObject.h"
#include "sound/SoundData.h"

#include <optional>

namespace {

// Preference key under which LanguageSetDatabase stores the chosen database's object name.
const Symbol kKeyGameLanguageDatabase("Game Language Database");

template <class T>
T* Resolve(const Handle<T>& handle) {
  // An empty handle answers null without GetObject being asked, so every look-up below can start
  // from any script-given handle.
  return handle.IsEmpty() ? nullptr : handle.GetObject();
}

// The first-generation id: the interpreter's number cut toward zero.
int32_t FirstGenerationID(lua_State* L, int index) { return scriptargs::TruncatedArg(L, index); }

// The second-generation id: the argument's leading decimal digits, read
// from its text so every 32-bit id arrives exactly; no leading digits give
// 0, and digits past 32 bits name no line (none).
std::optional<uint32_t> SecondGenerationID(lua_State* L, int index) {
  return LanguageResIDFromName(scriptargs::StringArg(L, index));
}

// The strip flag: argument index when at least minCount arguments came
// (nil and false are false), else the preference.
bool StripFlag(lua_State* L, int index, int minCount) {
  // With LangGetTextFromID (index 2, minCount 2), a call with only the id takes the preference,
  // while a call that passes nil as the second argument takes false, not the preference.
  return lua_gettop(L) >= minCount ? scriptargs::BoolArg(L, index) : StripDirectorsCommentsPreference();
}

LanguageResource* FindLine(const Handle<LanguageDatabase>& database, int32_t id) {
  // Null when the handle is empty or does not resolve; otherwise the database's own look-up by
  // first-generation id decides.
  LanguageDatabase* db = Resolve(database);
  return db ? db->FindLanguageResource(id) : nullptr;
}

LanguageResource* FindLineByFile(const Handle<LanguageDatabase>& database, const String& name) {
  // Same as FindLine, but the database looks the line up by its file name.
  LanguageDatabase* db = Resolve(database);
  return db ? db->FindLanguageResourceByFile(name) : nullptr;
}

int ScriptLangAdvanceCurrentLine(lua_State* L) {
  lua_checkstack(L, 2);
  // An omitted argument and an explicit -1 behave alike: the shortest active subtitle is advanced.
  const int32_t instance = lua_gettop(L) >= 1 ? scriptargs::TruncatedArg(L, 1) : -1;
  // The argument is read before the stack is cleared; clearing it lets the function return
  // nothing.
  lua_settop(L, 0);
  if (instance != -1) {
    // With an id, only the subtitle of that dialog instance is moved to its end; when none
    // matches, nothing happens.
    if (Subtitle* subtitle = Subtitle::FindActiveByDlgInstance(instance)) subtitle->AdvanceToEnd();
  } else {
    Subtitle::AdvanceShortestActive();
  }
  return 0;
}

// Values a script passes come back ahead of the result.
int ScriptLangGetCurLanguage(lua_State* L) {
  lua_checkstack(L, 2);
  const String language = GetLocalizedGameLanguage();
  lua_pushlstring(L, language.c_str(), language.size());
  // The text is pushed on top of any arguments, and the whole stack is returned.
  return lua_gettop(L);
}

int ScriptLanguageGetCurLanguage(lua_State* L) {
  lua_checkstack(L, 2);
  const Handle<LanguageDatabase> database = LanguageDatabase::GetGameLangDB();
  String name;
  // With no resolving database the name stays empty text; otherwise the object name loses its
  // extension, so a database named x.langdb answers x.
  if (Resolve(database)) {
    name = database.GetObjectName();
    name.RemoveExtension();
  }
  lua_pushlstring(L, name.c_str(), name.size());
  return lua_gettop(L);
}

int ScriptLangSetCurLanguage(lua_State* L) {
  lua_checkstack(L, 2);
  const String language = scriptargs::StringArg(L, 1);
  lua_settop(L, 0);
  // The text is passed on unchecked, and no result is pushed.
  OnGameLanguageChanged(language);
  return 0;
}

int ScriptLangGetPrefixFromID(lua_State* L) {
  lua_checkstack(L, 2);
  const std::optional<uint32_t> id = SecondGenerationID(L, 1);
  lua_settop(L, 0);
  String prefix;
  // An id that names no line, or a line no database holds, leaves the prefix as empty text, since
  // a failed look-up touches no output.
  if (id) FindSecondGenerationLine(*id, &prefix, nullptr);
  return scriptargs::PushText(L, prefix);
}

int ScriptLangGetTextFromID(lua_State* L) {
  lua_checkstack(L, 2);
  const std::optional<uint32_t> id = SecondGenerationID(L, 1);
  // Read before the stack is cleared, because StripFlag counts the arguments.
  const bool strip = StripFlag(L, 2, 2);
  lua_settop(L, 0);
  String text;
  // Brackets are stripped only from a found line's text; a missing line yields empty text either
  // way.
  if (id && FindSecondGenerationLine(*id, nullptr, &text) && strip) StripBracketedText(text);
  return scriptargs::PushText(L, text);
}

int ScriptLanguageGetDatabase(lua_State* L) {
  lua_checkstack(L, 2);
  lua_settop(L, 0);
  const Handle<LanguageDatabase> database = LanguageDatabase::GetGameLangDB();
  // Nil stands both for a database that does not resolve and for a handle the script manager could
  // not push.
  if (!Resolve(database) || !ScriptManager::PushHandle(L, database)) lua_pushnil(L);
  return lua_gettop(L);
}

int ScriptLanguageSetDatabase(lua_State* L) {
  lua_checkstack(L, 2);
  const Handle<LanguageDatabase> database = ScriptManager::GetHandle<LanguageDatabase>(L, 1);
  lua_settop(L, 0);
  // A handle that does not resolve changes neither the preference nor the current database.
  if (!Resolve(database)) return 0;
  const String name = database.GetObjectName();
  // The object name is written to the preference set first and then handed to the change handler.
  ScriptWriteKey(GameEngine::GetPreferenceSet(), kKeyGameLanguageDatabase, name);
  OnGameLanguageDatabaseChanged(name);
  return 0;
}

// The folder a write stream for path writes into, as MetaStream::Open
// chooses it: the folder its directory part names, else the game data
// folder. Null when there is none.
FileSys_Directory* WriteFolderFor(FileSysBase* fs, const String& path) {
  if (!fs) return nullptr;
  if (FileSys_Directory* named = fs->FindDirectory(path.DirectoryPart())) return named;
  return fs->GetDirectory(FileSysBase::eGameDataDirectory);
}

int ScriptLanguageCreateDatabase(lua_State* L) {
  lua_checkstack(L, 2);
  String name = scriptargs::StringArg(L, 1);
  lua_settop(L, 0);
  // The langdb extension is set before any check, so both the cache test and the file test see the
  // final name.
  name.SetExtension("langdb");
  // Reports an existing database as a script error and returns the count of the pushed false.
  const auto exists = [&name, L] {
    ConsoleHookPrint(0, "ScriptError", (String("LanguageDatabase ") + QuotedName(name) + " already exists!\n").c_str());
    return scriptargs::PushBoolean(L, false);
  };
  // A database of this name that the resource cache can resolve counts as existing before any file
  // is looked at.
  if (Resolve(Handle<LanguageDatabase>(name))) return exists();
  FileSysBase* fs = FileSysBase::Get();
  const bool bare = name.find('\\') == String::npos && name.find('/') == String::npos;
  const String path =
      bare ? (fs ? fs->GetDirectoryPath(FileSysBase::eGameDataDirectory) : String()) + "Language\\" + name : name;
  // A file already where the stream would write is never replaced, whether
  // or not the cache can load it: a damaged or foreign file of that name
  // would otherwise be lost to an empty database.
  if (FileSys_Directory* folder = WriteFolderFor(fs, path); folder && folder->FileExists(path.FileName()))
    return exists();
  MetaStream stream;
  // A stream that cannot be opened answers false with no message.
  if (!stream.Open(path, eMetaStreamMode_Write, 0)) return scriptargs::PushBoolean(L, false);
  {
    // The empty database exists only for its serialisation into the stream and is destroyed before
    // the close.
    LanguageDatabase empty;
    PerformMetaOperation(&empty, GetMetaClassDescription<LanguageDatabase>(), nullptr, eMetaOperation_Serialize,
                         &stream);
  }
  // The file is written at the close: one that could not be written is no
  // success, and is not reported created.
  const bool written = stream.Close();
  // The message names only the file part of the path.
  if (written) ConsoleHookPrint(0, "FileSystem", (String("Created ") + QuotedName(path.FileName()) + ".\n").c_str());
  return scriptargs::PushBoolean(L, written);
}

int ScriptLanguageDatabaseAdd(lua_State* L) {
  lua_checkstack(L, 2);
  // All four arguments are read before the stack is cleared; an unresolved database leaves
  // everything as it was.
  const Handle<LanguageDatabase> database = ScriptManager::GetHandle<LanguageDatabase>(L, 1);
  const String text = scriptargs::StringArg(L, 2);
  const Handle<Animation> animation = ScriptManager::GetHandle<Animation>(L, 3);
  const Handle<SoundData> voice = ScriptManager::GetHandle<SoundData>(L, 4);
  lua_settop(L, 0);
  LanguageDatabase* db = Resolve(database);
  // The database makes no lines at run time, so this fills none today.
  if (LanguageResource* line = db ? db->CreateLanguageResource(-1) : nullptr) {
    line->SetText(text);
    line->SetAnimationHandle(animation);
    line->SetVoiceDataHandle(voice);
    line->SetShared(false);
  }
  return 0;
}

int ScriptLanguageGetResource(lua_State* L) {
  lua_checkstack(L, 2);
  const Handle<LanguageDatabase> database = ScriptManager::GetHandle<LanguageDatabase>(L, 1);
  const int32_t id = FirstGenerationID(L, 2);
  lua_settop(L, 0);
  LanguageResource* line = FindLine(database, id);
  // Nil when the id finds no line or the line has no script object; otherwise the object's table.
  Ptr<ScriptObject> object =
      line ? ScriptManager::GetScriptObject(line, GetMetaClassDescription<LanguageResource>()) : nullptr;
  if (object) object->PushTable(L);
  else lua_pushnil(L);
  return lua_gettop(L);
}

int ScriptLanguageGetRecordLipSyncIgnoreText(lua_State* L) {
  lua_checkstack(L, 2);
  const Handle<LanguageDatabase> database = ScriptManager::GetHandle<LanguageDatabase>(L, 1);
  const int32_t id = FirstGenerationID(L, 2);
  lua_settop(L, 0);
  constexpr uint32_t kLipsyncIgnoreText = 2;
  const LanguageResource* line = FindLine(database, id);
  // False both for a line without the flag and for an id that finds no line.
  return scriptargs::PushBoolean(L, line && line->HasFlag(kLipsyncIgnoreText));
}

int ScriptLanguageGetTextFromID(lua_State* L) {
  lua_checkstack(L, 2);
  const Handle<LanguageDatabase> database = ScriptManager::GetHandle<LanguageDatabase>(L, 1);
  const int32_t id = FirstGenerationID(L, 2);
  // Here the flag is the third argument: (db, 5) takes the preference, (db, 5, false) keeps the
  // brackets.
  const bool strip = StripFlag(L, 3, 3);
  lua_settop(L, 0);
  String text;
  if (const LanguageResource* line = FindLine(database, id)) {
    text = line->mText;
    if (strip) StripBracketedText(text);
  }
  return scriptargs::PushText(L, text);
}

// The line a database's file name or decimal id finds: (database, name).
LanguageResource* LineByFileArgs(lua_State* L) {
  lua_checkstack(L, 2);
  const Handle<LanguageDatabase> database = ScriptManager::GetHandle<LanguageDatabase>(L, 1);
  // Both arguments are read and the stack cleared here, so each caller pushes only its own result.
  const String name = scriptargs::StringArg(L, 2);
  lua_settop(L, 0);
  return FindLineByFile(database, name);
}

int ScriptLanguageGetTextFromFile(lua_State* L) {
  const LanguageResource* line = LineByFileArgs(L);
  // Empty text when the database or the line is missing.
  return scriptargs::PushText(L, line ? line->mText : String());
}

int ScriptLanguageGetPrefixFromFile(lua_State* L) {
  const LanguageResource* line = LineByFileArgs(L);
  return scriptargs::PushText(L, line ? line->mPrefix : String());
}

int ScriptLanguageGetIDFromFile(lua_State* L) {
  const LanguageResource* line = LineByFileArgs(L);
  // The id comes back as a float; a missing line answers 0.
  return scriptargs::PushNumber(L, line ? float(line->mId) : 0.0f);
}

int ScriptLanguageSetAnimationFile(lua_State* L) {
  lua_checkstack(L, 2);
  const Handle<LanguageDatabase> database = ScriptManager::GetHandle<LanguageDatabase>(L, 1);
  const int32_t id = FirstGenerationID(L, 2);
  const String animationName = scriptargs::StringArg(L, 3);
  lua_settop(L, 0);
  // The name is taken as given, its extension included.
  if (LanguageResource* line = FindLine(database, id)) line->SetAnimationHandle(Handle<Animation>(animationName));
  return 0;
}

int ScriptPhonemeTableAddAnimation(lua_State* L) {
  lua_checkstack(L, 2);
  const Handle<PhonemeTable> table = ScriptManager::GetHandle<PhonemeTable>(L, 1);
  const Symbol phoneme = ScriptManager::GetSymbol(L, 2);
  const HandleBase resource = ScriptManager::GetHandleBase(L, 3);
  lua_settop(L, 0);
  PhonemeTable* target = Resolve(table);
  // Nothing changes when the table does not resolve or the resource handle is empty or has no
  // object.
  if (!target || resource.IsEmpty() || !resource.GetHandleObjectPointer()) return 0;
  const LanguageHooks& hooks = GetLanguageHooks();
  MetaClassDescription* type = resource.GetTypeDescription();
  // Only Animation and Chore resources are passed on, each through its own hook; any other type,
  // or a missing hook, does nothing.
  if (type == GetMetaClassDescription<Animation>()) {
    if (hooks.phonemeSetAnimation) hooks.phonemeSetAnimation(*target, phoneme, Handle<Animation>(resource));
  } else if (type == GetMetaClassDescription<Chore>()) {
    if (hooks.phonemeSetChore) hooks.phonemeSetChore(*target, phoneme, Handle<Chore>(resource));
  }
  return 0;
}

} // namespace

bool StripDirectorsCommentsPreference() {
  static const Symbol kKey("Strip director's comments");
  // Starts true, so a missing preference set or key leaves true as the answer.
  bool strip = true;
  if (PropertySet* prefs = GameEngine::GetPreferenceSet()) prefs->GetKeyValue<bool>(kKey, strip, 1);
  return strip;
}

bool FindSecondGenerationLine(uint32_t id, String* prefix, String* text) {
  LanguageDB* db = nullptr;
  // The look-up reports which database answered; that database's localisation key is the one the
  // text is chosen for.
  LanguageRes* line = LanguageDB::FindLanguageResGlobal(id, &db, true);
  if (!line || !db) return false;
  const LocalizeInfo& wanted = db->GetLocalizeInfo();
  // Each output is written only when its pointer is not null, so a caller can ask for just the
  // prefix or just the text.
  if (prefix) *prefix = line->GetLocalData(wanted, false).mPrefix;
  if (text) *text = line->GetText(wanted, false);
  return true;
}

const String* FindSecondGenerationText(uint32_t id) {
  LanguageDB* db = nullptr;
  const LanguageRes* line = LanguageDB::FindLanguageResGlobal(id, &db, true);
  if (!line || !db) return nullptr;
  // Returns the address GetTextRef gives, chosen by the same key as in FindSecondGenerationLine.
  return &line->GetTextRef(db->GetLocalizeInfo(), false);
}

void RegisterLanguageScriptFunctions() {
  // The table is static, so its entries stay in place after this function returns; each row pairs
  // a script name with its function and a usage text.
  static ScriptFunctionRegistration sFunctions[] = {
      {"LangAdvanceCurrentLine", ScriptLangAdvanceCurrentLine, "[dialog instance id: integer] -> nothing"},
      {"LangGetCurLanguage", ScriptLangGetCurLanguage, "none -> its arguments, then text"},
      {"LanguageGetCurLanguage", ScriptLanguageGetCurLanguage, "none -> its arguments, then text (database name)"},
      {"LangSetCurLanguage", ScriptLangSetCurLanguage, "language: text -> nothing"},
      {"LangGetPrefixFromID", ScriptLangGetPrefixFromID, "line id: text (decimal) -> text"},
      {"LangGetTextFromID", ScriptLangGetTextFromID,
       "line id: text (decimal) [, strip comments: boolean = preference] -> text"},
      {"LanguageGetDatabase", ScriptLanguageGetDatabase, "none -> language database handle or nil"},
      {"LanguageSetDatabase", ScriptLanguageSetDatabase, "language database -> nothing"},
      {"LanguageCreateDatabase", ScriptLanguageCreateDatabase, "file name: text -> boolean"},
      {"LanguageDatabaseAdd", ScriptLanguageDatabaseAdd, "language database, text, animation, voice -> nothing"},
      {"LanguageGetResource", ScriptLanguageGetResource, "language database, line id: integer -> line or nil"},
      {"LanguageGetRecordLipSyncIgnoreText", ScriptLanguageGetRecordLipSyncIgnoreText,
       "language database, line id: integer -> boolean"},
      {"LanguageGetTextFromID", ScriptLanguageGetTextFromID,
       "language database, line id: integer [, strip comments: boolean = preference] -> text"},
      {"LanguageGetTextFromFile", ScriptLanguageGetTextFromFile, "language database, file name: text -> text"},
      {"LanguageGetPrefixFromFile", ScriptLanguageGetPrefixFromFile, "language database, file name: text -> text"},
      {"LanguageGetIDFromFile", ScriptLanguageGetIDFromFile,
       "language database, file name: text -> number (0 when none)"},
      {"LanguageSetAnimationFile", ScriptLanguageSetAnimationFile,
       "language database, line id: integer, animation name: text -> nothing"},
      {"PhonemeTableAddAnimation", ScriptPhonemeTableAddAnimation,
       "phoneme table, phoneme: symbol, resource -> nothing"},
  };
  // Every row is registered under the language binding area.
  RegisterScriptFunctions(ScriptBindingArea::eLanguage, sFunctions);
}
