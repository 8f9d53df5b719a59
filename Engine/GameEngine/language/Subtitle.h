#pragma once
// The record of one line while it plays: a Periodic on one global list,
// owned by the line's controller as object data. It watches the
// controller's effective contribution and tells the scripts through four
// callback lists when the line comes on and goes off and when a sequence
// of lines begins and ends; the scripts bind a display agent whose text
// object then follows the line's controller.
//
// Subtitles are not linked into the Periodic list one by one: a single
// listed entry runs UpdateAll, which steps every living subtitle in the
// order the list would (newest first) from a dense table, and calls Update
// only for a line whose contribution crossed zero or that was asked to
// advance. The table's entry holds what that test reads (the controller,
// the last contribution, the advance request), so a frame with many lines
// on screen and no edge costs a plain loop over their controllers.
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
  void AdvanceToEnd();
  bool IsAdvancingToEnd() const;
  // The controller's effective contribution seen at the previous periodic
  // call; 0 at construction and after Stop.
  float GetLastContribution() const;
  // Safe to call repeatedly.
  void Stop();
  void Update();
  void PeriodicCall() override { Update(); }
  // The frame's step of every living subtitle, newest first (the Periodic
  // order). A subtitle made during the pass waits for the next frame; one
  // destroyed during it is skipped.
  static void UpdateAll();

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
  String mSequenceName;
  uint32_t mSequenceFlags = 0;

  // A subtitle's record in the frame pass's table: the last contribution
  // and the advance request live here only; the controller is mpController
  // mirrored.
  struct PassEntry {
    PlaybackController* mpController = nullptr;
    Subtitle* mpSubtitle = nullptr; // null once destroyed during a pass
    float mLastContribution = 0.0f;
    bool mbAdvanceToEnd = false;
  };

private:
  // Entries move when the table grows or closes up: take a fresh reference
  // after anything that may make or destroy a subtitle.
  PassEntry& Entry() const;
  void SetController(Ptr<PlaybackController> controller);
  static void EnterPass(Subtitle* subtitle);
  static void LeavePass(Subtitle* subtitle);
  static void ClosePassHoles();
  int32_t mPassSlot = -1;

  static int32_t NextID();
  void DisplayCommon(Ptr<PlaybackController> controller);
  void OnControllerCompleted(PlaybackController* controller);
  // Replaces a handle member, moving the one lock it holds.
  template <class T>
  static void SetLocked(Handle<T>& member, const Handle<T>& value);
};
