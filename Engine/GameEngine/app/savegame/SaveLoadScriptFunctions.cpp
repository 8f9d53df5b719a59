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

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>

namespace {

using namespace scriptargs;

// True unless exactly two arguments were passed and the second is false or
// nil.
bool WithImageArg(lua_State* L, int n) { return n != 2 || lua_toboolean(L, 2); }

void UseUserDirectory() {
  if (FileSysBase* fs = FileSysBase::Get()) fs->SetCurrentDirectoryByIndex(FileSysBase::eUserDirectory);
}

// The file names (name part only, duplicates merged) of a folder and of the
// folders it holds.
void CollectFileNames(FileSys_Directory* directory, std::set<String>& names) {
  for (String found = directory->FindFirstFile("*.*"); !found.empty(); found = directory->FindNextFile("*.*"))
    names.insert(found.FileName());
  for (size_t i = 0; i < directory->GetChildCount(); ++i)
    if (FileSys_Directory* child = directory->GetChild(i)) CollectFileNames(child, names);
}

// Each name goes from the user folder itself: a file below it is deleted
// only when the user folder holds one of that name, and a link is removed,
// never followed.
int ScriptSaveLoadRemoveUserFiles(lua_State* L) {
  lua_settop(L, 0);
  FileSysBase* fs = FileSysBase::Get();
  FileSys_Directory* user = fs ? fs->GetDirectory(FileSysBase::eUserDirectory) : nullptr;
  if (!user) return 0;
  SetStorageInUse(true);
  std::set<String> names;
  CollectFileNames(user, names);
  for (const String& name : names) user->DeleteFile(name);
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

// A save name holding a NUL byte or a control character is refused with a
// line: no file of the user folder can be named by it as given.
bool SaveNameTaken(const char* function, const String& given) {
  return NameTaken(function, given, WhyNotAName(given), "nothing saved");
}

// A save goes to the user folder by the file-name part of its name alone.
int ScriptSaveGame(lua_State* L) {
  const int n = lua_gettop(L);
  const String given = StringArg(L, 1);
  String name = given.FileName();
  const bool withImage = WithImageArg(L, n);
  lua_settop(L, 0);
  if (name.empty() || !SaveNameTaken("SaveGame", given)) {
    lua_pushnil(L);
    return 1;
  }
  UseUserDirectory();
  name.SetExtension("save");
  if (SaveGame::Save(name, withImage)) lua_pushlstring(L, name.c_str(), name.size());
  else lua_pushnil(L);
  return 1;
}

// The leading decimal digits of text as a number, 0 without any; a run
// past the 32-bit range counts as its largest value.
int64_t LeadingNumber(const String& text) {
  int64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    number = std::min<int64_t>(number * 10 + (c - '0'), INT32_MAX);
  }
  return number;
}

int ScriptSaveGameIncremental(lua_State* L) {
  const int n = lua_gettop(L);
  const String given = StringArg(L, 1);
  const bool withImage = WithImageArg(L, n);
  lua_settop(L, 0);
  if (given.empty() || !SaveNameTaken("SaveGameIncremental", given)) {
    lua_pushstring(L, "");
    return 1;
  }
  String base = given.FileName();
  base.RemoveExtension();
  if (size_t cut = base.find(" - "); cut != String::npos) base = base.substr(0, cut);
  const String mask = "*" + base + "*.save";
  UseUserDirectory();
  int64_t largest = 0;
  if (FileSysBase* fs = FileSysBase::Get()) {
    for (String found = fs->FindFirstFile(mask); !found.empty(); found = fs->FindNextFile(mask)) {
      String rest = found;
      if (size_t cut = rest.rfind(" - "); cut != String::npos) rest = rest.substr(cut + 3);
      largest = std::max(largest, LeadingNumber(rest));
    }
  }
  char buffer[1100];
  std::snprintf(buffer, sizeof buffer, "%s - %02lld.save", base.c_str(), static_cast<long long>(largest + 1));
  const String name(buffer);
  // A failed save answers "": the name would point at nothing.
  lua_pushstring(L, SaveGame::Save(name, withImage) ? name.c_str() : "");
  return 1;
}

// A save or script to restore from: one that the game's folders can hold.
// The restore tears the running game down first, so a name no file of the
// game has (a control character) is refused too. A refused name is no
// request: the game goes on as it is.
bool RestoreNameTaken(const char* function, const String& name) {
  FileSysBase* fs = FileSysBase::Get();
  if (name.empty() || !fs) return true;
  return NameTaken(function, name, fs->WhyNotANameInGameFolders(name), "the game goes on");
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
  if (!NameTaken("SaveLoadGetRuntimeProperties", name, WhyCutAtNul(name), "no set")) {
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
