#include "app/savegame/SaveGame.h"

#include "app/GameEngine.h"
#include "app/Platform.h"
#include "core/ConsoleHook.h"
#include "core/PlatformHooks.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "render/device/Z7Texture.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskNameIndex.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/RefusedFiles.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "script/ScriptManager.h"

#include <memory>

namespace {

const char kSaveImageName[] = "SaveLoadImage.d3dtx";
const char kExcludeFromSaveGames[] = "Exclude From Save Games"; // bit 0 of the scene's save flags

String gPendingRestore;

// The preference sets a save must never write into: the next preference
// save would carry the values to disk.
bool IsPreferenceSetName(const String& name) {
  static const char* const kNames[] = {"prefs.prop", "game_prefs.prop", "tool_prefs.prop", "prefs_platform.prop"};
  for (const char* n : kNames)
    if (name.EqualsNoCase(String(n))) return true;
  return false;
}

// game_prefs.prop and every set above it.
bool IsGamePrefsAncestor(const String& name) {
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  HandleObjectInfo* info = cache ? cache->FindCachedObject("game_prefs.prop") : nullptr;
  if (!info || info == cache->GetNullRecord() || !info->IsLoaded()) return false;
  auto* prefs = static_cast<PropertySet*>(info->GetObject());
  if (!prefs) return false;
  Set<Handle<PropertySet>> ancestors;
  prefs->GetParents(ancestors, true);
  for (const Handle<PropertySet>& h : ancestors)
    if (h.GetObjectName().EqualsNoCase(name)) return true;
  return false;
}

int SerializeSet(PropertySet* set, MetaStream& stream) {
  return PerformMetaOperation(set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOperation_Serialize, &stream);
}

// The file-name part: after the last backslash, else after the last slash.
String FileNamePart(const String& name) {
  size_t cut = name.rfind('\\');
  if (cut == String::npos) cut = name.rfind('/');
  return cut == String::npos ? name : name.substr(cut + 1);
}

String WithExtension(const String& name, const char* extension) {
  String out = name;
  out.SetExtension(extension);
  return out;
}

// Whether a restore may put stored keys into the set of that name: a
// runtime set already loaded, or a name nothing holds yet (FindOrCreate
// then makes a runtime set).
bool MayRestoreInto(const String& name) {
  if (IsPreferenceSetName(name)) return false;
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!cache) return false;
  HandleObjectInfo* info = cache->FindCachedObject(name);
  if (info && info != cache->GetNullRecord()) {
    if (info->IsLoaded() && info->GetObject())
      return static_cast<PropertySet*>(info->GetObject())->mPropertyFlags.mFlags & PropertySet::kPropRuntime;
    if (info->IsLoadable()) return !(FileSysBase::Get() && FileSysBase::Get()->ExistsFile(name));
    return true;
  }
  return !(FileSysBase::Get() && FileSysBase::Get()->ExistsFile(name));
}

bool MayMergeInto(const String& name) { return !IsPreferenceSetName(name) && !IsGamePrefsAncestor(name); }

} // namespace

// ------------------------------------------------------------- the records

void SaveGame::AgentInfo::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[6]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(AgentInfo, mAgentName), META_MEMBER(AgentInfo, mPosition),
                  META_MEMBER(AgentInfo, mQuaternion), META_MEMBER(AgentInfo, mbAttached),
                  META_MEMBER(AgentInfo, mAttachedToAgent), META_MEMBER(AgentInfo, mAttachedToNode)});
}

void SaveGame::InitMetaClassDescription(MetaClassDescription& d) {
  d.mpFileExtension = "save";
  static constinit MetaMemberDescription sMembers[4]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(SaveGame, mLuaDoFile), META_MEMBER(SaveGame, mAgentInfo),
                  META_MEMBER(SaveGame, mRuntimePropNames), META_MEMBER(SaveGame, mAdditionalPropNames)});
}

SaveGame& SaveGame::GetCurrent() {
  static SaveGame current;
  return current;
}

SaveGame::Hooks& SaveGame::GetHooks() {
  static Hooks hooks;
  return hooks;
}

SaveGame::Faults& SaveGame::GetFaults() {
  static Faults faults;
  return faults;
}

void SetHardwareExitsEnabled(bool enable) {
  GameEngine::GetHardwareExitReset()->Enable(enable);
  GameEngine::GetHardwareExitPower()->Enable(enable);
  GameEngine::GetHardwareExitChannel()->Enable(enable);
  GameEngine::GetHardwareExitManual()->Enable(enable);
}

void SaveGame::BeginPlatformSave() {
  if (Platform* platform = GetPlatform()) platform->BeginSave();
  SetHardwareExitsEnabled(false);
}

void SaveGame::EndPlatformSave() {
  if (Platform* platform = GetPlatform()) platform->EndSave();
  SetHardwareExitsEnabled(true);
}

bool IsSafeSavedScriptName(const String& name) { return !name.empty() && !WhyNotANameInFolder(name); }

// ------------------------------------------------------- runtime property sets

void SaveGame::ClearRuntimeProperties(bool releaseAll) {
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!cache) return;
  std::vector<Handle<PropertySet>> runtime;
  for (HandleObjectInfo* info = cache->GetFirstObjectInfo(); info != cache->GetNullRecord();
       info = cache->GetNextObjectInfo()) {
    if (info->GetTypeDescription() != GetMetaClassDescription<PropertySet>() || !info->IsLoaded()) continue;
    auto* set = static_cast<PropertySet*>(info->GetObject());
    if (set && (set->mPropertyFlags.mFlags & PropertySet::kPropRuntime)) runtime.emplace_back(info);
  }
  for (Handle<PropertySet>& handle : runtime) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    // Our handle is one: a count of 2 means the cache's reference alone.
    if (info->mHandleCount <= 2) {
      info->SetPurgeable(false);
      cache->FlushCachedObject(info);
    } else {
      if (auto* set = static_cast<PropertySet*>(info->GetObject())) set->ClearKeys(false);
      if (releaseAll) info->SetPurgeable(false);
    }
  }
}

void SaveGame::ReleaseRuntimeProps(const Handle<PropertySet>& runtimeProps) {
  if (HandleObjectInfo* record = runtimeProps.GetHandleObjectInfo()) {
    record->SetPurgeable(false);
    record->mLastUsedFrame = 0;
  }
}

void SaveGame::FlushRuntimeProps(const Handle<PropertySet>& runtimeProps) {
  HandleObjectInfo* record = runtimeProps.GetHandleObjectInfo();
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!record || !cache) return;
  record->SetPurgeable(false);
  cache->FlushCachedObject(record);
}

// ------------------------------------------------------------ agent placement

void SaveGame::ApplyAgentInfo() {
  DCArray<AgentInfo>& records = GetCurrent().mAgentInfo;
  for (int32_t i = 0; i < records.mSize; ++i) {
    AgentInfo& record = records[i];
    if (record.mbApplied) continue;
    Agent* agent = Agent::FindAgent(Symbol(record.mAgentName));
    if (!agent) continue;
    if (Node* node = agent->GetNode()) {
      node->SetLocalPosition(record.mPosition);
      node->SetLocalQuaternion(record.mQuaternion);
      Agent* parentAgent = record.mbAttached ? Agent::FindAgent(Symbol(record.mAttachedToAgent)) : nullptr;
      if (parentAgent) {
        Node* parent =
            record.mAttachedToNode.IsEmpty() ? parentAgent->GetNode() : parentAgent->FindNode(record.mAttachedToNode);
        node->Detach(false);
        if (parent) node->AttachTo(parent, false);
      }
    }
    record.mbApplied = true;
  }
}

// --------------------------------------------------------------- requests

void SaveGame::RequestRestore(const String& name) { gPendingRestore = name; }

const String& SaveGame::GetPendingRestore() { return gPendingRestore; }

// ------------------------------------------------------------------ saving

namespace {

// A bool the set sees for the key, through its parents.
bool FindBool(PropertySet* set, const Symbol& key, bool& out) { return set->GetKeyValue<bool>(key, out, 1); }

// The agents a save records; the runtime sets of the others are marked so
// that they are not stored either.
void CollectAgents(SaveGame& save) {
  for (Agent* agent = Agent::GetAgentList().GetHead(); agent; agent = LinkedList<Agent, 0>::Next(agent)) {
    if (Scene* scene = agent->GetScene()) {
      if (!scene->FindAgentInfo(agent->GetNameSymbol())) continue;
      bool transient = false;
      if (PropertySet* props = agent->GetAgentProps().GetObject()) FindBool(props, kSceneTransientKey, transient);
      if ((scene->GetSaveFlags() & 1) || transient) {
        if (PropertySet* runtime = agent->GetRuntimeProps().GetObject())
          runtime->mPropertyFlags.mFlags |= kPropUnsavedRuntime;
        continue;
      }
    }
    SaveGame::AgentInfo record;
    record.mAgentName = agent->GetName();
    if (Node* node = agent->GetNode()) {
      record.mPosition = node->mLocalPos;
      record.mQuaternion = node->mLocalQuat;
      if (Node* parent = node->GetParent()) {
        record.mbAttached = true;
        if (Agent* owner = parent->GetAgent()) {
          record.mAttachedToAgent = owner->GetName();
          if (parent != owner->GetNode()) record.mAttachedToNode = parent->mName;
        }
      }
    }
    save.mAgentInfo.Append(record);
  }
}

// The runtime sets worth storing: runtime, not marked unsaved, and with a
// key of their own once the keys their parents repeat are gone (a lone
// visibility key equal to the start visibility does not count).
void CollectRuntimeSets(SaveGame& save) {
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!cache) return;
  std::vector<Handle<PropertySet>> sets;
  for (HandleObjectInfo* info = cache->GetFirstObjectInfo(); info != cache->GetNullRecord();
       info = cache->GetNextObjectInfo()) {
    if (info->GetTypeDescription() != GetMetaClassDescription<PropertySet>() || info->IsFailed()) continue;
    if (info->IsLoadable() && !info->IsLoaded()) continue;
    sets.emplace_back(info);
  }
  for (Handle<PropertySet>& handle : sets) {
    PropertySet* set = handle.GetObject();
    if (!set) continue;
    const int32_t flags = set->mPropertyFlags.mFlags;
    if (!(flags & PropertySet::kPropRuntime) || (flags & kPropUnsavedRuntime)) continue;
    set->RemoveRedundantKeys();
    const int own = set->GetNumKeys(false);
    if (own == 0) continue;
    bool visible = false, startVisible = false;
    if (own == 1 && FindBool(set, kRuntimeVisibleKey, visible) &&
        FindBool(set, kSceneStartVisibilityKey, startVisible) && visible == startVisible)
      continue;
    save.mRuntimePropNames.insert(handle.GetObjectName());
  }
}

// Stores one named set without its parents.
void WriteSetWithoutParents(const String& name, MetaStream& stream) {
  Handle<PropertySet> handle(name);
  PropertySet* set = handle.GetObject();
  PropertySet empty;
  if (!set) set = &empty;
  List<Handle<PropertySet>> parents;
  parents.swap(set->mParentList);
  PropertySet::ChangeLookups();
  SerializeSet(set, stream);
  parents.swap(set->mParentList);
  PropertySet::ChangeLookups();
}

void WriteLE32(FileInterface& file, uint32_t value) {
  const uint8_t le[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  file.Write(le, 4);
}

// Part 1, then the image and its trailer when asked and there is one, all
// in memory; the user folder swaps the file in whole.
bool WriteSaveFile(const String& fileName, bool withImage) {
  FileSysBase* fs = FileSysBase::Get();
  auto* userFolder = fs ? dynamic_cast<DirectoryWin32*>(fs->GetDirectory(FileSysBase::eUserDirectory)) : nullptr;
  if (!userFolder) return false;

  SaveGame save;
  save.mLuaDoFile = ScriptManager::GetCurrentScriptName();
  CollectAgents(save);
  CollectRuntimeSets(save);

  FileMemory file;
  MetaStream stream;
  if (!stream.ReadHeader(&file, eMetaStreamMode_Write)) return false;
  PerformMetaOperation(&save, GetMetaClassDescription<SaveGame>(), nullptr, eMetaOperation_Serialize, &stream);
  for (const String& name : save.mRuntimePropNames) WriteSetWithoutParents(name, stream);
  for (const String& name : save.mAdditionalPropNames) WriteSetWithoutParents(name, stream);
  const uint8_t reserved[SaveGame::kReservedBytes] = {};
  stream.WriteBytes(reserved, SaveGame::kReservedBytes);
  const bool errorBeforeClose = stream.HasError();
  if (!stream.Close() || errorBeforeClose || SaveGame::GetFaults().mFailStream) return false;

  if (withImage) {
    ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
    HandleObjectInfo* info = cache ? cache->FindCachedObject(kSaveImageName) : nullptr;
    auto* texture = info && info != cache->GetNullRecord() && info->IsLoaded()
                        ? static_cast<Z7Texture*>(info->GetObject())
                        : nullptr;
    if (texture && texture->HasImage()) {
      const uint32_t part1 = uint32_t(file.GetSize());
      file.Seek(0, 2);
      MetaStream image;
      image.ReadHeader(&file, eMetaStreamMode_Write);
      PerformMetaOperation(texture, GetMetaClassDescription<Z7Texture>(), nullptr, eMetaOperation_Serialize, &image);
      if (!image.Close() || image.HasError() || SaveGame::GetFaults().mFailImage) return false;
      file.Seek(0, 2);
      WriteLE32(file, part1);
      WriteLE32(file, SaveGame::kImageMagic);
    }
  }

  std::vector<uint8_t> bytes(size_t(file.GetSize()));
  file.CopyToBuffer(bytes.data());
  if (SaveGame::GetFaults().mFailReplace) return false;
  if (userFolder->ReplaceFile(fileName, bytes.data(), bytes.size())) return true;
  // The file is the meta stream's: its line, as the stream's own close
  // would print it (a name the folder refused has had its line).
  if (IsPlainFileName(fileName)) MetaStream::ReportUnwritable(fileName);
  return false;
}

} // namespace

bool SaveGame::Save(const String& name, bool withImage) {
  if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance()) cache->ManageMemory();
  SetStorageInUse(true);
  Platform* platform = GetPlatform();
  if (platform) platform->BeginSave();
  SetHardwareExitsEnabled(false);

  const String fileName = WithExtension(FileNamePart(name), "save");
  const bool ok = WriteSaveFile(fileName, withImage);
  if (ok) {
    if (ObjCacheMgr::Hooks().mSavePreferences) ObjCacheMgr::Hooks().mSavePreferences(true);
    FileSysBase* fs = FileSysBase::Get();
    const String path = fs->GetDirectoryPath(FileSysBase::eUserDirectory) + fileName;
    ConsoleHookPrint(0, "FileSystem", ("Created " + QuotedName(path) + ".\n").c_str());
  }
  // End-save runs on every path: the platform must not be left mid-save.
  if (platform) platform->EndSave();
  SetHardwareExitsEnabled(true);
  SetStorageInUse(false);
  return ok;
}

// ----------------------------------------------------------------- the image

namespace {

// The folder of that path: one on the search list, else a well-known one
// (the user folder need not be searched).
FileSys_Directory* FolderOf(FileSysBase* fs, const String& folderPath) {
  if (FileSys_Directory* found = fs->FindDirectory(folderPath)) return found;
  for (int slot = 0; slot < FileSysBase::kDirectorySlots; ++slot) {
    FileSys_Directory* directory = fs->GetDirectory(slot);
    if (directory && fs->GetDirectoryPath(slot).EqualsNoCase(folderPath)) return directory;
  }
  return nullptr;
}

// The cached texture of that name, made empty when missing, kept.
Handle<Z7Texture> CachedTexture(const String& name) {
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!cache) return Handle<Z7Texture>();
  HandleObjectInfo* info = cache->FindCachedObject(name);
  if (!info || info == cache->GetNullRecord())
    info = cache->AddCachedObject(name, new Z7Texture(), GetMetaClassDescription<Z7Texture>());
  info->SetPurgeable(true);
  return Handle<Z7Texture>(info);
}

} // namespace

void SaveGame::CacheImage() {
  Handle<Z7Texture> texture = CachedTexture(kSaveImageName);
  if (Z7Texture* t = texture.GetObject()) t->CaptureFrontBuffer();
}

bool SaveGame::ReadImage(FileInterface* file, Z7Texture& texture) {
  const int64_t size = file->GetSize();
  uint8_t trailer[8] = {};
  if (size < 8 || file->Seek(int32_t(size - 8), 0) != size - 8 || file->Read(trailer, 8) != 8) return false;
  const uint32_t offset =
      uint32_t(trailer[0]) | uint32_t(trailer[1]) << 8 | uint32_t(trailer[2]) << 16 | uint32_t(trailer[3]) << 24;
  const uint32_t magic =
      uint32_t(trailer[4]) | uint32_t(trailer[5]) << 8 | uint32_t(trailer[6]) << 16 | uint32_t(trailer[7]) << 24;
  // An offset past the trailer cannot start an image.
  if (magic != kImageMagic || int64_t(offset) > size - 8) return false;
  texture.Clear();
  if (file->Seek(int32_t(offset), 0) != int32_t(offset)) return false;
  MetaStream stream;
  const bool ok = stream.ReadHeader(file, eMetaStreamMode_Read) &&
                  ReadStoredObject(&texture, GetMetaClassDescription<Z7Texture>(), stream) != eMetaOpFailed &&
                  !stream.HasError();
  stream.Close();
  stream.ReportError();
  if (!ok) texture.Clear();
  return ok;
}

Handle<Z7Texture> SaveGame::LoadImage(const String& name) {
  Handle<Z7Texture> texture = CachedTexture(WithExtension(FileNamePart(name), "d3dtx"));
  FileSysBase* fs = FileSysBase::Get();
  if (!fs) return Handle<Z7Texture>();
  SetStorageInUse(true);
  String path = WithExtension(name, "save");
  // The folder named by the path opens the file itself: the search list
  // may hold another file of that name.
  FileSys_Directory* folder = fs->IsQualifiedPath(path) ? FolderOf(fs, diskpath::FolderPart(path)) : nullptr;
  FileInterface* file = folder ? folder->OpenFile(diskpath::FileNamePart(path), eFileModeRead) : nullptr;
  if (file) file->SetOwnerDirectory(folder);
  bool ok = file != nullptr;
  if (ok) {
    Z7Texture* t = texture.GetObject();
    ok = t && ReadImage(file, *t);
    fs->CloseFile(file);
  }
  SetStorageInUse(false);
  return ok ? texture : Handle<Z7Texture>();
}

// --------------------------------------------------------------- restoring

namespace {

void TearDownGame() {
  SaveGame::Hooks& hooks = SaveGame::GetHooks();
  if (hooks.mStopDialogs) hooks.mStopDialogs();
  Scene::CloseAllScenes();
  ScriptManager::DestroyState();
  SaveGame::ClearRuntimeProperties(false);
  if (hooks.mEndControllers) hooks.mEndControllers();
  if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance()) cache->UnloadAll();
}

} // namespace

bool SaveGame::ReadBody(MetaStream& stream, SaveGame& out, std::vector<std::unique_ptr<PropertySet>>& sets) {
  // As a load reads: what a damaged size makes a reader throw fails the read.
  ReadStoredObject(&out, GetMetaClassDescription<SaveGame>(), stream);
  if (stream.HasError() || !IsSafeSavedScriptName(out.mLuaDoFile)) return false;
  // Everything is read before anything is applied: a broken save changes
  // no set.
  const size_t count = out.mRuntimePropNames.size() + out.mAdditionalPropNames.size();
  for (size_t i = 0; i < count && !stream.HasError(); ++i) {
    sets.push_back(std::make_unique<PropertySet>());
    ReadStoredObject(sets.back().get(), GetMetaClassDescription<PropertySet>(), stream);
  }
  return !stream.HasError();
}

namespace {

bool ReadSave(const String& path) {
  // A restore is the player's own request, and the file may have changed
  // since: a refused save is named at each attempt, not once a run.
  refusedfiles::Forget(path);
  MetaStream stream;
  if (!stream.Open(path, eMetaStreamMode_Read, 0)) {
    // A header it cannot read; a missing save has said so.
    stream.ReportError();
    return false;
  }
  SaveGame& current = SaveGame::GetCurrent();
  current = SaveGame();
  SaveGame read;
  std::vector<std::unique_ptr<PropertySet>> stored;
  if (!SaveGame::ReadBody(stream, read, stored)) {
    if (!stream.HasError())
      ConsoleHookPrint(
          0, nullptr,
          ("Save game " + QuotedName(path) + " names the script " + QuotedName(read.mLuaDoFile) + "; not restored.\n")
              .c_str());
    stream.ReportError();
    return false;
  }
  const bool closed = stream.Close();

  size_t i = 0;
  for (const String& name : read.mRuntimePropNames) {
    PropertySet* from = stored[i++].get();
    if (!MayRestoreInto(name)) {
      ConsoleHookPrint(0, nullptr,
                       ("Save game set " + QuotedName(name) + " is not a runtime set; not restored.\n").c_str());
      continue;
    }
    Handle<PropertySet> handle = PropertySet::FindOrCreate(name);
    PropertySet* set = handle.GetObject();
    if (!set) continue;
    set->ClearKeys(false);
    set->mPropVersion = 0;
    ConsoleHookPrint(5, nullptr, ("Restored from save game:  " + name + "\n").c_str());
    set->TakeKeys(*from);
    set->mPropVersion = from->mPropVersion;
  }
  for (const String& name : read.mAdditionalPropNames) {
    PropertySet* from = stored[i++].get();
    if (!MayMergeInto(name)) {
      ConsoleHookPrint(0, nullptr,
                       ("Save game set " + QuotedName(name) + " may not be changed; not restored.\n").c_str());
      continue;
    }
    Handle<PropertySet> handle(name);
    ConsoleHookPrint(5, nullptr, ("Restored from save game:  " + name + "\n").c_str());
    if (PropertySet* set = handle.GetObject()) set->ImportKeyValues(from, false, false, HandleBase());
  }
  current = read;
  ScriptManager::SetBootScript(read.mLuaDoFile, true);
  return closed;
}

} // namespace

bool SaveGame::ProcessPendingRestore() {
  if (gPendingRestore.empty()) return false;
  TearDownGame();
  if (gPendingRestore.Extension() == "lua") {
    ScriptManager::SetBootScript(gPendingRestore, false);
    gPendingRestore.clear();
    return true;
  }
  SetStorageInUse(true);
  const String path = WithExtension(gPendingRestore, "save");
  // A bare name is a save of the user folder, which need not be searched.
  FileSysBase* fs = FileSysBase::Get();
  if (fs && !path.HasPathSeparator()) fs->SetCurrentDirectoryByIndex(FileSysBase::eUserDirectory);
  gPendingRestore.clear();
  // The whole restore is one file-system operation: the disk's outside
  // changes are taken in once, not again for each stored set's name check.
  DiskNameIndex::OperationScope operation;
  const bool ok = ReadSave(path);
  SetStorageInUse(false);
  return ok;
}
