#include "navigation/Path.h"

Vector3 PathSegment::GetPositionAtDistance(float distance) const {
  float r = distance / mLength;
  if (!(r > 0.0f)) r = 0.0f;
  else if (!(r < 1.0f)) r = 1.0f;
  return mStart + (mEnd - mStart) * r;
}

void Path::Clear() {
  mPathTris.clear();
  mPieces.DeleteAll();
  // A new list may reuse the old head's address with the same count.
  mpSummedHead = nullptr;
}

float Path::GetLength() const {
  PathBase* head = mPieces.GetHead();
  if (!head) return 0.0f;
  if (head == mpSummedHead && mPieces.GetCount() == mSummedCount) return mSummedLength;
  float total = 0.0f;
  for (PathBase* p = head; p; p = LinkedList<PathBase, 0>::Next(p)) total += p->GetLength();
  mpSummedHead = head;
  mSummedCount = mPieces.GetCount();
  mSummedLength = total;
  return total;
}

Vector3 Path::GetPositionAtDistance(float distance) const {
  PathBase* last = nullptr;
  for (PathBase* p = mPieces.GetHead(); p; p = LinkedList<PathBase, 0>::Next(p)) {
    float length = p->GetLength();
    if (!(length < distance)) return p->GetPositionAtDistance(distance);
    distance -= length;
    last = p;
  }
  return last ? last->GetEnd() : Vector3();
}
