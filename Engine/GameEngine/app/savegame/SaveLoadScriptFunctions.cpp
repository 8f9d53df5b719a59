// The save-load script functions.
#include "app/savegame/SaveLoadScriptFunctions.h"

#include "app/savegame/SaveGame.h"
#include "core/PlatformHooks.h"
#include "render/device/Z7Texture.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileSysDirectory.h"
#include "script/ScriptArgs.h"
#include "script/ScriptManager.h"
#include "script/ScriptPropertySetHandle.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

using namespace scriptargs;

// True unless exactly two arguments were passed and the second is false or
// nil.
bool WithImageArg(lua_State* L, int n) { return n != 2 || lua_toboolean(L, 2); }

void UseUserDirectory() {
  if (FileSysBase* fs = FileSysBase::Get()) fs->SetCurrentDirectoryByIndex(FileSysBase::eUserDirectory);
}

int ScriptSaveLoadRemoveUserFiles(lua_State* L) {
  lua_settop(L, 0);
  FileSysBase* fs = FileSysBase::Get();
  const String userPath = fs ? fs->GetDirectoryPath(FileSysBase::eUserDirectory) : String();
  if (userPath.empty()) return 0;
  SetStorageInUse(true);
  // Each file goes by its own path; folders stay, links are neither
  // followed nor removed, and nothing outside the user folder is reached.
  namespace sfs = std::filesystem;
  const sfs::path root = diskpath::ToLinuxPath(std::string_view(userPath.c_str(), userPath.size()));
  std::error_code error;
  std::vector<sfs::path> files;
  for (sfs::recursive_directory_iterator it(root, sfs::directory_options::none, error), end; !error && it != end;
       it.increment(error)) {
    const sfs::file_status status = it->symlink_status(error);
    if (!error && sfs::is_regular_file(status)) files.push_back(it->path());
  }
  for (const sfs::path& file : files) sfs::remove(file, error);
  if (FileSys_Directory* user = fs->GetDirectory(FileSysBase::eUserDirectory)) user->Rescan();
  SetStorageInUse(false);
  return 0;
}

int ScriptSaveLoadHasAvailableSpace(lua_State* L) {
  lua_settop(L, 0);
  lua_pushboolean(L, 1);
  return 1;
}

int ScriptSaveLoadCreateBanner(lua_State* L) {
  lua_settop(L, 0);
  lua_pushboolean(L, 0);
  return 1;
}

// A save name: a name any file can have, whose file-name part can name a
// file of its own (not empty, not "." or "..", not too long). Saves go to
// the user folder by their file-name part alone.
bool SaveNameTaken(const char* function, const String& given) {
  const String name = given.FileName();
  const char* why = WhyNotAName(given);
  if (!why && given.empty()) why = "is empty";
  else if (!why && name.empty()) why = "has no file name";
  else if (!why) why = WhyNotPlainFileName(name);
  if (!why && name.size() > kMaxFileNameBytes) why = "is longer than 255 bytes";
  return NameTaken(function, given, why, "nothing saved");
}

// The line for a save name whose folder part was dropped.
void ReportSavedAs(const char* function, const String& given, const String& saved, bool ok) {
  if (given.FileName() == given) return;
  const String outcome = (ok ? "saved as " : "not saved as ") + QuotedName(saved);
  ReportName(function, given, "has a folder part", outcome.c_str());
}

int ScriptSaveGame(lua_State* L) {
  const int n = lua_gettop(L);
  const String given = StringArg(L, 1);
  String name = given.FileName();
  const bool withImage = WithImageArg(L, n);
  lua_settop(L, 0);
  if (!SaveNameTaken("SaveGame", given)) {
    lua_pushnil(L);
    return 1;
  }
  UseUserDirectory();
  name.SetExtension("save");
  const bool saved = SaveGame::Save(name, withImage);
  ReportSavedAs("SaveGame", given, name, saved);
  if (saved) lua_pushlstring(L, name.c_str(), name.size());
  else lua_pushnil(L);
  return 1;
}

// The leading decimal number of text, 0 without one.
int LeadingNumber(const String& text) { return std::atoi(text.c_str()); }

int ScriptSaveGameIncremental(lua_State* L) {
  const int n = lua_gettop(L);
  const String given = StringArg(L, 1);
  const bool withImage = WithImageArg(L, n);
  lua_settop(L, 0);
  if (!SaveNameTaken("SaveGameIncremental", given)) {
    lua_pushstring(L, "");
    return 1;
  }
  String base = given.FileName();
  base.RemoveExtension();
  if (size_t cut = base.find(" - "); cut != String::npos) base = base.substr(0, cut);
  const String mask = "*" + base + "*.save";
  UseUserDirectory();
  int largest = 0;
  if (FileSysBase* fs = FileSysBase::Get()) {
    for (String found = fs->FindFirstFile(mask); !found.empty(); found = fs->FindNextFile(mask)) {
      String rest = found;
      if (size_t cut = rest.rfind(" - "); cut != String::npos) rest = rest.substr(cut + 3);
      const int number = LeadingNumber(rest);
      if (number > largest) largest = number;
    }
  }
  char buffer[1100];
  std::snprintf(buffer, sizeof buffer, "%s - %02d.save", base.c_str(), largest + 1);
  const String name(buffer);
  // A failed save answers "": the name would point at nothing.
  const bool saved = SaveGame::Save(name, withImage);
  ReportSavedAs("SaveGameIncremental", given, name, saved);
  lua_pushstring(L, saved ? name.c_str() : "");
  return 1;
}

// A save or script to restore from: one that the game's folders can hold.
// A refused name is no request: the game goes on as it is.
bool RestoreNameTaken(const char* function, const String& name) {
  FileSysBase* fs = FileSysBase::Get();
  return name.empty() || !fs || NameTaken(function, name, fs->WhyNotInGameFolders(name), "the game goes on");
}

int ScriptLoadGame(lua_State* L) {
  const String name = StringArg(L, 1);
  lua_settop(L, 0);
  if (name.empty() || !RestoreNameTaken("LoadGame", name)) return 0;
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (cache && cache->GetRenderSkipCount() < 3) cache->SetRenderSkipCount(3);
  SaveGame::RequestRestore(name);
  return 0;
}

int ScriptNewGame(lua_State* L) {
  const String name = StringArg(L, 1);
  lua_settop(L, 0);
  if (!RestoreNameTaken("NewGame", name)) return 0;
  SaveGame::RequestRestore(name);
  return 0;
}

int ScriptCacheSaveGameImage(lua_State* L) {
  SaveGame::CacheImage();
  return lua_gettop(L);
}

int ScriptGetSaveGameImage(lua_State* L) {
  const String name = StringArg(L, 1);
  lua_settop(L, 0);
  FileSysBase* fs = FileSysBase::Get();
  if (!fs || !NameTaken("GetSaveGameImage", name, fs->WhyNotInGameFolders(name), "no image")) {
    lua_pushnil(L);
    return 1;
  }
  Handle<Z7Texture> image = SaveGame::LoadImage(name);
  if (image.GetObject()) ScriptManager::PushHandle(L, image);
  else lua_pushnil(L);
  return 1;
}

int ScriptSaveLoadClearRuntimeProperties(lua_State* L) {
  SaveGame::ClearRuntimeProperties(false);
  return lua_gettop(L);
}

int ScriptSaveLoadGetRuntimeProperties(lua_State* L) {
  const String name = StringArg(L, 1);
  lua_settop(L, 0);
  if (!NameTaken("SaveLoadGetRuntimeProperties", name, WhyNotAName(name), "no set")) {
    lua_pushnil(L);
    return 1;
  }
  Handle<PropertySet> set = PropertySet::FindOrCreate(name);
  if (set.GetObject()) ScriptPushPropertySetHandle(L, set);
  else lua_pushnil(L);
  return 1;
}

int ScriptSaveLoadGetSystemWriteOpUnderwayMessage(lua_State* L) {
  lua_settop(L, 0);
  lua_pushstring(L, "");
  return 1;
}

} // namespace

void RegisterSaveLoadScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"SaveLoadPreSave", Ignore, "any... -> nothing"},
      {"SaveLoadPostSave", Ignore, "any... -> nothing"},
      {"SaveLoadRemoveUserFiles", ScriptSaveLoadRemoveUserFiles, "none -> nothing"},
      {"SaveLoadHasAvailableSpace", ScriptSaveLoadHasAvailableSpace, "any... -> true"},
      {"SaveLoadCreateBanner", ScriptSaveLoadCreateBanner, "any... -> false"},
      {"SaveGame", ScriptSaveGame,
       "name: text [, with image: boolean = true] -> save file name or nil (the image is the one "
       "CacheSaveGameImage took last; none before it)"},
      {"SaveGameIncremental", ScriptSaveGameIncremental,
       "base name: text [, with image: boolean = true] -> save file name or \"\" (the image as for SaveGame)"},
      {"LoadGame", ScriptLoadGame, "name: text -> nothing"},
      {"NewGame", ScriptNewGame, "name: text -> nothing"},
      {"CacheSaveGameImage", ScriptCacheSaveGameImage,
       "none -> its arguments (takes the frame last shown as the image of the saves after it)"},
      {"GetSaveGameImage", ScriptGetSaveGameImage,
       "save name: text -> texture handle or nil (nil for a save made with no image cached)"},
      {"SaveLoadClearRuntimeProperties", ScriptSaveLoadClearRuntimeProperties, "none -> its arguments"},
      {"SaveLoadGetRuntimeProperties", ScriptSaveLoadGetRuntimeProperties, "name: text -> property set handle or nil"},
      {"SaveLoadSetSaveDisplayName", Kept, "any... -> its arguments"},
      {"SaveLoadGetSystemWriteOpUnderwayMessage", ScriptSaveLoadGetSystemWriteOpUnderwayMessage, "none -> \"\""},
  };
  RegisterScriptFunctions(ScriptBindingArea::eSaveLoad, sFunctions);
}
