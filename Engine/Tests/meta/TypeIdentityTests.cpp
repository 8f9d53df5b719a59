/*
 * Checks that every reflected type description in the table gets its raw name, normalised name,
 * instance size, flags and type hash as expected, and that the hash agrees with a Python CRC-64
 * oracle. The table kRows pairs a description getter with the values that description should hold.
 * The first test hex-encodes each normalised name on its own line, runs the oracle once, then
 * reads one output line per row in table order, so rows and output lines must stay aligned. The
 * second test pins two hashes as fixed anchors and checks that the long types and name
 * normalisation behave as listed.
 */
#include "core/WeakPtr.h"
#include "meta/Containers.h"
#include "meta/MetaTypes.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// Raw names are compile-time constants.
static_assert(std::string_view(MetaTypeName<Map<String, String>>::value.c_str()) ==
              "class Map<class String,class String,struct std::less<class String> >");
static_assert(std::string_view(MetaTypeName<const char*>::value.c_str()) == "char const *");

// Its kMetaTypeName makes templates over Probe describe themselves as over Agent, as the
// WeakPtr<Agent> and Deque<Agent*> rows expect, without the real Agent type.
struct Probe : WeakPointerID {
  static constexpr char kMetaTypeName[] = "class Agent";
};

// One expected description: the getter that yields it, both names, instance size and the flags it
// should carry apart from MetaFlag_Initialized.
struct IdentityRow {
  MetaClassDescription* (*mpGet)();
  const char* mpRaw;
  const char* mpNormalised;
  uint32_t mSize;
  uint32_t mFlags; // preset and builder flags
};

// Every description this layer makes, and composed templates.
const IdentityRow kRows[] = {
    {GetMetaClassDescription<bool>, "bool", "bool", 1, 6},
    {GetMetaClassDescription<char>, "char", "char", 1, 6},
    {GetMetaClassDescription<unsigned char>, "unsigned char", "unsignedchar", 1, 6},
    {GetMetaClassDescription<short>, "short", "short", 2, 6},
    {GetMetaClassDescription<unsigned short>, "unsigned short", "unsignedshort", 2, 6},
    {GetMetaClassDescription<int>, "int", "int", 4, 6},
    {GetMetaClassDescription<unsigned int>, "unsigned int", "unsignedint", 4, 6},
    {GetMetaClassDescription<Long32>, "long", "long", 4, 6},
    {GetMetaClassDescription<ULong32>, "unsigned long", "unsignedlong", 4, 6},
    {GetMetaClassDescription<float>, "float", "float", 4, 6},
    {GetMetaClassDescription<double>, "double", "double", 8, 6},
    {GetMetaClassDescription<uint64_t>, "unsigned __int64", "unsigned__int64", 8, 6},
    {GetMetaClassDescription<String>, "class String", "String", sizeof(String), 4},
    {GetMetaClassDescription<Symbol>, "class Symbol", "Symbol", 8, 0x400002},
    {GetMetaClassDescription<Ptr<PtrBase>>, "class Ptr<class PtrBase>", "Ptr<PtrBase>", sizeof(void*), 1},
    {GetMetaClassDescription<WeakPtr<Probe>>, "class WeakPtr<class Agent>", "WeakPtr<Agent>", sizeof(void*), 0},
    {GetMetaClassDescription<const char*>, "char const *", "charconst*", sizeof(void*), 0},
    {GetMetaClassDescription<DCArray<DCArray<String>>>, "class DCArray<class DCArray<class String> >",
     "DCArray<DCArray<String>>", sizeof(DCArray<int>), MetaFlag_Container},
    {GetMetaClassDescription<Map<String, String>>,
     "class Map<class String,class String,struct std::less<class String> >", "Map<String,String,less<String>>",
     sizeof(Map<String, String>), MetaFlag_Container},
    {GetMetaClassDescription<Set<String>>, "class Set<class String,struct std::less<class String> >",
     "Set<String,less<String>>", sizeof(Set<String>), MetaFlag_Container},
    {GetMetaClassDescription<Map<Symbol, Long32>>, "class Map<class Symbol,long,struct std::less<class Symbol> >",
     "Map<Symbol,long,less<Symbol>>", sizeof(Map<Symbol, Long32>), MetaFlag_Container},
    {GetMetaClassDescription<DArray<ULong32>>, "class DArray<unsigned long>", "DArray<unsignedlong>",
     sizeof(DArray<int>), 0},
    {GetMetaClassDescription<Deque<Probe*>>, "class Deque<class Agent *>", "Deque<Agent*>", sizeof(Deque<Probe*>),
     MetaFlag_Container},
    {GetMetaClassDescription<List<Ptr<PtrBase>>>, "class List<class Ptr<class PtrBase> >", "List<Ptr<PtrBase>>",
     sizeof(List<int>), 0},
};

TEST(TypeIdentity, RawNameNormalisedNameAndHashMatchPython) {
  std::string input;
  // Each normalised name becomes one hex line, so row i of kRows maps to output line i.
  for (const IdentityRow& row : kRows) {
    std::string_view n = row.mpNormalised;
    input += testsupport::Hex(reinterpret_cast<const unsigned char*>(n.data()), n.size()) + "\n";
  }
  auto py = testsupport::RunPython({"Engine/Tests/oracles/crc64.py"}, {}, input);
  ASSERT_EQ(py.exitCode, 0);
  std::istringstream lines(py.out);
  for (const IdentityRow& row : kRows) {
    SCOPED_TRACE(row.mpRaw);
    MetaClassDescription* d = row.mpGet();
    EXPECT_STREQ(d->mpRawTypeName, row.mpRaw);
    EXPECT_EQ(d->GetTypeName(), row.mpNormalised);
    EXPECT_EQ(d->mInstanceSize, row.mSize);
    // Every description carries MetaFlag_Initialized on top of the flags listed in its row.
    EXPECT_EQ(d->mFlags, row.mFlags | MetaFlag_Initialized);
    EXPECT_NE(d->mpFunctions, nullptr);
    std::string plain, symbol;
    // Each output line holds two hex values; only the second is compared, as the type hash.
    ASSERT_TRUE(lines >> plain >> symbol);
    char hex[17];
    // Sixteen zero-padded lower-case digits match the oracle's text form, so the comparison is a
    // plain string match.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(d->mTypeHash));
    EXPECT_EQ(symbol, hex);
    // The hash must also be the CRC of the type's Symbol, and the lookup by hash must find this
    // same description.
    EXPECT_EQ(d->GetTypeSymbol().GetCRC(), d->mTypeHash);
    EXPECT_EQ(MetaClassDescription::FindByHash(d->mTypeHash), d);
    // A second call returns the same pointer, so each type has exactly one description.
    EXPECT_EQ(row.mpGet(), d);
  }
}

TEST(TypeIdentity, AnchorsAndDistinctLongTypes) {
  // Fixed values catch a change to hashing or normalisation even if the oracle were changed the
  // same way.
  EXPECT_EQ(GetMetaClassDescription<int>()->mTypeHash, 0x99D7C52EA7F0F97Dull);
  EXPECT_EQ((GetMetaClassDescription<Map<String, String>>()->mTypeHash), 0x4F1B64D81FC60325ull);
  // The engine's long types are reflected types of their own.
  EXPECT_NE(GetMetaClassDescription<Long32>(), GetMetaClassDescription<int>());
  EXPECT_NE(GetMetaClassDescription<ULong32>()->mTypeHash, GetMetaClassDescription<unsigned int>()->mTypeHash);
  // Normalisation removes every occurrence, wherever it stands.
  EXPECT_EQ(MetaClassDescription::NormalizeTypeName("struct std::less<class String>"), "less<String>");
  // A null name normalises to an empty string instead of failing.
  EXPECT_EQ(MetaClassDescription::NormalizeTypeName(nullptr), "");
}

} // namespace
