#include "navigation/agents/PathMover.h"

#include "animation/agents/AnimationManager.h"
#include "core/ConsoleHook.h"
#include "core/Timer.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "navigation/Path.h"
#include "navigation/WalkBoxes.h"
#include "navigation/agents/PathTo.h"
#include "navigation/agents/WalkAnimator.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace {

using ForwardListener = Method1<PathMover, Ptr<Animation>, Ptr<PathMover>>;

float SceneScale(const Ptr<Agent>& agent) {
  if (!agent) return 1.0f;
  Scene* scene = agent->GetScene();
  return scene ? scene->mTimeScale : 1.0f;
}

} // namespace

float SampleForwardSpeed(AnimationValueInterfaceBase* value, const PlaybackController& controller) {
  const Transform base;
  if (!controller.IsActive()) return base.mTrans.z;
  ComputedValue<Transform> s;
  EvaluateWalkTransform(value, controller.GetTime(), s);
  const float c = controller.mContribution;
  // Only the forward lane is wanted: the turn still has to be blended, as
  // it carries the additive translation, but not composed.
  const float z = base.mTrans.z + (s.mValue.mTrans.z - base.mTrans.z) * (s.mTranslationContribution * c);
  const float turnWeight = s.mRotationContribution * c;
  const Quaternion& turn = s.mValue.mRot;
  // A forward value without an additive part (the usual walk) leaves the
  // turn nothing to carry: any finite rotation turns a translation of +0
  // into +0 lanes, and the blend from the identity is finite while the
  // weight and the turn are moderate.
  const Vector3& additive = s.mAdditiveValue.mTrans;
  if ((std::bit_cast<uint32_t>(additive.x) | std::bit_cast<uint32_t>(additive.y) |
       std::bit_cast<uint32_t>(additive.z)) == 0 &&
      std::fabs(turnWeight) <= 1e6f && std::fabs(turn.x) <= 1e6f && std::fabs(turn.y) <= 1e6f &&
      std::fabs(turn.z) <= 1e6f && std::fabs(turn.w) <= 1e6f)
    return z + 0.0f;
  Quaternion rotation;
  base.mRot.SlerpTo(turn, turnWeight, rotation);
  return z + rotation.Rotate(additive).z;
}

void PathMover::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[9]{};
  // The path is a plain pointer the mover owns: described like the other
  // object pointers, as a type that is never stored. The facing the agent
  // turns towards is run-time state only.
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<PathMover, Animation>("Baseclass_Animation"), META_MEMBER(PathMover, mpAgent),
                  MetaMemberRow{"mpPath", int32_t(offsetof(PathMover, mpPath)), GetMetaClassDescription<Ptr<PtrBase>>},
                  META_MEMBER(PathMover, mpController), META_MEMBER(PathMover, mbRun), META_MEMBER(PathMover, mScale),
                  META_MEMBER(PathMover, mSpeed), META_MEMBER(PathMover, mDistanceAlongPath),
                  META_MEMBER(PathMover, mMaxDistanceToTravel)});
}

MetaClassDescription* PathMover::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<PathMover>();
}

PathMover::PathMover() {
  mpTransformValue = new SingleValue<Transform>();
  mpTransformValue->mName = Symbol("absoluteNode");
  mpTransformValue->mValue = Transform();
  // Kind 4 routes the value to the agent's mover, which places the node.
  mpTransformValue->SetValueKind(4);
  mpTransformValue->mFlags |= 0x80000u;
  mValues.Append(Ptr<AnimationValueInterfaceBase>(mpTransformValue));
}

PathMover::PathMover(const PathMover& other) : PathMover() {
  mbRun = other.mbRun;
  mScale = other.mScale;
  mSpeed = other.mSpeed;
  mMaxDistanceToTravel = other.mMaxDistanceToTravel;
  mTargetRotation = other.mTargetRotation;
}

PathMover::~PathMover() {
  // Looked up again: the walk animator may have gone first with the node.
  if (WalkAnimator* walker = WalkAnimator::FromAgent(mpAgent.Get()); walker && walker == mpWalkAnimator) {
    ForwardListener probe(this, &PathMover::SetForwardAnimation);
    walker->mForwardAnimListeners.RemoveFirstEqual(probe);
  }
  mpWalkAnimator = nullptr;
  SetPath(nullptr);
  mpForwardVelocityController = nullptr;
  mpController = nullptr;
  mpForwardAnimation = nullptr;
  mpAgent = nullptr;
}

PathMover* PathMover::FromAgent(Agent* agent, bool create) {
  Node* node = agent ? agent->GetNode() : nullptr;
  return node ? node->GetObjData<PathMover>(Symbol(), create) : nullptr;
}

void PathMover::SetAgent(const Ptr<Agent>& agent) {
  if (agent == mpAgent) return;
  mpAgent = agent;
  Node* node = agent ? agent->GetNode() : nullptr;
  if (!node) return;
  node->GetAnimationManager(Symbol(), true)->mpAgent = agent;
  mpWalkAnimator = WalkAnimator::FromAgent(agent.Get());
  if (mpWalkAnimator) {
    SetForwardAnimation(mpWalkAnimator->GetForwardAnimation());
    mpWalkAnimator->mForwardAnimListeners.PushBack(new ForwardListener(this, &PathMover::SetForwardAnimation));
  }
  mpPathTo = PathTo::FromAgent(agent.Get());
}

void PathMover::SetForwardAnimation(Ptr<Animation> animation) {
  if (animation == mpForwardAnimation) return;
  if (mpForwardVelocityController) {
    mpForwardVelocityController->Kill();
    mpForwardVelocityController = nullptr;
  }
  mpForwardVelocityValue = nullptr;
  mpForwardAnimation = animation;
  if (!animation) return;
  mpForwardVelocityController = new PlaybackController;
  PlaybackController* c = mpForwardVelocityController.Get();
  c->SetName(Symbol((mpAgent ? mpAgent->GetName() : String()) + " - Path mover forward velocity controller"));
  c->SetFlag(PlaybackController::kLooping);
  c->SetLength(animation->mLength);
  c->Play();
  c->SetScene(mpAgent ? mpAgent->GetScene() : nullptr);
  mpForwardVelocityValue =
      animation->FindAnimatedValue(Symbol("relativeNode"), GetMetaClassDescription<Transform>(), 0);
}

Ptr<PlaybackController> PathMover::PathToPos(const Vector3& destination) {
  const bool wasWalking = mpPath != nullptr;
  SetPath(nullptr);
  Agent* agent = mpAgent.Get();
  Node* node = agent ? agent->GetNode() : nullptr;
  if (!node) return nullptr;
  Handle<WalkBoxes> boxes;
  if (PropertySet* props = agent->mhAgentProps.GetObject())
    props->GetKeyValue(Symbol("Walk Animator - Walk Boxes"), boxes, 1);
  if (!boxes.GetObject() && agent->GetScene()) boxes = agent->GetScene()->GetWalkBoxes();
  WalkBoxes* walkBoxes = boxes.GetObject();
  if (!walkBoxes) return nullptr;
  auto* path = new Path();
  path->mhWalkBoxes = boxes;
  if (mpPathTo) {
    mMaxDistanceToTravel = mpPathTo->mMaxPathLength;
    if (!mpPathTo->mEnablePathing) {
      delete path;
      return nullptr;
    }
  }
  const Vector3 start = node->GetGlobalPosition();
  if (!walkBoxes->FindPath(start, destination, 0.0f, *path, true) || !(path->GetLength() > 0.0f)) {
    ConsoleHookPrint(2, nullptr, "PathMover::PathToPosFailed to find path...\n");
    delete path;
    return nullptr;
  }
  mpController = new PlaybackController;
  PlaybackController* c = mpController.Get();
  c->SetName(Symbol(agent->GetName() + " - Path mover controller"));
  c->SetScene(agent->GetScene());
  // Dropping the script's reference must not stop the walk.
  c->SetFlag(PlaybackController::kNoLeakCheck);
  c->SetPriority(WalkAnimator::GetWalkPriority(0));
  node->GetAnimationManager(Symbol(), true)->ApplyAnimation(mpController, Ptr<Animation>(this), -1);
  SetPath(path);
  UpdateTransform();
  c->SetLength(1.0f);
  c->SetFlag(PlaybackController::kLooping);
  c->Play();
  // A redirected walk takes its first step at once rather than standing
  // still for a frame.
  Ptr<PlaybackController> result = mpController;
  if (wasWalking) PeriodicCall();
  return result;
}

void PathMover::SetPath(Path* path) {
  if (mpPath) {
    if (mpPathTo && mDistanceAlongPath > 0.0f)
      if (PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr) {
        const float total = mDistanceAlongPath + mpPathTo->mDistanceTraveled;
        props->SetKeyValue(Symbol("Distance Traveled"), &total, true);
      }
    delete mpPath;
    mpPath = nullptr;
    if (mpController) mpController->Stop();
  }
  mpPath = path;
  if (path) {
    mDistanceAlongPath = 0.0f;
  } else if (mpController) {
    Ptr<PlaybackController> ending = mpController;
    mpController = nullptr;
    ending->Kill();
  }
}

float PathMover::GetDistanceRemaining() const { return mpPath ? mpPath->GetLength() - mDistanceAlongPath : 0.0f; }

void PathMover::PeriodicCall() {
  const float dt = FrameClock::GetFrameTime() * SceneScale(mpAgent);
  if (!mpPath) return;
  if (!(mpPath->GetLength() > mDistanceAlongPath) || !(mMaxDistanceToTravel > mDistanceAlongPath)) {
    SetPath(nullptr);
    return;
  }
  if (mpForwardVelocityValue && mpForwardVelocityController) {
    PlaybackController* velocity = mpForwardVelocityController.Get();
    velocity->SetTime(velocity->GetTime() + dt);
    if (mpWalkAnimator) mpWalkAnimator->ForceForwardActive(true);
    const float forward = SampleForwardSpeed(mpForwardVelocityValue, *velocity);
    mSpeed = (mpController ? mpController->GetEffectiveTimeScale() : 1.0f) * forward;
    if (mpWalkAnimator) mpWalkAnimator->ForceForwardActive(false);
  } else {
    mSpeed = 1.0f;
  }
  mDistanceAlongPath += dt * mSpeed * mScale;
  if (mDistanceAlongPath > mMaxDistanceToTravel) mDistanceAlongPath = mMaxDistanceToTravel;
  if (mDistanceAlongPath < 0.0f) mDistanceAlongPath = 0.0f;
  UpdateTransform();
}

void PathMover::TurnTowards(Vector3 travel) {
  // Compared bit for bit: the turn of a direction equal in value but not in
  // bits (a signed zero) may differ. Which one matches changes from frame to
  // frame, so all are compared without a branch each.
  const uint32_t x = std::bit_cast<uint32_t>(travel.x), y = std::bit_cast<uint32_t>(travel.y),
                 z = std::bit_cast<uint32_t>(travel.z);
  int found = -1;
  for (int i = 0; i < kRememberedTurns; ++i) {
    const Vector3& known = mTurns[i].mTravel;
    const uint32_t differ = (std::bit_cast<uint32_t>(known.x) ^ x) | (std::bit_cast<uint32_t>(known.y) ^ y) |
                            (std::bit_cast<uint32_t>(known.z) ^ z);
    found = differ == 0 && i < mTurnsKnown ? i : found;
  }
  if (found >= 0) {
    mTargetRotation = mTurns[found].mRotation;
    return;
  }
  Vector3 d = travel;
  float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (length >= 1e-20f) {
    d = d / length;
    length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  }
  // Too short a step, or one the turn does not take, leaves the target as
  // it is; only taken turns are remembered.
  if (!(length > 0.01f) || !Quaternion::TakesDirection(d)) return;
  mTargetRotation.SetFromDirection(d);
  RememberedTurn& slot = mTurns[mNextTurn];
  slot.mTravel = travel;
  slot.mRotation = mTargetRotation;
  mNextTurn = (mNextTurn + 1) % kRememberedTurns;
  if (mTurnsKnown < kRememberedTurns) ++mTurnsKnown;
}

void PathMover::UpdateTransform() {
  if (!mpPath) return;
  const Vector3 p = mpPath->GetPositionAtDistance(mDistanceAlongPath);
  const Vector3 q = mpPath->GetPositionAtDistance(mDistanceAlongPath + 0.01f);
  Vector3 travel = q - p;
  travel.y = 0.0f;
  TurnTowards(travel);
  Quaternion rotation = mTargetRotation;
  if (Node* node = mpAgent ? mpAgent->GetNode() : nullptr) {
    const Quaternion current = node->GetGlobalQuaternion();
    const float rate = mpWalkAnimator ? mpWalkAnimator->GetTurnDampen() : 12.5f;
    const float t = std::min(FrameClock::GetFrameTime() * rate, 1.0f);
    Quaternion::Slerp(rotation, current, mTargetRotation, t);
  }
  mpTransformValue->mValue = Transform(rotation, p);
}
