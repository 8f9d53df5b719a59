/*
 * Tests how a class description installs operation nodes in a linked list, how lookup moves the
 * found node to the head, which answer each default operation gives, and how an operation runs
 * over a hand-built member list. Descriptions are static constinit objects filled in by
 * assignment, so each test wires its nodes and members itself before calling the functions under
 * test.
 */
#include "meta/MetaOperation.h"
#include "meta/MetaTypes.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Two handlers with fixed answers, so a test can tell from the returned pointer which node a
// lookup found.
int Answer0(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpFailed; }
int Answer1(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpDone; }

// Lists the installed ids from the head along mpNext, so list order is visible after each install
// or lookup.
std::vector<int> Ids(MetaClassDescription* d) {
  std::vector<int> ids;
  for (MetaOperationDescription* n = d->mpOperations; n; n = n->mpNext) ids.push_back(n->mId);
  return ids;
}

struct Plain {
  static constexpr char kMetaTypeName[] = "struct OpsPlain";
  int mValue;
};

TEST(MetaOperations, InstallKeepsTheFirstNodeAndLookupMovesToFront) {
  static constinit MetaClassDescription d{};
  static constinit MetaOperationDescription serialize{}, state{}, equal{}, second{}, empty{};
  serialize = {eMetaOperation_Serialize, Answer1, nullptr};
  state = {eMetaOperation_ObjectState, Answer1, nullptr};
  equal = {eMetaOperation_Equivalence, Answer1, nullptr};
  second = {eMetaOperation_Serialize, Answer0, nullptr};
  empty = {eMetaOperation_ToString, nullptr, nullptr};
  d.InstallOperation(&serialize);
  d.InstallOperation(&state);
  d.InstallOperation(&equal);
  d.InstallOperation(&second);    // id already present: ignored
  d.InstallOperation(&serialize); // the same node again: harmless
  // The duplicate Serialize node was not added, so only three ids remain.
  EXPECT_EQ(Ids(&d), (std::vector{9, 15, 20}));

  EXPECT_EQ(d.GetOperation(eMetaOperation_Serialize), &Answer1);
  // Serialize is id 20 here: the lookup unlinked it from the tail and put it at the head.
  EXPECT_EQ(Ids(&d), (std::vector{20, 9, 15}));
  EXPECT_EQ(d.GetOperation(eMetaOperation_Serialize), &Answer1); // at the head: no change
  EXPECT_EQ(Ids(&d), (std::vector{20, 9, 15}));
  // An id with no node answers null and leaves the order unchanged.
  EXPECT_EQ(d.GetOperation(eMetaOperation_Load), nullptr);
  EXPECT_EQ(Ids(&d), (std::vector{20, 9, 15}));

  // A node with a null handler: the lookup answers null, so the default runs.
  d.InstallOperation(&empty);
  EXPECT_EQ(d.GetOperation(eMetaOperation_ToString), nullptr);
  String text("kept");
  Plain value{};
  // With no usable node, ToString falls to its default, which answers eMetaOpFailed and leaves the
  // text untouched.
  EXPECT_EQ(PerformMetaOperation(&value, &d, nullptr, eMetaOperation_ToString, &text), eMetaOpFailed);
  EXPECT_EQ(text, "kept");
  // Equivalence has a node with Answer1, so it answers eMetaOpDone.
  EXPECT_EQ(PerformMetaOperation(&value, &d, nullptr, eMetaOperation_Equivalence, nullptr), eMetaOpDone);
}

TEST(MetaOperations, FixedDefaults) {
  struct Row {
    int mId;
    int mAnswer;
  };
  // Expected result of calling each default directly; -1 and 99 show that even ids outside the
  // named set give a callable function answering 2.
  const Row rows[] = {
      {eMetaOperation_SetHandle, 2},
      {eMetaOperation_CreateValue, 0},
      {eMetaOperation_CreateAnimMixer, 0},
      {eMetaOperation_FromString, 0},
      {eMetaOperation_GetLength, 0},
      {eMetaOperation_LoadDependentResources, 2},
      {eMetaOperation_AttachScriptObject, 2},
      {eMetaOperation_DetachScriptObject, 2},
      {eMetaOperation_SetObjectName, 2},
      {eMetaOperation_ToString, 0},
      {eMetaOperation_Unlock, 2},
      {eMetaOperation_Lock, 2},
      {eMetaOperation_CreateComputedValue, 0},
      {eMetaOperation_PassToHandles, 2},
      // Ids with no default, and defaults that other code installs.
      {4, 2},
      {eMetaOperation_Interpolate, 2},
      {14, 2},
      {17, 2},
      {53, 2},
      {eMetaOperation_SetupChoreResource, 2},
      {eMetaOperation_Arithmetic, 2},
      {eMetaOperation_ExistsResource, 2},
      {-1, 2},
      {99, 2},
  };
  Plain value{};
  MetaClassDescription* type = GetMetaClassDescription<Plain>();
  for (const Row& r : rows) {
    float length = 5.0f;
    // Only GetLength reads user, as a float it sets to 0, so the other rows pass null.
    void* user = r.mId == eMetaOperation_GetLength ? &length : nullptr;
    EXPECT_EQ(GetDefaultMetaOperation(r.mId)(&value, type, nullptr, user), r.mAnswer) << r.mId;
    if (user) {
      EXPECT_EQ(length, 0.0f);
    }
  }

  // Plain has no nodes, so PerformMetaOperation uses the installed default: Answer1 gives done,
  // and clearing it to null gives eMetaOpNotHandled.
  SetDefaultMetaOperation(eMetaOperation_Arithmetic, Answer1);
  EXPECT_EQ(PerformMetaOperation(&value, type, nullptr, eMetaOperation_Arithmetic, nullptr), eMetaOpDone);
  SetDefaultMetaOperation(eMetaOperation_Arithmetic, nullptr);
  EXPECT_EQ(PerformMetaOperation(&value, type, nullptr, eMetaOperation_Arithmetic, nullptr), eMetaOpNotHandled);
}

// Member types whose node for id 42 answers 1, 2 or 0, one without a node,
// and a record that counts the calls and the addresses they got.
template <int Answer>
struct Leaf {
  // Builds a distinct name per instantiation from Answer, so the three Leaf types register apart.
  static constexpr char kMetaTypeName[] = {'c', 'l', 'a', 's', 's', ' ', 'L', char('0' + Answer), 0};
  // Records the member's name and the address it was given, which must be the host's address plus
  // the member offset.
  static int Handle(void* object, MetaClassDescription*, MetaMemberDescription* member, void* user) {
    auto* seen = static_cast<std::vector<std::pair<const char*, void*>>*>(user);
    seen->push_back({member->mpName, object});
    return Answer;
  }
  // Installs the Arithmetic node on the type's own description, once per instantiation.
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaOperationDescription node{};
    node = {eMetaOperation_Arithmetic, Handle, nullptr};
    d.InstallOperation(&node);
  }
  int mValue;
};
struct Bare {
  static constexpr char kMetaTypeName[] = "class Bare";
  int mValue;
};

struct Host {
  Leaf<1> mOne;
  Leaf<2> mTwo;
  Leaf<0> mZero;
  Bare mBare;
};

// Stands in for members without a node; records the call like Handle and answers eMetaOpDone.
int CountingDefault(void* object, MetaClassDescription*, MetaMemberDescription* member, void* user) {
  static_cast<std::vector<std::pair<const char*, void*>>*>(user)->push_back({member->mpName, object});
  return eMetaOpDone;
}

TEST(MetaOperations, PerformOnMembers) {
  static constinit MetaClassDescription host{}, empty{};
  static constinit MetaMemberDescription one{}, two{}, zero{}, bare{};
  // Members link one, two, bare through mpNext; zero stays unlinked until the third walk, and the
  // type is given as a getter for later resolution.
  one = {"mOne",  int32_t(offsetof(Host, mOne)),    0,      &host, &two, nullptr,
         nullptr, GetMetaClassDescription<Leaf<1>>, nullptr};
  two = {"mTwo",  int32_t(offsetof(Host, mTwo)),    0,      &host, &bare, nullptr,
         nullptr, GetMetaClassDescription<Leaf<2>>, nullptr};
  bare = {"mBare", int32_t(offsetof(Host, mBare)), 0,      &host, nullptr, nullptr,
          nullptr, GetMetaClassDescription<Bare>,  nullptr};
  zero = {"mZero", int32_t(offsetof(Host, mZero)),   0,      &host, nullptr, nullptr,
          nullptr, GetMetaClassDescription<Leaf<0>>, nullptr};
  host.mpMembers = &one;
  Host h{};
  using Seen = std::vector<std::pair<const char*, void*>>;

  // Answers 1 and 2 and a member without a node (no default: 2): done.
  Seen seen;
  // Bare has no node and no default is passed, so its answer 2 neither fails the walk nor records
  // a call.
  EXPECT_EQ(PerformOperationOnMembers(&h, &host, nullptr, eMetaOperation_Arithmetic, nullptr, &seen), eMetaOpDone);
  EXPECT_EQ(seen, (Seen{{"mOne", &h.mOne}, {"mTwo", &h.mTwo}}));

  // The default function serves the member without a node.
  seen.clear();
  EXPECT_EQ(PerformOperationOnMembers(&h, &host, nullptr, eMetaOperation_Arithmetic, CountingDefault, &seen),
            eMetaOpDone);
  EXPECT_EQ(seen, (Seen{{"mOne", &h.mOne}, {"mTwo", &h.mTwo}, {"mBare", &h.mBare}}));

  // A member answering 0 fails the walk, which still visits every member.
  one.mpNext = &zero;
  zero.mpNext = &two;
  seen.clear();
  EXPECT_EQ(PerformOperationOnMembers(&h, &host, nullptr, eMetaOperation_Arithmetic, CountingDefault, &seen),
            eMetaOpFailed);
  // Zero's failure does not stop the walk: all four members are recorded.
  EXPECT_EQ(seen.size(), 4u);

  // No members: done.
  EXPECT_EQ(PerformOperationOnMembers(&h, &empty, nullptr, eMetaOperation_Arithmetic, nullptr, &seen), eMetaOpDone);

  // Each member's type getter ran once.
  EXPECT_EQ(one.mpType, GetMetaClassDescription<Leaf<1>>());
  // Resolving a member's type through its getter sets this flag.
  EXPECT_TRUE(bare.mFlags & MetaFlag_TypeResolved);
}

} // namespace
