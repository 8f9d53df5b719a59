// The file script functions. All but FileExistsGlobal and FileSetCWD go
// through the engine's file system, so they see its search list, zip files
// and archives rather than the raw disk.
#include "script/FileScriptFunctions.h"

#include "core/ConsoleHook.h"
#include "core/PlatformHooks.h"
#include "resource/Handle.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DiskNameIndex.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "script/ScriptArgs.h"

#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

using scriptargs::NameTaken;
using scriptargs::PushBoolean;
using scriptargs::PushText;
using scriptargs::StringArg;

// The longest path the global existence test takes.
constexpr size_t kMaxGlobalPath = 259;

enum AttributeMode : uint32_t { eWritable = 1, eReadOnly = 2 };

int PushNameOrNil(lua_State* L, const String& name) {
  lua_settop(L, 0);
  if (name.empty()) lua_pushnil(L);
  else lua_pushlstring(L, name.c_str(), name.size());
  return 1;
}

String DirectoryPath(int index) {
  FileSysBase* fs = FileSysBase::Get();
  return fs ? fs->GetDirectoryPath(index) : String();
}

int ScriptFileCompleteName(lua_State* L) {
  String name = StringArg(L, 1);
  FileSysBase* fs = FileSysBase::Get();
  if (fs && NameTaken("FileCompleteName", name, WhyCutAtNul(name), "answered as given")) fs->IsQualifiedPath(name);
  return PushText(L, name);
}

int ScriptFileFindFirst(lua_State* L) {
  const String mask = StringArg(L, 1);
  const String directory = StringArg(L, 2);
  String found;
  FileSysBase* fs = FileSysBase::Get();
  // The folder is only looked for among the searched ones: a name of no
  // such folder leaves the game-data directory current.
  if (fs && NameTaken("FileFindFirst", mask, WhyCutAtNul(mask), "nothing searched") &&
      NameTaken("FileFindFirst", directory, WhyCutAtNul(directory), "nothing searched")) {
    StorageInUseScope storage;
    // The folder stays current: FileFindNext goes on in it.
    fs->SetCurrentDirectoryByIndex(FileSysBase::eGameDataDirectory);
    fs->SetCurrentDirectoryByName(directory);
    found = fs->FindFirstFile(mask);
  }
  return PushNameOrNil(L, found);
}

int ScriptFileFindNext(lua_State* L) {
  const String mask = StringArg(L, 1);
  String found;
  FileSysBase* fs = FileSysBase::Get();
  if (fs && NameTaken("FileFindNext", mask, WhyCutAtNul(mask), "nothing searched")) {
    StorageInUseScope storage;
    found = fs->FindNextFile(mask);
  }
  return PushNameOrNil(L, found);
}

// The file is looked for by its file name alone in the searched folders:
// the folder part plays no part.
int ScriptFileExists(lua_State* L) {
  const String given = StringArg(L, 1);
  String name = given.FileName();
  bool exists = false;
  FileSysBase* fs = FileSysBase::Get();
  if (fs && NameTaken("FileExists", given, WhyCutAtNul(name), "answered false")) {
    StorageInUseScope storage;
    exists = fs->ExistsFile(name);
    // A script may be shipped only in its enciphered form.
    if (!exists && name.Extension().EqualsNoCase("lua")) exists = fs->ExistsFile(name.SetExtension("lenc"));
  }
  return PushBoolean(L, exists);
}

// Whether anything on the disk matches the path, whose last component may
// hold wildcards; names are matched as the disk layer matches them.
bool ExistsOnDisk(const String& path) {
  if (path.empty() || path.size() > kMaxGlobalPath) return false;
  std::string linux = diskpath::ToLinuxPath(std::string_view(path.data(), path.size()));
  if (linux.empty() || linux.back() == '/') return false;
  if (linux[0] != '/') {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (error) return false;
    linux = here.string() + "/" + linux;
  }
  const size_t cut = linux.rfind('/');
  const std::string_view last = std::string_view(linux).substr(cut + 1);
  std::string folder;
  if (!DiskNameIndex::ResolveFolder(std::string_view(linux).substr(0, cut + 1), folder)) return false;
  if (!diskpath::HasWildcard(last)) {
    DiskNameIndex::Found found;
    return DiskNameIndex::Lookup(folder, last, found);
  }
  std::vector<DiskNameIndex::Entry> entries;
  if (!DiskNameIndex::List(folder, entries)) return false;
  for (const DiskNameIndex::Entry& entry : entries)
    if (diskpath::WildcardMatch(entry.name, last)) return true;
  return false;
}

int ScriptFileExistsGlobal(lua_State* L) {
  const String path = StringArg(L, 1);
  return PushBoolean(L, NameTaken("FileExistsGlobal", path, WhyCutAtNul(path), "answered false") && ExistsOnDisk(path));
}

int ScriptFileDelete(lua_State* L) {
  const String name = StringArg(L, 1);
  lua_settop(L, 0);
  FileSysBase* fs = FileSysBase::Get();
  if (fs && NameTaken("FileDelete", name, WhyNotInFolder(name), "nothing deleted")) {
    StorageInUseScope storage;
    if (NameTaken("FileDelete", name, fs->WhyNotChangeFile(name, false), "nothing deleted")) fs->DeleteFile(name);
  }
  return 0;
}

int ScriptFileGetHomeDirectory(lua_State* L) { return PushText(L, DirectoryPath(FileSysBase::eGameDataDirectory)); }

int ScriptFileGetProjectDirectory(lua_State* L) { return PushText(L, DirectoryPath(FileSysBase::eProjectDirectory)); }

int ScriptFileGetUserDirectory(lua_State* L) {
  StorageInUseScope storage;
  return PushText(L, DirectoryPath(FileSysBase::eUserDirectory));
}

int ScriptFileGetWorkingDirectory(lua_State* L) {
  FileSysBase* fs = FileSysBase::Get();
  return PushText(L, fs ? fs->GetCurrentDirectoryName() : String());
}

int ScriptFileGetFileName(lua_State* L) { return PushText(L, StringArg(L, 1).FileName()); }

int ScriptFileSetExtention(lua_State* L) {
  String name = StringArg(L, 1);
  const String extension = StringArg(L, 2);
  return PushText(L, name.SetExtension(extension.c_str()));
}

int ScriptFileStripExtention(lua_State* L) {
  String name = StringArg(L, 1);
  return PushText(L, name.RemoveExtension());
}

// A copy's new name is made relative to the source's folder: a name no
// new file may have, or one that would leave the game's folders (a ".."
// that climbs out, a link that leads out), copies nothing. The source is
// read as every read is, through links too. An empty name or "." names no
// file, and the copy fails as the disk fails it.
int ScriptFileCopy(lua_State* L) {
  const String source = StringArg(L, 1);
  const String target = StringArg(L, 2);
  lua_settop(L, 0);
  FileSysBase* fs = FileSysBase::Get();
  if (fs && NameTaken("FileCopy", source, WhyNotInFolder(source), "nothing copied") &&
      NameTaken("FileCopy", target, WhyNotANameInFolder(target), "nothing copied")) {
    StorageInUseScope storage;
    if (NameTaken("FileCopy", target, fs->WhyNotCopyFile(source, target), "nothing copied"))
      fs->CopyFile(source, target);
  }
  return 0;
}

// The player's preferences keep their own attributes; a file a link leads
// to outside the game's folders is left as it is.
template <AttributeMode kMode>
int ScriptFileSetAttributes(lua_State* L) {
  const HandleBase handle = ScriptManager::GetHandleBase(L, 1);
  lua_settop(L, 0);
  FileSysBase* fs = FileSysBase::Get();
  HandleObjectInfo* info = handle.GetHandleObjectInfo();
  if (!fs || !info) return 0;
  const String& name = info->GetObjectName();
  String qualified = name;
  const ObjCacheHooks& hooks = ObjCacheMgr::Hooks();
  const bool preferences = hooks.mPreferencesRecord && hooks.mPreferencesRecord() == info;
  if (preferences || !fs->IsQualifiedPath(qualified)) return 0;
  StorageInUseScope storage;
  const char* function = kMode == eWritable ? "FileMakeWriteable" : "FileMakeReadOnly";
  if (NameTaken(function, name, fs->WhyNotChangeFile(name, true), "nothing changed"))
    fs->SetFileAttributes(name, kMode);
  return 0;
}

int ScriptFileSetCWD(lua_State* L) {
  String path = StringArg(L, 1);
  lua_settop(L, 0);
  if (!NameTaken("FileSetCWD", path, WhyCutAtNul(path), "working directory unchanged")) return 0;
  path.EscapeBackslashes();
  const std::string linux = diskpath::ToLinuxPath(std::string_view(path.data(), path.size()));
  if (linux.empty() || chdir(linux.c_str()) != 0)
    ConsoleHookPrint(0, nullptr, ("Unable to set current working directory to " + EscapedName(path) + "\n").c_str());
  return 0;
}

} // namespace

void RegisterFileScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"FileCompleteName", ScriptFileCompleteName, "name: text -> text"},
      {"FileFindFirst", ScriptFileFindFirst, "mask: text, folder: text -> file name or nil"},
      {"FileFindNext", ScriptFileFindNext, "mask: text -> file name or nil"},
      {"FileExists", ScriptFileExists, "name: text -> boolean"},
      {"FileExistsGlobal", ScriptFileExistsGlobal, "path: text -> boolean"},
      {"FileDelete", ScriptFileDelete, "name: text -> nothing"},
      {"FileIsLastErrorCorruptSaveFile", scriptargs::False, "none -> false"},
      {"FileClearLastErrorCorruptSaveFile", scriptargs::Ignore, "none -> nothing"},
      {"FileGetHomeDirectory", ScriptFileGetHomeDirectory, "none -> text"},
      {"FileGetProjectDirectory", ScriptFileGetProjectDirectory, "none -> text"},
      {"FileGetUserDirectory", ScriptFileGetUserDirectory, "none -> text"},
      {"FileGetWorkingDirectory", ScriptFileGetWorkingDirectory, "none -> text"},
      {"FileGetFileName", ScriptFileGetFileName, "path: text -> text"},
      {"FileSetExtention", ScriptFileSetExtention, "name: text, extension: text -> text"},
      {"FileStripExtention", ScriptFileStripExtention, "name: text -> text"},
      {"FileCopy", ScriptFileCopy, "source: text, destination: text -> nothing"},
      {"FileMakeWriteable", ScriptFileSetAttributes<eWritable>, "resource -> nothing"},
      {"FileMakeReadOnly", ScriptFileSetAttributes<eReadOnly>, "resource -> nothing"},
      {"FileSetCWD", ScriptFileSetCWD, "path: text -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eFile, sFunctions);
}
