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
}

float Path::GetLength() const {
  float total = 0.0f;
  for (PathBase* p = mPieces.GetHead(); p; p = LinkedList<PathBase, 0>::Next(p)) total += p->GetLength();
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
