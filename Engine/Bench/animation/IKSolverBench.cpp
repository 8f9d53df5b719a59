// One solve of the IK solver (projected steepest descent, ten iterations,
// the engine's settings) on bone sets of 10, 30 and 60 bones with 1, 3 and
// 6 chains, against the same method written over a dense Jacobian and plain
// float arrays (forward kinematics and projection through the same bone
// set, so the peer differs in the objective's storage and arithmetic only).
// Forward kinematics alone is timed too; the "fk" counter is the number of
// forward-kinematics passes the peer's solve made.
#include "animation/ik/IKSolver.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Chains hang from a parameterless root side by side, each a run of
// alternating balls and unit-axis hinges one unit apart; each asks its end
// to move by (0.4, -0.3, 0.2).
struct BenchRig {
  IKBoneSet set;
  IKSolver solver;
  // The parameter vector, in mBones order, captured after the rig is built; Reset restores it.
  std::vector<float> start;

  // Chain length uses integer division. For example, 10 bones over 3 chains gives 3 bones per
  // chain, 9 bones plus the root.
  BenchRig(int bones, int chains) {
    IKBone* root = set.AddBone();
    root->mType = 3;
    set.mpRoot = root;
    const int perChain = bones / chains;
    std::vector<std::pair<IKBone*, IKBone*>> ends;
    for (int c = 0; c < chains; ++c) {
      IKBone* parent = root;
      IKBone* first = nullptr;
      for (int i = 0; i < perChain; ++i) {
        IKBone* b = set.AddChildBone(parent);
        // Even indices are balls and odd ones hinges, so every chain begins with a ball.
        b->mType = i % 2 ? IKBone::kHinge : IKBone::kBall;
        // The z component 0.2 × c tilts each chain's axes differently; chain 0 uses the normalized
        // (0.3, 1, 0).
        b->mAxis = ikmath::Normalize(Vector3(0.3f, 1.0f, 0.2f * float(c)));
        // Chain c's first bone sits c units along x from the root; each later bone sits one unit
        // up from its parent.
        b->mLocal.t = i ? Vector3(0.0f, 1.0f, 0.0f) : Vector3(float(c), 0.0f, 0.0f);
        b->mTheta[0] = 0.1f;
        b->mTheta[1] = 0.2f;
        b->mTheta[2] = -0.1f;
        if (!first) first = b;
        parent = b;
      }
      ends.push_back({first, parent});
    }
    // Only ParameterCount() thetas per bone are collected, in the same bone order that DensePeer's
    // offsets use.
    for (const IKBone& b : set.mBones)
      for (int k = 0; k < b.ParameterCount(); ++k) start.push_back(b.mTheta[k]);
    solver.Init(&set);
    // Init must come before Reset; Reset pushes the start parameters through SetParameters.
    Reset();
    for (auto [first, end] : ends) {
      IKChainGoal goal;
      goal.Build(first, end);
      // Goals are built from the posed rig and then shifted by the fixed offset.
      goal.mGoalPosition = ikmath::Add(goal.mGoalPosition, Vector3(0.4f, -0.3f, 0.2f));
      solver.mChains.push_back(goal);
    }
  }

  // Called before every timed solve, so each solve starts from the same pose.
  void Reset() {
    IKVector x(start.size());
    std::copy(start.begin(), start.end(), x.begin());
    set.SetParameters(x);
  }
};

IKSolverSettings BenchSettings() { return IKSolverSettings::GetDefaults(); }

// ---- the peer: method 1 over plain arrays and a dense Jacobian

struct DensePeer {
  IKBoneSet& set;
  const List<IKChainGoal>& chains;
  // jacobian is row-major, rows × n; residual has one entry per row and gradient one entry per
  // parameter.
  std::vector<float> jacobian, residual, gradient;
  // Column of each bone's first parameter, as a running sum of ParameterCount. For example, counts
  // 0, 3, 1 give offsets 0, 0, 3 and n = 4.
  std::vector<size_t> offsets;
  size_t n = 0, rows = 0;
  // Counts Apply calls, each one a forward-kinematics pass.
  int fkPasses = 0;
  IKVector scratch;

  DensePeer(IKBoneSet& s, const List<IKChainGoal>& c) : set(s), chains(c) {
    for (const IKBone& b : set.mBones) {
      offsets.push_back(n);
      n += size_t(b.ParameterCount());
    }
    for (const IKChainGoal& g : chains) rows += size_t(g.RowCount());
    jacobian.resize(rows * n);
    residual.resize(rows);
    gradient.resize(n);
    scratch.resize(n);
  }

  // Runs forward kinematics at x through the reusable scratch vector.
  void Apply(const std::vector<float>& x) {
    std::copy(x.begin(), x.end(), scratch.begin());
    set.SetParameters(scratch);
    ++fkPasses;
  }

  // Projects x onto the bone set's limits, in place.
  void Project(std::vector<float>& x) {
    std::copy(x.begin(), x.end(), scratch.begin());
    const IKVector p = set.Project(scratch);
    std::copy(p.begin(), p.end(), x.begin());
  }

  // Residual is the goal minus the end point, three rows per chain; returns the sum of squares.
  // For example, (0.4, −0.3, 0.2) gives 0.16 + 0.09 + 0.04 = 0.29.
  float Evaluate(const std::vector<float>& x) {
    Apply(x);
    size_t r = 0;
    float f = 0.0f;
    for (const IKChainGoal& g : chains) {
      const Vector3 pe = ikmath::TransformPoint(g.EndBone()->mWorld, g.mLocalPosition);
      const float d[3] = {g.mGoalPosition.x - pe.x, g.mGoalPosition.y - pe.y, g.mGoalPosition.z - pe.z};
      for (float v : d) {
        residual[r++] = v;
        f += v * v;
      }
    }
    return f;
  }

  void Gradient(const std::vector<float>& x) {
    // Re-evaluates first, so world transforms and residuals match x before the columns are built.
    Evaluate(x);
    // Cleared each time because a chain only writes the columns of its own bones; all other
    // entries must read zero.
    std::fill(jacobian.begin(), jacobian.end(), 0.0f);
    size_t r = 0;
    for (const IKChainGoal& g : chains) {
      const IKBone* e = g.EndBone();
      const Vector3 pe = ikmath::TransformPoint(e->mWorld, g.mLocalPosition);
      for (const IKBone* b : g.mBones) {
        const Vector3 lever = ikmath::Sub(pe, b->mWorld.t);
        auto put = [&](size_t col, const Vector3& a) {
          // Each column is the rotation axis crossed with the lever from the bone's world origin
          // to the chain's end point.
          const Vector3 v = ikmath::IKCross(a, lever);
          jacobian[r * n + col] = v.x;
          jacobian[(r + 1) * n + col] = v.y;
          jacobian[(r + 2) * n + col] = v.z;
        };
        const size_t o = offsets[size_t(b->mIndex)];
        if (b->mType == IKBone::kHinge) {
          // A hinge gives one column: its axis rotated by the parent's world rotation, or used as
          // is when there is no parent.
          put(o, b->mpParent ? ikmath::Rotate(b->mpParent->mWorld.q, b->mAxis) : b->mAxis);
        } else if (b->mType == IKBone::kBall) {
          // A ball gives three columns, one per parameter, each built from that bone's first two
          // thetas, then rotated into world space and normalized.
          const IKMatrix3 rz = ikmath::RotationZ(b->mTheta[0]);
          Vector3 axes[3] = {Vector3(0, 0, 1), ikmath::Multiply(rz, Vector3(0, 1, 0)),
                             ikmath::Multiply(ikmath::Multiply(rz, ikmath::RotationY(b->mTheta[1])), Vector3(0, 0, 1))};
          for (size_t k = 0; k < 3; ++k) {
            if (b->mpParent) axes[k] = ikmath::Normalize(ikmath::Rotate(b->mpParent->mWorld.q, axes[k]));
            put(o + k, axes[k]);
          }
        }
      }
      r += 3;
    }
    std::fill(gradient.begin(), gradient.end(), 0.0f);
    for (size_t i = 0; i < rows; ++i)
      for (size_t j = 0; j < n; ++j) gradient[j] += jacobian[i * n + j] * residual[i];
    // The factor −2 is the derivative of the sum of squared (goal − end) residuals.
    for (float& v : gradient) v *= -2.0f;
  }

  void Solve(const IKSolverSettings& s) {
    std::vector<float> x(n), xOld(n), p(n);
    size_t o = 0;
    for (IKBone& b : set.mBones) {
      // Parameters are pulled from the bones in mBones order, so x[o] lines up with offsets.
      b.ExtractParameters(false);
      for (int k = 0; k < b.ParameterCount(); ++k) x[o++] = b.mTheta[k];
    }
    Project(x);
    float f = Evaluate(x);
    Gradient(x);
    for (unsigned it = 0; it < s.mMaxIterations; ++it) {
      float norm = 0.0f;
      for (float v : gradient) norm += v * v;
      // Stops once the gradient norm is within the absolute tolerance.
      if (std::sqrt(norm) <= s.mAbsoluteTolerance) break;
      float slope0 = 0.0f;
      for (size_t i = 0; i < n; ++i) {
        p[i] = -gradient[i];
        slope0 += gradient[i] * p[i];
      }
      // slope0 equals minus the squared gradient norm, so this stops when the gradient is zero or
      // mAlpha is not positive.
      if (s.mAlpha * slope0 >= 0.0f) break;
      xOld = x;
      const float fOld = f;
      float tau = 1.0f, fNew = 0.0f, slope = 0.0f;
      for (;;) {
        for (size_t i = 0; i < n; ++i) x[i] = xOld[i] + tau * p[i];
        Project(x);
        slope = 0.0f;
        // The slope uses the projected displacement x − xOld, not tau × p, because projection can
        // shorten the step.
        for (size_t i = 0; i < n; ++i) slope += gradient[i] * (x[i] - xOld[i]);
        slope *= s.mAlpha;
        fNew = Evaluate(x);
        // Backtracks by mBeta until the decrease condition holds or tau reaches 1e-5; the last
        // trial x is kept either way.
        if (!(fNew > fOld + tau * slope && tau > 0.00001f)) break;
        tau *= s.mBeta;
      }
      if (std::fabs(fNew - fOld) <= s.mRelativeTolerance * std::fabs(fOld)) break;
      f = fNew;
      // Another evaluation pass at the accepted x.
      Gradient(x);
    }
    // The final Apply leaves the bones posed at x and counts as one more pass.
    Apply(x);
  }
};

void BM_IKSolve(benchmark::State& state) {
  BenchRig rig(int(state.range(0)), int(state.range(1)));
  const IKSolverSettings s = BenchSettings();
  for (auto _ : state) {
    rig.Reset();
    // Reset is inside the timed loop, as it is for the peer.
    rig.solver.Solve(&s, nullptr);
    benchmark::DoNotOptimize(rig.set.mBones.back().mWorld.t.x);
  }
}

void BM_IKSolveDensePeer(benchmark::State& state) {
  BenchRig rig(int(state.range(0)), int(state.range(1)));
  // The peer shares the rig's bones and the solver's goals, so both solve the same problem.
  DensePeer peer(rig.set, rig.solver.mChains);
  const IKSolverSettings s = BenchSettings();
  int passes = 0;
  for (auto _ : state) {
    rig.Reset();
    peer.fkPasses = 0;
    peer.Solve(s);
    // Only the last solve's pass count is reported.
    passes = peer.fkPasses;
    benchmark::DoNotOptimize(rig.set.mBones.back().mWorld.t.x);
  }
  state.counters["fk"] = passes;
}

void BM_IKForwardKinematics(benchmark::State& state) {
  BenchRig rig(int(state.range(0)), int(state.range(1)));
  IKVector x(rig.start.size());
  std::copy(rig.start.begin(), rig.start.end(), x.begin());
  for (auto _ : state) {
    rig.set.SetParameters(x);
    benchmark::DoNotOptimize(rig.set.mBones.back().mWorld.t.x);
  }
}

// Registers all nine combinations of 10, 30 or 60 bones with 1, 3 or 6 chains.
void Shapes(benchmark::internal::Benchmark* b) {
  for (int bones : {10, 30, 60})
    for (int chains : {1, 3, 6}) b->Args({bones, chains});
}

BENCHMARK(BM_IKSolve)->Apply(Shapes);
BENCHMARK(BM_IKSolveDensePeer)->Apply(Shapes);
BENCHMARK(BM_IKForwardKinematics)->Args({30, 3});

} // namespace
