// The descriptions of the core value types: their shape, their stream forms
// against the independent Python writer, text, equivalence, conversion and
// function tables, and the refusal of bad stored buffer sizes.
#include "TypeFixtures.h"
#include "core/BinaryBuffer.h"
#include "core/Color.h"
#include "core/Flags.h"
#include "core/Quaternion.h"
#include "core/Rect.h"
#include "core/UID.h"
#include "core/Vector.h"
#include "meta/MetaDefaultOperations.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace metatest;

using testsupport::U32;

// A plain stream without classes, around body.
std::string BareStream(const std::string& body) { return "ERTM" + U32(0) + body; }

// Copies the bytes into a fresh BinaryBuffer through SetData. The size is taken from the
// std::string length rather than a terminator, so embedded zero bytes are kept.
BinaryBuffer BufferOf(const std::string& bytes) {
  BinaryBuffer b;
  b.SetData(int32_t(bytes.size()), bytes.data());
  return b;
}

// Yields an empty string when the buffer holds no block, so a buffer emptied by a refused read
// compares equal to "". Otherwise it copies exactly mDataSize bytes.
std::string BytesOf(const BinaryBuffer& b) {
  return b.mpData ? std::string(reinterpret_cast<const char*>(b.mpData), size_t(b.mDataSize)) : std::string();
}

// Every blocking rule of the core types in one class.
struct FxMathHolder {
  static constexpr char kMetaTypeName[] = "struct FxMathHolder";
  Vector3 mPosition;
  Quaternion mRotation;
  Color mTint;
  Polar mAim;
  Transform mPlacement;
  Flags mFlags;
  BinaryBuffer mBytes;
  Vector2 mSize;

  static void InitMetaClassDescription(MetaClassDescription& d) {
    // The entries are static so they outlive this call. The array length must match the eight
    // members passed below.
    static MetaMemberDescription m[8];
    DescribeMembers(d, m,
                    {METATEST_MEMBER(FxMathHolder, mPosition), METATEST_MEMBER(FxMathHolder, mRotation),
                     METATEST_MEMBER(FxMathHolder, mTint), METATEST_MEMBER(FxMathHolder, mAim),
                     METATEST_MEMBER(FxMathHolder, mPlacement), METATEST_MEMBER(FxMathHolder, mFlags),
                     METATEST_MEMBER(FxMathHolder, mBytes), METATEST_MEMBER(FxMathHolder, mSize)});
  }
};

// Each component differs, so swapped fields show up in stream and text forms. It is not of unit
// length (squares sum to 1.0625), and later checks still expect it back unchanged.
const Quaternion kQuat(0.0f, 0.5f, -0.5f, 0.75f);

TEST(CoreTypeMeta, Descriptions) {
  // Vector2, Vector3, Quaternion and Color carry both flags. Flags carries only NoBlock, while
  // Polar, Transform, the UID types, BinaryBuffer and Rect carry neither.
  const uint32_t loose = MetaFlag_NoBlock | MetaFlag_Intrinsic;
  // Each expected shape gives the name, the flag word, the members as "name:type", then a list of
  // numbers.
  ExpectShape(GetMetaClassDescription<Vector2>(), {"Vector2", loose, {"x:float", "y:float"}, {9}});
  ExpectShape(GetMetaClassDescription<Vector3>(),
              {"Vector3", loose, {"x:float", "y:float", "z:float"}, {9, 10, 20, 23}});
  ExpectShape(GetMetaClassDescription<Quaternion>(),
              {"Quaternion", loose, {"x:float", "y:float", "z:float", "w:float"}, {9, 10, 20, 23}});
  ExpectShape(GetMetaClassDescription<Polar>(), {"Polar", 0, {"mR:float", "mTheta:float", "mPhi:float"}, {9, 10, 23}});
  ExpectShape(GetMetaClassDescription<Transform>(), {"Transform", 0, {"mRot:Quaternion", "mTrans:Vector3"}, {10, 23}});
  ExpectShape(GetMetaClassDescription<Color>(),
              {"Color", loose, {"r:float", "g:float", "b:float", "a:float"}, {9, 10, 23}});
  ExpectShape(GetMetaClassDescription<Flags>(), {"Flags", MetaFlag_NoBlock, {"mFlags:int"}, {4, 6}});
  ExpectShape(GetMetaClassDescription<UID::Generator>(), {"UID::Generator", 0, {"miNextUniqueID:int"}, {}});
  ExpectShape(GetMetaClassDescription<UID::Owner>(), {"UID::Owner", 0, {"miUniqueID:int:32"}, {}});
  ExpectShape(GetMetaClassDescription<BinaryBuffer>(), {"BinaryBuffer", 0, {"mDataSize:int"}, {20}});
  ExpectShape(GetMetaClassDescription<Rect>(), {"Rect", 0, {"left:int", "right:int", "top:int", "bottom:int"}, {}});
  // The recorded instance size must equal the C++ size of the type.
  EXPECT_EQ(GetMetaClassDescription<Transform>()->mInstanceSize, sizeof(Transform));
  // The type hash is the CRC of the symbol made from the bare name "UID::Owner".
  EXPECT_EQ(GetMetaClassDescription<UID::Owner>()->mTypeHash, MakeSymbol("UID::Owner").GetCRC());
}

TEST(CoreTypeMeta, StreamFormsAgainstPython) {
  EnsureIntrinsics();
  ExpectStreamFixture("vector2", Vector2(1.5f, -2.0f));
  ExpectStreamFixture("vector3", Vector3(1.5f, -2.25f, 3.0f));
  ExpectStreamFixture("quaternion", kQuat);
  ExpectStreamFixture("polar", Polar(2.0f, 0.25f, -0.5f));
  ExpectStreamFixture("transform", Transform(kQuat, Vector3(1.0f, 2.0f, -3.0f)));
  ExpectStreamFixture("color", Color(1.0f, 0.5f, 0.25f, 0.75f));
  ExpectStreamFixture("flags", Flags{0x12345});
  UID::Generator generator;
  generator.miNextUniqueID = 42;
  ExpectStreamFixture("generator", generator);
  UID::Owner owner;
  owner.miUniqueID = 7;
  ExpectStreamFixture("owner", owner);
  ExpectStreamFixture("rect", Rect{1, 2, 3, -4});
  // Nine bytes, with embedded zero bytes and a high byte; BufferOf sizes the buffer from the
  // std::string length, so none of them is dropped.
  ExpectStreamFixture("buffer", BufferOf(std::string("\0\1binary\xff", 9)));
  // Reading an empty buffer into one that holds data frees the old block
  // (the leak checker sees it otherwise) and leaves no data.
  BinaryBuffer held = BufferOf("old data");
  // The third argument is the object read into. It starts out holding "old data", so the read must
  // replace that block with nothing.
  ExpectStreamFixture("empty-buffer", BinaryBuffer(), held);
  // The empty buffer's fixture body is only a four-byte zero size, with no data bytes after it.
  EXPECT_EQ(TypeFixture("empty-buffer"), BareStream(U32(0)));

  DCArray<Color> colors;
  colors.Append(Color::Black);
  colors.Append(Color(0.25f, 0.5f, 0.75f, 1.0f));
  ExpectStreamFixture("colors", colors);
  DCArray<Transform> transforms;
  // A default Transform sits beside a set one, so the default rotation and translation are
  // compared too.
  transforms.Append(Transform());
  transforms.Append(Transform(kQuat, Vector3(4.0f, 5.0f, 6.0f)));
  ExpectStreamFixture("transforms", transforms);
  DCArray<Vector2> vectors;
  for (Vector2 v : {Vector2(1.0f, 2.0f), Vector2(-3.0f, 0.5f), Vector2()}) vectors.Append(v);
  ExpectStreamFixture("vectors2", vectors);

  FxMathHolder holder, fresh;
  holder.mPosition = Vector3(1.5f, -2.25f, 3.0f);
  holder.mRotation = kQuat;
  holder.mTint = Color(1.0f, 0.5f, 0.25f, 0.75f);
  holder.mAim = Polar(2.0f, 0.25f, -0.5f);
  holder.mPlacement = Transform(kQuat, Vector3(1.0f, 2.0f, -3.0f));
  holder.mFlags.mFlags = 5;
  // Three bytes without a terminator are stored.
  holder.mBytes.SetData(3, "abc");
  holder.mSize = Vector2(8.0f, 9.0f);
  // Pointers are passed here, so the description is given explicitly. The stream is read back into
  // fresh, a default-built holder.
  ExpectStreamFixture("holder", &holder, &fresh, GetMetaClassDescription<FxMathHolder>());
}

TEST(CoreTypeMeta, TextForms) {
  // The output starts as "kept", so a type that writes no text leaves it visible. The expected
  // answer defaults to done.
  auto toText = [](auto value, int answer = eMetaOpDone) {
    String out = "kept";
    EXPECT_EQ(PerformMetaOperation(&value, GetMetaClassDescription<decltype(value)>(), nullptr, eMetaOperation_ToString,
                                   &out),
              answer);
    return std::string(out.c_str());
  };
  // Components are written with six decimal places and joined by commas, with no spaces.
  EXPECT_EQ(toText(Vector3(1.0f, 2.5f, -3.0f)), "1.000000,2.500000,-3.000000");
  EXPECT_EQ(toText(Quaternion(0.0f, 0.0f, 0.0f, 1.0f)), "0.000000,0.000000,0.000000,1.000000");
  EXPECT_EQ(toText(Polar(1.0f, 0.5f, -0.25f)), "1.000000,0.500000,-0.250000");
  EXPECT_EQ(toText(Color(1.0f, 0.5f, 0.0f, 1.0f)), "1.000000,0.500000,0.000000,1.000000");
  // Transform answers done yet writes nothing, leaving "kept". Vector2 below answers failed
  // instead.
  EXPECT_EQ(toText(Transform(kQuat, Vector3(1.0f, 2.0f, 3.0f))), "kept");
  EXPECT_EQ(toText(Vector2(), eMetaOpFailed), "kept"); // no text form of its own

  auto fromText = [](auto value, const char* text) {
    String source = text;
    EXPECT_EQ(PerformMetaOperation(&value, GetMetaClassDescription<decltype(value)>(), nullptr,
                                   eMetaOperation_FromString, &source),
              eMetaOpDone);
    return value;
  };
  // Missing trailing components repeat the last one parsed: "1,2" gives (1,2,2), and "5" fills all
  // three. An empty text gives zeros.
  EXPECT_EQ(fromText(Vector3(9, 9, 9), "5"), Vector3(5, 5, 5));
  EXPECT_EQ(fromText(Vector3(9, 9, 9), "1,2"), Vector3(1, 2, 2));
  EXPECT_EQ(fromText(Vector3(9, 9, 9), ""), Vector3(0, 0, 0));
  // Spaces around numbers and exponent notation are accepted.
  EXPECT_EQ(fromText(Quaternion(), " -1.5e1, 2 ,3,4"), Quaternion(-15, 2, 3, 4));
  // Following the repeat rule, "1,0,0" copies the last 0 into alpha, so alpha becomes 0 rather
  // than staying at its default.
  EXPECT_EQ(fromText(Color(), "1,0,0"), Color(1, 0, 0, 0));
  // An unreadable component becomes 0, and parsing carries on with the next one.
  Polar p = fromText(Polar(), "0.5,x,2");
  EXPECT_EQ(p.mR, 0.5f);
  EXPECT_EQ(p.mTheta, 0.0f);
  EXPECT_EQ(p.mPhi, 2.0f);
  // Transform reports done for text input but keeps both its rotation and its translation.
  Transform t = fromText(Transform(kQuat, Vector3(1, 2, 3)), "0,0,0,1");
  EXPECT_EQ(t.mRot, kQuat);
  EXPECT_EQ(t.mTrans, Vector3(1, 2, 3));
}

TEST(CoreTypeMeta, Equivalence) {
  auto expect = [](auto a, auto b, bool equal) {
    // The record starts with the opposite of the expected answer, so a handler that never writes
    // mbEqual fails the check.
    EquivalenceRecord record{!equal, &b};
    EXPECT_EQ(
        PerformMetaOperation(&a, GetMetaClassDescription<decltype(a)>(), nullptr, eMetaOperation_Equivalence, &record),
        eMetaOpDone);
    EXPECT_EQ(record.mbEqual, equal) << GetMetaClassDescription<decltype(a)>()->GetTypeName().c_str();
  };
  // Small float differences pass: Vector2 treats 0.0009 as equal and 0.001 as unequal. Quaternion
  // and Color below treat even 1e-30 or a 0.001 alpha step as different.
  expect(Vector2(0, 0), Vector2(0.0009f, 0), true);
  expect(Vector2(0, 0), Vector2(0.001f, 0), false);
  expect(Vector3(1, 1, 1), Vector3(1.00005f, 1, 1), true);
  expect(Vector3(1, 1, 1), Vector3(1.0002f, 1, 1), false);
  expect(kQuat, kQuat, true);
  expect(Quaternion(0, 0, 0, 1), Quaternion(0, 0, 1e-30f, 1), false);
  expect(Polar(1, 2, 3), Polar(1.000001f, 2, 3), true);
  expect(Polar(1, 2, 3), Polar(1.00001f, 2, 3), false);
  expect(Color::Red, Color(1, 0, 0, 1), true);
  expect(Color::Red, Color(1, 0, 0, 0.999f), false);
}

TEST(CoreTypeMeta, FlagsConversion) {
  EnsureIntrinsics();
  MetaClassDescription* type = GetMetaClassDescription<Flags>();
  Flags flags{9};
  int five = 5;
  // An int source copies straight into the flag word, so 9 becomes 5.
  ConvertFromRecord fromInt{&five, GetMetaClassDescription<int>()};
  EXPECT_EQ(PerformMetaOperation(&flags, type, nullptr, eMetaOperation_ConvertFrom, &fromInt), eMetaOpDone);
  EXPECT_EQ(flags.mFlags, 5);
  float two = 2.0f;
  ConvertFromRecord fromFloat{&two, GetMetaClassDescription<float>()};
  ConsoleCapture console;
  // A float source is refused. The word stays 5 and nothing is printed.
  EXPECT_EQ(PerformMetaOperation(&flags, type, nullptr, eMetaOperation_ConvertFrom, &fromFloat), eMetaOpFailed);
  EXPECT_EQ(flags.mFlags, 5);
  EXPECT_TRUE(console.Lines().empty());
  EXPECT_EQ(PerformMetaOperation(&flags, type, nullptr, 4, nullptr), eMetaOpDone);
  // And back: int takes a flag word's value.
  int word = 0;
  // The reverse direction: int's own conversion accepts a Flags source.
  ConvertFromRecord fromFlags{&flags, type};
  EXPECT_EQ(
      PerformMetaOperation(&word, GetMetaClassDescription<int>(), nullptr, eMetaOperation_ConvertFrom, &fromFlags),
      eMetaOpDone);
  EXPECT_EQ(word, 5);
}

TEST(CoreTypeMeta, UniqueIdFunctionTables) {
  MetaClassDescription* generatorType = GetMetaClassDescription<UID::Generator>();
  auto* made = static_cast<UID::Generator*>(generatorType->New());
  ASSERT_NE(made, nullptr);
  // The first call returns 1 and advances the generator, which is why the copy below holds 2.
  EXPECT_EQ(made->GetNextUniqueID(true), 1);
  alignas(UID::Generator) unsigned char place[sizeof(UID::Generator)];
  // CopyConstruct builds into raw aligned storage. That copy is therefore ended with Destroy,
  // while the one from New is ended with Delete.
  generatorType->CopyConstruct(place, made);
  auto* copy = reinterpret_cast<UID::Generator*>(place);
  EXPECT_EQ(copy->miNextUniqueID, 2);
  void* object = copy;
  MetaClassDescription* found = nullptr;
  // Casting to the concrete type leaves the pointer as it was and reports the generator's own
  // description.
  generatorType->CastToConcrete(&object, &found);
  EXPECT_EQ(found, generatorType);
  EXPECT_EQ(object, copy);
  generatorType->Destroy(copy);
  generatorType->Delete(made);

  MetaClassDescription* ownerType = GetMetaClassDescription<UID::Owner>();
  auto* owner = static_cast<UID::Owner*>(ownerType->New());
  ASSERT_NE(owner, nullptr);
  // A newly made owner starts with the invalid id.
  EXPECT_EQ(owner->miUniqueID, UID::InvalidID());
  EXPECT_EQ(owner->GetConcreteMetaClassDescription(), ownerType);
  ownerType->Delete(owner);
}

// Stored sizes that the stream cannot hold are refused: the stream's error
// flag, an empty buffer (the old block freed) and failure.
TEST(CoreTypeMeta, BinaryBufferRefusesBadSizes) {
  EnsureIntrinsics();
  // The cases are: a size word that is negative as a signed 32-bit value; sizes of 4 and
  // 0x7FFFFFFF with only three bytes behind them; and a stream that ends two bytes into the size
  // word.
  const struct {
    const char* mpCase;
    std::string mBody;
  } cases[] = {
      {"negative", U32(uint32_t(-1)) + "abc"},
      {"past the end", U32(4) + "abc"},
      {"largest", U32(0x7FFFFFFF) + "abc"},
      {"cut size", std::string("\x02\x00", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpCase);
    // Each case starts from a buffer holding data, so the refusal must also free that block.
    BinaryBuffer buffer = BufferOf("held before");
    ReadOutcome r = ReadRoot(BareStream(c.mBody), buffer);
    EXPECT_EQ(r.mResult, eMetaOpFailed);
    EXPECT_TRUE(r.mFlags & MetaStream::kFlagError);
    EXPECT_EQ(buffer.mpData, nullptr);
    EXPECT_EQ(buffer.mDataSize, 0);
  }
  BinaryBuffer exact;
  // A size that matches the bytes present is read normally.
  ReadOutcome r = ReadRoot(BareStream(U32(3) + "abc"), exact);
  EXPECT_EQ(r.mResult, eMetaOpDone);
  EXPECT_EQ(BytesOf(exact), "abc");

  // Arrays of raw vectors are bounded by their elements' stream size.
  DCArray<Vector3> vectors;
  // Two Vector3 elements need 24 bytes (three four-byte floats each), but only 12 follow. The
  // count is refused and the array stays empty.
  r = ReadRoot(BareStream(U32(2) + std::string(12, '\0')), vectors);
  EXPECT_TRUE(r.mFlags & MetaStream::kFlagError);
  EXPECT_EQ(vectors.mSize, 0);
}

TEST(CoreTypeMeta, ColourArraysMakeOpaqueBlack) {
  DCArray<Color> colors;
  // Resize, AddElement with no value and SetElement with no value all give opaque black.
  // SetElement also overwrites the red added at index 3, so all four compare equal to
  // Color::Black.
  colors.Resize(2);
  colors.AddElement(1, nullptr, nullptr, GetMetaClassDescription<Color>());
  const Color red = Color::Red;
  colors.AddElement(3, nullptr, &red, GetMetaClassDescription<Color>());
  colors.SetElement(3, nullptr, nullptr, nullptr);
  ASSERT_EQ(colors.mSize, 4);
  for (const Color& c : colors) EXPECT_EQ(c, Color::Black);
  DCArray<Transform> transforms;
  transforms.Resize(1);
  // Resizing a Transform array gives each new element the identity rotation.
  EXPECT_EQ(transforms[0].mRot, Quaternion::Identity);
}

// What is made by type (a new property key, a value read into a fresh
// object) starts as opaque black and as the unit direction, not as zeros.
TEST(CoreTypeMeta, MadeColoursAndDirectionsStartAtTheirDefaults) {
  MetaClassDescription* colorType = GetMetaClassDescription<Color>();
  Color placed(0.5f, 0.5f, 0.5f, 0.5f);
  // Construct on an existing grey object resets it to opaque black rather than leaving or zeroing
  // its fields.
  colorType->Construct(&placed);
  EXPECT_EQ(placed, Color::Black);
  auto* made = static_cast<Color*>(colorType->New());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(*made, Color::Black);
  colorType->Delete(made);

  MetaClassDescription* polarType = GetMetaClassDescription<Polar>();
  Polar aim(3.0f, 2.0f, 1.0f);
  // Polar construction gives radius 1 with both angles 0, whatever the object held before.
  polarType->Construct(&aim);
  EXPECT_EQ(std::vector<float>({aim.mR, aim.mTheta, aim.mPhi}), std::vector<float>({1.0f, 0.0f, 0.0f}));
  auto* direction = static_cast<Polar*>(polarType->New());
  ASSERT_NE(direction, nullptr);
  EXPECT_EQ(std::vector<float>({direction->mR, direction->mTheta, direction->mPhi}),
            std::vector<float>({1.0f, 0.0f, 0.0f}));
  polarType->Delete(direction);
}

} // namespace
