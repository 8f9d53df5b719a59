#pragma once
// The running state of dialog elements inside one DialogInstance: a
// dialog with its stack of branches (the last active; a jump pushes, a
// branch that exits pops, so branches behave like called subroutines), a
// branch that plays its enter item, offers its items as choices and plays
// its exit item, and an item that picks and plays its exchanges. Each
// keeps its lasting state in a property set under "runtime_dialog_logic.prop"
// named by its element's mUID, so the state outlives the instance.
#include "animation/controller/PlaybackController.h"
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/TypeName.h"
#include "dialog/legacy/data/DialogDialog.h"
#include "dialog/legacy/data/DialogItem.h"
#include "meta/propertyset/PropertySet.h"
#include "render/device/Z7Texture.h"
#include "resource/Handle.h"

#include <cstdint>

class DialogInstance;

// What the three element instances share: the runtime property set and the
// element's own background chore.
template <class T>
class DialogBaseInstance {
public:
  // Described by name only: instances live for a run and are never stored.
  static void InitMetaClassDescription(MetaClassDescription&) {}

  DialogBaseInstance(const Ptr<T>& element, const String& name, int32_t dialogInstanceID, int32_t priority);
  virtual ~DialogBaseInstance();
  DialogBaseInstance(const DialogBaseInstance& other) = default;
  DialogBaseInstance& operator=(const DialogBaseInstance&) = delete;
  virtual void Suspend() {}
  virtual void Resume() {}

  // The instance's runtime set, made (parented to the element kind's
  // default set) on first use.
  PropertySet* GetState();
  bool HasState();
  // Trims the set to what differs from its parents; an empty set goes.
  void ReleaseState();
  // Starts the element's background chore once; whether it has one.
  bool EnterBackgroundChore();
  void ExitBackgroundChore();
  // Runs a script text; the results are dropped.
  static void ExecuteScript(const String& script);
  T* GetElement() const { return mpElement.Get(); }
  // The owning instance, when the manager still knows it.
  DialogInstance* GetDialogInstance() const;

  Ptr<T> mpElement;
  String mName;
  int32_t mDialogInstanceID = -1;
  bool mbBGChoreEntered = false;
  bool mbSuspended = false;
  int32_t mPriority = 0;
  bool mbBGChorePushed = false;
};

// The description's name carries the element kind's,
// "class DialogBaseInstance<class DialogItem>".
template <class T>
struct MetaTypeName<DialogBaseInstance<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class DialogBaseInstance", MetaTypeName<T>::value);
};

class DialogItemInstance : public DialogBaseInstance<DialogItem> {
public:
  static constexpr char kMetaTypeName[] = "class DialogItemInstance";
  DialogItemInstance(const Ptr<DialogItem>& item, const String& name, int32_t dialogInstanceID, int32_t priority);
  ~DialogItemInstance() override;
  DialogItemInstance(const DialogItemInstance&) = delete;

  bool CanPlay();
  void Play();
  void Update();
  void RequestAdvanceLine() { mbAdvanceLineRequested = true; }
  void SetChoreDone(bool done);
  void ChoreCompleted(PlaybackController& controller);
  // The finished flag; when set, the branch to jump to.
  bool GetBranchJump(String& jump) const;
  int32_t GetExchangeExitTrigger() const { return mExchangeExitTrigger; }
  int32_t GetCurrentExchangeIndex();
  void SetCurrentExchangeIndex(int32_t index);
  void SetVisible(bool visible);
  bool IsExchangePlayed(int32_t index);
  void SetExchangePlayed(int32_t index, bool played);
  int32_t CountVisibleExchanges();
  void CollectUnplayedExchanges(int32_t first, int32_t last, DArray<int32_t>& out);
  void StartShuffleCycle(int32_t excluded);
  bool AdvanceToNextExchange();
  bool EnsureCurrentExchange();
  // Back to the first exchange, a new shuffle, visible again.
  void Reset();
  String GetDisplayText();
  String GetFirstLineText();
  Handle<Z7Texture> GetTexture();
  bool IsChoreDone() const { return mbChoreDone; }
  bool IsFinished() const { return mbFinished; }
  PlaybackController* GetChoreController() const { return mpChoreController.Get(); }

private:
  void Exit();
  Ptr<DialogExchange> GetExchangeAt(int32_t index) const;
  bool ExchangePasses(int32_t index) const;
  // One of the candidates, by the runtime generator.
  static int32_t PickRandom(const DArray<int32_t>& candidates);
  void PlayRandomPick(const DArray<int32_t>& candidates);

  bool mbChoreDone = false;
  bool mbFinished = false;
  bool mbAdvanceLineRequested = false;
  bool mbStarted = false;
  bool mbExchangeBegun = false;
  String mBranchJump;
  Ptr<PlaybackController> mpChoreController;
  int32_t mExchangeExitTrigger = 0;
};

class DialogBranchInstance : public DialogBaseInstance<DialogBranch> {
public:
  static constexpr char kMetaTypeName[] = "class DialogBranchInstance";
  DialogBranchInstance(const Ptr<DialogBranch>& branch, const String& name, int32_t dialogInstanceID, int32_t priority);
  ~DialogBranchInstance() override;
  DialogBranchInstance(const DialogBranchInstance&) = delete;

  void Enter();
  void Update();
  void Exit();
  void SelectChoice(int32_t index);
  int32_t GetNumChoices() const { return mChoices.mSize; }
  String GetChoiceDispText(int32_t index);
  String GetChoiceFirstLine(int32_t index);
  Handle<Z7Texture> GetChoiceTexture(int32_t index);
  String GetChoiceName(int32_t index);
  Symbol GetChoiceUserdata(int32_t index);
  void StartItem(const Ptr<DialogItem>& item);
  void ResetItem(const Ptr<DialogItem>& item);
  void ClearChoices() { mChoices.Clear(); }
  void EndCurrentExchange();
  void LeaveForJump();
  void Suspend() override;
  void Resume() override;
  Ptr<DialogItem> FindEnterItem();
  Ptr<DialogItem> FindExitItem();
  Ptr<DialogItem> FindFallbackEnterItem();
  Ptr<DialogItem> FindFallbackExitItem();
  bool TestFallbackInput(int32_t input);
  void RequestJump(const String& branch) { mRequestedJumpBranch = branch; }
  DialogItemInstance* GetItemInstance() const { return mpItemInstance; }

  bool mbItemsReset = false;
  bool mbBegun = false;
  bool mbExitScriptRun = false;
  bool mbEnterItemDone = false;
  bool mbExitItemDone = false;
  int32_t mExitState = 0;
  int32_t mExitTrigger = 0;
  int32_t mExitAction = 0;
  String mJumpBranch;
  int32_t mItemKind = 0;
  DialogItemInstance* mpItemInstance = nullptr;
  DCArray<Ptr<DialogItem>> mChoices;
  String mRequestedJumpBranch;

private:
  Ptr<DialogItem> FirstListedItem(const DArray<int32_t>& ids, bool untested);
  Ptr<DialogItem> FirstFallbackItem(const DArray<int32_t>& ids, int32_t defaultInput);
  bool HasOrdinaryAvailableItem();
};

class DialogDialogInstance : public DialogBaseInstance<DialogDialog> {
public:
  static constexpr char kMetaTypeName[] = "class DialogDialogInstance";
  // Dialogs play their background chore at this priority, branches 20 apart
  // above it, items 10 above their branch.
  static constexpr int32_t kBasePriority = -998;
  static constexpr int32_t kBranchPriorityStep = 20;
  static constexpr int32_t kItemPriorityStep = 10;

  DialogDialogInstance(const Ptr<DialogDialog>& dialog, const String& name, int32_t dialogInstanceID, int32_t priority,
                       const String& startBranch);
  ~DialogDialogInstance() override;
  DialogDialogInstance(const DialogDialogInstance&) = delete;

  void Begin();
  void Update();
  void SetActiveBranch(const String& branch);
  DialogBranchInstance* GetActiveBranchInstance() const;
  void PopBranch();
  void DeleteBranchInstances();
  void EndCurrentExchange();
  void Suspend() override;
  void Resume() override;
  bool IsFinished() const { return mbFinished; }

  DCArray<DialogBranchInstance*> mBranchStack;
  bool mbFinished = false;

private:
  void PushBranch(const Ptr<DialogBranch>& branch);
  void Finish();
};

extern template class DialogBaseInstance<DialogDialog>;
extern template class DialogBaseInstance<DialogBranch>;
extern template class DialogBaseInstance<DialogItem>;
