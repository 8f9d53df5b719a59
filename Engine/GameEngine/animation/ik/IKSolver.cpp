/*
 * Fits the bone set's parameters so each chain's end bone reaches its goal. It minimises the sum
 * of squared weighted residuals between the goal and the actual end position, plus the end x and y
 * axes unless the chain is position only. Solve copies each bone's mTheta into mParameters in set
 * order. A Run then iterates with steepest descent, a quasi-Newton step using an inverse Hessian
 * kept between solves, or a fixed step, projecting every trial point onto the joint limits.
 * Evaluate and Gradient both pose the bones at their input first, so the bones show the last point
 * tried until Solve writes the result back.
 */
#include "animation/ik/IKSolver.h"

#include "Platform/Time/Clock.h"

#include <algorithm>
#include <boost/numeric/conversion/cast.hpp>
#include <cfloat>

using namespace ikmath;

namespace {

// Backtracking stops once tau falls below this. With the default beta of 0.5, tau runs 1, 0.5, …,
// and the 17th halving (about 7.6e-6) ends the search.
constexpr float kTauMin = 0.00001f;

// Sequential float sums: the order of the additions is part of the result.
float DotF(const IKVector& a, const IKVector& b) {
  float sum = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

// Largest absolute component difference; zero for empty vectors, which the solver reads as no
// movement.
float NormInfDifference(const IKVector& a, const IKVector& b) {
  float m = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

// a + k·p, elementwise.
IKVector AddScaled(const IKVector& a, float k, const IKVector& p) {
  IKVector r(a.size());
  for (size_t i = 0; i < a.size(); ++i) r[i] = a[i] + k * p[i];
  return r;
}

IKVector Negated(const IKVector& a) {
  IKVector r(a.size());
  for (size_t i = 0; i < a.size(); ++i) r[i] = -a[i];
  return r;
}

// Sized by a; b needs at least as many entries, as in AddScaled.
IKVector Difference(const IKVector& a, const IKVector& b) {
  IKVector r(a.size());
  for (size_t i = 0; i < a.size(); ++i) r[i] = a[i] - b[i];
  return r;
}

// Visits the stored entries of a compressed row matrix in storage order.
template <class F>
void ForEachEntry(const IKSparseMatrix& m, F&& f) {
  // filled1() counts the row-start entries in use, one more than the filled rows, so an empty
  // matrix visits nothing.
  const size_t rows = std::min(m.size1(), m.filled1() ? m.filled1() - 1 : 0);
  const auto& rowStart = m.index1_data();
  const auto& columns = m.index2_data();
  const auto& values = m.value_data();
  for (size_t i = 0; i < rows; ++i)
    for (size_t k = rowStart[i]; k < rowStart[i + 1]; ++k) f(i, size_t(columns[k]), values[k]);
}

// Both the absolute and the relative tests of one iteration.
bool RelativeTestPassed(float fOld, float fNew, float tolerance) {
  // Relative change in the objective: fOld 2 and fNew 1.99999 give 5e-6, which passes the default
  // tolerance. A zero old value passes only when the new one is zero too.
  if (fOld != 0.0f) return std::fabs(fNew - fOld) / std::fabs(fOld) <= tolerance;
  return fNew == 0.0f;
}

} // namespace

// Lists the bones from root down to end by walking up from end and pushing each parent to the
// front. If root is not an ancestor, the walk runs past the top and the list starts with a null
// entry, which the solver's loops skip.
void IKChainGoal::Build(IKBone* root, IKBone* end) {
  mBones.clear();
  mBones.push_back(end);
  for (IKBone* b = end; b && b != root;) {
    b = b->mpParent;
    mBones.push_front(b);
  }
  mPositionWeight = mXAxisWeight = mYAxisWeight = 1.0f;
  mLocalPosition = Vector3(0.0f, 0.0f, 0.0f);
  mLocalXAxis = Vector3(1.0f, 0.0f, 0.0f);
  mLocalYAxis = Vector3(0.0f, 1.0f, 0.0f);
  // The goal starts at end's current world frame, so the residual is zero until a goal is set. The
  // goal axes are the rotation matrix's first two columns, the end bone's world x and y axes.
  if (end) {
    mGoalPosition = end->mWorld.t;
    const IKMatrix3 m = MatrixFromQuaternion(end->mWorld.q);
    mGoalXAxis = Vector3(m.m[0][0], m.m[1][0], m.m[2][0]);
    mGoalYAxis = Vector3(m.m[0][1], m.m[1][1], m.m[2][1]);
  }
  // Only the position part of the residual is filled for this chain.
  mbOnlyPosition = true;
}

const IKSolverSettings& IKSolverSettings::GetDefaults() {
  // Built once, on the first call; numeric_cast checks that each double fits in a float.
  static const IKSolverSettings sDefaults = [] {
    IKSolverSettings s;
    s.mMethod = kSteepestDescent;
    s.mbResetHessian = false;
    s.mMaxIterations = 10;
    s.mAbsoluteTolerance = boost::numeric_cast<float>(0.001);
    s.mRelativeTolerance = boost::numeric_cast<float>(0.00001);
    s.mStagnationTolerance = boost::numeric_cast<float>(0.00001);
    s.mAlpha = boost::numeric_cast<float>(0.0001);
    s.mBeta = boost::numeric_cast<float>(0.5);
    s.mStepLength = 0.0f;
    s.mbExtractParameters = false;
    return s;
  }();
  return sDefaults;
}

const char* IKSolverStatusMessage(int status) {
  switch (status) {
    case kIKStatusNoError: return "no error";
    case kIKStatusNonDescent: return "Non descent direction was encountered";
    case kIKStatusBackTrackingFailure: return "Back-tracking failure during line-search";
    case kIKStatusStagnation: return "Stagnation test passed";
    case kIKStatusRelativeConvergence: return "Relative convergence test passed";
    case kIKStatusAbsoluteConvergence: return "Absolute convergence test passed";
    case kIKStatusHalted: return "Halted while iterating or did not converge with maximum number of iterations";
    case kIKStatusNormalCone: return "Descend Direction is in Normal Cone";
    default: return "unrecognised error";
  }
}

void IKSolver::Init(IKBoneSet* boneSet) {
  mpBoneSet = boneSet;
  mParameters.resize(boneSet ? 6 * boneSet->mBones.size() : 0, false);
  std::fill(mParameters.begin(), mParameters.end(), 0.0f);
  SetIdentityHessian(mInverseHessian.size1());
  // Chains are cleared, so goals must be added after Init.
  mChains.clear();
}

void IKSolver::SetIdentityHessian(size_t n) {
  mInverseHessian.resize(n, n, false);
  mInverseHessian.clear();
  // Diagonal entries go in row by row, the order push_back on a compressed matrix needs.
  for (size_t i = 0; i < n; ++i) mInverseHessian.push_back(i, i, 1.0f);
}

void IKSolver::FillResidual() {
  size_t rows = 0;
  for (const IKChainGoal& c : mChains) rows += size_t(c.RowCount());
  // Position rows come first, then x-axis and y-axis rows unless the chain is position only.
  mResidual.resize(rows, false);
  size_t row = 0;
  for (const IKChainGoal& c : mChains) {
    const IKBone* e = c.EndBone();
    // A chain with no end bone measures from the identity transform.
    const IKTransform world = e ? e->mWorld : IKTransform();
    const Vector3 pe = TransformPoint(world, c.mLocalPosition);
    auto put = [&](float w, const Vector3& goal, const Vector3& have) {
      // The residual is goal minus actual, scaled once by the weight.
      mResidual[row++] = w * (goal.x - have.x);
      mResidual[row++] = w * (goal.y - have.y);
      mResidual[row++] = w * (goal.z - have.z);
    };
    put(c.mPositionWeight, c.mGoalPosition, pe);
    if (!c.mbOnlyPosition) {
      put(c.mXAxisWeight, c.mGoalXAxis, RotateVector(world, c.mLocalXAxis));
      put(c.mYAxisWeight, c.mGoalYAxis, RotateVector(world, c.mLocalYAxis));
    }
  }
}

float IKSolver::Evaluate(const IKVector& x) {
  if (mpBoneSet) mpBoneSet->SetParameters(x);
  FillResidual();
  float sum = 0.0f;
  // Sum of squared residuals; the bones are left posed at x.
  for (size_t i = 0; i < mResidual.size(); ++i) sum += mResidual[i] * mResidual[i];
  return sum;
}

void IKSolver::AddJacobianBlock(const IKBone& b, const IKChainGoal& c, float* block, size_t stride,
                                size_t column) const {
  const IKBone* e = c.EndBone();
  if (!e) return;
  const Vector3 pe = TransformPoint(e->mWorld, c.mLocalPosition);
  // Lever arm from the joint's origin to the end point. A rotation about a through that origin
  // moves the point at a × r and turns each end axis at a × axis.
  const Vector3 r = Sub(pe, b.mWorld.t);
  const Vector3 xe = Normalize(RotateVector(e->mWorld, c.mLocalXAxis));
  const Vector3 ye = Normalize(RotateVector(e->mWorld, c.mLocalYAxis));
  auto put = [&](size_t k, size_t firstRow, const Vector3& v) {
    // block is row-major with stride columns; column is this bone's first column inside the
    // chain's block.
    block[firstRow * stride + column + k] = v.x;
    block[(firstRow + 1) * stride + column + k] = v.y;
    block[(firstRow + 2) * stride + column + k] = v.z;
  };
  auto rotational = [&](size_t k, const Vector3& a) {
    put(k, 0, IKCross(a, r));
    if (!c.mbOnlyPosition) {
      put(k, 3, IKCross(a, xe));
      put(k, 6, IKCross(a, ye));
    }
  };
  switch (b.mType) {
    case IKBone::kHinge:
    case IKBone::kSlider: {
      Vector3 a = b.mAxis;
      // mAxis is in the parent's frame, so the parent's world rotation turns it into world space;
      // a root bone uses it as is.
      if (b.mpParent) a = Rotate(b.mpParent->mWorld.q, a);
      if (b.mType == IKBone::kHinge) {
        rotational(0, a);
      } else {
        // A slider only translates along a: the point moves at a and the end axes do not change.
        put(0, 0, a);
        if (!c.mbOnlyPosition) {
          put(0, 3, Vector3(0.0f, 0.0f, 0.0f));
          put(0, 6, Vector3(0.0f, 0.0f, 0.0f));
        }
      }
      break;
    }
    case IKBone::kBall: {
      const IKMatrix3 rz = RotationZ(b.mTheta[0]);
      // World-relative axes of the three Z-Y-Z angles: z, then y turned by theta0, then z turned
      // by theta0 and theta1, matching ApplyParameters's order.
      Vector3 axes[3] = {Vector3(0.0f, 0.0f, 1.0f), Multiply(rz, Vector3(0.0f, 1.0f, 0.0f)),
                         Multiply(Multiply(rz, RotationY(b.mTheta[1])), Vector3(0.0f, 0.0f, 1.0f))};
      for (size_t k = 0; k < 3; ++k) {
        if (b.mpParent) axes[k] = Normalize(Rotate(b.mpParent->mWorld.q, axes[k]));
        rotational(k, axes[k]);
      }
      break;
    }
    default: break;
  }
}

IKVector IKSolver::Gradient(const IKVector& x) {
  if (mpBoneSet) mpBoneSet->SetParameters(x);
  FillResidual();
  size_t n = 0;
  mColumnOffsets.clear();
  if (mpBoneSet)
    for (const IKBone& b : mpBoneSet->mBones) {
      // Each bone's first Jacobian column by list position; it is looked up below through mIndex,
      // which AddBone sets to that position.
      mColumnOffsets.push_back(n);
      n += size_t(b.ParameterCount());
    }
  mJacobian.resize(mResidual.size(), n, false);
  mJacobian.clear();
  // Chains fill row blocks top to bottom and, within a chain, the bones'
  // columns rise from root to end (parents come first in the set), so one
  // dense block per chain lets every entry be appended in storage order.
  size_t rowOffset = 0;
  for (const IKChainGoal& c : mChains) {
    const size_t rows = size_t(c.RowCount());
    size_t columns = 0;
    for (const IKBone* b : c.mBones)
      if (b) columns += size_t(b->ParameterCount());
    mChainBlock.assign(rows * columns, 0.0f);
    size_t column = 0;
    for (const IKBone* b : c.mBones) {
      if (!b) continue;
      AddJacobianBlock(*b, c, mChainBlock.data(), columns, column);
      column += size_t(b->ParameterCount());
    }
    for (size_t i = 0; i < rows; ++i) {
      size_t local = 0;
      for (const IKBone* b : c.mBones) {
        if (!b) continue;
        const size_t offset = mColumnOffsets[size_t(b->mIndex)];
        for (int k = 0; k < b->ParameterCount(); ++k)
          mJacobian.push_back(rowOffset + i, offset + size_t(k), mChainBlock[i * columns + local + size_t(k)]);
        local += size_t(b->ParameterCount());
      }
    }
    rowOffset += rows;
  }
  mGradient.resize(n, false);
  std::fill(mGradient.begin(), mGradient.end(), 0.0f);
  // Gradient of the sum of squares, formed as -2·Jᵀr. A hinge about world z with lever arm
  // r=(1,0,0) has column z×r=(0,1,0); a residual (0,1,0) gives a gradient of -2, so descent raises
  // the angle.
  ForEachEntry(mJacobian, [this](size_t i, size_t j, float v) { mGradient[j] += v * mResidual[i]; });
  for (size_t j = 0; j < n; ++j) mGradient[j] *= -2.0f;
  return mGradient;
}

void IKSolver::UpdateHessian(const IKVector& s, const IKVector& y) {
  const size_t n = s.size();
  const float sy = DotF(s, y);
  // An exactly zero sᵀy would divide by zero, so rho falls back to 1.
  const float rho = std::fabs(sy) <= 0.0f ? 1.0f : 1.0f / sy;
  IKVector hy(n);
  for (size_t i = 0; i < n; ++i) hy[i] = 0.0f;
  ForEachEntry(mInverseHessian, [&](size_t i, size_t j, float v) { hy[i] += v * y[j]; });
  const float yHy = DotF(y, hy);
  // BFGS inverse update H − ρ(s·(Hy)ᵀ + Hy·sᵀ) + (ρ + ρ²·yᵀHy)·s·sᵀ, built one row at a time, with
  // Hy standing in for yᵀH as well.
  const float z = rho + rho * rho * yHy;
  // Each row's new value depends only on its old one and on Hy, so the
  // rows are rebuilt into a fresh matrix in order; exact zeros drop out.
  IKSparseMatrix next(n, n, mInverseHessian.nnz());
  std::vector<float> row(n);
  const auto& rowStart = mInverseHessian.index1_data();
  const auto& columns = mInverseHessian.index2_data();
  const auto& values = mInverseHessian.value_data();
  const size_t filledRows = mInverseHessian.filled1() ? mInverseHessian.filled1() - 1 : 0;
  for (size_t j = 0; j < n; ++j) {
    std::fill(row.begin(), row.end(), 0.0f);
    // Rows past the filled ones start from zero.
    if (j < filledRows)
      for (size_t k = rowStart[j]; k < rowStart[j + 1]; ++k) row[size_t(columns[k])] = values[k];
    const float a = rho * s[j];
    for (size_t k = 0; k < n; ++k) row[k] = row[k] - a * hy[k];
    const float b = z * s[j] - rho * hy[j];
    for (size_t k = 0; k < n; ++k) {
      row[k] = row[k] + b * s[k];
      if (row[k] != 0.0f) next.push_back(j, k, row[k]);
    }
  }
  mInverseHessian.swap(next);
}

// One solve's working state and the three methods.
struct IKSolver::Run {
  // x is bound to the solver's mParameters, so each accepted step updates them in place.
  IKSolver& solver;
  const IKSolverSettings& settings;
  IKSolverOutput* output;
  IKVector& x;
  float gradientNorm = 0.0f;
  int iterations = 0;
  int status = kIKStatusNoError;
  float f = 0.0f;
  IKVector g;

  IKVector Project(const IKVector& v) const { return solver.mpBoneSet->Project(v); }

  float Norm(const IKVector& v) const { return std::sqrt(DotF(v, v)); }

  bool Start() {
    gradientNorm = FLT_MAX;
    iterations = 0;
    status = kIKStatusNoError;
    // An empty vector leaves gradientNorm at FLT_MAX and status at NoError.
    if (x.size() == 0) return false;
    // Halted stands if the method never sets another status.
    status = kIKStatusHalted;
    if (output) {
      output->mHistory.resize(settings.mMaxIterations, false);
      std::fill(output->mHistory.begin(), output->mHistory.end(), 0.0f);
    }
    // The starting point is first moved inside the joint limits.
    x = Project(x);
    f = solver.Evaluate(x);
    g = solver.Gradient(x);
    // With zero iterations nothing more runs and the status stays Halted.
    return settings.mMaxIterations != 0;
  }

  void Record() {
    if (output && size_t(iterations) < output->mHistory.size()) output->mHistory[size_t(iterations)] = f;
  }

  // Each iteration's start: the value into the history, then the gradient's
  // norm against the absolute tolerance (true: converged, status set).
  bool RecordAndTestGradient() {
    Record();
    gradientNorm = Norm(g);
    // The test is negated so that a NaN norm does not count as converged.
    if (!(gradientNorm <= settings.mAbsoluteTolerance)) return false;
    status = kIKStatusAbsoluteConvergence;
    return true;
  }

  // Methods 0 and 1; quasiNewton selects the direction and the update.
  void Descend(bool quasiNewton) {
    for (;;) {
      if (RecordAndTestGradient()) return;
      IKVector p;
      if (quasiNewton) {
        p.resize(x.size(), false);
        std::fill(p.begin(), p.end(), 0.0f);
        // Quasi-Newton direction p = −H·g, using the inverse Hessian carried over from earlier
        // solves unless it was reset.
        ForEachEntry(solver.mInverseHessian, [&](size_t i, size_t j, float v) { p[i] += v * g[j]; });
        for (size_t i = 0; i < p.size(); ++i) p[i] = 0.0f - p[i];
      } else {
        p = Negated(g);
      }
      const IKVector xOld = x;
      const float fOld = f;
      // Each iteration starts from NoError; any status set below ends the run, and reaching the
      // iteration limit leaves NoError.
      status = kIKStatusNoError;
      // With a positive alpha this rejects any direction with g·p ≥ 0, since such a direction
      // cannot lower the value.
      if (settings.mAlpha * DotF(g, p) >= 0.0f) {
        status = kIKStatusNonDescent;
        x = xOld;
        return;
      }
      float tau = 1.0f;
      x = Project(AddScaled(xOld, 1.0f, p));
      float fNew = solver.Evaluate(x);
      // If projection leaves x unchanged, the full step points straight into active limits, and no
      // shorter step along p moves either.
      if (NormInfDifference(x, xOld) <= 0.0f) {
        status = kIKStatusNormalCone;
        x = xOld;
        return;
      }
      // The Armijo slope uses the projected displacement, not p, so clamped components count only
      // as far as they moved.
      float slope = settings.mAlpha * DotF(g, Difference(x, xOld));
      // Shrinks tau by beta until the sufficient-decrease test holds or tau drops below kTauMin.
      while (fNew > fOld + tau * slope && tau > kTauMin) {
        tau = tau * settings.mBeta;
        x = Project(AddScaled(xOld, tau, p));
        slope = settings.mAlpha * DotF(g, Difference(x, xOld));
        fNew = solver.Evaluate(x);
      }
      if (tau < kTauMin && fOld < fNew) status = kIKStatusBackTrackingFailure;
      // Stagnation overwrites a backtracking failure, and relative convergence below returns ahead
      // of both.
      if (NormInfDifference(x, xOld) <= settings.mStagnationTolerance) status = kIKStatusStagnation;
      if (RelativeTestPassed(fOld, fNew, settings.mRelativeTolerance)) {
        status = kIKStatusRelativeConvergence;
        return;
      }
      if (status != kIKStatusNoError) return;
      if (quasiNewton) {
        IKVector gNew = solver.Gradient(x);
        // BFGS pair: s is the accepted step and y is the change in gradient.
        solver.UpdateHessian(Difference(x, xOld), Difference(gNew, g));
        g = std::move(gNew);
      } else {
        g = solver.Gradient(x);
      }
      f = fNew;
      // iterations counts accepted steps.
      if (unsigned(++iterations) >= settings.mMaxIterations) return;
    }
  }

  // Steps by mStepLength along −g with no line search; a step with g·Δx ≥ 0 is rejected and x is
  // kept. With the default length of zero, xNew equals x, so the first pass ends at once, and
  // relative convergence overrides the non-descent and stagnation it also meets.
  void FixedStep() {
    for (;;) {
      if (RecordAndTestGradient()) return;
      const IKVector p = Negated(g);
      IKVector xNew = Project(AddScaled(x, settings.mStepLength, p));
      float fNew = solver.Evaluate(xNew);
      if (DotF(g, Difference(xNew, x)) >= 0.0f) {
        status = kIKStatusNonDescent;
        xNew = x;
        fNew = f;
      }
      if (NormInfDifference(xNew, x) <= settings.mStagnationTolerance) status = kIKStatusStagnation;
      if (RelativeTestPassed(f, fNew, settings.mRelativeTolerance)) status = kIKStatusRelativeConvergence;
      x = xNew;
      f = fNew;
      g = solver.Gradient(x);
      // The loop goes on only while no test has replaced Halted.
      if (status != kIKStatusHalted) return;
      if (unsigned(++iterations) >= settings.mMaxIterations) return;
    }
  }
};

void IKSolver::Solve(const IKSolverSettings* settings, IKSolverOutput* output) {
  // Null settings use the shared defaults.
  if (!settings) settings = &IKSolverSettings::GetDefaults();
  uint64_t start = 0, frequency = 0;
  if (output) {
    frequency = plat::PerformanceFrequency();
    start = plat::PerformanceCounter();
  }
  const size_t n = mpBoneSet ? mpBoneSet->ParameterCount() : 0;
  const size_t had = mParameters.size();
  // Existing values are kept and new slots zeroed; the bones' angles overwrite them next.
  mParameters.resize(n, true);
  for (size_t i = had; i < n; ++i) mParameters[i] = 0.0f;
  if (mpBoneSet) {
    size_t o = 0;
    for (IKBone& b : mpBoneSet->mBones) {
      // Optionally rebuilds mTheta from the current local transforms before copying.
      if (settings->mbExtractParameters) b.ExtractParameters(false);
      for (int k = 0; k < b.ParameterCount(); ++k) mParameters[o + size_t(k)] = b.mTheta[k];
      o += size_t(b.ParameterCount());
    }
  }
  Run run{*this, *settings, output, mParameters, 0.0f, 0, kIKStatusNoError, 0.0f, IKVector()};
  switch (settings->mMethod) {
    case IKSolverSettings::kQuasiNewton:
      // The inverse Hessian carries over between solves unless its size changed or a reset is
      // asked for.
      if (mInverseHessian.size1() != n || mInverseHessian.size2() != n || settings->mbResetHessian)
        SetIdentityHessian(n);
      if (run.Start()) run.Descend(true);
      break;
    case IKSolverSettings::kSteepestDescent:
      if (run.Start()) run.Descend(false);
      break;
    case IKSolverSettings::kFixedStep:
      if (run.Start()) run.FixedStep();
      break;
    // An unknown method runs nothing and reports NoError.
    default: break;
  }
  // Evaluate left the bones at the last trial point, so the accepted parameters are applied again.
  if (mpBoneSet) mpBoneSet->SetParameters(mParameters);
  if (output) {
    const uint64_t end = plat::PerformanceCounter();
    output->mStatus = run.status;
    output->mMessage = IKSolverStatusMessage(run.status);
    output->mGradientNorm = run.gradientNorm;
    output->mIterations = run.iterations;
    // The reported value is recomputed at the final parameters, which poses the bones once more.
    output->mValue = Evaluate(mParameters);
    // A zero frequency reports zero seconds.
    output->mSeconds = frequency ? float(double(end - start) / double(frequency)) : 0.0f;
  }
}
