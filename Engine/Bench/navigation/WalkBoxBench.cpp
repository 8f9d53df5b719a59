// Walk boxes: the path search corner to corner on grids of 200, 2,000 and
// 20,000 triangles and on a one-corridor maze, against a hand-written A*
// over the same triangles in the same run (std::priority_queue, a
// std::vector<bool> closed set, the engine's FindTri and GetEdgeCrossing;
// the search should stay within 2x of it); and loading a 1,000-quad file
// against a hand-written pass over the same arrays computing the normals,
// an edge hash and the corner scales (within 3x).
#include "meta/IntrinsicMeta.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "navigation/Path.h"
#include "navigation/WalkBoxes.h"
#include "resource/io/FileInterface.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <memory>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// cols x rows cells of two triangles each, at height 0.
void BuildGrid(WalkBoxes& w, int cols, int rows) {
  // Lays out (cols + 1) × (rows + 1) vertices, where vertex (x, z) has index z * (cols + 1) + x.
  // For example, a 10 × 10 grid has 121 vertices and 200 triangles.
  for (int z = 0; z <= rows; ++z)
    for (int x = 0; x <= cols; ++x) w.AddVert(Vector3(float(x), 0.0f, float(z)), true);
  auto id = [&](int x, int z) { return z * (cols + 1) + x; };
  for (int z = 0; z < rows; ++z)
    for (int x = 0; x < cols; ++x) {
      // Both triangles share the diagonal from (x, z + 1) to (x + 1, z). Cell (x, z) owns
      // triangles 2 * (z * cols + x) and the one after it, which is the numbering MakeMaze relies
      // on.
      WalkBoxes::Tri a, b;
      a.mVerts[0] = id(x, z);
      a.mVerts[1] = id(x, z + 1);
      a.mVerts[2] = id(x + 1, z);
      b.mVerts[0] = id(x + 1, z + 1);
      b.mVerts[1] = id(x + 1, z);
      b.mVerts[2] = id(x, z + 1);
      w.mTris.Append(a);
      w.mTris.Append(b);
    }
  // Prepare runs once, after every triangle has been appended.
  w.Prepare();
}

// Every other row is a wall with one gap, at alternating ends: one
// corridor winds through the whole grid.
void MakeMaze(WalkBoxes& w, int cols, int rows) {
  // Walls sit on the odd rows. For z = 1, z / 2 = 0, so the gap is at the right end (cols - 1).
  // For z = 3 it is at the left end (x = 0), and so on alternately. On 25 rows that gives 12
  // walls.
  for (int z = 1; z < rows; z += 2) {
    int gap = (z / 2) % 2 ? 0 : cols - 1;
    for (int x = 0; x < cols; ++x)
      if (x != gap)
        for (int t = 0; t < 2; ++t) w.mTris[2 * (z * cols + x) + t].mFlags.mFlags |= WalkBoxes::kTriDisabled;
  }
}

// The peer: A* over edge crossings with the same costs and estimates.
struct Node {
  int tri, edge;
  float cost;
  Vector3 crossing;
  int parent;
};

// Returns 0 when either endpoint lies in no triangle or when no route is found. The open heap is
// ordered by walked distance plus straight-line distance to e. Each offer places the crossing with
// GetEdgeCrossing at radius 0, heading toward e.
size_t HandAStar(WalkBoxes& w, const Vector3& s, const Vector3& e, std::vector<Vector3>& corners) {
  int b = w.FindTri(s), g = w.FindTri(e);
  corners.clear();
  if (b < 0 || g < 0) return 0;
  std::vector<Node> nodes;
  std::vector<bool> closed(size_t(w.mTris.size()), false);
  using Entry = std::pair<float, int>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  auto offer = [&](int tri, int edge, const Vector3& from, float cost, int parent) {
    Vector3 c = w.GetEdgeCrossing(tri, edge, 0.0f, from, e);
    float walked = cost + Distance(from, c);
    nodes.push_back({tri, edge, walked, c, parent});
    open.push({walked + Distance(c, e), int(nodes.size() - 1)});
  };
  for (int k = 0; k < 3; ++k) {
    const WalkBoxes::Edge& edge = w.mTris[b].mEdgeInfo[k];
    // An edge with a negative destination has no neighbour, as on the grid border.
    if (edge.mEdgeDest >= 0 && w.TriWalkable(edge.mEdgeDest)) offer(b, k, s, 0.0f, -1);
  }
  while (!open.empty()) {
    int n = open.top().second;
    open.pop();
    closed[size_t(nodes[size_t(n)].tri)] = true;
    int far = w.mTris[nodes[size_t(n)].tri].mEdgeInfo[nodes[size_t(n)].edge].mEdgeDest;
    // Found once a popped crossing leads into the goal triangle. The corners are filled backwards:
    // e, then each crossing back toward the start, then s.
    if (far == g) {
      corners.push_back(e);
      for (int cur = n; cur >= 0; cur = nodes[size_t(cur)].parent) corners.push_back(nodes[size_t(cur)].crossing);
      corners.push_back(s);
      return corners.size();
    }
    if (!w.TriWalkable(far)) continue;
    for (int k = 0; k < 3; ++k) {
      int h = w.mTris[far].mEdgeInfo[k].mEdgeDest;
      if (h >= 0 && w.TriWalkable(h) && !closed[size_t(h)])
        offer(far, k, nodes[size_t(n)].crossing, nodes[size_t(n)].cost, n);
    }
  }
  return 0;
}

struct Case {
  int cols, rows;
  bool maze;
};
// Indices 0 to 3, taken from the DenseRange arguments: 200, 2,000 and 20,000 triangles, then the
// maze on the 2,000-triangle grid.
const Case kCases[] = {{10, 10, false}, {40, 25, false}, {100, 100, false}, {40, 25, true}};

// Each grid is built on first use and kept for the process, so the engine and hand searches run
// over the same triangles.
WalkBoxes& World(int index) {
  static std::unique_ptr<WalkBoxes> worlds[4];
  if (!worlds[index]) {
    worlds[index] = std::make_unique<WalkBoxes>();
    BuildGrid(*worlds[index], kCases[index].cols, kCases[index].rows);
    if (kCases[index].maze) MakeMaze(*worlds[index], kCases[index].cols, kCases[index].rows);
  }
  return *worlds[index];
}

// Both points lie inside the first and last cells. For index 0, e is (9.8, 0, 9.9). For the maze,
// the last row (24) is even, so it holds no wall.
void Endpoints(int index, Vector3& s, Vector3& e) {
  s = Vector3(0.2f, 0.0f, 0.1f);
  e = Vector3(float(kCases[index].cols) - 0.2f, 0.0f, float(kCases[index].rows) - 0.1f);
}

void BM_FindPath(benchmark::State& state) {
  int index = int(state.range(0));
  WalkBoxes& w = World(index);
  Vector3 s, e;
  Endpoints(index, s, e);
  // The path is reused across iterations, and the pieces counter reads the last one.
  Path path;
  for (auto _ : state) {
    bool found = w.FindPath(s, e, 0.0f, path, false);
    benchmark::DoNotOptimize(found);
  }
  state.counters["tris"] = w.mTris.size();
  state.counters["pieces"] = path.mPieces.GetCount();
}

void BM_HandAStar(benchmark::State& state) {
  int index = int(state.range(0));
  WalkBoxes& w = World(index);
  Vector3 s, e;
  Endpoints(index, s, e);
  std::vector<Vector3> corners;
  for (auto _ : state) benchmark::DoNotOptimize(HandAStar(w, s, e, corners));
  state.counters["tris"] = w.mTris.size();
  // A path through k corners has k - 1 pieces.
  state.counters["pieces"] = corners.empty() ? 0 : corners.size() - 1;
}

// A 1,000-quad file (40 x 25 cells) written by the engine.
const std::string& QuadFile() {
  static const std::string bytes = [] {
    RegisterIntrinsicMetaOperations();
    WalkBoxes w;
    const int cols = 40, rows = 25;
    for (int z = 0; z <= rows; ++z)
      for (int x = 0; x <= cols; ++x) w.AddVert(Vector3(float(x), 0.0f, float(z)), true);
    for (int z = 0; z < rows; ++z)
      for (int x = 0; x < cols; ++x) {
        WalkBoxes::Quad q;
        q.mVerts[0] = z * (cols + 1) + x;
        q.mVerts[1] = (z + 1) * (cols + 1) + x;
        q.mVerts[2] = z * (cols + 1) + x + 1;
        q.mVerts[3] = (z + 1) * (cols + 1) + x + 1;
        w.mQuads.Append(q);
      }
    return WriteRootToBytes(&w, GetMetaClassDescription<WalkBoxes>());
  }();
  return bytes;
}

void BM_LoadQuadFile(benchmark::State& state) {
  const std::string& bytes = QuadFile();
  for (auto _ : state) {
    WalkBoxes w;
    FileInterface_MemBuffer file;
    file.SetBuffer(const_cast<char*>(bytes.data()), int32_t(bytes.size()), 0, false);
    MetaStream s;
    s.ReadHeader(&file, eMetaStreamMode_Read);
    PerformMetaOperation(&w, GetMetaClassDescription<WalkBoxes>(), nullptr, eMetaOperation_Serialize, &s);
    benchmark::DoNotOptimize(w.mTris.size());
  }
}

// The peer: the loaded arrays, with normals, an edge hash and corner scales
// computed by hand.
void BM_HandPass(benchmark::State& state) {
  // The file is loaded once, outside the timed loop, so only the hand pass is measured.
  WalkBoxes loaded;
  {
    const std::string& bytes = QuadFile();
    FileInterface_MemBuffer file;
    file.SetBuffer(const_cast<char*>(bytes.data()), int32_t(bytes.size()), 0, false);
    MetaStream s;
    s.ReadHeader(&file, eMetaStreamMode_Read);
    PerformMetaOperation(&loaded, GetMetaClassDescription<WalkBoxes>(), nullptr, eMetaOperation_Serialize, &s);
  }
  std::vector<Vector3> verts;
  std::vector<std::array<int, 3>> tris;
  for (const auto& v : loaded.mVerts) verts.push_back(v.mPos);
  for (const auto& t : loaded.mTris) tris.push_back({t.mVerts[0], t.mVerts[1], t.mVerts[2]});
  for (auto _ : state) {
    std::vector<Vector3> normals(tris.size());
    std::vector<float> scales(tris.size() * 3);
    std::unordered_map<uint64_t, int> edges;
    edges.reserve(tris.size() * 2);
    for (size_t i = 0; i < tris.size(); ++i) {
      const auto& t = tris[i];
      normals[i] =
          Normalized(Cross(verts[size_t(t[1])] - verts[size_t(t[0])], verts[size_t(t[2])] - verts[size_t(t[0])]));
      for (int k = 0; k < 3; ++k) {
        uint32_t a = uint32_t(t[size_t(k)]), b = uint32_t(t[size_t((k + 1) % 3)]);
        // Puts the smaller vertex index in the low 32 bits, so both directions of a shared edge
        // give one key. For vertices 5 and 2, the key is (5 << 32) | 2. A later triangle
        // overwrites an earlier one.
        edges[a < b ? (uint64_t(b) << 32 | a) : (uint64_t(a) << 32 | b)] = int(i);
        Vector3 u = Normalized(verts[size_t(t[size_t((k + 1) % 3)])] - verts[size_t(t[size_t(k)])]);
        Vector3 v = Normalized(verts[size_t(t[size_t((k + 2) % 3)])] - verts[size_t(t[size_t(k)])]);
        // The angle at corner k comes from the dot product of the two unit edges. A right angle
        // gives 1 / sin(45°) ≈ 1.414, and 45° gives 1 / sin(22.5°) ≈ 2.613.
        scales[i * 3 + size_t(k)] = 1.0f / std::sin(std::acos(Dot(u, v)) / 2.0f);
      }
    }
    benchmark::DoNotOptimize(normals.data());
    benchmark::DoNotOptimize(scales.data());
    benchmark::DoNotOptimize(edges.size());
  }
}

} // namespace

// Runs cases 0 to 3 of kCases.
BENCHMARK(BM_FindPath)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandAStar)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadQuadFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandPass)->Unit(benchmark::kMicrosecond);
