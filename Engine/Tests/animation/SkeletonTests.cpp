// Skeleton files from the independent python writer load member by member;
// the homogeneous data matches numpy's; malformed hierarchies (bad parent
// indices, cycles) still give finite data; pose records prepare their
// scratch arrays and summarise their contributions.
#include "SkeletonOracle.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonPose.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/TempBuffer.h"
#include "core/Thread.h"
#include "meta/MetaTestSupport.h"
#include "support/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

class Skeletons : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    RegisterEngineTypes();
  }
};

bool Load(const std::string& name, Skeleton& skeleton) { return animtest::LoadOracleSkeleton(name, skeleton); }

// numpy's rows: rest rotation (4), rest translation (3), bone length,
// homogeneous rotation (4).
std::vector<std::vector<double>> Expected(const std::string& name) {
  auto result = testsupport::RunPython({"Engine/Tests/oracles/skeleton_stream.py", "expect", name});
  EXPECT_EQ(result.exitCode, 0);
  std::vector<std::vector<double>> rows;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<double> row;
    double v;
    while (words >> v) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

TEST_F(Skeletons, FilesLoadAndHomogeneousDataMatchesNumpy) {
  for (const char* name : {"robot", "child-first", "zero-pos", "unit-scale"}) {
    SCOPED_TRACE(name);
    Skeleton s;
    ASSERT_TRUE(Load(name, s));
    auto rows = Expected(name);
    ASSERT_EQ(s.mEntries.size(), int32_t(rows.size()));
    s.ComputeHomogenousInfo();
    EXPECT_TRUE(s.IsHomogenousInfoComputed());
    for (int32_t i = 0; i < s.mEntries.size(); ++i) {
      const Skeleton::Entry& e = s.mEntries[i];
      const auto& r = rows[i];
      const float got[] = {e.mRestXform.mRot.x,   e.mRestXform.mRot.y,   e.mRestXform.mRot.z,   e.mRestXform.mRot.w,
                           e.mRestXform.mTrans.x, e.mRestXform.mTrans.y, e.mRestXform.mTrans.z, e.mBoneLength,
                           e.mHomogenousRot.x,    e.mHomogenousRot.y,    e.mHomogenousRot.z,    e.mHomogenousRot.w};
      for (int k = 0; k < 12; ++k) EXPECT_NEAR(got[k], r[k], 1e-5) << "entry " << i << " value " << k;
      EXPECT_NEAR(e.mBoneVector.Length(), e.mBoneLength, 1e-5);
      EXPECT_EQ(e.mConstraints.mBoneType, BoneContraints::eBoneType_Ball);
      EXPECT_EQ(e.mConstraints.mAxisRange[2].max, 3.14159274f);
    }
  }
  Skeleton robot;
  ASSERT_TRUE(Load("robot", robot));
  EXPECT_EQ(robot.FindEntryIndex(Symbol("arm")), 2);
  EXPECT_EQ(robot.FindEntryIndex(Symbol("tail")), -1);
  EXPECT_EQ(robot.mEntries[2].mParentName, Symbol("body"));
  EXPECT_EQ(robot.mEntries[2].mAnimTranslationScale, Vector3(2, 1, 1));
}

TEST_F(Skeletons, HomogeneousDataIsComputedOnce) {
  Skeleton s;
  ASSERT_TRUE(Load("robot", s));
  s.ComputeHomogenousInfo();
  s.mEntries[2].mLocalPos = Vector3(9, 9, 9);
  s.ComputeHomogenousInfo();
  EXPECT_NEAR(s.mEntries[2].mRestXform.mTrans.x, 0.5f, 1e-6);
  Skeleton copy(s);
  EXPECT_TRUE(copy.IsHomogenousInfoComputed());
}

TEST_F(Skeletons, BadParentsAndCyclesHangUnderTheRoot) {
  Skeleton bad;
  ASSERT_TRUE(Load("bad-parent", bad));
  EXPECT_EQ(bad.GetUsableParentIndex(1), -1);
  Skeleton cycle;
  ASSERT_TRUE(Load("cycle", cycle));
  EXPECT_EQ(cycle.GetUsableParentIndex(0), -1);
  EXPECT_EQ(cycle.GetUsableParentIndex(1), -1);
  EXPECT_EQ(cycle.GetUsableParentIndex(2), 0); // below the cycle, not on it
  cycle.ComputeHomogenousInfo();
  // c hangs under a, which hangs under the root: its rest position adds up.
  EXPECT_NEAR(cycle.mEntries[2].mRestXform.mTrans.x, 1.0f, 1e-6);
  EXPECT_NEAR(cycle.mEntries[2].mRestXform.mTrans.z, 1.0f, 1e-6);
  Skeleton many;
  ASSERT_TRUE(Load("many", many));
  EXPECT_GT(many.mEntries.size(), Skeleton::kMaxEntries);
  many.ComputeHomogenousInfo();
  EXPECT_NEAR(many.mEntries[512].mRestXform.mTrans.y, 51.3f, 1e-3);
}

TEST_F(Skeletons, AZeroAnimationScaleComponentLeavesTheHomogeneousRotation) {
  // No direction is left to turn toward: the rotation stays the identity
  // (a scale of 1 in place of the 0 would turn this joint).
  for (const Vector3& scale : {Vector3(0, 0, 0), Vector3(0, 2, 1)}) {
    Skeleton s;
    s.mEntries.Resize(1);
    s.mEntries[0].mLocalPos = Vector3(0.6f, 0.8f, 0);
    s.mEntries[0].mAnimTranslationScale = scale;
    s.ComputeHomogenousInfo();
    const Quaternion& q = s.mEntries[0].mHomogenousRot;
    EXPECT_EQ(q, Quaternion(0, 0, 0, 1)) << scale.y;
  }
}

TEST_F(Skeletons, PosePreparationAndSummaryStates) {
  Skeleton s;
  s.mEntries.Resize(3);
  const int32_t mark = ThreadTempBuffer::GetMark();
  SkeletonPose pose;
  pose.Init(&s);
  EXPECT_EQ(pose.mBoneCount, 3);
  ASSERT_TRUE(pose.AllocateAll());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pose.mBoneValues[i].mRot.w, 0.0f);
    EXPECT_EQ(pose.mBoneAdditiveValues[i].mRot.w, 1.0f);
    EXPECT_EQ(pose.mBoneContributions[i], 0.0f);
    EXPECT_EQ(pose.mBonePassThrough[i], 1.0f);
  }
  EXPECT_EQ(pose.mPassThroughState, SkeletonPose::eState_Full);
  SkeletonPose values;
  values.Init(&s);
  ASSERT_TRUE(values.AllocateValues());
  EXPECT_EQ(values.mBoneAdditiveValues, nullptr);
  EXPECT_EQ(values.mBonePassThrough, nullptr);
  EXPECT_EQ(values.mBoneContributions[2], 0.0f);
  ThreadTempBuffer::SetMark(mark);

  struct Row {
    std::vector<float> values;
    int32_t state;
  } rows[] = {{{1, 1, 1}, 1}, {{1, 0.9999999f, 1}, 1}, {{1, 0.5f, 1}, 2}, {{0, 0, 0}, 0}, {{0, 1e-7f, 0}, 0}};
  for (const Row& r : rows) EXPECT_EQ(SkeletonPose::SummaryState(r.values.data(), 3), r.state);
}

} // namespace

#include "../resource/FileTestSupport.h"
#include "../scene/SceneLifecycleKit.h"
#include "animation/SkeletonInstance.h"
#include "animation/values/AnimatedValue.h"
#include "core/Matrix4.h"
#include "core/Timer.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

namespace {

using SkeletonInstances = Skeletons;

TEST_F(SkeletonInstances, JointsHangInTheFilesHierarchyUnderTheRootNode) {
  Skeleton s;
  ASSERT_TRUE(Load("child-first", s));
  s.ComputeHomogenousInfo();
  Ptr<Node> parent = Node::Create();
  SkeletonInstance* instance = s.CreateInstance(Ptr<Agent>(), parent.Get(), Handle<Skeleton>());
  ASSERT_EQ(instance->GetEntryCount(), 3);
  Node* root = instance->GetSkeletonNode();
  EXPECT_EQ(root->GetParent(), parent.Get());
  EXPECT_EQ(root->mName, Symbol("Skeleton Instance"));
  EXPECT_EQ(instance->FindNodeData(Symbol("arm"))->mNode->GetParent(),
            instance->FindNodeData(Symbol("body"))->mNode.Get());
  EXPECT_EQ(instance->FindNodeData(Symbol("body"))->mNode->GetParent(),
            instance->FindNodeData(Symbol("root"))->mNode.Get());
  EXPECT_EQ(instance->FindNodeData(Symbol("root"))->mNode->GetParent(), root);
  EXPECT_EQ(instance->FindNodeData(Symbol("tail")), nullptr);
  // The rest pose through the nodes equals the skeleton's rest transforms.
  for (int32_t i = 0; i < 3; ++i) {
    const Transform w = instance->mNodes[i].mNode->GetGlobalTransform();
    EXPECT_NEAR(w.mTrans.x, s.mEntries[i].mRestXform.mTrans.x, 1e-5);
    EXPECT_NEAR(w.mTrans.y, s.mEntries[i].mRestXform.mTrans.y, 1e-5);
    EXPECT_NEAR(w.mTrans.z, s.mEntries[i].mRestXform.mTrans.z, 1e-5);
    EXPECT_EQ(instance->mNodes[i].mNodeFlags, SklNodeData::kSklNodeBlendFromCurrent);
  }
  // Extra nodes: one record per name, no parent, sorted parents first.
  SkeletonInstance::ExtraNode* look = instance->FindOrAddExtraNode(Symbol("look"), true);
  EXPECT_EQ(instance->FindOrAddExtraNode(Symbol("look"), true), look);
  EXPECT_EQ(look->mNode->GetParent(), nullptr);
  EXPECT_EQ(instance->FindOrAddExtraNode(Symbol("other"), false), nullptr);
  SkeletonInstance::ExtraNode* above = instance->FindOrAddExtraNode(Symbol("above"), true);
  look->mNode->AttachTo(above->mNode.Get(), false);
  instance->SortExtraNodes();
  EXPECT_EQ(instance->GetFirstExtraNode(), above);
  EXPECT_EQ(instance->GetExtraNodeCount(), 2);
  delete instance;
  EXPECT_EQ(parent->GetFirstChild(), nullptr);

  Skeleton empty;
  ASSERT_TRUE(Load("empty", empty));
  SkeletonInstance* bare = empty.CreateInstance(Ptr<Agent>(), parent.Get(), Handle<Skeleton>());
  EXPECT_EQ(bare->GetEntryCount(), 0);
  EXPECT_EQ(parent->GetFirstChild(), bare->GetSkeletonNode());
  EXPECT_EQ(bare->GetSkeletonNode()->GetFirstChild(), nullptr);
  delete bare;

  Skeleton cycle;
  ASSERT_TRUE(Load("cycle", cycle));
  SkeletonInstance* looped = cycle.CreateInstance(Ptr<Agent>(), parent.Get(), Handle<Skeleton>());
  EXPECT_EQ(looped->mNodes[0].mNode->GetParent(), looped->GetSkeletonNode());
  EXPECT_EQ(looped->mNodes[1].mNode->GetParent(), looped->GetSkeletonNode());
  EXPECT_EQ(looped->mNodes[2].mNode->GetParent(), looped->mNodes[0].mNode.Get());
  delete looped;
}

// The sort finds the first record that a later record's walk (its subtree
// and its later siblings') meets and moves that later record to the head,
// again and again, until nothing moves. Seven records in this order need 62
// moves to get there; the tree is n0 > n1 > (n2, n3, n4), n4 > (n5, n6),
// siblings in that order.
TEST_F(SkeletonInstances, ExtraNodesSortParentsFirstHoweverLongItTakes) {
  Skeleton s;
  ASSERT_TRUE(Load("empty", s));
  Ptr<Node> parent = Node::Create();
  SkeletonInstance* instance = s.CreateInstance(Ptr<Agent>(), parent.Get(), Handle<Skeleton>());
  Node* nodes[7] = {};
  for (int i : {6, 1, 2, 3, 4, 5, 0})
    nodes[i] = instance->FindOrAddExtraNode(Symbol(("n" + std::to_string(i)).c_str()), true)->mNode.Get();
  // A node attached becomes its parent's first child: later siblings first.
  for (auto [child, under] : {std::pair{1, 0}, {4, 1}, {3, 1}, {2, 1}, {6, 4}, {5, 4}})
    nodes[child]->AttachTo(nodes[under], false);
  instance->SortExtraNodes();
  std::vector<Node*> order;
  for (SkeletonInstance::ExtraNode* e = instance->GetFirstExtraNode(); e; e = e->mpNext)
    order.push_back(e->mNode.Get());
  EXPECT_EQ(order, std::vector<Node*>(std::begin(nodes), std::end(nodes)));
  for (size_t a = 0; a < order.size(); ++a)
    for (size_t b = a + 1; b < order.size(); ++b) EXPECT_FALSE(order[b]->IsInSubtree(order[a])) << a << " " << b;
  EXPECT_EQ(instance->GetExtraNodeCount(), 7);

  // Two records on one node hold each other: the sort still ends.
  SkeletonInstance::ExtraNode* twin = instance->FindOrAddExtraNode(Symbol("twin"), true);
  twin->mNode = Ptr<Node>(nodes[3]);
  instance->SortExtraNodes();
  EXPECT_EQ(instance->GetExtraNodeCount(), 8);
  delete instance;
}

TEST_F(SkeletonInstances, SkinningIsIdentityAtRestWhereverTheAgentStands) {
  Skeleton s;
  ASSERT_TRUE(Load("robot", s));
  s.ComputeHomogenousInfo();
  Ptr<Agent> agent = Agent::Create("skinned", nullptr);
  Node* node = agent->GetNode();
  node->SetLocalPosition(Vector3(3, -2, 7));
  node->SetLocalQuaternion(Quaternion(0, 0.6f, 0, 0.8f));
  SkeletonInstance* instance = s.CreateInstance(agent, node, Handle<Skeleton>());
  EXPECT_EQ(SkeletonInstance::FromAgent(agent.Get()), instance);
  Transform skin[3];
  Matrix4 matrices[3];
  instance->ComputeSkinningTransforms(skin, matrices);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(std::fabs(skin[i].mRot.w), 1.0f, 1e-5);
    EXPECT_NEAR(skin[i].mTrans.Length(), 0.0f, 1e-5);
    EXPECT_NEAR(matrices[i].m[3][0], 0.0f, 1e-5);
    EXPECT_NEAR(matrices[i].m[0][0], 1.0f, 1e-5);
  }
  // Turning the body a quarter about z swings the arm's skin about the
  // body's rest position (0, 1, 0): the arm's rest point (0.5, 1.5, 0)
  // goes to (-0.5, 1.5, 0).
  const float h = std::sqrt(0.5f);
  instance->mNodes[1].mNode->SetLocalQuaternion(Quaternion(0, 0, h, h));
  instance->ComputeSkinningTransforms(skin, matrices);
  const Vector3 p = skin[2].ToWorld(Vector3(0.5f, 1.5f, 0));
  EXPECT_NEAR(p.x, -0.5f, 1e-5);
  EXPECT_NEAR(p.y, 1.5f, 1e-5);
  EXPECT_NEAR(p.z, 0.0f, 1e-5);
  EXPECT_NEAR(matrices[2].m[3][0], skin[2].mTrans.x, 1e-5);
  Agent::Delete(agent);
}

// Random poses of the joint nodes and the agent's node: each skin matrix
// and transform against numpy's 4x4 product inv(agent) joint inv(rest).
TEST_F(SkeletonInstances, SkinningMatchesNumpyForRandomPoses) {
  Skeleton s;
  ASSERT_TRUE(Load("robot", s));
  s.ComputeHomogenousInfo();
  Ptr<Agent> agent = Agent::Create("skinned", nullptr);
  SkeletonInstance* instance = s.CreateInstance(agent, agent->GetNode(), Handle<Skeleton>());
  std::mt19937 random(46);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  auto place = [&](Node* node) {
    Quaternion q(unit(random), unit(random), unit(random), unit(random));
    q.Normalize();
    node->SetLocalQuaternion(q);
    node->SetLocalPosition(Vector3(unit(random) * 3, unit(random) * 3, unit(random) * 3));
  };
  auto words = [](std::ostringstream& out, const Quaternion& q, const Vector3& p) {
    out.precision(9);
    out << ' ' << q.x << ' ' << q.y << ' ' << q.z << ' ' << q.w << ' ' << p.x << ' ' << p.y << ' ' << p.z;
  };
  const int32_t n = instance->GetEntryCount();
  for (int round = 0; round < 5; ++round) {
    place(agent->GetNode());
    for (int32_t i = 0; i < n; ++i) place(instance->mNodes[i].mNode.Get());
    // The file's rest rotations are identity: turned ones show the order
    // of the products.
    for (int32_t i = 0; i < n; ++i) {
      Transform& rest = instance->mNodes[i].mSkeletonRestXform;
      rest.mRot = Quaternion(unit(random), unit(random), unit(random), unit(random));
      rest.mRot.Normalize();
      rest.mTrans = Vector3(unit(random), unit(random), unit(random));
    }
    std::vector<Transform> skin(n);
    std::vector<Matrix4> matrices(n);
    instance->ComputeSkinningTransforms(skin.data(), matrices.data());
    std::ostringstream request;
    for (int32_t i = 0; i < n; ++i) {
      request << "skin";
      Node* a = agent->GetNode();
      words(request, a->mLocalQuat, a->mLocalPos);
      words(request, instance->mNodes[i].mSkeletonRestXform.mRot, instance->mNodes[i].mSkeletonRestXform.mTrans);
      std::vector<Node*> chain;
      for (Node* j = instance->mNodes[i].mNode.Get(); j != a; j = j->GetParent()) chain.insert(chain.begin(), j);
      for (Node* j : chain) words(request, j->mLocalQuat, j->mLocalPos);
      request << '\n';
    }
    const auto oracle = testsupport::RunPython({"Engine/Tests/oracles/linalg.py"}, {}, request.str());
    ASSERT_EQ(oracle.exitCode, 0);
    std::istringstream lines(oracle.out);
    for (int32_t i = 0; i < n; ++i) {
      SCOPED_TRACE(testing::Message() << "round " << round << " joint " << i);
      double m[16];
      for (double& v : m) lines >> v;
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(matrices[i].m[r][c], m[r * 4 + c], 2e-4) << r << c;
      // The transform maps a point as the matrix maps the row (p, 1).
      const Vector3 origin = skin[i].ToWorld(Vector3());
      const Vector3 x = skin[i].ToWorld(Vector3(1, 0, 0));
      EXPECT_NEAR(origin.x, m[12], 2e-4);
      EXPECT_NEAR(origin.y, m[13], 2e-4);
      EXPECT_NEAR(origin.z, m[14], 2e-4);
      EXPECT_NEAR(x.x, m[0] + m[12], 2e-4);
      EXPECT_NEAR(x.y, m[1] + m[13], 2e-4);
      EXPECT_NEAR(x.z, m[2] + m[14], 2e-4);
    }
  }
  Agent::Delete(agent);
}

TEST_F(SkeletonInstances, AppliedTransformsBlendByContribution) {
  filetest::ConsoleCapture console;
  Ptr<Node> node = Node::Create();
  const Quaternion q(0, 0.6f, 0, 0.8f);
  const Transform animated(q, Vector3(2, 0, 0));
  struct Row {
    const char* what;
    uint32_t flags;
    float a, b;
    Quaternion rotation;
    float x;
  } rows[] = {
      {"nothing, blend from current", SklNodeData::kSklNodeBlendFromCurrent, 0, 0, Quaternion(0, 0, 0.6f, 0.8f), 0},
      {"nothing, from identity", 0, 0, 0, Quaternion(), 0},
      {"half the way", 0, 0.5f, 1, q, 1},
      {"1.0 as delivered", 0, 1, 1, q, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SklNodeData d(node.Get(), nullptr, nullptr);
    d.mNodeFlags = r.flags;
    d.mHomogenousScale = Vector3::One;
    d.mCurrentXform = Transform(Quaternion(0, 0, 0.6f, 0.8f), Vector3());
    d.ApplyTransform(animated, r.a, r.b, false);
    EXPECT_NEAR(node->mLocalQuat.y, r.rotation.y, 1e-6);
    EXPECT_NEAR(node->mLocalQuat.z, r.rotation.z, 1e-6);
    EXPECT_NEAR(node->mLocalQuat.w, r.rotation.w, 1e-6);
    EXPECT_NEAR(node->mLocalPos.x, r.x, 1e-6);
  }
  // An unnormalised full-contribution rotation stays as delivered; just
  // below full it is blended (and so normalised).
  SklNodeData d(node.Get(), nullptr, nullptr);
  d.mNodeFlags = 0;
  d.mHomogenousScale = Vector3::One;
  d.ApplyTransform(Transform(Quaternion(0, 0, 0, 2), Vector3()), 1, 1.0f, false);
  EXPECT_EQ(node->mLocalQuat.w, 2.0f);
  d.ApplyTransform(Transform(Quaternion(0, 0, 0, 2), Vector3()), 1, 0.999999f, false);
  EXPECT_NEAR(node->mLocalQuat.w, 1.0f, 1e-6);
  // A post-processor pass leaves other joints alone.
  d.ApplyTransform(Transform(Quaternion(), Vector3(5, 5, 5)), 1, 1, true);
  EXPECT_EQ(node->mLocalPos.x, 0.0f);

  // Plain data first, then homogenized: refused with the line.
  SklNodeData mode(node.Get(), nullptr, nullptr);
  EXPECT_TRUE(mode.SetHomogenous(false, Vector3(2, 0, 1)));
  EXPECT_EQ(mode.mHomogenousScale, Vector3(2, 1, 1));
  EXPECT_TRUE(mode.SetHomogenous(false, Vector3::One));
  console.Clear();
  EXPECT_FALSE(mode.SetHomogenous(true, Vector3::One));
  ASSERT_EQ(console.Lines().size(), 1u);
  EXPECT_EQ(console.Lines()[0].text, "Can't mix homogenized and non-homogonized animation data!\n");

  // An extra node starts without a scale: homogenized data reaches its node
  // unscaled, not pinned at the origin.
  SklNodeData extra;
  extra.mNode = node;
  EXPECT_TRUE(extra.SetHomogenous(true, Vector3::One));
  extra.ApplyTransform(Transform(Quaternion(), Vector3(1, 2, 3)), 1, 1, false);
  EXPECT_EQ(node->mLocalPos, Vector3(1, 2, 3));

  // Copying leaves the current transform at identity; assigning copies it.
  mode.mCurrentXform.mTrans = Vector3(1, 2, 3);
  SklNodeData copy(mode);
  EXPECT_EQ(copy.mCurrentXform.mTrans, Vector3());
  EXPECT_EQ(copy.mHomogenousScale, Vector3(2, 1, 1));
  SklNodeData assigned;
  assigned = mode;
  EXPECT_EQ(assigned.mCurrentXform.mTrans, Vector3(1, 2, 3));
}

// A pose source that counts its evaluations and writes one full pose:
// every bone turned a quarter about z, translated (0, 1, 0).
struct CountingPose : AnimationValueInterfaceBase {
  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<SkeletonPose>(); }
  void ComputeValue(void* out, float, const float*) override {
    ++mCalls;
    auto* pose = static_cast<SkeletonPose*>(out);
    const float h = std::sqrt(0.5f);
    for (int32_t i = 0; i < pose->mBoneCount; ++i) {
      pose->mBoneValues[i] = Transform(Quaternion(0, 0, h, h), Vector3(0, 1, 0));
      pose->mBoneContributions[i] = 1.0f;
    }
    pose->mContributionState = SkeletonPose::eState_Full;
  }
  int mCalls = 0;
};

TEST_F(SkeletonInstances, UpdatePoseComputesOncePerFrameParentAgentFirst) {
  ObjCacheMgr cache;
  auto* s = new Skeleton();
  ASSERT_TRUE(Load("robot", *s));
  s->ComputeHomogenousInfo();
  HandleObjectInfo* info = cache.AddCachedObject("robot.skl", s);
  Handle<Skeleton> handle(info);
  const int32_t locks = info->mLockCount;
  Ptr<Agent> carrier = Agent::Create("carrier", nullptr);
  Ptr<Agent> held = Agent::Create("held", nullptr);
  SkeletonInstance* below = s->CreateInstance(carrier, carrier->GetNode(), handle);
  SkeletonInstance* above = s->CreateInstance(held, held->GetNode(), handle);
  EXPECT_EQ(info->mLockCount, locks + 2);
  auto* belowPose = new CountingPose();
  auto* abovePose = new CountingPose();
  below->mpPoseMixer = belowPose;
  above->mpPoseMixer = abovePose;
  held->GetNode()->AttachTo(below->FindNodeData(Symbol("arm"))->mNode.Get(), false);
  above->UpdatePose();
  above->UpdatePose();
  below->UpdatePose();
  EXPECT_EQ(belowPose->mCalls, 1);
  EXPECT_EQ(abovePose->mCalls, 1);
  // The pose reached the joints: homogenized translations scaled by the
  // bone length and turned by the joint's homogeneous rotation.
  for (int32_t i = 0; i < 3; ++i) {
    const SklNodeData& d = below->mNodes[i];
    const Vector3 expect = d.mHomogenousRot.Rotate(Vector3(0, d.mHomogenousScale.y, 0));
    EXPECT_NEAR(d.mNode->mLocalPos.x, expect.x, 1e-5);
    EXPECT_NEAR(d.mNode->mLocalPos.y, expect.y, 1e-5);
    EXPECT_NEAR(d.mNode->mLocalQuat.z, std::sqrt(0.5f), 1e-6);
  }
  held->GetNode()->Detach(false);
  Agent::Delete(held);
  Agent::Delete(carrier);
  EXPECT_EQ(info->mLockCount, locks);
}

// The agent module's set-up through a scene opened the engine's way.
class SkeletonModule : public scenetest::SceneLifecycleTest {
protected:
  void SetUp() override {
    SceneLifecycleTest::SetUp();
    InitMainThread();
    RegisterEngineTypes();
    SkeletonInstance::RegisterSceneHooks();
  }
  // A class template under the skeleton module naming the file, and the
  // file in the cache.
  void Rig(const char* klass, const char* file, const char* fixture) {
    auto* s = new Skeleton();
    ASSERT_TRUE(Load(fixture, *s));
    mCache.AddCachedObject(file, s);
    PropertySet* props = Set(klass).GetObject();
    props->AddParent(Set("module_skeleton.prop"), false);
    const Handle<Skeleton> handle{String(file)};
    props->SetKeyValue(Symbol("Skeleton File"), &handle, true);
  }
};

TEST_F(SkeletonModule, AgentsOfTheModuleGetAnInstanceAtSetUp) {
  Rig("robot_class.prop", "robot.skl", "robot");
  Rig("big_class.prop", "big.skl", "many");
  Scene* scene = MakeScene("Lab.scene");
  scene->AddAgentInfoDefault("robot", Set("robot_class.prop"));
  scene->AddAgentInfoDefault("big", Set("big_class.prop"));
  scene->AddAgentInfoDefault("box", Handle<PropertySet>());
  Scene::SetPendingOpen("Lab.scene", "");
  Scene::ProcessRequests();
  Agent* robot = Agent::FindAgent(Symbol("robot"));
  ASSERT_NE(robot, nullptr);
  SkeletonInstance* instance = SkeletonInstance::FromAgent(robot);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->GetEntryCount(), 3);
  EXPECT_EQ(instance->GetSkeletonNode()->GetParent(), robot->GetNode());
  // The scene's joint slot answers the instance's joint nodes.
  EXPECT_EQ(Scene::Hooks().mFindSkeletonJoint(*robot, Symbol("arm")),
            instance->FindNodeData(Symbol("arm"))->mNode.Get());
  EXPECT_EQ(Scene::Hooks().mFindSkeletonJoint(*robot, Symbol("tail")), nullptr);
  // More joints than a pose holds: no instance, one warning.
  EXPECT_EQ(SkeletonInstance::FromAgent(Agent::FindAgent(Symbol("big"))), nullptr);
  int warnings = 0;
  for (const std::string& line : TakeLines())
    warnings += line == "Warning, skeleton big.skl has more than 512 joints\n";
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(SkeletonInstance::FromAgent(Agent::FindAgent(Symbol("box"))), nullptr);
}

} // namespace
