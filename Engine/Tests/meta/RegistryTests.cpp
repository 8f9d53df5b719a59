/*
 * Tests the global registry of type descriptions, a doubly linked list that takes each new
 * description at its head. Each lookup that finds something, by hash, symbol or file extension,
 * moves the found entry to the front. Lookups must agree with a walk of that list, past the lookup
 * index and when two names share a hash. Hand-built member records put a two-level chain of bases
 * at non-zero offsets to drive CastToBaseClass, IsDerivedFrom and FindMember. Legacy name
 * rewriting is checked both ways. ShutdownAll, run around every Registry test, must clear static
 * records and free heap-made ones, and re-registration must rebuild an equal list.
 */
#include "core/Heap.h"
#include "core/LinearHeap.h"
#include "meta/MetaTypes.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <vector>

namespace {

// Resource-like types: only their names, extensions and bases matter here.
struct Texture {
  // The registered name differs from the C++ type. The "d3dtx" extension is found by "D3DTX", so
  // extensions compare regardless of case.
  static constexpr char kMetaTypeName[] = "class Z7Texture";
  static void InitMetaClassDescription(MetaClassDescription& d) { d.mpFileExtension = "d3dtx"; }
  int mData;
};
struct SoundData {
  // No extension is set here, yet LookupsMoveToFront expects "ogg" to find this description and
  // "WAV" not to.
  static constexpr char kMetaTypeName[] = "class SoundData";
  int mData;
};
struct PhonemeMap {
  // LookupsMoveToFront finds this description by a fixed hash in its "renamed phoneme map" step.
  static constexpr char kMetaTypeName[] =
      "class Map<class Symbol,struct PhonemeTable::PhonemeEntry,struct std::less<class Symbol> >";
  int mData;
};
struct Scene {
  static constexpr char kMetaTypeName[] = "class Scene";
  static void InitMetaClassDescription(MetaClassDescription& d) { d.mpFileExtension = "scene"; }
  int mData;
};

// A gets a base at a non-zero offset in B, and B in C.
struct Pad1 {
  static constexpr char kMetaTypeName[] = "struct Pad1";
  // A leading double pushes BaseA to a non-zero offset inside MidB.
  double mPad;
};
struct Pad2 {
  static constexpr char kMetaTypeName[] = "struct Pad2";
  // Three doubles push MidB to a non-zero offset inside LeafC.
  double mPad[3];
};
struct BaseA {
  static constexpr char kMetaTypeName[] = "class BaseA";
  // mA starts at 1, so reading it through a cast pointer shows the cast reached the BaseA
  // subobject.
  int mA = 1;
};
struct MidB : Pad1, BaseA {
  static constexpr char kMetaTypeName[] = "class MidB";
  static void InitMetaClassDescription(MetaClassDescription& d);
  int mB = 2;
};
struct LeafC : Pad2, MidB {
  static constexpr char kMetaTypeName[] = "class LeafC";
  static void InitMetaClassDescription(MetaClassDescription& d);
  int mC = 3;
};

// Measures byte offsets on a real object, so base offsets follow the compiler's layout instead of
// being written by hand.
int32_t OffsetOf(const void* whole, const void* part) {
  return int32_t(static_cast<const char*>(part) - static_cast<const char*>(whole));
}

void MidB::InitMetaClassDescription(MetaClassDescription& d) {
  // The records are static because the description keeps pointers to them. constinit zero-fills
  // them before dynamic initialisation, when descriptions may already be built, as
  // gReadyBeforeMain shows.
  static constinit MetaMemberDescription pad{}, base{}, own{};
  MidB probe;
  pad.mpName = "Baseclass_Pad1";
  pad.mOffset = OffsetOf(&probe, static_cast<Pad1*>(&probe));
  // CastToBaseClass and IsDerivedFrom follow records flagged as base subobjects. FindMember does
  // not look into bases.
  pad.mFlags = MetaFlag_BaseSubobject;
  pad.mpGetType = GetMetaClassDescription<Pad1>;
  base.mpName = "Baseclass_BaseA";
  base.mOffset = OffsetOf(&probe, static_cast<BaseA*>(&probe));
  base.mFlags = MetaFlag_BaseSubobject;
  base.mpGetType = GetMetaClassDescription<BaseA>;
  own.mpName = "mB";
  own.mOffset = OffsetOf(&probe, &probe.mB);
  // mB's type getter is stored but not called. The test shows its resolved flag stays clear until
  // GetMemberType.
  own.mpGetType = GetMetaClassDescription<int>;
  // The order is pad, base, own. The test reaches mB as mpMembers->mpNext->mpNext and the BaseA
  // record as mpMembers->mpNext.
  pad.mpNext = &base;
  base.mpNext = &own;
  pad.mpOwnerType = base.mpOwnerType = own.mpOwnerType = &d;
  d.mpMembers = &pad;
}

void LeafC::InitMetaClassDescription(MetaClassDescription& d) {
  // LeafC lists only its two bases. A cast to BaseA therefore adds LeafC's offset of MidB to
  // MidB's offset of BaseA.
  static constinit MetaMemberDescription pad{}, base{};
  LeafC probe;
  pad.mpName = "Baseclass_Pad2";
  pad.mOffset = OffsetOf(&probe, static_cast<Pad2*>(&probe));
  pad.mFlags = MetaFlag_BaseSubobject;
  pad.mpGetType = GetMetaClassDescription<Pad2>;
  base.mpName = "Baseclass_MidB";
  base.mOffset = OffsetOf(&probe, static_cast<MidB*>(&probe));
  base.mFlags = MetaFlag_BaseSubobject;
  base.mpGetType = GetMetaClassDescription<MidB>;
  pad.mpNext = &base;
  d.mpMembers = &pad;
}

// Captured during static initialisation, before main.
const bool gReadyBeforeMain = GetMetaClassDescription<BaseA>()->mFlags & MetaFlag_Initialized;

// Takes at most n descriptions from the head, to check the order after each lookup.
std::vector<MetaClassDescription*> Front(size_t n) {
  std::vector<MetaClassDescription*> out;
  for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d && out.size() < n;
       d = d->mpNextDescription)
    out.push_back(d);
  return out;
}

// Counts the whole list, so no lookup may add or drop an entry.
size_t ListLength() {
  size_t n = 0;
  for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNextDescription) ++n;
  return n;
}

class Registry : public testing::Test {
protected:
  // Clearing on both sides means each test's list holds only the types it touches, which the order
  // and count checks depend on.
  void SetUp() override { MetaClassDescription::ShutdownAll(); }
  void TearDown() override { MetaClassDescription::ShutdownAll(); }
};

// The flag was read during static initialisation, well before SetUp's ShutdownAll.
TEST_F(Registry, GettersWorkBeforeMain) { EXPECT_TRUE(gReadyBeforeMain); }

TEST_F(Registry, LookupsMoveToFront) {
  // Each first call inserts at the head, so the list reads in the reverse order of these calls.
  MetaClassDescription* tex = GetMetaClassDescription<Texture>();
  MetaClassDescription* sound = GetMetaClassDescription<SoundData>();
  MetaClassDescription* scene = GetMetaClassDescription<Scene>();
  MetaClassDescription* phoneme = GetMetaClassDescription<PhonemeMap>();
  MetaClassDescription* i = GetMetaClassDescription<int>();
  // Head insertion.
  EXPECT_EQ(Front(5), (std::vector{i, phoneme, scene, sound, tex}));

  struct Step {
    const char* mpWhat;
    MetaClassDescription* (*mpLookUp)();
    MetaClassDescription* mpExpected;
    std::vector<MetaClassDescription*> mOrder;
  };
  // Each step gives a lookup, its expected answer and the first five entries afterwards. A hit
  // moves to the front and a miss changes nothing. Lowercase "scene" still finds Scene, which
  // already heads the list.
  const Step steps[] = {
      {"hash of scene",
       [] { return MetaClassDescription::FindByHash(MakeSymbol("Scene").GetCRC()); },
       scene,
       {scene, i, phoneme, sound, tex}},
      {"hash at the head again",
       [] { return MetaClassDescription::FindBySymbol(MakeSymbol("scene")); },
       scene,
       {scene, i, phoneme, sound, tex}},
      {"extension without case",
       [] { return MetaClassDescription::FindByExtension("D3DTX"); },
       tex,
       {tex, scene, i, phoneme, sound}},
      {"empty extension",
       [] { return MetaClassDescription::FindByExtension(""); },
       nullptr,
       {tex, scene, i, phoneme, sound}},
      {"sound extension with other case",
       [] { return MetaClassDescription::FindByExtension("WAV"); },
       nullptr,
       {tex, scene, i, phoneme, sound}},
      {"sound extension",
       [] { return MetaClassDescription::FindByExtension("ogg"); },
       sound,
       {sound, tex, scene, i, phoneme}},
      {"renamed phoneme map",
       [] { return MetaClassDescription::FindByHash(0x864794AA58A0278Bull); },
       phoneme,
       {phoneme, sound, tex, scene, i}},
      {"unknown hash",
       [] { return MetaClassDescription::FindByHash(0x1234); },
       nullptr,
       {phoneme, sound, tex, scene, i}},
      {"unknown extension",
       [] { return MetaClassDescription::FindByExtension("xyz"); },
       nullptr,
       {phoneme, sound, tex, scene, i}},
      {"tail by hash",
       [] { return MetaClassDescription::FindByHash(0x99D7C52EA7F0F97Dull); },
       i,
       {i, phoneme, sound, tex, scene}},
  };
  // After every step the back links must mirror the forward links.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.mpWhat);
    EXPECT_EQ(s.mpLookUp(), s.mpExpected);
    EXPECT_EQ(Front(5), s.mOrder);
    // The back links follow the list.
    for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNextDescription)
      if (d->mpNextDescription) {
        ASSERT_EQ(d->mpNextDescription->mpPrevDescription, d);
      }
  }
  // Lookups only reorder the five entries; none is added or removed.
  EXPECT_EQ(ListLength(), 5u);
}

// Two descriptions under one hash: the one nearer the front answers, as a
// walk of the list would give.
TEST_F(Registry, SharedHashFollowsListOrder) {
  // Raw static storage and placement new make two descriptions outside the getters; both names
  // give one hash. Trace: a then b gives b, a, and int then gives int, b, a. The hash lookup finds
  // b first and moves it, giving b, int, a. Looking up int gives int, b, a.
  alignas(MetaClassDescription) static unsigned char storage[2][sizeof(MetaClassDescription)];
  MetaClassDescription* a = new (storage[0]) MetaClassDescription{};
  MetaClassDescription* b = new (storage[1]) MetaClassDescription{};
  a->Initialize("class Twin");
  b->Initialize("struct Twin");
  MetaClassDescription* other = GetMetaClassDescription<int>();
  EXPECT_EQ(MetaClassDescription::FindByHash(a->mTypeHash), b);
  MetaClassDescription::FindByHash(other->mTypeHash);
  EXPECT_EQ(Front(3), (std::vector{other, b, a}));
  EXPECT_EQ(MetaClassDescription::FindByHash(a->mTypeHash), b);
}

// Declared ahead because MakeNamedOnHeap uses it first.
char* HeapCopy(const char* text);

MetaClassDescription* MakeNamedOnHeap(const char* name) {
  auto* d = new (Heap::Alloc(sizeof(MetaClassDescription))) MetaClassDescription{};
  // The heap flag is set before Initialize. The shutdown test shows ShutdownAll giving back the
  // memory of a record flagged this way.
  d->mFlags = MetaFlag_HeapAllocated;
  d->Initialize(HeapCopy(name));
  return d;
}

// More descriptions than the lookup index takes, and twins of indexed and
// of unindexed ones: every lookup answers as the walk of the list would.
TEST_F(Registry, LookupsAgreeWithTheListBeyondTheIndex) {
  std::vector<MetaClassDescription*> made;
  char name[32];
  // 2500 descriptions, each inserted at the head.
  for (int i = 0; i < 2500; ++i) {
    std::snprintf(name, sizeof name, "class Many%d", i);
    made.push_back(MakeNamedOnHeap(name));
  }
  // The indices include 2047 and 2048. Every hit must both answer and move to the head.
  for (int i : {0, 1000, 2047, 2048, 2499}) {
    MetaClassDescription* d = made[size_t(i)];
    EXPECT_EQ(MetaClassDescription::FindByHash(d->mTypeHash), d) << i;
    EXPECT_EQ(MetaClassDescription::GetFirstDescription(), d);
  }
  // Each twin shares a hash with made[5] or made[2400]. Being newer, each sits ahead of its
  // partner even after made[7] moves to the front, so the twins answer.
  MetaClassDescription* twinOfIndexed = MakeNamedOnHeap("struct Many5");
  MetaClassDescription* twinOfWalked = MakeNamedOnHeap("struct Many2400");
  MetaClassDescription::FindByHash(made[7]->mTypeHash);
  EXPECT_EQ(MetaClassDescription::FindByHash(made[5]->mTypeHash), twinOfIndexed);
  EXPECT_EQ(MetaClassDescription::FindByHash(made[2400]->mTypeHash), twinOfWalked);
  EXPECT_EQ(MetaClassDescription::FindByHash(MakeSymbol("Many9999").GetCRC()), nullptr);
  // 2500 plus the two twins.
  EXPECT_EQ(ListLength(), 2502u);
}

TEST_F(Registry, CastsAndDerivationThroughTwoBaseLevels) {
  LeafC leaf;
  MetaClassDescription* c = GetMetaClassDescription<LeafC>();
  MetaClassDescription* b = GetMetaClassDescription<MidB>();
  MetaClassDescription* a = GetMetaClassDescription<BaseA>();
  MetaClassDescription* unrelated = GetMetaClassDescription<Texture>();
  // Without the padding bases the casts would be identities and prove nothing.
  ASSERT_NE(static_cast<void*>(static_cast<BaseA*>(&leaf)), static_cast<void*>(&leaf));

  // Casting to its own type keeps the pointer, and base casts add offsets. An unrelated type, or a
  // base cast down to its derived type, gives null.
  EXPECT_EQ(c->CastToBaseClass(&leaf, c), &leaf);
  EXPECT_EQ(c->CastToBaseClass(&leaf, b), static_cast<MidB*>(&leaf));
  EXPECT_EQ(c->CastToBaseClass(&leaf, a), static_cast<BaseA*>(&leaf));
  EXPECT_EQ(static_cast<BaseA*>(c->CastToBaseClass(&leaf, a))->mA, 1);
  EXPECT_EQ(c->CastToBaseClass(&leaf, unrelated), nullptr);
  EXPECT_EQ(a->CastToBaseClass(&leaf, c), nullptr);

  EXPECT_TRUE(c->IsDerivedFrom(c));
  EXPECT_TRUE(c->IsDerivedFrom(a));
  EXPECT_TRUE(b->IsDerivedFrom(a));
  EXPECT_FALSE(a->IsDerivedFrom(c));
  EXPECT_FALSE(c->IsDerivedFrom(unrelated));
  // A null type counts as not derived.
  EXPECT_FALSE(c->IsDerivedFrom(nullptr));

  // FindMember matches names with case.
  EXPECT_EQ(b->FindMember("mB"), b->mpMembers->mpNext->mpNext);
  EXPECT_EQ(b->FindMember("mb"), nullptr);
  EXPECT_EQ(c->FindMember("mB"), nullptr); // bases are not searched
  // Member types resolve on first use: casts resolved the bases only.
  MetaMemberDescription* own = b->FindMember("mB");
  // The casts resolved the BaseA base record's type, but mB stays unresolved until GetMemberType
  // sets the flag.
  EXPECT_TRUE(b->mpMembers->mpNext->mFlags & MetaFlag_TypeResolved);
  EXPECT_FALSE(own->mFlags & MetaFlag_TypeResolved);
  EXPECT_EQ(own->GetMemberType(), GetMetaClassDescription<int>());
  EXPECT_TRUE(own->mFlags & MetaFlag_TypeResolved);
}

TEST(LegacyTypeNames, FirstOccurrenceOfEachPair) {
  struct Row {
    const char* mpIn;
    const char* mpUpdated;
  };
  const Row rows[] = {
      {"Handle<D3DTexture>", "Handle<Z7Texture>"},
      {"Map<D3DTexture,D3DTexture>", "Map<Z7Texture,D3DTexture>"},
      {"DCArray<D3DVertexBuffer>", "DCArray<Z7VertexBuffer>"},
      {"D3DIndexBuffer", "Z7IndexBuffer"},
      {"D3DPixelShader", "Z7PixelShader"},
      {"KeyframedValue<Z7VertexBufferSample<Z7NormalSampleData>>",
       "KeyframedValue<Z7VertexBufferSample<Z7NormalSampleData,Z7HeapAllocator>>"},
      {"Z7VertexBufferSample<Z7PositionSampleData>", "Z7VertexBufferSample<Z7PositionSampleData,Z7HeapAllocator>"},
      {"Scene", "Scene"},
  };
  for (const Row& r : rows) {
    // Only the first occurrence of an old name is replaced, as the Map row shows. The
    // vertex-buffer sample types gain a Z7HeapAllocator argument. The Map row is not checked in
    // reverse.
    EXPECT_EQ(MetaClassDescription::UpdateLegacyTypeName(r.mpIn), r.mpUpdated) << r.mpIn;
    if (std::strcmp(r.mpIn, "Map<D3DTexture,D3DTexture>") != 0) {
      EXPECT_EQ(MetaClassDescription::RestoreLegacyTypeName(r.mpUpdated), r.mpIn) << r.mpIn;
    }
  }
}

// The description fields compared before shutdown and after re-registration, with members recorded
// as "name@offset".
struct Snapshot {
  std::string mRaw;
  uint64_t mHash;
  uint32_t mFlags, mSize;
  std::string mMembers;
  bool operator==(const Snapshot&) const = default;
};

std::vector<Snapshot> TakeSnapshot() {
  std::vector<Snapshot> out;
  // Walks in list order, so equal snapshots also mean equal order.
  for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNextDescription) {
    Snapshot s{d->mpRawTypeName, d->mTypeHash, d->mFlags, d->mInstanceSize, {}};
    for (MetaMemberDescription* m = d->mpMembers; m; m = m->mpNext)
      s.mMembers += std::string(m->mpName) + "@" + std::to_string(m->mOffset) + " ";
    out.push_back(s);
  }
  return out;
}

void RegisterAll() {
  // Registers only three descriptions: the check after it shows LeafC's bases and member types are
  // not built by this call.
  GetMetaClassDescription<LeafC>();
  GetMetaClassDescription<String>();
  GetMetaClassDescription<Texture>();
}

char* HeapCopy(const char* text) {
  // Taken from Heap, so runtime names count in Heap::GetAllocatedBytes and must be freed by
  // ShutdownAll.
  char* p = static_cast<char*>(Heap::Alloc(std::strlen(text) + 1));
  std::strcpy(p, text);
  return p;
}

// A run-time made description (such as a script-defined enumeration): the
// description, its name, its member and enumeration records on the heap.
MetaClassDescription* MakeHeapDescription() {
  // The description, the member and each value record carry the heap flag. The member's own name
  // is a literal and is not copied.
  auto* d = new (Heap::Alloc(sizeof(MetaClassDescription))) MetaClassDescription{};
  d->mFlags = MetaFlag_HeapAllocated;
  d->Initialize(HeapCopy("class ScriptEnum"));
  auto* member = new (Heap::Alloc(sizeof(MetaMemberDescription))) MetaMemberDescription{};
  member->mpName = "mVal";
  member->mFlags = MetaFlag_HeapAllocated | MetaFlag_EnumMember;
  member->mpGetType = GetMetaClassDescription<int>;
  for (int v = 0; v < 2; ++v) {
    auto* e = new (Heap::Alloc(sizeof(MetaEnumDescription))) MetaEnumDescription{};
    e->mpName = HeapCopy(v ? "eOne" : "eZero");
    e->mFlags = MetaFlag_HeapAllocated;
    e->mValue = v;
    // Each value is pushed to the front, so the list reads eOne then eZero.
    e->mpNext = member->mpEnumValues;
    member->mpEnumValues = e;
  }
  d->mpMembers = member;
  return d;
}

TEST_F(Registry, ShutdownAllThenReRegistrationGivesAnEqualRegistry) {
  RegisterAll();
  const std::vector<Snapshot> first = TakeSnapshot();
  ASSERT_EQ(first.size(), 3u); // member types are not built until used

  // Static value-name records are zero-filled, heap ones freed.
  static constinit MetaEnumDescription staticValue{};
  static constinit MetaMemberDescription staticMember{};
  // Scene gets a static member with a static value. After shutdown their names must read null,
  // zero-filled in place rather than freed.
  MetaClassDescription* scene = GetMetaClassDescription<Scene>();
  staticValue.mpName = "eValue";
  staticMember.mpName = "mKind";
  staticMember.mFlags = MetaFlag_EnumMember;
  staticMember.mpEnumValues = &staticValue;
  scene->mpMembers = &staticMember;

  // Made before the count is taken, so arena memory it uses does not show in the heap difference.
  const String arenaInUse("a text that the string arena holds, made before counting");
  const uint64_t heapBefore = Heap::GetAllocatedBytes();
  {
    // The name, description, member and two values are on Heap, and a three-entry plan is in
    // SerializePlanHeap. ShutdownAll must return Heap to its earlier count and drop every plan
    // page.
    MetaClassDescription* made = MakeHeapDescription();
    EXPECT_EQ(MetaClassDescription::FindByHash(MakeSymbol("ScriptEnum").GetCRC()), made);
    auto* plan = SerializePlanHeap().ConstructArray<MetaSerializePlanEntry>(3);
    made->mpSerializePlan = plan;
    EXPECT_GT(SerializePlanHeap().GetPageCount(), 0);
  }
  MetaClassDescription::ShutdownAll();
  EXPECT_EQ(Heap::GetAllocatedBytes(), heapBefore);
  EXPECT_EQ(SerializePlanHeap().GetPageCount(), 0);
  EXPECT_EQ(MetaClassDescription::GetFirstDescription(), nullptr);
  EXPECT_EQ(MetaClassDescription::FindByHash(MakeSymbol("Scene").GetCRC()), nullptr);
  // Scene's static description is reset in place: its flags and raw name are cleared.
  EXPECT_EQ(scene->mFlags, 0u);
  EXPECT_EQ(scene->mpRawTypeName, nullptr);
  EXPECT_EQ(staticMember.mpName, nullptr);
  EXPECT_EQ(staticValue.mpName, nullptr);

  RegisterAll();
  // Re-registration gives an equal snapshot. Scene keeps its address, and its Init sets the
  // extension again.
  EXPECT_EQ(TakeSnapshot(), first);
  EXPECT_EQ(GetMetaClassDescription<Scene>(), scene);
  EXPECT_EQ(scene->mpFileExtension, std::string("scene"));
}

} // namespace
