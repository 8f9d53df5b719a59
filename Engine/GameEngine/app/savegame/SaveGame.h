#pragma once
// Save games: the ".save" file in the user folder, the frame loop's restore
// step, the placement of saved agents as they appear and the runtime
// property sets that travel with a save. docs/APP.md has the design notes;
// docs/FORMATS.md the file's bytes.
#include "core/DCArray.h"
#include "core/Quaternion.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "meta/MetaBuilder.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Z7Texture;
class MetaStream;
class FileInterface;

// Suspends (false) or resumes (true) the reset, power, channel and manual
// hardware exits: one step of each handler's enable count.
void SetHardwareExitsEnabled(bool enable);

class SaveGame {
public:
  static constexpr char kMetaTypeName[] = "class SaveGame";

  // The last 4 bytes of a save that carries an image ("EVAS" read as a
  // little-endian word); the 4 before them give the image stream's offset.
  static constexpr uint32_t kImageMagic = 0x53415645;
  // Bytes after the stored sets, kept for later use; never read.
  static constexpr uint32_t kReservedBytes = 255;

  struct AgentInfo {
    static constexpr char kMetaTypeName[] = "struct SaveGame::AgentInfo";
    static void InitMetaClassDescription(MetaClassDescription& d);

    String mAgentName;
    Vector3 mPosition;
    Quaternion mQuaternion;
    bool mbAttached = false;
    String mAttachedToAgent;
    Symbol mAttachedToNode;
    bool mbApplied = false; // not stored: a fresh record is still to be placed
  };

  static void InitMetaClassDescription(MetaClassDescription& d);

  String mLuaDoFile;
  DCArray<AgentInfo> mAgentInfo;
  Set<String> mRuntimePropNames;
  Set<String> mAdditionalPropNames;

  // ---- saving
  // Writes "<file-name part of name>.save" into the user folder as one
  // whole-file replacement: the old file stays untouched on any failure.
  static bool Save(const String& name, bool withImage);
  // Captures the last presented frame into the "SaveLoadImage.d3dtx"
  // texture.
  static void CacheImage();
  // The image stored at the end of a save named by a full path; an empty
  // handle when there is none.
  static Handle<Z7Texture> LoadImage(const String& name);

  // The image at the end of an open save file (the trailer's offset must
  // lie before the trailer); false leaves the texture empty.
  static bool ReadImage(FileInterface* file, Z7Texture& texture);

  // ---- restoring
  // A save's body: the record, then every stored set (runtime names, then
  // additional ones) into sets. False for a stream error or a saved script
  // name a restore may not start; nothing outside out and sets changes.
  static bool ReadBody(MetaStream& stream, SaveGame& out, std::vector<std::unique_ptr<PropertySet>>& sets);
  // A ".save" name to restore, or a ".lua" name to start a new game with,
  // taken by the next frame's restore step; a later request replaces it.
  static void RequestRestore(const String& name);
  static const String& GetPendingRestore();
  // The frame loop's restore step; false when nothing was pending or the
  // restore failed.
  static bool ProcessPendingRestore();
  // Places the agents of the current save game that exist now; the others
  // wait for a later frame.
  static void ApplyAgentInfo();
  // The save the last restore read (tests and the placement step).
  static SaveGame& GetCurrent();

  // ---- runtime property sets
  // Flushes the runtime sets only the cache holds and empties the others;
  // releaseAll also lifts every one's non-purgeable mark.
  static void ClearRuntimeProperties(bool releaseAll);
  // A runtime property set its agent's scene no longer keeps: its record
  // loses the non-purgeable mark and its last-used stamp, so the cache
  // evicts it at its next chance.
  static void ReleaseRuntimeProps(const Handle<PropertySet>& runtimeProps);
  // The same, flushed from the cache at once.
  static void FlushRuntimeProps(const Handle<PropertySet>& runtimeProps);

  // ---- the platform's save bracket (nothing in the engine calls these)
  static void BeginPlatformSave();
  static void EndPlatformSave();

  // ---- seams the engine fills at start-up; empty members do nothing
  struct Hooks {
    // The restore's teardown steps that live above this target: stopping
    // the dialogs, and ending and purging the playback controllers.
    std::function<void()> mStopDialogs;
    std::function<void()> mEndControllers;
  };
  static Hooks& GetHooks();

  // Test switches: fail the save at its stream, its image append or its
  // file replacement.
  struct Faults {
    bool mFailStream = false;
    bool mFailImage = false;
    bool mFailReplace = false;
  };
  static Faults& GetFaults();
};

// Script names a save may start (the restore tears the game down first):
// relative, no drive, no "..", no NUL or control character.
bool IsSafeSavedScriptName(const String& name);
