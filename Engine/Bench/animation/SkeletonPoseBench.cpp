// A skeleton instance of 100 bones posed by 1, 3 and 6 controllers of
// keyframed bone tracks (with 3 and 6, the last controller additive):
// UpdatePose plus ComputeSkinningTransforms against a hand-written per-bone
// loop that evaluates the same tracks, blends the levels with the same
// normalised interpolations, writes the joints' local transforms and
// composes world and skin transforms with the core maths; and
// ComputeSkinningTransforms alone against a loop over the same node
// transforms and matrices. The "heap" counter reports the bytes the engine
// heap grew by over the run (it must stay 0).
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "animation/SkeletonPoseMixer.h"
#include "animation/values/KeyframedValue.h"
#include "core/Heap.h"
#include "core/Matrix4.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Fixes the bone count for the skeleton, the parents table and both output arrays, and the stride
// of the tracks: bone i of controller k lives at tracks[k * kBones + i], so bone 5 of controller 2
// is entry 205.
constexpr int kBones = 100;

// Builds everything both pose benchmarks share: a cached skeleton, an agent and its skeleton
// instance with a pose mixer, and one keyframed Transform track per bone per controller, each
// registered with the instance.
struct Rig {
  ObjCacheMgr cache;
  // Allocated here and handed to the cache in the constructor; the Rig itself never deletes it.
  Skeleton* skeleton = new Skeleton();
  Handle<Skeleton> handle;
  Ptr<Agent> agent;
  SkeletonInstance* instance = nullptr;
  std::vector<std::unique_ptr<KeyframedValue<Transform>>> tracks; // controller-major
  std::vector<Ptr<PlaybackController>> controllers;
  // A copy of each entry's parent index, so the hand loop can find a parent's world transform
  // without going back to the skeleton.
  std::vector<int32_t> parents;
  // Outputs of kBones entries each, written by ComputeSkinningTransforms or by the hand loops.
  std::vector<Transform> skin = std::vector<Transform>(kBones);
  std::vector<Matrix4> matrices = std::vector<Matrix4>(kBones);

  explicit Rig(int controllerCount) {
    for (int i = 0; i < kBones; ++i) {
      Skeleton::Entry e;
      e.mJointName = Symbol(("bone" + std::to_string(i)).c_str());
      // A spine with arms: every fourth bone starts a branch off the spine.
      e.mParentIndex = i == 0 ? -1 : (i % 4 == 0 ? i - 4 : i - 1);
      e.mLocalPos = Vector3(0.1f * float(i % 3), 0.5f, 0.05f * float(i % 5));
      e.mAnimTranslationScale = Vector3::One;
      skeleton->mEntries.Append(e);
      // Every parent index is lower than its child's (i - 1 or i - 4): bone 9's parent is 8 and
      // bone 8's is 4. A forward pass over the bones therefore always meets a parent before its
      // children.
      parents.push_back(e.mParentIndex);
    }
    // Runs after all entries are appended and before any instance is created from the skeleton.
    skeleton->ComputeHomogenousInfo();
    handle = Handle<Skeleton>(cache.AddCachedObject("bench.skl", skeleton));
    agent = Agent::Create("bench", nullptr);
    // Moves the agent off the origin so its world transform is not the identity and the
    // agent-relative step of skinning has real work to do.
    agent->GetNode()->SetLocalPosition(Vector3(1, 2, 3));
    instance = skeleton->CreateInstance(agent, agent->GetNode(), handle);
    auto* mixer = new AnimationMixer<SkeletonPose>();
    mixer->mName = Symbol("SkeletonPose");
    instance->mpPoseMixer = mixer;
    // Priorities fall with k (with 3 controllers they are 3, 2, 1), so controller 0 is the
    // highest. Start times are 0.3 + 0.91k, reaching 4.85 for k = 5, which stays inside the length
    // of 7.
    for (int k = 0; k < controllerCount; ++k) {
      Ptr<PlaybackController> c(new PlaybackController);
      c->SetLength(7.0f);
      c->Play();
      c->SetPriority(controllerCount - k);
      c->SetContribution(0.6f);
      c->PropagateTime(0.3f + 0.91f * float(k));
      // Only the last controller is additive, and only when there is more than one; this is the
      // same test Additive() makes later.
      const bool additive = controllerCount > 1 && k == controllerCount - 1;
      for (int i = 0; i < kBones; ++i) {
        auto v = std::make_unique<KeyframedValue<Transform>>();
        v->mName = skeleton->mEntries[i].mJointName;
        v->SetValueKind(3);
        v->mFlags |= AnimationValueInterfaceBase::kFlagNoCollectNames; // homogeneous data
        if (additive) v->mFlags |= AnimationValueInterfaceBase::kFlagAdditive;
        // Eight keys at times 0 through 7, which covers the controller's length of 7.
        for (int key = 0; key < 8; ++key) {
          Quaternion q;
          q.SetEuler(0.1f * float(key + i), 0.03f * float(k) - 0.05f * float(key), 0.02f * float(i % 3));
          v->AddKey(float(key), Transform(q, Vector3(0.01f * float(key), 0.02f * float(i % 3), 0.0f)), eTangentKnot);
        }
        // The raw pointer is registered before ownership moves into tracks. The unique_ptr keeps
        // the same object, so the registered pointer stays valid.
        instance->AddAnimatedValue(c.Get(), v.get());
        tracks.push_back(std::move(v));
      }
      controllers.push_back(c);
    }
  }
  // Controllers are detached from the instance before the agent is deleted. The Rig's own
  // references are then dropped before PurgeUnreferenced runs.
  ~Rig() {
    for (Ptr<PlaybackController>& c : controllers) instance->RemoveController(c.Get());
    Agent::Delete(agent);
    controllers.clear();
    PlaybackController::PurgeUnreferenced();
  }
  bool Additive(int k) const { return controllers.size() > 1 && k == int(controllers.size()) - 1; }
};

void BM_UpdatePoseAndSkin(benchmark::State& state) {
  Rig rig(int(state.range(0)));
  // Poses once before the baseline is read, so first-use allocations are not counted in "heap".
  rig.instance->UpdatePose();
  const uint64_t before = Heap::GetAllocatedBytes();
  for (auto _ : state) {
    // Cleared on every iteration so each UpdatePose call starts from a frame marker of -1 rather
    // than the one the previous call left.
    rig.instance->mLastUpdateFrame = -1;
    rig.instance->UpdatePose();
    rig.instance->ComputeSkinningTransforms(rig.skin.data(), rig.matrices.data());
    benchmark::DoNotOptimize(rig.matrices.data());
  }
  state.counters["heap"] = double(Heap::GetAllocatedBytes() - before);
}
BENCHMARK(BM_UpdatePoseAndSkin)->Arg(1)->Arg(3)->Arg(6);

// The same pose by hand: per bone every controller's track, the plain
// levels laid over the lowest by their contribution, the additive track
// composed on top, the joint's blend and homogeneous scale, then world and
// skin transforms from the parents' world transforms.
void BM_HandPoseAndSkin(benchmark::State& state) {
  const int n = int(state.range(0));
  Rig rig(n);
  std::vector<Transform> world(kBones);
  const Transform agentWorld = rig.agent->GetNode()->GetGlobalTransform();
  const Quaternion inverseAgent = agentWorld.mRot.Conjugate();
  for (auto _ : state) {
    for (int i = 0; i < kBones; ++i) {
      Transform result(Quaternion(0, 0, 0, 0), Vector3());
      float strongest = 0.0f;
      // Sized 6 to match the largest benchmark argument.
      Transform levels[6];
      float contributions[6];
      int levelCount = 0;
      // Additive tracks accumulate here. Each translation is rotated by the rotation gathered so
      // far, and then the rotations are multiplied.
      Transform additive;
      for (int k = 0; k < n; ++k) {
        PlaybackController* c = rig.controllers[size_t(k)].Get();
        const float w = c->mActiveContribution;
        ComputedValue<Transform> r;
        r.mValue = Transform(Quaternion(0, 0, 0, 0), Vector3());
        rig.tracks[size_t(k * kBones + i)]->ComputeValue(&r, c->GetEffectiveTime(), &w);
        if (rig.Additive(k)) {
          Vector3 moved;
          Quaternion::RotateVector(moved, r.mAdditiveValue.mTrans, additive.mRot);
          additive.mTrans += moved;
          additive.mRot = additive.mRot * r.mAdditiveValue.mRot;
          continue;
        }
        levels[levelCount] = r.mValue;
        // A level's weight is the larger of its translation and rotation contributions; strongest
        // keeps the largest weight over all levels.
        contributions[levelCount++] = std::max(r.mTranslationContribution, r.mRotationContribution);
        strongest = std::max(strongest, contributions[levelCount - 1]);
      }
      if (levelCount > 0) {
        // Levels follow controller order, so the last plain level has the lowest priority.
        // Blending starts from it and moves toward each higher one with t = weight / strongest.
        // With weights 0.6 and 0.3, t for level 0 is 1.0.
        result = levels[levelCount - 1];
        // The floor stops a division by zero; when every weight is 0, each t is 0.
        const float inv = 1.0f / std::max(strongest, 0.000001f);
        for (int l = levelCount - 2; l >= 0; --l) {
          const float t = contributions[l] * inv;
          result.mTrans += (levels[l].mTrans - result.mTrans) * t;
          const Quaternion from = result.mRot;
          Quaternion::Nlerp(result.mRot, from, levels[l].mRot, t);
        }
      }
      SklNodeData& d = rig.instance->mNodes[i];
      // Blends from the transform stored on the node data by strongest. Because mCurrentXform is
      // written back, each iteration starts from the previous one's result.
      const Vector3 p = d.mCurrentXform.mTrans + (result.mTrans - d.mCurrentXform.mTrans) * strongest;
      Quaternion q;
      Quaternion::Nlerp(q, d.mCurrentXform.mRot, result.mRot, strongest);
      d.mCurrentXform = Transform(q, p);
      // The additive part is applied after mCurrentXform is stored, so the stored transform never
      // includes it.
      const Vector3 p2 = p + q.Rotate(additive.mTrans);
      const Quaternion q2 = q * additive.mRot;
      // The homogeneous scale is applied per component first, and the homogeneous rotation
      // afterwards.
      const Vector3 scaled(p2.x * d.mHomogenousScale.x, p2.y * d.mHomogenousScale.y, p2.z * d.mHomogenousScale.z);
      const Transform local(q2, d.mHomogenousRot.Rotate(scaled));
      Node* node = d.mNode.Get();
      node->mLocalQuat = local.mRot;
      node->mLocalPos = local.mTrans;
      const int32_t parent = rig.parents[size_t(i)];
      // The parent comes first: its world transform is ready.
      const Transform& above = parent < 0 ? agentWorld : world[size_t(parent)];
      // The parent's rotation is applied before the local rotation, and the local position is
      // taken into the parent's space through ToWorld.
      world[size_t(i)] = Transform(above.mRot * local.mRot, above.ToWorld(local.mTrans));
      const Transform& j = world[size_t(i)];
      const Quaternion rel = inverseAgent * j.mRot;
      const Vector3 relPos = inverseAgent.Rotate(j.mTrans - agentWorld.mTrans);
      const Quaternion inverseRest = d.mSkeletonRestXform.mRot.Conjugate();
      // Skin transform = the agent-relative joint transform times the inverse rest transform. Its
      // translation is relPos + rel·(restInv·(−restTranslation)).
      const Transform skin(rel * inverseRest, relPos + rel.Rotate(inverseRest.Rotate(-d.mSkeletonRestXform.mTrans)));
      rig.skin[size_t(i)] = skin;
      rig.matrices[size_t(i)].ComposeUniform(1.0f, skin.mRot, skin.mTrans);
    }
    benchmark::DoNotOptimize(rig.matrices.data());
  }
}
BENCHMARK(BM_HandPoseAndSkin)->Arg(1)->Arg(3)->Arg(6);

void BM_SkinningTransforms(benchmark::State& state) {
  Rig rig(1);
  rig.instance->UpdatePose();
  // A warm call before the baseline keeps first-call allocations out of "heap".
  rig.instance->ComputeSkinningTransforms(rig.skin.data(), rig.matrices.data());
  const uint64_t before = Heap::GetAllocatedBytes();
  for (auto _ : state) {
    rig.instance->ComputeSkinningTransforms(rig.skin.data(), rig.matrices.data());
    benchmark::DoNotOptimize(rig.matrices.data());
  }
  state.counters["heap"] = double(Heap::GetAllocatedBytes() - before);
}
BENCHMARK(BM_SkinningTransforms);

// The same transforms and matrices from the nodes' world transforms.
void BM_HandSkinningTransforms(benchmark::State& state) {
  Rig rig(1);
  rig.instance->UpdatePose();
  std::vector<Node*> nodes;
  // Node pointers are gathered once, outside the timed loop.
  for (SklNodeData& d : rig.instance->mNodes) nodes.push_back(d.mNode.Get());
  Node* agentNode = rig.agent->GetNode();
  for (auto _ : state) {
    // The agent's transform is read again on every iteration, just as the engine call has to read
    // it.
    const Transform a = agentNode->GetGlobalTransform();
    const Quaternion inverseAgent = a.mRot.Conjugate();
    for (int i = 0; i < kBones; ++i) {
      const Transform j = nodes[size_t(i)]->GetGlobalTransform();
      const Transform& rest = rig.instance->mNodes[i].mSkeletonRestXform;
      const Quaternion rel = inverseAgent * j.mRot;
      const Quaternion inverseRest = rest.mRot.Conjugate();
      const Transform skin(rel * inverseRest,
                           inverseAgent.Rotate(j.mTrans - a.mTrans) + rel.Rotate(inverseRest.Rotate(-rest.mTrans)));
      rig.skin[size_t(i)] = skin;
      rig.matrices[size_t(i)].ComposeUniform(1.0f, skin.mRot, skin.mTrans);
    }
    benchmark::DoNotOptimize(rig.matrices.data());
  }
}
BENCHMARK(BM_HandSkinningTransforms);

} // namespace
