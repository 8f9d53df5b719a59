#include "navigation/WalkBoxes.h"

#include "core/ConsoleHook.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

float ClampedAcos(float c) { return std::acos(std::clamp(c, -1.0f, 1.0f)); }

// The meta operations. Serialize (20): the member walk, then what a loaded
// walk box needs before anyone queries it.
int WalkBoxesSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  int result = MetaOperation_Serialize(object, type, member, userData);
  if (result == eMetaOpFailed) return eMetaOpFailed;
  auto* stream = static_cast<MetaStream*>(userData);
  bool reading = stream && stream->GetMode() == eMetaStreamMode_Read;
  // A refused file is reported as a whole; what it half holds is not
  // repaired (with a line per repair) on the way out.
  if (reading && stream->HasError()) return eMetaOpFailed;
  auto* boxes = static_cast<WalkBoxes*>(object);
  // A corner that names no vertex cannot come from a file written whole.
  if (reading && !boxes->CornerIndicesValid()) {
    stream->SetError("a corner index past the vertices");
    return eMetaOpFailed;
  }
  boxes->AfterSerialize(reading, stream ? stream->GetName() : String());
  return eMetaOpDone;
}

// SetObjectName (22): the resource name the cache gives.
int WalkBoxesSetName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (userData) static_cast<WalkBoxes*>(object)->mName = *static_cast<const String*>(userData);
  return eMetaOpDone;
}

uint64_t EdgeKey(int32_t a, int32_t b) {
  uint32_t lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
  return (uint64_t(hi) << 32) | lo;
}

struct EdgeRef {
  int32_t tri;
  int32_t edge;
};

// Spreads a 64-bit key over the low bits the tables below index by.
uint64_t Mix64(uint64_t h) {
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

// An open-addressing table (linear probing, a power-of-two size at most half
// full). Loading looks up a few keys per triangle; node-based maps spent
// most of that time allocating and freeing nodes.
template <class Key, class Value, class Hash>
class FlatMap {
public:
  explicit FlatMap(size_t expected) {
    size_t size = 16;
    while (size < expected * 2) size <<= 1;
    Resize(size);
  }
  // The key's value, value-initialised when the key is new.
  Value& operator[](const Key& key) {
    if ((mCount + 1) * 2 > mKeys.size()) Resize(mKeys.size() * 2);
    const size_t i = Slot(key);
    if (!mUsed[i]) {
      mUsed[i] = 1;
      mKeys[i] = key;
      ++mCount;
    }
    return mValues[i];
  }
  const Value* Find(const Key& key) const {
    const size_t i = Slot(key);
    return mUsed[i] ? &mValues[i] : nullptr;
  }

private:
  size_t Slot(const Key& key) const {
    const size_t mask = mKeys.size() - 1;
    size_t i = size_t(Hash()(key)) & mask;
    while (mUsed[i] && !(mKeys[i] == key)) i = (i + 1) & mask;
    return i;
  }
  void Resize(size_t size) {
    std::vector<Key> keys(size);
    std::vector<Value> values(size);
    std::vector<uint8_t> used(size, 0);
    keys.swap(mKeys);
    values.swap(mValues);
    used.swap(mUsed);
    for (size_t i = 0; i < used.size(); ++i)
      if (used[i]) {
        const size_t j = Slot(keys[i]);
        mUsed[j] = 1;
        mKeys[j] = keys[i];
        mValues[j] = values[i];
      }
  }
  std::vector<Key> mKeys;
  std::vector<Value> mValues;
  std::vector<uint8_t> mUsed;
  size_t mCount = 0;
};

struct Mix64Hash {
  uint64_t operator()(uint64_t key) const { return Mix64(key); }
};

// AddNormal's answers during one Prepare, by the exact vector asked for.
// The pool only grows meanwhile, so an answer stays the first entry near
// the vector: later entries never come before it.
class NormalCache {
public:
  explicit NormalCache(WalkBoxes& boxes) : mBoxes(boxes), mAnswers(64) {}
  int Add(const Vector3& v) {
    // A vector that is not a number matches nothing and is appended anew.
    if (!(v == v)) return mBoxes.AddNormal(v);
    Bits bits;
    std::memcpy(&bits.x, &v.x, 4);
    std::memcpy(&bits.y, &v.y, 4);
    std::memcpy(&bits.z, &v.z, 4);
    int32_t& answer = mAnswers[bits]; // the index plus one; 0 while unasked
    if (answer == 0) answer = mBoxes.AddNormal(v) + 1;
    return answer - 1;
  }

private:
  struct Bits {
    uint32_t x = 0, y = 0, z = 0;
    bool operator==(const Bits& o) const { return x == o.x && y == o.y && z == o.z; }
  };
  struct BitsHash {
    uint64_t operator()(const Bits& b) const { return Mix64((uint64_t(b.x) << 32 | b.y) ^ (uint64_t(b.z) << 17)); }
  };
  WalkBoxes& mBoxes;
  FlatMap<Bits, int32_t, BitsHash> mAnswers;
};

} // namespace

// ---- descriptions

void WalkBoxes::Edge::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[6]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Edge, mV1), META_MEMBER(Edge, mV2), META_MEMBER(Edge, mEdgeDest),
                  META_MEMBER(Edge, mEdgeDestEdge), META_MEMBER(Edge, mEdgeDir), META_MEMBER(Edge, mMaxRadius)});
}

void WalkBoxes::Tri::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[8]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Tri, mFlags), META_MEMBER(Tri, mNormal), META_MEMBER(Tri, mQuadBuddy),
                  META_MEMBER(Tri, mMaxRadius), META_MEMBER(Tri, mVerts), META_MEMBER(Tri, mEdgeInfo),
                  META_MEMBER(Tri, mVertOffsets), META_MEMBER(Tri, mVertScales)});
}

void WalkBoxes::Vert::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(Vert, mFlags), META_MEMBER(Vert, mPos)});
}

void WalkBoxes::Quad::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(Quad, mVerts)});
}

void WalkBoxes::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[5]{};
  static constinit MetaOperationDescription sOps[2]{};
  d.mpFileExtension = "wbox";
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(WalkBoxes, mName), META_MEMBER(WalkBoxes, mTris), META_MEMBER(WalkBoxes, mVerts),
                  META_MEMBER(WalkBoxes, mNormals), META_MEMBER(WalkBoxes, mQuads, 0x20)});
  InstallMetaOperations(
      d, sOps, {{eMetaOperation_Serialize, WalkBoxesSerialize}, {eMetaOperation_SetObjectName, WalkBoxesSetName}});
  MetaDeclareMinSerializedBytes(WalkBoxesSerialize, 0);
}

// ---- loading

void WalkBoxes::AfterSerialize(bool reading, const String& streamName) {
  ValidateIndices();
  ConvertQuads();
  if (reading) mName = streamName;
  Prepare();
}

// Corner indices are checked by Prepare (a triangle with one outside the
// vertex array is bad); buddies and quads are checked here, before anything
// follows them.
void WalkBoxes::ValidateIndices() {
  for (Tri& t : mTris)
    if (t.mQuadBuddy < -1 || t.mQuadBuddy >= mTris.size()) t.mQuadBuddy = -1;
  int32_t kept = 0;
  for (int32_t q = 0; q < mQuads.size(); ++q) {
    bool ok = true;
    for (int32_t v : mQuads[q].mVerts) ok = ok && v >= 0 && v < mVerts.size();
    if (!ok) {
      ConsoleHookPrint(
          0, nullptr,
          (String("Warning, walk boxes ") + mName + " drop quad #" + String(q) + ": a corner names no vertex\n")
              .c_str());
      continue;
    }
    mQuads[kept++] = mQuads[q];
  }
  while (mQuads.size() > kept) mQuads.RemoveAt(mQuads.size() - 1);
}

// Each quad becomes two triangles over the existing vertices. One Prepare
// follows for all of them (AfterSerialize) rather than one per triangle,
// and vertices merge through a grid of the merge distance instead of a scan
// of every vertex: the same first vertex within the distance wins.
void WalkBoxes::ConvertQuads() {
  if (mQuads.empty()) return;
  // Cells of a millimetre, offset so that whole and half units fall inside
  // them: a point's neighbours within the merge distance (AddVert's
  // squared 1e-12) lie in its own cell, or in the next one along an axis
  // where it lies that close to the cell's side.
  constexpr double kPerCell = 1e3, kOffset = 0.3183, kNear = 1.5e-6 * kPerCell;
  struct Cell {
    std::array<int64_t, 3> c{};
    bool operator==(const Cell& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
  };
  struct CellHash {
    uint64_t operator()(const Cell& k) const {
      return Mix64(uint64_t(k.c[0]) ^ (uint64_t(k.c[1]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(k.c[2]) << 21));
    }
  };
  // Per cell the last vertex listed there plus one (0: none); each vertex
  // links to the one listed before it.
  FlatMap<Cell, int32_t, CellHash> grid(size_t(mVerts.size()));
  std::vector<int32_t> nextInCell(size_t(mVerts.size()), -1);
  auto finite = [](const Vector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
  // The cell index along an axis and the neighbour to look in too (0: none).
  auto cell = [](float v, int64_t& c, int64_t& side) {
    double scaled = std::clamp(double(v) * kPerCell + kOffset, -1e15, 1e15);
    double f = std::floor(scaled);
    c = int64_t(f);
    side = scaled - f < kNear ? -1 : f + 1.0 - scaled < kNear ? 1 : 0;
  };
  // Each vertex's cell and the neighbours to look in, worked out once.
  std::vector<Cell> cellOf(size_t(mVerts.size()));
  std::vector<std::array<int64_t, 3>> sideOf(size_t(mVerts.size()));
  for (int32_t i = 0; i < mVerts.size(); ++i) {
    const Vector3& p = mVerts[i].mPos;
    if (!finite(p)) continue;
    for (int a = 0; a < 3; ++a) cell(p[a], cellOf[size_t(i)].c[size_t(a)], sideOf[size_t(i)][size_t(a)]);
    int32_t& head = grid[cellOf[size_t(i)]];
    nextInCell[size_t(i)] = head - 1;
    head = i + 1;
  }
  // A corner's position is that of an existing vertex, which matches at
  // least itself, so the answer depends on the vertex alone: one search per
  // vertex. A position that is not finite matches nothing (not even
  // itself) and is appended anew each time, as AddVert does.
  std::vector<int32_t> mergedOf(size_t(mVerts.size()), -1);
  auto merged = [&](int32_t q) {
    const Vector3 p = mVerts[q].mPos;
    if (!finite(p)) return AddVert(p, true);
    int32_t& found = mergedOf[size_t(q)];
    if (found >= 0) return found;
    const Cell& c = cellOf[size_t(q)];
    const std::array<int64_t, 3>& side = sideOf[size_t(q)];
    for (int m = 0; m < 8; ++m) {
      Cell k{c};
      bool skip = false;
      for (int a = 0; a < 3; ++a)
        if (m & (1 << a)) {
          skip = skip || side[size_t(a)] == 0;
          k.c[size_t(a)] += side[size_t(a)];
        }
      if (skip) continue;
      const int32_t* head = grid.Find(k);
      if (!head) continue;
      for (int32_t i = *head - 1; i >= 0; i = nextInCell[size_t(i)])
        if ((found < 0 || i < found) && (mVerts[i].mPos - p).LengthSquared() < 1e-12f) found = i;
    }
    return found;
  };
  const int32_t needed = mTris.size() + 2 * mQuads.size();
  if (mTris.mCapacity < needed) mTris.GrowTo(needed);
  for (int32_t q = 0; q < mQuads.size(); ++q) {
    const Quad quad = mQuads[q];
    const int32_t corners[2][3] = {{quad.mVerts[0], quad.mVerts[1], quad.mVerts[2]},
                                   {quad.mVerts[3], quad.mVerts[2], quad.mVerts[1]}};
    for (const auto& tri : corners) {
      Tri t;
      for (int k = 0; k < 3; ++k) t.mVerts[k] = merged(tri[k]);
      mTris.Append(t);
    }
  }
  mQuads.Clear();
}

// ---- building

bool WalkBoxes::CornersValid(const Tri& t) const {
  for (int32_t v : t.mVerts)
    if (v < 0 || v >= mVerts.size()) return false;
  return true;
}

bool WalkBoxes::CornerIndicesValid() const {
  for (const Tri& t : mTris)
    if (!CornersValid(t)) return false;
  for (const Quad& q : mQuads)
    for (int32_t v : q.mVerts)
      if (v < 0 || v >= mVerts.size()) return false;
  return true;
}

int WalkBoxes::AddNormal(const Vector3& v) {
  for (int32_t i = 0; i < mNormals.size(); ++i)
    if ((mNormals[i] - v).LengthSquared() < 1.0000001e-6f) return i;
  mNormals.Append(v);
  return mNormals.size() - 1;
}

int WalkBoxes::AddVert(const Vector3& pos, bool noMerge) {
  if (!noMerge)
    for (int32_t i = 0; i < mVerts.size(); ++i)
      if ((mVerts[i].mPos - pos).LengthSquared() < 1e-12f) return i;
  if (mVerts.size() == mVerts.mCapacity) mVerts.GrowTo(mVerts.mCapacity + std::max(4, int(mVerts.mCapacity)));
  Vert v;
  v.mPos = pos;
  mVerts.Append(v);
  return mVerts.size() - 1;
}

int WalkBoxes::AddTri(const Vector3& a, const Vector3& b, const Vector3& c, bool noMerge) {
  Tri t;
  t.mVerts[0] = AddVert(a, noMerge);
  t.mVerts[1] = AddVert(b, noMerge);
  t.mVerts[2] = AddVert(c, noMerge);
  mTris.Append(t);
  Prepare();
  return mTris.size() - 1;
}

void WalkBoxes::Prepare() {
  const int32_t n = mTris.size();
  mNormals.Clear();
  NormalCache normals(*this);

  // Normals, edge directions, degenerate triangles.
  std::vector<char> valid(size_t(n), 1);
  // Each triangle's unit edge directions, corner k to corner k + 1. A side
  // from corner k to corner k + 2 is the negated direction of edge k + 2:
  // negation is exact, so reusing them gives the same bits.
  std::vector<std::array<Vector3, 3>> dirs(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    Tri& t = mTris[i];
    if (!CornersValid(t)) {
      valid[size_t(i)] = 0;
      ConsoleHookPrint(0, nullptr, (String("Walkboxes have bad triangle (#") + String(i) + ")\n").c_str());
      t.mFlags.mFlags |= kTriBad;
      int zero = normals.Add(Vector3());
      t.mNormal = zero;
      for (int k = 0; k < 3; ++k) {
        t.mEdgeInfo[k].mEdgeDir = zero;
        t.mVertOffsets[k] = zero;
        t.mVertScales[k] = 0.0f;
      }
      continue;
    }
    std::array<Vector3, 3>& dir = dirs[size_t(i)];
    for (int k = 0; k < 3; ++k) dir[size_t(k)] = Normalized(Corner(t, (k + 1) % 3) - Corner(t, k));
    const Vector3 e1 = dir[0];
    const Vector3 e2 = -dir[2];
    t.mNormal = normals.Add(Normalized(Cross(e1, e2)));
    if (Dot(e1, e2) >= 0.99999f) {
      ConsoleHookPrint(0, nullptr, (String("Walkboxes have bad triangle (#") + String(i) + ")\n").c_str());
      t.mFlags.mFlags |= kTriBad;
    } else {
      t.mFlags.mFlags &= ~kTriBad;
    }
    for (int k = 0; k < 3; ++k) t.mEdgeInfo[k].mEdgeDir = normals.Add(dir[size_t(k)]);
  }

  // Neighbours: every edge in scan order under its unordered vertex pair;
  // of the other triangles' edges on the same pair the last in scan order
  // wins, as comparing every triangle with every other would leave it. A
  // pair keeps its last edge and the last edge of another triangle before
  // that one's, which answers both cases.
  struct PairEdges {
    EdgeRef last{-1, -1};
    EdgeRef lastOther{-1, -1}; // the last whose triangle differs from last's
  };
  FlatMap<uint64_t, PairEdges, Mix64Hash> byPair(size_t(n) * 2);
  for (int32_t i = 0; i < n; ++i)
    if (valid[size_t(i)])
      for (int k = 0; k < 3; ++k) {
        PairEdges& p = byPair[EdgeKey(mTris[i].mVerts[k], mTris[i].mVerts[(k + 1) % 3])];
        if (p.last.tri != i) p.lastOther = p.last;
        p.last = {i, k};
      }
  for (int32_t i = 0; i < n; ++i) {
    Tri& t = mTris[i];
    for (int k = 0; k < 3; ++k) {
      Edge& e = t.mEdgeInfo[k];
      e.mEdgeFlags &= ~kEdgeShared;
      e.mEdgeDest = -1;
      if (!valid[size_t(i)]) continue;
      const PairEdges& p = *byPair.Find(EdgeKey(t.mVerts[k], t.mVerts[(k + 1) % 3]));
      const EdgeRef& other = p.last.tri != i ? p.last : p.lastOther;
      if (other.tri < 0) continue;
      e.mEdgeFlags |= kEdgeShared;
      e.mEdgeDest = other.tri;
      e.mEdgeDestEdge = other.edge;
    }
  }

  // Corner bisectors and scales.
  for (int32_t i = 0; i < n; ++i) {
    Tri& t = mTris[i];
    for (int k = 0; k < 3; ++k) {
      t.mEdgeInfo[k].mV1 = t.mVerts[k];
      t.mEdgeInfo[k].mV2 = t.mVerts[(k + 1) % 3];
    }
    if (!valid[size_t(i)]) continue;
    for (int k = 0; k < 3; ++k) {
      const Vector3 tv = dirs[size_t(i)][size_t(k)];
      const Vector3 uv = -dirs[size_t(i)][size_t((k + 2) % 3)];
      t.mVertOffsets[k] = normals.Add(Normalized(tv + uv));
      t.mVertScales[k] = 1.0f / std::sin(ClampedAcos(Dot(tv, uv)) / 2.0f);
    }
  }

  // Mitres where a shared edge ends on the boundary: the corner moves to
  // where the two boundary edges through it, shrunk by a test radius and
  // extended, meet. Boundary edges per vertex, in scan order.
  std::vector<int32_t> firstOf(size_t(mVerts.size()) + 1, 0);
  auto eachBoundary = [&](auto&& visit) {
    for (int32_t i = 0; i < n; ++i) {
      if (!valid[size_t(i)]) continue;
      for (int k = 0; k < 3; ++k) {
        const Edge& e = mTris[i].mEdgeInfo[k];
        if (e.mEdgeFlags & kEdgeShared) continue;
        visit(e.mV1, EdgeRef{i, k});
        if (e.mV2 != e.mV1) visit(e.mV2, EdgeRef{i, k});
      }
    }
  };
  eachBoundary([&](int32_t v, EdgeRef) { ++firstOf[size_t(v) + 1]; });
  for (size_t v = 1; v < firstOf.size(); ++v) firstOf[v] += firstOf[v - 1];
  std::vector<EdgeRef> boundaryEdges(size_t(firstOf.back()));
  {
    std::vector<int32_t> fill(firstOf.begin(), firstOf.end() - 1);
    eachBoundary([&](int32_t v, EdgeRef r) { boundaryEdges[size_t(fill[size_t(v)]++)] = r; });
  }
  std::vector<SArray<int32_t, 3>> offsets(static_cast<size_t>(n));
  std::vector<SArray<float, 3>> scales(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    offsets[size_t(i)] = mTris[i].mVertOffsets;
    scales[size_t(i)] = mTris[i].mVertScales;
  }
  constexpr float kTestRadius = 0.01f;
  auto shrunk = [&](int32_t tri, int corner) {
    const Tri& t = mTris[tri];
    return Corner(t, corner) + mNormals[t.mVertOffsets[corner]] * (t.mVertScales[corner] * kTestRadius);
  };
  for (int32_t i = 0; i < n; ++i) {
    if (!valid[size_t(i)]) continue;
    for (int k = 0; k < 3; ++k) {
      if (!(mTris[i].mEdgeInfo[k].mEdgeFlags & kEdgeShared)) continue;
      for (int corner : {k, (k + 1) % 3}) {
        const int32_t v = mTris[i].mVerts[corner];
        const EdgeRef* list = boundaryEdges.data() + firstOf[size_t(v)];
        const int32_t count = firstOf[size_t(v) + 1] - firstOf[size_t(v)];
        if (count < 2) continue;
        EdgeRef a = list[0];
        int32_t lastTri = list[count - 1].tri;
        EdgeRef b{-1, -1};
        for (int32_t j = 1; j < count; ++j)
          if (list[j].tri == lastTri) {
            b = list[j];
            break;
          }
        if (b.tri == i) std::swap(a, b);
        // The shrunk corner at v and the shrunk far end of each edge.
        auto ends = [&](EdgeRef r, Vector3& atV, Vector3& far) {
          const Edge& e = mTris[r.tri].mEdgeInfo[r.edge];
          int c1 = r.edge, c2 = (r.edge + 1) % 3;
          if (e.mV1 != v) std::swap(c1, c2);
          atV = shrunk(r.tri, c1);
          far = shrunk(r.tri, c2);
        };
        Vector3 a1, a2, b1, b2, m;
        ends(a, a1, a2);
        ends(b, b1, b2);
        ClosestPointsOnSegments(a2, a2 + (a1 - a2) * 1000.0f, b2, b2 + (b1 - b2) * 1000.0f, m);
        Vector3 d = m - Pos(v);
        float len = d.Length();
        offsets[size_t(i)][corner] = normals.Add(Normalized(d));
        scales[size_t(i)][corner] = len < 1e-20f ? 0.0f : len / kTestRadius;
      }
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    mTris[i].mVertOffsets = offsets[size_t(i)];
    mTris[i].mVertScales = scales[size_t(i)];
    mTris[i].mMaxRadius = 100000.0f;
  }
}

void WalkBoxes::EnableAll() {
  for (Tri& t : mTris) t.mFlags.mFlags &= ~kTriDisabled;
}

void WalkBoxes::SetTrisInBox(const BoundingBox& box, const Transform& transform, bool enable) {
  for (Tri& t : mTris) {
    if (!CornersValid(t)) continue;
    Vector3 local[3];
    for (int k = 0; k < 3; ++k) local[k] = transform.ToLocal(Corner(t, k));
    if (!box.TestTriangle(local[0], local[1], local[2])) continue;
    if (enable) t.mFlags.mFlags &= ~kTriDisabled;
    else t.mFlags.mFlags |= kTriDisabled;
  }
}

bool WalkBoxes::IsPointInTri(int tri, const Vector3& pos) const {
  if (tri < 0 || tri >= mTris.size() || !CornersValid(mTris[tri])) return false;
  const Tri& t = mTris[tri];
  const Vector3& n = mNormals[t.mNormal];
  Vector3 p = pos - n * (Dot(n, pos) - Dot(n, Corner(t, 0)));
  for (int k = 0; k < 3; ++k)
    if (Dot(n, Cross(mNormals[t.mEdgeInfo[k].mEdgeDir], p - Corner(t, k))) < 0.0f) return false;
  return true;
}

// ---- editing and picking

void WalkBoxes::SelectVert(int vert, bool exclusive) {
  if (exclusive)
    for (Vert& v : mVerts) v.mFlags.mFlags &= ~kVertSelected;
  if (vert >= 0 && vert < mVerts.size()) mVerts[vert].mFlags.mFlags |= kVertSelected;
}

void WalkBoxes::SelectTri(int tri, bool exclusive) {
  if (exclusive)
    for (Tri& t : mTris) t.mFlags.mFlags &= ~kTriSelected;
  if (tri < 0 || tri >= mTris.size()) return;
  mTris[tri].mFlags.mFlags |= kTriSelected;
  int buddy = mTris[tri].mQuadBuddy;
  if (buddy < 0 || buddy >= mTris.size()) return;
  mTris[buddy].mFlags.mFlags |= kTriSelected;
  for (int32_t v : mTris[buddy].mVerts)
    if (v >= 0 && v < mVerts.size()) mVerts[v].mFlags.mFlags |= kVertSelected;
}

void WalkBoxes::SelectTrisOfSelectedVerts() {
  for (int32_t i = 0; i < mTris.size(); ++i) {
    const Tri& t = mTris[i];
    if (!CornersValid(t)) continue;
    bool all = true;
    for (int32_t v : t.mVerts) all = all && (mVerts[v].mFlags.mFlags & kVertSelected);
    if (all) SelectTri(i, false);
  }
}

Set<int> WalkBoxes::GetTrisUsingVert(int vert) const {
  Set<int> out;
  for (int32_t i = 0; i < mTris.size(); ++i)
    for (int32_t v : mTris[i].mVerts)
      if (v == vert) out.insert(i);
  return out;
}

Set<int> WalkBoxes::GetSelectedTris() const {
  Set<int> out;
  for (int32_t i = 0; i < mTris.size(); ++i)
    if (mTris[i].mFlags.mFlags & kTriSelected) out.insert(i);
  return out;
}

Set<int> WalkBoxes::GetSelectedVerts() const {
  Set<int> out;
  for (int32_t i = 0; i < mVerts.size(); ++i)
    if (mVerts[i].mFlags.mFlags & kVertSelected) out.insert(i);
  return out;
}

Set<int> WalkBoxes::GetVertsOfSelectedTris() const {
  Set<int> out;
  for (const Tri& t : mTris)
    if (t.mFlags.mFlags & kTriSelected)
      for (int32_t v : t.mVerts) out.insert(v);
  return out;
}

void WalkBoxes::MergeCoincidentVerts() {
  bool restart = true;
  while (restart) {
    restart = false;
    for (int32_t i = 0; i < mVerts.size() && !restart; ++i)
      for (int32_t j = i + 1; j < mVerts.size() && !restart; ++j) {
        if ((mVerts[i].mPos - mVerts[j].mPos).LengthSquared() >= 1e-12f) continue;
        for (Tri& t : mTris)
          for (int32_t& v : t.mVerts) {
            if (v == j) v = i;
            else if (v > j) --v;
          }
        mVerts.RemoveAt(j);
        restart = true;
      }
  }
}

void WalkBoxes::RemoveTri(int tri) {
  if (tri < 0 || tri >= mTris.size()) return;
  mTris.RemoveAt(tri);
  RemoveUnusedVerts();
}

void WalkBoxes::RemoveUnusedVerts() {
  int32_t v = 0;
  while (v < mVerts.size()) {
    bool used = false;
    for (const Tri& t : mTris)
      for (int32_t c : t.mVerts) used = used || c == v;
    if (used) {
      ++v;
      continue;
    }
    for (Tri& t : mTris)
      for (int32_t& c : t.mVerts)
        if (c > v) --c;
    mVerts.RemoveAt(v);
  }
}

// A shared vertex stays with the first triangle using it; every later one
// gets a copy of its own, so moving the original pulls that triangle alone.
void WalkBoxes::DetachSelectedVerts() {
  const int32_t count = mVerts.size();
  for (int32_t v = 0; v < count; ++v) {
    if (!(mVerts[v].mFlags.mFlags & kVertSelected)) continue;
    bool kept = false;
    for (Tri& t : mTris) {
      if (std::find(t.mVerts.begin(), t.mVerts.end(), v) == t.mVerts.end()) continue;
      if (!kept) {
        kept = true;
        continue;
      }
      const Vector3 pos = mVerts[v].mPos; // AddVert may move the array
      const int32_t copy = AddVert(pos, true);
      mVerts[copy].mFlags.mFlags |= kVertDetached;
      for (int32_t& c : t.mVerts)
        if (c == v) c = copy;
    }
  }
}

void WalkBoxes::MoveSelectedVerts(const Vector3& delta) {
  for (Vert& v : mVerts)
    if (v.mFlags.mFlags & kVertSelected) {
      v.mPos += delta;
      v.mFlags.mFlags &= ~kVertDetached;
    }
  Prepare();
}

// Snapping pulls a moved corner onto a vertex near it, else onto an edge of
// another triangle near it; a move that would turn any triangle over is
// refused (the delta becomes zero).
void WalkBoxes::ConstrainVertMove(Vector3& delta, bool snap) const {
  constexpr float kSnapDistance = 0.05f;
  auto selected = [&](int32_t v) { return (mVerts[v].mFlags.mFlags & kVertSelected) != 0; };
  if (snap)
    for (int32_t i = 0; i < mTris.size(); ++i) {
      const Tri& t = mTris[i];
      if (!CornersValid(t)) continue;
      for (int32_t v : t.mVerts) {
        if (!selected(v) || (mVerts[v].mFlags.mFlags & kVertDetached)) continue;
        const Vector3 corner = Pos(v);
        const Vector3 moved = corner + delta;
        int32_t nearVert = -1;
        for (int32_t w = 0; w < mVerts.size() && nearVert < 0; ++w)
          if (w != v && Distance(moved, Pos(w)) < kSnapDistance) nearVert = w;
        if (nearVert >= 0) {
          delta = Pos(nearVert) - corner;
          break;
        }
        // The first edge near the moved corner wins, of a triangle that does
        // not use the corner.
        bool onEdge = false;
        for (int32_t j = 0; j < mTris.size() && !onEdge; ++j) {
          const Tri& other = mTris[j];
          if (!CornersValid(other) || other.mVerts[0] == v || other.mVerts[1] == v || other.mVerts[2] == v) continue;
          for (int k = 0; k < 3 && !onEdge; ++k) {
            const int32_t a = other.mVerts[k], b = other.mVerts[(k + 1) % 3];
            Vector3 p;
            ClosestPointOnSegment(p, Pos(a), Pos(b), moved);
            if (Distance(moved, p) < kSnapDistance) {
              delta = p - corner;
              onEdge = true;
            }
          }
        }
      }
    }
  for (const Tri& t : mTris) {
    if (!CornersValid(t) || t.mNormal < 0 || t.mNormal >= mNormals.size()) continue;
    Vector3 c[3];
    for (int k = 0; k < 3; ++k) c[k] = Corner(t, k) + (selected(t.mVerts[k]) ? delta : Vector3());
    const Vector3& n = mNormals[t.mNormal];
    for (int k = 0; k < 3; ++k)
      if (Dot(Cross(c[(k + 1) % 3] - c[k], c[(k + 2) % 3] - c[(k + 1) % 3]), n) < 0.0f) {
        delta = Vector3();
        return;
      }
  }
}

int WalkBoxes::PickTri(const Vector3& origin, const Vector3& direction, float& distance) const {
  int best = -1;
  float bestDistance = 10000000.0f;
  for (int32_t i = 0; i < mTris.size(); ++i) {
    const Tri& t = mTris[i];
    if (!t.Walkable() || (t.mFlags.mFlags & kTriNoPick) || !CornersValid(t)) continue;
    const Vector3& n = mNormals[t.mNormal];
    float along = Dot(n, direction);
    if (along == 0.0f) continue;
    Vector3 hit = origin - direction * ((Dot(n, origin) - Dot(n, Corner(t, 0))) / along);
    if (!IsPointInTri(i, hit)) continue;
    Vector3 centroid = (Corner(t, 0) + Corner(t, 1) + Corner(t, 2)) / 3.0f;
    Vector3 onRay;
    ClosestPointOnRay(onRay, origin, direction, centroid);
    float d = Distance(onRay, origin);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  distance = bestDistance;
  return best;
}

int WalkBoxes::PickVert(const Vector3& origin, const Vector3& direction, float& distance) const {
  int best = -1;
  float bestDistance = 111111112.0f;
  for (int32_t i = 0; i < mVerts.size(); ++i) {
    Vector3 onRay;
    ClosestPointOnRay(onRay, origin, direction, mVerts[i].mPos);
    float d = Distance(onRay, mVerts[i].mPos);
    if (d < 0.5f && d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  distance = bestDistance;
  return best;
}

// A quad's inner diagonal is skipped; a triangle without a buddy has none,
// so its unshared edges (whose neighbour is -1, like its buddy) are picked.
int WalkBoxes::PickEdge(const Vector3& origin, const Vector3& direction, float& distance) const {
  int best = -1;
  float bestDistance = 0.5f;
  const Vector3 rayEnd = origin + direction * 1000.0f;
  for (int32_t i = 0; i < mTris.size(); ++i) {
    const Tri& t = mTris[i];
    if (!CornersValid(t)) continue;
    for (int k = 0; k < 3; ++k) {
      if (t.mQuadBuddy >= 0 && t.mEdgeInfo[k].mEdgeDest == t.mQuadBuddy) continue;
      Vector3 onEdge, onRay;
      ClosestPointsOnSegments(Corner(t, k), Corner(t, (k + 1) % 3), origin, rayEnd, onEdge, &onRay);
      const float d = Distance(onEdge, onRay);
      if (d < bestDistance) {
        bestDistance = d;
        best = i * 256 + k;
      }
    }
  }
  distance = bestDistance;
  return best;
}

Set<int> WalkBoxes::PickEdgeVerts(const Vector3& origin, const Vector3& direction, float& distance) const {
  Set<int> out;
  const int code = PickEdge(origin, direction, distance);
  if (code < 0) return out;
  const Tri& t = mTris[code / 256];
  out.insert(t.mVerts[code % 256]);
  out.insert(t.mVerts[(code % 256 + 1) % 3]);
  return out;
}
