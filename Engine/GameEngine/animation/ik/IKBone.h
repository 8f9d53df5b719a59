#pragma once
#include "animation/ik/IKMath.h"
#include "core/List.h"
#include "core/StdAllocator.h"
#include "core/Symbol.h"

#include <boost/numeric/ublas/vector.hpp>
#include <map>
#include <memory>
#include <new>
#include <vector>

class IKBoneSet;

// uBLAS storage still calls the allocator's construct and destroy, which
// C++20's std::allocator no longer has.
template <class T>
struct IKUblasAllocator : std::allocator<T> {
  using value_type = T;
  IKUblasAllocator() = default;
  template <class U>
  IKUblasAllocator(const IKUblasAllocator<U>&) {}
  template <class U>
  struct rebind {
    using other = IKUblasAllocator<U>;
  };
  void construct(T* p, const T& value) { new (p) T(value); }
  void destroy(T* p) { p->~T(); }
};

template <class T>
using IKArray = boost::numeric::ublas::unbounded_array<T, IKUblasAllocator<T>>;
using IKVector = boost::numeric::ublas::vector<float, IKArray<float>>;

// One joint of the solver's skeleton with up to three parameters.
class IKBone {
public:
  enum : int { kHinge = 0, kSlider = 1, kBall = 2 };

  IKBone() = default;
  IKBone(const IKBone&) = default;
  IKBone& operator=(const IKBone&) = default;

  // False (nothing changes) without an owner.
  bool SetKey(const Symbol& key);
  void ApplyParameters(const IKVector& x, size_t offset);
  void ExtractParameters(bool fromRest);
  void ClampParameters(IKVector& x, size_t offset) const;
  // 1 for a hinge or slider, 3 for a ball, 0 for any other type.
  int ParameterCount() const { return mType == kHinge || mType == kSlider ? 1 : mType == kBall ? 3 : 0; }

  int mType = kBall;
  float mTheta[3] = {0.0f, 0.0f, 0.0f};
  Vector3 mAxis = Vector3(0.0f, 0.0f, 1.0f);
  float mMinLimit[3] = {-3.14159274f, -3.14159274f, -3.14159274f};
  float mMaxLimit[3] = {3.14159274f, 3.14159274f, 3.14159274f};
  bool mbNoLimits = false;
  Symbol mKey = Symbol("bone");
  int mIndex = 0;
  IKBoneSet* mpOwner = nullptr;
  IKBone* mpParent = nullptr;
  List<IKBone*> mChildren;
  IKTransform mRestLocal;
  IKTransform mWorld;
  IKTransform mLocal;
};

// The bones of one IK skeleton, parents before children. Bones live in a
// list so pointers to them stay valid while the set grows.
class IKBoneSet {
public:
  IKBoneSet() = default;
  IKBoneSet(const IKBoneSet&) = delete;
  IKBoneSet& operator=(const IKBoneSet&) = delete;

  IKBone* AddBone();
  IKBone* AddChildBone(IKBone* parent);
  void Clear();
  // The bone keyed so, or null.
  IKBone* FindBone(const Symbol& key) const;
  size_t ParameterCount() const;
  void SetParameters(const IKVector& x);
  void UpdateWorldTransforms();
  IKVector Project(const IKVector& x) const;

  List<IKBone> mBones;
  // The engine's map without its reflection side, which sits above this
  // target.
  std::map<Symbol, int, std::less<Symbol>, StdAllocator<std::pair<const Symbol, int>>> mKeyToIndex;
  std::vector<IKBone*> mByIndex;
  IKBone* mpRoot = nullptr;
};
