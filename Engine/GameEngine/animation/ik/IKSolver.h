#pragma once
#include "animation/ik/IKBone.h"
#include "core/List.h"
#include "core/String.h"

#include <boost/numeric/ublas/matrix_sparse.hpp>

using IKSparseMatrix = boost::numeric::ublas::compressed_matrix<float, boost::numeric::ublas::row_major, 0,
                                                                IKArray<size_t>, IKArray<float>>;

// One chain: a point and two axes fixed to the end bone (the last of
// mBones) that should reach goals in world space.
struct IKChainGoal {
  // Root first; root must be end or one of its ancestors. The chain starts
  // at its goal, position only, every weight 1.
  void Build(IKBone* root, IKBone* end);
  IKBone* EndBone() const { return mBones.empty() ? nullptr : mBones.back(); }
  int RowCount() const { return mbOnlyPosition ? 3 : 9; }

  List<IKBone*> mBones;
  bool mbOnlyPosition = true;
  Vector3 mLocalPosition = Vector3(0.0f, 0.0f, 0.0f);
  Vector3 mLocalXAxis = Vector3(1.0f, 0.0f, 0.0f);
  Vector3 mLocalYAxis = Vector3(0.0f, 1.0f, 0.0f);
  Vector3 mGoalPosition;
  Vector3 mGoalXAxis;
  Vector3 mGoalYAxis;
  float mPositionWeight = 1.0f;
  float mXAxisWeight = 1.0f;
  float mYAxisWeight = 1.0f;
};

struct IKSolverSettings {
  enum : int { kQuasiNewton = 0, kSteepestDescent = 1, kFixedStep = 2 };

  static const IKSolverSettings& GetDefaults();

  int mMethod = kSteepestDescent;
  bool mbResetHessian = false;
  unsigned mMaxIterations = 10;
  float mAbsoluteTolerance = 0.0f;
  float mRelativeTolerance = 0.0f;
  float mStagnationTolerance = 0.0f;
  float mAlpha = 0.0f;
  float mBeta = 0.0f;
  float mStepLength = 0.0f;
  bool mbExtractParameters = false;
};

struct IKSolverOutput {
  float mValue = 0.0f;
  float mSeconds = 0.0f;
  int mStatus = 0;
  String mMessage;
  int mIterations = 0;
  float mGradientNorm = 0.0f;
  IKVector mHistory;
};

enum IKSolverStatus : int {
  kIKStatusNoError = 0,
  kIKStatusNonDescent = 1,
  kIKStatusBackTrackingFailure = 2,
  kIKStatusStagnation = 3,
  kIKStatusRelativeConvergence = 4,
  kIKStatusAbsoluteConvergence = 5,
  kIKStatusHalted = 6,
  kIKStatusNormalCone = 7,
};

const char* IKSolverStatusMessage(int status);

// Moves the bones of one set so the chains' effectors approach their goals:
// least squares over the joint parameters, every trial projected onto the
// joint limits, with a back-tracking line search.
class IKSolver {
public:
  IKSolver() = default;
  IKSolver(const IKSolver&) = delete;
  IKSolver& operator=(const IKSolver&) = delete;

  void Init(IKBoneSet* boneSet);
  // Null settings: the defaults. Timing is read only for an output record.
  void Solve(const IKSolverSettings* settings, IKSolverOutput* output);
  float Evaluate(const IKVector& x);
  IKVector Gradient(const IKVector& x);
  // The bone's derivatives for the chain into a dense block of the chain's
  // rows (stride = the chain's parameter columns), at the bone's column
  // within the chain.
  void AddJacobianBlock(const IKBone& bone, const IKChainGoal& chain, float* block, size_t stride, size_t column) const;
  // One inverse-form quasi-Newton update of mInverseHessian from the step s
  // and the gradient change y.
  void UpdateHessian(const IKVector& s, const IKVector& y);

  IKVector mResidual;
  IKSparseMatrix mJacobian;
  IKVector mGradient;
  List<IKChainGoal> mChains;
  IKBoneSet* mpBoneSet = nullptr;
  IKVector mParameters;
  IKSparseMatrix mInverseHessian;

private:
  struct Run;
  void FillResidual();
  void SetIdentityHessian(size_t n);

  std::vector<float> mChainBlock; // scratch of Gradient
  std::vector<size_t> mColumnOffsets;
};
