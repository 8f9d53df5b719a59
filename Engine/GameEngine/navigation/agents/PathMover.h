#pragma once
// The path mover: walks one agent along a path found on the walk boxes. It
// is an animation of one value ("absoluteNode", routed to the agent's
// mover) and a per-frame object: each frame it advances along the path at
// the speed the forward walk animation carries, turns the agent towards
// the direction of travel and writes the placement into its value; the
// animation side applies it under the path-mover controller. Object data of
// the agent's node under the empty Symbol, made on first use by the path
// script functions. Main thread only.
#include "animation/AnimationTypes.h"
#include "animation/controller/PlaybackController.h"
#include "animation/values/SingleValue.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Vector.h"

class Agent;
class Path;
class PathTo;
class WalkAnimator;
struct MetaClassDescription;

class PathMover : public Animation, public Periodic {
public:
  static constexpr char kMetaTypeName[] = "class PathMover";
  static void InitMetaClassDescription(MetaClassDescription& d);
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  PathMover();
  // A copy walks nothing and is bound to no agent; it keeps the source's
  // settings. A copy of every member would own the source's path (deleted
  // twice) and share its controllers and its place among the walk
  // animator's listeners.
  PathMover(const PathMover& other);
  PathMover& operator=(const PathMover&) = delete;
  ~PathMover() override;

  // The agent's mover, made when create is set; null otherwise.
  static PathMover* FromAgent(Agent* agent, bool create);

  Ptr<PlaybackController> PathToPos(const Vector3& destination);
  void SetAgent(const Ptr<Agent>& agent);
  void SetPath(Path* path);
  void SetForwardAnimation(Ptr<Animation> animation);
  void PeriodicCall() override;
  void UpdateTransform();
  bool IsPathing() const { return mpController && mpController->IsActive(); }
  Ptr<PlaybackController> GetController() const { return mpController; }
  Path* GetPath() const { return mpPath; }
  float GetDistanceRemaining() const;

  Ptr<Agent> mpAgent;
  Path* mpPath = nullptr; // owned
  WalkAnimator* mpWalkAnimator = nullptr;
  Ptr<Animation> mpForwardAnimation;
  Ptr<PlaybackController> mpController;
  PathTo* mpPathTo = nullptr;
  bool mbRun = false;
  float mScale = 1.0f;
  float mSpeed = 5.0f;
  float mDistanceAlongPath = 0.0f;
  float mMaxDistanceToTravel = 100000.0f;
  Quaternion mTargetRotation;
  SingleValue<Transform>* mpTransformValue = nullptr; // owned by the animation's value list
  Ptr<PlaybackController> mpForwardVelocityController;
  AnimationValueInterfaceBase* mpForwardVelocityValue = nullptr;

private:
  // Turns the target towards the flattened step of travel, remembering the
  // last few steps and their turns: along a straight piece the sampled step
  // wobbles in its last bits between a handful of values, and each turn
  // costs two square roots, three divisions, an arc tangent, a sine and a
  // cosine.
  void TurnTowards(Vector3 travel);
  struct RememberedTurn {
    Vector3 mTravel;
    Quaternion mRotation;
  };
  static constexpr int kRememberedTurns = 4;
  RememberedTurn mTurns[kRememberedTurns];
  int mTurnsKnown = 0;
  int mNextTurn = 0; // the oldest once all are known
};

// The forward (z) part of the translation the value under the controller
// places on top of the identity placement: 0 while the controller is not
// active.
float SampleForwardSpeed(AnimationValueInterfaceBase* value, const PlaybackController& controller);
