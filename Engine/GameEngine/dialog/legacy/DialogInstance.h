#pragma once
// One run of branch-dialog content under one instance id: an interactive
// dialog of a DialogResource (its branches, choices and jumps) or one solo
// item. The dialog manager creates it at a run request, starts it at its
// next step, updates it every frame and deletes it once it has finished.
// It keeps one dialog instance per dialog it has run, so continuing with a
// dialog it ran before resumes where that dialog stood, and the
// background chores of its elements by chore name with the stack of
// priorities they were requested at.
#include "animation/controller/PlaybackController.h"
#include "core/DArray.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/runtime/Callbacks.h"
#include "dialog/ids/DialogInstanceID.h"
#include "render/device/Z7Texture.h"
#include "resource/Handle.h"

#include <cstdint>

class DialogResource;
class DialogDialogInstance;
class DialogBranchInstance;
class DialogItemInstance;

class DialogInstance {
public:
  static constexpr char kMetaTypeName[] = "class DialogInstance";
  using InstanceID = DialogInstanceID;

  // One background chore: the priorities it was requested at (the last in
  // force) and its controller.
  struct BGChoreState {
    static constexpr char kMetaTypeName[] = "struct DialogInstance::BGChoreState";
    // Described by name only: the state lives for a run and is never stored.
    static void InitMetaClassDescription(MetaClassDescription&) {}
    DArray<int32_t> mPriorityStack;
    Ptr<PlaybackController> mChorePBC;
  };

  DialogInstance(const Function1<int32_t>::ByValue newChoice, const Handle<DialogResource>& resource);
  ~DialogInstance();
  DialogInstance(const DialogInstance&) = delete;
  DialogInstance& operator=(const DialogInstance&) = delete;

  void RunDialog(const String& dialog, const String& branch);
  void RunSoloItem(const String& item);
  void Update();
  // Calls the end callbacks with the id and marks the instance finished.
  void Stop();
  void NotifyNewChoices();
  // The branch the dialog enters the next time it runs.
  void SetActiveBranch(const String& dialog, const String& branch);
  DialogDialogInstance* CreateDialogInstance(const String& dialog, const String& startBranch);
  DialogDialogInstance* FindDialogInstanceByDialogName(const String& dialog);
  DialogDialogInstance* GetActiveDialogInstance();
  DialogBranchInstance* GetActiveBranchInstance();
  DialogItemInstance* GetCurrentItemInstance();
  DialogItemInstance* GetSoloItemInstance() { return mpSoloItemInstance; }
  bool IsSpoken() const { return mbSpoken; }
  void SetSpoken(bool spoken) { mbSpoken = spoken; }
  bool IsFinished() const { return mbFinished; }
  // The exchange of the current item is over (timed text ends it).
  void EndCurrentExchange();

  // The active branch's choices; the caller passes valid indices.
  int32_t GetNumChoices();
  String GetChoiceDispText(int32_t index);
  String GetChoiceFirstLine(int32_t index);
  String GetChoiceName(int32_t index);
  Handle<Z7Texture> GetChoiceTexture(int32_t index);
  Symbol GetChoiceUserdata(int32_t index);
  void SelectChoice(int32_t index);

  // Background chores by chore resource name.
  int32_t AddBGChore(const String& chore, int32_t priority);
  void RemoveBGChore(const String& chore);
  bool HasBGChore(const String& chore) const { return mBGChores.FindValue(chore) != nullptr; }
  void RemoveAllBGChores();
  void DeleteDialogInstances();

  const Handle<DialogResource>& GetResourceHandle() const { return mhDialogResource; }
  DialogResource* GetResource() const { return mhDialogResource.GetObject(); }
  CallbackList& GetEndCallbacks() { return mEndCallbacks; }
  const String& GetActiveDialogName() const { return mActiveDialogName; }

  bool mbSpoken = true;
  bool mbFinished = false;
  HandleLock<DialogResource> mhDialogResource;
  Function1<int32_t> mNewChoiceCallback;
  CallbackList mEndCallbacks;
  Map<String, DialogDialogInstance*> mDialogInstances;
  String mActiveDialogName;
  DialogItemInstance* mpSoloItemInstance = nullptr;
  InstanceID mInstanceID;
  Map<String, BGChoreState> mBGChores;

private:
  // Fades out or kills a chore's controller and forgets it.
  void EndBGChore(const String& chore);
};
