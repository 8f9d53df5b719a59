// Arbitrary bytes as a scene, a rule set, an input map or a branch dialog,
// loaded as a script's PreLoad loads a resource: through the resource
// cache by name (the type's own load, name and handle operations), then
// the resources it depends on (operation 13 through the handle). The
// dependents a file names are found among the staged sample's files (the
// module templates and property sets its scene's agents descend from, its
// other scenes, rule sets, input maps and dialogs), behind a folder in
// memory that holds the input. What loaded is checksummed and written
// again; then everything is unloaded for the next input.
//
// Input: the kind byte (mod 4: 0 ".scene", 1 ".rules", 2 ".imap", 3
// ".dlg"), then the file.
#include "FuzzStreams.h"
#include "MemoryFolder.h"
#include "QuietConsole.h"
#include "StartFolderGuard.h"
#include "app/input/InputMapper.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "dialog/legacy/data/DialogResource.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "scene/Rules.h"
#include "scene/Scene.h"

#include <cstdint>

namespace {

struct Game {
  ObjCacheMgr mCache;
  FileSysBase mFiles;
  MemoryFolder mInput{"\\fuzz\\"};
  DirectoryWin32 mSample{diskpath::ToEnginePath(SAMPLE_DATA_DIR "/"), false};

  Game() {
    mFiles.AddSearchDirectory(&mInput, false);
    mFiles.AddSearchDirectory(&mSample, false);
    mFiles.SetDirectory(FileSysBase::eGameDataDirectory, &mSample);
  }
};

Game& TheGame() {
  static Game* game = [] {
    InitMainThread();
    RegisterEngineTypes();
    QuietConsole();
    return new Game();
  }();
  return *game;
}

template <class T>
void Load(const char* name) {
  Handle<T> handle{String(name)};
  T* object = handle.GetObject();
  if (!object) return;
  handle_meta::LoadDependentResources(&handle, nullptr, nullptr, nullptr);
  fuzzstreams::ChecksumAndWriteBack(object, GetMetaClassDescription<T>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A scene's load makes the sample's folder current to read its dependents.
  const StartFolderGuard startFolder;
  Game& game = TheGame();
  if (size < 1) return 0;
  static const char* const kNames[] = {"fuzz.scene", "fuzz.rules", "fuzz.imap", "fuzz.dlg"};
  const int kind = data[0] % 4;
  game.mInput.Put(kNames[kind], data + 1, size - 1);
  switch (kind) {
    case 0: Load<Scene>(kNames[kind]); break;
    case 1: Load<Rules>(kNames[kind]); break;
    case 2: Load<InputMapper>(kNames[kind]); break;
    default: Load<DialogResource>(kNames[kind]); break;
  }
  game.mInput.Remove(kNames[kind]);
  // The next input starts from an empty cache, and its file's record (a
  // failed load stays failed) is made anew.
  game.mCache.UnloadAll();
  if (HandleObjectInfo* info = game.mCache.FindCachedObject(kNames[kind]); info && info != game.mCache.GetNullRecord())
    game.mCache.FlushCachedObject(info);
  PropertySet::FlushPendingCallbacks();
  return 0;
}
