#pragma once
// A playing chore: one instance per controller that plays a chore, with an
// agent instance for every agent track it could bind to a world agent. The
// controller owns the instance (its object data under the empty name); the
// frame loop updates the agent instances of every active instance, and the
// controller's completion lets the instance go.
#include "chore/Chore.h"
#include "core/LinkedList.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "resource/Handle.h"

#include <cstdint>
#include <functional>

class Agent;
class ChoreAgent;
class ChoreAgentInst;
class PlaybackController;
struct MetaClassDescription;

// What chores reach above them (filled at start-up; empty, nothing happens).
struct ChoreHooks {
  // Every navigation camera gets its reset request (NavCam::ResetAll).
  std::function<void()> mResetNavCams;
  // The agent's walk animator measures no motion at its next step.
  std::function<void(Agent& agent)> mSuppressNextMotion;
};
ChoreHooks& GetChoreHooks();

class ChoreInst : public ListNode<ChoreInst, 0> {
public:
  static constexpr char kMetaTypeName[] = "class ChoreInst";
  static void InitMetaClassDescription(MetaClassDescription&) {}

  // Empty, appended to the list of instances.
  ChoreInst();
  ChoreInst(const ChoreInst&) = delete;
  ChoreInst& operator=(const ChoreInst&) = delete;
  // Kills a controller it still has, deletes its agent instances and
  // leaves the list.
  ~ChoreInst();

  static LinkedList<ChoreInst, 0>& GetInstances();
  static const Map<String, String>& GetDefaultAgentRemap();
  static void SetDefaultAgentRemap(const Map<String, String>& remap);
  // The per-frame pass: the sync values of every agent instance of every
  // instance whose controller is active.
  static void UpdateAll();
  // The instance attached to the controller, or null.
  static ChoreInst* FromController(PlaybackController& controller);

  void SetChore(HandleObjectInfo* info);
  void SetController(PlaybackController* controller);
  void Build(const Map<String, String>* remap);
  ChoreAgentInst* AddAgentInst(ChoreAgent* track, Agent* agent);
  ChoreAgentInst* FindAgentInst(const Agent* agent) const;
  ChoreAgentInst* FindAgentInstByName(const String& name) const;
  String GetRemappedAgentName(const String& name) const;
  Chore* GetChore() const { return mhChore.IsEmpty() ? nullptr : mhChore.GetObject(); }
  void PlaybackCompleted(PlaybackController& controller);

  HandleLock<Chore> mhChore;
  Ptr<PlaybackController> mpController;
  Map<String, String> mAgentRemap;
  LinkedList<ChoreAgentInst, 0> mAgentInsts;
};

// The entry of a keyframed value's samples current at time t: the sample
// at t, or the one before, the first before all and the last after all;
// null without samples. Sample is any type whose first field is its time.
template <class Sample>
const Sample* FindSampleAtTime(float t, const DCArray<Sample>& samples) {
  const int32_t n = samples.size();
  if (n == 0) return nullptr;
  for (int32_t i = 0; i < n; ++i) {
    const float at = samples[i].mTime;
    if (t <= at) {
      if (t == at || i == 0) return &samples[i];
      return &samples[i - 1];
    }
  }
  return &samples[n - 1];
}

// One of n choices from a draw r of the runtime generator (0 .. 32767),
// computed in single precision as the voice tracks and palettes pick.
inline int32_t ChooseRandomIndex(int32_t n, int32_t r) {
  const int32_t u = int32_t(float(n) * (float(r) / 32767.0f));
  return u < n - 1 ? u : n - 1;
}

// The pick with the product taken first, n × r / 32767, as palettes choose
// their resources. The two round apart from 151 choices on: for 151 and the
// draw 6727 the product is exactly 31 × 32767, which this answers, while the
// quotient first rounds 6727 / 32767 down and gives 30.
inline int32_t ChooseScaledIndex(int32_t n, int32_t r) {
  const int32_t u = int32_t(float(n) * float(r) / 32767.0f);
  return u < n - 1 ? u : n - 1;
}

// Start-up: chores' slots of the navigation camera and of the controller
// script area.
void InstallChoreHooks();
