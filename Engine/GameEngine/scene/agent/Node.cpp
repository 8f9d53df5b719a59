#include "scene/agent/Node.h"

#include "core/ConsoleHook.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void NodeListener::Detach() {
  if (mpNode) mpNode->RemoveListener(this);
}

Pool& Node::GetPool() { return DeclareClassPool<Node>("Node", 2048, 512); }

Ptr<Node> Node::Create() { return Ptr<Node>(new Node()); }

Node::~Node() {
  if (mpParent) Detach(false);
  while (mpFirstChild) mpFirstChild->Detach(false);
  for (NodeListener* listener = mpFirstListener; listener;) {
    NodeListener* next = listener->mpNextListener;
    listener->mpNode = nullptr;
    listener->mpNextListener = nullptr;
    listener = next;
  }
  mpFirstListener = nullptr;
  mpAgent = nullptr;
  DeleteAllObjData();
}

// ------------------------------------------------------------- transforms

Transform Node::GetGlobalTransform() {
  UpdateGlobalTransform();
  return Transform(mGlobalQuat, mGlobalPos);
}

#if defined(__SSE2__)
namespace {
// One step down a chain, four lanes at a time: each lane runs the very
// operations of Quaternion's product and Rotate in their order, so the
// results match the scalar forms bit for bit. A subtraction there is the
// addition of the negated product here (exactly equal), which lets the w
// lane share the x, y, z lanes' instructions. Positions carry 0 in lane 3.
template <int A, int B, int C, int D>
inline __m128 Swizzle(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(D, C, B, A));
}

// x and y move as one 8-byte word (a Vector3 is only 4-aligned).
inline __m128 LoadPosition(const Vector3& v) {
  double xy;
  std::memcpy(&xy, &v.x, sizeof xy);
  return _mm_movelh_ps(_mm_castpd_ps(_mm_set_sd(xy)), _mm_load_ss(&v.z));
}

inline void StorePosition(Vector3& v, __m128 p) {
  const double xy = _mm_cvtsd_f64(_mm_castps_pd(p));
  std::memcpy(&v.x, &xy, sizeof xy);
  _mm_store_ss(&v.z, _mm_movehl_ps(p, p));
}

// a.yzx * b.zxy - a.zxy * b.yzx: Cross in lanes 0 to 2.
inline __m128 CrossLanes(__m128 a, __m128 b) {
  return _mm_sub_ps(_mm_mul_ps(Swizzle<1, 2, 0, 3>(a), Swizzle<2, 0, 1, 3>(b)),
                    _mm_mul_ps(Swizzle<2, 0, 1, 3>(a), Swizzle<1, 2, 0, 3>(b)));
}

// position + rotation.Rotate(localPos), then rotation * localQuat.
inline void ComposeStep(__m128& rotation, __m128& position, const Quaternion& localQuat, const Vector3& localPos) {
  const __m128 v = LoadPosition(localPos);
  const __m128 w = Swizzle<3, 3, 3, 3>(rotation);
  const __m128 t = _mm_mul_ps(CrossLanes(rotation, v), _mm_set1_ps(2.0f));
  position = _mm_add_ps(position, _mm_add_ps(_mm_add_ps(v, _mm_mul_ps(t, w)), CrossLanes(rotation, t)));

  const __m128 b = _mm_loadu_ps(&localQuat.x);
  const __m128 negateW = _mm_castsi128_ps(_mm_set_epi32(int(0x80000000u), 0, 0, 0));
  const __m128 t1 = _mm_mul_ps(w, b);
  const __m128 t2 = _mm_mul_ps(Swizzle<0, 1, 2, 0>(rotation), _mm_xor_ps(Swizzle<3, 3, 3, 0>(b), negateW));
  const __m128 t3 = _mm_mul_ps(Swizzle<1, 2, 0, 1>(rotation), _mm_xor_ps(Swizzle<2, 0, 1, 1>(b), negateW));
  const __m128 t4 = _mm_mul_ps(Swizzle<2, 0, 1, 2>(rotation), Swizzle<1, 2, 0, 2>(b));
  rotation = _mm_sub_ps(_mm_add_ps(_mm_add_ps(t1, t2), t3), t4);
}
} // namespace
#endif

void Node::CalcGlobalTransform() {
  // The invalid ancestors are brought up to date top down, from a chain
  // gathered here rather than by recursion, so deep joint chains cost no
  // stack; a chain longer than the buffer finishes its upper part first.
  constexpr int kChain = 64;
  Node* chain[kChain];
  int count = 0;
  chain[count++] = this;
  for (Node* top = this; top->mpParent && !top->mpParent->IsGlobalTransformValid(); top = top->mpParent) {
    if (count == kChain) {
      top->mpParent->CalcGlobalTransform();
      break;
    }
    chain[count++] = top->mpParent;
  }
  // The running world placement stays in registers down the chain rather
  // than being read back from each node just written.
  Node* node = chain[--count];
#if defined(__SSE2__)
  __m128 rotation, position;
  if (const Node* parent = node->mpParent) {
    rotation = _mm_loadu_ps(&parent->mGlobalQuat.x);
    position = LoadPosition(parent->mGlobalPos);
    ComposeStep(rotation, position, node->mLocalQuat, node->mLocalPos);
  } else {
    rotation = _mm_loadu_ps(&node->mLocalQuat.x);
    position = LoadPosition(node->mLocalPos);
  }
  for (;;) {
    _mm_storeu_ps(&node->mGlobalQuat.x, rotation);
    StorePosition(node->mGlobalPos, position);
    node->mFlags |= kGlobalTransformValid;
    if (count == 0) return;
    node = chain[--count];
    ComposeStep(rotation, position, node->mLocalQuat, node->mLocalPos);
  }
#else
  Quaternion rotation = node->mLocalQuat;
  Vector3 position = node->mLocalPos;
  if (const Node* parent = node->mpParent) {
    rotation = parent->mGlobalQuat * node->mLocalQuat;
    position = parent->mGlobalPos + parent->mGlobalQuat.Rotate(node->mLocalPos);
  }
  for (;;) {
    node->mGlobalQuat = rotation;
    node->mGlobalPos = position;
    node->mFlags |= kGlobalTransformValid;
    if (count == 0) return;
    node = chain[--count];
    position = position + rotation.Rotate(node->mLocalPos);
    rotation = rotation * node->mLocalQuat;
  }
#endif
}

void Node::NotifyListeners() {
  for (NodeListener* listener = mpFirstListener; listener;) {
    NodeListener* next = listener->mpNextListener;
    listener->NodeChanged();
    listener = next;
  }
}

namespace {
// The first node from node on along the sibling list whose world transform
// is still valid, or null.
Node* FirstValidSibling(Node* node) {
  while (node && !node->IsGlobalTransformValid()) node = node->GetNextSibling();
  return node;
}
} // namespace

void Node::InvalidateGlobalTransform() {
  if (!IsGlobalTransformValid()) return;
  // Pre-order over the subtree, entering only children that are still
  // valid (below an invalid node everything is invalid already). pending
  // counts the nodes on the current path that were seen with a valid later
  // sibling: at a leaf with none pending the walk ends there, rather than
  // climbing the whole path back (a long joint or attachment chain would
  // pay its depth twice).
  Node* node = this;
  int pending = 0;
  for (;;) {
    node->mFlags &= ~kGlobalTransformValid;
    node->NotifyListeners();
    if (Node* child = FirstValidSibling(node->mpFirstChild)) {
      if (FirstValidSibling(child->mpNextSibling)) ++pending;
      node = child;
      continue;
    }
    for (;;) {
      if (pending == 0 || node == this) return;
      if (Node* sibling = FirstValidSibling(node->mpNextSibling)) {
        --pending;
        if (FirstValidSibling(sibling->mpNextSibling)) ++pending;
        node = sibling;
        break;
      }
      node = node->mpParent;
    }
  }
}

void Node::FacePosition(const Vector3& target) {
  Vector3 local = target;
  if (Node* parent = mpParent) {
    parent->UpdateGlobalTransform();
    local = parent->mGlobalQuat.Conjugate().Rotate(target - parent->mGlobalPos);
  }
  Vector3 direction = local - mLocalPos;
  direction.Normalize();
  Quaternion rotation = Quaternion::Identity;
  rotation.SetFromDirection(direction);
  mLocalQuat = rotation;
  InvalidateGlobalTransform();
}

// -------------------------------------------------------------- hierarchy

void Node::Unlink() {
  if (mpPrevSibling) mpPrevSibling->mpNextSibling = mpNextSibling;
  else if (mpParent) mpParent->mpFirstChild = mpNextSibling;
  if (mpNextSibling) mpNextSibling->mpPrevSibling = mpPrevSibling;
  mpParent = mpPrevSibling = mpNextSibling = nullptr;
}

void Node::LinkAsFirstChildOf(Node* parent) {
  mpParent = parent;
  mpPrevSibling = nullptr;
  mpNextSibling = parent->mpFirstChild;
  if (mpNextSibling) mpNextSibling->mpPrevSibling = this;
  parent->mpFirstChild = this;
}

void Node::Detach(bool keepWorld) {
  if (!mpParent) return;
  if (keepWorld) UpdateGlobalTransform();
  Unlink();
  if (keepWorld) {
    mLocalPos = mGlobalPos;
    mLocalQuat = mGlobalQuat;
  }
  InvalidateGlobalTransform();
}

bool Node::AttachTo(Node* parent, bool keepWorld) {
  if (!parent || !parent->IsOutsideAncestry(this)) {
    ConsoleHookPrint(0, nullptr, "Unable to attach a node under itself or one of its descendants.\n");
    return false;
  }
  if (mpParent) Detach(keepWorld);
  Transform world;
  if (keepWorld) world = GetGlobalTransform();
  LinkAsFirstChildOf(parent);
  InvalidateGlobalTransform();
  if (!keepWorld) return true;
  parent->UpdateGlobalTransform();
  const Quaternion inverse = parent->mGlobalQuat.Conjugate();
  mLocalPos = inverse.Rotate(world.mTrans - parent->mGlobalPos);
  InvalidateGlobalTransform();
  mLocalQuat = inverse * world.mRot;
  InvalidateGlobalTransform();
  return true;
}

Node* Node::FindFirst(bool (*test)(const Node*, const void*), const void* argument) {
  // This node, its subtree, then each following sibling with its subtree:
  // the walk ends when it climbs back to this node's parent.
  Node* const end = mpParent;
  for (Node* node = this; node;) {
    if (test(node, argument)) return node;
    if (node->mpFirstChild) {
      node = node->mpFirstChild;
      continue;
    }
    while (!node->mpNextSibling) {
      node = node->mpParent;
      if (node == end) return nullptr;
    }
    node = node->mpNextSibling;
  }
  return nullptr;
}

Node* Node::FindNode(Symbol name) {
  return FindFirst(
      [](const Node* node, const void* wanted) { return node->mName == *static_cast<const Symbol*>(wanted); }, &name);
}

bool Node::IsInSubtree(const Node* target) const {
  return const_cast<Node*>(this)->FindFirst([](const Node* node, const void* wanted) { return node == wanted; },
                                            target) != nullptr;
}

bool Node::IsOutsideAncestry(const Node* node) const {
  for (const Node* ancestor = this; ancestor; ancestor = ancestor->mpParent)
    if (ancestor == node) return false;
  return true;
}

// -------------------------------------------------------------- listeners

void Node::AddListener(NodeListener* listener) {
  if (listener->mpNode) listener->mpNode->RemoveListener(listener);
  listener->mpNode = this;
  listener->mpNextListener = mpFirstListener;
  mpFirstListener = listener;
}

void Node::RemoveListener(NodeListener* listener) {
  for (NodeListener** link = &mpFirstListener; *link; link = &(*link)->mpNextListener) {
    if (*link != listener) continue;
    *link = listener->mpNextListener;
    listener->mpNode = nullptr;
    listener->mpNextListener = nullptr;
    return;
  }
}
