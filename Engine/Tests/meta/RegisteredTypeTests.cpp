// The small registered types of the later subsystems (text alignment, light
// type, exchange entries, idle transitions, effect register records,
// look-at limits, compiled effect data, vertex sample data): their
// descriptions, stream forms against the independent Python writer, text
// forms and special operations, and the refusal of bad vertex-data sizes.
#include "TypeFixtures.h"
#include "animation/IdleTransitionSettings.h"
#include "animation/ProceduralLookAt.h"
#include "dialog/model/DlgNodeExchange.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/SerializedVersionInfo.h"
#include "render/device/Z7EffectBinaryData.h"
#include "render/device/Z7VertexSampleDataBase.h"
#include "render/objects/LightType.h"
#include "render/objects/TextAlignmentType.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace metatest;

using testsupport::U32;

// A compiled-data class that can be made, to reach the abstract base.
class FxEffectData : public Z7EffectBinaryData {
public:
  // The registry builds FxEffectData's own description from this name, and CastToConcrete in
  // FunctionTables is expected to report that description.
  static constexpr char kMetaTypeName[] = "class FxEffectData";
  // Passes 0 to the base constructor. New on the base description returns null, so objects are
  // only reached through this class.
  FxEffectData() : Z7EffectBinaryData(0) {}
  // CastToConcrete uses this override to get from a Z7EffectBinaryData pointer to this class's own
  // description, as FunctionTables checks.
  MetaClassDescription* GetConcreteMetaClassDescription() const override {
    return GetMetaClassDescription<FxEffectData>();
  }
};

// Vertex sample data over the heap, its block given back at the end.
struct HeapSamples : Z7VertexSampleDataBase {
  // The block is filled with consecutive floats, four bytes at a time. For example, verts 2 and
  // size 12 give 24 bytes, holding six floats 1 to 6. HeapSamples(1, 8, 50.0f) gives 8 bytes
  // holding 50 and 51.
  explicit HeapSamples(int32_t verts = 0, int32_t size = 12, float first = 1.0f) {
    // The allocator is set before any block exists. The read under test uses it to give old data
    // back and take new data. The "no allocator" case clears it.
    mpAllocator = &mHeap;
    mNumVerts = verts;
    mVertSize = size;
    // A zero product allocates no block, so a record made with the defaults holds no data.
    if (int32_t bytes = verts * size) {
      mpData = mHeap.Allocate(size_t(bytes));
      for (int32_t i = 0; i < bytes / 4; ++i) static_cast<float*>(mpData)[i] = first + float(i);
    }
  }
  // Copying is deleted because the destructor frees mpData, and two copies would free one block
  // twice.
  HeapSamples(const HeapSamples&) = delete;
  // Frees whatever mpData holds at that point, including a block a read put there. This relies on
  // the read having already given back any block it replaced.
  ~HeapSamples() { mHeap.Free(mpData); }
  Z7HeapAllocator mHeap;
};

// Each expected shape gives the registered name, a zero, the members as "name:type" (mType carries
// an extra ":64"), and a list of numbers. The abstract bases appear here under their own names.
TEST(RegisteredTypes, Descriptions) {
  ExpectShape(GetMetaClassDescription<TextAlignmentType>(),
              {"TextAlignmentType", 0, {"mAlignmentType:int"}, {4, 10, 34}});
  ExpectShape(GetMetaClassDescription<LightType>(), {"LightType", 0, {"mLightType:int"}, {10}});
  ExpectShape(GetMetaClassDescription<DlgNodeExchange::Entry>(),
              {"DlgNodeExchange::Entry", 0, {"mID:int", "mType:int:64"}, {}});
  ExpectShape(
      GetMetaClassDescription<IdleTransitionSettings>(),
      {"IdleTransitionSettings", 0, {"mTransitionTime:float", "mTransitionStyleDummy:int"}, {4, 15, 20, 34, 46}});
  ExpectShape(GetMetaClassDescription<Z7EffectBinaryDataCg::ParameterLocation>(),
              {"Z7EffectBinaryDataCg::ParameterLocation", 0, {"mParameter:int", "mLocation:int"}, {}});
  ExpectShape(GetMetaClassDescription<Z7EffectBinaryDataCg::ParameterOffsets>(),
              {"Z7EffectBinaryDataCg::ParameterOffsets",
               0,
               {"mParameter:int", "mArrayIndex:int", "mOffsetCount:int", "mFirstOffset:int"},
               {}});
  ExpectShape(GetMetaClassDescription<Procedural_LookAt::Constraint>(),
              {"Procedural_LookAt::Constraint",
               0,
               {"mMaxLeftRight:float", "mMinLeftRight:float", "mMaxUp:float", "mMinUp:float",
                "mLeftRightFixedOffsset:float", "mUpDownFixedOffsset:float"},
               {}});
  ExpectShape(GetMetaClassDescription<Z7EffectBinaryData>(),
              {"Z7EffectBinaryData", 0, {"mPlatform:int", "mVariance:unsignedlong"}, {}});
  ExpectShape(GetMetaClassDescription<Z7VertexSampleDataBase>(),
              {"Z7VertexSampleDataBase", 0, {"mNumVerts:int", "mVertSize:int"}, {20}});

  // The exchange entry's types: eNote first, then eLine.
  MetaEnumDescription* names = GetMetaClassDescription<DlgNodeExchange::Entry>()->mpMembers->mpNext->mpEnumValues;
  // The second member is mType. Its value names are walked in stored order, so eNote (2) must come
  // before eLine (1); the list is not ordered by value.
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names->mpName, "eNote");
  EXPECT_EQ(names->mValue, 2);
  ASSERT_NE(names->mpNext, nullptr);
  EXPECT_STREQ(names->mpNext->mpName, "eLine");
  EXPECT_EQ(names->mpNext->mValue, 1);
  // The list ends after exactly two names.
  EXPECT_EQ(names->mpNext->mpNext, nullptr);
}

TEST(RegisteredTypes, FunctionTables) {
  // The two abstract bases have no constructor in their descriptions.
  EXPECT_EQ(GetMetaClassDescription<Z7EffectBinaryData>()->New(), nullptr);
  EXPECT_EQ(GetMetaClassDescription<Z7VertexSampleDataBase>()->New(), nullptr);

  // New gives the constraint its defaults. These are compared byte for byte as six consecutive
  // floats, in the member order that Descriptions checks: limits 30, -30, 35, -20 and both offsets
  // 0.
  auto* constraint =
      static_cast<Procedural_LookAt::Constraint*>(GetMetaClassDescription<Procedural_LookAt::Constraint>()->New());
  ASSERT_NE(constraint, nullptr);
  const float limits[] = {30, -30, 35, -20, 0, 0};
  EXPECT_EQ(std::memcmp(constraint, limits, sizeof limits), 0);
  // An object made by a description's New is given back through the same description's Delete.
  GetMetaClassDescription<Procedural_LookAt::Constraint>()->Delete(constraint);

  auto* idle = static_cast<IdleTransitionSettings*>(GetMetaClassDescription<IdleTransitionSettings>()->New());
  ASSERT_NE(idle, nullptr);
  // The defaults are a quarter-second transition and style 4.
  EXPECT_EQ(idle->mTransitionTime, 0.25f);
  EXPECT_EQ(idle->mTransitionStyle, 4);
  GetMetaClassDescription<IdleTransitionSettings>()->Delete(idle);

  // Through the abstract base: the complete object and its own type.
  MetaClassDescription* base = GetMetaClassDescription<Z7EffectBinaryData>();
  auto* data = new FxEffectData;
  // The base-subobject address and the base description go in. CastToConcrete rewrites both in
  // place to the complete object and FxEffectData's description, which come from
  // GetConcreteMetaClassDescription.
  void* object = static_cast<Z7EffectBinaryData*>(data);
  MetaClassDescription* type = base;
  base->CastToConcrete(&object, &type);
  EXPECT_EQ(object, static_cast<void*>(data));
  EXPECT_EQ(type, GetMetaClassDescription<FxEffectData>());
  // Deletion is given the base description and the base pointer, as for any object reached only
  // through the base.
  base->Delete(static_cast<Z7EffectBinaryData*>(data));
}

// Each call compares a value's stream form with the named fixture from the Python writer. The
// Constraint call also passes an all-zero Constraint.
TEST(RegisteredTypes, StreamFormsAgainstPython) {
  // Intrinsic types are registered before any stream is written or read.
  EnsureIntrinsics();
  ExpectStreamFixture("text-alignment", TextAlignmentType{16});
  ExpectStreamFixture("light-type", LightType{6});
  ExpectStreamFixture("exchange-entry", DlgNodeExchange::Entry{12, DlgNodeExchange::Entry::eNote});
  ExpectStreamFixture("parameter-location", Z7EffectBinaryDataCg::ParameterLocation{3, 9});
  ExpectStreamFixture("parameter-offsets", Z7EffectBinaryDataCg::ParameterOffsets{1, 2, 3, 4});
  ExpectStreamFixture("constraint", Procedural_LookAt::Constraint{30, -30, 35, -20, 1.5f, -2.5f},
                      Procedural_LookAt::Constraint{0, 0, 0, 0, 0, 0});

  // The style is stored through the dummy and comes back as the style.
  IdleTransitionSettings idle, readIdle;
  idle.mTransitionTime = 0.5f;
  idle.mTransitionStyle = 7;
  // The dummy gets 99, unlike the style. Both sides end with style 7, so the stored value follows
  // mTransitionStyle, and writing leaves the source's style as it was.
  idle.mTransitionStyleDummy = 99;
  ExpectStreamFixture("idle-transition", &idle, &readIdle, GetMetaClassDescription<IdleTransitionSettings>());
  EXPECT_EQ(idle.mTransitionStyle, 7);
  EXPECT_EQ(readIdle.mTransitionStyle, 7);
  EXPECT_EQ(readIdle.mTransitionTime, 0.5f);

  // Both objects are streamed as Z7EffectBinaryData through the base description, so the fixture
  // holds mPlatform and mVariance. The variance value has its top bit set.
  FxEffectData effect, readEffect;
  effect.mPlatform = 2;
  effect.mVariance = 0xDEADBEEF;
  ExpectStreamFixture("effect-data", static_cast<Z7EffectBinaryData*>(&effect),
                      static_cast<Z7EffectBinaryData*>(&readEffect), GetMetaClassDescription<Z7EffectBinaryData>());

  // Reading replaces the old vertex data (given back to the allocator).
  HeapSamples samples(2), readSamples(1, 8, 50.0f);
  // samples holds two 12-byte vertices (floats 1 to 6), and readSamples a one-vertex 8-byte block
  // from 50. Element 5 reading 6.0 shows the old block was replaced by the full 24 bytes.
  ExpectStreamFixture("vertex-samples", &samples, &readSamples, GetMetaClassDescription<Z7VertexSampleDataBase>());
  EXPECT_EQ(static_cast<float*>(readSamples.mpData)[5], 6.0f);
  // readNone starts with three vertices. After reading a record with no data its pointer is null,
  // so an empty record clears the old block.
  HeapSamples none, readNone(3);
  ExpectStreamFixture("vertex-samples-empty", &none, &readNone, GetMetaClassDescription<Z7VertexSampleDataBase>());
  EXPECT_EQ(readNone.mpData, nullptr);
}

TEST(RegisteredTypes, TextForms) {
  // Runs eMetaOperation_FromString on the value's own type with a String of the text, and returns
  // the operation's answer.
  auto fromText = [](auto& value, const char* text) {
    String source = text;
    return PerformMetaOperation(&value, GetMetaClassDescription<std::remove_reference_t<decltype(value)>>(), nullptr,
                                eMetaOperation_FromString, &source);
  };
  // Alignment names are matched exactly. Each case starts at -1, so a value left unset would show.
  const struct {
    const char* mpText;
    int32_t mValue;
  } alignments[] = {{"Centered", 2}, {"Left Justified", 1}, {"Right Justified", 4},
                    {"Top", 8},      {"Middle", 16},        {"Bottom", 32},
                    {"None", 0}};
  for (const auto& a : alignments) {
    TextAlignmentType t{-1};
    EXPECT_EQ(fromText(t, a.mpText), eMetaOpDone);
    EXPECT_EQ(t.mAlignmentType, a.mValue) << a.mpText;
  }
  {
    // Lowercase "centered" matches no alignment. The answer is still done, the value keeps 16, and
    // one level-0 console line quotes the text.
    ConsoleCapture console;
    TextAlignmentType t{16};
    EXPECT_EQ(fromText(t, "centered"), eMetaOpDone);
    EXPECT_EQ(t.mAlignmentType, 16);
    ASSERT_EQ(console.Lines().size(), 1u);
    EXPECT_EQ(console.Lines()[0].text, "Attempt to set unknown text alignment type \"centered\"\n");
    EXPECT_EQ(console.Lines()[0].level, 0);
  }

  // Light names match regardless of case, so "DIRECTIONAL" gives 0. The partial name "Spot" and
  // the empty string fail and leave the starting 9.
  const struct {
    const char* mpText;
    int mAnswer;
    int32_t mValue;
  } lights[] = {{"spot light multiply", eMetaOpDone, 6},
                {"DIRECTIONAL", eMetaOpDone, 0},
                {"Point Light Simple", eMetaOpDone, 7},
                {"Point casting shadows", eMetaOpDone, 4},
                {"Spot", eMetaOpFailed, 9},
                {"", eMetaOpFailed, 9}};
  ConsoleCapture console;
  for (const auto& l : lights) {
    LightType t{9};
    EXPECT_EQ(fromText(t, l.mpText), l.mAnswer) << l.mpText;
    EXPECT_EQ(t.mLightType, l.mValue) << l.mpText;
  }
  // Unlike alignments, failed light names print nothing to the console.
  EXPECT_TRUE(console.Lines().empty());
}

TEST(RegisteredTypes, IdleTransitionOperations) {
  MetaClassDescription* type = GetMetaClassDescription<IdleTransitionSettings>();
  IdleTransitionSettings idle;
  ConsoleCapture console;
  // The state operation leaves the CRC as given. It prints one "State after" line per member type,
  // int and float, each showing 0x12345678 in decimal, 305419896.
  ObjectStateRecord state{0x12345678, true};
  EXPECT_EQ(PerformMetaOperation(&idle, type, nullptr, eMetaOperation_ObjectState, &state), eMetaOpDone);
  EXPECT_EQ(state.mCrc, 0x12345678u);
  EXPECT_EQ(CountLines(console, "State after - int - 305419896"), 1);
  EXPECT_EQ(CountLines(console, "State after - float - 305419896"), 1);
  // Each of these operations succeeds with a null argument.
  for (int id : {kMetaOperation4, kMetaOperation34, kMetaOperation46})
    EXPECT_EQ(PerformMetaOperation(&idle, type, nullptr, id, nullptr), eMetaOpDone);
}

// Vertex-data sizes a stream cannot hold are refused: the stream's error
// flag, a record without data (old data given back) and failure.
TEST(RegisteredTypes, VertexSamplesRefuseBadSizes) {
  EnsureIntrinsics();
  // The version CRC goes into the hand-built header, so the stream is accepted up to the counts.
  const uint32_t crc = GetMetaClassDescription<Z7VertexSampleDataBase>()->GetSerializedVersionInfo()->mVersionCrc;
  // Layout: "ERTM", version 1, the 8 raw bytes of the type hash, the CRC, then the vertex count,
  // vertex size and data. That is 20 bytes before the counts, so substr(0, 22) ends two bytes into
  // the vertex count.
  auto stream = [&](int32_t verts, int32_t size, const std::string& data) {
    return "ERTM" + U32(1) +
           std::string(reinterpret_cast<const char*>(&GetMetaClassDescription<Z7VertexSampleDataBase>()->mTypeHash),
                       8) +
           U32(crc) + U32(uint32_t(verts)) + U32(uint32_t(size)) + data;
  };
  // 0x10000 × 0x10000 = 2^32 does not fit 32 bits. Three vertices of 12 bytes need 36 bytes but
  // only 24 follow. The largest counts come with no data at all.
  const struct {
    const char* mpCase;
    std::string mStream;
    bool mAllocator;
  } cases[] = {
      {"negative count", stream(-1, 12, std::string(24, 'x')), true},
      {"negative size", stream(2, -12, std::string(24, 'x')), true},
      {"product past 32 bits", stream(0x10000, 0x10000, std::string(24, 'x')), true},
      {"past the end", stream(3, 12, std::string(24, 'x')), true},
      {"beyond the limit", stream(0x7FFFFFFF, 0x7FFFFFFF, ""), true},
      {"cut in the counts", stream(2, 12, "").substr(0, 22), true},
      {"no allocator", stream(2, 12, std::string(24, 'x')), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpCase);
    // Each case starts with a real 12-byte block, so the record can be seen to give old data back.
    // For "no allocator" that block is freed first and both pointers cleared, leaving the read
    // nothing to allocate with.
    HeapSamples samples(1);
    if (!c.mAllocator) {
      samples.mHeap.Free(samples.mpData);
      samples.mpData = nullptr;
      samples.mpAllocator = nullptr;
    }
    // Every refusal fails, sets the stream's error flag, and leaves no data and no vertices.
    ReadOutcome r = ReadRoot(c.mStream, samples);
    EXPECT_EQ(r.mResult, eMetaOpFailed);
    EXPECT_TRUE(r.mFlags & MetaStream::kFlagError);
    EXPECT_EQ(samples.mpData, nullptr);
    EXPECT_EQ(samples.mNumVerts, 0);
  }
  // Two 12-byte vertices need exactly the 24 bytes supplied, so this read succeeds byte for byte.
  HeapSamples exact;
  ReadOutcome r = ReadRoot(stream(2, 12, std::string(24, 'x')), exact);
  EXPECT_EQ(r.mResult, eMetaOpDone);
  EXPECT_EQ(std::string(static_cast<const char*>(exact.mpData), 24), std::string(24, 'x'));

  // A record whose counts claim data it does not hold cannot be written.
  HeapSamples claims;
  // Four vertices are claimed with no block behind them. Writing through SerializeVertexSampleData
  // fails and marks the stream.
  claims.mNumVerts = 4;
  FileMemory out;
  MetaStream s;
  s.ReadHeader(&out, eMetaStreamMode_Write);
  EXPECT_EQ(SerializeVertexSampleData(&claims, GetMetaClassDescription<Z7VertexSampleDataBase>(), nullptr, &s),
            eMetaOpFailed);
  EXPECT_TRUE(s.HasError());
  // The stream is closed before the memory it writes into.
  s.Close();
  out.Close();
}

} // namespace
