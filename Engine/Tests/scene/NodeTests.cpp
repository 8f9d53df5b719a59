// Transform nodes: attaching and detaching against numpy, the notices of
// invalidation, child order, the search walk, destruction and refused
// loops.
#include "SceneTestKit.h"
#include "support/LinalgOracle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using linalgtest::Batch;
using linalgtest::ExpectClose;
using scenetest::CountingListener;
using scenetest::SceneTest;

class Nodes : public SceneTest {};

Quaternion Unit(float x, float y, float z, float w) { return Quaternion(x, y, z, w).Normalize(); }

std::vector<float> Flat(const Quaternion& q, const Vector3& p) { return {q.x, q.y, q.z, q.w, p.x, p.y, p.z}; }
std::vector<float> Join(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Nodes, AttachAndDetachKeepTheWorldOrTheLocalPlacement) {
  // A root A, B under it, and C, which starts as a root, under A or under
  // B; every case moves C once.
  const Quaternion qa = Unit(0.1f, 0.7f, -0.2f, 0.6f), qb = Unit(-0.5f, 0.1f, 0.3f, 0.8f),
                   qc = Unit(0.3f, -0.4f, 0.6f, 0.2f);
  const Vector3 pa(1.5f, -2.0f, 4.0f), pb(-3.0f, 0.5f, 2.0f), pc(0.25f, 6.0f, -1.0f);
  enum Start { eRoot, eUnderA, eUnderB };
  enum Move { eAttachToB, eDetach };
  struct Case {
    Start start;
    Move move;
    bool keepWorld;
  } cases[] = {{eRoot, eAttachToB, false},  {eRoot, eAttachToB, true}, {eUnderA, eAttachToB, false},
               {eUnderA, eAttachToB, true}, {eUnderB, eDetach, false}, {eUnderB, eDetach, true}};

  Batch batch;
  const std::vector<float> placeA = Flat(qa, pa);
  for (const Case& c : cases) {
    Ptr<Node> a = Node::Create(), b = Node::Create(), node = Node::Create();
    a->SetLocalQuaternion(qa), a->SetLocalPosition(pa);
    b->SetLocalQuaternion(qb), b->SetLocalPosition(pb);
    node->SetLocalQuaternion(qc), node->SetLocalPosition(pc);
    b->AttachTo(a.Get(), false);
    if (c.start == eUnderA) node->AttachTo(a.Get(), false);
    if (c.start == eUnderB) node->AttachTo(b.Get(), false);
    const Transform before = node->GetGlobalTransform();
    if (c.move == eAttachToB) node->AttachTo(b.Get(), c.keepWorld);
    else node->Detach(c.keepWorld);
    const Transform world = node->GetGlobalTransform();
    const std::vector<float> local = Flat(node->mLocalQuat, node->mLocalPos);
    const std::vector<float> worldNow = Flat(world.mRot, world.mTrans);
    const std::vector<float> worldBefore = Flat(before.mRot, before.mTrans);
    EXPECT_EQ(node->GetParent(), c.move == eAttachToB ? b.Get() : nullptr);

    if (c.keepWorld) {
      // The world placement stays; the local one is what the new parent
      // (or none) makes of it.
      ExpectClose(worldNow, std::vector<double>(worldBefore.begin(), worldBefore.end()), 1e-5);
      if (c.move == eDetach) {
        ExpectClose(local, std::vector<double>(worldBefore.begin(), worldBefore.end()), 1e-6);
      } else {
        batch.Add("local", Join(Join(placeA, Flat(qb, pb)), worldBefore),
                  [=](const std::vector<double>& want) { ExpectClose(local, want, 2e-5); });
      }
    } else {
      // The local placement stays and now counts from the new parent.
      const std::vector<float> original = Flat(qc, pc);
      ExpectClose(local, std::vector<double>(original.begin(), original.end()), 0);
      if (c.move == eDetach) {
        ExpectClose(worldNow, std::vector<double>(local.begin(), local.end()), 0);
      } else {
        batch.Add("place", Join(Join(placeA, Flat(qb, pb)), local),
                  [=](const std::vector<double>& want) { ExpectClose(worldNow, want, 2e-5); });
      }
    }
  }
  batch.Run();
}

TEST_F(Nodes, ANewNodeReadsTheIdentityAndFacesWhereItIsTold) {
  Ptr<Node> node = Node::Create();
  EXPECT_FALSE(node->IsGlobalTransformValid());
  const Transform identity = node->GetGlobalTransform();
  EXPECT_EQ(identity.mRot, Quaternion::Identity);
  EXPECT_EQ(identity.mTrans, Vector3());
  EXPECT_TRUE(node->IsGlobalTransformValid());

  // Under a turned and moved parent the node's forward axis (+Z) points at
  // the world target; its position stays.
  Ptr<Node> parent = Node::Create();
  parent->SetLocalQuaternion(Unit(0.2f, 0.9f, 0.1f, 0.3f));
  parent->SetLocalPosition(Vector3(4.0f, 1.0f, -2.0f));
  node->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
  node->AttachTo(parent.Get(), false);
  const Vector3 target(-5.0f, 3.0f, 7.0f);
  const Vector3 position = node->GetGlobalPosition();
  node->FacePosition(target);
  const Vector3 forward = node->GetGlobalQuaternion().Rotate(Vector3::Forward);
  const Vector3 wanted = Normalized(target - position);
  EXPECT_NEAR(forward.x, wanted.x, 1e-5f);
  EXPECT_NEAR(forward.y, wanted.y, 1e-5f);
  EXPECT_NEAR(forward.z, wanted.z, 1e-5f);
  EXPECT_EQ(node->mLocalPos, Vector3(1.0f, 2.0f, 3.0f));
  // A target at the node's own place gives the identity.
  node->Detach(false);
  node->FacePosition(Vector3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(node->mLocalQuat, Quaternion::Identity);
}

TEST_F(Nodes, AChangeTellsEachListenerOnceUntilTheSubtreeIsReadAgain) {
  Ptr<Node> root = Node::Create(), child = Node::Create(), grandchild = Node::Create();
  child->AttachTo(root.Get(), false);
  grandchild->AttachTo(child.Get(), false);
  CountingListener onRoot, onChild, onGrandchild;
  root->AddListener(&onRoot);
  child->AddListener(&onChild);
  grandchild->AddListener(&onGrandchild);
  grandchild->GetGlobalTransform(); // the whole chain is valid now

  root->SetLocalPosition(Vector3(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(onRoot.mCalls, 1);
  EXPECT_EQ(onChild.mCalls, 1);
  EXPECT_EQ(onGrandchild.mCalls, 1);
  // Invalid already: a second change tells nobody.
  root->SetLocalPosition(Vector3(2.0f, 0.0f, 0.0f));
  child->SetLocalPosition(Vector3(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(onRoot.mCalls + onChild.mCalls + onGrandchild.mCalls, 3);
  // Reading the child validates it and the root only.
  EXPECT_EQ(child->GetGlobalPosition(), Vector3(2.0f, 1.0f, 0.0f));
  root->SetLocalPosition(Vector3());
  EXPECT_EQ(onRoot.mCalls, 2);
  EXPECT_EQ(onChild.mCalls, 2);
  EXPECT_EQ(onGrandchild.mCalls, 1);

  // A listener that leaves during its notice: the ones after it are still
  // told, and it is told no more. Listeners run newest first.
  struct Leaving : NodeListener {
    void NodeChanged() override {
      ++mCalls;
      Detach();
    }
    int mCalls = 0;
  };
  CountingListener older;
  Leaving leaving;
  CountingListener newer;
  root->AddListener(&older);
  root->AddListener(&leaving);
  root->AddListener(&newer);
  root->GetGlobalTransform();
  root->SetLocalPosition(Vector3(0.0f, 0.0f, 1.0f));
  root->GetGlobalTransform();
  root->SetLocalPosition(Vector3(0.0f, 0.0f, 2.0f));
  EXPECT_EQ(newer.mCalls, 2);
  EXPECT_EQ(leaving.mCalls, 1);
  EXPECT_EQ(leaving.mpNode, nullptr);
  EXPECT_EQ(older.mCalls, 2);
  grandchild->Detach(false);
  child->Detach(false);
}

// Collects node and every node below it (not its following siblings).
void CollectSubtree(Node* node, std::vector<Node*>& out) {
  out.push_back(node);
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) CollectSubtree(child, out);
}

TEST_F(Nodes, AChangeInABranchingForestReachesExactlyTheValidNodesBelowIt) {
  // Random forests with siblings at every level and partly valid world
  // transforms: a change must clear and tell exactly the valid nodes of the
  // changed node's subtree, and nothing beside or above it.
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    constexpr int kNodes = 30;
    std::vector<Ptr<Node>> nodes;
    std::vector<CountingListener> listeners(kNodes);
    for (int i = 0; i < kNodes; ++i) {
      nodes.push_back(Node::Create());
      if (i > 0 && random() % 5 != 0) nodes[i]->AttachTo(nodes[random() % i].Get(), false);
      nodes[i]->AddListener(&listeners[i]);
    }
    for (int i = 0; i < kNodes; ++i)
      if (random() % 3 == 0) nodes[i]->GetGlobalTransform();
    Node* changed = nodes[random() % kNodes].Get();
    std::vector<Node*> below;
    CollectSubtree(changed, below);
    std::vector<bool> wasValid(kNodes), cleared(kNodes, false);
    for (int i = 0; i < kNodes; ++i) {
      wasValid[i] = nodes[i]->IsGlobalTransformValid();
      listeners[i].mCalls = 0;
      if (wasValid[i] && std::find(below.begin(), below.end(), nodes[i].Get()) != below.end()) cleared[i] = true;
    }
    changed->SetLocalPosition(Vector3(1.0f, 0.0f, 0.0f));
    for (int i = 0; i < kNodes; ++i) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", node " << i);
      EXPECT_EQ(nodes[i]->IsGlobalTransformValid(), wasValid[i] && !cleared[i]);
      EXPECT_EQ(listeners[i].mCalls, cleared[i] ? 1 : 0);
    }
    for (int i = 0; i < kNodes; ++i) nodes[i]->RemoveListener(&listeners[i]);
    while (!nodes.empty()) nodes.pop_back();
  }
}

// The hierarchy as a valid bit in every node: a change clears the valid
// nodes of its subtree in pre-order, children newest first, telling their
// listeners newest first; a read makes the node and its ancestors valid.
struct ValidBitForest {
  struct Entry {
    int parent = -1;
    std::vector<int> children, listeners; // newest first
    bool valid = false;
  };
  std::vector<Entry> nodes;
  std::vector<int> told;

  void Invalidate(int i) {
    if (!nodes[i].valid) return;
    nodes[i].valid = false;
    told.insert(told.end(), nodes[i].listeners.begin(), nodes[i].listeners.end());
    for (int child : nodes[i].children)
      if (nodes[child].valid) Invalidate(child);
  }
  void Read(int i) {
    for (; i >= 0; i = nodes[i].parent) nodes[i].valid = true;
  }
  void Detach(int i, bool keepWorld) {
    if (nodes[i].parent < 0) return;
    if (keepWorld) Read(i);
    std::vector<int>& siblings = nodes[nodes[i].parent].children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), i));
    nodes[i].parent = -1;
    Invalidate(i);
  }
  void Attach(int i, int parent, bool keepWorld) {
    Detach(i, keepWorld);
    if (keepWorld) Read(i);
    nodes[parent].children.insert(nodes[parent].children.begin(), i);
    nodes[i].parent = parent;
    Invalidate(i);
    if (keepWorld) Read(parent), Invalidate(i);
  }
  void Unlisten(int listener) {
    for (Entry& entry : nodes) std::erase(entry.listeners, listener);
  }
  void Destroy(int i) {
    Detach(i, false);
    while (!nodes[i].children.empty()) Detach(nodes[i].children.front(), false);
    nodes[i].listeners.clear();
  }
};

TEST_F(Nodes, AnyRunOfChangesReadsAndListenersMatchesAValidBitInEveryNode) {
  // Random runs over a small forest where only some nodes have listeners,
  // which come and go and move between nodes: after every step each node's
  // validity, the notices (and their order) and a read world transform must
  // be those of the plain valid-bit hierarchy.
  struct Logging : NodeListener {
    void NodeChanged() override { log->push_back(id); }
    std::vector<int>* log = nullptr;
    int id = 0;
  };
  std::mt19937 random(23);
  auto u = [&] { return float(int(random() % 2001) - 1000) / 300.0f; };
  for (int round = 0; round < 40; ++round) {
    constexpr int kNodes = 14, kListeners = 6;
    std::vector<int> log;
    std::vector<Logging> listeners(kListeners);
    for (int l = 0; l < kListeners; ++l) listeners[l].log = &log, listeners[l].id = l;
    std::vector<Ptr<Node>> nodes;
    ValidBitForest model;
    model.nodes.resize(kNodes);
    for (int i = 0; i < kNodes; ++i) nodes.push_back(Node::Create());
    for (int step = 0; step < 300; ++step) {
      const int i = int(random() % kNodes), j = int(random() % kNodes);
      const bool keepWorld = random() % 2;
      if (!nodes[i]) continue;
      switch (random() % 9) {
        case 0:
        case 1:
          nodes[i]->SetLocalPosition(Vector3(u(), u(), u()));
          model.Invalidate(i);
          break;
        case 2:
          nodes[i]->SetLocalQuaternion(Unit(u(), u(), u(), u()));
          model.Invalidate(i);
          break;
        case 3:
          if (nodes[j] && nodes[j]->IsOutsideAncestry(nodes[i].Get())) {
            nodes[i]->AttachTo(nodes[j].Get(), keepWorld);
            model.Attach(i, j, keepWorld);
          }
          break;
        case 4:
          nodes[i]->Detach(keepWorld);
          model.Detach(i, keepWorld);
          break;
        case 5:
        case 6: {
          // A forced recomputation reads like any other: the nodes below
          // stay as valid as they were.
          if (random() % 3 == 0) nodes[i]->CalcGlobalTransform();
          const Transform world = nodes[i]->GetGlobalTransform();
          model.Read(i);
          std::vector<Node*> path;
          for (Node* node = nodes[i].Get(); node; node = node->GetParent()) path.push_back(node);
          Quaternion rotation = path.back()->mLocalQuat;
          Vector3 position = path.back()->mLocalPos;
          for (int d = int(path.size()) - 2; d >= 0; --d) {
            position = position + rotation.Rotate(path[d]->mLocalPos);
            rotation = rotation * path[d]->mLocalQuat;
          }
          ASSERT_EQ(std::memcmp(&world.mRot, &rotation, sizeof rotation), 0) << "round " << round << ", step " << step;
          ASSERT_EQ(std::memcmp(&world.mTrans, &position, sizeof position), 0)
              << "round " << round << ", step " << step;
          break;
        }
        case 7: {
          const int l = j % kListeners;
          model.Unlisten(l);
          if (random() % 3) {
            nodes[i]->AddListener(&listeners[l]);
            model.nodes[i].listeners.insert(model.nodes[i].listeners.begin(), l);
          } else {
            listeners[l].Detach();
          }
          break;
        }
        case 8:
          if (random() % 4 == 0) {
            nodes[i].Clear(); // the last reference
            model.Destroy(i);
          }
          break;
      }
      SCOPED_TRACE(testing::Message() << "round " << round << ", step " << step);
      ASSERT_EQ(log, model.told);
      log.clear();
      model.told.clear();
      for (int k = 0; k < kNodes; ++k) {
        if (!nodes[k]) continue;
        ASSERT_EQ(nodes[k]->IsGlobalTransformValid(), model.nodes[k].valid) << "node " << k;
      }
    }
    while (!nodes.empty()) nodes.pop_back();
  }
}

TEST_F(Nodes, AReadChainComposesEachWorldTransformExactlyAsTheProductWithTheParent) {
  // Chains deeper than the refresh's gathering buffer, read from the leaf
  // with the upper part valid or not: every node's world transform must be
  // bit for bit its parent's rotation times its local one, and the parent's
  // position plus its rotated local position (signed zeros included).
  std::mt19937 random(5);
  auto u = [&] { return float(int(random() % 2001) - 1000) / 700.0f; };
  auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (int round = 0; round < 6; ++round) {
    const int depth = 40 + 20 * round;
    std::vector<Ptr<Node>> chain;
    for (int d = 0; d < depth; ++d) {
      chain.push_back(Node::Create());
      Node* node = chain.back().Get();
      node->mLocalQuat = d % 9 == 4 ? Quaternion(-0.0f, 0.0f, -0.0f, 1.0f) : Unit(u(), u(), u(), u());
      node->mLocalPos = d % 7 == 3 ? Vector3(-0.0f, 0.0f, -0.0f) : Vector3(u(), u(), u());
      if (d > 0) node->AttachTo(chain[d - 1].Get(), false);
    }
    if (round % 2) chain[depth / 3]->GetGlobalTransform();
    chain.back()->GetGlobalTransform();
    Quaternion rotation = chain[0]->mLocalQuat;
    Vector3 position = chain[0]->mLocalPos;
    for (int d = 0; d < depth; ++d) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", depth " << d);
      const Node& node = *chain[d];
      if (d > 0) {
        position = position + rotation.Rotate(node.mLocalPos);
        rotation = rotation * node.mLocalQuat;
      }
      ASSERT_TRUE(node.IsGlobalTransformValid());
      const float got[7] = {node.mGlobalQuat.x, node.mGlobalQuat.y, node.mGlobalQuat.z, node.mGlobalQuat.w,
                            node.mGlobalPos.x,  node.mGlobalPos.y,  node.mGlobalPos.z};
      const float want[7] = {rotation.x, rotation.y, rotation.z, rotation.w, position.x, position.y, position.z};
      for (int i = 0; i < 7; ++i) ASSERT_TRUE(same(got[i], want[i])) << i << ": " << got[i] << " != " << want[i];
    }
    while (!chain.empty()) chain.pop_back();
  }
}

TEST_F(Nodes, ChildrenListNewestFirstAndTheSearchReachesFollowingSiblings) {
  Ptr<Node> parent = Node::Create(), first = Node::Create(), second = Node::Create(), deep = Node::Create();
  parent->mName = Symbol("parent");
  first->mName = Symbol("first");
  second->mName = Symbol("second");
  deep->mName = Symbol("deep");
  first->AttachTo(parent.Get(), false);
  second->AttachTo(parent.Get(), false);
  deep->AttachTo(first.Get(), false);
  EXPECT_EQ(parent->GetFirstChild(), second.Get());
  EXPECT_EQ(second->GetNextSibling(), first.Get());

  // From the newest child the walk covers its following sibling's subtree,
  // never its parent.
  EXPECT_EQ(second->FindNode(Symbol("DEEP")), deep.Get());
  EXPECT_EQ(second->FindNode(Symbol("parent")), nullptr);
  // From the older child nothing before it is found.
  EXPECT_EQ(first->FindNode(Symbol("second")), nullptr);
  EXPECT_EQ(parent->FindNode(Symbol("first")), first.Get());
  EXPECT_TRUE(second->IsInSubtree(deep.Get()));
  EXPECT_FALSE(first->IsInSubtree(second.Get()));
  EXPECT_FALSE(deep->IsOutsideAncestry(parent.Get()));
  EXPECT_TRUE(parent->IsOutsideAncestry(deep.Get()));
  deep->Detach(false);
  first->Detach(false);
  second->Detach(false);
}

TEST_F(Nodes, ADeletedParentLeavesRootsThatKeepTheirPlacementAndListeners) {
  Ptr<Node> parent = Node::Create(), a = Node::Create(), b = Node::Create();
  parent->SetLocalPosition(Vector3(10.0f, 0.0f, 0.0f));
  a->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
  a->AttachTo(parent.Get(), false);
  b->AttachTo(parent.Get(), false);
  CountingListener onA, onParent;
  a->AddListener(&onA);
  parent->AddListener(&onParent);
  EXPECT_EQ(a->GetGlobalPosition(), Vector3(11.0f, 2.0f, 3.0f));

  parent.Clear(); // the last reference
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_EQ(a->GetGlobalPosition(), Vector3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(onA.mpNode, a.Get());
  EXPECT_EQ(onA.mCalls, 1); // told once, when it left its parent
  EXPECT_EQ(onParent.mpNode, nullptr);
  EXPECT_EQ(onParent.mCalls, 0);
}

TEST_F(Nodes, AttachingUnderItselfOrItsSubtreeIsRefused) {
  Ptr<Node> root = Node::Create(), child = Node::Create(), grandchild = Node::Create(), other = Node::Create();
  child->AttachTo(root.Get(), false);
  grandchild->AttachTo(child.Get(), false);
  other->AttachTo(grandchild.Get(), false);
  for (Node* under : {root.Get(), grandchild.Get(), other.Get()}) {
    EXPECT_FALSE(root->AttachTo(under, true));
    EXPECT_EQ(TakeLines(),
              std::vector<std::string>{"Unable to attach a node under itself or one of its descendants.\n"});
  }
  EXPECT_FALSE(child->AttachTo(other.Get(), false));
  TakeLines();
  EXPECT_EQ(root->GetParent(), nullptr);
  EXPECT_EQ(child->GetParent(), root.Get());
  // Moving a node beside its own ancestry is fine.
  EXPECT_TRUE(other->AttachTo(root.Get(), true));
  other->Detach(false);
  grandchild->Detach(false);
  child->Detach(false);
}

} // namespace
