#pragma once
#include "core/LinkedList.h"
#include "core/Set.h"
#include "core/Vector.h"
#include "navigation/WalkBoxes.h"
#include "resource/Handle.h"

// One piece of a path. Movers walk paths by distance.
class PathBase : public ListNode<PathBase, 0> {
public:
  virtual ~PathBase() = default;
  virtual Vector3 GetStart() const = 0;
  virtual Vector3 GetEnd() const = 0;
  virtual float GetLength() const = 0;
  virtual Vector3 GetPositionAtDistance(float distance) const = 0;
};

// A straight piece lying in one walk-box triangle.
class PathSegment : public PathBase {
public:
  void UpdateLength() { mLength = Distance(mStart, mEnd); }
  Vector3 GetStart() const override { return mStart; }
  Vector3 GetEnd() const override { return mEnd; }
  float GetLength() const override { return mLength; }
  // The ratio is held to [0, 1]; a NaN ratio (a zero-length piece) gives
  // the start.
  Vector3 GetPositionAtDistance(float distance) const override;

  int32_t mTri = -1;
  float mLength = 0.0f;
  Vector3 mStart;
  Vector3 mEnd;
};

// What the path search hands to the movers: the pieces from start to end,
// the triangles they lie in, the positions asked for and those used.
class Path {
public:
  Path() = default;
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;
  ~Path() { Clear(); }

  // Empties the pieces and triangles; the handle and positions stay.
  void Clear();
  // The pieces' lengths summed in order. Movers ask every frame, so the sum
  // is kept until the piece list changes (another head or count, or Clear).
  float GetLength() const;
  Vector3 GetPositionAtDistance(float distance) const;
  bool ReachesTarget() const { return Distance(mRequestedEnd, mEnd) < 0.01f; }

  Handle<WalkBoxes> mhWalkBoxes;
  LinkedList<PathBase, 0> mPieces;
  Set<int> mPathTris;
  Vector3 mRequestedStart;
  Vector3 mRequestedEnd;
  Vector3 mStart;
  Vector3 mEnd;

private:
  mutable const PathBase* mpSummedHead = nullptr; // the head mSummedLength was taken with
  mutable int32_t mSummedCount = 0;
  mutable float mSummedLength = 0.0f;
};
