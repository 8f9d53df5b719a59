#include "resource/DependencyLoader.h"

#include "core/Set.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "resource/Handle.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DiskPath.h"

#include <cstring>

namespace {

using NameList = DCArray<String>;

// The names being loaded by some list right now, made on first use.
Set<String>& NamesBeingLoaded() {
  static Set<String> sNames;
  return sNames;
}

int ReleaseNames(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
  static_cast<DependencyLoader<1>*>(object)->Reset();
  return eMetaOpDone;
}

} // namespace

void DependencyLoader<1>::Reset() { SetNames(nullptr); }

void DependencyLoader<1>::SetNames(NameList* names) {
  NameList* old = mpResNames;
  mpResNames = names;
  if (old && old != names) GetMetaClassDescription<NameList>()->Delete(old);
}

void DependencyLoader<1>::LoadDependentResources() const {
  if (!mpResNames) return;
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  Set<String>& loading = NamesBeingLoaded();
  for (int32_t i = 0; i < mpResNames->size(); ++i) {
    const String name = (*mpResNames)[i];
    // A name that could leave the game's folders (a leading separator, a
    // drive, a ".." folder, a NUL) is skipped as a name the cache cannot
    // find is, without a word; any other name is looked up as it stands.
    if (!StaysInFolder(name)) continue;
    if (!cache || !loading.insert(name).second) continue;
    MetaClassDescription* type = MetaClassDescription::FindByExtension(name.Extension().c_str());
    HandleObjectInfo* info = type ? cache->FindOrCreateHandleObjectInfo(name, type) : nullptr;
    if (info && info != cache->GetNullRecord()) {
      HandleBase handle(info);
      info->EnsureIsLoaded(String());
    }
    loading.erase(name);
  }
}

int DependencyLoader<1>::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                 void* userData) {
  auto& loader = *static_cast<DependencyLoader<1>*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  MetaClassDescription* nameList = GetMetaClassDescription<NameList>();
  if (stream.IsWriting()) {
    const char mark = loader.mpResNames ? '1' : '0';
    stream.WriteBytes(&mark, 1);
    if (!loader.mpResNames) return eMetaOpDone;
    uint64_t hash = nameList->mTypeHash;
    stream.WriteBytes(&hash, sizeof hash);
    return PerformMetaOperation(loader.mpResNames, nameList, nullptr, eMetaOperation_Serialize, &stream);
  }

  // What was held gives way to what the stream holds, a list or none.
  loader.Reset();
  bool hasList = false;
  if (!ReadFlagCharacter(stream, hasList)) return eMetaOpFailed;
  if (!hasList) return eMetaOpDone;
  uint64_t hash = 0;
  if (stream.ReadBytes(&hash, sizeof hash) != sizeof hash) {
    stream.SetError();
    return eMetaOpFailed;
  }
  // Without a type that makes the list there is no telling where it ends.
  MetaClassDescription* listType = MetaClassDescription::FindByHash(hash);
  void* list = listType ? listType->New() : nullptr;
  if (!list) {
    stream.SetError("a dependency list of an unknown type");
    return eMetaOpFailed;
  }
  const int read = PerformMetaOperation(list, listType, nullptr, eMetaOperation_Serialize, &stream);
  auto* names = static_cast<NameList*>(listType->CastToBaseClass(list, nameList));
  if (!names || read == eMetaOpFailed || stream.HasError()) {
    listType->Delete(list);
    return read == eMetaOpFailed || stream.HasError() ? eMetaOpFailed : eMetaOpDone;
  }
  loader.SetNames(names);
  loader.LoadDependentResources();
  return eMetaOpDone;
}

void DependencyLoader<1>::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaOperationDescription sOps[2]{};
  d.mFlags |= kTypeFlag;
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, MetaOperation_Serialize}, {17, ReleaseNames}});
  // The stored form is at least the flag character.
  MetaDeclareMinSerializedBytes(MetaOperation_Serialize, 1);
}
