#pragma once
#include "core/Pool.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "core/runtime/ObjOwner.h"

#include <cstdint>

class Agent;
class AnimationManager;
class Mover;
class Node;
class Style;

// Something that must hear when a node's world transform goes out of date
// (cameras, light instances, mesh render objects derive from it). It listens
// to at most one node and leaves that node's list when destroyed.
class NodeListener {
public:
  NodeListener() = default;
  NodeListener(const NodeListener&) = delete;
  NodeListener& operator=(const NodeListener&) = delete;
  virtual ~NodeListener() { Detach(); }

  // The node's world transform has just become invalid. The listener may
  // take itself off the node here.
  virtual void NodeChanged() {}
  // Leaves the node's list (nothing when listening to none).
  void Detach();

  Node* mpNode = nullptr;                 // the node listened to
  NodeListener* mpNextListener = nullptr; // the next listener of that node
};

// A transform node of the one global hierarchy: every agent owns one, and
// skeleton joints are nodes too. A node keeps its transform relative to its
// parent and a world transform it recomputes only when read after a change.
// Validity is kept by stamps rather than by a bit in every node below a
// change: a change only stamps the node changed, and a world transform is
// valid while it was computed no earlier than its own last change and its
// parent's computation, the parent being valid too. A change therefore
// costs nothing below the node unless a listener lives there; then it walks
// the branches that hold listeners, telling each listener of each node that
// goes invalid. Children are listed newest first. The agent
// modules hang their objects on a node as object data (ObjOwner). Nodes
// are reference counted (Ptr<Node> counts) and come from the "Node" pool.
// Rotations are taken as unit quaternions and never renormalised here; the
// inverse of a rotation is its conjugate. Main thread only.
class Node : public ObjOwner {
public:
  // A root with no name, agent, children or listeners, identity rotations,
  // zero positions and an invalid world transform; the pointer returned
  // holds the only reference.
  static Ptr<Node> Create();
  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  // The node deletes itself when its count reaches 0.
  void ModifyRefCount(int32_t delta) {
    mRefCount += delta;
    if (delta < 0 && mRefCount == 0) delete this;
  }

  // ---- transforms
  // The world transform, brought up to date with the whole parent chain.
  Transform GetGlobalTransform();
  const Vector3& GetGlobalPosition() {
    UpdateGlobalTransform();
    return mGlobalPos;
  }
  const Quaternion& GetGlobalQuaternion() {
    UpdateGlobalTransform();
    return mGlobalQuat;
  }
  // Recomputes the world transform from the parent's even when it is valid.
  void CalcGlobalTransform();
  // Marks this node's world transform and its subtree's invalid, telling
  // each listener of each node that was valid once; nothing when already
  // invalid. Run it after writing mLocalPos or mLocalQuat directly.
  void InvalidateGlobalTransform();
  // Walks up to the first node checked since the last change anywhere.
  bool IsGlobalTransformValid() const;
  // Write the local transform, then invalidate.
  void SetLocalPosition(const Vector3& position) {
    mLocalPos = position;
    InvalidateGlobalTransform();
  }
  void SetLocalQuaternion(const Quaternion& rotation) {
    mLocalQuat = rotation;
    InvalidateGlobalTransform();
  }
  // Turns the node so that its forward axis (+Z) points at a world point;
  // its position stays. A target at the node's own place gives the
  // identity rotation.
  void FacePosition(const Vector3& target);

  // ---- hierarchy
  // Makes the node the first child of parent, detaching it first. With
  // keepWorld the world transform stays (the local one is recomputed),
  // without it the local transform stays and is now relative to parent.
  // Refuses (false, a console line) a parent that is the node itself or lies
  // in its subtree, which would close a loop.
  bool AttachTo(Node* parent, bool keepWorld);
  // Makes the node a root. With keepWorld its world transform becomes its
  // local one; without, the local one stays (so it moves). Nothing for a
  // root.
  void Detach(bool keepWorld);
  // This node, its subtree and then its following siblings and their
  // subtrees, depth first; the first node of that name, or null.
  Node* FindNode(Symbol name);
  // Whether node is met by the walk FindNode makes.
  bool IsInSubtree(const Node* node) const;
  // False when node is this node or one of its ancestors.
  bool IsOutsideAncestry(const Node* node) const;

  Node* GetParent() const { return mpParent; }
  Node* GetFirstChild() const { return mpFirstChild; }
  Node* GetNextSibling() const { return mpNextSibling; }

  // ---- listeners: the newest first
  void AddListener(NodeListener* listener);
  void RemoveListener(NodeListener* listener);

  // ---- the animation object data, under a name (the engine passes the
  // empty one): the first entry of the type and name answers (one without
  // object: none); with create, a new object is added when none answers.
  // Defined by the agents' animation layer (animation/agents/), which
  // owns the types.
  AnimationManager* GetAnimationManager(Symbol name, bool create);
  void AddAnimationManager(AnimationManager* manager, Symbol name);
  Style* GetStyle(Symbol name, bool create);
  void AddStyle(Style* style, Symbol name);
  Mover* GetMover(Symbol name, bool create);
  void AddMover(Mover* mover, Symbol name);

  // The owning agent, held without a count.
  void SetAgent(Agent* agent) { mpAgent = agent; }
  Agent* GetAgent() const { return mpAgent; }

  // The fields a refresh reads and writes sit together, the parent link and
  // the stamps first: each step up a chain, and back down composing, then
  // touches as few cache lines of a node as it can.
  Node* mpParent = nullptr;
  // The node's world transform is known valid while this equals the
  // hierarchy's stamp (nothing anywhere changed since it was last checked).
  uint64_t mCheckedStamp = 0;
  uint64_t mValidStamp = 0;  // when the world transform was last computed
  uint64_t mChangeStamp = 1; // when the node last changed (1: after the 0 of "never computed")
  Quaternion mLocalQuat;
  Vector3 mLocalPos;
  Quaternion mGlobalQuat;
  Vector3 mGlobalPos;
  int32_t mRefCount = 0;
  int32_t mListenersBelow = 0; // listeners of this node and of its subtree
  Node* mpFirstChild = nullptr;
  Node* mpNextSibling = nullptr;
  NodeListener* mpFirstListener = nullptr;
  Symbol mName;
  Agent* mpAgent = nullptr;
  Node* mpPrevSibling = nullptr;

private:
  Node() = default;
  // Children become roots keeping their local transforms; listeners are
  // dropped without a call; the object data goes last.
  ~Node() override;

  // The first node of FindNode's walk that passes test.
  Node* FindFirst(bool (*test)(const Node*, const void*), const void* argument);
  // The hierarchy's stamp: raised by every change.
  static uint64_t sStamp;

  void UpdateGlobalTransform() {
    if (mCheckedStamp != sStamp) Refresh(false);
  }
  // Brings the world transform and its invalid ancestors' up to date; with
  // force the node's own is recomputed even when valid.
  void Refresh(bool force);
  // Stamps the node changed; when its world transform was valid before,
  // tells the listeners of the nodes below that were valid.
  void Changed(bool wasValid);
  void Unlink();
  void LinkAsFirstChildOf(Node* parent);
  // Adds count to the listener counts of the node and its ancestors.
  void CountListeners(int32_t count);
  // Tells the node's listeners that it went invalid.
  void NotifyListeners();
};
