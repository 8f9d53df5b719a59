#pragma once
// The node instances that play a chore: the Chore node's and the
// Exchange node's. Both hold the playing chore's controller, pause, resume
// and stop it, and count as done at a crossfade point the chore marks.
#include "animation/controller/PlaybackController.h"
#include "core/Map.h"
#include "core/String.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "resource/Handle.h"

#include <cstdint>
#include <functional>

class Chore;
class DlgNodeChore;
class DlgNodeExchange;

class DlgNodeInstanceChorePlayer : public DlgNodeInstance {
public:
  // The key of the scene agent's control value that marks the crossfade
  // point (its last key).
  static constexpr char kCrossfadeValueName[] = "Chore Crossfade";

  DlgNodeInstanceChorePlayer(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node);
  // Gives up the controller's count only: a chore left at its crossfade
  // point plays on.
  ~DlgNodeInstanceChorePlayer() override;

  void Pause() override;
  // Plays the controller again only when it is paused.
  void Resume() override;
  // Stops and kills an unfinished chore, then lets go of the controller.
  void OnStop() override;
  // The chore to play (and to read the crossfade point from).
  virtual Handle<Chore> CreateChore() = 0;

  // mCrossfadeTime from the last key of the "Chore Crossfade" value of the
  // first resource of each ".scene" agent (a later agent wins); unchanged
  // when the chore has none.
  void ReadCrossfadeTime();
  // At the crossfade point: done, one priority up, faded out over what is
  // left of the chore.
  void UpdateCrossfade();

  Ptr<PlaybackController> mpController;
  float mCrossfadeTime = -1.0f;

protected:
  // The step every chore player shares but for the start: the visitors
  // (a node that is gone still visits), a stop request, the look-ahead
  // modes, which count (mode 3) and finish without playing, and the
  // playing state. True when the step is over with mState as its answer;
  // false at a run's first step, with the visit counted and mState done
  // unless the caller starts a chore.
  bool StepUnlessStarting();
  // A new controller becomes mpController and the chore's instance is
  // built under it; the dialog manager names this run as the playing one
  // meanwhile, so the lines the chore starts learn their run. prepare runs
  // on the controller before the instance is built, after after it.
  void CreateChoreInstance(Chore& chore, int32_t priority, const Map<String, String>* remap,
                           const std::function<void(PlaybackController&)>& prepare = {},
                           const std::function<void()>& after = {});
  // The playing state's step: the crossfade point, then completion (which
  // lets go of the controller through OnStop).
  void StepWhilePlaying();
};

class DlgNodeInstanceChore : public DlgNodeInstanceChorePlayer {
public:
  using DlgNodeInstanceChorePlayer::DlgNodeInstanceChorePlayer;
  void Accept(const Ptr<DlgContextVisitor>& visitor) override;
  int32_t Update() override;
  Handle<Chore> CreateChore() override;
  // Null when the node is gone or not a Chore node.
  DlgNodeChore* GetChoreNode() const;
};

class DlgNodeInstanceExchange : public DlgNodeInstanceChorePlayer {
public:
  // The object data under which a generated chore rides on its
  // controller, and the priority it plays at.
  static constexpr char kGeneratedChoreName[] = "Exchange-generated chore";
  static constexpr int32_t kGeneratedChorePriority = 9900;
  // Set on the controller before a stop kills it.
  static constexpr int32_t kStoppedByExchange = 0x100000;
  // Set on a generated chore's controller; subtitles consult it.
  static constexpr int32_t kGeneratedChoreFlag = 0x400000;

  using DlgNodeInstanceChorePlayer::DlgNodeInstanceChorePlayer;
  void Accept(const Ptr<DlgContextVisitor>& visitor) override;
  int32_t Update() override;
  // The chore player's stop, which also marks the controller and lets go
  // of a generated chore.
  void OnStop() override;
  // The node's own chore handle (empty for a generated chore).
  Handle<Chore> CreateChore() override;
  // Null when the node is gone or not an Exchange node.
  DlgNodeExchange* GetExchangeNode() const;
  // An empty chore in memory for a node that has lines (empty without
  // lines); the lines' speakers are looked up in the actor map, which
  // only loads it.
  Handle<Chore> GenerateTempChore();

private:
  void StartNodeChore(Chore& chore, float priority);
  void StartGeneratedChore();
};

// mPriority to the int a controller takes: the fraction dropped toward
// zero, clamped to the int range (NaN reads 0).
int32_t DlgExchangePriorityToInt(float priority);
