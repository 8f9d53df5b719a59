#pragma once
#include "core/DCArray.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Vector.h"

#include <cstdint>

class Agent;

// Physics movers: each moves one agent along a straight line or a parabola
// (optionally bouncing on the plane at height 0), as a per-frame object
// attached to the agent's node. Positions are in the node's parent space.
// Main thread only.
class Physics {
public:
  // End modes.
  static constexpr int32_t kEndAfterTime = 0;
  static constexpr int32_t kEndWhenStopped = 1;

  class State : public Periodic {
  public:
    static constexpr char kMetaTypeName[] = "class Physics::State";
    State() = default;
    // Takes the agent out of the moving list without callbacks.
    ~State() override;

    // start + velocity t + acceleration t^2 / 2 into mPos.
    void PositionAt(float t);
    void UpdateBounce(bool bounceNow);
    void PeriodicCall() override;

    Ptr<Agent> mpAgent;
    Vector3 mStartPos;
    Vector3 mPos;
    Vector3 mVelocity;
    Vector3 mAcceleration;
    int32_t mEndMode = 0;
    float mRestitution = 0.0f;
    float mDuration = 0.0f;
    float mStartTime = 0.0f;
    float mLastTime = 0.0f;
    float mElapsed = 0.0f;
    float mTimeToBounce = 0.0f;
    float mSegmentTime = 0.0f;
    bool mbApplyToNode = false;
    bool mbBounce = false;
    bool mbDone = false;
    // Stopped while a step or a done-moving callback ran: off its node and
    // the moving list, idle until the manager deletes it.
    bool mbRetired = false;
  };

  // Removes ended movers at the end of each frame walk. The one manager is
  // a static object, older than every other per-frame object.
  class Manager : public Periodic {
  public:
    Manager();
    void PeriodicCall() override;
    ~Manager() override;
  };

  static void MoveAgentToByTime(Agent* agent, const Vector3& target, float time, bool applyToNode, bool gravity);
  static void MoveAgentToBySpeed(Agent* agent, const Vector3& target, float speed, bool applyToNode, bool gravity);
  static void MoveAgentThroughByTime(Agent* agent, const Vector3& target, float time, bool applyToNode, bool gravity,
                                     int32_t endMode, bool bounce, float restitution);
  static void MoveAgentThroughBySpeed(Agent* agent, const Vector3& target, float speed, bool applyToNode, bool gravity,
                                      int32_t endMode, bool bounce, float restitution);
  static void MoveAgent(Agent* agent, const Vector3& velocity, const Vector3& acceleration, bool applyToNode,
                        int32_t endMode, float duration, bool bounce, float restitution);
  static void StopMovingAgent(Agent* agent, bool callDoneCallbacks);
  // Every mover leaves its agent and the moving list empties; with
  // callDoneCallbacks false nobody hears of it.
  static void StopAllMovingAgents(bool callDoneCallbacks);
  // The mover's position; (0, 0, 0) and a warning without one.
  static Vector3 GetMovingAgentPos(Agent* agent);
  // Appends a callback bound to the script global of that name.
  static void AddDoneMovingCallback(const String& functionName);
  static void CallDoneMovingCallbacks(const String& agentName);

  static const DCArray<Ptr<Agent>>& GetMovingAgents();
  // The agent's mover, or null.
  static State* GetState(Agent* agent);
};

// The physics binding area: the nine Physics... script functions.
void RegisterPhysicsScriptFunctions();
