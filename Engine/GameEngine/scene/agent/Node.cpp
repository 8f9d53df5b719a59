#include "scene/agent/Node.h"

#include "core/ConsoleHook.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void NodeListener::Detach() {
  if (mpNode) mpNode->RemoveListener(this);
}

uint64_t Node::sStamp = 1;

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
  mListenersBelow = 0;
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

void Node::CalcGlobalTransform() { Refresh(true); }

namespace {
// Whether child's world transform is valid, its parent's being valid (or
// the child being a root).
inline bool ValidBelow(const Node* child, const Node* parent) {
  return child->mValidStamp >= child->mChangeStamp && (!parent || child->mValidStamp >= parent->mValidStamp);
}
} // namespace

bool Node::IsGlobalTransformValid() const {
  for (const Node* node = this;; node = node->mpParent) {
    if (node->mCheckedStamp == sStamp) return true;
    if (!ValidBelow(node, node->mpParent)) return false;
    if (!node->mpParent) return true;
  }
}

void Node::Refresh(bool force) {
  // The chain up to the first node checked since the last change (or the
  // root) is gathered here rather than recursed over, so deep joint chains
  // cost no stack; a chain longer than the buffer has its upper part
  // brought up to date first. Its validity is then read top down, and the
  // invalid part recomputed.
  constexpr int kChain = 64;
  Node* chain[kChain];
  Node** slot = chain;
  const Node* above = nullptr; // the valid node above the chain, if any
  const uint64_t stamp = sStamp;
  // Nodes made one after another (an agent's, a skeleton's joints) tend to
  // lie at a fixed stride in their pool. The walk takes the next node at the
  // guessed address when the parent link confirms it: the guess is
  // arithmetic, so the processor can start on the node above before this
  // node's link has arrived, rather than waiting out each load of the chain
  // in turn. The loop is kept short: the more of it the processor holds at
  // once, the more of the chain's loads are in flight together.
  intptr_t stride = 0; // from the last node to its parent
  for (Node* node = this;;) {
    *slot++ = node;
    Node* parent = node->mpParent;
    if (!parent) break;
    // The transforms the refresh reads and writes on its way back down.
    __builtin_prefetch(&node->mLocalQuat);
    __builtin_prefetch(&node->mGlobalPos);
    Node* guess = reinterpret_cast<Node*>(reinterpret_cast<uintptr_t>(node) + uintptr_t(stride));
    if (__builtin_expect(parent == guess, 1)) {
      asm("" : "+r"(guess)); // keeps the compiler from using parent
      node = guess;
    } else {
      // Taken from node: a stride corrected from the guess lets the compiler
      // continue the loop from parent.
      stride = intptr_t(reinterpret_cast<uintptr_t>(parent) - reinterpret_cast<uintptr_t>(node));
      node = parent;
    }
    if (node->mCheckedStamp == stamp) {
      above = node;
      break;
    }
    if (slot == chain + kChain) {
      node->Refresh(false);
      above = node;
      break;
    }
  }
  int count = int(slot - chain);
  // The topmost invalid node of the chain.
  int top = count;
  for (int i = count - 1; i >= 0; --i) {
    if (!ValidBelow(chain[i], i + 1 < count ? chain[i + 1] : above)) {
      top = i;
      break;
    }
    chain[i]->mCheckedStamp = stamp;
  }
  // The stamps of the recomputed nodes are written as the walk down passes
  // them. Valid throughout, only a forced refresh recomputes, and the node
  // keeps its computation stamp (those below it stay valid).
  uint64_t validStamp = stamp;
  if (top == count) {
    if (!force) return;
    top = 0;
    validStamp = mValidStamp;
  }
  // The running world placement stays in registers down the chain rather
  // than being read back from each node just written.
  count = top + 1;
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
    node->mCheckedStamp = stamp;
    node->mValidStamp = validStamp;
    _mm_storeu_ps(&node->mGlobalQuat.x, rotation);
    StorePosition(node->mGlobalPos, position);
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
    node->mCheckedStamp = stamp;
    node->mValidStamp = validStamp;
    node->mGlobalQuat = rotation;
    node->mGlobalPos = position;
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

void Node::InvalidateGlobalTransform() {
  // Without listeners below, validity before the change matters to nobody.
  Changed(mListenersBelow != 0 && IsGlobalTransformValid());
}

namespace {
// The first node from node on along the sibling list (children of parent)
// whose world transform was valid before the change and that has listeners
// in its subtree, or null.
Node* FirstToTell(Node* node, const Node* parent) {
  while (node && !(node->mListenersBelow != 0 && ValidBelow(node, parent))) node = node->GetNextSibling();
  return node;
}
} // namespace

void Node::Changed(bool wasValid) {
  mChangeStamp = ++sStamp;
  if (!wasValid || mListenersBelow == 0) return;
  // Pre-order over the subtree, entering only children that were valid
  // (below an invalid node everything was invalid already) and hold
  // listeners. The stamps the walk compares are those of the nodes below
  // this one, which the change left as they were. pending counts the nodes
  // on the current path that were seen with such a later sibling: at a
  // leaf with none pending the walk ends there, rather than climbing the
  // whole path back.
  Node* node = this;
  int pending = 0;
  for (;;) {
    node->NotifyListeners();
    if (Node* child = FirstToTell(node->mpFirstChild, node)) {
      if (FirstToTell(child->mpNextSibling, node)) ++pending;
      node = child;
      continue;
    }
    for (;;) {
      if (pending == 0 || node == this) return;
      if (Node* sibling = FirstToTell(node->mpNextSibling, node->mpParent)) {
        --pending;
        if (FirstToTell(sibling->mpNextSibling, node->mpParent)) ++pending;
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

void Node::CountListeners(int32_t count) {
  for (Node* node = this; node; node = node->mpParent) node->mListenersBelow += count;
}

void Node::Unlink() {
  if (mListenersBelow && mpParent) mpParent->CountListeners(-mListenersBelow);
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
  if (mListenersBelow) parent->CountListeners(mListenersBelow);
}

void Node::Detach(bool keepWorld) {
  if (!mpParent) return;
  if (keepWorld) UpdateGlobalTransform();
  // Validity depends on the parent: it is read before the link goes.
  const bool wasValid = mListenersBelow != 0 && IsGlobalTransformValid();
  Unlink();
  if (keepWorld) {
    mLocalPos = mGlobalPos;
    mLocalQuat = mGlobalQuat;
  }
  Changed(wasValid);
}

bool Node::AttachTo(Node* parent, bool keepWorld) {
  if (!parent || !parent->IsOutsideAncestry(this)) {
    ConsoleHookPrint(0, nullptr, "Unable to attach a node under itself or one of its descendants.\n");
    return false;
  }
  if (mpParent) Detach(keepWorld);
  Transform world;
  if (keepWorld) world = GetGlobalTransform();
  const bool wasValid = mListenersBelow != 0 && IsGlobalTransformValid();
  LinkAsFirstChildOf(parent);
  Changed(wasValid);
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
  CountListeners(1);
}

void Node::RemoveListener(NodeListener* listener) {
  for (NodeListener** link = &mpFirstListener; *link; link = &(*link)->mpNextListener) {
    if (*link != listener) continue;
    *link = listener->mpNextListener;
    listener->mpNode = nullptr;
    listener->mpNextListener = nullptr;
    CountListeners(-1);
    return;
  }
}
