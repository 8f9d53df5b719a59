#pragma once
#include "core/DCArray.h"
#include "core/FunctionBase.h"
#include "core/Periodic.h"
#include "core/String.h"
#include "core/UID.h"
// StripBracketedText and ExtractDelimitedText: the dialog runtime's line-
// text utilities are core's mark-up functions, used as they stand.
#include "core/runtime/TextMarkup.h"
#include "dialog/runtime/DlgExecutor.h"
#include "meta/MetaBuilder.h"
#include "resource/Handle.h"

#include <cstdint>
#include <functional>

class PropertySet;

// The node-graph dialog manager: the main executor, whose instances are
// the runs scripts start and address by id; the generator those ids come
// from; and a Periodic object, so the frame loop steps every run once per
// frame. It exists from engine start-up to shutdown when dialog system 2
// is in use, and registers the node, child and chain types meanwhile.
class DlgManager : public DlgExecutor, public UID::Generator, public Periodic {
public:
  // Bit of muBehaviorFlags: language alias chains are followed to their
  // end.
  static constexpr uint32_t kBehaviorEndlessLangAliasChain = 0x1;

  // One stop asked while the manager was updating, replayed after it.
  struct StopCommand {
    static constexpr char kMetaTypeName[] = "struct DlgManager::StopCommand";
    static void InitMetaClassDescription(MetaClassDescription&) {}

    int32_t miInstanceID = -1;
    bool mbRemoveNow = false;
    bool mbCallEndCallbacks = false;
  };

  DlgManager();
  ~DlgManager() override;

  // Start-up and shutdown; a second call does nothing.
  static void Initialize();
  static void Shutdown();
  // Scene closing and save-game restore: every run stops, then the
  // exchange chore agent remap is emptied. Nothing without a manager.
  static void Reset();

  // The one manager, or null when dialog system 2 is not running.
  static DlgManager* GetManager() { return spManager; }
  // The global dialog state set "all_dlg_state.prop", made empty and
  // registered when the cache has none.
  static Handle<PropertySet> GetStateProps();
  // Empties that set.
  static void ClearRuntimeState();
  // The node registered under the name in the dialog (the context's when
  // the handle is empty) when it passes the criteria; null otherwise.
  static DlgNode* FindNodeByName(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, Symbol name,
                                 const DlgNodeCriteria& criteria);

  // During the update the stop is recorded and carried out after it.
  void Stop(int32_t id, bool removeNow, bool callEndCallbacks) override;
  void PeriodicCall() override;
  // Takes, for every run in set order, the offered choices whose
  // conditions now hold (before the frame's update).
  void ApplyPendingChoices();

  bool mbInitialized = false;
  int32_t miPlaybackInstanceID = -1;
  uint32_t muBehaviorFlags = 0;
  bool mbUpdating = false;
  DCArray<StopCommand> mStopCommands;

protected:
  void OnInstanceStarted(const Ptr<DlgInstance>& instance) override;
  void OnInstanceEnded(const Ptr<DlgInstance>& instance) override;

private:
  void RunStopCommands();

  static inline DlgManager* spManager = nullptr;
};

// Calls from the dialog system into the engine above it, filled at
// start-up; an empty member does nothing.
struct DlgSystemHooks {
  // Chooses the language databases again (turning dialog system 2 on
  // changes which ones apply).
  std::function<void()> mSelectLanguageDatabase;
};
DlgSystemHooks& GetDlgSystemHooks();

// The dialog system's version, read once from "dialog_system_info.prop"
// ("Dialog System Version"; 1 when the file or key is missing).
bool IsDialogSystemVersion2();
void ResetDialogSystemVersionCache();
// Turns dialog system 2 on (the language databases are chosen again); the
// manager is made only at the next engine start.
void EnableDialogSystemVersion2();
// The preference callback's form: true turns it on, false does nothing.
void EnableDialogSystem2(bool on);
// Unloads the cached "runtime_dialog_logic.prop" set.
void ReleaseDialogLogicSet();
// The handle of "runtime_dialog_logic.prop", made empty when missing.
Handle<PropertySet> GetRuntimeDialogLogicProps();

// The node type of a name ("choices" ... "marker", case ignored); 19, a
// number no type has, for any other text.
int32_t DlgNodeTypeFromName(const String& name);
// The bit of node type n (1 to 17) in a node-type mask; 0 outside.
int32_t DlgNodeTypeBit(int32_t type);
