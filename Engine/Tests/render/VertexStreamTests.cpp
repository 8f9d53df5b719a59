// Compressed mesh streams against an independent encoder
// (Engine/Tests/oracles/mesh_streams.py), the shared quantisation rules,
// and the conversion of stored component types to the device's.
#include "RenderDeviceTestKit.h"
#include "StreamTestKit.h"
#include "animation/codecs/QuantizedValues.h"
#include "animation/codecs/VertexFrameDecoders.h"
#include "core/DCArray.h"
#include "meta/MetaStream.h"
#include "render/device/MeshStreamDecoders.h"
#include "render/device/VertexSampleTarget.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7VertexBuffer.h"
#include "resource/io/FileInterface.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <sstream>

using namespace rendertest;

namespace {

// The oracle writes "-" for an empty stream.
std::string StreamBytes(const std::string& hex) { return hex == "-" ? std::string() : testsupport::FromHex(hex); }

template <class T>
std::vector<T> Values(const std::string& bytes) {
  std::vector<T> out(bytes.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

struct OracleCase {
  std::string name, kind;
  int32_t count = 0, stride = 0;
  std::string stream, expected, reference;
};

const std::vector<OracleCase>& OracleCases() {
  static const std::vector<OracleCase> cases = [] {
    std::vector<OracleCase> out;
    auto py = testsupport::RunPython({"Engine/Tests/oracles/mesh_streams.py", "all"});
    EXPECT_EQ(py.exitCode, 0);
    std::istringstream lines(py.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      OracleCase c;
      std::string stream, expected, reference;
      words >> c.name >> c.kind >> c.count >> c.stride >> stream >> expected >> reference;
      c.stream = StreamBytes(stream);
      c.expected = StreamBytes(expected);
      c.reference = StreamBytes(reference);
      out.push_back(c);
    }
    return out;
  }();
  return cases;
}

int Components(const std::string& kind) { return kind == "uv" ? 2 : 3; }

DeltaStreamKind KindOf(const std::string& kind) {
  return kind == "uv"        ? DeltaStreamKind::kTexCoords
         : kind == "weights" ? DeltaStreamKind::kBlendWeights
                             : DeltaStreamKind::kNormals;
}

// Compares decoded vertices at their stride with the expected floats
// (normals within a float's rounding of sin and cos).
void ExpectVertices(const OracleCase& c, const uint8_t* data) {
  const auto expected = Values<float>(c.expected);
  const int n = Components(c.kind);
  ASSERT_EQ(expected.size(), size_t(c.count) * n) << c.name;
  for (int32_t v = 0; v < c.count; ++v)
    for (int k = 0; k < n; ++k) {
      float got;
      std::memcpy(&got, data + size_t(v) * c.stride + 4 * k, 4);
      if (c.kind == "normals") EXPECT_NEAR(got, expected[v * n + k], 4e-7f) << c.name << " vertex " << v;
      else EXPECT_EQ(got, expected[v * n + k]) << c.name << " vertex " << v << " component " << k;
    }
}

constexpr uint8_t kFill = 0xAB;

// The bytes of every vertex past its decoded floats, and the guard after
// the last vertex, keep the fill.
void ExpectUntouched(const OracleCase& c, const std::vector<uint8_t>& buffer, size_t written) {
  for (int32_t v = 0; v < c.count; ++v)
    for (size_t b = written; b < size_t(c.stride); ++b)
      ASSERT_EQ(buffer[size_t(v) * c.stride + b], kFill) << c.name << " vertex " << v;
  for (size_t b = size_t(c.count) * c.stride; b < buffer.size(); ++b) ASSERT_EQ(buffer[b], kFill) << c.name;
}

TEST(MeshStreamDecoders, MatchTheIndependentEncoder) {
  ASSERT_FALSE(OracleCases().empty());
  for (const OracleCase& c : OracleCases()) {
    BodyStream stream(c.stream);
    std::vector<uint8_t> buffer(size_t(c.count) * c.stride + 64, kFill);
    BitBuffer bits;
    if (c.kind == "indices") {
      uint16_t first = 0;
      ASSERT_TRUE(ReadIndexStream(*stream, first, bits)) << c.name;
      DecodeIndices(first, bits, reinterpret_cast<uint16_t*>(buffer.data()), c.count);
      EXPECT_EQ(Values<uint16_t>(std::string(buffer.begin(), buffer.begin() + 2 * c.count)),
                Values<uint16_t>(c.expected))
          << c.name;
      ExpectUntouched(c, buffer, 2);
    } else if (c.kind == "positions") {
      ASSERT_TRUE(ReadStreamBits(*stream, bits)) << c.name;
      EXPECT_TRUE(DecodeVertexPositions(reinterpret_cast<float*>(buffer.data()), c.count, c.stride, bits));
      ExpectVertices(c, buffer.data());
      ExpectUntouched(c, buffer, 12);
    } else {
      DeltaStreamHeader header;
      ASSERT_TRUE(ReadDeltaStream(*stream, header, bits)) << c.name;
      const auto reference = Values<Vector2>(c.reference);
      DecodeDeltaStream(KindOf(c.kind), header, bits, buffer.data(), c.count, c.stride, reference.data(),
                        int32_t(reference.size()));
      ExpectVertices(c, buffer.data());
      ExpectUntouched(c, buffer, size_t(4 * Components(c.kind)));
    }
    EXPECT_FALSE((*stream).HasError()) << c.name;
    EXPECT_EQ((*stream).GetBytesLeft(), 0u) << c.name;
  }
}

TEST(MeshStreamDecoders, StoredDataIsNotTrusted) {
  // A count past the bytes left is refused.
  const std::string header("\x08\x06\x06\x05", 4);
  std::string body = header + std::string(16, '\0') + std::string("\x10\0\0\0", 4) + "abc";
  {
    BodyStream stream(body);
    DeltaStreamHeader h;
    BitBuffer bits;
    EXPECT_FALSE(ReadDeltaStream(*stream, h, bits));
    EXPECT_TRUE((*stream).HasError());
  }
  // Widths of 32 or more end the stream after the first value; blocks of
  // run 0 past the data end it too (no endless loop); bits past the data
  // read 0, so a run that starts inside the data goes on with zero codes.
  const struct {
    uint8_t widths[4];
    std::string bits;
  } cases[] = {
      {{8, 32, 6, 5}, std::string("\xff\xff\xff\xff", 4)},
      {{40, 6, 6, 5}, std::string("\xff\xff\xff\xff", 4)},
      {{0, 0, 0, 0}, std::string()},
      {{0, 0, 0, 0}, std::string(8, '\0')},
  };
  for (const auto& c : cases) {
    DeltaStreamHeader h;
    h.mScaleWidth = c.widths[0];
    h.mWidthA = c.widths[1];
    h.mWidthB = c.widths[2];
    h.mRunWidth = c.widths[3];
    h.mFirstA = 0.25f;
    h.mFirstB = 0.5f;
    BitBuffer bits;
    bits.AllocateBytes(uint32_t(c.bits.size()));
    std::memcpy(bits.mpData, c.bits.data(), c.bits.size());
    std::vector<float> out(2 * 5, -1.0f);
    DecodeDeltaStream(DeltaStreamKind::kTexCoords, h, bits, out.data(), 5, 8);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[1], 0.5f);
    EXPECT_EQ(out[2], -1.0f);
  }
  // A run that starts inside the data reads zero codes past it: the scale
  // is a zero raw float, every delta 0 (widths 3 give -0 + 0 x q).
  DeltaStreamHeader h;
  h.mScaleWidth = 0;
  h.mWidthA = 2;
  h.mWidthB = 2;
  h.mRunWidth = 8;
  h.mFirstA = 1.0f;
  BitBuffer bits;
  bits.AllocateBytes(6);
  // flag 0, raw scale 0 (32 bits), da 3, db 3, run 4: bit 33 on, bit 35 on, run at 37.
  BitBuffer::WriteBitsAt(bits.mpData, 3, 33, 2);
  BitBuffer::WriteBitsAt(bits.mpData, 3, 35, 2);
  BitBuffer::WriteBitsAt(bits.mpData, 4, 37, 8);
  std::vector<float> out(2 * 5, -1.0f);
  DecodeDeltaStream(DeltaStreamKind::kTexCoords, h, bits, out.data(), 5, 8);
  EXPECT_EQ(out, (std::vector<float>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
}

TEST(QuantizedValues, Rules) {
  const struct {
    uint32_t code, width;
    float min, max, expected;
  } cases[] = {
      {0xFF, 8, 1.0f, 3.0f, 3.0f},     // all ones: the maximum exactly
      {0, 0, 1.0f, 3.0f, 3.0f},        // width 0: all ones too
      {0, 8, 1.0f, 3.0f, 1.0f},        // 0: the minimum
      {1, 2, 0.0f, 1.0f, 1.0f / 3.0f}, // once rounded
      {3, 3, 0.0f, 0.7f, float(0.0 + double(0.7f) * 3.0 / 7.0)},
      {1, 2, 5.0f, 2.0f, 2.0f}, // min above max: max(min, v) then min(max, .) gives max
      {0, 2, 5.0f, 2.0f, 5.0f}, // ... but code 0 still gives min
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DequantizeFloat(c.code, c.width, c.min, c.max), c.expected) << c.code << " " << c.width;
  }
  uint32_t codes[3] = {0, 7, 3}, widths[3] = {3, 3, 0};
  float out[3];
  DequantizeSymmetric3(codes, widths, 0.5f, out);
  EXPECT_EQ(out[0], -0.5f);
  EXPECT_EQ(out[1], 0.5f);
  EXPECT_EQ(out[2], 0.0f);
}

// ---- component types and conversion

TEST(VertexComponents, SizesAndPacking) {
  Z7VertexBuffer b;
  EXPECT_EQ(b.SetAttributeFormat(2, 12, 3, kVertexTypePacked), 4);
  EXPECT_EQ(b.SetAttributeFormat(2, 12, 3, 7), 0);
  EXPECT_EQ(b.SetAttributeFormat(0, 0, 3, eVTypeFloat), 12);
  EXPECT_EQ(b.SetAttributeFormat(1, 0, 3, eVTypeS16), 6);
  EXPECT_EQ(b.SetAttributeFormat(1, 0, 4, eVTypeU8), 4);
  EXPECT_EQ(b.mVertexComponents[2], (Z7VertexComponent{12, 3, 7}));
  // A stored count may be any 32-bit value: its size does not overflow.
  EXPECT_EQ(VertexComponentSize(eVTypeFloat, 0x40000000), int64_t(1) << 32);
  EXPECT_EQ(VertexComponentSize(eVTypeS16, INT32_MIN), -(int64_t(1) << 32));

  // Fields: x bits 0-10, y 11-21, z 22-31; positive by 1023 / 511, the
  // rest by 1024 / 512, truncated, two's complement.
  const struct {
    float x, y, z;
    uint32_t word;
  } cases[] = {
      {1.0f, 0.0f, 0.0f, 1023u},         {-1.0f, 0.0f, 0.0f, 0x400u},
      {0.0f, 1.0f, 0.0f, 1023u << 11},   {0.0f, 0.0f, 1.0f, 511u << 22},
      {0.0f, 0.0f, -1.0f, 0x200u << 22}, {0.5f, -0.5f, 0.5f, 511u | ((0x800u - 512u) << 11) | (255u << 22)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackVertexType6(c.x, c.y, c.z), c.word) << c.x << " " << c.y << " " << c.z;
    float back[3];
    UnpackVertexType6(c.word, back);
    EXPECT_NEAR(back[0], c.x, 1.0f / 1023);
    EXPECT_NEAR(back[1], c.y, 1.0f / 1023);
    EXPECT_NEAR(back[2], c.z, 1.0f / 511);
  }
  float back[3];
  UnpackVertexType6(PackVertexType6(1.0f, -1.0f, -1.0f), back);
  EXPECT_EQ(back[0], 1.0f);
  EXPECT_EQ(back[1], -1.0f);
  EXPECT_EQ(back[2], -1.0f);
}

class VertexConversionTest : public RenderDeviceTest {};

// Stored: position 3 x float at 0, normal 3 x S8 at 12, colour 4 x U8 at 16;
// stride 20.
std::string StoredS8Vertices(const std::vector<int8_t>& normals) {
  std::string out;
  for (size_t v = 0; v < normals.size() / 3; ++v) {
    const float pos[3] = {float(v), 2.0f, 3.0f};
    out.append(reinterpret_cast<const char*>(pos), 12);
    out.append(reinterpret_cast<const char*>(&normals[3 * v]), 3);
    out.push_back('\x55');
    out.append("\x01\x02\x03\x04", 4);
  }
  return out;
}

TEST_F(VertexConversionTest, StoredTypesBecomeTheDevicesOwn) {
  const std::vector<int8_t> normals = {127, -127, 0, 64, -1, 100};
  const struct {
    const char* name;
    uint32_t declTypes;
    uint32_t vertexShader;
    int32_t stride, normalType, colourOffset;
  } profiles[] = {
      {"no SHORTn", 0, d3d::D3DVS_VERSION(3, 0), 28, eVTypeFloat, 24},
      {"SHORTn", d3d::D3DDTCAPS_SHORT2N | d3d::D3DDTCAPS_SHORT4N, d3d::D3DVS_VERSION(3, 0), 24, eVTypeS16, 20},
      {"SHORT2N only", d3d::D3DDTCAPS_SHORT2N, d3d::D3DVS_VERSION(3, 0), 28, eVTypeFloat, 24},
      {"SHORTn, vertex shaders 1.1", d3d::D3DDTCAPS_SHORT2N | d3d::D3DDTCAPS_SHORT4N, d3d::D3DVS_VERSION(1, 1), 28,
       eVTypeFloat, 24},
  };
  for (const auto& p : profiles) {
    SCOPED_TRACE(p.name);
    RenderDeviceTesting::ResetState();
    d3d::ResetStandIn();
    d3d::CurrentProfile().caps.DeclTypes = p.declTypes;
    d3d::CurrentProfile().caps.VertexShaderVersion = p.vertexShader;
    ASSERT_TRUE(Create());
    Z7VertexBuffer b;
    b.mNumVerts = 2;
    b.mVertSize = 20;
    b.SetAttributeFormat(0, 0, 3, eVTypeFloat);
    b.SetAttributeFormat(2, 12, 3, eVTypeS8);
    b.SetAttributeFormat(6, 16, 4, eVTypeU8);
    BodyStream stream(StoredS8Vertices(normals));
    ASSERT_TRUE(b.SerializeVertexData(*stream));
    EXPECT_EQ(b.mVertSize, p.stride);
    EXPECT_EQ(b.mVertexComponents[2], (Z7VertexComponent{12, 3, p.normalType}));
    EXPECT_EQ(b.mVertexComponents[6].mOffset, p.colourOffset);
    ASSERT_TRUE(b.GetD3DBuffer());
    EXPECT_EQ(b.GetD3DBuffer()->GetSize(), uint32_t(2 * p.stride));
    ASSERT_TRUE(b.Lock(true));
    const auto* data = static_cast<const uint8_t*>(b.GetLockedData());
    for (int v = 0; v < 2; ++v) {
      const uint8_t* vertex = data + v * p.stride;
      float x;
      std::memcpy(&x, vertex, 4);
      EXPECT_EQ(x, float(v));
      EXPECT_EQ(std::memcmp(vertex + p.colourOffset, "\x01\x02\x03\x04", 4), 0);
      for (int k = 0; k < 3; ++k) {
        const float value = float(normals[3 * v + k]) / 127.0f;
        if (p.normalType == eVTypeFloat) {
          float got;
          std::memcpy(&got, vertex + 12 + 4 * k, 4);
          EXPECT_EQ(got, value);
        } else {
          int16_t got;
          std::memcpy(&got, vertex + 12 + 2 * k, 2);
          EXPECT_EQ(got, int16_t(std::trunc(value * 32767.0f)));
        }
      }
    }
    b.Unlock();
    // The attribute reads back as floats whatever the device keeps.
    std::vector<float> back(6, 9.0f);
    ASSERT_TRUE(b.ReadAttributeAsFloats(back.data(), 12, 8, 2));
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], float(normals[i]) / 127.0f, 1.0f / 32767);
  }
}

// A float3 position, then one attribute at offset 12. The widening goes by
// sizes padded to 4, so a slot that grows while its padded size does not
// (S8 x1, x2 to S16; S8, S16, U16 x1 to float) fits only where the stored
// stride padded it too; laid out tight it is refused. What fits converts
// as before.
TEST_F(VertexConversionTest, WideningThatDoesNotFitIsRefused) {
  const uint32_t kShorts =
      d3d::D3DDTCAPS_SHORT2N | d3d::D3DDTCAPS_SHORT4N | d3d::D3DDTCAPS_USHORT2N | d3d::D3DDTCAPS_USHORT4N;
  const struct {
    uint32_t declTypes;
    int32_t type, count, stride;
    int32_t converted; // stride after conversion, 0 when refused
  } cases[] = {
      // S8 becomes S16.
      {kShorts, eVTypeS8, 1, 13, 0},
      {kShorts, eVTypeS8, 1, 16, 16},
      {kShorts, eVTypeS8, 2, 14, 0}, // float3 + S8 x2, stride 14
      {kShorts, eVTypeS8, 2, 16, 16},
      {kShorts, eVTypeS8, 3, 15, 19},
      {kShorts, eVTypeS8, 4, 16, 20},
      {kShorts, eVTypeU16, 1, 14, 14}, // kept
      {kShorts, kVertexTypePacked, 3, 16, 24},
      // Without SHORTn everything but U8 becomes float.
      {0, eVTypeS8, 1, 13, 0},
      {0, eVTypeS8, 1, 16, 16},
      {0, eVTypeS8, 2, 14, 0},
      {0, eVTypeS8, 2, 16, 20},
      {0, eVTypeS8, 3, 15, 0},
      {0, eVTypeS8, 3, 16, 24},
      {0, eVTypeS16, 1, 14, 0},
      {0, eVTypeS16, 1, 16, 16},
      {0, eVTypeS16, 2, 16, 20},
      {0, eVTypeS16, 3, 18, 0},
      {0, eVTypeS16, 3, 20, 24},
      {0, eVTypeU16, 1, 14, 0},
      {0, eVTypeU16, 1, 16, 16},
      {0, eVTypeU8, 3, 15, 15}, // kept
  };
  // Stored component bytes and what they read as.
  const uint8_t raw[16] = {0x40, 0xC0, 0x7F, 0x81, 0x00, 0x40, 0x00, 0xC0, 0xFF, 0x7F, 0x01, 0x80};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "decl types " << c.declTypes << ", type " << c.type << " x" << c.count
                                    << ", stride " << c.stride);
    RenderDeviceTesting::ResetState();
    d3d::ResetStandIn();
    d3d::CurrentProfile().caps.DeclTypes = c.declTypes;
    ASSERT_TRUE(Create());
    std::string bytes;
    for (int v = 0; v < 3; ++v) {
      const float pos[3] = {float(v), 2.0f, 3.0f};
      std::string vertex(reinterpret_cast<const char*>(pos), 12);
      vertex.append(reinterpret_cast<const char*>(raw), size_t(c.stride - 12));
      bytes += vertex;
    }
    // The stored attribute as floats, from a buffer that keeps it as stored.
    Z7VertexBuffer stored;
    stored.Create(3, c.stride, 0, 0);
    stored.SetAttributeFormat(1, 12, c.count, c.type);
    ASSERT_TRUE(stored.Lock(false));
    std::memcpy(stored.GetLockedData(), bytes.data(), bytes.size());
    stored.Unlock();
    std::vector<float> want(12, -9.0f);
    ASSERT_TRUE(stored.ReadAttributeAsFloats(want.data(), 16, 3, 1));

    Z7VertexBuffer b;
    b.mNumVerts = 3;
    b.mVertSize = c.stride;
    b.SetAttributeFormat(0, 0, 3, eVTypeFloat);
    b.SetAttributeFormat(1, 12, c.count, c.type);
    BodyStream stream(bytes);
    const bool read = b.SerializeVertexData(*stream);
    EXPECT_EQ(read, c.converted != 0);
    EXPECT_EQ((*stream).HasError(), c.converted == 0);
    if (!c.converted) {
      EXPECT_EQ(b.GetD3DBuffer(), nullptr);
      continue;
    }
    EXPECT_EQ(b.mVertSize, c.converted);
    ASSERT_TRUE(b.GetD3DBuffer());
    std::vector<float> got(12, -9.0f), positions(12, -9.0f);
    ASSERT_TRUE(b.ReadAttributeAsFloats(got.data(), 16, 3, 1));
    ASSERT_TRUE(b.ReadAttributeAsFloats(positions.data(), 16, 3, 0));
    for (int v = 0; v < 3; ++v) {
      EXPECT_EQ(positions[size_t(v) * 4], float(v));
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[size_t(v) * 4 + k], want[size_t(v) * 4 + k], 1.0f / 32767);
    }
  }
}

TEST_F(VertexConversionTest, AttributesReadAsFloats) {
  ASSERT_TRUE(Create());
  auto py = testsupport::RunPython({"Engine/Tests/oracles/mesh_streams.py", "attributes"});
  ASSERT_EQ(py.exitCode, 0);
  std::istringstream words(py.out);
  int32_t count = 0, stride = 0;
  std::string vertices;
  words >> count >> stride >> vertices;
  Z7VertexBuffer b;
  b.mNumVerts = count;
  b.mVertSize = stride;
  // The layout the oracle writes (see its "attributes" command).
  b.SetAttributeFormat(0, 0, 2, eVTypeFloat);
  b.SetAttributeFormat(1, 8, 3, eVTypeS8);
  b.SetAttributeFormat(3, 11, 4, eVTypeU8);
  b.SetAttributeFormat(4, 16, 2, eVTypeS16);
  b.SetAttributeFormat(5, 20, 1, eVTypeU16);
  b.SetAttributeFormat(7, 24, 3, kVertexTypePacked);
  // Read as stored: a device whose native types are the stored ones.
  b.Create(count, stride, Z7VertexBuffer::kNormals, 0);
  ASSERT_TRUE(b.Lock(false));
  const std::string bytes = StreamBytes(vertices);
  ASSERT_EQ(bytes.size(), size_t(count) * stride);
  std::memcpy(b.GetLockedData(), bytes.data(), bytes.size());
  b.Unlock();
  std::string slot, expected;
  while (words >> slot >> expected) {
    const auto want = Values<float>(StreamBytes(expected));
    const int s = std::stoi(slot);
    const int n = int(want.size()) / count;
    std::vector<float> got(size_t(count) * 4, -7.0f);
    ASSERT_TRUE(b.ReadAttributeAsFloats(got.data(), 16, 100, s));
    for (int v = 0; v < count; ++v)
      for (int k = 0; k < n; ++k) EXPECT_EQ(got[size_t(v) * 4 + k], want[size_t(v) * n + k]) << "slot " << s;
  }
  // An empty slot answers false; a maximum below the count stops there.
  std::vector<float> got(8, -7.0f);
  EXPECT_FALSE(b.ReadAttributeAsFloats(got.data(), 8, 100, 12));
  ASSERT_TRUE(b.ReadAttributeAsFloats(got.data(), 8, 1, 0));
  EXPECT_EQ(got[2], -7.0f);
}

} // namespace
