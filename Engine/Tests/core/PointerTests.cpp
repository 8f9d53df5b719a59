/*
 * Checks weak pointers, counted pointers and owning pointers. A weak pointer reaches its object
 * through a pooled slot that the object gets on first reference. The slot holds the object and a
 * weak count; it is emptied when the object dies and returns to the pool once neither the object
 * nor any weak pointer still uses it. Ptr calls the target's ModifyRefCount hook when it has one,
 * and OwningPtr deletes through the base's destructor.
 */
#include "core/Ptr.h"
#include "core/WeakPtr.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Agent : WeakPointerID {
  int mId = 7;
};

// WeakPointerID is not the first base: the slot names that part, Get answers
// the whole object.
struct Listener {
  virtual ~Listener() = default;
  // Listener is polymorphic and padded, so the WeakPointerID part of Instance sits at a nonzero
  // offset, as the last row asserts.
  double mPad[2] = {};
};
struct Instance : Listener, WeakPointerID {
  int mId = 9;
};

uint64_t SlotBytes() { return WeakPointerSlot::GetPool().GetUsedBytes(); }
const uint64_t kSlot = uint64_t(WeakPointerSlot::GetPool().GetBlockSize());

TEST(WeakPtr, SlotStates) {
  const uint64_t idle = SlotBytes();
  struct Row {
    const char* mpWhat;
    std::function<void()> mRun;
  };
  // Each row must leave the pool as it found it, checked after each run.
  const Row rows[] = {
      {"one shared slot, orphaned by the object, freed by the last release",
       [&] {
         auto* agent = new Agent;
         WeakPtr<Agent> a(agent), b, c;
         b = agent;
         c = b;
         WeakPointerSlot* slot = agent->mpWeakPointerSlot;
         EXPECT_EQ(a.mpSlot, slot);
         EXPECT_EQ(c.mpSlot, slot);
         EXPECT_EQ(slot->mWeakCount, 3);
         EXPECT_EQ(SlotBytes(), idle + kSlot);
         EXPECT_EQ(a.Get(), agent);
         EXPECT_TRUE(a.IsValid());
         // Deleting the object empties the slot but keeps the slot and its count for the three
         // holders.
         delete agent;
         EXPECT_EQ(slot->mpObject, nullptr);
         EXPECT_EQ(slot->mWeakCount, 3);
         EXPECT_EQ(b.Get(), nullptr);
         EXPECT_FALSE(b.IsValid());
         a.Clear();
         b = nullptr; // assigning null releases
         // With c still holding it, the slot stays allocated until c clears.
         EXPECT_EQ(SlotBytes(), idle + kSlot);
         c.Clear();
         EXPECT_EQ(SlotBytes(), idle);
       }},
      {"a slot without holders stays with the living object and is reused",
       [&] {
         Agent agent;
         WeakPointerSlot* slot;
         {
           WeakPtr<Agent> w(&agent);
           slot = w.mpSlot;
         }
         // The holder is gone, yet the slot stays attached with a zero count until the object
         // dies.
         EXPECT_EQ(agent.mpWeakPointerSlot, slot);
         EXPECT_EQ(slot->mWeakCount, 0);
         WeakPtr<Agent> again(&agent);
         EXPECT_EQ(again.mpSlot, slot);
         EXPECT_EQ(slot->mWeakCount, 1);
         again.Clear();
       }},
      {"destroying an object whose weak pointers are gone frees the slot at once",
       [&] {
         {
           Agent agent;
           WeakPtr<Agent> w(&agent);
         }
         EXPECT_EQ(SlotBytes(), idle);
       }},
      {"assigning the object already named changes no count",
       [&] {
         Agent agent, other;
         WeakPtr<Agent> w(&agent);
         // Reassigning the same object, by pointer or through a reference to itself, leaves the
         // count at 1. Switching objects moves the hold.
         w = &agent;
         EXPECT_EQ(agent.mpWeakPointerSlot->mWeakCount, 1);
         const WeakPtr<Agent>& same = w;
         w = same;
         EXPECT_EQ(agent.mpWeakPointerSlot->mWeakCount, 1);
         w = &other;
         EXPECT_EQ(agent.mpWeakPointerSlot->mWeakCount, 0);
         EXPECT_EQ(w.Get(), &other);
       }},
      {"an object copy is named by no weak pointer",
       [&] {
         auto* agent = new Agent;
         WeakPtr<Agent> w(agent);
         auto* copy = new Agent(*agent);
         // Copy construction and assignment leave the copy without a slot, so deleting the copy
         // leaves w naming the original.
         EXPECT_EQ(copy->mpWeakPointerSlot, nullptr);
         *copy = *agent; // assignment keeps the target's own (none)
         EXPECT_EQ(copy->mpWeakPointerSlot, nullptr);
         delete copy;
         EXPECT_EQ(w.Get(), agent);
         delete agent;
         EXPECT_EQ(w.Get(), nullptr);
       }},
      {"a never referenced object leaves the pool untouched",
       [&] {
         const uint64_t before = SlotBytes();
         delete new Agent;
         EXPECT_EQ(SlotBytes(), before);
       }},
      {"the object found is the whole object",
       [&] {
         Instance instance;
         WeakPtr<Instance> w(&instance);
         // The base part's address differs from the object's, yet Get returns the full object.
         EXPECT_NE(static_cast<void*>(static_cast<WeakPointerID*>(&instance)), static_cast<void*>(&instance));
         EXPECT_EQ(w.Get(), &instance);
         EXPECT_EQ(w.Get()->mId, 9);
         WeakPtr<Instance> copy(w);
         EXPECT_EQ(instance.mpWeakPointerSlot->mWeakCount, 2);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mpWhat);
    r.mRun();
    EXPECT_EQ(SlotBytes(), idle);
  }
}

// A counted object that deletes itself at 0, logging every hook call.
struct Node {
  static inline std::vector<std::string> sLog;
  explicit Node(std::string name) : mName(std::move(name)) {}
  ~Node() { sLog.push_back("delete " + mName); }
  void ModifyRefCount(int delta) {
    mCount += delta;
    sLog.push_back(mName + (delta > 0 ? "+" : "-"));
    if (mCount == 0) delete this;
  }
  std::string mName;
  int mCount = 0;
};

struct Plain {
  int mValue = 1;
};

TEST(Ptr, HookOrderSelfAssignmentAndDeletion) {
  Node::sLog.clear();
  {
    Ptr<Node> a(new Node("n"));
    const Ptr<Node>& same = a;
    a = same; // +1 before -1: the count never reaches 0 in between
    Ptr<Node> b(a);
    b = a.Get();
    a.Clear();
    // The log so far reads: construct +1, self-assignment +1 then -1, copy +1, assigning the same
    // raw pointer +1 then -1, Clear -1. That leaves b's single count.
    EXPECT_EQ(Node::sLog, (std::vector<std::string>{"n+", "n+", "n-", "n+", "n+", "n-", "n-"}));
    // The new object is counted before the old one is released, so n is deleted after m+.
    b = new Node("m");
  }
  EXPECT_EQ(Node::sLog, (std::vector<std::string>{"n+", "n+", "n-", "n+", "n+", "n-", "n-", "m+", "n-", "delete n",
                                                  "m-", "delete m"}));

  // Without a count the pointer is a plain pointer and deletes nothing.
  Plain plain;
  {
    // Plain has no hook, so copies change nothing and nothing is deleted at scope end; plain lives
    // on the stack.
    Ptr<Plain> p(&plain), q;
    q = p;
    EXPECT_EQ(p, q);
    EXPECT_EQ(q->mValue, 1);
    EXPECT_TRUE(q);
    EXPECT_FALSE(Ptr<Plain>());
  }
  EXPECT_EQ(plain.mValue, 1);
}

struct Owned {
  static inline int sDeleted = 0;
  virtual ~Owned() { ++sDeleted; }
};
struct OwnedDerived : Owned {
  std::string mText = "heap text that needs its destructor run";
};

TEST(OwningPtr, DeletesThroughTheVirtualDestructor) {
  {
    OwningPtr<Owned> p(new OwnedDerived);
    // Deletion goes through Owned's virtual destructor, so each OwnedDerived's string member is
    // destroyed as well.
    p = new OwnedDerived; // the first goes
    EXPECT_EQ(Owned::sDeleted, 1);
  }
  EXPECT_EQ(Owned::sDeleted, 2);
}

} // namespace
