// Stored keyed and single values: streams from the independent python
// writer read by the version-matched path and the member-wise path to the
// same keys and reciprocals, the engine's writing equals the writer's
// bytes, and a key count beyond the stream fails with the error flag.
#include "animation/values/AnimatedValueClasses.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "meta/MetaTestSupport.h"
#include "support/TestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

// Each test first initialises the main thread and registers the engine types, before any stream is
// read or written through the meta class descriptions.
class KeyframedStreams : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    RegisterEngineTypes();
  }
};

// Each pair of hex digits becomes one byte, so "0a" gives byte 10. Because the loop needs i + 1 <
// size, a trailing odd digit is dropped.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The writer's stream and body for (kind, version, blocks, bools[, count]).
struct Written {
  std::string stream, body;
};
// The optional count is appended only when non-empty, so the script gets four or five arguments.
// The script must exit with 0. Its output must hold two whitespace-separated hex words, the stream
// and then the body, and both are decoded.
Written Write(const std::string& kind, const std::string& version, bool blocks, const std::string& bools,
              const std::string& count = "") {
  std::vector<std::string> args{"Engine/Tests/oracles/keyframed_stream.py", kind, version, blocks ? "1" : "0", bools};
  if (!count.empty()) args.push_back(count);
  auto result = testsupport::RunPython(args);
  EXPECT_EQ(result.exitCode, 0);
  std::istringstream words(result.out);
  Written w;
  std::string stream, body;
  words >> stream >> body;
  return {FromHex(stream), FromHex(body)};
}

// Reads a stream into value; answers the operation's result, and the
// stream's error flag through error.
template <class T>
int Read(const std::string& bytes, bool blocks, KeyframedValue<T>& value, bool& error) {
  // The blocks flag given here must match the one the stream was written with, since the same flag
  // drove Write.
  metatest::OptionFile file(bytes, true, blocks);
  MetaStream stream;
  EXPECT_TRUE(stream.ReadHeader(&file, eMetaStreamMode_Read));
  // The serialise operation runs with a null context. The error flag is taken from the stream
  // afterwards, so a failure can show in both the answer and the flag.
  const int answer = PerformMetaOperation(&value, GetMetaClassDescription<KeyframedValue<T>>(), nullptr,
                                          eMetaOperation_Serialize, &stream);
  error = stream.HasError();
  return answer;
}

// The body after a format-3 header.
std::string Body(const std::string& stream) {
  // The key count sits at byte offset 4 and is copied in host byte order. The body starts after 8
  // header bytes plus 12 per counted entry, so a count of 2 gives offset 32.
  uint32_t count = 0;
  std::memcpy(&count, stream.data() + 4, 4);
  return stream.substr(8 + 12 * size_t(count));
}

// These are the fields all three kinds share. For keys at 0 and 0.5, the first reciprocal is 1 /
// (0.5 - 0) = 2, and the last key holds 1.
template <class T>
void ExpectTwoKeys(const KeyframedValue<T>& v) {
  EXPECT_EQ(v.mName, Symbol("track"));
  EXPECT_EQ(v.mFlags, 0x02000000u);
  ASSERT_EQ(v.mSamples.mSize, 2);
  EXPECT_EQ(v.mSamples[0].mTime, 0.0f);
  EXPECT_EQ(v.mSamples[1].mTime, 0.5f);
  EXPECT_EQ(v.mSamples[0].mRecipTimeToNextSample, 2.0f);
  EXPECT_EQ(v.mSamples[1].mRecipTimeToNextSample, 1.0f);
  EXPECT_TRUE(v.mSamples[0].mbInterpolateToNextKey);
}

TEST_F(KeyframedStreams, BothReadPathsGiveTheSameKeys) {
  // This covers all eight combinations of blocks, bool width and version marker, and each one must
  // read the same keys.
  for (bool blocks : {true, false})
    for (const char* bools : {"char", "word"})
      for (const char* version : {"match", "none"}) {
        SCOPED_TRACE(std::string(version) + (blocks ? " blocks " : " no blocks ") + bools);
        // The flag starts true so that EXPECT_FALSE shows Read overwrote it from the stream.
        bool error = true;
        KeyframedValue<float> f;
        EXPECT_EQ(Read(Write("float", version, blocks, bools).stream, blocks, f, error), eMetaOpDone);
        EXPECT_FALSE(error);
        ExpectTwoKeys(f);
        EXPECT_EQ(f.mMaxVal, 1.0f);
        EXPECT_FALSE(f.mSamples[1].mbInterpolateToNextKey);
        EXPECT_EQ(f.mSamples[1].mTangentMode, eTangentSmooth); // modes stay as read
        EXPECT_EQ(f.mSamples[1].mValue, 1.0f);

        KeyframedValue<Transform> t;
        EXPECT_EQ(Read(Write("transform", version, blocks, bools).stream, blocks, t, error), eMetaOpDone);
        EXPECT_FALSE(error);
        ExpectTwoKeys(t);
        EXPECT_EQ(t.mSamples[1].mValue.mRot, Quaternion(0, 0.6f, 0, 0.8f));
        EXPECT_EQ(t.mSamples[0].mValue.mTrans, Vector3(1, 2, 3));

        KeyframedValue<String> s;
        EXPECT_EQ(Read(Write("string", version, blocks, bools).stream, blocks, s, error), eMetaOpDone);
        EXPECT_FALSE(error);
        ASSERT_EQ(s.mSamples.mSize, 2);
        EXPECT_STREQ(s.mMinVal.c_str(), "a");
        EXPECT_STREQ(s.mSamples[1].mValue.c_str(), "c");
        EXPECT_EQ(s.mSamples[0].mRecipTimeToNextSample, 2.0f);
      }
}

TEST_F(KeyframedStreams, AnotherVersionIsRefusedByTheMemberWiseReader) {
  metatest::ConsoleCapture console;
  KeyframedValue<float> f;
  bool error = false;
  // An unmatched version with blocks must fail, set the error flag and log the remap message.
  EXPECT_EQ(Read(Write("float", "other", true, "char").stream, true, f, error), eMetaOpFailed);
  EXPECT_TRUE(error);
  EXPECT_TRUE(console.Has("Need to remap"));
}

TEST_F(KeyframedStreams, WritingEqualsTheWritersBytes) {
  for (const char* kind : {"float", "transform", "string"}) {
    SCOPED_TRACE(kind);
    const Written w = Write(kind, "match", true, "char");
    std::string written;
    if (std::string(kind) == "float") {
      KeyframedValue<float> v;
      bool error = false;
      Read(w.stream, true, v, error);
      // The value is read from the writer's stream, then written back. Only the body is compared,
      // so header bytes may differ.
      written = WriteRootToBytes(&v, GetMetaClassDescription<KeyframedValue<float>>());
    } else if (std::string(kind) == "transform") {
      KeyframedValue<Transform> v;
      bool error = false;
      Read(w.stream, true, v, error);
      written = WriteRootToBytes(&v, GetMetaClassDescription<KeyframedValue<Transform>>());
    } else {
      KeyframedValue<String> v;
      bool error = false;
      Read(w.stream, true, v, error);
      written = WriteRootToBytes(&v, GetMetaClassDescription<KeyframedValue<String>>());
    }
    EXPECT_EQ(Body(written), w.body);
  }
}

TEST_F(KeyframedStreams, AKeyCountBeyondTheStreamFails) {
  metatest::ConsoleCapture console;
  // Counts of 1000 and 2147483647 claim more keys than the stream holds and must fail with the
  // error flag and no samples. For -1, only the empty sample list is checked.
  for (const char* count : {"1000", "-1", "2147483647"}) {
    SCOPED_TRACE(count);
    KeyframedValue<Transform> t;
    bool error = false;
    const int answer = Read(Write("transform", "match", true, "char", count).stream, true, t, error);
    if (std::string(count) == "-1") {
      EXPECT_EQ(t.mSamples.mSize, 0); // nothing claimed, nothing read
      continue;
    }
    EXPECT_EQ(answer, eMetaOpFailed);
    EXPECT_TRUE(error);
    EXPECT_EQ(t.mSamples.mSize, 0);
  }
  // The console message is checked once, after all counts have run.
  EXPECT_TRUE(console.Has("more keys than the stream holds"));
}

TEST_F(KeyframedStreams, SingleValuesStoreOnlyTheirValue) {
  SingleValue<Quaternion> value;
  value.mValue = Quaternion(0, 0.6f, 0, 0.8f);
  value.mName = Symbol("neck");
  const std::string bytes = WriteRootToBytes(&value, GetMetaClassDescription<SingleValue<Quaternion>>());
  const std::string body = Body(bytes);
  // Sixteen bytes means the body holds just the quaternion's four floats, with neither name nor
  // flags.
  ASSERT_EQ(body.size(), 16u);
  EXPECT_EQ(std::memcmp(body.data(), &value.mValue, 16), 0);

  SingleValue<Quaternion> read;
  // The name and flags are preset so the checks below can show that SerializeIn leaves them alone.
  read.mName = Symbol("kept");
  read.mFlags = 0x10000;
  metatest::OptionFile file(bytes);
  MetaStream stream;
  ASSERT_TRUE(stream.ReadHeader(&file, eMetaStreamMode_Read));
  // This reads straight through a KeyDataBuffer on the header-read stream, bypassing
  // PerformMetaOperation.
  KeyDataBuffer buffer{&stream};
  read.SerializeIn(buffer, 0);
  EXPECT_EQ(read.mValue, value.mValue);
  EXPECT_EQ(read.mName, Symbol("kept"));
  EXPECT_EQ(read.mFlags, 0x10000u);
}

} // namespace
