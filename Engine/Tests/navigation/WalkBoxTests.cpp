// Walk boxes: loading and the derived data, the queries, paths and the path
// search, against the python references in oracles/walkboxes.py.
#include "meta/MetaTestSupport.h"
#include "navigation/Path.h"
#include "navigation/WalkBoxes.h"
#include "resource/Handle.h"
#include "resource/ObjCacheMgr.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using metatest::ConsoleCapture;

struct MeshSpec {
  std::vector<Vector3> verts;
  std::vector<std::array<int, 3>> tris;
  std::vector<int> flags;
};

std::string Num(float v) {
  std::ostringstream s;
  s.precision(9);
  s << v;
  return s.str();
}
std::string Vec(const Vector3& v) { return "[" + Num(v.x) + "," + Num(v.y) + "," + Num(v.z) + "]"; }

std::string MeshJson(const MeshSpec& m) {
  std::string s = "\"verts\":[";
  for (size_t i = 0; i < m.verts.size(); ++i) s += (i ? "," : "") + Vec(m.verts[i]);
  s += "],\"tris\":[";
  for (size_t i = 0; i < m.tris.size(); ++i) {
    int f = i < m.flags.size() ? m.flags[i] : 0;
    s += (i ? ",[" : "[") + std::to_string(m.tris[i][0]) + "," + std::to_string(m.tris[i][1]) + "," +
         std::to_string(m.tris[i][2]) + "," + std::to_string(f) + "]";
  }
  return s + "]";
}

std::vector<std::vector<double>> Oracle(const std::string& command, const std::string& json) {
  auto r = testsupport::RunPython({"Engine/Tests/oracles/walkboxes.py", command}, {}, json);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::vector<double>> rows;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::vector<double> row;
    std::string word;
    while (in >> word) {
      char* end = nullptr;
      double v = std::strtod(word.c_str(), &end);
      row.push_back(*end ? NAN : v); // a name reads as no number
    }
    rows.push_back(row);
  }
  return rows;
}

// Builds the walk boxes from vertices and corner indices, then Prepare.
void Build(WalkBoxes& w, const MeshSpec& m) {
  for (const Vector3& v : m.verts) w.AddVert(v, true);
  for (size_t i = 0; i < m.tris.size(); ++i) {
    WalkBoxes::Tri t;
    for (int k = 0; k < 3; ++k) t.mVerts[k] = m.tris[i][k];
    t.mFlags.mFlags = i < m.flags.size() ? m.flags[i] : 0;
    w.mTris.Append(t);
  }
  w.Prepare();
}

// A grid of cols x rows cells, each two triangles, heights jittered.
MeshSpec Grid(int cols, int rows, float jitter, uint32_t seed, float cell = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> h(-jitter, jitter);
  MeshSpec m;
  for (int z = 0; z <= rows; ++z)
    for (int x = 0; x <= cols; ++x) m.verts.emplace_back(x * cell, jitter ? h(rng) : 0.0f, z * cell);
  auto id = [&](int x, int z) { return z * (cols + 1) + x; };
  for (int z = 0; z < rows; ++z)
    for (int x = 0; x < cols; ++x) {
      m.tris.push_back({id(x, z), id(x, z + 1), id(x + 1, z)});
      m.tris.push_back({id(x + 1, z + 1), id(x + 1, z), id(x, z + 1)});
    }
  return m;
}

void ExpectNear(const Vector3& a, const std::vector<double>& row, size_t at, double tol, const std::string& what) {
  EXPECT_NEAR(a.x, row[at], tol) << what;
  EXPECT_NEAR(a.y, row[at + 1], tol) << what;
  EXPECT_NEAR(a.z, row[at + 2], tol) << what;
}

// The engine's derived data equals the python reference of every formula.
void CompareDerived(const WalkBoxes& w, const MeshSpec& m, const std::string& label) {
  auto rows = Oracle("prepare", "{" + MeshJson(m) + "}");
  ASSERT_EQ(rows.size(), size_t(w.mTris.size()));
  for (int i = 0; i < w.mTris.size(); ++i) {
    const auto& r = rows[size_t(i)];
    ASSERT_EQ(r.size(), 34u);
    const WalkBoxes::Tri& t = w.mTris[i];
    std::string at = label + " tri " + std::to_string(i);
    ExpectNear(w.mNormals[t.mNormal], r, 0, 1e-5, at + " normal");
    EXPECT_EQ(bool(t.mFlags.mFlags & WalkBoxes::kTriBad), r[3] != 0) << at;
    for (int k = 0; k < 3; ++k) {
      const WalkBoxes::Edge& e = t.mEdgeInfo[k];
      ExpectNear(w.mNormals[e.mEdgeDir], r, 4 + 3 * k, 1e-5, at + " edge dir");
      EXPECT_EQ(e.mEdgeDest, int(r[13 + 2 * k])) << at << " edge " << k;
      if (e.mEdgeDest >= 0) {
        EXPECT_EQ(e.mEdgeDestEdge, int(r[14 + 2 * k])) << at;
      }
      EXPECT_EQ(bool(e.mEdgeFlags & WalkBoxes::kEdgeShared), e.mEdgeDest >= 0) << at;
      EXPECT_EQ(e.mV1, t.mVerts[k]);
      EXPECT_EQ(e.mV2, t.mVerts[(k + 1) % 3]);
      // Where the two boundary lines through a corner are (nearly) parallel
      // their meeting point is ill-conditioned: no mitre to compare.
      if (r[31 + k] != 0) continue;
      // Offsets scaled, so a near-zero scale does not compare a direction.
      Vector3 off = w.mNormals[t.mVertOffsets[k]] * (t.mVertScales[k] * 0.01f);
      std::vector<double> want = {r[19 + 3 * k] * r[28 + k] * 0.01, r[20 + 3 * k] * r[28 + k] * 0.01,
                                  r[21 + 3 * k] * r[28 + k] * 0.01};
      ExpectNear(off, want, 0, 1e-5, at + " corner " + std::to_string(k));
      EXPECT_NEAR(t.mVertScales[k], r[28 + k], 1e-4 * std::max(1.0, r[28 + k])) << at << " scale " << k;
    }
    EXPECT_EQ(t.mMaxRadius, 100000.0f);
  }
}

std::string WriteFixture(const std::string& json) {
  auto r = testsupport::RunPython({"Engine/Tests/oracles/walkboxes.py", "write"}, {}, json);
  EXPECT_EQ(r.exitCode, 0);
  std::string hex = r.out.substr(0, r.out.find_first_of("\n"));
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

metatest::ReadOutcome Load(WalkBoxes& w, const std::string& bytes) {
  metatest::EnsureIntrinsics();
  return metatest::ReadRoot(bytes, &w, GetMetaClassDescription<WalkBoxes>());
}

// ---- loading and the derived data

TEST(WalkBoxesLoad, QuadsBecomeTrianglePairsAndTheDerivedDataIsRebuilt) {
  ConsoleCapture console;
  WalkBoxes w;
  auto out = Load(w, WriteFixture(R"({"name": "stored", "verts": [[0,0,0],[0,0,1],[1,0,0],[1,0,1],[2,0,0],[2,0,1]],
      "tris": [], "quads": [[0,1,2,3],[2,3,4,5]]})"));
  ASSERT_TRUE(out.mHeader);
  ASSERT_EQ(out.mResult, eMetaOpDone);
  EXPECT_EQ(w.mName, String("test.stream"));
  ASSERT_EQ(w.mTris.size(), 4);
  EXPECT_EQ(w.mVerts.size(), 6);
  EXPECT_EQ(w.mQuads.size(), 0);
  const int want[4][3] = {{0, 1, 2}, {3, 2, 1}, {2, 3, 4}, {5, 4, 3}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(w.mTris[i].mVerts[k], want[i][k]);
  MeshSpec m;
  for (const auto& v : w.mVerts) m.verts.push_back(v.mPos);
  for (const auto& t : w.mTris) m.tris.push_back({t.mVerts[0], t.mVerts[1], t.mVerts[2]});
  CompareDerived(w, m, "quads");
  EXPECT_FALSE(console.Has("bad triangle"));
}

TEST(WalkBoxesLoad, DerivedDataMatchesTheReferenceOnRandomMeshes) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    MeshSpec m = Grid(4, 3, 0.4f, seed);
    // Scramble the triangles' corner order and add a stray triangle over an
    // existing edge, so the last-wins rule and the mitre order matter.
    std::mt19937 rng(seed);
    for (auto& t : m.tris) std::rotate(t.begin(), t.begin() + rng() % 3, t.end());
    m.tris.push_back({m.tris[3][1], m.tris[3][0], int(m.verts.size())});
    m.verts.emplace_back(1.5f, 2.0f, 0.5f);
    WalkBoxes w;
    Build(w, m);
    CompareDerived(w, m, "seed " + std::to_string(seed));
  }
}

TEST(WalkBoxesLoad, EngineWritingReadsBackInPython) {
  WalkBoxes w;
  Build(w, Grid(2, 1, 0.0f, 0));
  w.mName = "written";
  metatest::EnsureIntrinsics();
  std::string bytes = metatest::WriteRoot(w);
  auto rows =
      Oracle("read", "{\"hex\": \"" +
                         testsupport::Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) + "\"}");
  ASSERT_GE(rows.size(), 1u + 4 + 6);
  ASSERT_EQ(rows[0].size(), 4u);
  std::vector<double> counts(rows[0].begin() + 1, rows[0].end());
  EXPECT_EQ(counts, (std::vector<double>{4, 6, 0}));
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(int(rows[size_t(1 + i)][size_t(k)]), w.mTris[i].mVerts[k]);
  for (int v = 0; v < 6; ++v) ExpectNear(w.mVerts[v].mPos, rows[size_t(5 + v)], 0, 0, "vertex");
}

TEST(WalkBoxesLoad, NormalsAndVerticesMerge) {
  WalkBoxes w;
  int a = w.AddNormal(Vector3(0, 1, 0));
  EXPECT_EQ(w.AddNormal(Vector3(0.0009f, 1, 0)), a);
  EXPECT_NE(w.AddNormal(Vector3(0.0011f, 1, 0)), a);
  int v = w.AddVert(Vector3(1, 2, 3), false);
  EXPECT_EQ(w.AddVert(Vector3(1, 2, 3.0000009f), false), v);
  EXPECT_NE(w.AddVert(Vector3(1, 2, 3.0000009f), true), v);
  EXPECT_NE(w.AddVert(Vector3(1, 2, 3.00001f), false), v);
}

TEST(WalkBoxesLoad, EquilateralCornersScaleByTwo) {
  WalkBoxes w;
  w.AddTri(Vector3(0, 0, 0), Vector3(0.5f, 0, std::sqrt(3.0f) / 2), Vector3(1, 0, 0), false);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(w.mTris[0].mVertScales[k], 2.0f, 1e-5f);
}

// Bad triangles and bad indices: marked, repaired, invisible to queries.
TEST(WalkBoxesLoad, BadTrianglesAndBadIndices) {
  {
    ConsoleCapture console;
    WalkBoxes w;
    // Corners 1 and 2 in the same direction from corner 0 (dot 0.99999+).
    w.AddTri(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0.001f), true);
    EXPECT_TRUE(w.mTris[0].mFlags.mFlags & WalkBoxes::kTriBad);
    EXPECT_TRUE(console.Has("Walkboxes have bad triangle (#0)\n"));
    w.mVerts[2].mPos = Vector3(0, 0, 1);
    w.Prepare();
    EXPECT_FALSE(w.mTris[0].mFlags.mFlags & WalkBoxes::kTriBad);
    EXPECT_EQ(w.FindTri(Vector3(0.2f, 1, 0.2f)), 0);
  }
  {
    // Corner 0 between the others: flat (dot -1) but left unmarked; no
    // query finds it and no path crosses it.
    ConsoleCapture console;
    WalkBoxes w;
    w.AddTri(Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(0, 0, 0), true);
    EXPECT_FALSE(w.mTris[0].mFlags.mFlags & WalkBoxes::kTriBad);
    EXPECT_FALSE(console.Has("bad triangle"));
    EXPECT_EQ(w.FindTri(Vector3(5, 3, 7)), -1);
    EXPECT_FALSE(w.NearestPointOnTri(0, Vector3(1, 0, 0), 0, nullptr, false));
    Vector3 out(9, 9, 9);
    w.SnapToWalkBoxes(Vector3(5, 3, 7), 0, out, false, -1);
    EXPECT_EQ(out, Vector3(5, 3, 7));
  }
  {
    // From a file: buddies outside the triangles (which editing may leave
    // behind) are cleared.
    ConsoleCapture console;
    WalkBoxes w;
    auto out = Load(w, WriteFixture(R"({"verts": [[0,0,0],[0,0,1],[1,0,0],[1,0,1]],
        "tris": [[0,1,2,0,77],[3,2,1,0,-5],[3,2,1,32,0]]})"));
    ASSERT_EQ(out.mResult, eMetaOpDone);
    ASSERT_EQ(w.mTris.size(), 3);
    EXPECT_EQ(w.mTris[0].mQuadBuddy, -1);
    EXPECT_EQ(w.mTris[1].mQuadBuddy, -1);
    EXPECT_EQ(w.mTris[2].mQuadBuddy, 0);
    EXPECT_TRUE(console.Lines().empty());
  }
}

// A stored corner (of a triangle or a quad) may name the last vertex; one
// naming no vertex cannot come from a file written whole, and the file is
// refused with its reason before anything reads the vertex.
TEST(WalkBoxesLoad, AStoredCornerThatNamesNoVertexIsRefused) {
  const struct {
    const char* tris;
    const char* quads;
    int loadedTris; // -1: refused
  } rows[] = {
      {"[[0,1,2],[3,2,1]]", "[]", 2},
      {"[[0,1,2],[3,2,4]]", "[]", -1},
      {"[[0,1,2],[-1,2,1]]", "[]", -1},
      {"[]", "[[0,1,2,3]]", 2},
      {"[]", "[[0,1,2,4]]", -1},
      {"[]", "[[0,-2,2,3]]", -1},
      {"[[0,1,2]]", "[[0,1,2,3],[4,1,2,3]]", -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.tris) + " " + row.quads);
    ConsoleCapture console;
    WalkBoxes w;
    const std::string bytes = WriteFixture(std::string(R"({"verts": [[0,0,0],[0,0,1],[1,0,0],[1,0,1]], "tris": )") +
                                           row.tris + R"(, "quads": )" + row.quads + "}");
    metatest::EnsureIntrinsics();
    metatest::OptionFile file(bytes, true, true);
    MetaStream s;
    ASSERT_TRUE(s.ReadHeader(&file, eMetaStreamMode_Read));
    const int result =
        PerformMetaOperation(&w, GetMetaClassDescription<WalkBoxes>(), nullptr, eMetaOperation_Serialize, &s);
    if (row.loadedTris < 0) {
      EXPECT_EQ(result, eMetaOpFailed);
      EXPECT_TRUE(s.HasError());
      EXPECT_STREQ(s.GetErrorReason(), "a corner index past the vertices");
    } else {
      EXPECT_EQ(result, eMetaOpDone);
      EXPECT_FALSE(s.HasError());
      EXPECT_EQ(w.mTris.size(), row.loadedTris);
      EXPECT_EQ(w.mQuads.size(), 0);
    }
    // Nothing is repaired with a line of its own: the load names the file.
    EXPECT_TRUE(console.Lines().empty());
    s.Close();
  }
}

// The editing operations the engine keeps: selection, merging, removal and
// picking.
TEST(WalkBoxesEditing, SelectMergeRemoveAndPick) {
  WalkBoxes w;
  Build(w, Grid(2, 1, 0, 0)); // triangles 0-3 over six vertices
  w.mTris[0].mQuadBuddy = 1;
  w.SelectTri(0, true);
  EXPECT_EQ(w.GetSelectedTris(), (Set<int>{0, 1}));
  EXPECT_EQ(w.GetSelectedVerts(), (Set<int>{1, 3, 4}));
  EXPECT_EQ(w.GetVertsOfSelectedTris(), (Set<int>{0, 1, 3, 4}));
  w.SelectVert(0, true);
  w.SelectVert(1, false);
  w.SelectVert(3, false);
  w.SelectTri(-1, true);
  w.SelectTrisOfSelectedVerts();
  EXPECT_EQ(w.GetSelectedTris(), (Set<int>{0, 1}));
  EXPECT_EQ(w.GetTrisUsingVert(4), (Set<int>{1, 2, 3}));
  // A copy of vertex 2 used by triangle 3 merges back into vertex 1's slot
  // order: every index above it moves down.
  int copy = w.AddVert(w.mVerts[1].mPos, true);
  w.mTris[3].mVerts[2] = copy;
  w.MergeCoincidentVerts();
  EXPECT_EQ(w.mVerts.size(), 6);
  EXPECT_EQ(w.mTris[3].mVerts[2], 1);
  // Removing a triangle drops the vertices no other triangle uses.
  w.RemoveTri(3);
  EXPECT_EQ(w.mTris.size(), 3);
  EXPECT_EQ(w.mVerts.size(), 5);
  for (const auto& t : w.mTris)
    for (int v : t.mVerts) EXPECT_LT(v, 5);
  w.Prepare();
  // Picking: the ray down through (0.3, 0.3) meets triangle 0; the vertex
  // nearest a ray passing 0.1 from (1, 0, 0).
  float distance = 0;
  EXPECT_EQ(w.PickTri(Vector3(0.3f, 5, 0.3f), Vector3(0, -1, 0), distance), 0);
  EXPECT_NEAR(distance, 5.0f, 1e-4f);
  w.mTris[0].mFlags.mFlags |= WalkBoxes::kTriNoPick;
  EXPECT_EQ(w.PickTri(Vector3(0.3f, 5, 0.3f), Vector3(0, -1, 0), distance), -1);
  int vert = w.PickVert(Vector3(1.1f, 5, 0), Vector3(0, -1, 0), distance);
  ASSERT_GE(vert, 0);
  EXPECT_EQ(w.mVerts[vert].mPos, Vector3(1, 0, 0));
  EXPECT_NEAR(distance, 0.1f, 1e-5f);
  EXPECT_EQ(w.PickVert(Vector3(1.6f, 5, 0.5f), Vector3(0, -1, 0), distance), -1);
}

TEST(WalkBoxesEditing, DetachedCopiesLetOneTriangleMoveAlone) {
  WalkBoxes w;
  Build(w, Grid(2, 1, 0, 0)); // vertex 4 = (1, 0, 1) is used by triangles 1, 2, 3
  w.SelectVert(4, true);
  w.SelectVert(0, false); // used by triangle 0 alone: nothing to detach
  w.DetachSelectedVerts();
  ASSERT_EQ(w.mVerts.size(), 8);
  EXPECT_EQ(w.GetTrisUsingVert(4), (Set<int>{1}));
  EXPECT_EQ(w.GetTrisUsingVert(6), (Set<int>{2}));
  EXPECT_EQ(w.GetTrisUsingVert(7), (Set<int>{3}));
  for (int copy : {6, 7}) {
    EXPECT_EQ(w.mVerts[copy].mPos, Vector3(1, 0, 1));
    EXPECT_EQ(w.mVerts[copy].mFlags.mFlags, WalkBoxes::kVertDetached) << copy; // not selected
  }
  EXPECT_EQ(w.mVerts[4].mFlags.mFlags, WalkBoxes::kVertSelected);
  EXPECT_EQ(w.GetTrisUsingVert(0), (Set<int>{0}));

  // Moving clears the detached mark on what moved and rebuilds the derived
  // data: triangles 1 and 2 no longer share their edge.
  w.SelectVert(6, false);
  w.MoveSelectedVerts(Vector3(0, 0, 0.5f));
  EXPECT_EQ(w.mVerts[4].mPos, Vector3(1, 0, 1.5f));
  EXPECT_EQ(w.mVerts[6].mPos, Vector3(1, 0, 1.5f));
  EXPECT_EQ(w.mVerts[7].mPos, Vector3(1, 0, 1));
  EXPECT_EQ(w.mVerts[0].mPos, Vector3(0, 0, 0.5f));
  EXPECT_FALSE(w.mVerts[6].mFlags.mFlags & WalkBoxes::kVertDetached);
  EXPECT_TRUE(w.mVerts[7].mFlags.mFlags & WalkBoxes::kVertDetached);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NE(w.mTris[1].mEdgeInfo[k].mEdgeDest, 2);
    EXPECT_NE(w.mTris[2].mEdgeInfo[k].mEdgeDest, 1);
    EXPECT_EQ(w.mTris[2].mEdgeInfo[k].mV1, w.mTris[2].mVerts[k]);
  }
}

TEST(WalkBoxesEditing, ConstrainedMovesSnapAndNeverTurnATriangleOver) {
  // Two separate triangles; corner 0 of the second, b0 = (2, 0, 0), moves.
  // A third triangle uses b0 too, its far edge along z = -1.
  const MeshSpec mesh{{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {3, 0, 0}, {2, 0, -1}, {3, 0, -1}},
                      {{0, 1, 2}, {3, 4, 5}, {3, 6, 7}},
                      {}};
  struct Case {
    const char* what;
    Vector3 delta;
    bool snap, detached;
    Vector3 expected;
  } cases[] = {
      {"no snap: as asked", {-0.98f, 0, 0.03f}, false, false, {-0.98f, 0, 0.03f}},
      {"near a vertex: onto it", {-0.98f, 0, 0.03f}, true, false, {-1, 0, 0}},
      {"detached: never snapped", {-0.98f, 0, 0.03f}, true, true, {-0.98f, 0, 0.03f}},
      {"near an edge: onto its nearest point", {-1.5f, 0, -0.03f}, true, false, {-1.5f, 0, 0}},
      {"near nothing", {-0.5f, 0, 0.2f}, true, false, {-0.5f, 0, 0.2f}},
      {"near an edge of a triangle using the corner: kept", {0.5f, 0, -0.97f}, true, false, {0.5f, 0, -0.97f}},
      {"turned over, no snap", {1.5f, 0, 0.5f}, false, false, {0, 0, 0}},
      {"turned over, snap", {1.5f, 0, 0.5f}, true, false, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    WalkBoxes w;
    Build(w, mesh);
    w.SelectVert(3, true);
    if (c.detached) w.mVerts[3].mFlags.mFlags |= WalkBoxes::kVertDetached;
    Vector3 delta = c.delta;
    w.ConstrainVertMove(delta, c.snap);
    EXPECT_NEAR(delta.x, c.expected.x, 1e-6f) << c.what;
    EXPECT_NEAR(delta.y, c.expected.y, 1e-6f) << c.what;
    EXPECT_NEAR(delta.z, c.expected.z, 1e-6f) << c.what;
  }
}

TEST(WalkBoxesEditing, PickEdgeSkipsOnlyAQuadsInnerDiagonal) {
  WalkBoxes w;
  Build(w, Grid(2, 1, 0, 0));
  w.mTris[0].mQuadBuddy = 1; // cell 0 is a quad; cell 1 two loose triangles
  w.mTris[1].mQuadBuddy = 0;
  const Vector3 down(0, -1, 0);
  // Triangles 2 and 3 both hold the loose diagonal; rounding picks one.
  constexpr int kEitherDiagonal = -2;
  struct Case {
    const char* what;
    Vector3 origin, direction;
    int code;
    float distance;
    Set<int> verts;
  } cases[] = {
      {"the quad's diagonal is skipped", {0.3f, 5, 0.65f}, down, 0 * 256 + 0, 0.3f, {0, 3}},
      {"a quad's outer edge", {0.45f, 5, 0.3f}, down, 0 * 256 + 2, 0.3f, {0, 1}},
      {"a loose diagonal", {1.5f, 5, 0.5f}, down, kEitherDiagonal, 0, {2, 4}},
      {"a boundary edge of a triangle without a buddy", {2.1f, 5, 0.5f}, down, 3 * 256 + 0, 0.1f, {2, 5}},
      {"the ray points away", {2.1f, 5, 0.5f}, {0, 1, 0}, -1, 0.5f, {}},
  };
  for (const Case& c : cases) {
    float distance = -1;
    const int code = w.PickEdge(c.origin, c.direction, distance);
    if (c.code == kEitherDiagonal) EXPECT_TRUE(code == 2 * 256 + 1 || code == 3 * 256 + 1) << code;
    else EXPECT_EQ(code, c.code) << c.what;
    EXPECT_NEAR(distance, c.distance, 1e-5f) << c.what;
    EXPECT_EQ(w.PickEdgeVerts(c.origin, c.direction, distance), c.verts) << c.what;
  }
}

// A walk-box handle is stored as its resource name and always names a
// walk-box resource, whatever it is converted from.
TEST(WalkBoxesHandle, StoredByNameAndConvertedToWalkBoxes) {
  RegisterIntrinsicMetaOperations();
  ObjCacheMgr cache;
  MetaClassDescription* type = GetMetaClassDescription<Handle<WalkBoxes>>();
  MetaClassDescription* boxes = GetMetaClassDescription<WalkBoxes>();
  Handle<WalkBoxes> floor(String("Floor.wbox")), read, kept(String("kept.wbox")), empty;
  EXPECT_EQ(metatest::ReadRoot(metatest::WriteRoot(floor), read).mResult, eMetaOpDone);
  EXPECT_EQ(std::string(read.GetObjectName().c_str()), "floor.wbox");
  EXPECT_EQ(read.GetTypeDescription(), boxes);
  EXPECT_EQ(metatest::ReadRoot(metatest::WriteRoot(empty), kept).mResult, eMetaOpDone);
  EXPECT_EQ(std::string(kept.GetObjectName().c_str()), "kept.wbox"); // an empty name changes nothing

  Handle<WalkBoxes> to;
  String name("Yard.wbox");
  ConvertFromRecord byName{&name, GetMetaClassDescription<String>()};
  EXPECT_EQ(PerformMetaOperation(&to, type, nullptr, eMetaOperation_ConvertFrom, &byName), eMetaOpDone);
  EXPECT_EQ(std::string(to.GetObjectName().c_str()), "yard.wbox");
  EXPECT_EQ(to.GetTypeDescription(), boxes);
  ConvertFromRecord byHandle{&floor, type};
  EXPECT_EQ(PerformMetaOperation(&to, type, nullptr, eMetaOperation_ConvertFrom, &byHandle), eMetaOpDone);
  EXPECT_EQ(to.GetHandleObjectInfo(), floor.GetHandleObjectInfo());
  int number = 3;
  ConvertFromRecord byInt{&number, GetMetaClassDescription<int>()};
  EXPECT_EQ(PerformMetaOperation(&to, type, nullptr, eMetaOperation_ConvertFrom, &byInt), eMetaOpFailed);
  EXPECT_EQ(to.GetHandleObjectInfo(), floor.GetHandleObjectInfo());
}

// ---- queries

TEST(WalkBoxQueries, NearestPointMatchesTheReference) {
  MeshSpec m = Grid(3, 2, 0.5f, 7);
  WalkBoxes w;
  Build(w, m);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.0f, 4.0f), r(0.0f, 0.2f);
  std::string q = "{" + MeshJson(m) + ",\"queries\":[";
  struct Query {
    int tri;
    Vector3 p;
    float radius;
  };
  std::vector<Query> queries;
  for (int i = 0; i < 300; ++i) {
    Query one{int(rng() % uint32_t(w.mTris.size())), Vector3(u(rng), u(rng), u(rng)), i % 2 ? r(rng) : 0.0f};
    queries.push_back(one);
    q += (i ? ",[" : "[") + std::to_string(one.tri) + "," + Vec(one.p) + "," + Num(one.radius) + "]";
  }
  auto rows = Oracle("nearest", q + "]}");
  ASSERT_EQ(rows.size(), queries.size());
  for (size_t i = 0; i < queries.size(); ++i) {
    Vector3 out;
    bool ok = w.NearestPointOnTri(queries[i].tri, queries[i].p, queries[i].radius, &out, false);
    EXPECT_EQ(ok, rows[i][0] != 0);
    ExpectNear(out, rows[i], 1, 1e-4, "query " + std::to_string(i));
    EXPECT_EQ(w.NearestPointOnTri(queries[i].tri, queries[i].p, queries[i].radius, nullptr, false),
              Distance(out, queries[i].p - w.mNormals[w.mTris[queries[i].tri].mNormal] *
                                               (Dot(w.mNormals[w.mTris[queries[i].tri].mNormal], queries[i].p) -
                                                Dot(w.mNormals[w.mTris[queries[i].tri].mNormal],
                                                    w.Corner(w.mTris[queries[i].tri], 0)))) < 1e-5f)
        << i;
  }
}

TEST(WalkBoxQueries, RayHitsMatchTheReference) {
  MeshSpec m = Grid(3, 3, 0.3f, 5);
  WalkBoxes w;
  Build(w, m);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-0.5f, 3.5f), d(-0.3f, 0.3f);
  std::string q = "{" + MeshJson(m) + ",\"rays\":[";
  std::vector<std::pair<Vector3, Vector3>> rays;
  for (int i = 0; i < 100; ++i) {
    rays.emplace_back(Vector3(u(rng), 5.0f, u(rng)), Vector3(d(rng), -1.0f, d(rng)));
    q += (i ? ",[" : "[") + Vec(rays.back().first) + "," + Vec(rays.back().second) + "]";
  }
  auto rows = Oracle("ray", q + "]}");
  ASSERT_EQ(rows.size(), rays.size());
  int hits = 0;
  for (size_t i = 0; i < rays.size(); ++i) {
    Vector3 out;
    bool exact = w.IntersectRay(rays[i].first, rays[i].second, 0, out, false, -1);
    EXPECT_EQ(exact, !std::isnan(rows[i][0])) << i;
    if (exact && !std::isnan(rows[i][0])) {
      ++hits;
      ExpectNear(out, rows[i], 0, 1e-4, "ray " + std::to_string(i));
    }
  }
  EXPECT_GT(hits, 40);
}

TEST(WalkBoxQueries, EdgeCases) {
  WalkBoxes w;
  Build(w, Grid(1, 1, 0, 0)); // two triangles over the unit square at height 0
  Vector3 out;
  // On the shared diagonal: inside both; the first wins.
  EXPECT_EQ(w.FindTri(Vector3(0.5f, 1, 0.5f)), 0);
  EXPECT_TRUE(w.NearestPointOnTri(0, Vector3(0.5f, 0, 0.5f), 0, nullptr, false));
  // Interior: the projection; beside: the nearest border point.
  EXPECT_TRUE(w.NearestPointOnTri(0, Vector3(0.2f, 3, 0.2f), 0, &out, false));
  EXPECT_EQ(out, Vector3(0.2f, 0, 0.2f));
  EXPECT_TRUE(w.NearestPointOnTri(0, Vector3(-1, 3, 0.3f), 0, &out, false));
  EXPECT_NEAR(out.x, 0, 1e-6f);
  EXPECT_NEAR(out.z, 0.3f, 1e-6f);
  EXPECT_TRUE(w.NearestPointOnTri(0, Vector3(-1, 0, -1), 0, &out, false));
  EXPECT_EQ(out, Vector3(0, 0, 0));
  // Snap with a height band: 3 above the floor.
  EXPECT_FALSE(w.SnapToWalkBoxes(Vector3(0.3f, 3, 0.3f), 0, out, false, 2));
  EXPECT_EQ(out, Vector3());
  EXPECT_TRUE(w.SnapToWalkBoxes(Vector3(0.3f, 3, 0.3f), 0, out, false, 4));
  EXPECT_NEAR(out.y, 0, 1e-6f);
  EXPECT_NEAR(out.x, 0.3f, 1e-6f);
  // A missing ray: false and the nearest inset point found.
  EXPECT_FALSE(w.IntersectRay(Vector3(3, 5, 0.5f), Vector3(0, -1, 0), 0, out, false, -1));
  EXPECT_NEAR(out.x, 1, 1e-6f);
  EXPECT_NEAR(out.z, 0.5f, 1e-6f);
  // A ray along the floor gives no candidate.
  EXPECT_FALSE(w.IntersectRay(Vector3(0.5f, 0, 0.5f), Vector3(1, 0, 0), 0, out, false, -1));
  EXPECT_EQ(out, Vector3());
  // Edge crossings: mid-edge, and past an end (the end shortened by the radius).
  Vector3 c = w.GetEdgeCrossing(0, 1, 0.1f, Vector3(0, 0, 0), Vector3(1, 0, 1));
  EXPECT_NEAR(c.x, 0.5f, 1e-6f);
  EXPECT_NEAR(c.z, 0.5f, 1e-6f);
  c = w.GetEdgeCrossing(0, 1, 0.1f, Vector3(-1, 0, 3), Vector3(-2, 0, 4));
  EXPECT_NEAR(c.x, 0.1f * std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(c.z, 1 - 0.1f * std::sqrt(0.5f), 1e-6f);
  // Empty walk boxes.
  WalkBoxes empty;
  out = Vector3(7, 7, 7);
  EXPECT_EQ(empty.FindTri(Vector3()), -1);
  EXPECT_FALSE(empty.SnapToWalkBoxes(Vector3(), 0, out, false, -1));
  EXPECT_FALSE(empty.IntersectRay(Vector3(), Vector3(0, -1, 0), 0, out, false, -1));
  EXPECT_EQ(out, Vector3(7, 7, 7));
}

// A triangle whose plane the ray runs along is measured from the point the
// ray met the plane of the triangle before it (a bad one's too, when bad
// ones are asked for); before any such point it gives no candidate.
TEST(WalkBoxQueries, ARayAlongAPlaneIsMeasuredFromTheLastPlaneHit) {
  const Vector3 floor[] = {{10, 0, 0}, {10, 0, 1}, {11, 0, 0}}; // far off the ray
  const Vector3 wall[] = {{0, -1, -1}, {0, -1, 1}, {0, 1, 0}};  // in the plane x = 0
  Vector3 out;
  // Floor first: its plane is met at the origin, outside the floor; the
  // wall, along the ray, holds that point.
  WalkBoxes floorFirst;
  floorFirst.AddTri(floor[0], floor[1], floor[2], true);
  floorFirst.AddTri(wall[0], wall[1], wall[2], true);
  EXPECT_TRUE(floorFirst.IntersectRay(Vector3(0, 5, 0), Vector3(0, -1, 0), 0, out, false, -1));
  EXPECT_EQ(out, Vector3(0, 0, 0));
  // Wall first: no point of the ray yet, so the wall (which holds the
  // origin, a point the ray at z = 0.5 never passes) is no candidate.
  WalkBoxes wallFirst;
  wallFirst.AddTri(wall[0], wall[1], wall[2], true);
  wallFirst.AddTri(floor[0], floor[1], floor[2], true);
  EXPECT_FALSE(wallFirst.IntersectRay(Vector3(0, 5, 0.5f), Vector3(0, -1, 0), 0, out, false, -1));
  EXPECT_EQ(out, Vector3(10, 0, 0.5f));
  // A bad triangle first (its corners almost in a line, its plane y = 0):
  // asked for, it is no candidate but its plane gives the point the wall
  // is measured from; not asked for, it gives nothing.
  WalkBoxes badFirst;
  badFirst.AddTri(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(0.001f, 0, 2), true);
  badFirst.AddTri(wall[0], wall[1], wall[2], true);
  ASSERT_TRUE(badFirst.mTris[0].mFlags.mFlags & WalkBoxes::kTriBad);
  EXPECT_TRUE(badFirst.IntersectRay(Vector3(0, 5, 0.25f), Vector3(0, -1, 0), 0, out, true, -1));
  EXPECT_EQ(out, Vector3(0, 0, 0.25f));
  EXPECT_FALSE(badFirst.IntersectRay(Vector3(0, 5, 0.25f), Vector3(0, -1, 0), 0, out, false, -1));
}

TEST(WalkBoxQueries, StackedFloorsPickTheNearerPlane) {
  WalkBoxes w;
  w.AddTri(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), true);
  w.AddTri(Vector3(0, 2, 0), Vector3(0, 2, 1), Vector3(1, 2, 0), true);
  EXPECT_EQ(w.FindTri(Vector3(0.2f, 0.5f, 0.2f)), 0);
  EXPECT_EQ(w.FindTri(Vector3(0.2f, 1.5f, 0.2f)), 1);
  EXPECT_EQ(w.FindTri(Vector3(0.2f, 1.0f, 0.2f)), 0);
}

// ---- paths

TEST(Paths, EdgeCases) {
  PathSegment zero;
  zero.mStart = zero.mEnd = Vector3(1, 2, 3);
  zero.UpdateLength();
  EXPECT_EQ(zero.GetPositionAtDistance(0), Vector3(1, 2, 3));
  EXPECT_EQ(zero.GetPositionAtDistance(1), Vector3(1, 2, 3));

  Path p;
  EXPECT_EQ(p.GetPositionAtDistance(3), Vector3());
  auto* a = new PathSegment;
  a->mStart = Vector3(0, 0, 0);
  a->mEnd = Vector3(2, 0, 0);
  a->UpdateLength();
  auto* b = new PathSegment;
  b->mStart = Vector3(2, 0, 0);
  b->mEnd = Vector3(2, 0, 3);
  b->UpdateLength();
  p.mPieces.PushFront(b);
  p.mPieces.PushFront(a);
  EXPECT_EQ(p.GetLength(), 5.0f);
  EXPECT_EQ(p.GetPositionAtDistance(-1), Vector3(0, 0, 0));
  EXPECT_EQ(p.GetPositionAtDistance(1), Vector3(1, 0, 0));
  EXPECT_EQ(p.GetPositionAtDistance(2), Vector3(2, 0, 0));
  EXPECT_EQ(p.GetPositionAtDistance(3.5f), Vector3(2, 0, 1.5f));
  EXPECT_EQ(p.GetPositionAtDistance(9), Vector3(2, 0, 3));
  p.mRequestedEnd = Vector3(2, 0, 3.009f);
  p.mEnd = Vector3(2, 0, 3);
  EXPECT_TRUE(p.ReachesTarget());
  p.mRequestedEnd = Vector3(2, 0, 3.011f);
  EXPECT_FALSE(p.ReachesTarget());
  p.mStart = Vector3(4, 4, 4);
  p.Clear();
  EXPECT_EQ(p.mPieces.GetCount(), 0);
  EXPECT_EQ(p.mStart, Vector3(4, 4, 4));
  EXPECT_EQ(p.GetLength(), 0.0f);
}

TEST(Paths, TheLengthFollowsThePieceList) {
  // The summed length is kept between calls: a piece added at either end,
  // a removed one and a cleared list rebuilt with the same head address and
  // count (as the allocator may hand out) must each give the new sum.
  auto segment = [](float length) {
    auto* s = new PathSegment;
    s->mEnd = Vector3(length, 0, 0);
    s->UpdateLength();
    return s;
  };
  Path p;
  p.mPieces.PushFront(segment(2));
  EXPECT_EQ(p.GetLength(), 2.0f);
  p.mPieces.PushFront(segment(3));
  EXPECT_EQ(p.GetLength(), 5.0f);
  PathSegment* tail = segment(4);
  p.mPieces.PushBack(tail);
  EXPECT_EQ(p.GetLength(), 9.0f);
  p.mPieces.Remove(tail);
  delete tail;
  EXPECT_EQ(p.GetLength(), 5.0f);
  PathSegment* head = static_cast<PathSegment*>(p.mPieces.GetHead());
  p.mPieces.Remove(head);
  p.Clear();
  head->mEnd = Vector3(6, 0, 0);
  head->UpdateLength();
  p.mPieces.PushFront(head);
  p.mPieces.PushBack(segment(1));
  EXPECT_EQ(p.GetLength(), 7.0f);
}

// The path's shape: starts and ends where it says, segments chain and lie
// in their triangles, the triangles connect.
void CheckShape(const WalkBoxes& w, const Path& p, const std::string& at) {
  ASSERT_GT(p.mPieces.GetCount(), 0) << at;
  auto* first = static_cast<PathSegment*>(p.mPieces.GetHead());
  auto* last = static_cast<PathSegment*>(p.mPieces.GetTail());
  EXPECT_EQ(first->mStart, p.mStart) << at;
  EXPECT_EQ(last->mEnd, p.mEnd) << at;
  Vector3 prev = p.mStart;
  int prevTri = -1;
  for (PathBase* b = p.mPieces.GetHead(); b; b = LinkedList<PathBase, 0>::Next(b)) {
    auto* s = static_cast<PathSegment*>(b);
    EXPECT_EQ(s->mStart, prev) << at;
    EXPECT_NEAR(s->mLength, Distance(s->mStart, s->mEnd), 1e-6f);
    EXPECT_TRUE(p.mPathTris.count(s->mTri)) << at;
    Vector3 mid = (s->mStart + s->mEnd) * 0.5f;
    EXPECT_TRUE(w.NearestPointOnTri(s->mTri, mid, -0.0f, nullptr, false) || w.IsPointInTri(s->mTri, mid))
        << at << " segment in tri " << s->mTri;
    if (prevTri >= 0 && prevTri != s->mTri) {
      bool adjacent = false;
      for (int k = 0; k < 3; ++k) adjacent = adjacent || w.mTris[prevTri].mEdgeInfo[k].mEdgeDest == s->mTri;
      EXPECT_TRUE(adjacent) << at << " " << prevTri << " -> " << s->mTri;
    }
    prevTri = s->mTri;
    prev = s->mEnd;
  }
}

TEST(PathSearch, MatchesBruteForceOnRandomGrids) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    MeshSpec m = Grid(5, 4, 0.0f, seed);
    std::mt19937 rng(seed * 7919);
    WalkBoxes w;
    Build(w, m);
    std::vector<int> disabled;
    for (int i = 0; i < w.mTris.size(); ++i)
      if (rng() % 4 == 0) disabled.push_back(i);
    std::uniform_real_distribution<float> ux(0.05f, 4.95f), uz(0.05f, 3.95f);
    std::vector<std::pair<Vector3, Vector3>> pairs;
    std::string q = "{" + MeshJson(m) + ",\"disabled\":[";
    for (size_t i = 0; i < disabled.size(); ++i) q += (i ? "," : "") + std::to_string(disabled[i]);
    q += "],\"pairs\":[";
    for (int i = 0; i < 8; ++i) {
      Vector3 s(ux(rng), 0, uz(rng)), e(ux(rng), 0, uz(rng));
      // Start and end on walkable triangles (the start's own flags do not matter).
      int et = w.FindTri(e);
      if (std::find(disabled.begin(), disabled.end(), et) != disabled.end()) continue;
      pairs.emplace_back(s, e);
      q += std::string(pairs.size() > 1 ? ",[" : "[") + Vec(s) + "," + Vec(e) + "]";
    }
    for (int i : disabled) w.mTris[i].mFlags.mFlags |= WalkBoxes::kTriDisabled;
    auto rows = Oracle("paths", q + "]}");
    ASSERT_EQ(rows.size(), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      std::string at = "seed " + std::to_string(seed) + " pair " + std::to_string(i);
      Path p;
      bool found = w.FindPath(pairs[i].first, pairs[i].second, 0, p, false);
      EXPECT_EQ(found, rows[i][0] != 0) << at;
      if (!found) {
        EXPECT_EQ(p.mPieces.GetCount(), 0);
        continue;
      }
      CheckShape(w, p, at);
      float length = p.GetLength();
      EXPECT_GE(length + 1e-4f, Distance(pairs[i].first, pairs[i].second)) << at;
      // The sampled optimum is within one sample spacing per crossed edge.
      EXPECT_GE(length + 1e-3f, rows[i][1] - 0.05 * p.mPieces.GetCount()) << at;
    }
  }
}

// Maps whose shortest way is a detour round walls. The python reference
// tries every corridor (chain of neighbouring walkable triangles) from the
// start's triangle to the goal's, placing each edge crossing as the search
// does, so the way found must be as short as the best corridor. In the maps
// '#' is a disabled cell (both its triangles), S and G the start's and the
// goal's cells; each map is walked both ways.
TEST(PathSearch, TheWayFoundIsTheShortestCorridor) {
  struct Case {
    const char* what;
    std::vector<std::string> map; // row z = line z, column x = character x
    float radius;
  };
  const Case cases[] = {
      {"round the end of a wall", {"S.#.G", "..#..", "....."}, 0.0f},
      {"into a box open at the far side", {"S.....", ".####.", ".#..#.", ".#G.#.", "......"}, 0.0f},
      {"over a short wall or under a long one",
       {"..........", "S...#....G", "....#.....", "....#####.", ".........."},
       0.0f},
      {"between staggered walls", {"S...#.....", "..#...#...", "..#.#.#.#.", "....#...#G"}, 0.0f},
      {"a winding maze", {"S.....#...", ".####.#.#.", "......#.#.", ".######.#.", "........#G"}, 0.0f},
      {"round the end of a wall, with a radius", {"S.#.G", "..#..", "....."}, 0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int cols = int(c.map[0].size()), rows = int(c.map.size());
    MeshSpec m = Grid(cols, rows, 0.0f, 0);
    WalkBoxes w;
    Build(w, m);
    std::vector<int> disabled;
    Vector3 start, goal;
    for (int z = 0; z < rows; ++z)
      for (int x = 0; x < cols; ++x) {
        const int tri = 2 * (z * cols + x); // the cell's triangles, lower left first
        if (c.map[size_t(z)][size_t(x)] == '#') disabled.insert(disabled.end(), {tri, tri + 1});
        if (c.map[size_t(z)][size_t(x)] == 'S') start = Vector3(float(x) + 0.3f, 0, float(z) + 0.25f);
        if (c.map[size_t(z)][size_t(x)] == 'G') goal = Vector3(float(x) + 0.7f, 0, float(z) + 0.6f);
      }
    for (int i : disabled) w.mTris[i].mFlags.mFlags |= WalkBoxes::kTriDisabled;
    std::string q = "{" + MeshJson(m) + ",\"disabled\":[";
    for (size_t i = 0; i < disabled.size(); ++i) q += (i ? "," : "") + std::to_string(disabled[i]);
    q += "],\"radius\":" + Num(c.radius) + ",\"pairs\":[[" + Vec(start) + "," + Vec(goal) + "],[" + Vec(goal) + "," +
         Vec(start) + "]]}";
    const auto best = Oracle("corridors", q);
    ASSERT_EQ(best.size(), 2u);
    const std::pair<Vector3, Vector3> ways[] = {{start, goal}, {goal, start}};
    for (size_t i = 0; i < 2; ++i) {
      const std::string at = i ? "back" : "there";
      Path p;
      ASSERT_TRUE(w.FindPath(ways[i].first, ways[i].second, c.radius, p, false)) << at;
      CheckShape(w, p, at);
      EXPECT_NEAR(p.GetLength(), best[i][0], 1e-4) << at;
    }
  }
}

TEST(PathSearch, EdgeCases) {
  WalkBoxes w;
  Build(w, Grid(3, 1, 0, 0)); // six triangles in a strip, 3 x 1
  Path p;
  // Same triangle, even disabled: one segment.
  w.mTris[0].mFlags.mFlags |= WalkBoxes::kTriDisabled;
  ASSERT_TRUE(w.FindPath(Vector3(0.1f, 0, 0.1f), Vector3(0.2f, 0, 0.3f), 0, p, true));
  EXPECT_EQ(p.mPieces.GetCount(), 1);
  EXPECT_EQ(p.mPathTris, (Set<int>{0}));
  // A disabled start still finds its way out.
  ASSERT_TRUE(w.FindPath(Vector3(0.1f, 0, 0.1f), Vector3(2.9f, 0, 0.9f), 0, p, false));
  CheckShape(w, p, "disabled start");
  // Two neighbours: two segments through the shared edge.
  w.EnableAll();
  ASSERT_TRUE(w.FindPath(Vector3(0.1f, 0, 0.1f), Vector3(0.9f, 0, 0.9f), 0, p, false));
  EXPECT_EQ(p.mPieces.GetCount(), 2);
  EXPECT_EQ(p.mPathTris, (Set<int>{0, 1}));
  // An end beside the walk boxes is snapped first.
  ASSERT_TRUE(w.FindPath(Vector3(0.1f, 0, 0.1f), Vector3(2.5f, 0, 1.5f), 0, p, false));
  EXPECT_NEAR(p.mEnd.z, 1.0f, 1e-6f);
  EXPECT_FALSE(p.ReachesTarget());
  EXPECT_EQ(p.mRequestedEnd, Vector3(2.5f, 0, 1.5f));
  // A disabled end other than the start's: unreachable; the repath ends at
  // the nearest point of the closest reachable triangle.
  w.mTris[5].mFlags.mFlags |= WalkBoxes::kTriDisabled;
  EXPECT_FALSE(w.FindPath(Vector3(0.1f, 0, 0.1f), Vector3(2.9f, 0, 0.9f), 0, p, false));
  EXPECT_EQ(p.mPieces.GetCount(), 0);
  ASSERT_TRUE(w.FindPath(Vector3(0.1f, 0, 0.1f), Vector3(2.9f, 0, 0.9f), 0, p, true));
  CheckShape(w, p, "repath");
  EXPECT_EQ(p.mPathTris.count(4), 1u);
  EXPECT_LT(Distance(p.mEnd, Vector3(2.5f, 0, 0.5f)), 0.5f);
  // The second search asked for the repath target, and reached it.
  EXPECT_TRUE(p.ReachesTarget());
  // No start at all.
  WalkBoxes empty;
  EXPECT_FALSE(empty.FindPath(Vector3(), Vector3(1, 0, 1), 0, p, true));
}

TEST(PathSearch, AnIslandIsReachedOnlyByRepathing) {
  WalkBoxes w;
  w.AddTri(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), true);
  w.AddTri(Vector3(1, 0, 1), Vector3(1, 0, 0), Vector3(0, 0, 1), false);
  w.AddTri(Vector3(5, 0, 0), Vector3(5, 0, 1), Vector3(6, 0, 0), true);
  Path p;
  EXPECT_FALSE(w.FindPath(Vector3(0.1f, 0, 0.1f), Vector3(5.1f, 0, 0.1f), 0, p, false));
  ConsoleCapture console;
  WalkBoxes::TraceSearch() = true;
  bool found = w.FindPath(Vector3(0.1f, 0, 0.1f), Vector3(5.1f, 0, 0.1f), 0, p, true);
  WalkBoxes::TraceSearch() = false;
  ASSERT_TRUE(found);
  EXPECT_EQ(p.mPathTris, (Set<int>{0, 1}));
  EXPECT_NEAR(p.mEnd.x, 1.0f, 1e-5f);
  EXPECT_EQ(p.mRequestedEnd, p.mEnd);
  EXPECT_TRUE(console.Has("Pathing:\n"));
  EXPECT_TRUE(console.Has("No path exist...\n"));
  EXPECT_TRUE(console.Has("Repathing to triangle 1\n"));
}

// Two crossings with exactly the same cost plus estimate (both at the
// shared corner C): both are kept, the first offered (a dead end) is
// expanded first and the second still leads to the goal.
TEST(PathSearch, EqualSumsAreBothExpanded) {
  const Vector3 a(-1, 0, 0), b(1, 0, 0), c(0, 0, 1), l(-1, 0, 1), r(1, 0, 1), r10(1, 0, 10), c10(0, 0, 10);
  WalkBoxes w;
  w.AddTri(b, a, c, false);     // 0: start; edge 1 (a-c) to 1, edge 2 (c-b) to 2
  w.AddTri(a, c, l, false);     // 1: dead end
  w.AddTri(b, c, r, false);     // 2: the way on
  w.AddTri(c, r, r10, false);   // 3
  w.AddTri(c, r10, c10, false); // 4: the goal
  ASSERT_EQ(w.mTris[0].mEdgeInfo[1].mEdgeDest, 1);
  ASSERT_EQ(w.mTris[0].mEdgeInfo[2].mEdgeDest, 2);
  Path p;
  ConsoleCapture console;
  WalkBoxes::TraceSearch() = true;
  bool found = w.FindPath(Vector3(0, 0, 0.5f), Vector3(0, 0, 9.5f), 0, p, false);
  WalkBoxes::TraceSearch() = false;
  ASSERT_TRUE(found);
  CheckShape(w, p, "tie");
  EXPECT_EQ(p.mPathTris, (Set<int>{0, 2, 3, 4}));
  std::vector<std::string> explored;
  for (const auto& line : console.Lines())
    if (line.text.rfind("Exploring", 0) == 0) explored.push_back(line.text);
  ASSERT_GE(explored.size(), 2u);
  EXPECT_EQ(explored[0], "Exploring moving from tri: 0 to tri: 1\n");
  EXPECT_EQ(explored[1], "Exploring moving from tri: 0 to tri: 2\n");
  EXPECT_TRUE(console.Has("Opening a move from tri: 2 to 3 (est to dest "));
  EXPECT_TRUE(console.Has("Start: 0,0,0.5\n") || console.Has("Start: "));
}

} // namespace
