#include "scene/agent/Node.h"

#include "core/ConsoleHook.h"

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
