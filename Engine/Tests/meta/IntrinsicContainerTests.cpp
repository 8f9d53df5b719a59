/*
 * Exercises intrinsic types and containers through PerformMetaOperation. For intrinsics it covers
 * text conversion both ways, equivalence, three-way comparison, conversion between types and
 * checksums. For containers it covers stream forms, the limits a reader puts on counts taken from
 * a stream, how a failed element ends a read, equivalence, checksums, and which members and
 * operations each container's description carries. ToText, FromText, Equal, Compare, StoredBody
 * and ReadBody each wrap one operation, so every assertion reads as a value in and a value out.
 * Each test calls EnsureIntrinsics first so the intrinsic descriptions exist.
 */
#include "MetaTestTypes.h"
#include "core/Flags.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/SerializedVersionInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <zlib.h>

namespace {

using namespace metatest;

// Reports the description of the engine's flag word.
struct FlagsProbe {
  static constexpr char kMetaTypeName[] = "struct Flags";
  // A single 32-bit field laid out like the Flags value the conversion test passes in.
  int32_t mFlags;
};

template <class T>
String ToText(T value) {
  // Starts as "unchanged" so that a type with no ToString handler shows nothing was written.
  String out("unchanged");
  PerformMetaOperation(&value, GetMetaClassDescription<T>(), nullptr, eMetaOperation_ToString, &out);
  return out;
}

template <class T>
T FromText(const char* text, T start = T()) {
  String source(text);
  // Parses into start, so a type with no FromString gives start back, as with uint64_t: "5" from 9
  // gives 9.
  PerformMetaOperation(&start, GetMetaClassDescription<T>(), nullptr, eMetaOperation_FromString, &source);
  return start;
}

TEST(Intrinsics, TextForms) {
  EnsureIntrinsics();
  EXPECT_EQ(ToText(true), "True");
  EXPECT_EQ(ToText(false), "False");
  EXPECT_EQ(ToText(-1), "-1");
  // Both print as signed 32-bit values: 4294967295 prints as -1, and ULong32 4000000000 prints as
  // 4000000000 − 2^32 = -294967296.
  EXPECT_EQ(ToText(4294967295u), "-1");
  EXPECT_EQ(ToText(Long32(-7)), "-7");
  EXPECT_EQ(ToText(ULong32(4000000000u)), "-294967296");
  EXPECT_EQ(ToText<unsigned char>(200), "200");
  EXPECT_EQ(ToText<unsigned short>(65535), "65535");
  // Floats print with six decimals.
  EXPECT_EQ(ToText(0.1f), "0.100000");
  EXPECT_EQ(ToText(-std::numeric_limits<float>::infinity()), "-inf");
  EXPECT_EQ(ToText(~uint64_t(0)), "18446744073709551615");
  EXPECT_EQ(ToText(String("text")), "text");
  EXPECT_EQ(ToText(DebugString("debug")), "debug");
  // No ToString: the default leaves the text.
  EXPECT_EQ(ToText('c'), "unchanged");
  EXPECT_EQ(ToText(short(3)), "unchanged");
  EXPECT_EQ(ToText(2.0), "unchanged");
  // Symbol's ToString writes an empty text rather than leaving it, and SymbolToString reports
  // success with the same empty text.
  EXPECT_EQ(ToText(Symbol("name")), "");
  String viaSymbol("x");
  EXPECT_TRUE(SymbolToString(Symbol("name"), viaSymbol));
  EXPECT_EQ(viaSymbol, "");

  // Only these spellings read as true.
  for (const char* t : {"true", "1", "True", "TRUE", "t", "T"}) EXPECT_TRUE(FromText<bool>(t, false)) << t;
  // Other text, even text that only differs in case or has a leading space, reads as false,
  // overwriting a true start.
  for (const char* t : {"yes", "tRUE", " true", ""}) EXPECT_FALSE(FromText<bool>(t, true)) << t;
  // Leading digits are read and the rest is ignored; empty text gives 0; leading spaces are
  // skipped.
  EXPECT_EQ(FromText<int>("12abc"), 12);
  EXPECT_EQ(FromText<int>(""), 0);
  EXPECT_EQ(FromText<int>("  -42"), -42);
  // A value too large for int gives INT32_MAX.
  EXPECT_EQ(FromText<int>("99999999999"), INT32_MAX);
  // "-1" wraps to all ones for unsigned int.
  EXPECT_EQ(FromText<unsigned int>("-1"), 0xFFFFFFFFu);
  EXPECT_EQ(uint32_t(FromText<ULong32>("4294967295")), 0xFFFFFFFFu);
  // For ULong32, 2^32 gives 2^32 − 1, as does "-1".
  EXPECT_EQ(uint32_t(FromText<ULong32>("4294967296")), 0xFFFFFFFFu);
  EXPECT_EQ(uint32_t(FromText<ULong32>("-1")), 0xFFFFFFFFu);
  EXPECT_EQ(uint32_t(FromText<ULong32>("17x")), 17u);
  EXPECT_EQ(FromText<float>("1.25e1"), 12.5f);
  EXPECT_EQ(FromText<uint64_t>("5", 9), 9u);
  EXPECT_EQ(FromText<String>("copied"), "copied");
  // Reading text into a Symbol ignores case.
  EXPECT_EQ(FromText<Symbol>("ABC"), Symbol("abc"));
  EXPECT_EQ(FromText<DebugString>("kept"), "kept");
}

template <class T>
bool Equal(T a, T b) {
  // Starts at false, so only a handler can report equality.
  EquivalenceRecord r{false, &b};
  PerformMetaOperation(&a, GetMetaClassDescription<T>(), nullptr, eMetaOperation_Equivalence, &r);
  return r.mbEqual;
}

template <class T>
std::string Compare(T a, T b) {
  ComparisonRecord r{};
  r.mpOther = &b;
  PerformMetaOperation(&a, GetMetaClassDescription<T>(), nullptr, eMetaOperation_Comparison, &r);
  // Builds "<", "=" or ">" from the three flags. An empty string means none was set, as for NaN.
  return std::string(r.mbLess ? "<" : "") + (r.mbEqual ? "=" : "") + (r.mbGreater ? ">" : "");
}

TEST(Intrinsics, EquivalenceComparisonAndConversion) {
  EnsureIntrinsics();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Equivalence sets 0.0 and -0.0 apart and calls NaN equal to itself, while Comparison below does
  // the reverse: "=" for the zeros and no order for NaN.
  EXPECT_FALSE(Equal(0.0f, -0.0f));
  EXPECT_TRUE(Equal(nan, nan));
  EXPECT_TRUE(Equal(String("same"), String("same")));
  EXPECT_FALSE(Equal(String("same"), String("Same")));
  // Symbols compare equal whatever their case.
  EXPECT_TRUE(Equal(Symbol("Name"), Symbol("NAME")));
  EXPECT_FALSE(Equal(2.5, 2.25));

  EXPECT_EQ(Compare(nan, nan), "");
  EXPECT_EQ(Compare(0.0f, -0.0f), "=");
  // char compares as signed, so -1 < 1. unsigned char and ULong32 compare as unsigned, so 255 > 1
  // and 0xFFFFFFFE > 1.
  EXPECT_EQ(Compare(char(-1), char(1)), "<");
  EXPECT_EQ(Compare<unsigned char>(255, 1), ">");
  EXPECT_EQ(Compare(short(-2), short(1)), "<");
  EXPECT_EQ(Compare(-2, 1), "<");
  EXPECT_EQ(Compare(Long32(-2), Long32(1)), "<");
  EXPECT_EQ(Compare(ULong32(0xFFFFFFFEu), ULong32(1)), ">");
  EXPECT_EQ(Compare(1.5, 1.5), "=");

  auto convert = [](auto& to, const auto& from) {
    // Passes the source's address and its description, taken from the source's own type.
    ConvertFromRecord r{&from, GetMetaClassDescription<std::remove_cvref_t<decltype(from)>>()};
    return PerformMetaOperation(&to, GetMetaClassDescription<std::remove_cvref_t<decltype(to)>>(), nullptr,
                                eMetaOperation_ConvertFrom, &r);
  };
  int i = 0;
  // bool true converts to 1, and 7u converts to 7.
  EXPECT_EQ(convert(i, true), eMetaOpDone);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(convert(i, 7u), eMetaOpDone);
  EXPECT_EQ(i, 7);
  Flags flags;
  flags.mFlags = 0x30;
  // A Flags value described by FlagsProbe gives its word, 0x30.
  ConvertFromRecord fromFlags{&flags, GetMetaClassDescription<FlagsProbe>()};
  EXPECT_EQ(PerformMetaOperation(&i, GetMetaClassDescription<int>(), nullptr, eMetaOperation_ConvertFrom, &fromFlags),
            eMetaOpDone);
  EXPECT_EQ(i, 0x30);
  // float into int is refused.
  EXPECT_EQ(convert(i, 2.0f), eMetaOpFailed);
  ULong32 ul(0);
  // -3 into ULong32 wraps to 0xFFFFFFFD.
  EXPECT_EQ(convert(ul, -3), eMetaOpDone);
  EXPECT_EQ(uint32_t(ul), 0xFFFFFFFDu);
  String s("kept");
  // A String from a String is refused and the target stays as it was, while a Symbol from a String
  // takes it in lower case.
  EXPECT_EQ(convert(s, String("other")), eMetaOpFailed);
  EXPECT_EQ(s, "kept");
  Symbol sym;
  EXPECT_EQ(convert(sym, String("ABC")), eMetaOpDone);
  EXPECT_EQ(sym, Symbol("abc"));
  DebugString debug;
  EXPECT_EQ(convert(debug, String("text")), eMetaOpDone);
  EXPECT_EQ(debug, "text");
}

TEST(Intrinsics, ObjectStateWidths) {
  EnsureIntrinsics();
  auto state = [](auto value) {
    // Seeded with 0x1234. The result must match zlib's crc32 with the same seed over the value's
    // bytes: 1 for bool, 2 for short, 8 for double and uint64_t, and the characters alone for the
    // string types.
    ObjectStateRecord r{0x1234, false};
    PerformMetaOperation(&value, GetMetaClassDescription<decltype(value)>(), nullptr, eMetaOperation_ObjectState, &r);
    return r.mCrc;
  };
  auto zlib = [](const void* p, size_t n) { return uint32_t(crc32(0x1234, static_cast<const Bytef*>(p), uInt(n))); };
  bool b = true;
  short sh = -3;
  double d = 2.5;
  uint64_t u = 0x0102030405060708ull;
  EXPECT_EQ(state(b), zlib(&b, 1));
  EXPECT_EQ(state(sh), zlib(&sh, 2));
  EXPECT_EQ(state(d), zlib(&d, 8));
  EXPECT_EQ(state(u), zlib(&u, 8));
  EXPECT_EQ(state(String("chars")), zlib("chars", 5));
  EXPECT_EQ(state(DebugString("chars")), zlib("chars", 5));
  // unsigned int has no handler: its (absent) members change nothing.
  EXPECT_EQ(state(7u), 0x1234u);
}

// ------------------------------------------------------------- containers

template <class T>
std::string StoredBody(T& value) {
  return WriteRoot(value).substr(8); // after the magic and the (empty) version count
}

using testsupport::U32;

template <class T>
ReadOutcome ReadBody(const std::string& body, T& value) {
  // Adds back the magic and an empty version count, the 8 bytes StoredBody strips.
  return ReadRoot("ERTM" + U32(0) + body, value);
}

TEST(Containers, StreamForms) {
  EnsureIntrinsics();
  DCArray<int> empty;
  // An empty array and an empty map are both written as a count of 0 alone.
  EXPECT_EQ(StoredBody(empty), U32(0));
  Map<Symbol, Symbol> noPairs;
  EXPECT_EQ(StoredBody(noPairs), U32(0));
  SArray<ULong32, 3> triple{{ULong32(1), ULong32(2), ULong32(3)}};
  // A fixed array writes its three elements with no count.
  EXPECT_EQ(StoredBody(triple), U32(1) + U32(2) + U32(3));

  // Read into an array that holds elements: the old ones stay in front.
  DCArray<float> floats;
  floats.Append(1.0f);
  floats.Append(2.0f);
  const float more[] = {3.0f, 4.0f, 5.0f};
  // Three floats in 12 bytes are appended after the two already held.
  ReadOutcome r = ReadBody(U32(3) + std::string(reinterpret_cast<const char*>(more), 12), floats);
  EXPECT_EQ(r.mResult, eMetaOpDone);
  EXPECT_EQ(Items(floats), (std::vector<float>{1, 2, 3, 4, 5}));
  EXPECT_GE(floats.mCapacity, 5);

  // DArray: room for exactly the count, then its own growth.
  DArray<unsigned int> words;
  ReadBody(U32(5) + U32(1) + U32(2) + U32(3) + U32(4) + U32(5), words);
  EXPECT_EQ(words.mSize, 5);
  // DArray reserves room for exactly 5, and its next Append doubles that to 10.
  EXPECT_EQ(words.mCapacity, 5);
  words.Append(6);
  EXPECT_EQ(words.mCapacity, 10);

  // Smart pointers are never written: the count alone, read back as nulls.
  DCArray<Ptr<FxInner>> pointers;
  FxInner target;
  pointers.Append(&target);
  pointers.Append(&target);
  // Two pointers to target write only the count, 2.
  EXPECT_EQ(StoredBody(pointers), U32(2));
  DCArray<Ptr<FxInner>> nulls;
  EXPECT_EQ(ReadBody(U32(2), nulls).mResult, eMetaOpDone);
  ASSERT_EQ(nulls.mSize, 2);
  EXPECT_EQ(nulls[0].Get(), nullptr);

  // List<T>: count, elements; a count of 0 leaves the list as it was.
  List<String> list;
  list.push_back("one");
  list.push_back("two");
  const std::string listBody = StoredBody(list);
  // Each string is written as its length, then its characters.
  EXPECT_EQ(listBody, U32(2) + U32(3) + "one" + U32(3) + "two");
  List<String> again;
  again.push_back("kept");
  // A count of 0 leaves "kept" in place. The full body read next appends "one" and "two" after it.
  ReadBody(U32(0), again);
  EXPECT_EQ(again.size(), 1u);
  ReadBody(listBody, again);
  EXPECT_EQ(std::vector<String>(again.begin(), again.end()), (std::vector<String>{"kept", "one", "two"}));
}

// Stored as nothing, as a light group's instance is, and 272 bytes in
// memory.
struct FxEmptyInStream {
  static constexpr char kMetaTypeName[] = "struct FxEmptyInStream";
  char mBytes[272] = {};
  // No members and no operations, so it is stored as nothing at all.
  static void InitMetaClassDescription(MetaClassDescription&) {}
};

// Four bytes in the stream, 64 KB in memory; a stored 0 fails the read.
struct FxLargeInMemory {
  static constexpr char kMetaTypeName[] = "struct FxLargeInMemory";
  int32_t mValue = 0;
  char mPad[65536] = {};
  static int Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto& value = static_cast<FxLargeInMemory*>(object)->mValue;
    auto& stream = *static_cast<MetaStream*>(userData);
    if (stream.IsWriting()) return stream.WriteBytes(&value, 4) == 4 ? eMetaOpDone : eMetaOpFailed;
    // A read fails on a short read or on a stored 0.
    return stream.ReadBytes(&value, 4) == 4 && value != 0 ? eMetaOpDone : eMetaOpFailed;
  }
  static void InitMetaClassDescription(MetaClassDescription& d) {
    // Static storage for the one operation installed on the description.
    static constinit MetaOperationDescription sOps[1]{};
    InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, Serialize}});
    // Declares 4 bytes as the least an element takes in the stream, so count checks can weigh 1000
    // elements against 4000 bytes.
    MetaDeclareMinSerializedBytes(Serialize, 4);
  }
};

// Counts the stream cannot hold are refused: the error flag, nothing read,
// what the container held kept; element types that may take no bytes are
// held to fixed limits instead, of count and of memory.
TEST(Containers, UntrustedCounts) {
  EnsureIntrinsics();
  struct Case {
    const char* mpWhat;
    std::function<ReadOutcome()> mRead;
    bool mRefused;
  };
  // 3 ints need 12 bytes and pass, while 4 ints need 16 and are refused. A count with the top bit
  // set reads as negative and reads nothing, without error. 2^31 − 1 strings need at least 4 bytes
  // each, far beyond 64. 3 strings in 12 bytes pass as three empty lengths. Pointers take no bytes
  // and are only held to the zero-size count limit, which 2^24 + 1 exceeds. FxInner needs 16 bytes
  // per element, so 3 need 48, more than 20.
  const Case cases[] = {
      {"ints: 3 in 12 bytes",
       [] {
         DCArray<int> a;
         return ReadBody(U32(3) + std::string(12, '\0'), a);
       },
       false},
      {"ints: 4 in 12 bytes",
       [] {
         DCArray<int> a;
         return ReadBody(U32(4) + std::string(12, '\0'), a);
       },
       true},
      {"ints: negative count reads nothing",
       [] {
         DCArray<int> a;
         return ReadBody(U32(0x80000000u), a);
       },
       false},
      {"strings: 2^31 - 1",
       [] {
         DCArray<String> a;
         return ReadBody(U32(0x7FFFFFFF) + std::string(64, '\0'), a);
       },
       true},
      {"map: 2 pairs of symbols in 40 bytes",
       [] {
         Map<Symbol, Symbol> m;
         return ReadBody(U32(2) + std::string(40, '\0'), m);
       },
       true},
      {"set: 3 strings in 12 bytes",
       [] {
         Set<String> s;
         return ReadBody(U32(3) + std::string(12, '\0'), s);
       },
       false},
      {"pointers take no bytes",
       [] {
         DCArray<Ptr<FxInner>> a;
         return ReadBody(U32(1000), a);
       },
       false},
      {"pointers: beyond the limit",
       [] {
         DCArray<Ptr<FxInner>> a;
         return ReadBody(U32((1 << 24) + 1), a);
       },
       true},
      // 2^24 elements of 272 bytes would ask for 4.5 GB on the strength of
      // a 12-byte stream.
      {"empty elements: 2^24 of 272 bytes",
       [] {
         DCArray<FxEmptyInStream> a;
         return ReadBody(U32(1 << 24), a);
       },
       true},
      {"empty elements: 1000 of 272 bytes",
       [] {
         DCArray<FxEmptyInStream> a;
         return ReadBody(U32(1000), a);
       },
       false},
      {"classes: 2 blocked members take 8 bytes each",
       [] {
         DCArray<FxInner> a;
         return ReadBody(U32(3) + std::string(20, '\0'), a);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mpWhat);
    ReadOutcome r = c.mRead();
    EXPECT_EQ(r.mResult, c.mRefused ? eMetaOpFailed : eMetaOpDone);
    EXPECT_EQ(bool(r.mFlags & MetaStream::kFlagError), c.mRefused);
  }
  OptionFile file("");
  MetaStream s;
  // An empty file gives a stream whose CheckCount can be called directly.
  s.ReadHeader(&file, eMetaStreamMode_Read);
  EXPECT_TRUE(s.CheckCount(MetaStream::kMaxZeroSizeElements, 0));
  // Exactly the limit passes; one more fails and sets the error flag.
  EXPECT_FALSE(s.CheckCount(MetaStream::kMaxZeroSizeElements + 1, 0));
  EXPECT_TRUE(s.HasError());
  DCArray<int> kept;
  kept.Append(9);
  ReadBody(U32(1000) + U32(1), kept);
  // A count of 1000 with 4 bytes behind it is refused before anything is read, and the one element
  // already held stays.
  EXPECT_EQ(Items(kept), std::vector<int>{9});

  // Elements larger in memory than in the stream take memory as they are
  // read: 1000 of 64 KB each fit the bytes left, the second one fails, and
  // what was set aside is the read-ahead, not 64 MB.
  DCArray<FxLargeInMemory> large;
  // Count 1000 with 4000 bytes behind it passes the check. The first element reads 1 and the
  // second reads 0 and fails, after being appended, which gives a size of 2. Capacity was grown
  // only by the read-ahead amount's worth of elements.
  const ReadOutcome r = ReadBody(U32(1000) + U32(1) + U32(0) + std::string(4 * 998, '\0'), large);
  EXPECT_EQ(r.mResult, eMetaOpFailed);
  EXPECT_EQ(large.mSize, 2);
  EXPECT_EQ(large.mCapacity, int32_t(meta_container::kReadAheadBytes / sizeof(FxLargeInMemory)));
}

// The first element that fails ends a read: the reader goes no further
// into the stream, whose bytes after it are not elements.
TEST(Containers, AFailedElementEndsTheRead) {
  EnsureIntrinsics();
  // "a", then a length past the end, then bytes that would read as "b".
  const std::string body = U32(3) + U32(1) + "a" + U32(0xFFFF) + U32(1) + "b";
  // Magic and version count (8), count (4), "a" with its length (5), then the bad length (4): the
  // reader stops just after the bad length.
  const int64_t stop = 8 + 4 + 5 + 4;
  struct Case {
    const char* mpWhat;
    std::function<ReadOutcome()> mRead;
  };
  const Case cases[] = {
      {"DCArray",
       [&] {
         DCArray<String> a;
         return ReadBody(body, a);
       }},
      {"List",
       [&] {
         List<String> l;
         return ReadBody(body, l);
       }},
      {"Set",
       [&] {
         Set<String> s;
         return ReadBody(body, s);
       }},
      {"Map keys",
       [&] {
         Map<String, String> m;
         // For the map, the first key's empty value, U32(0), comes before the bad length, hence
         // the extra 4 bytes.
         return ReadBody(U32(2) + U32(1) + "a" + U32(0) + U32(0xFFFF) + U32(1) + "b" + U32(0), m);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mpWhat);
    const ReadOutcome r = c.mRead();
    EXPECT_EQ(r.mResult, eMetaOpFailed);
    EXPECT_TRUE(r.mFlags & MetaStream::kFlagError);
    EXPECT_EQ(r.mPosition, std::string(c.mpWhat) == "Map keys" ? stop + 4 : stop);
  }
  // A stream that ends inside a string's length holds no string.
  DCArray<String> cut;
  // Three bytes cannot hold a 4-byte length.
  const ReadOutcome r = ReadBody(U32(1) + std::string(3, '\0'), cut);
  EXPECT_EQ(r.mResult, eMetaOpFailed);
  EXPECT_TRUE(r.mFlags & MetaStream::kFlagError);
}

TEST(Containers, EquivalenceChecksumAndText) {
  EnsureIntrinsics();
  auto equal = [](auto& a, auto& b) {
    // Starts at true, so the handler must clear it for unequal containers.
    EquivalenceRecord r{true, &b};
    PerformMetaOperation(&a, GetMetaClassDescription<std::remove_cvref_t<decltype(a)>>(), nullptr,
                         eMetaOperation_Equivalence, &r);
    return r.mbEqual;
  };
  DCArray<bool> shorter, longer, none, none2;
  shorter.Append(true);
  longer.Append(true);
  longer.Append(false);
  // Different sizes are unequal, and two empty arrays are equal.
  EXPECT_FALSE(equal(shorter, longer));
  EXPECT_TRUE(equal(none, none2));
  DCArray<String> texts = FxContainers::Sample().mTexts, other = texts;
  EXPECT_TRUE(equal(texts, other));
  other[2] = "changed";
  EXPECT_FALSE(equal(texts, other));
  Map<Symbol, Symbol> pairs = FxContainers::Sample().mPairs, samePairs = pairs;
  EXPECT_TRUE(equal(pairs, samePairs));
  // Changing one value makes the maps unequal.
  samePairs[Symbol("two")] = Symbol("zwei");
  EXPECT_FALSE(equal(pairs, samePairs));

  // The container base's checksum takes the first 4 bytes of each element.
  MetaClassDescription* base = GetMetaClassDescription<ContainerInterface>();
  auto baseState = [&](ContainerInterface& c) {
    ObjectStateRecord r{0, false};
    PerformMetaOperation(&c, base, nullptr, eMetaOperation_ObjectState, &r);
    return r.mCrc;
  };
  DCArray<double> a, b;
  a.Append(1.0);
  b.Append(2.0); // the same low 4 bytes (little-endian), another exponent
  EXPECT_EQ(baseState(a), baseState(b));
  DCArray<unsigned char> bytes;
  bytes.Append(7);
  bytes.Append(8);
  // A one-byte element contributes only its byte, so 7 and 8 give the crc of those two bytes.
  EXPECT_EQ(baseState(bytes), uint32_t(crc32(0, reinterpret_cast<const Bytef*>("\x07\x08"), 2)));
  DCArray<int> empty;
  // An empty container leaves the seed of 0.
  EXPECT_EQ(baseState(empty), 0u);
  // A set has no checksum of its own: it reaches the base through its member.
  Set<String> names;
  ObjectStateRecord setState{0, false};
  // The operation completes on a set.
  EXPECT_EQ(PerformMetaOperation(&names, GetMetaClassDescription<Set<String>>(), nullptr, eMetaOperation_ObjectState,
                                 &setState),
            eMetaOpDone);

  // Text: ToString leaves the text; FromString empties an array.
  DCArray<int> ints;
  ints.Append(1);
  String text("kept");
  EXPECT_EQ(
      PerformMetaOperation(&ints, GetMetaClassDescription<DCArray<int>>(), nullptr, eMetaOperation_ToString, &text),
      eMetaOpDone);
  // ToString reports success but writes nothing.
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(
      PerformMetaOperation(&ints, GetMetaClassDescription<DCArray<int>>(), nullptr, eMetaOperation_FromString, &text),
      eMetaOpDone);
  // FromString reports success and empties the array.
  EXPECT_EQ(ints.mSize, 0);
}

TEST(Containers, DescriptionPatterns) {
  auto members = [](MetaClassDescription* d) {
    std::string out;
    for (MetaMemberDescription* m = d->mpMembers; m; m = m->mpNext) out += std::string(m->mpName) + " ";
    return out;
  };
  auto ids = [](MetaClassDescription* d) {
    std::vector<int> out;
    for (MetaOperationDescription* n = d->mpOperations; n; n = n->mpNext) out.push_back(n->mId);
    // Sorted, so the check does not depend on the order the operations were installed in.
    std::sort(out.begin(), out.end());
    return out;
  };
  MetaClassDescription* array = GetMetaClassDescription<DCArray<String>>();
  EXPECT_EQ(members(array), "Baseclass_ContainerInterface mSize mCapacity ");
  EXPECT_EQ(ids(array), (std::vector<int>{9, 10, 15, 20, 23}));
  // The first member of an array's description is flagged as a base subobject.
  EXPECT_TRUE(array->mpMembers->mFlags & MetaFlag_BaseSubobject);
  EXPECT_EQ(members(GetMetaClassDescription<Map<Symbol, Symbol>>()), "Baseclass_ContainerInterface ");
  EXPECT_EQ(ids(GetMetaClassDescription<Map<Symbol, Symbol>>()), (std::vector<int>{9, 15, 20}));
  EXPECT_EQ(ids(GetMetaClassDescription<Set<String>>()), std::vector<int>{20});
  EXPECT_EQ(members(GetMetaClassDescription<DArray<unsigned int>>()), "mSize mCapacity ");
  EXPECT_EQ(ids(GetMetaClassDescription<DArray<unsigned int>>()), (std::vector<int>{15, 20}));
  EXPECT_EQ(ids(GetMetaClassDescription<List<String>>()), (std::vector<int>{15, 20}));
  EXPECT_EQ(ids(GetMetaClassDescription<SArray<ULong32, 8>>()), std::vector<int>{20});
  // The raw name spells ULong32 as unsigned long.
  EXPECT_EQ(std::string(GetMetaClassDescription<SArray<ULong32, 8>>()->mpRawTypeName), "class SArray<unsigned long,8>");
  EXPECT_EQ(ids(GetMetaClassDescription<ContainerInterface>()), (std::vector<int>{15, 18, 19, 28}));
  // The container base's description gives no New.
  EXPECT_EQ(GetMetaClassDescription<ContainerInterface>()->New(), nullptr);
  // GetTypeName drops spaces and spells out the map's comparator.
  EXPECT_EQ((GetMetaClassDescription<Map<ULong32, SerializedVersionInfo>>()->GetTypeName()),
            "Map<unsignedlong,SerializedVersionInfo,less<unsignedlong>>");
}

} // namespace
