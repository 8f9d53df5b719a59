// The resource script functions.
#include "script/ResourceScriptFunctions.h"

#include "core/ConsoleHook.h"
#include "core/ConsolePrint.h"
#include "core/PlatformHooks.h"
#include "meta/Containers.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "resource/Handle.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileSysDirectory.h"
#include "script/ScriptArgs.h"
#include "script/ScriptManager.h"

namespace {

// Gives the diskpath comparisons the String's full byte range, embedded NULs included, instead of
// stopping at the first NUL.
std::string_view View(const String& text) { return std::string_view(text.data(), text.size()); }

// Loads what the loaded resource depends on; a resource that cannot names
// itself on the console.
void LoadDependents(const HandleBase& handle) {
  // Only eMetaOpFailed is reported; any other result of the dependent load passes without a
  // message.
  if (handle_meta::LoadDependentResources(const_cast<HandleBase*>(&handle), nullptr, nullptr, nullptr) == eMetaOpFailed)
    ConsolePrint(QuotedName(handle.GetObjectName()) + ": Failed to load all dependant resources.\n");
}

// Pushes the table of the resource's script object.
void PushResourceTable(lua_State* L, const HandleBase& handle) {
  // Pushing nil when the push fails keeps every caller's result count at exactly one.
  if (!ScriptManager::PushHandle(L, handle)) lua_pushnil(L);
}

// The manifest functions call this before opening their stream, so a relative file name is taken
// against the game data directory; they call it for its effect and do not read the result.
bool MakeCurrent(int index) {
  FileSysBase* fs = FileSysBase::Get();
  return fs && fs->SetCurrentDirectoryByIndex(index);
}

// Where Create writes: the chosen directory (current for the thread), or
// null with a console line when a named folder may not be made.
FileSys_Directory* CreateTarget(FileSysBase* fs, const String& directoryPart, bool inUserFolder) {
  // The user-folder flag wins over the directory part, which CreatableName has already required to
  // be the user folder's own path.
  if (inUserFolder) {
    fs->SetCurrentDirectoryByIndex(FileSysBase::eUserDirectory);
    return fs->GetDirectory(FileSysBase::eUserDirectory);
  }
  // A bare file name is written to the game data directory.
  if (directoryPart.empty()) {
    fs->SetCurrentDirectoryByIndex(FileSysBase::eGameDataDirectory);
    return fs->GetDirectory(FileSysBase::eGameDataDirectory);
  }
  // A script makes folders only below a well-known folder: the game's own
  // folders are what it owns. (The file system makes them only below a
  // searched folder, and never a ".." one.)
  const std::string linux = diskpath::ToLinuxPath(std::string_view(directoryPart.data(), directoryPart.size()));
  std::string base;
  std::vector<std::string> below;
  const bool absolute = !linux.empty() && linux[0] == '/';
  FileSys_Directory* directory = nullptr;
  if (!absolute || fs->FindWellKnownBase(linux, base, below)) directory = fs->CreateDirectory(directoryPart);
  // The same line covers a refused absolute path and a CreateDirectory that returned null.
  if (!directory)
    ConsoleHookPrint(0, "FileSystem", ("Unable to create the folders of " + QuotedName(directoryPart) + "\n").c_str());
  return directory;
}

// Whether Create may make that name, with the line that says why not: a
// name any file can have; a folder part stays inside the folder that holds
// it or names a game folder, and with the user-folder flag it can only be
// that folder's own path (the existence test looks there, and the write
// must not replace a file of another folder it never saw). A name without
// a file name makes nothing, and says nothing.
bool CreatableName(FileSysBase* fs, const String& name, const String& directoryPart, bool inUserFolder) {
  // The folder checks run only when the plain name check passes and there is a directory part, and
  // each check stops at the first reason found.
  const char* why = WhyNotAName(name);
  if (!why && !directoryPart.empty()) {
    why = fs->WhyNotInGameFolders(name);
    if (!why && inUserFolder &&
        !diskpath::EqualsFolded(View(directoryPart), View(fs->GetDirectoryPath(FileSysBase::eUserDirectory))))
      why = "is not in the user folder";
    // WhyNotNewFile is asked last, once the folder is known to be acceptable.
    if (!why) why = fs->WhyNotNewFile(name);
  }
  return scriptargs::NameTaken("Create", name, why, "nothing created");
}

int ScriptCreate(lua_State* L) {
  const int n = lua_gettop(L);
  String name = scriptargs::StringArg(L, 1);
  // Flags are read only with two or three arguments: Create(name, true) gives inUserFolder true
  // and memoryOnly false, while four or more arguments drop both flags.
  const bool flagsGiven = n == 2 || n == 3;
  const bool inUserFolder = flagsGiven && lua_toboolean(L, 2);
  const bool memoryOnly = flagsGiven && lua_toboolean(L, 3);
  // Every argument is read before the stack is cleared, and only the boolean result is pushed.
  lua_settop(L, 0);
  FileSysBase* fs = FileSysBase::Get();
  bool result = false;
  // Storage is marked in use only for a disk write into the user folder; every path after this
  // point reaches the matching clear below.
  const bool bracket = inUserFolder && !memoryOnly;
  if (bracket) SetStorageInUse(true);
  // Separators become backslashes before the split, so DirectoryPart and FileName see one form
  // whichever slash the script used.
  name.ToBackslashes();
  const String directoryPart = name.DirectoryPart();
  const String fileName = name.FileName();
  // A missing file system or a refused name leaves directory null, and the result stays false.
  FileSys_Directory* directory = fs && CreatableName(fs, name, directoryPart, inUserFolder)
                                     ? CreateTarget(fs, directoryPart, inUserFolder)
                                     : nullptr;
  if (directory && !fileName.empty()) {
    // With no directory part the file name is placed in the chosen directory by prefixing that
    // directory's path; otherwise the name as given already holds its folder.
    const String fullName = directoryPart.empty() ? directory->GetPath() + fileName : name;
    // The directory search is ended whether or not a file was found.
    const bool exists = !directory->FindFirstFile(fileName).empty();
    directory->EndSearch();
    // The object type comes from the file's extension; an extension that names no type creates
    // nothing and prints nothing.
    MetaClassDescription* type = exists ? nullptr : MetaClassDescription::FindByExtension(fileName.Extension().c_str());
    if (exists) {
      ConsoleHookPrint(0, "ScriptError", ("File " + QuotedName(fullName) + " already exists!\n").c_str());
    } else if (type) {
      void* object = type->New();
      if (object) {
        String objectName = fileName;
        // The object is named by its file name alone, without the folder part.
        PerformMetaOperation(object, type, nullptr, eMetaOperation_SetObjectName, &objectName);
        if (memoryOnly) {
          ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
          // On success the cache keeps the object, so it is deleted here only when there is no
          // cache manager or adding fails.
          result = cache && cache->AddCachedObject(fileName, object, type);
          if (!result) type->Delete(object);
        } else {
          MetaStream stream;
          // If the stream cannot open, result stays false; the object is deleted whether or not
          // the write worked.
          if (stream.Open(fullName, eMetaStreamMode_Write, 0)) {
            PerformMetaOperation(object, type, nullptr, eMetaOperation_Serialize, &stream);
            // Only a file that reached the disk is reported as made.
            result = stream.Close();
            if (result) ConsoleHookPrint(1, "FileSystem", ("Created: " + QuotedName(stream.GetPath()) + "\n").c_str());
          }
          type->Delete(object);
        }
      }
    }
  }
  if (bracket) SetStorageInUse(false);
  lua_pushboolean(L, result);
  return 1;
}

int ScriptResourceExists(lua_State* L) {
  bool exists = false;
  // A table counts only when it carries a script object of object kind that still points at an
  // object; quiet reading keeps other tables silent, and any argument that is neither table nor
  // string answers false.
  if (lua_istable(L, 1)) {
    Ptr<ScriptObject> object = ScriptManager::GetObjectArg(L, 1, true);
    exists = object && object->GetKind() == ScriptObject::eKind_Object && object->GetObject();
  } else if (lua_isstring(L, 1)) {
    // Only the cache's index is asked, with every byte of the name.
    String name = scriptargs::StringArg(L, 1);
    // The name is lowered first, so Foo.prop and foo.prop ask the same entry.
    name.ToLower();
    ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
    exists = cache && cache->IsCached(name);
  }
  lua_settop(L, 0);
  lua_pushboolean(L, exists);
  return 1;
}

int ScriptLoad(lua_State* L) {
  if (lua_istable(L, 1)) {
    // The resource's own table goes back as it came.
    const bool object = ScriptManager::IsScriptObjectTable(L, 1);
    // A table that is a resource's script object comes back as the single result; any other table
    // leaves an empty stack and so returns no results, not nil.
    lua_settop(L, object ? 1 : 0);
    return lua_gettop(L);
  }
  if (!lua_isstring(L, 1)) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
  }
  const String name = scriptargs::StringArg(L, 1);
  lua_settop(L, 0);
  // A name holding a NUL byte is refused with a console line rather than looked up by its shorter
  // form.
  if (!scriptargs::NameTaken("Load", name, WhyCutAtNul(name), "nothing loaded")) {
    lua_pushnil(L);
    return 1;
  }
  // Unlike PreLoad, this only looks up and loads the object; what it depends on is not loaded
  // here.
  const HandleBase handle = ScriptManager::HandleOfName(name);
  if (handle.GetHandleObjectPointer()) {
    PushResourceTable(L, handle);
  } else {
    ConsolePrint(": Failed to load " + QuotedName(name) + "\n");
    lua_pushnil(L);
  }
  return 1;
}

int ScriptPreLoad(lua_State* L) {
  const bool table = lua_istable(L, 1);
  if (!table && !lua_isstring(L, 1)) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
  }
  // A table has no name to check or print, so only a string is read and checked, and a table's
  // failure line below is generic.
  const String name = table ? String() : scriptargs::StringArg(L, 1);
  if (!table && !scriptargs::NameTaken("PreLoad", name, WhyCutAtNul(name), "nothing loaded")) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
  }
  // The handle is taken from argument 1 before the stack is cleared, for the table and the string
  // form alike.
  const HandleBase handle = ScriptManager::GetHandleBase(L, 1);
  lua_settop(L, 0);
  bool loaded;
  {
    // The object pointer is read inside the storage scope; dependents are loaded after the scope
    // ends.
    StorageInUseScope storage;
    loaded = handle.GetHandleObjectPointer() != nullptr;
  }
  if (!loaded) {
    ConsolePrint(table ? String(": Failed to preload Asset\n") : ": Failed to preload " + QuotedName(name) + "\n");
    lua_pushnil(L);
    return 1;
  }
  LoadDependents(handle);
  PushResourceTable(L, handle);
  return 1;
}

int ScriptPreloadAsync(lua_State* L) {
  const HandleBase handle = ScriptManager::GetHandleBase(L, 1);
  (void)lua_tonumber(L, 2);
  lua_settop(L, 0);
  { StorageInUseScope storage; }
  lua_pushboolean(L, 0);
  return 1;
}

int ScriptUnloadAll(lua_State* L) {
  lua_settop(L, 0);
  // Without a cache manager nothing is unloaded; the function returns no results either way.
  if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance()) cache->UnloadAll();
  return 0;
}

int ScriptUnload(lua_State* L) {
  const HandleBase handle = ScriptManager::GetHandleBase(L, 1);
  lua_settop(L, 0);
  // A handle with no record is ignored without a message.
  if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) info->Unload();
  return 0;
}

int ScriptResourceSetNonPurgable(lua_State* L) {
  const HandleBase handle = ScriptManager::GetHandleBase(L, 1);
  const bool nonPurgeable = lua_toboolean(L, 2);
  lua_settop(L, 0);
  if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) info->SetPurgeable(nonPurgeable);
  return 0;
}

int ScriptRevert(lua_State* L) {
  const int n = lua_gettop(L);
  const HandleBase handle = ScriptManager::GetHandleBase(L, 1);
  // The source name is read only with exactly two arguments; otherwise an empty source is passed
  // to Load.
  const String source = n == 2 ? scriptargs::StringArg(L, 2) : String();
  lua_settop(L, 0);
  HandleObjectInfo* info = handle.GetHandleObjectInfo();
  // Never the cache's null record (a name whose extension names no type):
  // reloading it would clear its failed mark, and every handle on a bad name
  // would then read as loaded while it holds nothing.
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (cache && info == cache->GetNullRecord()) info = nullptr;
  FileSysBase* fs = FileSysBase::Get();
  // The source is checked against the game folders only when there is a record, a non-empty source
  // and a file system; a refused source answers false without loading.
  if (info && !source.empty() && fs &&
      !scriptargs::NameTaken("Revert", source, fs->WhyNotInGameFolders(source), "nothing reverted")) {
    lua_pushboolean(L, false);
    return 1;
  }
  if (info) {
    StorageInUseScope storage;
    info->Load(source);
  }
  // The answer says only that a record was there to load, not whether Load succeeded.
  lua_pushboolean(L, info != nullptr);
  return 1;
}

int ScriptSave(lua_State* L) {
  const HandleBase handle = ScriptManager::GetHandleBase(L, 1);
  lua_settop(L, 0);
  bool saved = false;
  if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) {
    StorageInUseScope storage;
    // QuickSave runs with storage marked in use; a handle without a record prints a line and
    // answers false.
    saved = info->QuickSave();
  } else {
    ConsolePrint("Save - can't find \n");
  }
  lua_pushboolean(L, saved);
  return 1;
}

int ScriptSavePrefs(lua_State* L) {
  lua_settop(L, 0);
  bool saved = false;
  {
    StorageInUseScope storage;
    const ObjCacheHooks& hooks = ObjCacheMgr::Hooks();
    // An unset preferences hook answers false.
    saved = hooks.mSavePreferences && hooks.mSavePreferences(true);
  }
  lua_pushboolean(L, saved);
  return 1;
}

int ScriptResourceSetLoadingCall(lua_State* L) {
  const String text = scriptargs::StringArg(L, 1);
  lua_settop(L, 0);
  if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance()) cache->SetLoadingCall(text);
  return 0;
}

int ScriptResourceGetLoadingCall(lua_State* L) {
  lua_settop(L, 0);
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  // The text is pushed through c_str, so anything after a NUL byte is not returned; with no cache
  // manager the answer is the empty text.
  lua_pushstring(L, cache ? cache->GetLoadingCall().c_str() : "");
  return 1;
}

int ScriptResourceDelete(lua_State* L) {
  const int n = lua_gettop(L);
  // The handle holds the record while its script object lets go of it.
  const HandleBase handle = ScriptManager::GetHandleBase(L, 1);
  if (n == 2) (void)lua_toboolean(L, 2);
  lua_settop(L, 0);
  HandleObjectInfo* info = handle.GetHandleObjectInfo();
  if (!info) {
    lua_pushboolean(L, 0);
    return 1;
  }
  // The name is copied before the record is unloaded and flushed, since the file delete below
  // still needs it.
  const String name = info->GetObjectName();
  info->Unload();
  // Clearing the script object's pointer leaves the script's table without a link to the record
  // that is flushed next.
  if (Ptr<ScriptObject> object = ScriptManager::FindScriptObject(info)) object->SetObject(nullptr, nullptr);
  info->SetPurgeable(false);
  if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance()) cache->FlushCachedObject(info);
  {
    StorageInUseScope storage;
    FileSysBase* fs = FileSysBase::Get();
    // The file is removed only when WhyNotChangeFile finds no reason against it; a refusal prints
    // a line, yet the function still answers true because the record was already unloaded and
    // flushed.
    if (fs && scriptargs::NameTaken("ResourceDelete", name, fs->WhyNotChangeFile(name, false), "nothing deleted"))
      fs->DeleteFile(name);
  }
  lua_pushboolean(L, 1);
  return 1;
}

int ScriptResourceGetName(lua_State* L) {
  String name;
  if (lua_istable(L, 1)) {
    Ptr<ScriptObject> object = ScriptManager::GetObjectArg(L, 1, true);
    // Only a script object wrapping a HandleObjectInfo gives a name; any other object type or
    // argument answers the empty text.
    if (object && object->GetKind() == ScriptObject::eKind_Object && object->GetObject() &&
        object->GetObjectDescription() == GetMetaClassDescription<HandleObjectInfo>())
      name = static_cast<HandleObjectInfo*>(object->GetObject())->GetObjectName();
  }
  lua_settop(L, 0);
  lua_pushstring(L, name.c_str());
  return 1;
}

int ScriptResourceSaveManifest(lua_State* L) {
  const String fileName = scriptargs::StringArg(L, 1);
  lua_settop(L, 0);
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  FileSysBase* fs = FileSysBase::Get();
  if (!cache || !fs) return 0;
  // An existing file is refused too: WhyNotNewFile is asked whenever the name and folder check
  // passes.
  const char* why = fs->WhyNotANameInGameFolders(fileName);
  if (!scriptargs::NameTaken("ResourceSaveManifest", fileName, why ? why : fs->WhyNotNewFile(fileName),
                             "nothing written"))
    return 0;
  Set<String> names;
  // All cached object names are collected, with no filter passed.
  cache->CollectCachedObjectNames(names, nullptr);
  MakeCurrent(FileSysBase::eGameDataDirectory);
  MetaStream stream;
  if (!stream.Open(fileName, eMetaStreamMode_Write, 0)) return 0;
  // The set of names is written with the Serialize operation; the function returns no results on
  // every path, so a script cannot tell whether the write happened.
  PerformMetaOperation(&names, GetMetaClassDescription<Set<String>>(), nullptr, eMetaOperation_Serialize, &stream);
  stream.Close();
  return 0;
}

int ScriptResourceLoadManifest(lua_State* L) {
  const String fileName = scriptargs::StringArg(L, 1);
  lua_settop(L, 0);
  FileSysBase* fs = FileSysBase::Get();
  if (!fs ||
      !scriptargs::NameTaken("ResourceLoadManifest", fileName, fs->WhyNotInGameFolders(fileName), "nothing loaded"))
    return 0;
  MakeCurrent(FileSysBase::eGameDataDirectory);
  Set<String> names;
  {
    // The stream lives in its own scope, so it is closed and its errors reported before any
    // resource is loaded.
    MetaStream stream;
    if (!stream.Open(fileName, eMetaStreamMode_Read, 0)) return 0;
    PerformMetaOperation(&names, GetMetaClassDescription<Set<String>>(), nullptr, eMetaOperation_Serialize, &stream);
    stream.Close();
    stream.ReportError();
  }
  for (const String& name : names) {
    const HandleBase handle = ScriptManager::HandleOfName(name);
    // Each listed name is loaded through HandleOfName; a name that loads nothing is skipped
    // silently, and only loaded ones go on to load their dependents.
    if (handle.GetHandleObjectPointer()) LoadDependents(handle);
  }
  return 0;
}

} // namespace

void RegisterResourceScriptFunctions() {
  // The table is static, so it stays in storage after registration returns. The three purge names
  // are bound to shared stubs: two discard their arguments and ResourcePurgeUnreferencedObjects
  // returns them unchanged.
  static ScriptFunctionRegistration sFunctions[] = {
      {"Create", ScriptCreate, "name: text [, in user folder: boolean] [, memory only: boolean] -> boolean"},
      {"ResourceExists", ScriptResourceExists, "resource: name or object -> boolean"},
      {"Load", ScriptLoad, "resource -> resource handle or nil"},
      {"PreLoad", ScriptPreLoad, "resource -> resource handle or nil"},
      {"PreloadAsync", ScriptPreloadAsync, "resource [, priority: number] -> false"},
      {"UnloadAll", ScriptUnloadAll, "none -> nothing"},
      {"Unload", ScriptUnload, "resource -> nothing"},
      {"ResourceSetNonPurgable", ScriptResourceSetNonPurgable, "resource, non-purgeable: boolean -> nothing"},
      {"Revert", ScriptRevert, "resource [, source name: text] -> boolean"},
      {"Save", ScriptSave, "resource -> boolean"},
      {"SavePrefs", ScriptSavePrefs, "none -> boolean"},
      {"ResourceSetLoadingCall", ScriptResourceSetLoadingCall, "script: text -> nothing"},
      {"ResourceGetLoadingCall", ScriptResourceGetLoadingCall, "none -> text"},
      {"ResourceDelete", ScriptResourceDelete, "resource [, flag: boolean] -> boolean"},
      {"ResourceGetName", ScriptResourceGetName, "resource handle -> text (\"\" when none)"},
      {"ResourceSaveManifest", ScriptResourceSaveManifest, "file name: text -> nothing"},
      {"ResourceLoadManifest", ScriptResourceLoadManifest, "file name: text -> nothing"},
      {"ResourcePurge", scriptargs::Ignore, "any... -> nothing"},
      {"ResourcePurgeUnreferencedObjects", scriptargs::Kept, "any... -> its arguments"},
      {"ResourcePurgeToCeiling", scriptargs::Ignore, "any... -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eResource, sFunctions);
}
