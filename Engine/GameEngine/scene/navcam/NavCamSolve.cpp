// The per-frame step of the navigation cameras and the solve: where the
// camera should stand, look and how wide, moved part of the way there.
#include "core/ConsoleHook.h"
#include "core/Timer.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"
#include "scene/navcam/NavCam.h"

#include <algorithm>
#include <cmath>

namespace {

// The camera's forward axis; FindClosestAnimationTime likewise treats positive z in camera space
// as in front.
const Vector3 kForward(0.0f, 0.0f, 1.0f);

// The camera pose a transform track gives at time: the absolute transform
// followed by the additive one.
Transform EvaluatePose(AnimationValueInterfaceBase& track, float time) {
  ComputedValue<Transform> out;
  out.mValue.mRot = Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
  track.ComputeValue(&out, time, kDefaultContributions.data());
  const Transform& a = out.mValue;
  const Transform& b = out.mAdditiveValue;
  // The additive part is applied in the absolute part's frame: with an identity absolute rotation
  // at the origin, an additive translation of (1,0,0) puts the camera at (1,0,0).
  return Transform(a.mRot * b.mRot, a.mTrans + a.mRot.Rotate(b.mTrans));
}

// The rotation that looks from position at lookAt without roll: the
// camera's node is placed and turned for the question and put back.
Quaternion LookRotation(Node& node, const Vector3& position, const Vector3& lookAt) {
  const Vector3 savedPos = node.mLocalPos;
  const Quaternion savedQuat = node.mLocalQuat;
  Node* parent = node.GetParent();
  // The world position is turned into the parent's space because FacePosition works from the
  // node's local placement.
  node.SetLocalPosition(parent ? parent->GetGlobalTransform().ToLocal(position) : position);
  node.FacePosition(lookAt);
  const Quaternion rotation = node.GetGlobalQuaternion();
  node.mLocalPos = savedPos;
  node.mLocalQuat = savedQuat;
  // Without this, the node's cached global transform would still report the question's pose after
  // the real values are restored.
  node.InvalidateGlobalTransform();
  return rotation;
}

} // namespace

void NavCam::PeriodicCall() {
  for (NavCam* c = GetList().GetHead(); c; c = LinkedList<NavCam, 0>::Next(c)) {
    Agent* agent = c->mpAgent.Get();
    Node* node = agent ? agent->GetNode() : nullptr;
    Scene* scene = agent ? agent->GetScene() : nullptr;
    Camera* view = scene ? scene->GetViewCamera() : nullptr;
    if (!node || !view) continue;
    // A camera that is not the view camera's agent, and not always active, has its controller
    // stopped; with reset on activate it snaps once it becomes the view again.
    if (!c->mbAlwaysActive && view->GetAgent() != node->GetAgent()) {
      if (c->mpController) c->mpController->Stop();
      if (c->mbResetOnActivate) c->mbResetPending = true;
      continue;
    }
    c->FinishPendingOrbit();
    // Runs once per change of target name. A name that finds no agent is reported and leaves
    // mpTarget empty, and the lookup is not retried until the name changes.
    if (!c->mbTargetResolved) {
      c->mpTarget.Clear();
      if (!c->mTargetAgentName.empty()) {
        if (Agent* target = Agent::FindAgent(Symbol(c->mTargetAgentName))) c->mpTarget = target;
        else
          ConsoleHookPrint(0, nullptr,
                           ("NavCam::PeriodicCall: Unable to find \"" + c->mTargetAgentName + "\"\n").c_str());
      }
      c->mbTargetResolved = true;
      if (c->mbResetOnActivate) c->mbResetPending = true;
    }
    c->Update();
    // Cleared only after the solve, so a reset snaps through exactly one Update.
    c->mbResetPending = false;
  }
}

void NavCam::Update() {
  Agent* agent = mpAgent.Get();
  Scene* scene = agent ? agent->GetScene() : nullptr;
  Node* node = agent ? agent->GetNode() : nullptr;
  // A time scale of 0 or less, or NaN, skips the solve, which leaves a paused camera where it is.
  if (!scene || !node || !(scene->mTimeScale > 0.0f)) return;
  Camera* view = scene->GetViewCamera();
  if (!view) return;
  PlaybackController* controller = mpController.Get();

  // The aim point: the target's aim node (a joint or node of that name,
  // else its own node) with the target offset in that node's frame.
  Agent* target = mpTarget.Get();
  // With reset on activate, a pending reset snaps the camera without dampening; otherwise every
  // solve is dampened, even a reset.
  bool dampen = mbResetOnActivate ? !mbResetPending : true;
  Vector3 aim;
  if (target) {
    if (const auto& update = Scene::Hooks().mUpdateAgentPoseNow) update(*target);
    Node* aimNode = mTargetNodeName.empty() ? nullptr : target->FindNode(Symbol(mTargetNodeName));
    if (!aimNode) aimNode = target->GetNode();
    if (aimNode) {
      aimNode->CalcGlobalTransform();
      aim = aimNode->GetGlobalTransform().ToWorld(mTargetOffset);
    }
  }

  // The trigger box: the middle of the view with these margins.
  const Vector3 onScreen = view->WorldPosToViewportPos(aim);
  const float h = mHorizontalTriggerPercentage, v = mVerticalTriggerPercentage;
  // With h = 0.4, a horizontal viewport position outside 0.4..0.6 triggers a move; a pending reset
  // always does.
  const bool needsMove =
      mbResetPending || onScreen.x < h || onScreen.x > 1.0f - h || onScreen.y < v || onScreen.y > 1.0f - v;

  bool solveAnyway = false;
  switch (mMode) {
    case eNone:
      if (controller) controller->Stop();
      break;
    case eLookAt:
    case eOrbit:
    case eScenePosition:
    case eDynamicConversationCamera:
      if (controller) controller->Play();
      break;
    case eAnimation_Track:
    case eAnimation_Pos_ProceduralLookAt: {
      if (controller) controller->Play();
      const float t = FindClosestAnimationTime(aim);
      mAnimationTime = t;
      if (controller) controller->SetTime(t);
      break;
    }
    case eAnimation_Time:
      // Time mode needs an animation; without one the camera is not solved.
      if (!mpAnimation) return;
      mAnimationTime = std::clamp(mAnimationTime, 0.0f, std::max(mpAnimation->mLength, 0.0f));
      if (controller) {
        controller->Play();
        controller->SetTime(mAnimationTime);
      }
      solveAnyway = true;
      break;
    default: break;
  }
  // Nothing happens while the aim point stays inside the box, the last solve had settled, and the
  // mode is not time mode.
  if (!needsMove && !mbMoving && !solveAnyway) return;

  const float controllerTime = controller ? controller->GetTime() : 0.0f;
  float fov = mpCamera ? mpCamera->mHFOV : view->mHFOV;
  if (mpFovTrack && controller && controller->IsActive()) {
    ComputedValue<float> track;
    mpFovTrack->ComputeValue(&track, controllerTime, kDefaultContributions.data());
    // The track pulls the field of view by its weight: fov 60, track 40, track weight 1 and
    // controller weight 0.5 give 50, plus any additive part.
    fov = fov + (track.mValue - fov) * track.mContribution * controller->mActiveContribution + track.mAdditiveValue;
  }

  // The position goal.
  const Vector3 home = mHomePos.LengthSquared() > 0.0001f ? mHomePos : node->GetGlobalPosition();
  Vector3 wanted = home;
  Quaternion animationRotation;
  const auto orbitPosition = [&]() {
    Node* targetNode = target->GetNode();
    const Vector3 offset = mOrbitPos.GetVector3();
    if (mbOrbitRelative)
      return targetNode->GetGlobalPosition() + targetNode->GetGlobalQuaternion().Rotate(mTargetOffset + offset);
    return targetNode->GetGlobalPosition() + offset;
  };
  const bool animationPose =
      mpAnimation && mpTransformTrack &&
      (((mMode == eAnimation_Track || mMode == eAnimation_Pos_ProceduralLookAt) && target) || mMode == eAnimation_Time);
  PropertySet* startKeys = nullptr;
  Handle<PropertySet> startSet;
  if (mMode == eScenePosition) {
    startSet = agent->GetFirstRuntimePropsParent();
    startKeys = startSet.GetObject();
  }
  if (mMode == eOrbit && target && target->GetNode()) {
    wanted = orbitPosition();
  } else if (animationPose) {
    const Transform pose = EvaluatePose(*mpTransformTrack, controllerTime);
    wanted = pose.mTrans;
    animationRotation = pose.mRot;
  } else if (mMode == eScenePosition && startKeys) {
    startKeys->GetKeyValue(Symbol("Scene: Start Position"), wanted, 1);
  } else if (mMode == eDynamicConversationCamera) {
    if (Agent* reference = Agent::FindAgent(Symbol(mDynamicConversationReferenceAgent))) {
      Vector3 d = reference->GetWorldPosition() - aim;
      const float length = d.Length();
      // Puts the camera mDynamicConversationDistance from the aim point along the line toward the
      // reference agent; a zero-length direction is left unscaled.
      if (length >= 1e-20f) d = d * (mDynamicConversationDistance / length);
      wanted = aim + d;
    }
  }

  // Dampening: part of the way per frame, by scene time.
  float f = mDampenValue * scene->mTimeScale * FrameClock::GetFrameTime();
  if (!(f > 0.0f)) dampen = false;
  if (f > 1.0f) f = 1.0f;
  bool positionSettled = true;
  if (dampen) {
    const Vector3 current = node->mLocalPos;
    const Vector3 moved = current + (wanted - current) * f;
    // Settled when the gap left after this frame's step is below mMinMoveAmount.
    positionSettled = (wanted - moved).Length() < mMinMoveAmount;
    wanted = moved;
  }

  // The aim: by default the camera keeps looking where it looks.
  Vector3 lookAt = node->GetGlobalPosition() + node->GetGlobalQuaternion().Rotate(kForward);
  Quaternion wantedRotation;
  switch (mMode) {
    case eLookAt:
      if (controller) controller->Play();
      lookAt = aim;
      break;
    case eOrbit:
      if (target && target->GetNode()) {
        // Orbit discards the dampened position and sits exactly on the orbit point.
        wanted = orbitPosition(); // no positional lag
        lookAt = aim;
      }
      break;
    case eAnimation_Track:
      if (mpAnimation) wantedRotation = animationRotation;
      break;
    case eAnimation_Time:
      if (mpAnimation && mpTransformTrack) lookAt = wanted + animationRotation.Rotate(kForward);
      break;
    case eAnimation_Pos_ProceduralLookAt:
    case eDynamicConversationCamera: lookAt = aim; break;
    case eScenePosition: {
      Quaternion start;
      if (startKeys) startKeys->GetKeyValue(Symbol("Scene: Start Quaterion"), start, 1);
      lookAt = wanted + start.Rotate(kForward);
      break;
    }
    default: break;
  }
  // Only track mode takes its rotation from the animation; every other mode turns toward lookAt
  // without roll.
  if (mMode != eAnimation_Track) wantedRotation = LookRotation(*node, wanted, lookAt);

  bool rotationSettled = true;
  const float viewFov = view->mHFOV;
  if (dampen) {
    Quaternion turned;
    node->GetGlobalQuaternion().SlerpTo(wantedRotation, f, turned);
    // Rounding can take the dot product past 1, where acos has no answer.
    const float dot = std::clamp(turned.Dot(wantedRotation), -1.0f, 1.0f);
    const float angle = 2.0f * std::acos(dot) * 57.29578f;
    // Converts to degrees; with mMinRotateAmount 1.5, angles under 1.5 or above 358.5 count as
    // settled, since both describe nearly the same orientation.
    rotationSettled = angle < mMinRotateAmount || angle > 360.0f - mMinRotateAmount;
    if (mpFovTrack) mpFovValue->mValue = fov;
    // Like the position, the field of view covers a fraction f of its gap from the view camera's
    // current value.
    fov = viewFov + (fov - viewFov) * f;
    mpFovValue->mValue = fov;
    wantedRotation = turned;
  }
  mpTransformValue->mValue = Transform(wantedRotation, wanted);

  bool fovSettled = true;
  if (mpFovTrack && dampen) {
    fov = viewFov + (fov - viewFov) * 0.9f;
    // Settled once the field of view is within 0.6 of the view camera's.
    fovSettled = std::fabs(viewFov - fov) < 0.6f;
  }
  mpFovValue->mValue = fov;
  // Any unsettled part keeps mbMoving set, so the next frames keep solving even when the aim point
  // is inside the box.
  mbMoving = !(positionSettled && rotationSettled && fovSettled);
}
