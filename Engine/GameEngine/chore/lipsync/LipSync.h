#pragma once
// The key-driven lip-sync module: object data of the agent's node under
// the empty Symbol, attached to every agent descending from
// "module_lipsync.prop". A phoneme key set on "Phoneme" or "Phoneme
// Override" starts the phoneme's animation from the agent's "Phoneme Table"
// under a controller of its own, which the per-frame step fades in, holds
// and fades out along a Catmull-Rom curve. All phonemes of one table are
// mixed into one animation applied to the agent under a controller of
// priority 11000; "Phoneme Enable" turns that controller on and off.
#include "animation/AnimationTypes.h"
#include "animation/values/PhonemeKey.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>
#include <map>
#include <memory>

class Agent;
class PhonemeTable;
class PlaybackController;
struct MetaClassDescription;

class LipSync : public Periodic {
public:
  static constexpr char kMetaTypeName[] = "class LipSync";
  static constexpr const char* kTemplateName = "module_lipsync.prop";
  static void InitMetaClassDescription(MetaClassDescription& d);

  // The priority of a table's controller, and of the first key's phoneme.
  static constexpr int32_t kTablePriority = 11000;
  static constexpr int32_t kFirstKeyPriority = 11100;
  static constexpr int32_t kKeyPriorityStep = 100;

  // One phoneme's animation under its own controller (a child of the
  // table's), playing a key or waiting in the idle set.
  struct PhonemeInstance {
    PhonemeInstance* mpOlder = nullptr;
    PhonemeInstance* mpNewer = nullptr;
    Ptr<PlaybackController> mpController;
    Symbol mPhoneme;
    float mTime = 0.0f;
    float mFadeInTime = 0.0f;
    float mHoldTime = 0.0f;
    float mFadeOutTime = 0.0f;
    float mTargetContribution = 0.0f;
  };

  // Everything one phoneme table plays on the agent.
  struct TableEntry {
    TableEntry() = default;
    TableEntry(const TableEntry&) = delete;
    TableEntry& operator=(const TableEntry&) = delete;
    // Kills the table's controller and every instance's (a chore
    // resource's controller, flag 0x2, is left to its chore), then lets the
    // table go.
    ~TableEntry();

    // An idle instance of the phoneme mixed into mMixAnimation; null when
    // the table has no animation of the phoneme for the agent.
    PhonemeInstance* CreatePhonemeInstance(Symbol phoneme, const Ptr<Agent>& agent);
    // An idle instance of the phoneme (made when none waits) started and
    // put in front of the playing list; null when there is none.
    PhonemeInstance* Activate(Symbol phoneme, const Ptr<Agent>& agent);
    // Stops a playing instance and returns it to the idle set.
    void Deactivate(PhonemeInstance* instance);
    // Every playing instance, oldest first, along its envelope by dt.
    void Update(float dt);

    HandleLock<PhonemeTable> mhTable;
    Animation mMixAnimation;
    Ptr<PlaybackController> mpController;
    std::multimap<Symbol, PhonemeInstance*> mIdle;
    int32_t mActiveCount = 0;
    PhonemeInstance* mpOldest = nullptr;
    PhonemeInstance* mpNewest = nullptr;
  };

  // The envelope of a key at u (0..1) within one of its three phases: the
  // Catmull-Rom segment from p1 to p2.
  static float Envelope(float p0, float p1, float p2, float p3, float u);

  LipSync() = default;
  LipSync(const LipSync&) = delete;
  LipSync& operator=(const LipSync&) = delete;
  ~LipSync() override;

  // The module hook: a LipSync on the node of an agent descending from the
  // template.
  static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  // The template's keys with their defaults.
  static void CreateModuleProps(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool CreateModuleProps();
  static LipSync* FromAgent(Agent* agent);

  void SetAgent(const Ptr<Agent>& agent);
  void OnPhonemeKey(const PhonemeKey& key);
  void OnPhonemeTable(const Handle<PhonemeTable>& table);
  void OnEnable(const bool& on);
  // One frame of dt seconds: the entries' instances advance, quiet entries
  // that are not current go.
  void Update(float dt);
  void PeriodicCall() override;

  // Null for a table that does not load.
  TableEntry* CreateTableEntry(const Handle<PhonemeTable>& table);
  void ApplyTableEntry(TableEntry* entry);

  Ptr<Agent> mAgent;
  TableEntry* mCurrentTable = nullptr;
  std::map<String, std::unique_ptr<TableEntry>> mTables;
  int32_t mNextPriority = kFirstKeyPriority;
  PhonemeKey mCurrentKey;
  bool mbEnabled = true;
};

// Fills the two "module_lipsync.prop" rows of the module dispatcher.
void InstallLipSyncModules();
