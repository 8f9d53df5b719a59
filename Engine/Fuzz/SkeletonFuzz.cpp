// Arbitrary bytes as a skeleton file (".skl"): read member by member, the
// homogeneous data computed, an instance built on a test node, a pose
// applied to every joint and the skinning transforms taken; bone tracks
// named after the first joints bound by name and evaluated into a pose; an
// IK chain from the first joint solved once. Bad parent
// indices and parent cycles must neither crash nor hang.
#include "QuietConsole.h"
#include "animation/IKSkeleton.h"
#include "animation/SkeletonInstance.h"
#include "animation/SkeletonPoseCompoundValue.h"
#include "animation/SkeletonPoseMixer.h"
#include "animation/values/KeyframedValue.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Matrix4.h"
#include "core/Thread.h"
#include "meta/MetaDefaultOperations.h"
#include "resource/io/FileInterface.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (InitMainThread(), RegisterEngineTypes(), QuietConsole(), true);
  (void)ready;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);

  Skeleton skeleton;
  {
    FileInterface_MemBuffer file;
    file.SetBuffer(bytes.get(), int32_t(size), 0, false);
    MetaStream s;
    if (s.ReadHeader(&file, eMetaStreamMode_Read))
      PerformMetaOperation(&skeleton, GetMetaClassDescription<Skeleton>(), nullptr, eMetaOperation_Serialize, &s);
  }
  if (skeleton.mEntries.size() > Skeleton::kMaxEntries) return 0;
  skeleton.ComputeHomogenousInfo();
  Ptr<Node> parent = Node::Create();
  SkeletonInstance* instance = skeleton.CreateInstance(Ptr<Agent>(), parent.Get(), Handle<Skeleton>());
  for (SklNodeData& d : instance->mNodes) {
    d.SetHomogenous(true, Vector3::One);
    d.ApplyTransform(Transform(Quaternion(0, 0.6f, 0, 0.8f), Vector3(1, 2, 3)), 0.5f, 0.5f, false);
  }
  std::vector<Transform> transforms(static_cast<size_t>(instance->GetEntryCount()));
  std::vector<Matrix4> matrices(static_cast<size_t>(instance->GetEntryCount()));
  instance->ComputeSkinningTransforms(transforms.data(), matrices.data());
  if (instance->GetEntryCount() > 0) {
    // One IK chain of three joints from the first joint, solved once.
    IKSkeleton_OpenTissue ik;
    ik.SetSkeletonInstance(instance);
    std::unique_ptr<IKChain> chain(ik.CreateChain(skeleton.mEntries[0].mJointName, 3, false));
    chain->SetTarget(Transform(Quaternion(), Vector3(0.5f, 1.0f, 0.0f)));
    ik.Solve(instance);
  }
  delete instance;

  std::vector<std::unique_ptr<KeyframedValue<Transform>>> tracks;
  SkeletonPoseCompoundValue compound;
  for (int32_t i = 0; i < std::min(skeleton.mEntries.size(), 4); ++i) {
    auto track = std::make_unique<KeyframedValue<Transform>>();
    track->mName = skeleton.mEntries[i].mJointName;
    track->AddKey(0.0f, Transform(Quaternion(0, 0.6f, 0, 0.8f), Vector3(1, 2, 3)), eTangentKnot);
    compound.AddValue(track.get(), 1.0f);
    tracks.push_back(std::move(track));
  }
  PoseScratch scratch(PoseScratch::AllBytes(skeleton.mEntries.size()));
  SkeletonPose pose;
  pose.Init(&skeleton);
  if (pose.AllocateAll(&scratch)) compound.ComputeValue(&pose, 0.0f, SkeletonPoseUnitWeights());
  return 0;
}
