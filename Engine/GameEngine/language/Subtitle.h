#pragma once
// The record of one line while it plays: a Periodic on one global list,
// owned by the line's controller as object data. It watches the
// controller's effective contribution and tells the scripts through four
// callback lists when the line comes on and goes off and when a sequence
// of lines begins and ends; the scripts bind a display agent whose text
// object then follows the line's controller.
//
// Each subtitle is a Periodic of its own, so the frame calls it at its own
// place among the other per-frame objects (newest first): scripts see the
// order of its callbacks against those of the dialog UI, timed text or
// lip-sync made before or after it.
#include "core/FunctionBase.h"
#include "core/LinkedList.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "language/LanguageRes.h"
#include "language/LanguageResource.h"
#include "meta/MetaTypes.h"
#include "resource/Handle.h"

#include <cstdint>

class Agent;
class PlaybackController;

class Subtitle : public Periodic, public ListNode<Subtitle, 0> {
public:
  static constexpr char kMetaTypeName[] = "class Subtitle";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // mSequenceFlags
  static constexpr uint32_t kBeginsSequence = 0x1;
  static constexpr uint32_t kEndsSequence = 0x2;
  // The root controller's flag that lets silent lines show (branch-dialog
  // timed text and chores made for exchanges).
  static constexpr int32_t kShowSilentLines = 0x400000;

  Subtitle();
  // Never copied: a copy would share the list links and the controller's
  // completion callback.
  Subtitle(const Subtitle&) = delete;
  Subtitle& operator=(const Subtitle&) = delete;
  ~Subtitle() override;

  static LinkedList<Subtitle, 0>& GetList();

  void DisplayLanguageResource(Ptr<PlaybackController> controller, const Handle<LanguageResource>& line);
  void DisplayLanguageRes(Ptr<PlaybackController> controller, const Handle<LanguageRes>& line);
  void BindDisplayAgent(Agent* agent);
  // The jump happens at the next periodic call; without a controller the
  // request stays pending.
  void AdvanceToEnd() { mbAdvanceToEnd = true; }
  bool IsAdvancingToEnd() const { return mbAdvanceToEnd; }
  // Safe to call repeatedly.
  void Stop();
  void Update();
  void PeriodicCall() override { Update(); }

  Ptr<PlaybackController> GetPlaybackController() const { return mpController; }
  const Handle<LanguageRes>& GetLanguageResHandle() const { return mhLanguageRes; }
  const Handle<LanguageResource>& GetLanguageResourceHandle() const { return mhLanguageResource; }
  bool IsHidden() const;
  bool HasVisibleText() const;

  static Subtitle* FindByID(int32_t id);
  // Whose dialog instance is id and whose controller contributes.
  static Subtitle* FindActiveByDlgInstance(int32_t id);
  static void AdvanceShortestActive();
  static void StopAll();
  static void ResetSequences();
  static Set<String>& GetActiveSequences();
  // The scripts' callbacks, each called with the subtitle id (an int).
  static CallbackList& BeginSequenceCallbacks();
  static CallbackList& EndSequenceCallbacks();
  static CallbackList& CreateCallbacks();
  static CallbackList& DestroyCallbacks();
  // Every list emptied, each callback deleted.
  static void ClearCallbacks();
  static void CallCreateCallbacks(int32_t id);
  static void CallDestroyCallbacks(int32_t id);
  static void BeginSequence(int32_t id);
  static void EndSequence(int32_t id);
  // The id counter's next candidate (tests set it).
  static int32_t& NextIDCounter();

  Agent* mpDisplayAgent = nullptr;
  Ptr<PlaybackController> mpController;
  Handle<LanguageResource> mhLanguageResource;
  Handle<LanguageRes> mhLanguageRes;
  int32_t mSubtitleID = 0;
  int32_t mDlgInstanceID = -1;
  bool mbAdvanceToEnd = false;
  String mSequenceName;
  uint32_t mSequenceFlags = 0;
  // The controller's effective contribution seen at the previous periodic
  // call; 0 at construction and after Stop.
  float mLastContribution = 0.0f;

private:
  static int32_t NextID();
  void DisplayCommon(Ptr<PlaybackController> controller);
  void OnControllerCompleted(PlaybackController* controller);
  // Replaces a handle member, moving the one lock it holds.
  template <class T>
  static void SetLocked(Handle<T>& member, const Handle<T>& value);
};
