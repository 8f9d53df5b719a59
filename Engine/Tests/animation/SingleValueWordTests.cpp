// The one-word stored forms of the single vector and rotation values: the
// vector word's codes and ranges, its escape to the full vector, the packed
// rotation word, and both writers read back by the readers.
#include "animation/values/AnimatedValueClasses.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "meta/MetaTestSupport.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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

// The packed rotation word against a python model of its layout, on random
// rotations of every size and sign (fixed seed): the same words, and decodes
// that agree with the model and stay near the rotation encoded.
TEST_F(SingleValueWords, PackedRotationWordsMatchTheModel) {
  constexpr int kCount = 10000;
  std::mt19937 random(0x5EED67u);
  std::uniform_real_distribution<float> component(-1.0f, 1.0f);
  std::vector<Quaternion> rotations;
  std::string input;
  for (int i = 0; i < kCount; ++i) {
    Quaternion q(component(random), component(random), component(random), component(random));
    if (i % 10 == 0) q = Quaternion(q.x * 0.01f, q.y * 0.01f, q.z * 0.01f, 1.0f); // small turns
    rotations.push_back(q);
    char line[64];
    const float parts[4] = {q.x, q.y, q.z, q.w};
    for (float part : parts) {
      uint32_t bits;
      std::memcpy(&bits, &part, 4);
      std::snprintf(line, sizeof line, "%08x ", bits);
      input += line;
    }
    input += "\n";
  }
  const auto model = testsupport::RunPython({"Engine/Tests/oracles/packed_rotation.py"}, {}, input);
  ASSERT_EQ(model.exitCode, 0) << model.out;
  std::istringstream lines(model.out);
  // Both fields truncate: the turn's angle is at most one step of 1/2047 in
  // sqrt(1 - w) short (0.112 degrees), the axis at most one row (90/510
  // degrees) and one place along it (0.139 degrees of arc) off, and an axis
  // off by e moves a turn by at most 2e: 0.46 degrees in all.
  constexpr float kBoundDegrees = 0.5f;
  float worst = 0.0f;
  int wrongWords = 0, wrongDecodes = 0;
  for (int i = 0; i < kCount; ++i) {
    uint32_t wantWord = 0;
    Quaternion want;
    lines >> wantWord >> want.x >> want.y >> want.z >> want.w;
    ASSERT_TRUE(lines) << "model line " << i;
    Quaternion q = rotations[i];
    const std::string given = q.ToString().c_str();
    const uint32_t word = q.EncodePacked32();
    if (word != wantWord && ++wrongWords <= 5) ADD_FAILURE() << given << ": " << word << ", model " << wantWord;
    Quaternion back;
    back.DecodePacked32(word);
    const float apart = std::max(std::max(std::fabs(back.x - want.x), std::fabs(back.y - want.y)),
                                 std::max(std::fabs(back.z - want.z), std::fabs(back.w - want.w)));
    if (apart > 2e-6f && ++wrongDecodes <= 5)
      ADD_FAILURE() << word << " decodes to " << back.ToString().c_str() << ", model " << want.ToString().c_str();
    const double dot = std::min(1.0, std::fabs(static_cast<double>(back.Dot(q))));
    worst = std::max(worst, static_cast<float>(2.0 * std::acos(dot) * 180.0 / 3.14159265358979));
  }
  EXPECT_EQ(wrongWords, 0);
  EXPECT_EQ(wrongDecodes, 0);
  EXPECT_LE(worst, kBoundDegrees);
}

} // namespace
