#pragma once
#include "core/Symbol.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>
#include <functional>

class Agent;
class Animation;
class LightInstance;
class Chore;
class Node;
class PlaybackController;
class Scene;
class Skeleton;

// A scene's shadow pass: renders its shadow maps and releases their render
// targets, each answering whether it did.
class SceneShadowPass {
public:
  virtual ~SceneShadowPass() = default;
  virtual bool RenderShadowMaps() = 0;
  virtual bool ReleaseShadowTargets() = 0;
  // The light leaves the scene: the pass must not keep its address.
  virtual void ForgetLight(LightInstance*) {}
};

// The calls scenes and agents make into subsystems above them (skeletons,
// walking, save games), which fill the slots at start-up; tests fill
// recorders. An empty slot does nothing and answers null. Reached through
// Scene::Hooks().
struct SceneHooks {
  // Agent::FindNode's first look: the node of the agent's skeleton joint
  // of that name (the skeleton instance on its node), or null. Filled by
  // the skeleton work.
  std::function<Node*(Agent& agent, Symbol jointName)> mFindSkeletonJoint;
  // AgentResetSkeletonHomogenousInfo: the skeleton instance on the agent's
  // node takes its rest and homogeneous data again from the skeleton the
  // handle names (SkeletonInstance::ResetHomogenousInfo). Filled by the
  // skeleton work.
  std::function<void(Agent& agent, const Handle<Skeleton>& skeleton)> mResetSkeletonHomogenousInfo;
  // The walk animator on the agent's node hides or shows with the agent,
  // and with it the agent named like this one followed by "_shadow".
  // Called by Agent::SetVisible; filled by the walking work.
  std::function<void(Agent& agent, bool hidden)> mSetWalkAnimatorHidden;
  // Hands a runtime set the scene no longer keeps to the save games
  // (SaveGame::ReleaseRuntimeProps), which let the cache evict it.
  std::function<void(const Handle<PropertySet>& runtimeProps)> mReleaseRuntimeProps;

  // ---- closing every scene (Scene::CloseAllScenes), in this order:
  // acting-palette class statuses deleted (ActingPaletteClass::DeleteAllStatus);
  std::function<void()> mDeleteAllActingStatus;
  // the dialogs stopped: with the node-graph dialog system
  // (IsDialogSystemVersion2) DlgManager::Reset, otherwise DialogUI::Reset
  // and DialogManager::ClearInstances.
  std::function<bool()> mIsDialogSystemVersion2;
  std::function<void()> mResetDlgManager;
  std::function<void()> mResetDialogUI;
  std::function<void()> mClearDialogInstances;

  // ---- one scene's shutdown: the playback controllers nobody counts any
  // more are deleted (PlaybackController::PurgeUnreferenced).
  std::function<void()> mPurgeUnreferencedControllers;
  // "Scene Time Scale" changed: flag 0x100000 on every controller of the
  // scene.
  std::function<void(Scene& scene)> mMarkControllersTimeScale;
  // After an open: the subtitle sequences end (Subtitle::ResetSequences).
  std::function<void()> mResetSubtitleSequences;
  // The set-up pass's last step: the save game's pending agent transforms
  // (SaveGame::ApplyAgentInfo).
  std::function<void()> mApplyAgentInfo;

  // ---- the scene's audio keys (negative values never reach these): the
  // volume factors (SceneVolume), the reverb preset index and scale.
  enum SceneVolume { eVolumeMaster, eVolumeVoice, eVolumeSFX, eVolumeMusic, eVolumeAmbient };
  std::function<void(SceneVolume which, float factor)> mSetSceneVolume;
  std::function<void(int preset)> mSetSceneReverb;
  std::function<void(float scale)> mSetSceneReverbScale;

  // ---- the view camera and the render side
  // Raises the frame loop's render delay to at least that many frames
  // (GameEngine::RaiseRenderDelay): removing a camera layer skips a frame.
  std::function<void(int32_t frames)> mRaiseRenderDelay;
  // Makes a scene's shadow pass (the shadow work); empty: no scene has one,
  // and rendering or releasing shadow maps answers false.
  std::function<SceneShadowPass*(Scene& scene)> mCreateShadowPass;

  // ---- the navigation camera and the animation side (filled at start-up
  // by the agents' animation layer, InstallAnimationAgentHooks; empty,
  // nothing is driven)
  // Its module hook: the agent's node gets its mover and animation manager
  // under the empty name (Node::GetMover, Node::GetAnimationManager).
  std::function<void(Agent& agent)> mEnsureMoverAndAnimationManager;
  // Binding: the node's animation manager (made when missing) takes the
  // agent and applies the animation under the controller
  // (AnimationManager::ApplyAnimation).
  std::function<void(Agent& agent, PlaybackController& controller, Animation& animation)> mApplyAnimation;
  // Before a target is read: its animation manager brings its pose up to
  // date now and its node's mover takes its step now.
  std::function<void(Agent& target)> mUpdateAgentPoseNow;
  // A chore's animation for one agent (Chore::FindAgentIndex of the agent's
  // name, then Chore::CreateChoreAgentInst under the controller); the
  // caller owns it. Null when the chore has no agent of that name (the
  // chore work fills it).
  std::function<Animation*(const Handle<Chore>& chore, Agent& agent, PlaybackController& controller)>
      mCreateChoreAgentAnimation;

  // AgentEnableMover: the agent's node finds or makes its mover
  // (Node::GetMover), which takes the agent (Mover::SetAgent); enabled
  // clears the mover's flag 0x4, disabled sets it. Empty, no mover is
  // touched.
  std::function<void(Agent& agent, bool enabled)> mEnableMover;

  // ---- the agent's mesh render object and skeleton instance (the mesh
  // render object's and the skeletons' work; empty, nothing happens)
  // AgentPreLoad: the mesh render object on the agent's node prepares its
  // resources, as scene preloading asks.
  std::function<void(Agent& agent)> mPrepareMeshObject;
  // AgentResetSkeletonHomogenousInfo, with a skeleton that loads, after
  // mResetSkeletonHomogenousInfo above: the mesh render object sets its
  // mesh empty and back, rebuilding its mesh data.
  std::function<void(Agent& agent)> mRebuildMeshData;
  // AgentHasAlphaBlendedTexture: the mesh render object forced to alpha or
  // any triangle set of its mesh alpha blended; empty answers false.
  std::function<bool(Agent& agent)> mHasAlphaBlendedTexture;
};
