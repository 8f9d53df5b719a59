#pragma once
// The triangle octree a triangle set may carry in its mesh file: nodes over
// ready-made 16-bit index lists. The engine loads it with its triangle set,
// keeps it, writes it back and frees it; nothing builds or queries one, so
// what a loaded tree holds is what the file brings.
#include "core/DArray.h"
#include "core/Geometry.h"
#include "core/SArray.h"

#include <cstdint>

class MetaStream;
struct MetaClassDescription;
struct MetaMemberDescription;

class Octree_Triangles {
public:
  static constexpr char kMetaTypeName[] = "class Octree_Triangles";
  // Member mNumIndexBuffers; Serialize below.
  static void InitMetaClassDescription(MetaClassDescription& description);

  static constexpr int kMaxIndexBuffers = 10;
  // A stored buffer holds at most this many indices.
  static constexpr int32_t kMaxIndices = 65535;
  // Stored trees deeper than this are refused (a build makes 3 levels).
  static constexpr int kMaxDepth = 16;

  struct SWIndexBuffer {
    static constexpr char kMetaTypeName[] = "class Octree_Triangles::SWIndexBuffer";
    static void InitMetaClassDescription(MetaClassDescription& description);
    SWIndexBuffer() = default;
    SWIndexBuffer(const SWIndexBuffer& other);
    SWIndexBuffer& operator=(const SWIndexBuffer&) = delete;
    ~SWIndexBuffer();

    uint16_t* mpData = nullptr;
    uint16_t* mpCursor = nullptr; // build only; not restored by a read
    int32_t mNumIndex = 0;
  };

  struct OTNode {
    static constexpr char kMetaTypeName[] = "class Octree_Triangles::OTNode";
    static void InitMetaClassDescription(MetaClassDescription& description);
    OTNode() = default;
    // The whole subtree, node by node (never shared).
    OTNode(const OTNode& other);
    OTNode& operator=(const OTNode&) = delete;
    ~OTNode(); // the children, recursively

    DArray<SArray<uint16_t, 3>> mTriangles; // a build's working list; empty after one
    bool mbIsLeaf = true;
    Octree_Triangles* mpOctree = nullptr;
    BoundingBox mBoundingBox;
    int32_t mBeginIndex = 0;
    int32_t mNumPrimitives = 0;
    int32_t mIndexBufferID = 0;
    bool mbHasIndexBuffer = false;
    bool mbHasChildren = false;
    OTNode* mpChildren[8] = {};
    int32_t mNumDuplicatedTrianges = 0;
    float mPercentageDuplicatedTriangles = 0.0f;
  };

  Octree_Triangles() = default;
  // A deep copy: nodes and index buffers of its own.
  Octree_Triangles(const Octree_Triangles& other);
  Octree_Triangles& operator=(const Octree_Triangles&) = delete;
  ~Octree_Triangles() { Clear(); }

  // Frees the node tree and the first mNumIndexBuffers buffers.
  void Clear();

  // The stored form (stream's direction): mNumIndexBuffers, the root and
  // its children depth first, then the buffers. A read that meets a count
  // outside its bounds or a tree deeper than kMaxDepth sets the stream's
  // error flag and answers false; the tree is then to be dropped.
  bool Serialize(MetaStream& stream);

  const uint16_t* mpIndices = nullptr;
  int32_t mFirstIndex = 0;
  int32_t mNumIndices = 0;
  const Vector3* mpPositions = nullptr;
  OTNode* mpRoot = nullptr;
  SWIndexBuffer* mpIndexBuffers[kMaxIndexBuffers] = {};
  int32_t mNumIndexBuffers = 0;
};

// The three types' Serialize meta operations (object, description, member,
// the MetaStream).
int SerializeOctree(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
