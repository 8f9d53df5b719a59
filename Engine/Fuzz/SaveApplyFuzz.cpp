// Arbitrary bytes as a save in the user folder, restored by the frame
// loop's restore step: the game torn down, the record and every stored set
// read, the runtime sets restored, the additional sets merged into the
// game's own (the game folder holds "shipped_a.prop", a set it ships, and
// "game_prefs.prop" with its parent "prefs_base.prop"), the boot script
// named, then the agents placed. Whatever the bytes: nothing crashes, a
// refused save names no boot script, a restored one only a script a
// restore may start, and every set the save touched reads whole.
//
// Seeds: saves the engine wrote (the save-game reader's corpus), with the
// names of their sets and script changed in place.
#include "FuzzStreams.h"
#include "MemoryFolder.h"
#include "QuietConsole.h"
#include "app/savegame/SaveGame.h"
#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/Thread.h"
#include "core/Vector.h"
#include "meta/IntrinsicMeta.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/FileSysBase.h"
#include "script/ScriptManager.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// A set file of one int key, with a parent when one is named.
std::string SetFile(const char* key, int value, const char* parent) {
  PropertySet set;
  set.SetKeyValue<int>(Symbol(key), &value, true);
  if (parent) set.AddParent(Handle<PropertySet>(String(parent)), false);
  return WriteRootToBytes(&set, GetMetaClassDescription<PropertySet>());
}

struct Game {
  ObjCacheMgr mCache;
  FileSysBase mFiles;
  MemoryFolder mGame{"\\game\\"};
  MemoryFolder mUser{"\\user\\"};
  Handle<PropertySet> mGamePrefs;

  Game() {
    // As start-up places them: the user folder searched first.
    mFiles.AddSearchDirectory(&mGame, false);
    mFiles.AddSearchDirectory(&mUser, true);
    mFiles.SetDirectory(FileSysBase::eGameDataDirectory, &mGame);
    mFiles.SetDirectory(FileSysBase::eUserDirectory, &mUser);
    mGame.Put("prefs_base.prop", SetFile("volume", 3, nullptr));
    mGame.Put("game_prefs.prop", SetFile("difficulty", 2, "prefs_base.prop"));
    mGame.Put("shipped_a.prop", SetFile("a", 7, nullptr));
    // Loaded and kept, as start-up keeps it: a save may not change it or
    // any set above it.
    mGamePrefs = Handle<PropertySet>(String("game_prefs.prop"));
    if (!mGamePrefs.GetObject()) std::abort();
    mGamePrefs.GetHandleObjectInfo()->ModifyLockCount(1);
  }
};

Game& TheGame() {
  static Game* game = [] {
    InitMainThread();
    RegisterIntrinsicMetaOperations();
    QuietConsole();
    // The value types a stored key names by its hash.
    GetMetaClassDescription<Vector3>();
    GetMetaClassDescription<Quaternion>();
    GetMetaClassDescription<Color>();
    return new Game();
  }();
  return *game;
}

void ReadWhole(const String& name) {
  Handle<PropertySet> handle(name);
  if (PropertySet* set = handle.GetObject())
    fuzzstreams::ChecksumAndWriteBack(set, GetMetaClassDescription<PropertySet>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Game& game = TheGame();
  game.mUser.Put("fuzz.save", data, size);
  ScriptManager::SetBootScript(String(), false);
  SaveGame::RequestRestore("fuzz.save");
  const bool restoredOk = SaveGame::ProcessPendingRestore();
  SaveGame::ApplyAgentInfo();
  PropertySet::FlushPendingCallbacks();

  const SaveGame& restored = SaveGame::GetCurrent();
  const String& boot = ScriptManager::GetBootScript();
  if (!boot.empty() && (!restoredOk || !IsSafeSavedScriptName(boot))) std::abort();
  for (const String& name : restored.mRuntimePropNames) ReadWhole(name);
  for (const String& name : restored.mAdditionalPropNames) ReadWhole(name);
  ReadWhole("shipped_a.prop");
  ReadWhole("game_prefs.prop");

  // The next input starts from the same game.
  game.mUser.Remove("fuzz.save");
  SaveGame::GetCurrent() = SaveGame();
  SaveGame::ClearRuntimeProperties(true);
  // A merge marks the game's set as changed (non-purgeable); it is read
  // from its file again.
  game.mCache.ClearNonPurgeableMarks();
  game.mCache.UnloadAll();
  ScriptManager::SetBootScript(String(), false);
  PropertySet::FlushPendingCallbacks();
  return 0;
}
