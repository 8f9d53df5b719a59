#include "core/ConsoleHook.h"
#include "navigation/Path.h"
#include "navigation/WalkBoxes.h"

#include <cstdint>
#include <deque>
#include <queue>
#include <string>
#include <vector>

namespace {

// Crossing one shared edge of one triangle.
struct SearchElement {
  int32_t miTri = -1;
  int32_t miFarTri = -1;
  int32_t miEdge = -1;
  float mCost = 0.0f;
  float mEstimate = 0.0f;
  SearchElement* mpParent = nullptr;
  Vector3 mCrossing;
  float mSum = 0.0f;   // float(mEstimate + mCost), compared exactly
  uint64_t mOrder = 0; // when it was offered: ties keep this order
};

// Smallest sum first; equal sums in the order offered, so a tie is
// expanded later instead of dropped (a goal reachable only through the
// second of two equal crossings would otherwise be unreachable). The heap
// is a min-heap under this order.
struct LaterFirst {
  bool operator()(const SearchElement* a, const SearchElement* b) const {
    if (a->mSum != b->mSum) return a->mSum > b->mSum;
    return a->mOrder > b->mOrder;
  }
};

// The elements of one search live together (a deque keeps their addresses)
// and go when the search ends.
class Search {
public:
  SearchElement* Make() { return &mElements.emplace_back(); }
  void Offer(SearchElement* e) {
    e->mSum = e->mEstimate + e->mCost;
    e->mOrder = mNextOrder++;
    mOpen.push(e);
  }
  SearchElement* Take() {
    SearchElement* e = mOpen.top();
    mOpen.pop();
    return e;
  }
  bool Empty() const { return mOpen.empty(); }

private:
  std::deque<SearchElement> mElements;
  std::priority_queue<SearchElement*, std::vector<SearchElement*>, LaterFirst> mOpen;
  uint64_t mNextOrder = 0;
};

// The text is only built when the trace is on.
template <class MakeText>
void Trace(MakeText&& makeText) {
  if (WalkBoxes::TraceSearch()) ConsoleHookPrint(0, nullptr, std::string(makeText()).c_str());
}

std::string Num(float v) { return String(v).c_str(); }
std::string Num(int v) { return std::to_string(v); }

PathSegment* AddHead(Path& path, const Vector3& from, const Vector3& to, int32_t tri) {
  auto* s = new PathSegment;
  s->mStart = from;
  s->mEnd = to;
  s->mTri = tri;
  s->UpdateLength();
  path.mPieces.PushFront(s);
  path.mPathTris.insert(tri);
  return s;
}

} // namespace

bool& WalkBoxes::TraceSearch() {
  static bool sOn = false;
  return sOn;
}

bool WalkBoxes::FindPath(const Vector3& start, const Vector3& end, float radius, Path& path, bool allowRepath) {
  Trace([] { return "Pathing:\n"; });
  Trace([&] { return "Start: " + Num(start.x) + "," + Num(start.y) + "," + Num(start.z) + "\n"; });
  Trace([&] { return "End:   " + Num(end.x) + "," + Num(end.y) + "," + Num(end.z) + "\n"; });
  path.Clear();
  for (Tri& t : mTris) t.mFlags.mFlags &= ~kTriClosed;
  path.mRequestedStart = start;
  path.mRequestedEnd = end;

  Vector3 s = start;
  int b = FindTri(s);
  if (b < 0) {
    SnapToWalkBoxes(start, radius, s, false, -1.0f);
    b = FindTri(s);
  }
  Vector3 e = end;
  int g = FindTri(e);
  if (g < 0) {
    SnapToWalkBoxes(end, radius, e, false, -1.0f);
    g = FindTri(e);
  }
  if (b < 0 || g < 0) return false;
  path.mStart = s;
  path.mEnd = e;
  if (b == g) {
    AddHead(path, s, e, b);
    return true;
  }

  Search search;
  float bestEstimate = 100000000.0f;
  int bestTri = -1;
  for (int k = 0; k < 3; ++k) {
    const Edge& edge = mTris[b].mEdgeInfo[k];
    if (!(edge.mEdgeFlags & kEdgeShared) || !TriWalkable(edge.mEdgeDest)) continue;
    SearchElement* n = search.Make();
    n->miTri = b;
    n->miFarTri = edge.mEdgeDest;
    n->miEdge = k;
    n->mCrossing = GetEdgeCrossing(b, k, radius, s, e);
    n->mCost = Distance(s, n->mCrossing);
    n->mEstimate = Distance(n->mCrossing, e);
    search.Offer(n);
  }

  while (!search.Empty()) {
    SearchElement* n = search.Take();
    mTris[n->miTri].mFlags.mFlags |= kTriClosed;
    if (!(bestEstimate < n->mEstimate)) {
      bestEstimate = n->mEstimate;
      bestTri = n->miFarTri;
    }
    const int w = mTris[n->miTri].mEdgeInfo[n->miEdge].mEdgeDest;
    if (w == g) {
      AddHead(path, n->mCrossing, e, n->miFarTri);
      for (SearchElement* cur = n; cur; cur = cur->mpParent)
        AddHead(path, cur->mpParent ? cur->mpParent->mCrossing : s, cur->mCrossing, cur->miTri);
      return true;
    }
    if (!TriWalkable(w)) continue;
    Trace([&] { return "Exploring moving from tri: " + Num(n->miTri) + " to tri: " + Num(w) + "\n"; });
    for (int k = 0; k < 3; ++k) {
      const Edge& edge = mTris[w].mEdgeInfo[k];
      if (!(edge.mEdgeFlags & kEdgeShared)) continue;
      const int h = edge.mEdgeDest;
      if (!TriWalkable(h) || (mTris[h].mFlags.mFlags & kTriClosed)) continue;
      SearchElement* m = search.Make();
      m->miTri = w;
      m->miFarTri = h;
      m->miEdge = k;
      m->mCrossing = GetEdgeCrossing(w, k, radius, n->mCrossing, e);
      m->mCost = n->mCost + Distance(n->mCrossing, m->mCrossing);
      m->mEstimate = Distance(m->mCrossing, e);
      m->mpParent = n;
      search.Offer(m);
      Trace([&] {
        return "Opening a move from tri: " + Num(w) + " to " + Num(h) + " (est to dest " + Num(m->mEstimate) + ")\n";
      });
    }
  }

  Trace([] { return "No path exist...\n"; });
  if (bestTri != -1 && allowRepath) {
    Trace([&] { return "Repathing to triangle " + Num(bestTri) + "\n"; });
    Vector3 p;
    if (NearestPointOnTri(bestTri, e, radius, &p, false)) return FindPath(s, p, radius, path, false);
  }
  return false;
}
