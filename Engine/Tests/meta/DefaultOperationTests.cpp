#include "MetaTestTypes.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/SerializedVersionInfo.h"
#include "resource/io/RefusedFiles.h"

#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using namespace metatest;

// A root whose first member is a blocked class with a long text, so its
// block spans several scrambling blocks, and whose second member follows.
struct Holder {
  static constexpr char kMetaTypeName[] = "struct Holder";
  FxInner mInner;
  int mAfter = 0;
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaMemberDescription m[2];
    DescribeMembers(d, m, {METATEST_MEMBER(Holder, mInner), METATEST_MEMBER(Holder, mAfter)});
  }
};

// The version entry of a type in a plain stream's header.
size_t EntryOffset(const std::string& stream, MetaClassDescription* type) {
  uint32_t count;
  std::memcpy(&count, stream.data() + 4, 4);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t hash;
    std::memcpy(&hash, stream.data() + 8 + 12 * i, 8);
    if (hash == type->mTypeHash) return 8 + 12 * i;
  }
  return 0;
}

// Two members of one class, each a value the default Serialize refuses on
// its own.
struct TwoInners {
  static constexpr char kMetaTypeName[] = "struct TwoInners";
  FxInner mFirst;
  FxInner mSecond;
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaMemberDescription m[2];
    DescribeMembers(d, m, {METATEST_MEMBER(TwoInners, mFirst), METATEST_MEMBER(TwoInners, mSecond)});
  }
};

// A class whose version entry is missing or differs is refused with its
// message and the error flag; its block is skipped and the next member is
// still read, in plain and scrambled streams. The remap's message says what
// the engine would need; the line after it says the file is refused. Each
// refusal prints its message, again when the file is read again, and for
// every value refused in one stream; the file's refusal line comes once.
TEST(DefaultSerialize, MissingAndRemappedVersions) {
  EnsureIntrinsics();
  Holder source;
  source.mInner = {9, String(size_t(600), 'q')};
  source.mAfter = 42;
  const std::string plain = WriteRoot(source);
  const size_t entry = EntryOffset(plain, GetMetaClassDescription<FxInner>());
  ASSERT_NE(entry, 0u);
  std::string missing = plain, remapped = plain;
  missing[entry] ^= 0x5A;      // another type hash
  remapped[entry + 8] ^= 0x5A; // another CRC
  const std::vector<std::string> notFound = {"(\"test.stream\") Version information \"FxInner\" not found.\n"};
  const std::vector<std::string> remap = {"Need to remap test.stream\n",
                                          "Unable to read \"test.stream\": a type stored in another layout.\n"};
  struct Case {
    const char* mpWhat;
    std::string mStream;
    std::vector<std::string> mMessages;
  };
  const Case cases[] = {
      {"missing", missing, notFound},
      {"remapped", remapped, remap},
      {"missing, scrambled", Scramble(missing), notFound},
      {"remapped, scrambled", Scramble(remapped), remap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mpWhat);
    ConsoleCapture console;
    Holder read;
    read.mInner = {1, "untouched"};
    ReadOutcome r = ReadRoot(c.mStream, read);
    EXPECT_EQ(r.mResult, eMetaOpDone);
    EXPECT_EQ(r.mFlags, MetaStream::kFlagError);
    EXPECT_EQ(read.mInner.mA, 1);
    EXPECT_EQ(read.mInner.mB, "untouched");
    EXPECT_EQ(read.mAfter, 42);
    EXPECT_EQ(r.mPosition, int64_t(plain.size()));
    std::vector<std::string> lines;
    for (const ConsoleCapture::Line& line : console.Lines()) lines.push_back(line.text);
    EXPECT_EQ(lines, c.mMessages);
    // Asked for again in the run, the refusal's own message comes again,
    // the file's refusal line does not.
    console.Clear();
    ReadRoot(c.mStream, read);
    lines.clear();
    for (const ConsoleCapture::Line& line : console.Lines()) lines.push_back(line.text);
    EXPECT_EQ(lines, std::vector<std::string>{c.mMessages[0]});
  }

  TwoInners two;
  two.mFirst = {1, "one"};
  two.mSecond = {2, "two"};
  const std::string both = WriteRoot(two);
  const size_t inner = EntryOffset(both, GetMetaClassDescription<FxInner>());
  ASSERT_NE(inner, 0u);
  std::string missing2 = both, remapped2 = both;
  missing2[inner] ^= 0x5A;
  remapped2[inner + 8] ^= 0x5A;
  {
    ConsoleCapture console;
    TwoInners read;
    ReadRoot(missing2, read);
    EXPECT_EQ(console.Lines().size(), 2u);
    EXPECT_EQ(CountLines(console, notFound[0]), 2);
  }
  {
    ConsoleCapture console;
    TwoInners read;
    ReadRoot(remapped2, read);
    std::vector<std::string> lines;
    for (const ConsoleCapture::Line& line : console.Lines()) lines.push_back(line.text);
    EXPECT_EQ(lines, (std::vector<std::string>{remap[0], remap[1], remap[0]}));
  }
}

// A refused file is named once in a run, whatever letter case or folder
// part it is asked for by; forgotten by any of them, it is named again.
// What the game says next about a file it did not get (a script's Load, a
// walk box, an actor's chore) asks the same record, so it names the file no
// more in any letter case either.
TEST(DefaultSerialize, ARefusedFileIsKnownInAnyLetterCaseAndWithAFolderPart) {
  ConsoleCapture console;
  EXPECT_FALSE(refusedfiles::Named("Sample.wbox"));
  MetaStream::ReportReadFailure("Sample.wbox", "damaged data");
  for (const char* again : {"Sample.wbox", "sample.WBOX", "SAMPLE.WBOX", "Walk\\sample.wbox", "C:/Game/SAMPLE.wbox"})
    EXPECT_TRUE(refusedfiles::Named(again)) << again;
  for (const char* other : {"Sample.wbo", "xSample.wbox", "Sample.wbox\\", "Sample"})
    EXPECT_FALSE(refusedfiles::Named(other)) << other;
  refusedfiles::Forget("SAMPLE.wbox");
  EXPECT_FALSE(refusedfiles::Named("Sample.wbox"));
  console.Clear();
  MetaStream::ReportReadFailure("Damaged.prop", "the file ends early");
  MetaStream::ReportReadFailure("DAMAGED.PROP", "the file ends early");
  MetaStream::ReportReadFailure("Saves\\damaged.prop", "damaged data");
  refusedfiles::Forget("damaged.Prop");
  MetaStream::ReportReadFailure("damaged.PROP", "damaged data");
  refusedfiles::Forget("C:\\Saves\\DAMAGED.prop");
  MetaStream::ReportReadFailure("Saves/damaged.prop", "damaged data");
  std::vector<std::string> lines;
  for (const ConsoleCapture::Line& line : console.Lines()) lines.push_back(line.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"Unable to read \"Damaged.prop\": the file ends early.\n",
                                             "Unable to read \"damaged.PROP\": damaged data.\n",
                                             "Unable to read \"Saves/damaged.prop\": damaged data.\n"}));
}

struct Hidden {
  static constexpr char kMetaTypeName[] = "struct Hidden";
  int mA = 1, mB = 2;
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaMemberDescription m[2];
    DescribeMembers(
        d, m,
        {METATEST_MEMBER(Hidden, mA, MetaFlag_NotSerialized), METATEST_MEMBER(Hidden, mB, MetaFlag_NotSerialized)});
  }
};

TEST(DefaultSerialize, NothingSerialisedAndFileOptions) {
  EnsureIntrinsics();
  Hidden hidden;
  const std::string bytes = WriteRoot(hidden);
  // Only the header, which still names the class.
  EXPECT_EQ(bytes.size(), 4u + 4 + 12);
  EXPECT_EQ(EntryOffset(bytes, GetMetaClassDescription<Hidden>()), 8u);
  EXPECT_EQ(GetMetaClassDescription<Hidden>()->mpSerializePlan, nullptr);
  Hidden read;
  read.mA = read.mB = 7;
  ReadOutcome r = ReadRoot(bytes, read);
  EXPECT_EQ(r.mResult, eMetaOpDone);
  EXPECT_EQ(r.mPosition, int64_t(bytes.size()));
  EXPECT_EQ(read.mA, 7);

  // A member of a NotSerialized type answers 2 and writes nothing.
  Ptr<PtrBase> pointer;
  FileMemory out;
  MetaStream s;
  s.ReadHeader(&out, eMetaStreamMode_Write);
  EXPECT_EQ(
      PerformMetaOperation(&pointer, GetMetaClassDescription<Ptr<PtrBase>>(), nullptr, eMetaOperation_Serialize, &s),
      eMetaOpNotHandled);
  EXPECT_EQ(s.GetPosition(), 0);
  s.Close();
  out.Close();
}

// Padding that no member covers takes part in the bytewise default.
struct Padded {
  static constexpr char kMetaTypeName[] = "struct DefaultsPadded";
  char mTag;
  int32_t mValue;
};

TEST(DefaultOperations, EquivalenceComparisonAndName) {
  ConsoleCapture console;
  Padded a, b;
  std::memset(&a, 0, sizeof a);
  std::memset(&b, 0, sizeof b);
  a.mTag = b.mTag = 'x';
  a.mValue = b.mValue = 5;
  MetaClassDescription* type = GetMetaClassDescription<Padded>();
  EquivalenceRecord same{false, &b};
  EXPECT_EQ(PerformMetaOperation(&a, type, nullptr, eMetaOperation_Equivalence, &same), eMetaOpFailed);
  EXPECT_TRUE(same.mbEqual);
  reinterpret_cast<unsigned char*>(&b)[1] = 0xEE; // a padding byte
  EquivalenceRecord padding{true, &b};
  PerformMetaOperation(&a, type, nullptr, eMetaOperation_Equivalence, &padding);
  EXPECT_FALSE(padding.mbEqual);

  ComparisonRecord compare{};
  compare.mpOther = &b;
  EXPECT_EQ(PerformMetaOperation(&a, type, nullptr, eMetaOperation_Comparison, &compare), eMetaOpFailed);
  PerformMetaOperation(&a, type, nullptr, eMetaOperation_Comparison, &compare);
  EXPECT_FALSE(compare.mbEqual || compare.mbGreater || compare.mbLess);
  EXPECT_EQ(CountLines(console, "Need to implement MetaOperation_Comparison for \"DefaultsPadded\"\n"), 1);

  String name;
  EXPECT_EQ(PerformMetaOperation(&a, type, nullptr, eMetaOperation_GetObjectName, &name), eMetaOpFailed);
  EXPECT_EQ(name, "Z7 Object");
}

TEST(DefaultOperations, ObjectStateIsTheCrcOfTheLeaves) {
  EnsureIntrinsics();
  ConsoleCapture console;
  FxOuter outer = FxOuter::Sample();
  // The leaves in member order: 7, "inner", 3, 8, "loose", false.
  std::string leaves;
  auto add = [&](const void* p, size_t n) { leaves.append(static_cast<const char*>(p), n); };
  int seven = 7, three = 3, eight = 8;
  bool no = false;
  add(&seven, 4);
  add("inner", 5);
  add(&three, 4);
  add(&eight, 4);
  add("loose", 5);
  add(&no, 1);
  ObjectStateRecord record{0, true};
  EXPECT_EQ(
      PerformMetaOperation(&outer, GetMetaClassDescription<FxOuter>(), nullptr, eMetaOperation_ObjectState, &record),
      eMetaOpDone);
  EXPECT_EQ(record.mCrc, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(leaves.data()), uInt(leaves.size()))));
  EXPECT_EQ(CountLines(console, "State\n"), 3);
  EXPECT_EQ(console.Lines().back().text, "State after - FxOuter - " + std::to_string(record.mCrc) + "\n");
  EXPECT_TRUE(console.Has("State after - FxInner:mLoose - "));

  // A member that takes no part leaves the checksum as it was.
  Hidden hidden;
  MetaClassDescription* h = GetMetaClassDescription<Hidden>();
  h->mpMembers->mFlags |= MetaFlag_NoObjectState;
  h->mpMembers->mpNext->mFlags |= MetaFlag_NoObjectState;
  ObjectStateRecord quiet{123, false};
  PerformMetaOperation(&hidden, h, nullptr, eMetaOperation_ObjectState, &quiet);
  EXPECT_EQ(quiet.mCrc, 123u);
}

// The dump walks the members as the Equivalence walk does, with the dump as
// the default: a member whose type compares itself is that type's own
// business and prints nothing; the others print their line and their
// members.
TEST(DefaultOperations, DumpObjectMembersStopsAtTypesThatCompareThemselves) {
  EnsureIntrinsics();
  ConsoleCapture console;
  FxOuter outer = FxOuter::Sample();
  DumpObjectMembers(&outer, GetMetaClassDescription<FxOuter>(), nullptr);
  std::vector<std::string> lines;
  for (const ConsoleCapture::Line& line : console.Lines()) lines.push_back(line.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"(FxOuter)\n", "(FxOuter)Member: \"mInner\"(FxInner)\n",
                                             "(FxOuter)Member: \"mLoose\"(FxInner)\n"}));
}

// An element type that cannot make objects.
struct NoNew {
  static constexpr char kMetaTypeName[] = "struct NoNew";
  int mValue = 0;
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constexpr MetaClassFunctionTable kTable{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    d.mpFunctions = &kTable;
  }
};

struct EnumBase {
  static constexpr char kMetaTypeName[] = "class EnumBase";
};
struct Mode : EnumBase {
  static constexpr char kMetaTypeName[] = "struct TestMode";
  int mVal = 0;
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaMemberDescription m[2];
    DescribeMembers(d, m,
                    {{"Baseclass_EnumBase", 0, GetMetaClassDescription<EnumBase>, MetaFlag_BaseSubobject},
                     METATEST_MEMBER(Mode, mVal)});
  }
};

TEST(DefaultOperations, ConvertFrom) {
  EnsureIntrinsics();
  DCArray<int> ints;
  for (int v : {4, -1}) ints.Append(v);
  auto convert = [](void* to, MetaClassDescription* toType, const void* from, MetaClassDescription* fromType) {
    ConvertFromRecord record{from, fromType};
    return PerformMetaOperation(to, toType, nullptr, eMetaOperation_ConvertFrom, &record);
  };
  // Another element type: each element converted through its own operation.
  DCArray<ULong32> longs;
  EXPECT_EQ(
      convert(&longs, GetMetaClassDescription<DCArray<ULong32>>(), &ints, GetMetaClassDescription<DCArray<int>>()),
      eMetaOpDone);
  ASSERT_EQ(longs.mSize, 2);
  EXPECT_EQ(uint32_t(longs[0]), 4u);
  EXPECT_EQ(uint32_t(longs[1]), 0xFFFFFFFFu);
  // The same element type: the source's elements go in as they are.
  DCArray<int> copy;
  EXPECT_EQ(convert(&copy, GetMetaClassDescription<DCArray<int>>(), &ints, GetMetaClassDescription<DCArray<int>>()),
            eMetaOpDone);
  EXPECT_EQ(Items(copy), Items(ints));
  // A target element type without New: nothing added, failure.
  DCArray<NoNew> none;
  EXPECT_EQ(convert(&none, GetMetaClassDescription<DCArray<NoNew>>(), &ints, GetMetaClassDescription<DCArray<int>>()),
            eMetaOpFailed);
  EXPECT_EQ(none.mSize, 0);

  int fromInt = 0x12345;
  short s = 0;
  EXPECT_EQ(convert(&s, GetMetaClassDescription<short>(), &fromInt, GetMetaClassDescription<int>()), eMetaOpDone);
  EXPECT_EQ(s, short(0x2345));
  Long32 l(0);
  EXPECT_EQ(convert(&l, GetMetaClassDescription<Long32>(), &fromInt, GetMetaClassDescription<int>()), eMetaOpDone);
  EXPECT_EQ(int32_t(l), 0x12345);
  // int's own handler takes bool, unsigned int and flag words; the default
  // also takes enumeration wrappers.
  Mode mode;
  mode.mVal = 3;
  int out = 0;
  ConvertFromRecord fromMode{&mode, GetMetaClassDescription<Mode>()};
  EXPECT_EQ(MetaOperation_ConvertFrom(&out, GetMetaClassDescription<int>(), nullptr, &fromMode), eMetaOpDone);
  EXPECT_EQ(out, 3);
  double d = 0;
  EXPECT_EQ(convert(&d, GetMetaClassDescription<double>(), &fromInt, GetMetaClassDescription<int>()), eMetaOpFailed);
}

TEST(DefaultOperations, CollectTyped) {
  FxContainers containers = FxContainers::Sample();
  MetaClassDescription* inner = GetMetaClassDescription<FxInner>();
  {
    CollectTypedInfo info(inner);
    PerformMetaOperation(&containers, GetMetaClassDescription<FxContainers>(), nullptr, eMetaOperation_CollectTyped,
                         &info);
    ASSERT_EQ(info.mpResults->mSize, 2);
    EXPECT_EQ((*info.mpResults)[0], &containers.mItems[0]);
    EXPECT_EQ((*info.mpResults)[1], &containers.mItems[1]);
  }
  {
    // The wanted type itself: its own address, nothing inside.
    FxOuter outer;
    CollectTypedInfo info(GetMetaClassDescription<FxOuter>());
    PerformMetaOperation(&outer, GetMetaClassDescription<FxOuter>(), nullptr, eMetaOperation_CollectTyped, &info);
    ASSERT_EQ(info.mpResults->mSize, 1);
    EXPECT_EQ((*info.mpResults)[0], &outer);
  }
}

int gHookCalls = 0;

TEST(DefaultOperations, Load) {
  EnsureIntrinsics();
  SetUpdateWhileLoadingHook([] { ++gHookCalls; });
  FxOuter outer = FxOuter::Sample();
  std::string bytes = WriteRoot(outer);
  MetaLoadRecord record;
  record.mName = "outer.test";
  record.mpBuffer = bytes.data();
  record.mBufferSize = int32_t(bytes.size());
  gHookCalls = 0;
  EXPECT_EQ(PerformMetaOperation(nullptr, GetMetaClassDescription<FxOuter>(), nullptr, eMetaOperation_Load, &record),
            eMetaOpDone);
  SetUpdateWhileLoadingHook(nullptr);
  EXPECT_EQ(gHookCalls, 3); // the root and its two class members
  ASSERT_TRUE(record.mbLoaded);
  auto* made = static_cast<FxOuter*>(record.mpObject);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(*made == outer);
  EXPECT_EQ(record.mBytesRead, int32_t(bytes.size()) - 8 - 2 * 12);
  GetMetaClassDescription<FxOuter>()->Delete(made);

  // A type that cannot make an object: failure, nothing made.
  MetaLoadRecord none;
  none.mpBuffer = bytes.data();
  none.mBufferSize = int32_t(bytes.size());
  EXPECT_EQ(PerformMetaOperation(nullptr, GetMetaClassDescription<NoNew>(), nullptr, eMetaOperation_Load, &none),
            eMetaOpFailed);
  EXPECT_FALSE(none.mbLoaded);
  EXPECT_EQ(none.mpObject, nullptr);

  // Not a stream: failure; no file: done, nothing loaded.
  std::string junk = "junk";
  MetaLoadRecord bad;
  bad.mpBuffer = junk.data();
  bad.mBufferSize = 4;
  ConsoleCapture console;
  EXPECT_EQ(PerformMetaOperation(nullptr, GetMetaClassDescription<FxOuter>(), nullptr, eMetaOperation_Load, &bad),
            eMetaOpFailed);
  EXPECT_FALSE(bad.mbLoaded);
  MetaLoadRecord missing;
  missing.mName = "nowhere.test";
  EXPECT_EQ(PerformMetaOperation(nullptr, GetMetaClassDescription<FxOuter>(), nullptr, eMetaOperation_Load, &missing),
            eMetaOpDone);
  EXPECT_FALSE(missing.mbLoaded);
}

// A reader whose allocation fails the way one sized from damaged counts
// does: it reads its word, then throws what the word says.
struct FxThrowingReader {
  static constexpr char kMetaTypeName[] = "struct FxThrowingReader";
  int32_t mWord = 0;
  static int Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto& word = static_cast<FxThrowingReader*>(object)->mWord;
    static_cast<MetaStream*>(userData)->ReadBytes(&word, 4);
    if (word == 1) throw std::bad_alloc();
    if (word == 2) throw std::length_error("vector::_M_default_append");
    return eMetaOpDone;
  }
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaOperationDescription sOps[1]{};
    InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, Serialize}});
  }
};

// What a reader's allocation throws ends the load as any damage does: the
// load fails with the stream's error and names the file in one line.
TEST(DefaultOperations, ALoadRefusesWhatAReaderCannotAllocate) {
  EnsureIntrinsics();
  MetaClassDescription* type = GetMetaClassDescription<FxThrowingReader>();
  for (uint32_t word : {0u, 1u, 2u}) {
    SCOPED_TRACE(word);
    std::string bytes = "ERTM" + U32(0) + U32(word);
    MetaLoadRecord record;
    record.mName = "sizes.test";
    record.mpBuffer = bytes.data();
    record.mBufferSize = int32_t(bytes.size());
    ConsoleCapture console;
    const int result = PerformMetaOperation(nullptr, type, nullptr, eMetaOperation_Load, &record);
    type->Delete(record.mpObject);
    if (word == 0) {
      EXPECT_EQ(result, eMetaOpDone);
      EXPECT_TRUE(console.Lines().empty());
      continue;
    }
    EXPECT_EQ(result, eMetaOpFailed);
    ASSERT_EQ(console.Lines().size(), 1u);
    EXPECT_EQ(console.Lines()[0].text, "Unable to read \"sizes.test\": a size too large for memory.\n");
  }
}

} // namespace
