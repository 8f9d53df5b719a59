// Key callbacks, change notices, the pending list and the post-load queue.
#include "PropertyTestKit.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using proptest::PropertyTest;

// A callback that records its calls and may act on them.
struct Probe : FunctionBase {
  using Action = std::function<void(Probe&, void*, MetaClassDescription*)>;
  Probe(std::vector<int>* log, int id, void* owner = nullptr, Action action = nullptr)
      : mpLog(log), mId(id), mpOwner(owner), mAction(std::move(action)) {}
  void* GetTarget() override { return mpOwner; }
  bool Equals(const FunctionBase& other) const override {
    auto* probe = dynamic_cast<const Probe*>(&other);
    return probe && probe->mId == mId;
  }
  void Call(void* value, MetaClassDescription* type) override {
    // The value as an int when it is one, else -1.
    mpLog->push_back(type == GetMetaClassDescription<int>() ? *static_cast<int*>(value) : -1);
    if (mAction) mAction(*this, value, type);
  }
  std::vector<int>* mpLog;
  int mId;
  void* mpOwner;
  Action mAction;
};

class CallbackTest : public PropertyTest {
protected:
  Probe* Watch(PropertySet* set, const char* key, std::vector<int>& log, int id = 0, Probe::Action action = nullptr,
               void* owner = nullptr) {
    auto* probe = new Probe(&log, id, owner, std::move(action));
    set->AddKeyCallback(K(key), probe);
    return probe;
  }
  static void Flush() { PropertySet::FlushPendingCallbacks(); }
};

TEST_F(CallbackTest, NoticesReachTheSetsThatSeeTheChange) {
  // P has the children A (its own "k") and B.
  PropertySet* P = Make("p.prop");
  PropertySet* A = Make("a.prop");
  PropertySet* B = Make("b.prop");
  ASSERT_TRUE(A->AddParent(H(P), false));
  ASSERT_TRUE(B->AddParent(H(P), false));
  Put(A, "k", 100);
  std::vector<int> inP, inA, inB;
  Watch(P, "k", inP);
  Watch(A, "k", inA);
  Watch(B, "k", inB);
  Put(P, "k", 1);
  Put(P, "k", 2); // twice before a flush: one call, the last value
  EXPECT_EQ(PropertySet::GetPendingCount(), 2);
  Flush();
  EXPECT_EQ(inP, std::vector<int>{2});
  EXPECT_EQ(inB, std::vector<int>{2});
  EXPECT_TRUE(inA.empty()); // A sees its own value
  EXPECT_EQ(PropertySet::GetPendingCount(), 0);

  // A notice for a key without callbacks only walks on; removing a key
  // shows the parent's value, or calls nothing when no set has the key.
  inP.clear(), inA.clear(), inB.clear();
  A->RemoveKey(K("k"), true);
  Flush();
  EXPECT_EQ(inA, std::vector<int>{2});
  P->RemoveKey(K("k"), true);
  Flush();
  EXPECT_EQ(inP.size() + inB.size(), 0u);

  // A new parent with callbacks asked for posts its keys.
  PropertySet* Q = Make("q.prop");
  PropertySet* C = Make("c.prop");
  Put(Q, "k", 7);
  std::vector<int> inC;
  Watch(C, "k", inC);
  ASSERT_TRUE(C->AddParent(H(Q), true));
  Flush();
  EXPECT_EQ(inC, std::vector<int>{7});
}

TEST_F(CallbackTest, CallbacksChainPingPongAndStop) {
  PropertySet* S = Make("chain.prop");
  std::vector<int> log;
  // k1's callback sets k2, whose node comes later: same pass.
  Watch(S, "k1", log, 1, [S](Probe&, void*, MetaClassDescription*) { Put(S, "k2", 20); });
  Watch(S, "k2", log, 2);
  Put(S, "k1", 10);
  EXPECT_EQ(S->RunPendingCallbacks(false), 2);
  EXPECT_EQ(log, (std::vector<int>{10, 20}));

  // Two keys setting each other: a run stops after 10 passes.
  PropertySet* T = Make("pingpong.prop");
  std::vector<int> ping;
  int n = 0;
  Watch(T, "a", ping, 1, [T, &n](Probe&, void*, MetaClassDescription*) { Put(T, "b", ++n); });
  Watch(T, "b", ping, 2, [T, &n](Probe&, void*, MetaClassDescription*) { Put(T, "a", ++n); });
  Put(T, "a", 0);
  Flush();
  EXPECT_EQ(ping.size(), 20u);
  EXPECT_EQ(PropertySet::GetPendingCount(), 0);

  // Two sets setting each other: the flush stops after n x 100 runs.
  PropertySet* X = Make("x.prop");
  PropertySet* Y = Make("y.prop");
  std::vector<int> across;
  Watch(X, "k", across, 1, [Y](Probe&, void* v, MetaClassDescription*) { Put(Y, "k", *static_cast<int*>(v) + 1); });
  Watch(Y, "k", across, 2, [X](Probe&, void* v, MetaClassDescription*) { Put(X, "k", *static_cast<int*>(v) + 1); });
  Put(X, "k", 0);
  Flush();
  EXPECT_EQ(across.size(), 100u);
  EXPECT_EQ(PropertySet::GetPendingCount(), 1); // the rest waits for the next flush
  X->RemoveAllCallbacks(nullptr);
  Y->RemoveAllCallbacks(nullptr);
}

TEST_F(CallbackTest, CallbacksMayRemoveCallbacksAndDestroySets) {
  PropertySet* S = Make("removal.prop");
  std::vector<int> log;
  // The first removes itself, the second removes the third.
  Watch(S, "k", log, 1, [S](Probe& self, void*, MetaClassDescription*) { S->RemoveKeyCallback(Symbol("k"), self); });
  Watch(S, "k", log, 2, [S](Probe&, void*, MetaClassDescription*) {
    std::vector<int> unused;
    S->RemoveKeyCallback(Symbol("k"), Probe(&unused, 3));
  });
  Watch(S, "k", log, 3);
  Watch(S, "k", log, 4);
  Put(S, "k", 5);
  Flush();
  EXPECT_EQ(log, (std::vector<int>{5, 5, 5})); // 1, 2 and 4
  std::vector<int> unused;
  EXPECT_FALSE(S->HasKeyCallback(K("k"), &*std::make_unique<Probe>(&unused, 1)));
  EXPECT_TRUE(S->HasKeyCallback(K("k"), nullptr));

  // A set destroyed while pending is never run; one destroyed by its own
  // callback stops there.
  auto* doomed = new PropertySet();
  std::vector<int> never;
  doomed->AddKeyCallback(K("k"), new Probe(&never, 1));
  Put(doomed, "k", 1);
  EXPECT_EQ(PropertySet::GetPendingCount(), 1);
  delete doomed;
  EXPECT_EQ(PropertySet::GetPendingCount(), 0);
  auto* selfDestroying = new PropertySet();
  std::vector<int> once;
  selfDestroying->AddKeyCallback(
      K("k"),
      new Probe(&once, 1, nullptr, [selfDestroying](Probe&, void*, MetaClassDescription*) { delete selfDestroying; }));
  selfDestroying->AddKeyCallback(K("k"), new Probe(&once, 2));
  Put(selfDestroying, "k", 1);
  Flush();
  EXPECT_EQ(once.size(), 1u);
  EXPECT_TRUE(never.empty());
}

TEST_F(CallbackTest, OwnersKeyFunctionsAndTypedCallbacks) {
  PropertySet* S = Make("owners.prop");
  int owner = 0;
  std::vector<int> log;
  Watch(S, "a", log, 1, nullptr, &owner);
  Watch(S, "b", log, 2, nullptr, &owner);
  Watch(S, "b", log, 3);
  EXPECT_TRUE(S->RemoveAllCallbacks(&owner));
  EXPECT_FALSE(S->HasKeyCallback(K("a"), nullptr)); // its emptied node is gone
  EXPECT_TRUE(S->HasKeyCallback(K("b"), nullptr));
  EXPECT_FALSE(S->RemoveAllCallbacks(&owner));

  // A key function copies the value into another set's key.
  PropertySet* T = Make("copies.prop");
  S->AddKeyCallback(K("src"), new PropertyKeyFunction(T, K("dst")));
  EXPECT_TRUE(S->HasKeyCallback(K("src"), &*std::make_unique<PropertyKeyFunction>(T, K("dst"))));
  Put(S, "src", 12);
  Flush();
  EXPECT_EQ(Int(T, "dst"), 12);

  // A bound function takes only values of its own type.
  static std::vector<int> received;
  received.clear();
  S->AddKeyCallbackFunction<int>(
      K("typed"), +[](int v) { received.push_back(v); });
  Put(S, "typed", 3);
  Flush();
  Put(S, "typed", 3.5f);
  Flush();
  EXPECT_EQ(received, std::vector<int>{3});
}

TEST_F(CallbackTest, CallAllSkipsTransientSuppliersAndFiltersOwners) {
  PropertySet* S = Make("callall.prop");
  PropertySet* T = Make("transient.prop");
  T->mPropertyFlags.mFlags |= PropertySet::kPropTransient;
  ASSERT_TRUE(S->AddParent(H(T), false));
  Put(T, "from transient", 1);
  Put(S, "own", 2);
  int owner = 0;
  std::vector<int> log;
  Watch(S, "from transient", log, 1);
  Watch(S, "own", log, 2, nullptr, &owner);
  Watch(S, "own", log, 3);
  S->CallAllCallbacks(&owner);
  EXPECT_EQ(log, std::vector<int>{2});
  log.clear();
  S->CallAllCallbacks(nullptr);
  EXPECT_EQ(log, (std::vector<int>{2, 2}));
  EXPECT_EQ(PropertySet::GetPendingCount(), 0);
}

TEST_F(CallbackTest, LoadsInsideABracketLinkAtItsEndInOrder) {
  PropertySet* parent = Make("shared_parent.prop");
  PropertySet* sets[3];
  for (int i = 0; i < 3; ++i) sets[i] = Make(("loaded" + std::to_string(i) + ".prop").c_str());
  std::string bytes[3];
  for (int i = 0; i < 3; ++i) {
    PropertySet source;
    source.mParentList.push_back(H(parent));
    bytes[i] = metatest::WriteRoot(source);
  }
  parent->mChildList.clear(); // the writes linked the sources; start over
  HandleObjectInfo* record = parent->GetHandleObjectInfo();
  record->mLockCount = 0;
  PropertySetPostLoadQueue::Begin();
  auto* gone = new PropertySet(); // destroyed before the end: taken off the queue
  metatest::ReadRoot(bytes[0], *gone);
  delete gone;
  for (int i = 0; i < 3; ++i) {
    metatest::ReadRoot(bytes[i], *sets[i]);
    metatest::ReadRoot(bytes[i], *sets[i]); // read again: queued once
  }
  EXPECT_TRUE(parent->mChildList.empty());
  EXPECT_EQ(PropertySetPostLoadQueue::Get().mQueue.GetCount(), 3);
  PropertySetPostLoadQueue::End();
  ASSERT_EQ(parent->mChildList.size(), 3u);
  auto it = parent->mChildList.begin();
  for (int i = 0; i < 3; ++i, ++it) EXPECT_EQ(*it, sets[i]);
  for (PropertySet* set : sets) EXPECT_FALSE(set->mPropertyFlags.mFlags & PropertySet::kPropPostLoadQueued);
  EXPECT_EQ(record->mLockCount, 1);
}

} // namespace
