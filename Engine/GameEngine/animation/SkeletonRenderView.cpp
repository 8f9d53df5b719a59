// The skinning rows read skeleton instances through the render device's
// hooks (the device sits below the animation layer): the agent root and the
// pose brought up to date, the skeleton, and per joint its node's world
// transform and its bind pose.
#include "animation/SkeletonInstance.h"
#include "render/device/Z7EffectSkinningInterface.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <vector>

// Installed with the instances' scene hooks (RegisterSceneHooks).
void InstallSkeletonRenderHooks() {
  SkinningHooks& hooks = SkinningHooks::Get();
  hooks.mSkeletonView = [](SkeletonInstance* instance, SkeletonRenderView& view) {
    if (!instance) return false;
    Agent* agent = instance->mpAgent.Get();
    Node* root = agent ? agent->GetNode() : nullptr;
    view.mRoot = root ? root->GetGlobalTransform() : Transform();
    instance->UpdatePose();
    // A skeleton that cannot load bounds no joint: every entry takes the
    // fallback rows.
    Skeleton* skeleton = instance->GetSkeleton();
    view.mEntryCount = skeleton ? skeleton->mEntries.size() : 0;
    view.mpSkeleton = &instance->mhSkeleton;
    return true;
  };
  hooks.mSkeletonJoint = [](SkeletonInstance* instance, int32_t joint, Transform& world, Transform& bind) {
    if (!instance || joint < 0 || joint >= instance->mNodes.size()) return false;
    SklNodeData& data = instance->mNodes[joint];
    Node* node = data.mNode.Get();
    if (!node) return false;
    world = node->GetGlobalTransform();
    bind = data.mSkeletonRestXform;
    return true;
  };
  hooks.mSkeletonJointNames = [](const HandleBase& handle, std::vector<Symbol>& names) {
    if (handle.GetTypeDescription() != GetMetaClassDescription<Skeleton>()) return false;
    auto* skeleton = static_cast<Skeleton*>(handle.GetHandleObjectPointer());
    if (!skeleton) return false;
    names.clear();
    for (int32_t i = 0; i < skeleton->mEntries.size(); ++i) names.push_back(skeleton->mEntries[i].mJointName);
    return true;
  };
}
