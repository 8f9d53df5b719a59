// The inverse-kinematics solver: joint types and forward kinematics against
// scipy's rotations, the objective and its gradient against a numpy model
// of the chains, and the optimiser's statuses.
#include "animation/ik/IKSolver.h"
#include "support/LinalgOracle.h"
#include "support/MathExpect.h"

#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

using linalgtest::Batch;
using linalgtest::ExpectClose;

constexpr const char* kOracle = "Engine/Tests/oracles/ik_oracle.py";
using mathtest::kPi;

IKVector Vec(std::initializer_list<float> values) {
  IKVector v(values.size());
  size_t i = 0;
  for (float f : values) v[i++] = f;
  return v;
}

std::vector<float> Values(const IKVector& v) { return std::vector<float>(v.begin(), v.end()); }

IKQuaternion UnitQuaternion(float s, float x, float y, float z) {
  const float n = std::sqrt(s * s + x * x + y * y + z * z);
  return IKQuaternion{s / n, x / n, y / n, z / n};
}

// Quaternions name a rotation up to sign.
void ExpectSameRotation(const IKQuaternion& q, const std::vector<double>& want, double tolerance) {
  ASSERT_EQ(want.size(), 4u);
  const double dot = q.s * want[0] + q.x * want[1] + q.y * want[2] + q.z * want[3];
  const float sign = dot < 0 ? -1.0f : 1.0f;
  ExpectClose({sign * q.s, sign * q.x, sign * q.y, sign * q.z}, want, tolerance);
}

float MaxDifference(const IKQuaternion& a, const IKQuaternion& b) {
  const float dot = a.s * b.s + a.x * b.x + a.y * b.y + a.z * b.z;
  const float k = dot < 0 ? -1.0f : 1.0f;
  return std::max(
      {std::fabs(a.s - k * b.s), std::fabs(a.x - k * b.x), std::fabs(a.y - k * b.y), std::fabs(a.z - k * b.z)});
}

// A bone set with its solver, and the numpy model of both for the oracle.
struct Rig {
  IKBoneSet set;
  IKSolver solver;

  IKBone* Add(int type, IKBone* parent, Vector3 axis = Vector3(0, 0, 1), Vector3 t = Vector3(),
              IKQuaternion q = IKQuaternion()) {
    IKBone* b = parent ? set.AddChildBone(parent) : set.AddBone();
    if (!parent && !set.mpRoot) set.mpRoot = b;
    b->mType = type;
    b->mAxis = axis;
    b->mLocal = IKTransform{t, q};
    b->mRestLocal = b->mLocal;
    return b;
  }

  // The bones' current parameters.
  IKVector Parameters() const {
    IKVector x(set.ParameterCount());
    size_t o = 0;
    for (const IKBone& b : set.mBones)
      for (int k = 0; k < b.ParameterCount(); ++k) x[o++] = b.mTheta[k];
    return x;
  }

  IKChainGoal& AddChain(IKBone* root, IKBone* end) {
    set.UpdateWorldTransforms();
    IKChainGoal goal;
    goal.Build(root, end);
    solver.mChains.push_back(goal);
    return solver.mChains.back();
  }

  std::vector<float> Model(const IKVector& x) const {
    std::vector<float> m{float(set.mBones.size())};
    for (const IKBone& b : set.mBones) {
      m.insert(m.end(),
               {float(b.mType), float(b.mpParent ? b.mpParent->mIndex : -1), b.mAxis.x, b.mAxis.y, b.mAxis.z,
                b.mLocal.t.x, b.mLocal.t.y, b.mLocal.t.z, b.mLocal.q.s, b.mLocal.q.x, b.mLocal.q.y, b.mLocal.q.z});
    }
    m.push_back(float(solver.mChains.size()));
    for (const IKChainGoal& c : solver.mChains) {
      m.insert(m.end(), {float(c.mBones.front()->mIndex), float(c.EndBone()->mIndex), c.mbOnlyPosition ? 1.0f : 0.0f});
      for (const Vector3* v : {&c.mGoalPosition, &c.mGoalXAxis, &c.mGoalYAxis}) m.insert(m.end(), {v->x, v->y, v->z});
      m.insert(m.end(), {c.mPositionWeight, c.mXAxisWeight, c.mYAxisWeight});
      for (const Vector3* v : {&c.mLocalPosition, &c.mLocalXAxis, &c.mLocalYAxis})
        m.insert(m.end(), {v->x, v->y, v->z});
    }
    m.push_back(float(x.size()));
    m.insert(m.end(), x.begin(), x.end());
    return m;
  }
};

// A planar arm: two hinges about z with links of length 1, then an end
// bone without parameters at the tip.
struct Arm : Rig {
  IKBone* root;
  IKBone* shoulder;
  IKBone* elbow;
  IKBone* tip;

  Arm(float a = 0.3f, float b = 0.4f) {
    root = Add(3, nullptr);
    shoulder = Add(IKBone::kHinge, root);
    elbow = Add(IKBone::kHinge, shoulder, Vector3(0, 0, 1), Vector3(1, 0, 0));
    tip = Add(3, elbow, Vector3(0, 0, 1), Vector3(1, 0, 0));
    solver.Init(&set);
    set.SetParameters(Vec({a, b}));
    AddChain(shoulder, tip);
  }
};

// ---- Bones and forward kinematics

TEST(IKBones, JointRotationsMatchScipy) {
  std::mt19937 rng(68);
  std::uniform_real_distribution<float> angle(-3.0f, 3.0f), tilt(0.05f, 3.09f), unit(-1.0f, 1.0f);
  Batch batch(kOracle);
  for (int i = 0; i < 12; ++i) {
    IKBone ball;
    const IKVector x = Vec({angle(rng), tilt(rng), angle(rng)});
    ball.ApplyParameters(x, 0);
    const IKQuaternion q = ball.mLocal.q;
    batch.Add("ball", Values(x), [q](const std::vector<double>& want) { ExpectSameRotation(q, want, 2e-6); });
    // Extracting and applying again reproduces the rotation.
    IKBone again = ball;
    again.ExtractParameters(false);
    again.ApplyParameters(Vec({again.mTheta[0], again.mTheta[1], again.mTheta[2]}), 0);
    EXPECT_LT(MaxDifference(again.mLocal.q, q), 2e-6f) << i;

    IKBone hinge;
    hinge.mType = IKBone::kHinge;
    hinge.mAxis = Vector3(unit(rng), unit(rng), unit(rng));
    const float a = angle(rng);
    hinge.ApplyParameters(Vec({a}), 0);
    const IKQuaternion h = hinge.mLocal.q;
    batch.Add("hinge", {a, hinge.mAxis.x, hinge.mAxis.y, hinge.mAxis.z},
              [h](const std::vector<double>& want) { ExpectSameRotation(h, want, 2e-6); });
    IKBone hingeAgain = hinge;
    hingeAgain.ExtractParameters(false);
    hingeAgain.ApplyParameters(Vec({hingeAgain.mTheta[0]}), 0);
    EXPECT_LT(MaxDifference(hingeAgain.mLocal.q, h), 2e-6f) << i;
  }
  // Matrix from quaternion, and back through each branch of the trace test:
  // a small turn (trace >= 0), then half turns about x, y and z.
  for (const IKQuaternion& q : {UnitQuaternion(0.9f, 0.1f, -0.3f, 0.2f), UnitQuaternion(0.1f, 0.9f, 0.2f, -0.1f),
                                UnitQuaternion(0.05f, -0.2f, 0.95f, 0.1f), UnitQuaternion(-0.1f, 0.2f, 0.15f, 0.9f)}) {
    const IKMatrix3 m = ikmath::MatrixFromQuaternion(q);
    std::vector<float> flat;
    for (auto& row : m.m) flat.insert(flat.end(), row, row + 3);
    batch.Add("mat", {q.s, q.x, q.y, q.z}, [flat](const std::vector<double>& want) { ExpectClose(flat, want, 1e-6); });
    const IKQuaternion back = ikmath::QuaternionFromMatrix(m);
    batch.Add("quat", flat, [back](const std::vector<double>& want) { ExpectSameRotation(back, want, 2e-6); });
  }
  batch.Run();
}

TEST(IKBones, EdgeCases) {
  // A hinge at the identity: no axis, no angle, and applying 0 gives the
  // identity again.
  IKBone hinge;
  hinge.mType = IKBone::kHinge;
  hinge.ExtractParameters(true);
  EXPECT_EQ(hinge.mAxis.x, 0.0f);
  EXPECT_EQ(hinge.mAxis.y, 0.0f);
  EXPECT_EQ(hinge.mAxis.z, 0.0f);
  EXPECT_EQ(hinge.mTheta[0], 0.0f);
  hinge.ApplyParameters(Vec({0.0f}), 0);
  EXPECT_EQ(MaxDifference(hinge.mLocal.q, IKQuaternion()), 0.0f);

  struct BallCase {
    const char* name;
    IKQuaternion q;
    float phi, theta, psi;
  };
  const float twist = 0.3f;
  const BallCase balls[] = {
      // z axis within 0.0001 rad of the parent's: all the twist in phi.
      {"twist", IKQuaternion{std::cos(twist / 2), 0.00001f, 0.0f, std::sin(twist / 2)}, twist, 0.0f, 0.0f},
      // Scaled quaternions push the rotated z just past +1 and -1.
      {"above one", IKQuaternion{1.0001f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f},
      {"below minus one", IKQuaternion{0.0f, 1.0001f, 0.0f, 0.0f}, kPi / 2, kPi, kPi / 2},
  };
  for (const BallCase& c : balls) {
    IKBone ball;
    ball.mLocal.q = c.q;
    ball.ExtractParameters(false);
    EXPECT_FALSE(std::isnan(ball.mTheta[1])) << c.name;
    EXPECT_NEAR(ball.mTheta[1], c.theta, 1e-6) << c.name;
    if (std::string(c.name) != "below minus one") {
      EXPECT_NEAR(ball.mTheta[0], c.phi, 1e-5) << c.name;
      EXPECT_EQ(ball.mTheta[2], c.psi) << c.name;
    }
  }

  // A lower limit above the upper one wins.
  IKBone limited;
  limited.mType = IKBone::kHinge;
  limited.mMinLimit[0] = 1.0f;
  limited.mMaxLimit[0] = 0.0f;
  for (float v : {-5.0f, 0.5f, 5.0f}) {
    IKVector x = Vec({v});
    limited.ClampParameters(x, 0);
    EXPECT_EQ(x[0], 1.0f);
  }

  // A bone of another type takes no parameter but moves its children.
  IKBoneSet set;
  IKBone* root = set.AddBone();
  EXPECT_EQ(set.mKeyToIndex.at(Symbol("bone")), 0);
  root->mType = 3;
  root->mLocal.t = Vector3(1, 0, 0);
  root->mTheta[0] = 7.0f;
  root->mMinLimit[0] = root->mMaxLimit[0] = 0.0f;
  IKBone* child = set.AddChildBone(root);
  EXPECT_EQ(set.mKeyToIndex.at(Symbol("bone")), 1);
  EXPECT_TRUE(root->SetKey(Symbol("root")));
  EXPECT_TRUE(child->SetKey(Symbol("child")));
  EXPECT_EQ(set.mKeyToIndex.count(Symbol("bone")), 0u);
  EXPECT_EQ(set.FindBone(Symbol("child")), child);
  child->mLocal.t = Vector3(0, 2, 0);
  EXPECT_EQ(set.ParameterCount(), 3u);
  const IKVector projected = set.Project(Vec({0.5f, 0.25f, 9.0f}));
  EXPECT_EQ(projected[2], 3.14159274f);
  set.SetParameters(Vec({kPi / 2, 0.0f, 0.0f}));
  root->ExtractParameters(false);
  EXPECT_EQ(root->mTheta[0], 7.0f);
  EXPECT_EQ(root->mWorld.t.x, 1.0f);
  EXPECT_NEAR(child->mWorld.t.x, 1.0f, 1e-6);
  EXPECT_NEAR(child->mWorld.t.y, 2.0f, 1e-6);
  IKBone orphan;
  EXPECT_FALSE(orphan.SetKey(Symbol("x")));
  set.Clear();
  EXPECT_EQ(set.mpRoot, nullptr);
  EXPECT_TRUE(set.mBones.empty() && set.mKeyToIndex.empty() && set.mByIndex.empty());
}

// ---- Objective and gradient

// Random chains of hinges, sliders and balls under a parameterless root; two
// chains share the first joints, one also asks for its end's axes.
TEST(IKObjective, GradientMatchesCentralDifferences) {
  std::mt19937 rng(2068);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), angle(-1.5f, 1.5f);
  Batch batch(kOracle);
  for (int trial = 0; trial < 6; ++trial) {
    auto rig = std::make_shared<Rig>();
    IKBone* root = rig->Add(3, nullptr);
    IKBone* parent = root;
    std::vector<IKBone*> joints;
    for (int i = 0; i < 6; ++i) {
      const int type = (trial + i) % 3;
      const IKQuaternion q = UnitQuaternion(1.0f + unit(rng), unit(rng), unit(rng), unit(rng));
      // Hinge axes are unit length, as extraction leaves them: the Jacobian
      // takes the axis as it stands while the rotation normalises it.
      Vector3 axis(unit(rng), unit(rng), unit(rng));
      if (type == IKBone::kHinge) axis = ikmath::Normalize(axis);
      parent = rig->Add(type, i == 4 ? joints[2] : parent, axis, Vector3(unit(rng), unit(rng), unit(rng)), q);
      joints.push_back(parent);
    }
    rig->solver.Init(&rig->set);
    IKVector x(rig->set.ParameterCount());
    for (size_t i = 0; i < x.size(); ++i) x[i] = angle(rng);
    rig->set.SetParameters(x);
    IKChainGoal& first = rig->AddChain(joints[0], joints[3]);
    first.mGoalPosition = Vector3(unit(rng), unit(rng), unit(rng));
    IKChainGoal& second = rig->AddChain(root, joints[5]);
    second.mbOnlyPosition = false;
    second.mLocalPosition = Vector3(0.3f, -0.2f, 0.1f);
    second.mGoalPosition = Vector3(unit(rng), unit(rng), unit(rng));
    second.mGoalXAxis = Vector3(0, 1, 0);
    second.mGoalYAxis = Vector3(0, 0, 1);
    for (size_t i = 0; i < x.size(); ++i) x[i] += 0.2f * unit(rng);
    const float f = rig->solver.Evaluate(x);
    const std::vector<float> g = Values(rig->solver.Gradient(x));
    EXPECT_EQ(rig->solver.mResidual.size(), 12u);
    batch.Add("value", rig->Model(x), [f](const std::vector<double>& want) { ExpectClose({f}, want, 1e-5); });
    batch.Add("grad", rig->Model(x), [g, trial](const std::vector<double>& want) {
      ASSERT_EQ(g.size(), want.size());
      double scale = 1e-3, error = 0.0;
      for (size_t i = 0; i < g.size(); ++i) {
        scale = std::max(scale, std::fabs(want[i]));
        error = std::max(error, std::fabs(g[i] - want[i]));
      }
      std::string detail;
      for (size_t i = 0; i < g.size(); ++i) detail += " " + std::to_string(g[i]) + "/" + std::to_string(want[i]);
      EXPECT_LT(error / scale, 1e-3) << "trial " << trial << detail;
    });
  }
  batch.Run();
}

TEST(IKObjective, EdgeCases) {
  Rig rig;
  IKBone* root = rig.Add(3, nullptr);
  IKBone* hinge = rig.Add(IKBone::kHinge, root, Vector3(0, 1, 0), Vector3(0, 0, 0));
  IKBone* slider = rig.Add(IKBone::kSlider, hinge, Vector3(1, 0, 0), Vector3(1, 0, 0));
  IKBone* end = rig.Add(IKBone::kBall, slider, Vector3(0, 0, 1), Vector3(0, 0, 1));
  rig.Add(IKBone::kBall, root, Vector3(0, 0, 1), Vector3(0, 1, 0)); // in no chain
  IKBone* other = rig.Add(IKBone::kHinge, hinge, Vector3(0, 0, 1), Vector3(0, 0, 2));
  rig.solver.Init(&rig.set);
  const IKVector x0 = Vec({0.2f, 1.0f, 0.1f, 0.2f, 0.3f, 0.0f, 0.0f, 0.0f, 0.4f});
  rig.set.SetParameters(x0);
  IKChainGoal& chain = rig.AddChain(hinge, end);

  // Fresh: at the goal, 3 rows.
  EXPECT_EQ(rig.solver.Evaluate(x0), 0.0f);
  const IKVector g0 = rig.solver.Gradient(x0);
  EXPECT_EQ(rig.solver.mResidual.size(), 3u);
  for (float v : g0) EXPECT_EQ(v, 0.0f);

  // The end joint has no lever arm; the spare bone no entries at all.
  chain.mGoalPosition = Vector3(2, 1, 0);
  chain.mGoalXAxis = Vector3(3, 3, 3); // ignored while position only
  chain.mXAxisWeight = 5.0f;
  const IKVector g1 = rig.solver.Gradient(x0);
  const auto& jac = rig.solver.mJacobian;
  for (size_t row = 0; row < 3; ++row)
    for (size_t col = 2; col < 5; ++col) EXPECT_EQ(jac(row, col), 0.0f) << row << " " << col;
  for (size_t col = 5; col < 9; ++col) {
    EXPECT_EQ(g1[col], 0.0f) << col;
    EXPECT_EQ(jac.find_element(0, col), nullptr) << col;
  }
  EXPECT_NE(g1[0], 0.0f);

  // Weights scale the residual, not the Jacobian.
  const IKVector r1 = rig.solver.mResidual;
  const IKSparseMatrix j1 = rig.solver.mJacobian;
  chain.mPositionWeight = 2.0f;
  rig.solver.Gradient(x0);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rig.solver.mResidual[i], 2.0f * r1[i]);
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 9; ++j) EXPECT_EQ(rig.solver.mJacobian(i, j), j1(i, j));
  chain.mPositionWeight = 1.0f;

  // With the axes: 9 rows; the slider's orientation entries are stored
  // zeros, while the end joint's rotation turns the axes.
  chain.mbOnlyPosition = false;
  chain.mXAxisWeight = 1.0f;
  rig.solver.Gradient(x0);
  EXPECT_EQ(rig.solver.mResidual.size(), 9u);
  for (size_t row = 3; row < 9; ++row) {
    ASSERT_NE(rig.solver.mJacobian.find_element(row, 1), nullptr) << row;
    EXPECT_EQ(*rig.solver.mJacobian.find_element(row, 1), 0.0f) << row;
  }
  float turn = 0.0f;
  for (size_t row = 3; row < 9; ++row) turn += std::fabs(rig.solver.mJacobian(row, 4));
  EXPECT_GT(turn, 0.0f);
  chain.mbOnlyPosition = true;

  // A bone shared by two chains sums both chains' gradients.
  IKChainGoal& second = rig.AddChain(hinge, other);
  second.mGoalPosition = Vector3(0, 3, 1);
  const IKVector both = rig.solver.Gradient(x0);
  IKChainGoal firstOnly = rig.solver.mChains.front();
  IKChainGoal secondOnly = rig.solver.mChains.back();
  rig.solver.mChains.clear();
  rig.solver.mChains.push_back(firstOnly);
  const IKVector a = rig.solver.Gradient(x0);
  rig.solver.mChains.clear();
  rig.solver.mChains.push_back(secondOnly);
  const IKVector b = rig.solver.Gradient(x0);
  EXPECT_EQ(both[0], a[0] + b[0]);
  EXPECT_NE(a[0], 0.0f);
  EXPECT_NE(b[0], 0.0f);
}

// ---- The optimiser

struct SolveCase {
  const char* name;
  int method;
  unsigned maxIterations;
  int status;
  int iterations;
};

TEST(IKSolverStatus, Table) {
  // An unreachable goal with every test off runs to the iteration limit.
  auto unreachable = [](IKSolverSettings& s) {
    s.mAbsoluteTolerance = s.mRelativeTolerance = s.mStagnationTolerance = 0.0f;
    s.mStepLength = 0.01f;
  };
  const SolveCase cases[] = {
      // (quasi-Newton reaches the arm's closest pose, where f stops
      // changing, within ten)
      {"limit quasi-Newton", 0, 3, kIKStatusNoError, 3},
      {"limit steepest descent", 1, 10, kIKStatusNoError, 10},
      {"limit fixed step", 2, 10, kIKStatusHalted, 10},
      {"no iterations quasi-Newton", 0, 0, kIKStatusHalted, 0},
      {"no iterations steepest descent", 1, 0, kIKStatusHalted, 0},
      {"no iterations fixed step", 2, 0, kIKStatusHalted, 0},
  };
  for (const SolveCase& c : cases) {
    Arm arm;
    arm.solver.mChains.front().mGoalPosition = Vector3(5, 5, 0);
    IKSolverSettings s = IKSolverSettings::GetDefaults();
    unreachable(s);
    s.mMethod = c.method;
    s.mMaxIterations = c.maxIterations;
    IKSolverOutput out;
    arm.solver.Solve(&s, &out);
    EXPECT_EQ(out.mStatus, c.status) << c.name;
    EXPECT_EQ(out.mIterations, c.iterations) << c.name;
    EXPECT_STREQ(out.mMessage.c_str(), IKSolverStatusMessage(c.status)) << c.name;
    EXPECT_EQ(out.mHistory.size(), c.maxIterations) << c.name;
    if (c.iterations) {
      EXPECT_LT(out.mValue, out.mHistory[0]) << c.name;
    }
  }

  // Already at the goal: absolute test at once, in every method.
  for (int method : {0, 1, 2}) {
    Arm arm;
    IKSolverSettings s = IKSolverSettings::GetDefaults();
    s.mMethod = method;
    IKSolverOutput out;
    arm.solver.Solve(&s, &out);
    EXPECT_EQ(out.mStatus, kIKStatusAbsoluteConvergence) << method;
    EXPECT_EQ(out.mIterations, 0) << method;
    EXPECT_EQ(out.mGradientNorm, 0.0f) << method;
    EXPECT_EQ(arm.shoulder->mTheta[0], 0.3f);
  }

  // Method 2 with its default step of 0: the trial is x itself.
  {
    Arm arm;
    arm.solver.mChains.front().mGoalPosition = Vector3(1, 1, 0);
    IKSolverSettings s = IKSolverSettings::GetDefaults();
    s.mMethod = 2;
    IKSolverOutput out;
    arm.solver.Solve(&s, &out);
    EXPECT_EQ(out.mStatus, kIKStatusRelativeConvergence);
    EXPECT_EQ(out.mIterations, 0);
    EXPECT_EQ(arm.shoulder->mTheta[0], 0.3f);
  }

  // Another method runs nothing: the parameters go back unchanged.
  {
    Arm arm;
    arm.solver.mChains.front().mGoalPosition = Vector3(1, 1, 0);
    IKSolverSettings s = IKSolverSettings::GetDefaults();
    s.mMethod = 3;
    IKSolverOutput out;
    arm.solver.Solve(&s, &out);
    EXPECT_EQ(out.mStatus, kIKStatusNoError);
    EXPECT_EQ(out.mGradientNorm, 0.0f);
    EXPECT_EQ(out.mIterations, 0);
    EXPECT_EQ(arm.shoulder->mTheta[0], 0.3f);
    EXPECT_EQ(arm.elbow->mTheta[0], 0.4f);
  }

  // No parameters at all.
  {
    Rig rig;
    rig.Add(3, nullptr, Vector3(), Vector3(1, 2, 3));
    rig.solver.Init(&rig.set);
    IKSolverOutput out;
    rig.solver.Solve(nullptr, &out);
    EXPECT_EQ(out.mStatus, kIKStatusNoError);
    EXPECT_EQ(out.mGradientNorm, FLT_MAX);
    EXPECT_EQ(out.mIterations, 0);
    EXPECT_EQ(rig.set.mpRoot->mWorld.t.z, 3.0f);
  }

  // Out of its limits at the start: clamped though nothing else moves.
  {
    Arm arm;
    arm.elbow->mMaxLimit[0] = 0.1f;
    IKSolverSettings s = IKSolverSettings::GetDefaults();
    s.mMaxIterations = 0;
    IKSolverOutput out;
    arm.solver.Solve(&s, &out);
    EXPECT_EQ(out.mStatus, kIKStatusHalted);
    EXPECT_EQ(arm.elbow->mTheta[0], 0.1f);
    EXPECT_EQ(arm.shoulder->mTheta[0], 0.3f);
  }

  // Every moving joint held at its limit: the projected step is nothing.
  {
    Arm arm;
    arm.solver.mChains.front().mGoalPosition = Vector3(0, 2, 0);
    for (IKBone* b : {arm.shoulder, arm.elbow}) b->mMinLimit[0] = b->mMaxLimit[0] = b->mTheta[0];
    for (int method : {0, 1}) {
      IKSolverSettings s = IKSolverSettings::GetDefaults();
      s.mMethod = method;
      IKSolverOutput out;
      arm.solver.Solve(&s, &out);
      EXPECT_EQ(out.mStatus, kIKStatusNormalCone) << method;
      EXPECT_EQ(out.mIterations, 0) << method;
      EXPECT_EQ(arm.shoulder->mTheta[0], 0.3f);
      EXPECT_EQ(arm.elbow->mTheta[0], 0.4f);
    }
  }

  for (int code : {-1, 8}) EXPECT_STREQ(IKSolverStatusMessage(code), "unrecognised error");
}

TEST(IKSolver, ReachesAReachableTarget) {
  for (int method : {0, 1}) {
    Arm arm(0.1f, 0.2f);
    const Vector3 goal(0.6f, 1.2f, 0.0f);
    arm.solver.mChains.front().mGoalPosition = goal;
    IKSolverSettings s = IKSolverSettings::GetDefaults();
    s.mMethod = method;
    s.mMaxIterations = 200;
    s.mAbsoluteTolerance = 1e-5f;
    s.mRelativeTolerance = s.mStagnationTolerance = 0.0f;
    IKSolverOutput out;
    arm.solver.Solve(&s, &out);
    EXPECT_NEAR(arm.tip->mWorld.t.x, goal.x, 1e-3) << method << " " << out.mMessage.c_str();
    EXPECT_NEAR(arm.tip->mWorld.t.y, goal.y, 1e-3) << method;
    EXPECT_LT(out.mValue, 1e-6f) << method;
    EXPECT_GE(out.mSeconds, 0.0f);
  }
}

TEST(IKSolver, QuasiNewtonUpdate) {
  Batch batch(kOracle);
  // One iteration from the identity equals steepest descent, and H then
  // holds one update from the step and the gradient change.
  Arm quasi, plain;
  for (Arm* arm : {&quasi, &plain}) arm->solver.mChains.front().mGoalPosition = Vector3(0.5f, 1.5f, 0.0f);
  IKSolverSettings s = IKSolverSettings::GetDefaults();
  s.mMaxIterations = 1;
  s.mRelativeTolerance = s.mStagnationTolerance = 0.0f;
  const IKVector x0 = quasi.Parameters();
  const IKVector g0 = quasi.solver.Gradient(x0);
  plain.solver.Solve(&s, nullptr);
  s.mMethod = 0;
  quasi.solver.Solve(&s, nullptr);
  const IKVector x1 = quasi.Parameters();
  EXPECT_EQ(Values(x1), Values(plain.Parameters()));
  const IKVector g1 = quasi.solver.Gradient(x1);
  std::vector<float> request{2, 1, 0, 0, 1};
  for (size_t i = 0; i < 2; ++i) request.push_back(x1[i] - x0[i]);
  for (size_t i = 0; i < 2; ++i) request.push_back(g1[i] - g0[i]);
  std::vector<float> h;
  for (size_t i = 0; i < 2; ++i)
    for (size_t j = 0; j < 2; ++j) h.push_back(quasi.solver.mInverseHessian(i, j));
  batch.Add("hupdate", request, [h](const std::vector<double>& want) { ExpectClose(h, want, 1e-5); });

  // s.y = 0 takes rho = 1; a negative s.y enters as it is.
  for (const std::vector<float>& sy : {std::vector<float>{1, 0, 0, 1}, std::vector<float>{1, 2, -3, 0.5f}}) {
    Rig rig;
    rig.Add(IKBone::kHinge, nullptr);
    rig.Add(IKBone::kHinge, rig.set.mpRoot);
    rig.solver.Init(&rig.set);
    rig.solver.Solve(nullptr, nullptr); // H is sized at the first quasi-Newton solve only
    IKSolverSettings q = IKSolverSettings::GetDefaults();
    q.mMethod = 0;
    rig.solver.Solve(&q, nullptr);
    rig.solver.UpdateHessian(Vec({sy[0], sy[1]}), Vec({sy[2], sy[3]}));
    std::vector<float> got;
    for (size_t i = 0; i < 2; ++i)
      for (size_t j = 0; j < 2; ++j) got.push_back(rig.solver.mInverseHessian(i, j));
    std::vector<float> req{2, 1, 0, 0, 1};
    req.insert(req.end(), sy.begin(), sy.end());
    batch.Add("hupdate", req, [got](const std::vector<double>& want) { ExpectClose(got, want, 1e-6); });
  }
  batch.Run();

  // With the reset, equal inputs give equal results; without it, H carries
  // curvature from the previous solve.
  auto twice = [](bool reset) {
    Arm arm;
    IKSolverSettings s = IKSolverSettings::GetDefaults();
    s.mMethod = 0;
    s.mbResetHessian = reset;
    s.mMaxIterations = 3;
    std::vector<float> results;
    for (int i = 0; i < 2; ++i) {
      arm.set.SetParameters(Vec({0.3f, 0.4f}));
      arm.solver.mChains.front().mGoalPosition = Vector3(0.5f, 1.5f, 0.0f);
      arm.solver.Solve(&s, nullptr);
      results.push_back(arm.shoulder->mTheta[0]);
    }
    return results;
  };
  const std::vector<float> reset = twice(true);
  EXPECT_EQ(reset[0], reset[1]);
  const std::vector<float> warm = twice(false);
  EXPECT_NE(warm[0], warm[1]);
}

TEST(IKSolver, ExtractsParametersFromTheLocalTransforms) {
  Arm arm;
  arm.elbow->mLocal.q = UnitQuaternion(std::cos(0.25f), 0.0f, 0.0f, std::sin(0.25f));
  IKSolverSettings s = IKSolverSettings::GetDefaults();
  s.mbExtractParameters = true;
  s.mMethod = 3;
  arm.solver.Solve(&s, nullptr);
  EXPECT_NEAR(arm.elbow->mTheta[0], 0.5f, 1e-6);
  EXPECT_NEAR(arm.elbow->mAxis.z, 1.0f, 1e-6);
}

} // namespace
