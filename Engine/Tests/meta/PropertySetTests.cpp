// Property sets: lookups through parents and redirects, cycles, values.
#include "PropertyTestKit.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

using proptest::PropertyTest;

// ---------------------------------------------------------------- lookups

class PropertyLookupTest : public PropertyTest {
protected:
  // S has the parents [A, B]; A has the parent G.
  void SetUp() override {
    PropertyTest::SetUp();
    S = Make("s.prop");
    A = Make("a.prop");
    B = Make("b.prop");
    G = Make("g.prop");
    ASSERT_TRUE(A->AddParent(H(G), false));
    ASSERT_TRUE(S->AddParent(H(A), false));
    ASSERT_TRUE(S->AddParent(H(B), false));
    Put(G, "deep", 1); // in A's parent and in B: depth first finds G's
    Put(B, "deep", 2);
    Put(B, "second", 3); // only in the second parent
    Put(G, "over", 10);  // defined at G, overridden by A and by S
    Put(A, "over", 11);
    Put(S, "over", 12);
  }

public:
  PropertySet *S, *A, *B, *G;
};

TEST_F(PropertyLookupTest, ModeFourSearchesDepthFirstAndOwnKeysWin) {
  struct Case {
    const char* mpKey;
    PropertySet* PropertyLookupTest::*mpHolder; // null: nothing found
    int mValue;
  } cases[] = {
      {"deep", &PropertyLookupTest::G, 1},
      {"second", &PropertyLookupTest::B, 3},
      {"over", &PropertyLookupTest::S, 12},
      {"absent", nullptr, 0},
  };
  for (const Case& c : cases) {
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* holder = nullptr;
    S->GetKeyInfo(K(c.mpKey), &info, &holder, PropertySet::kSearchParents);
    EXPECT_EQ(holder, c.mpHolder ? this->*c.mpHolder : nullptr) << c.mpKey;
    if (info) {
      EXPECT_EQ(*static_cast<int*>(info->mValue.GetValuePtr()), c.mValue) << c.mpKey;
    }
    S->GetKeyInfo(K(c.mpKey), &info, &holder, PropertySet::kFindOwn);
    EXPECT_EQ(holder == S, std::strcmp(c.mpKey, "over") == 0) << c.mpKey;
  }
}

TEST_F(PropertyLookupTest, SourceAndOriginHandles) {
  EXPECT_EQ(S->GetKeySourceHandle(K("over")).GetHandleObjectPointer(), S);
  EXPECT_EQ(S->GetKeySourceHandle(K("deep")).GetHandleObjectPointer(), G);
  EXPECT_EQ(S->GetKeyOriginHandle(K("over")).GetHandleObjectPointer(), G); // overrides in between do not count
  EXPECT_EQ(S->GetKeyOriginHandle(K("second")).GetHandleObjectPointer(), B);
  EXPECT_TRUE(S->GetKeySourceHandle(K("absent")).IsEmpty());
  EXPECT_TRUE(S->GetKeyOriginHandle(K("absent")).IsEmpty());
}

TEST_F(PropertyLookupTest, WritesCreateOwnKeysAndLeaveParentsAlone) {
  Put(S, "deep", 9);
  EXPECT_TRUE(S->HasLocalKey(K("deep")));
  EXPECT_EQ(Int(G, "deep"), 1);
  // Overwrite false fills in only keys the whole ancestry lacks.
  int value = 5;
  EXPECT_TRUE(S->SetKeyValue<int>(K("second"), &value, false));
  EXPECT_FALSE(S->HasLocalKey(K("second")));
  EXPECT_TRUE(S->SetKeyValue<int>(K("fresh"), &value, false));
  EXPECT_EQ(Int(S, "fresh"), 5);
  // A key nobody has is not made local.
  EXPECT_EQ(S->MakeKeyLocal(K("absent")), nullptr);
  EXPECT_FALSE(S->HasLocalKey(K("absent")));
  PropertySet::KeyInfo* local = S->MakeKeyLocal(K("second"));
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(*static_cast<int*>(local->mValue.GetValuePtr()), 3);
}

// A lookup that found its value through parents is remembered; each change
// that alters the answer must be seen by the next lookup. GetKeyInfo shares
// the remembered lookups and answers the holder too (whatever its type).
TEST_F(PropertyLookupTest, RememberedLookupsFollowEveryChange) {
  auto typed = [&](const char* key) {
    int out = -1;
    return S->GetKeyValue<int>(K(key), out, 1) ? out : -999;
  };
  auto holder = [&](const char* key) {
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* found = nullptr;
    S->GetKeyInfo(K(key), &info, &found, PropertySet::kFindOwn | PropertySet::kSearchParents);
    EXPECT_EQ(info == nullptr, found == nullptr) << key;
    return found;
  };
  EXPECT_EQ(typed("second"), 3);
  EXPECT_EQ(holder("second"), B);
  EXPECT_EQ(typed("second"), 3); // remembered
  EXPECT_EQ(holder("second"), B);
  EXPECT_EQ(holder("second"), B);
  Put(G, "second", 4); // a nearer set gets the key
  EXPECT_EQ(holder("second"), G);
  EXPECT_EQ(typed("second"), 4);
  float f = 1.5f;
  G->SetKeyValue<float>(K("second"), &f, true); // its type no longer fits: B's again
  EXPECT_EQ(typed("second"), 3);
  EXPECT_EQ(holder("second"), G);
  Put(G, "second", 5); // and back
  EXPECT_EQ(typed("second"), 5);
  EXPECT_TRUE(G->RemoveKey(K("second"), true));
  EXPECT_EQ(holder("second"), B);
  EXPECT_EQ(typed("second"), 3);
  S->RemoveParent(H(B), 0);
  EXPECT_EQ(holder("second"), nullptr);
  EXPECT_EQ(typed("second"), -999);
  ASSERT_TRUE(S->AddParent(H(B), false));
  EXPECT_EQ(holder("second"), B);
  EXPECT_EQ(typed("second"), 3);
  Put(B, "second", 6); // the same key, a new value
  EXPECT_EQ(typed("second"), 6);
  Put(S, "second", 7); // made local
  EXPECT_EQ(holder("second"), S);
  EXPECT_TRUE(S->RemoveKey(K("second"), true));
  EXPECT_EQ(holder("second"), B);
  S->ClearParents();
  EXPECT_EQ(holder("second"), nullptr);
  EXPECT_EQ(typed("second"), -999);
  EXPECT_EQ(typed("over"), 12);
  EXPECT_EQ(holder("over"), S);
}

TEST_F(PropertyLookupTest, RedirectTakesCreationsButNotLookups) {
  PropertySet* R = Make("r.prop");
  PropertySet* T = Make("t.prop");
  Put(T, "only in target", 4);
  R->SetRedirect(H(T));
  EXPECT_EQ(T->GetHandleObjectInfo()->mLockCount, 1);
  Put(R, "made", 8);
  EXPECT_FALSE(R->HasLocalKey(K("made")));
  EXPECT_EQ(Int(T, "made"), 8);
  EXPECT_EQ(R->GetKeyValuePtr(K("only in target"), true), nullptr);
  EXPECT_TRUE(R->RemoveKey(K("made"), true));
  EXPECT_FALSE(T->HasLocalKey(K("made")));
  R->SetRedirect(HandleBase());
  EXPECT_EQ(T->GetHandleObjectInfo()->mLockCount, 0);
}

TEST_F(PropertyLookupTest, CountsEnumeratesAndImports) {
  // S, A, B and G: 1 + 1 + 2 + 2 own keys, each ancestor once.
  EXPECT_EQ(S->GetNumKeys(false), 1);
  EXPECT_EQ(S->GetNumKeys(true), 6);
  Set<Symbol> keys;
  S->GetKeys(keys, true);
  EXPECT_EQ(keys.size(), 3u);
  Set<Handle<PropertySet>> parents;
  S->GetParents(parents, true);
  EXPECT_EQ(parents.size(), 3u);
  EXPECT_TRUE(S->HasParent(H(G), true));
  EXPECT_FALSE(S->HasParent(H(G), false));

  // Through parents, the ancestors' values are written after the source's.
  PropertySet* target = Make("target.prop");
  PropertySet* source = Make("source.prop");
  Put(source, "deep", 1);
  ASSERT_TRUE(source->AddParent(H(B), false));
  target->ImportKeyValues(source, true, false, HandleBase());
  EXPECT_EQ(Int(target, "deep"), 2);
  EXPECT_EQ(Int(target, "second"), 3);
  EXPECT_TRUE(target->mParentList.empty());
  PropertySet* adopter = Make("adopter.prop");
  adopter->ImportKeyValues(source, false, true, HandleBase());
  ASSERT_EQ(adopter->mParentList.size(), 1u);
  EXPECT_EQ(adopter->mParentList.front().GetObject(), B);
}

TEST_F(PropertyLookupTest, RemovingParentsUnlocksAndDropsOriginatingKeys) {
  HandleObjectInfo* record = B->GetHandleObjectInfo();
  EXPECT_EQ(record->mLockCount, 1); // S is B's child
  Put(S, "second", 30);             // originates at B
  S->RemoveParent(H(B), 1);
  EXPECT_EQ(record->mLockCount, 0);
  EXPECT_FALSE(S->HasLocalKey(K("second")));
  EXPECT_EQ(CountLines(mConsole, "SLOW!"), 1);
  EXPECT_TRUE(S->HasLocalKey(K("over")));

  // A handle listed twice goes twice.
  PropertySet* P = Make("twice.prop");
  S->mParentList.push_back(H(P));
  S->mParentList.push_back(H(P));
  S->RemoveParent(H(P), 0);
  EXPECT_EQ(S->mParentList.size(), 1u);
}

TEST_F(PropertyLookupTest, RedundantKeysGoUnlessKept) {
  Put(S, "deep", 1);   // same as G's
  Put(S, "second", 4); // differs from B's
  Put(S, "kept", 2);
  Put(A, "kept", 2);
  S->MakeKeyLocal(K("kept"))->mFlags |= PropertySet::KeyInfo::kKeyKeep;
  Put(S, "typed", 1.0f); // a float against an int is never the same
  Put(A, "typed", 1);
  S->RemoveRedundantKeys();
  EXPECT_FALSE(S->HasLocalKey(K("deep")));
  EXPECT_TRUE(S->HasLocalKey(K("second")));
  EXPECT_TRUE(S->HasLocalKey(K("kept")));
  EXPECT_TRUE(S->HasLocalKey(K("typed")));
  EXPECT_TRUE(S->HasAllKeysOf(G));
  PropertySet* other = Make("other.prop");
  Put(other, "nowhere", 1);
  EXPECT_FALSE(S->HasAllKeysOf(other));
}

// A parent whose own record of the key holds no value answers nothing for
// it, so the next parent is asked; only the set's own valueless record ends
// the search. The checks over the ancestry read values the same way.
TEST_F(PropertyLookupTest, ParentRecordsWithoutValueDoNotEndTheUntypedRead) {
  PropertySet::KeyInfo* info = nullptr;
  PropertySet* holder = nullptr;
  A->GetKeyInfo(K("deep"), &info, &holder, PropertySet::kFindOrCreate); // hides G's 1 from A
  ASSERT_EQ(holder, A);
  ASSERT_EQ(A->GetKeyValuePtr(K("deep"), true), nullptr);
  const void* deep = S->GetKeyValuePtr(K("deep"), true);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(*static_cast<const int*>(deep), 2); // B's
  PropertySet* other = Make("other.prop");
  Put(other, "deep", 0);
  EXPECT_TRUE(S->HasAllKeysOf(other));
  Put(S, "deep", 2);
  S->RemoveRedundantKeys();
  EXPECT_FALSE(S->HasLocalKey(K("deep")));
  S->GetKeyInfo(K("deep"), &info, &holder, PropertySet::kFindOrCreate);
  EXPECT_EQ(S->GetKeyValuePtr(K("deep"), true), nullptr);
}

// ----------------------------------------------------------------- cycles

TEST_F(PropertyTest, ParentsThatWouldCloseACycleAreRefused) {
  PropertySet* A = Make("ca.prop");
  PropertySet* B = Make("cb.prop");
  PropertySet* C = Make("cc.prop");
  ASSERT_TRUE(A->AddParent(H(B), false));
  ASSERT_TRUE(B->AddParent(H(C), false));
  struct Case {
    const char* mpWhat;
    PropertySet* mpChild;
    PropertySet* mpParent;
  } cases[] = {
      {"itself", A, A},
      {"a grandparent", A, C},
      {"the same parent twice", A, B},
      {"a descendant (the reverse direction)", C, A},
      {"a child", B, A},
  };
  for (const Case& c : cases) {
    const size_t before = c.mpChild->mParentList.size();
    EXPECT_FALSE(c.mpChild->AddParent(H(c.mpParent), false)) << c.mpWhat;
    EXPECT_EQ(c.mpChild->mParentList.size(), before) << c.mpWhat;
  }
  EXPECT_TRUE(A->AddParent(Handle<PropertySet>(), false)); // nothing to add is no refusal
}

TEST_F(PropertyTest, WalksEndOnCyclesTheFileDataMade) {
  // Parent lists read from files bypass AddParent; simulate with direct links.
  PropertySet* A = Make("la.prop");
  PropertySet* B = Make("lb.prop");
  A->mParentList.push_back(H(B));
  B->mParentList.push_back(H(A));
  A->LinkToParents();
  B->LinkToParents();
  Put(A, "a", 1);
  Put(B, "b", 2);
  EXPECT_EQ(Int(A, "b"), 2);
  EXPECT_EQ(Int(B, "a"), 1);
  EXPECT_FALSE(A->ExistKey(K("none"), true));
  EXPECT_TRUE(A->GetKeyOriginHandle(K("none")).IsEmpty());
  EXPECT_EQ(A->GetNumKeys(true), 2);
  EXPECT_TRUE(A->HasParent(H(B), true));
  Set<Symbol> keys;
  A->GetKeys(keys, true);
  EXPECT_EQ(keys.size(), 2u);
  PropertySet* copy = Make("lcopy.prop");
  copy->ImportKeyValues(A, true, true, HandleBase());
  EXPECT_EQ(Int(copy, "b"), 2);
  int calls = 0;
  B->AddKeyCallback(K("a"), new proptest::CountingCallback(&calls));
  Put(A, "a", 3); // the notice reaches B through the cycle once
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(calls, 1);

  // A redirect loop ends at the set whose redirect closes it.
  PropertySet* R1 = Make("r1.prop");
  PropertySet* R2 = Make("r2.prop");
  R1->SetRedirect(H(R2));
  R2->SetRedirect(H(R1));
  Put(R1, "made", 5);
  EXPECT_TRUE(R2->HasLocalKey(K("made")));
  EXPECT_TRUE(R1->RemoveKey(K("made"), true));
  EXPECT_FALSE(R2->HasLocalKey(K("made")));
  R1->SetRedirect(HandleBase());
  R2->SetRedirect(HandleBase());
}

TEST_F(PropertyTest, DiamondShapedAncestriesAreWalkedOncePerSet) {
  // Forty levels whose two parents share one grandparent: 2^40 routes from
  // the bottom to the top. Every walk must visit each set once, not once per
  // route (each check below would run for hours otherwise).
  constexpr int kLevels = 40;
  const Diamonds d = MakeDiamonds("d", kLevels);
  PropertySet* bottom = d.bottom;
  PropertySet* side = d.side;
  PropertySet* apart = d.apart;

  EXPECT_FALSE(side->AddParent(H(bottom), false)); // bottom has side as an ancestor
  EXPECT_TRUE(bottom->HasParent(H(d.level[kLevels]), true));
  EXPECT_TRUE(bottom->HasParent(H(side), true));
  EXPECT_FALSE(bottom->HasParent(H(apart), true));
  EXPECT_FALSE(bottom->ExistKey(K("none"), true));
  EXPECT_EQ(Int(bottom, "top"), 7);
  EXPECT_EQ(Int(bottom, "side"), 8);
  EXPECT_TRUE(bottom->GetKeySourceHandle(K("side")) == H(side));
  Set<Symbol> keys;
  bottom->GetKeys(keys, true);
  EXPECT_EQ(keys.size(), 2u);
  Set<Handle<PropertySet>> parents;
  bottom->GetParents(parents, true);
  EXPECT_EQ(parents.size(), size_t(3 * kLevels + 2)); // the levels above the bottom, their pairs, side
  int calls = 0;
  bottom->AddKeyCallback(K("top"), new proptest::CountingCallback(&calls));
  Put(d.level[kLevels], "top", 9); // the notice goes down every route
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Int(bottom, "top"), 9);
  EXPECT_TRUE(bottom->AddParent(H(apart), false)); // nowhere in either ancestry: walks all, finds nothing
  EXPECT_EQ(bottom->mParentList.size(), 3u);
}

TEST_F(PropertyTest, WalksOverDiamondsFollowEachParentLinkAtMostOnce) {
  // Few enough levels that even a walk down every route ends at once (2^16
  // routes), so a walk that does is caught by its cost, counted in parent
  // handles it resolves: at most one per link of the ancestry.
  const Diamonds d = MakeDiamonds("w", 16);
  PropertySet* bottom = d.bottom;
  using KeyInfo = PropertySet::KeyInfo;
  const struct {
    const char* what;
    std::function<void()> walk;
  } kWalks[] = {
      {"key count with parents", [&] { EXPECT_EQ(bottom->GetNumKeys(true), 2); }},
      {"type of a key past the chain",
       [&] { EXPECT_EQ(bottom->GetKeyMetaClassDescription(K("side")), GetMetaClassDescription<int>()); }},
      {"type of a key no set has", [&] { EXPECT_EQ(bottom->GetKeyMetaClassDescription(K("none")), nullptr); }},
      {"key record through the parents",
       [&] {
         KeyInfo* info = nullptr;
         PropertySet* holder = nullptr;
         bottom->GetKeyInfo(K("side"), &info, &holder, PropertySet::kSearchParents);
         EXPECT_EQ(holder, d.side);
       }},
      {"key existence", [&] { EXPECT_FALSE(bottom->ExistKey(K("none"), true)); }},
      {"value past the chain", [&] { EXPECT_EQ(Int(bottom, "side"), 8); }},
      {"key source", [&] { EXPECT_TRUE(bottom->GetKeySourceHandle(K("side")) == H(d.side)); }},
      {"parent test", [&] { EXPECT_FALSE(bottom->HasParent(H(d.apart), true)); }},
      {"key list",
       [&] {
         Set<Symbol> keys;
         bottom->GetKeys(keys, true);
         EXPECT_EQ(keys.size(), 2u);
       }},
      {"parent list",
       [&] {
         Set<Handle<PropertySet>> parents;
         bottom->GetParents(parents, true);
         EXPECT_EQ(parents.size(), size_t(3 * 16 + 2));
       }},
  };
  for (const auto& w : kWalks) {
    SCOPED_TRACE(w.what);
    const uint64_t before = PropertySet::GetResolvedSetCount();
    w.walk();
    EXPECT_LE(PropertySet::GetResolvedSetCount() - before, d.Links());
  }
}

// ----------------------------------------------------------------- values

TEST_F(PropertyTest, TypedReadsCheckTheStoredTypeExactly) {
  PropertySet* S = Make("ts.prop");
  PropertySet* P1 = Make("tp1.prop");
  PropertySet* P2 = Make("tp2.prop");
  ASSERT_TRUE(S->AddParent(H(P1), false));
  ASSERT_TRUE(S->AddParent(H(P2), false));
  Put(S, "float here", 1.5f);
  Put(P1, "float here", 7);
  Put(P2, "second parent", 9);
  struct Case {
    const char* mpKey;
    int mSelector;
    bool mbFound;
    int mValue;
  } cases[] = {
      {"float here", 1, false, 42},    // another type locally stops the search
      {"second parent", 1, true, 9},   // found in the second parent
      {"second parent", 0, false, 42}, // parents only with selector 1
      {"second parent", 2, false, 42}, {"nowhere", 1, false, 42},
  };
  for (const Case& c : cases) {
    int out = 42;
    EXPECT_EQ(S->GetKeyValue<int>(K(c.mpKey), out, c.mSelector), c.mbFound) << c.mpKey << " " << c.mSelector;
    EXPECT_EQ(out, c.mValue) << c.mpKey;
  }
  EXPECT_EQ(S->GetKeyValuePtr<int>(K("float here"), true), nullptr);
  ASSERT_NE(S->GetKeyValuePtr<float>(K("float here"), false), nullptr);
  EXPECT_EQ(S->GetKeyMetaClassDescription(K("second parent")), GetMetaClassDescription<int>());
  String text("a String value longer than its inline part");
  S->SetKeyValue<String>(K("text"), &text, true);
  String read;
  EXPECT_TRUE(S->GetKeyValue<String>(K("text"), read, 1));
  EXPECT_EQ(read, text);
}

template <size_t N>
struct Blob {
  static inline int sLive = 0;
  char mBytes[N] = {};
  Blob() { ++sLive; }
  Blob(const Blob& other) {
    std::memcpy(mBytes, other.mBytes, N);
    ++sLive;
  }
  ~Blob() { --sLive; }
};
struct Blob32 : Blob<32> {
  static constexpr char kMetaTypeName[] = "struct PropTestBlob32";
};
struct Blob33 : Blob<33> {
  static constexpr char kMetaTypeName[] = "struct PropTestBlob33";
};

template <class T>
void CheckPlacement(PropertySet* set, bool inlineExpected) {
  const int live = T::sLive;
  T value;
  value.mBytes[sizeof(value.mBytes) - 1] = 'z';
  set->SetKeyValue<T>(Symbol("blob"), &value, true);
  PropertySet::KeyInfo* info = nullptr;
  PropertySet* holder = nullptr;
  set->GetKeyInfo(Symbol("blob"), &info, &holder, PropertySet::kFindOwn);
  ASSERT_NE(info, nullptr);
  const char* address = static_cast<const char*>(info->mValue.GetValuePtr());
  const char* holderBytes = reinterpret_cast<const char*>(&info->mValue);
  EXPECT_EQ(address >= holderBytes && address < holderBytes + sizeof(PropertyValue), inlineExpected);
  EXPECT_EQ(static_cast<const T*>(static_cast<const void*>(address))->mBytes[sizeof(value.mBytes) - 1], 'z');
  EXPECT_EQ(T::sLive, live + 2);
  set->RemoveKey(Symbol("blob"), true);
  EXPECT_EQ(T::sLive, live + 1); // the removed value is destroyed (and its block freed)
}

TEST_F(PropertyTest, ValuesUpTo32BytesStayInTheHolder) {
  EXPECT_EQ(sizeof(PropertyValue), 40u);
  PropertySet* S = Make("blobs.prop");
  CheckPlacement<Blob32>(S, true);
  CheckPlacement<Blob33>(S, false);
  Blob33 big;
  S->SetKeyValue<Blob33>(K("kept"), &big, true);
  S->ClearKeys(false);
  EXPECT_EQ(Blob33::sLive, 1);
}

struct Pair {
  static constexpr char kMetaTypeName[] = "struct PropTestPair";
  String mText;
  int mNumber = 0;
};
struct Wide {
  static constexpr char kMetaTypeName[] = "struct PropTestWide";
  String mFirst;
  String mSecond;
};

TEST_F(PropertyTest, SettingAValueFromItselfOrFromInsideIt) {
  PropertySet* S = Make("alias.prop");
  int notices = 0;
  S->AddKeyCallback(K("k"), new proptest::CountingCallback(&notices));
  String text("a text long enough to live in the string arena");
  S->SetKeyValue<String>(K("k"), &text, true);
  PropertySet::FlushPendingCallbacks();
  notices = 0;

  PropertySet::KeyInfo* info = nullptr;
  PropertySet* holder = nullptr;
  S->GetKeyInfo(K("k"), &info, &holder, PropertySet::kFindOwn);
  info->SetValue(S, info->mValue.GetValuePtr(), GetMetaClassDescription<String>()); // its own address
  EXPECT_EQ(*S->GetKeyValuePtr<String>(K("k"), false), text);
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(notices, 1); // still a change notice

  Pair pair{String("inside an inline value, long enough for the arena"), 3};
  S->SetKeyValue<Pair>(K("k"), &pair, true);
  auto* stored = S->GetKeyValuePtr<Pair>(K("k"), false);
  info->SetValue(S, &stored->mText, GetMetaClassDescription<String>());
  EXPECT_EQ(*S->GetKeyValuePtr<String>(K("k"), false), pair.mText);

  Wide wide{String("first"), String("inside a heap value, also long enough")};
  S->SetKeyValue<Wide>(K("k"), &wide, true);
  auto* storedWide = S->GetKeyValuePtr<Wide>(K("k"), false);
  ASSERT_NE(storedWide, nullptr);
  info->SetValue(S, &storedWide->mSecond, GetMetaClassDescription<String>());
  EXPECT_EQ(*S->GetKeyValuePtr<String>(K("k"), false), wide.mSecond);
  S->SetKeyValue<Wide>(K("k"), &wide, true);
  storedWide = S->GetKeyValuePtr<Wide>(K("k"), false);
  info->SetValue(S, storedWide, GetMetaClassDescription<Wide>()); // heap value onto itself
  EXPECT_EQ(S->GetKeyValuePtr<Wide>(K("k"), false)->mSecond, wide.mSecond);
}

TEST_F(PropertyTest, RuntimeSetsAreNeverMarkedModified) {
  PropertySet* S = Make("runtime.prop");
  EXPECT_TRUE(S->mPropertyFlags.mFlags & PropertySet::kPropRuntime);
  Put(S, "k", 1);
  Put(S, "k", 2);
  EXPECT_EQ(CountLines(mConsole, "has been modified"), 0);
  EXPECT_TRUE(S->GetHandleObjectInfo()->mFlags & HandleObjectInfo::kNonPurgeable);
  EXPECT_EQ(PropertySet::FindOrCreate("RUNTIME.prop").GetObject(), S);
}

// Sets made in memory all have the empty name: a set of their handles
// still keeps them apart.
TEST_F(PropertyTest, UnnamedParentsStayApartInASetOfHandles) {
  PropertySet child;
  auto* first = new PropertySet();
  auto* second = new PropertySet();
  ASSERT_TRUE(child.AddParent(Handle<PropertySet>(first->GetHandleToSelf()), false));
  ASSERT_TRUE(child.AddParent(Handle<PropertySet>(second->GetHandleToSelf()), false));
  Set<Handle<PropertySet>> parents;
  child.GetParents(parents, false);
  EXPECT_EQ(parents.size(), 2u);
  child.ClearParents();
  delete first;
  delete second;
}

// A parent that cannot be had is no refusal, and adds nothing: the parent
// list stays as it was, so writing the set names no such parent.
TEST_F(PropertyTest, AParentThatCannotLoadAddsNothing) {
  PropertySet child;
  EXPECT_TRUE(child.AddParent(Handle<PropertySet>(String("nowhere.prop")), false));
  EXPECT_TRUE(child.AddParent(Handle<PropertySet>(), false));
  EXPECT_TRUE(child.mParentList.empty());
  const std::string written = metatest::WriteRoot(child);
  EXPECT_EQ(written.find("nowhere.prop"), std::string::npos);
}

TEST_F(PropertyTest, InMemorySetsGetARecordWhenAHandleIsAskedFor) {
  auto* set = new PropertySet();
  HandleObjectInfo* record = nullptr;
  {
    Handle<PropertySet> self(set->GetHandleToSelf());
    record = self.mpHandleObjectInfo;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mHandleCount, 2); // the handle's and the set's own
    EXPECT_EQ(set->GetHandleToSelf().mpHandleObjectInfo, record);
  }
  delete set;
  EXPECT_EQ(record->mHandleCount, 0);
  EXPECT_EQ(record->mpObject, nullptr);
  EXPECT_TRUE(record->mFlags & HandleObjectInfo::kDetached);
}

TEST_F(PropertyTest, FindOrCreateStandsInForAMissingFile) {
  Handle<PropertySet> named(String("no_such_file.prop")); // a record with a loader, nothing loaded
  PropertySet* first = Make("no_such_file.prop");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(named.GetObject(), first);
  EXPECT_TRUE(named.IsLoaded());
  EXPECT_EQ(Make("no_such_file.prop"), first); // found, not made again
}

} // namespace
