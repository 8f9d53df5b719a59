/*
 * Keeps a triangle octree: a root node whose eight child pointers own their subtrees, plus owned
 * software buffers of 16-bit indices. The copy constructors deep-copy nodes and buffers, and Clear
 * and the node and buffer destructors free them. Serialize handles the buffer count, then the
 * nodes depth-first (each node's members, then its children when it has any), then each buffer's
 * count followed by its raw index bytes. Reading builds every node and buffer anew and rejects
 * depths, counts and sizes the stream cannot hold.
 */
#include "render/mesh/Octree.h"

#include "core/Heap.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"

#include <cstring>

// The indices go into fresh heap memory, and a failed allocation leaves a zero count. The cursor
// sits at the end of the copied data; e.g. 6 indices put it at mpData + 6.
Octree_Triangles::SWIndexBuffer::SWIndexBuffer(const SWIndexBuffer& other) : mNumIndex(other.mNumIndex) {
  if (other.mpData && mNumIndex > 0) {
    mpData = static_cast<uint16_t*>(Heap::Alloc(size_t(mNumIndex) * 2));
    if (mpData) std::memcpy(mpData, other.mpData, size_t(mNumIndex) * 2);
    else mNumIndex = 0;
  }
  mpCursor = mpData ? mpData + mNumIndex : nullptr;
}

Octree_Triangles::SWIndexBuffer::~SWIndexBuffer() {
  if (mpData) Heap::Free(mpData);
}

Octree_Triangles::OTNode::OTNode(const OTNode& other)
    : mTriangles(other.mTriangles),
      mbIsLeaf(other.mbIsLeaf),
      mpOctree(other.mpOctree),
      mBoundingBox(other.mBoundingBox),
      mBeginIndex(other.mBeginIndex),
      mNumPrimitives(other.mNumPrimitives),
      mIndexBufferID(other.mIndexBufferID),
      mbHasIndexBuffer(other.mbHasIndexBuffer),
      mbHasChildren(other.mbHasChildren),
      mNumDuplicatedTrianges(other.mNumDuplicatedTrianges),
      mPercentageDuplicatedTriangles(other.mPercentageDuplicatedTriangles) {
  // Children are copied recursively, so the copy owns its subtree; mpOctree still names the source
  // tree until Reparent runs.
  for (int i = 0; i < 8; ++i)
    if (other.mpChildren[i]) mpChildren[i] = new OTNode(*other.mpChildren[i]);
}

Octree_Triangles::OTNode::~OTNode() {
  for (OTNode*& child : mpChildren) {
    delete child;
    child = nullptr;
  }
}

namespace {

// Points every node of a subtree at tree, which is needed after copying because the node copy
// keeps the source's mpOctree.
void Reparent(Octree_Triangles::OTNode* node, Octree_Triangles* tree) {
  if (!node) return;
  node->mpOctree = tree;
  for (auto* child : node->mpChildren) Reparent(child, tree);
}

} // namespace

// mpIndices and mpPositions are shared with the source, while nodes and index buffers are
// deep-copied.
Octree_Triangles::Octree_Triangles(const Octree_Triangles& other)
    : mpIndices(other.mpIndices),
      mFirstIndex(other.mFirstIndex),
      mNumIndices(other.mNumIndices),
      mpPositions(other.mpPositions),
      mNumIndexBuffers(other.mNumIndexBuffers) {
  if (other.mpRoot) {
    mpRoot = new OTNode(*other.mpRoot);
    Reparent(mpRoot, this);
  }
  // The loop stops at kMaxIndexBuffers whatever the stored count says.
  for (int i = 0; i < mNumIndexBuffers && i < kMaxIndexBuffers; ++i)
    if (other.mpIndexBuffers[i]) mpIndexBuffers[i] = new SWIndexBuffer(*other.mpIndexBuffers[i]);
}

// Leaves an empty tree with a buffer count of 0, so a later write emits an empty root and no
// buffers.
void Octree_Triangles::Clear() {
  delete mpRoot;
  mpRoot = nullptr;
  for (SWIndexBuffer*& buffer : mpIndexBuffers) {
    delete buffer;
    buffer = nullptr;
  }
  mNumIndexBuffers = 0;
}

namespace {

MetaClassDescription* NodeType() { return GetMetaClassDescription<Octree_Triangles::OTNode>(); }

// The node's members, then its children in octant order.
bool SerializeNode(Octree_Triangles::OTNode& node, Octree_Triangles& tree, MetaStream& stream, int depth) {
  // Depth starts at 0 for the root, so at most kMaxDepth + 1 levels are read before the walk
  // stops.
  if (depth > Octree_Triangles::kMaxDepth) {
    stream.SetError("a triangle tree deeper than the engine accepts");
    return false;
  }
  // A node takes bytes: a file that ends inside the tree is cut, not read
  // as endless empty nodes.
  if (!stream.IsWriting() && stream.GetBytesLeft() == 0) {
    stream.SetError();
    return false;
  }
  if (::MetaOperation_Serialize(&node, NodeType(), nullptr, &stream) == eMetaOpFailed || stream.HasError())
    return false;
  if (!node.mbHasChildren) return true;
  // Reading replaces each child with a fresh node bound to this tree before filling it; when
  // writing, a null child fails the whole walk.
  for (auto*& child : node.mpChildren) {
    if (!stream.IsWriting()) {
      delete child;
      child = new Octree_Triangles::OTNode();
      child->mpOctree = &tree;
    }
    if (!child || !SerializeNode(*child, tree, stream, depth + 1)) return false;
  }
  return true;
}

bool SerializeIndexBuffer(Octree_Triangles::SWIndexBuffer& buffer, MetaStream& stream) {
  if (::MetaOperation_Serialize(&buffer, GetMetaClassDescription<Octree_Triangles::SWIndexBuffer>(), nullptr,
                                &stream) == eMetaOpFailed)
    return false;
  if (stream.IsWriting()) {
    if (buffer.mNumIndex > 0 && buffer.mpData) stream.WriteBytes(buffer.mpData, uint32_t(buffer.mNumIndex) * 2);
    return true;
  }
  // Reading drops any old data first, so a failed read never leaves stale indices behind.
  if (buffer.mpData) Heap::Free(buffer.mpData);
  buffer.mpData = buffer.mpCursor = nullptr;
  const int32_t n = buffer.mNumIndex;
  // The count must lie in 0..kMaxIndices and its bytes must fit in what remains; e.g. 1000 indices
  // need 2000 bytes left.
  if (n < 0 || n > Octree_Triangles::kMaxIndices || uint64_t(n) * 2 > stream.GetBytesLeft()) {
    buffer.mNumIndex = 0;
    stream.SetError("a triangle tree's index buffer larger than the file or the format allows");
    return false;
  }
  if (n == 0) return true;
  buffer.mpData = static_cast<uint16_t*>(Heap::Alloc(size_t(n) * 2));
  if (!buffer.mpData) {
    buffer.mNumIndex = 0;
    stream.SetError();
    return false;
  }
  const uint32_t got = stream.ReadBytes(buffer.mpData, uint32_t(n) * 2);
  // A short read zero-fills the tail, so every counted index holds a defined value.
  if (got < uint32_t(n) * 2) std::memset(reinterpret_cast<char*>(buffer.mpData) + got, 0, size_t(n) * 2 - got);
  return true;
}

} // namespace

// Handles the registered member (the buffer count) first, then the node tree, then that many index
// buffers.
bool Octree_Triangles::Serialize(MetaStream& stream) {
  if (::MetaOperation_Serialize(this, GetMetaClassDescription<Octree_Triangles>(), nullptr, &stream) == eMetaOpFailed)
    return false;
  if (stream.IsWriting()) {
    OTNode empty;
    // A tree without a root writes an empty node, so a reader always finds a root.
    if (!SerializeNode(mpRoot ? *mpRoot : empty, *this, stream, 0)) return false;
    bool ok = true;
    for (int i = 0; i < mNumIndexBuffers && i < kMaxIndexBuffers; ++i) {
      SWIndexBuffer none;
      // Every buffer is written even after one fails, and ok gathers all the results; a missing
      // buffer is written as an empty one.
      ok = SerializeIndexBuffer(mpIndexBuffers[i] ? *mpIndexBuffers[i] : none, stream) && ok;
    }
    return ok;
  }
  const int32_t count = mNumIndexBuffers;
  // The count is zeroed first and then raised as each buffer is built, so a failure at buffer
  // index 2 leaves 3 buffers counted and owned.
  mNumIndexBuffers = 0;
  if (count < 0 || count > kMaxIndexBuffers) {
    stream.SetError("a triangle tree naming more index buffers than it may");
    return false;
  }
  // The old tree is dropped, and the new root is bound to this tree before its members are read.
  delete mpRoot;
  mpRoot = new OTNode();
  mpRoot->mpOctree = this;
  if (!SerializeNode(*mpRoot, *this, stream, 0)) return false;
  for (int i = 0; i < count; ++i) {
    delete mpIndexBuffers[i];
    mpIndexBuffers[i] = new SWIndexBuffer();
    mNumIndexBuffers = i + 1;
    if (!SerializeIndexBuffer(*mpIndexBuffers[i], stream)) return false;
  }
  return !stream.HasError();
}

int SerializeOctree(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& tree = *static_cast<Octree_Triangles*>(object);
  return tree.Serialize(*static_cast<MetaStream*>(userData)) ? eMetaOpDone : eMetaOpFailed;
}

namespace {

// Serializes a node reached on its own, starting the depth at 0; a node without a tree uses a
// temporary one for the call.
int SerializeNodeOperation(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& node = *static_cast<Octree_Triangles::OTNode*>(object);
  Octree_Triangles* tree = node.mpOctree;
  Octree_Triangles none;
  return SerializeNode(node, tree ? *tree : none, *static_cast<MetaStream*>(userData), 0) ? eMetaOpDone : eMetaOpFailed;
}

int SerializeIndexBufferOperation(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  return SerializeIndexBuffer(*static_cast<Octree_Triangles::SWIndexBuffer*>(object),
                              *static_cast<MetaStream*>(userData))
             ? eMetaOpDone
             : eMetaOpFailed;
}

} // namespace

void Octree_Triangles::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[1]{};
  // mNumIndexBuffers is the only registered member; nodes and buffers are handled by
  // SerializeOctree.
  SetMetaMembers(d, sMembers, {META_MEMBER(Octree_Triangles, mNumIndexBuffers)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, SerializeOctree}});
  MetaDeclareMinSerializedBytes(SerializeOctree, 0, true);
}

void Octree_Triangles::OTNode::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[8]{};
  static constinit MetaOperationDescription sOps[1]{};
  // mTriangles, mbIsLeaf, mpOctree and mpChildren are not among the eight members, so they are not
  // stored as members.
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(OTNode, mBoundingBox), META_MEMBER(OTNode, mbHasIndexBuffer), META_MEMBER(OTNode, mbHasChildren),
       META_MEMBER(OTNode, mNumDuplicatedTrianges), META_MEMBER(OTNode, mPercentageDuplicatedTriangles),
       META_MEMBER(OTNode, mBeginIndex), META_MEMBER(OTNode, mNumPrimitives), META_MEMBER(OTNode, mIndexBufferID)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, SerializeNodeOperation}});
  MetaDeclareMinSerializedBytes(SerializeNodeOperation, 0, true);
}

void Octree_Triangles::SWIndexBuffer::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(SWIndexBuffer, mNumIndex)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, SerializeIndexBufferOperation}});
  MetaDeclareMinSerializedBytes(SerializeIndexBufferOperation, 0, true);
}
