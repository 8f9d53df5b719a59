// The procedural look-at and eyes: the turn toward a direction against a
// numpy float32 reference (oracles/procedural_aim.py), the constraint
// choice's edge cases, the bind through a chore agent instance with its
// private node and key callbacks, both value modes, and the eyes' weights.
#include "../resource/FileTestSupport.h"
#include "MixerTestKit.h"
#include "ModuleTemplateFolder.h"
#include "animation/ProceduralLookAt.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "animation/SkeletonPose.h"
#include "chore/ChoreAgentInst.h"
#include "core/TempBuffer.h"
#include "core/runtime/ComputedValue.h"
#include "resource/ObjCacheMgr.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "support/MathExpect.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using animtest::MixerTest;
using animtest::MixerValues;
using Constraint = Procedural_LookAt::Constraint;

using mathtest::kPi;

Vector3 Toward(float yawDegrees, float pitchDegrees) {
  const float yaw = yawDegrees * kPi / 180.0f, pitch = pitchDegrees * kPi / 180.0f;
  return Vector3(std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch));
}

// R_y(yaw) * R_x(-pitch), degrees.
Quaternion Turn(float yawDegrees, float pitchDegrees) {
  Quaternion q;
  q.SetEuler(-pitchDegrees * kPi / 180.0f, yawDegrees * kPi / 180.0f, 0.0f);
  return q;
}

using mathtest::ExpectNear;

DCArray<Constraint> Constraints(std::initializer_list<Constraint> list) {
  DCArray<Constraint> out;
  for (const Constraint& c : list) out.Append(c);
  return out;
}

// The reference's turns for the cases given (JSON, see the script).
std::vector<Quaternion> ReferenceTurns(const std::string& input) {
  const auto oracle = testsupport::RunPython({"Engine/Tests/oracles/procedural_aim.py"}, {}, input);
  EXPECT_EQ(oracle.exitCode, 0) << oracle.out;
  std::vector<Quaternion> out;
  std::istringstream lines(oracle.out);
  for (Quaternion q; lines >> q.x >> q.y >> q.z >> q.w;) out.push_back(q);
  return out;
}

class ProceduralAim : public MixerTest {};

// ---------------------------------------------------------------- the turn

TEST_F(ProceduralAim, TurnsMatchTheReferenceAndTheConstraintRules) {
  struct Case {
    const char* what;
    Vector3 d;
    std::vector<Constraint> constraints;
    int32_t forced;
    Quaternion want; // checked besides the reference when w is not 0
  };
  const Constraint standard;                             // {30, -30, 35, -20, 0, 0}
  const Constraint wide{60, -60, 10, -10, 0, 0};         // yaw up to 60, pitch to 10
  const Constraint offsets{5, 0, 80, 40, 2.5f, -3.0f};   // near yaw only, high pitch
  const Constraint flatYaw{10, 10, 35, -20, 0, 0};       // yaw limits equal
  const Constraint flatUp{30, -30, 5, 5, 0, 0};          // up limits equal
  const Constraint offset{30, -30, 35, -20, 4.0f, 1.0f}; // fixed offsets
  const std::vector<Case> cases = {
      {"50 degrees right, level: yaw 30", Toward(50, 0), {standard}, -1, Turn(30, 0)},
      {"inside both ranges", Toward(-12, 8), {standard}, -1, Turn(-12, 8)},
      {"on the limit counts as inside", Toward(30, 35), {standard}, -1, Turn(30, 35)},
      {"below both limits", Toward(-80, -50), {standard}, -1, Turn(-30, -20)},
      {"straight above: pitch only, with the offsets", Vector3(0, 2, 0), {offset}, -1, Turn(4, 36)},
      {"straight below, no offsets", Vector3(0, -1, 0), {standard}, -1, Turn(0, -20)},
      {"equal yaw limits never choose yaw", Toward(20, 5), {flatYaw}, -1, Turn(0, 5)},
      {"equal up limits never choose pitch", Toward(20, 5), {flatUp}, -1, Turn(20, 0)},
      {"the first containing constraint wins", Toward(45, 5), {standard, wide}, -1, Turn(45, 5)},
      {"yaw and pitch by two constraints take the later's offsets",
       Toward(3, 60),
       {standard, offsets},
       -1,
       Turn(5.5f, 57.0f)},
      {"a forced constraint is the only one", Toward(45, 5), {standard, wide}, 0, Turn(30, 5)},
      {"a forced index past the list chooses nothing", Toward(45, 5), {standard}, 3, Turn(0, 0)},
      {"no constraints: identity", Toward(45, 5), {}, -1, Turn(0, 0)},
      {"a zero direction: identity", Vector3(0, 0, 0), {standard}, -1, Turn(0, 0)},
      {"behind and left", Vector3(-0.3f, 0.2f, -2.0f), {standard, wide}, -1, Quaternion(0, 0, 0, 0)},
      {"far right and low", Vector3(4.0f, -3.0f, 0.25f), {wide, standard}, -1, Quaternion(0, 0, 0, 0)},
  };
  std::string input = R"({"lookat": [)";
  char text[256];
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::snprintf(text, sizeof text, R"(%s{"d": [%.9g, %.9g, %.9g], "forced": %d, "constraints": [)", i ? ", " : "",
                  c.d.x, c.d.y, c.d.z, c.forced);
    input += text;
    for (size_t k = 0; k < c.constraints.size(); ++k) {
      const Constraint& r = c.constraints[k];
      std::snprintf(text, sizeof text, "%s[%.9g, %.9g, %.9g, %.9g, %.9g, %.9g]", k ? ", " : "", r.mMaxLeftRight,
                    r.mMinLeftRight, r.mMaxUp, r.mMinUp, r.mLeftRightFixedOffsset, r.mUpDownFixedOffsset);
      input += text;
    }
    input += "]}";
  }
  input += R"(], "eyes": []})";
  const std::vector<Quaternion> reference = ReferenceTurns(input);
  ASSERT_EQ(reference.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    Procedural_LookAt lookAt;
    DCArray<Constraint> list;
    for (const Constraint& k : c.constraints) list.Append(k);
    lookAt.SetConstraints(list);
    lookAt.SetForcedConstraintIndex(c.forced);
    const Quaternion got = lookAt.ComputeAimRotation(c.d);
    ExpectNear(got, reference[i], 2e-6f);
    if (c.want.w != 0.0f) ExpectNear(got, c.want, 2e-5f);
  }
}

TEST_F(ProceduralAim, ConstraintsAreNormalisedAndTheForcedIndexStartsUnset) {
  Procedural_LookAt lookAt;
  EXPECT_EQ(lookAt.GetForcedConstraintIndex(), -1);
  lookAt.SetForcedConstraintIndex(2);
  EXPECT_EQ(lookAt.GetForcedConstraintIndex(), 2);
  lookAt.SetConstraints(Constraints({{-30, 30, -20, 35, 1, 2}, {30, -30, 35, -20, 0, 0}}));
  ASSERT_EQ(lookAt.mLookConstraints.size(), 2);
  for (const Constraint& c : lookAt.mLookConstraints) {
    EXPECT_EQ(c.mMaxLeftRight, 30.0f);
    EXPECT_EQ(c.mMinLeftRight, -30.0f);
    EXPECT_EQ(c.mMaxUp, 35.0f);
    EXPECT_EQ(c.mMinUp, -20.0f);
  }
  EXPECT_EQ(lookAt.mLookConstraints[0].mLeftRightFixedOffsset, 1.0f);
  Procedural_LookAt copy(lookAt);
  EXPECT_EQ(copy.GetForcedConstraintIndex(), 2);
  EXPECT_EQ(copy.mLookConstraints.size(), 2);
  // A stored look-at whose first value is of another class has no value of
  // its own: nothing is bound to it.
  copy.mValues.Append(Ptr<AnimationValueInterfaceBase>(new AnimatedValueInterface<Transform>()));
  EXPECT_EQ(copy.GetValue(), nullptr);
  EXPECT_EQ(copy.BindToAgent(nullptr), nullptr);
  copy.SetHostNode("head");
  EXPECT_EQ(copy.mValues[0]->mName, Symbol());
}

TEST_F(ProceduralAim, EyeTurnsMatchTheReferenceWithinTheirLimits) {
  struct Case {
    const char* what;
    Vector3 d;
    Quaternion want;
  };
  const float limitYaw = 0.6981317f * 180.0f / kPi;
  const std::vector<Case> cases = {
      {"straight ahead: yaw 0 exactly", Vector3(0, 0, 3), Quaternion()},
      {"60 degrees toward -X: -40", Toward(-60, 0), Turn(-limitYaw, 0)},
      {"30 degrees below: -20", Toward(0, -30), Turn(0, -20)},
      {"50 degrees above: 35", Toward(0, 50), Turn(0, 35)},
      {"within the limits", Toward(25, 10), Turn(25, 10)},
      {"a zero direction: identity", Vector3(0, 0, 0), Quaternion()},
      {"behind and high", Vector3(0.5f, 4.0f, -1.0f), Quaternion(0, 0, 0, 0)},
  };
  std::string input = R"({"lookat": [], "eyes": [)";
  char text[128];
  for (size_t i = 0; i < cases.size(); ++i) {
    std::snprintf(text, sizeof text, "%s[%.9g, %.9g, %.9g]", i ? ", " : "", cases[i].d.x, cases[i].d.y, cases[i].d.z);
    input += text;
  }
  input += "]}";
  const std::vector<Quaternion> reference = ReferenceTurns(input);
  ASSERT_EQ(reference.size(), cases.size());
  ProceduralEyes eyes;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const Quaternion got = eyes.ComputeAimRotation(c.d);
    ExpectNear(got, reference[i], 2e-6f);
    if (c.want.w != 0.0f) ExpectNear(got, c.want, 2e-5f);
  }
  EXPECT_EQ(eyes.ComputeAimRotation(Vector3(0, 0, 3)).y, 0.0f);
}

// ---------------------------------------------------------------- bound to agents

// An agent with a chain of three joints b0 > b1 > b2 (each one unit above
// its parent), b1 in resource group "head".
class LookAtAgents : public MixerTest {
protected:
  void SetUp() override {
    MixerTest::SetUp();
    auto* s = new Skeleton();
    for (int i = 0; i < 3; ++i) {
      Skeleton::Entry e;
      e.mJointName = Symbol(("b" + std::to_string(i)).c_str());
      e.mParentIndex = i - 1;
      e.mLocalPos = Vector3(0, 1, 0);
      e.mAnimTranslationScale = Vector3::One;
      if (i == 1) e.mResourceGroupMembership[String("head")] = 1.0f;
      s->mEntries.Append(e);
    }
    s->ComputeHomogenousInfo();
    mSkeleton = s;
    mHandle = Handle<Skeleton>(mCache.AddCachedObject("looker.skl", s));
    mHost = Agent::Create("looker", nullptr);
    mInstance = s->CreateInstance(mHost, mHost->GetNode(), mHandle);
    mHostProps = Props(mHost);
    mTarget = Agent::Create("target", nullptr);
  }
  void TearDown() override {
    for (Ptr<Agent>* a : {&mHost, &mTarget, &mOther})
      if (*a) Agent::Delete(*a);
    MixerTest::TearDown();
  }
  static PropertySet* Props(const Ptr<Agent>& agent) {
    Handle<PropertySet> props = Agent::SetupAgent(agent->GetName());
    agent->SetPropertySets(props, props);
    return agent->GetAgentProps().GetObject();
  }
  template <class T>
  static void Set(PropertySet* props, const char* key, const T& value) {
    props->SetKeyValue(Symbol(key), &value, true);
    PropertySet::FlushPendingCallbacks();
  }
  Node* Joint(int i) const { return mInstance->mNodes[i].mNode.Get(); }

  ObjCacheMgr mCache;
  Skeleton* mSkeleton = nullptr;
  Handle<Skeleton> mHandle;
  Ptr<Agent> mHost, mTarget, mOther;
  SkeletonInstance* mInstance = nullptr;
  PropertySet* mHostProps = nullptr;
};

TEST_F(LookAtAgents, TheChoreBindInsertsThePrivateNodeAndTurnsTheJoint) {
  ASSERT_NE(mHostProps, nullptr);
  Set(mHostProps, "Use Private Node", true);
  Set(mHostProps, "Target Agent", String("target"));
  Set(mHostProps, "Host Agent Node", String("b1"));
  Set(mHostProps, "Constraints", Constraints({Constraint()}));
  Node* parentBefore = Joint(1)->GetParent();
  const Vector3 jointWorld = Joint(1)->GetGlobalPosition();

  std::unique_ptr<Procedural_LookAt> lookAt(Procedural_LookAt::Create().Get());
  PlaybackController* c = Controller(5, 0.75f);
  {
    ChoreAgentInst instance;
    instance.mpAgent = mHost.Get();
    instance.mpCurrentResourceController = c;
    EXPECT_EQ(PerformMetaOperation(lookAt.get(), GetMetaClassDescription<Procedural_LookAt>(), nullptr,
                                   eMetaOperation_CreateValue, &instance),
              eMetaOpDone);
    Procedural_LookAt_Value* value = lookAt->GetValue();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->mpOwner, lookAt.get());
    EXPECT_EQ(lookAt->mHostNode, "b1");
    EXPECT_EQ(value->mName, Symbol("b1:procedural look"));
    EXPECT_EQ(value->GetValueKind(), 3);
    EXPECT_EQ(value->GetValueDescription(), GetMetaClassDescription<Transform>());
    EXPECT_FALSE(value->mFlags & AnimationValueInterfaceBase::kFlagNoCollectNames);

    // The private node: between the joint and its old parent, at rest, with
    // the joint's resource groups; the joint stays where it was.
    SkeletonInstance::ExtraNode* extra = mInstance->FindOrAddExtraNode(Symbol("b1:procedural look"), false);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(Joint(1)->GetParent(), extra->mNode.Get());
    EXPECT_EQ(extra->mNode->GetParent(), parentBefore);
    EXPECT_EQ(extra->mResourceGroupMembership.size(), 1u);
    EXPECT_EQ(extra->mResourceGroupMembership[String("head")], 1.0f);
    EXPECT_FALSE(extra->mNodeFlags & 0x2);
    EXPECT_NEAR(Distance(Joint(1)->GetGlobalPosition(), jointWorld), 0.0f, 1e-6f);
    EXPECT_EQ(lookAt->FindHostEntry(), extra);

    // Handed to the instance under the track controller.
    ASSERT_EQ(instance.mValues.size(), 1);
    EXPECT_EQ(instance.mValues[0]->mName, Symbol("b1:procedural look"));
    EXPECT_EQ(MixerValues(instance.mValues[0].Get()), std::vector<AnimationValueInterfaceBase*>{value});

    // The turn is measured at the private node, which sits at the old
    // parent's pivot. A target 50 degrees to the right, level: yaw 30; the
    // turn weighs the contribution, the translation nothing.
    const Vector3 pivot = extra->mNode->GetGlobalPosition();
    mTarget->GetNode()->SetLocalPosition(pivot + Toward(50, 0) * 4.0f);
    ComputedValue<Transform> out;
    const float k = 0.75f;
    value->ComputeValue(&out, 0.0f, &k);
    ExpectNear(out.mValue.mRot, Turn(30, 0), 2e-5f);
    EXPECT_EQ(out.mTranslationContribution, 0.0f);
    EXPECT_EQ(out.mRotationContribution, 0.75f);

    // A node of the target: its skeleton's joint "b2" (an agent with the
    // same rig), one unit higher: the pitch follows; a missing node keeps
    // the agent's point; the offset is in the node's frame.
    mOther = Agent::Create("other", nullptr);
    mSkeleton->CreateInstance(mOther, mOther->GetNode(), mHandle);
    mOther->GetNode()->SetLocalPosition(pivot + Vector3(0, -3, 3));
    Set(mHostProps, "Target Agent", String("other"));
    Set(mHostProps, "Target Agent Node", String("b2"));
    ExpectNear(lookAt->ComputeLookAt().mRot, Turn(0, 0), 2e-5f);
    Set(mHostProps, "Target Agent Node Offset", Vector3(0, 3, 0));
    ExpectNear(lookAt->ComputeLookAt().mRot, Turn(0, 35), 2e-5f);
    Set(mHostProps, "Target Agent Node", String("nowhere"));
    Set(mHostProps, "Target Agent Node Offset", Vector3(0, 0, 0));
    ExpectNear(lookAt->ComputeLookAt().mRot, Turn(0, -20), 2e-5f);

    // Only exactly "cam" is the camera; "Cam" is an agent name (none here),
    // as is the template's empty name: identity in both cases.
    for (const char* name : {"Cam", "cam", ""}) {
      SCOPED_TRACE(name);
      Set(mHostProps, "Target Agent", String(name));
      const Transform t = lookAt->ComputeLookAt();
      ExpectNear(t.mRot, Quaternion(), 0.0f);
      EXPECT_EQ(t.mTrans.x + t.mTrans.y + t.mTrans.z, 0.0f);
    }
    instance.mpCurrentResourceController = nullptr;
  }
}

TEST_F(LookAtAgents, SkeletonPoseModeWritesTheJointSlotAndCallbacksFollowTheAgent) {
  Set(mHostProps, "Use Private Node", false);
  Set(mHostProps, "Target Agent", String("target"));
  Set(mHostProps, "Host Agent Node", String("b2"));
  Set(mHostProps, "Constraints", Constraints({Constraint()}));
  std::unique_ptr<Procedural_LookAt> lookAt(Procedural_LookAt::Create().Get());
  Procedural_LookAt_Value* value = lookAt->BindToAgent(mHost.Get());
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->mName, Symbol("SkeletonPose"));
  EXPECT_EQ(value->mHostJointName, Symbol("b2"));
  EXPECT_EQ(value->GetValueKind(), 8);
  EXPECT_EQ(value->GetValueDescription(), GetMetaClassDescription<SkeletonPose>());
  EXPECT_TRUE(value->mFlags & AnimationValueInterfaceBase::kFlagNoCollectNames);
  // The bind sets the private node up in either mode; this mode turns the
  // joint itself.
  EXPECT_EQ(mInstance->GetExtraNodeCount(), 1);
  EXPECT_EQ(lookAt->FindHostEntry(), &mInstance->mNodes[2]);

  mTarget->GetNode()->SetLocalPosition(Joint(2)->GetGlobalPosition() + Toward(-20, 10) * 2.0f);
  const int32_t mark = ThreadTempBuffer::GetMark();
  {
    SkeletonPose pose;
    pose.Init(mSkeleton);
    ASSERT_TRUE(pose.AllocateAll());
    float weights[3] = {1.0f, 1.0f, 0.6f};
    value->ComputeValue(&pose, 0.0f, weights);
    EXPECT_EQ(value->GetCachedJointIndex(), 2);
    ExpectNear(pose.mBoneValues[2].mRot, Turn(-20, 10), 2e-5f);
    EXPECT_EQ(pose.mBoneValues[2].mTrans.y, Joint(2)->mLocalPos.y);
    // The slot takes the joint's translation in its animation space, not
    // its node's (scaled by the bone length, turned).
    const Vector3 held = mInstance->mNodes[2].mCurrentXform.mTrans;
    mInstance->mNodes[2].mCurrentXform.mTrans = Vector3(0, 0.5f, 0);
    value->ComputeValue(&pose, 0.0f, weights);
    EXPECT_EQ(pose.mBoneValues[2].mTrans, Vector3(0, 0.5f, 0));
    mInstance->mNodes[2].mCurrentXform.mTrans = held;
    EXPECT_EQ(pose.mBoneContributions[2], 0.6f);
    EXPECT_EQ(pose.mBoneContributions[1], 0.0f);
    EXPECT_EQ(pose.mContributionState, SkeletonPose::eState_Partial);

    // A joint weighing nothing is not written; the pose is still partial.
    SkeletonPose other;
    other.Init(mSkeleton);
    ASSERT_TRUE(other.AllocateAll());
    float none[3] = {1.0f, 1.0f, 0.000001f};
    value->ComputeValue(&other, 0.0f, none);
    EXPECT_EQ(other.mBoneContributions[2], 0.0f);
    ExpectNear(other.mBoneValues[2].mRot, Quaternion(0, 0, 0, 0), 0.0f);
    EXPECT_EQ(other.mContributionState, SkeletonPose::eState_Partial);

    // With no target the joint's slot becomes the identity transform.
    Set(mHostProps, "Target Agent", String(""));
    value->ComputeValue(&pose, 0.0f, weights);
    ExpectNear(pose.mBoneValues[2].mRot, Quaternion(), 0.0f);
    EXPECT_EQ(pose.mBoneValues[2].mTrans.y, 0.0f);
  }
  ThreadTempBuffer::SetMark(mark);

  // Bound to a second agent: its keys drive the look-at, the first's no
  // longer do.
  mOther = Agent::Create("other", nullptr);
  PropertySet* otherProps = Props(mOther);
  Set(otherProps, "Host Agent Node", String("neck"));
  lookAt->BindToAgent(mOther.Get());
  EXPECT_EQ(lookAt->mHostNode, "neck");
  Set(mHostProps, "Host Agent Node", String("b1"));
  EXPECT_EQ(lookAt->mHostNode, "neck");
  Set(otherProps, "Host Agent Node", String("jaw"));
  EXPECT_EQ(lookAt->mHostNode, "jaw");
  EXPECT_EQ(value->mHostJointName, Symbol("jaw"));
  // No skeleton instance: no host entry; the agent's node stands in.
  EXPECT_EQ(lookAt->FindHostEntry(), nullptr);

  // A copy looks from the same host but holds none of its property set, so
  // bound to that agent it registers key callbacks of its own.
  Procedural_LookAt copy(*lookAt);
  EXPECT_EQ(copy.mpHostAgent.Get(), mOther.Get());
  EXPECT_EQ(copy.mpHostAgentProps.GetObject(), nullptr);
  ASSERT_EQ(copy.BindToAgent(mOther.Get()), value);
  Set(otherProps, "Host Agent Node", String("neck"));
  EXPECT_EQ(copy.mHostNode, "neck");
}

TEST_F(LookAtAgents, EyesWeighTheirValuesAndTurnTheSecondValuesJoint) {
  std::unique_ptr<ProceduralEyes> eyes(ProceduralEyes::Create());
  ASSERT_EQ(eyes->mValues.size(), 3);
  float length = 0.0f;
  PerformMetaOperation(eyes.get(), GetMetaClassDescription<ProceduralEyes>(), nullptr, eMetaOperation_GetLength,
                       &length);
  EXPECT_EQ(length, 1.0f);
  EXPECT_EQ(eyes->GetValue(0)->GetConcreteMetaClassDescription(), GetMetaClassDescription<Procedural_LookAt_Value>());

  PlaybackController* c = Controller(5, 1.0f);
  {
    ChoreAgentInst instance;
    instance.mpAgent = mHost.Get();
    instance.mpCurrentResourceController = c;
    PerformMetaOperation(eyes.get(), GetMetaClassDescription<ProceduralEyes>(), nullptr, eMetaOperation_CreateValue,
                         &instance);
    EXPECT_EQ(eyes->mpHostAgent.Get(), mHost.Get());
    EXPECT_EQ(eyes->GetValue(2)->mFixedWeight, 0.1f);
    // The three unnamed values share one mixer on the instance.
    ASSERT_EQ(instance.mValues.size(), 1);
    EXPECT_EQ(MixerValues(instance.mValues[0].Get()).size(), 3u);
    instance.mpCurrentResourceController = nullptr;
  }

  struct Row {
    int value;
    float k, want;
  };
  for (const Row& r : {Row{0, 0.05f, 0.025f}, Row{1, 0.5f, 0.5f}, Row{0, 1.0f, 1.0f}, Row{2, 0.5f, 0.05f}}) {
    ComputedValue<Transform> out;
    eyes->GetValue(r.value)->ComputeValue(&out, 0.0f, &r.k);
    EXPECT_FLOAT_EQ(out.mRotationContribution, r.want) << r.value << " " << r.k;
    EXPECT_EQ(out.mTranslationContribution, 0.0f);
  }

  // Unnamed values name no joint: identity. Named: with no visible scene the
  // joint looks at the world origin (below and ahead of b1 here).
  ExpectNear(eyes->ComputeEyeRotation(), Quaternion(), 0.0f);
  eyes->GetValue(1)->mName = Symbol("b1");
  mHost->GetNode()->SetLocalPosition(Vector3(0, -2, -2)); // b1 at (0, 0, -2) in the world
  ExpectNear(eyes->ComputeEyeRotation(), Quaternion(), 2e-6f);
  mHost->GetNode()->SetLocalPosition(Vector3(0, -4, -2)); // the origin 45 degrees above: 35
  ExpectNear(eyes->ComputeEyeRotation(), Turn(0, 35), 2e-5f);
  eyes->GetValue(1)->mName = Symbol("nowhere");
  ExpectNear(eyes->ComputeEyeRotation(), Quaternion(), 0.0f);

  // A copy takes the values, points them at itself and looks from the
  // source's host.
  eyes->GetValue(1)->mName = Symbol("b1");
  ProceduralEyes copy(*eyes);
  ASSERT_EQ(copy.mValues.size(), 3);
  EXPECT_EQ(copy.GetValue(0)->mpOwner, &copy);
  EXPECT_EQ(eyes->mValues.size(), 0);
  EXPECT_EQ(copy.mpHostAgent.Get(), mHost.Get());
  ExpectNear(copy.ComputeEyeRotation(), Turn(0, 35), 2e-5f);
  copy.mpHostAgent = static_cast<Agent*>(nullptr); // without a host: the identity
  ExpectNear(copy.ComputeEyeRotation(), Quaternion(), 0.0f);
}

TEST_F(LookAtAgents, TheModuleTemplateCarriesTheKeyDefaults) {
  animtest::ModuleTemplateFolder folder;
  Procedural_LookAt::WriteModuleTemplate();
  const std::unique_ptr<PropertySet> read = folder.Read("module_procedual_look_at.prop");
  PropertySet& set = *read;
  EXPECT_EQ(set.GetNumKeys(false), 6);
  bool usePrivate = false;
  String target("x"), node, host("x");
  Vector3 offset(1, 1, 1);
  DCArray<Constraint> constraints;
  EXPECT_TRUE(set.GetKeyValue(Symbol("Use Private Node"), usePrivate, 0));
  EXPECT_TRUE(usePrivate);
  EXPECT_TRUE(set.GetKeyValue(Symbol("Target Agent"), target, 0));
  EXPECT_EQ(target, "");
  EXPECT_TRUE(set.GetKeyValue(Symbol("Target Agent Node"), node, 0));
  EXPECT_EQ(node, "LookHere");
  EXPECT_TRUE(set.GetKeyValue(Symbol("Target Agent Node Offset"), offset, 0));
  EXPECT_EQ(offset.x + offset.y + offset.z, 0.0f);
  EXPECT_TRUE(set.GetKeyValue(Symbol("Host Agent Node"), host, 0));
  EXPECT_EQ(host, ""); // no engine preferences here
  EXPECT_TRUE(set.GetKeyValue(Symbol("Constraints"), constraints, 0));
  ASSERT_EQ(constraints.size(), 1);
  EXPECT_EQ(constraints[0].mMaxLeftRight, 30.0f);
  EXPECT_EQ(constraints[0].mMinUp, -20.0f);
  struct stat info {};
  ASSERT_EQ(stat(folder.PathOf("module_procedual_look_at.prop").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
}

} // namespace
