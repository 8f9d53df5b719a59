// The one-word stored forms of the single vector and rotation values: the
// vector word's codes and ranges, its escape to the full vector, the packed
// rotation word, and both writers read back by the readers.
#include "animation/values/AnimatedValueClasses.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "meta/MetaTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

class SingleValueWords : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    RegisterEngineTypes();
  }
};

std::string Word(uint32_t w) { return std::string(reinterpret_cast<const char*>(&w), 4); }

// A written stream of the value, its body replaced by body.
template <class V>
std::string WithBody(V& value, size_t writtenBody, const std::string& body) {
  const std::string bytes = metatest::WriteRoot(&value, GetMetaClassDescription<V>());
  return bytes.substr(0, bytes.size() - writtenBody) + body;
}

// Reads the first value from bytes into value; answers the bytes left.
template <class V>
uint64_t Read(const std::string& bytes, V& value) {
  metatest::OptionFile file(bytes);
  MetaStream stream;
  EXPECT_TRUE(stream.ReadHeader(&file, eMetaStreamMode_Read));
  EXPECT_EQ(PerformMetaOperation(&value, GetMetaClassDescription<V>(), nullptr, eMetaOperation_Serialize, &stream),
            eMetaOpDone);
  return stream.GetBytesLeft();
}

TEST_F(SingleValueWords, VectorWordsDecodeByTheirRange) {
  const float justBelowZero = -1.0f + 2.0f * 511.0f / 1023.0f;
  struct Case {
    uint32_t word;
    Vector3 expected;
  } cases[] = {
      {0x00000000u, {-1, -1, -1}},
      {0x3FFFFFFFu, {1, 1, 1}},
      {0x7FFFFFFFu, {1.5f, 1.5f, 1.5f}},
      {0xBFFFFFFFu, {2, 2, 2}},
      {0xC0000000u, {0, 0, 0}},
      {0xC00FFC01u, {0, 0, 0}},
      {0x000001FFu, {justBelowZero, -1, -1}},
  };
  SingleVector3Value value;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Read(WithBody(value, 16, Word(c.word)), value), 0u);
    EXPECT_FLOAT_EQ(value.mValue.x, c.expected.x);
    EXPECT_FLOAT_EQ(value.mValue.y, c.expected.y);
    EXPECT_FLOAT_EQ(value.mValue.z, c.expected.z);
  }
  EXPECT_LT(justBelowZero, 0.0f);
  // The escape: the full vector follows, and the next value starts after it.
  const Vector3 full(3.5f, -7.25f, 100.0f);
  std::string body = Word(SingleVector3Value::kEscapeWord);
  body.append(reinterpret_cast<const char*>(&full), 12);
  body += Word(0x12345678u);
  EXPECT_EQ(Read(WithBody(value, 16, body), value), 4u);
  EXPECT_EQ(value.mValue, full);
  // An empty stream: done, the value untouched.
  EXPECT_EQ(Read(WithBody(value, 16, ""), value), 0u);
  EXPECT_EQ(value.mValue, full);
}

TEST_F(SingleValueWords, RotationWordsAndBothWritersRoundTrip) {
  SingleQuaternionValue rotation;
  for (uint32_t word : {0u, 0xFFFFC007u, 0x12340005u}) {
    SCOPED_TRACE(word);
    rotation.mValue = Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
    Read(WithBody(rotation, 4, Word(word)), rotation);
    EXPECT_EQ(rotation.mValue, Quaternion::Identity) << "bits 3-13 clear read as the identity";
  }
  Read(WithBody(rotation, 4, Word(2047u << 3 | 261120u << 14)), rotation); // a half turn about +X
  EXPECT_NEAR(rotation.mValue.x, 1.0f, 1e-6f);
  EXPECT_NEAR(rotation.mValue.w, 0.0f, 1e-6f);

  // (0, 0, 0, -1) is stored as 0 and reads back as the identity; the
  // constant stays as it was.
  rotation.mValue = Quaternion(0.0f, 0.0f, 0.0f, -1.0f);
  const std::string written = metatest::WriteRoot(&rotation, GetMetaClassDescription<SingleQuaternionValue>());
  EXPECT_EQ(written.substr(written.size() - 4), Word(0));
  EXPECT_EQ(rotation.mValue, Quaternion(0.0f, 0.0f, 0.0f, -1.0f));
  SingleQuaternionValue back;
  Read(written, back);
  EXPECT_EQ(back.mValue, Quaternion::Identity);
  // A turn round trips within the code's step.
  rotation.mValue = Quaternion(0.1f, -0.7f, 0.2f, 0.677f);
  rotation.mValue.Normalize();
  Read(metatest::WriteRoot(&rotation, GetMetaClassDescription<SingleQuaternionValue>()), back);
  EXPECT_NEAR(back.mValue.Dot(rotation.mValue), 1.0f, 1e-4f);

  // The vector writer stores the escape and the full vector: exact.
  SingleVector3Value vector, vectorBack;
  vector.mValue = Vector3(0.1f, -123.456f, 7.0f);
  const std::string stored = metatest::WriteRoot(&vector, GetMetaClassDescription<SingleVector3Value>());
  EXPECT_EQ(stored.substr(stored.size() - 16, 4), Word(SingleVector3Value::kEscapeWord));
  EXPECT_EQ(Read(stored, vectorBack), 0u);
  EXPECT_EQ(vectorBack.mValue, vector.mValue);
}

} // namespace
