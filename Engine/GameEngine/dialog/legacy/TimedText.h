#pragma once
// Timed text: one dialog exchange without a chore of its own, shown line by
// line as subtitles, each line timed by its voice sound or by the length of
// its text, and the exchange ended on its dialog instance when the last line
// is over. Owned by the dialog UI, which deletes it once it is done.
//
// With the create-chores option the exchange plays as a generated chore
// instead; the generated chore holds none of the exchange's lines, so the
// exchange ends a frame after it starts.
#include "animation/controller/PlaybackController.h"
#include "core/Periodic.h"
#include "core/Ptr.h"

#include <cstdint>
#include <vector>

class Chore;
class DialogExchange;
class LanguageResource;
class Subtitle;
template <class T>
class Handle;

class TimedText : public Periodic {
public:
  // Option bits (TimedText::GetOptions): bit 0 plays a generated chore in
  // place of the lines (switched on by the scripts, never off).
  static constexpr uint8_t kOptionCreateChores = 0x1;
  // The process's one option byte, 0 at start.
  static uint8_t* GetOptions();

  // The priority of the generated chore's instance.
  static constexpr int32_t kChorePriority = 9900;

  TimedText(int32_t dialogInstanceID, const Ptr<DialogExchange>& exchange);
  ~TimedText() override;
  TimedText(const TimedText&) = delete;
  TimedText& operator=(const TimedText&) = delete;

  // Acts only once the current line (or the generated chore) is over.
  void PeriodicCall() override;
  // Bound to the controllers' completion lists.
  void OnControllerComplete(PlaybackController* controller);

  // The generated chore's controller (create-chores mode), counted.
  Ptr<PlaybackController> GetChoreController() const { return mpChoreController; }
  // A new unnamed chore in the resource cache, of length 0 (it receives no
  // resources); its own handle.
  static Handle<Chore> CreateChore(const Ptr<DialogExchange>& exchange);

  // The dialog UI's stop: the subtitle runs to its end, the generated
  // chore's controller completes (create-chores mode) and no further line
  // is shown.
  void Stop();

  int32_t GetDialogInstanceID() const { return mDialogInstanceID; }
  bool IsDone() const { return mbDone; }
  bool IsNextLineDue() const { return mbNextLineDue; }
  Subtitle* GetSubtitle() const { return mpSubtitle; }
  Ptr<PlaybackController> GetController() const { return mpController; }
  int32_t GetFirstTextLine() const { return mFirstTextLine; }
  int32_t GetLastTextLine() const { return mLastTextLine; }
  // The lines still to show, front first; an entry may be null (a line
  // whose language resource is missing).
  const std::vector<LanguageResource*>& GetWaitingLines() const { return mLines; }

private:
  void ShowNextLine();
  void EndExchange();
  void UnbindCompletion(PlaybackController& controller);

  Ptr<PlaybackController> mpController;
  Subtitle* mpSubtitle = nullptr; // owned
  std::vector<LanguageResource*> mLines;
  int32_t mNumLines = 0;
  bool mbNextLineDue = false;
  int32_t mDialogInstanceID = -1;
  int32_t mFirstTextLine = -1;
  int32_t mLastTextLine = -1;
  bool mbDone = false;
  Ptr<PlaybackController> mpChoreController;
};

// Plays the line's animation on its speaker (the actor map's agent for the
// line's prefix, through the dialog manager's chore agent remap) under the
// controller. False without a line, a speaker agent, its animation manager
// or an animation that loads.
bool PlayLanguageResourceAnimation(LanguageResource* line, Ptr<PlaybackController> controller);
