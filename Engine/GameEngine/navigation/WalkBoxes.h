#pragma once
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/Geometry.h"
#include "core/SArray.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/Containers.h"

#include <cstdint>

class Path;

// Where agents may walk in a scene (extension "wbox"): triangles over shared
// vertices. After every load the derived data (normals, edge directions,
// neighbours, the corner offsets that shrink a triangle by an agent radius)
// is rebuilt by Prepare. +y is up. Main thread only: the path search marks
// triangles of the shared resource while it runs.
class WalkBoxes {
public:
  static constexpr char kMetaTypeName[] = "class WalkBoxes";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // Triangle flags.
  static constexpr int32_t kTriSelected = 0x1;
  static constexpr int32_t kTriClosed = 0x10;
  static constexpr int32_t kTriDisabled = 0x20;
  static constexpr int32_t kTriBad = 0x40;
  static constexpr int32_t kTriNoPick = 0x800;
  static constexpr int32_t kTriUnwalkable = kTriDisabled | kTriBad;
  // Vertex flags.
  static constexpr int32_t kVertSelected = 0x1;
  static constexpr int32_t kVertDetached = 0x4;
  // Edge flags.
  static constexpr uint32_t kEdgeShared = 0x2;

  struct Edge {
    static constexpr char kMetaTypeName[] = "struct WalkBoxes::Edge";
    static void InitMetaClassDescription(MetaClassDescription& description);

    uint32_t mEdgeFlags = 0; // run-time only: never reflected
    int32_t mV1 = 0;
    int32_t mV2 = 0;
    int32_t mEdgeDest = -1;
    int32_t mEdgeDestEdge = 0;
    int32_t mEdgeDir = 0;
    float mMaxRadius = 0.0f;
  };

  struct Tri {
    static constexpr char kMetaTypeName[] = "struct WalkBoxes::Tri";
    static void InitMetaClassDescription(MetaClassDescription& description);

    Flags mFlags;
    int32_t mNormal = -1;
    int32_t mQuadBuddy = -1;
    float mMaxRadius = 0.0f;
    SArray<int32_t, 3> mVerts{};
    SArray<Edge, 3> mEdgeInfo{};
    SArray<int32_t, 3> mVertOffsets{};
    SArray<float, 3> mVertScales{};

    bool Walkable() const { return !(mFlags.mFlags & kTriUnwalkable); }
  };

  struct Vert {
    static constexpr char kMetaTypeName[] = "struct WalkBoxes::Vert";
    static void InitMetaClassDescription(MetaClassDescription& description);

    Flags mFlags;
    Vector3 mPos;
  };

  struct Quad {
    static constexpr char kMetaTypeName[] = "struct WalkBoxes::Quad";
    static void InitMetaClassDescription(MetaClassDescription& description);

    SArray<int32_t, 4> mVerts{};
  };

  String mName;
  DCArray<Tri> mTris;
  DCArray<Vert> mVerts;
  DCArray<Vector3> mNormals;
  DCArray<Quad> mQuads;

  // ---- building
  void Prepare();
  int AddNormal(const Vector3& v);
  int AddVert(const Vector3& pos, bool noMerge);
  int AddTri(const Vector3& a, const Vector3& b, const Vector3& c, bool noMerge);
  void EnableAll();
  void SetTrisInBox(const BoundingBox& box, const Transform& transform, bool enable);
  bool IsPointInTri(int tri, const Vector3& pos) const;
  // What the Serialize operation runs after the member walk: bad indices
  // cleared, the quads turned into triangle pairs, the derived data rebuilt.
  void AfterSerialize(bool reading, const String& streamName);

  // ---- editing and picking
  void SelectVert(int vert, bool exclusive);
  void SelectTri(int tri, bool exclusive);
  void SelectTrisOfSelectedVerts();
  Set<int> GetTrisUsingVert(int vert) const;
  Set<int> GetSelectedTris() const;
  Set<int> GetSelectedVerts() const;
  Set<int> GetVertsOfSelectedTris() const;
  void MergeCoincidentVerts();
  void RemoveTri(int tri);
  void RemoveUnusedVerts();
  void DetachSelectedVerts();
  // The engine has no editor, so no height lock: the whole delta applies.
  void MoveSelectedVerts(const Vector3& delta);
  void ConstrainVertMove(Vector3& delta, bool snap) const;
  int PickTri(const Vector3& origin, const Vector3& direction, float& distance) const;
  int PickVert(const Vector3& origin, const Vector3& direction, float& distance) const;
  // Triangle index x 256 + edge index; -1 when no edge is near the ray.
  int PickEdge(const Vector3& origin, const Vector3& direction, float& distance) const;
  Set<int> PickEdgeVerts(const Vector3& origin, const Vector3& direction, float& distance) const;

  // ---- queries (none changes the resource)
  bool NearestPointOnTri(int tri, const Vector3& pos, float radius, Vector3* out, bool projectOnly) const;
  int FindTri(const Vector3& pos) const;
  bool IntersectRay(const Vector3& origin, const Vector3& direction, float radius, Vector3& out, bool includeDisabled,
                    float maxHeight) const;
  bool SnapToWalkBoxes(const Vector3& pos, float radius, Vector3& out, bool includeDisabled, float maxHeight) const;
  Vector3 GetEdgeCrossing(int tri, int edge, float radius, const Vector3& segStart, const Vector3& segEnd) const;

  // ---- path search
  bool FindPath(const Vector3& start, const Vector3& end, float radius, Path& path, bool allowRepath);
  // Prints the search's trace lines; off unless a test turns it on.
  static bool& TraceSearch();

  const Vector3& Pos(int vert) const { return mVerts[vert].mPos; }
  const Vector3& Corner(const Tri& t, int k) const { return mVerts[t.mVerts[k]].mPos; }
  bool CornersValid(const Tri& t) const;
  // Whether every triangle's and quad's corner names a vertex.
  bool CornerIndicesValid() const;
  bool TriWalkable(int tri) const { return tri >= 0 && tri < mTris.size() && mTris[tri].Walkable(); }

private:
  void ValidateIndices();
  void ConvertQuads();
};
