// Vertex and index buffers on the headless Direct3D (pools, usages, locks,
// device loss, failed allocations, the stream readers), vertex arrays and
// their shared declarations, vertex sample holders and the static quads.
#include "RenderDeviceTestKit.h"
#include "StreamTestKit.h"
#include "core/DCArray.h"
#include "core/Heap.h"
#include "core/TempBuffer.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "render/device/RenderStatics.h"
#include "render/device/StaticQuads.h"
#include "render/device/VertexSampleTarget.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7VertexArray.h"
#include "render/device/Z7VertexBuffer.h"
#include "render/device/Z7VertexSampleDataBase.h"
#include "resource/io/FileInterface.h"
#include "support/TestSupport.h"

#include <cstring>
#include <memory>

using namespace rendertest;

namespace {

// What a mesh is handed.
struct RecordingMesh : VertexSampleTarget {
  int32_t mAnimated = 0;
  std::vector<float> mPositions, mNormals;
  int mPositionCalls = 0, mNormalCalls = 0;
  int32_t GetAnimatedVertexCount() const override { return mAnimated; }
  static void Take(std::vector<float>& to, const void* vertices, int32_t stride, int32_t count) {
    to.clear();
    for (int32_t i = 0; i < count; ++i) {
      float v[3];
      std::memcpy(v, static_cast<const char*>(vertices) + size_t(i) * stride, 12);
      to.insert(to.end(), v, v + 3);
    }
  }
  void SetPositionSamples(const void* vertices, int32_t stride, int32_t count) override {
    ++mPositionCalls;
    Take(mPositions, vertices, stride, count);
  }
  void SetNormalSamples(const void* vertices, int32_t stride, int32_t count) override {
    ++mNormalCalls;
    Take(mNormals, vertices, stride, count);
  }
};

class VertexBufferTest : public RenderDeviceTest {
protected:
  uint64_t Count(const char* operation) { return d3d::GetRecorder().counts[operation]; }
};

TEST_F(VertexBufferTest, PoolsAndUsages) {
  const struct {
    bool software;
    int32_t usage;
    uint32_t vertexUsage, indexUsage;
    d3d::D3DPOOL pool;
  } cases[] = {
      {false, 0, 0, 0, d3d::D3DPOOL_MANAGED},
      {false, 1, d3d::D3DUSAGE_DYNAMIC | d3d::D3DUSAGE_WRITEONLY, d3d::D3DUSAGE_WRITEONLY, d3d::D3DPOOL_DEFAULT},
      {true, 0, d3d::D3DUSAGE_SOFTWAREPROCESSING, d3d::D3DUSAGE_SOFTWAREPROCESSING, d3d::D3DPOOL_MANAGED},
      {true, 1, d3d::D3DUSAGE_DYNAMIC | d3d::D3DUSAGE_WRITEONLY | d3d::D3DUSAGE_SOFTWAREPROCESSING,
       d3d::D3DUSAGE_WRITEONLY | d3d::D3DUSAGE_SOFTWAREPROCESSING, d3d::D3DPOOL_DEFAULT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.software) + " " + std::to_string(c.usage));
    RenderDeviceTesting::ResetState();
    Put<bool>("Force software vertex processing", c.software);
    ASSERT_TRUE(Create());
    ASSERT_EQ(RenderDevice::IsSoftwareVertexProcessing(), c.software);
    Z7VertexBuffer vb;
    vb.Create(10, 16, Z7VertexBuffer::kPositions, c.usage);
    ASSERT_TRUE(vb.GetD3DBuffer());
    EXPECT_EQ(vb.GetD3DBuffer()->GetUsage(), c.vertexUsage);
    EXPECT_EQ(vb.GetD3DBuffer()->GetPool(), c.pool);
    EXPECT_EQ(vb.GetD3DBuffer()->GetSize(), 160u);
    EXPECT_EQ(vb.GetVideoMemorySize(), 160);
    Z7IndexBuffer ib;
    ib.Create(6, Z7IndexBuffer::kFormat32, c.usage);
    ASSERT_TRUE(ib.GetD3DBuffer());
    EXPECT_EQ(ib.GetD3DBuffer()->GetUsage(), c.indexUsage);
    EXPECT_EQ(ib.GetD3DBuffer()->GetPool(), c.pool);
    EXPECT_EQ(ib.GetD3DBuffer()->GetFormat(), d3d::D3DFMT_INDEX32);
    EXPECT_EQ(ib.GetVideoMemorySize(), 24);
  }
}

TEST_F(VertexBufferTest, LocksDeviceLossAndEmptyBuffers) {
  ASSERT_TRUE(Create());
  Z7VertexBuffer dynamic, fixed;
  dynamic.Create(4, 12, Z7VertexBuffer::kPositions, Z7VertexBuffer::kUsageDynamic);
  fixed.Create(4, 12, Z7VertexBuffer::kPositions, 0);
  d3d::VertexBuffer* kept = fixed.GetD3DBuffer();
  Z7RenderResource::NotifyDeviceLostAll();
  EXPECT_EQ(dynamic.GetD3DBuffer(), nullptr);
  EXPECT_EQ(fixed.GetD3DBuffer(), kept);
  // The next lock makes it again.
  const uint64_t made = Count("CreateVertexBuffer");
  ASSERT_TRUE(dynamic.Lock(false));
  EXPECT_TRUE(dynamic.GetD3DBuffer());
  EXPECT_EQ(Count("CreateVertexBuffer"), made + 1);
  const float v[3] = {1, 2, 3};
  dynamic.SetVertex(3, v);
  EXPECT_TRUE(dynamic.Lock(false)); // already locked
  EXPECT_TRUE(dynamic.Unlock());
  EXPECT_FALSE(dynamic.IsLocked());
  EXPECT_EQ(std::memcmp(dynamic.GetD3DBuffer()->Bytes().data() + 36, v, 12), 0);

  // Count 0: no buffer, locks succeed without data, nothing is read.
  Z7VertexBuffer empty;
  empty.Create(0, 12, Z7VertexBuffer::kPositions, 0);
  EXPECT_EQ(empty.GetD3DBuffer(), nullptr);
  EXPECT_TRUE(empty.Lock(false));
  EXPECT_EQ(empty.GetLockedData(), nullptr);
  EXPECT_TRUE(empty.Unlock());
  BodyStream stream("unread");
  EXPECT_TRUE(empty.SerializeVertexData(*stream));
  EXPECT_EQ((*stream).GetBytesLeft(), 6u);

  Z7IndexBuffer noIndices;
  noIndices.SetVideoMemorySize(5);
  noIndices.Create(0, Z7IndexBuffer::kFormat16, 0);
  EXPECT_EQ(noIndices.GetD3DBuffer(), nullptr);
  EXPECT_EQ(noIndices.GetVideoMemorySize(), 5);
  EXPECT_FALSE(noIndices.Lock());
  EXPECT_FALSE(noIndices.Unlock());
  noIndices.Create(3, 77, 0);
  EXPECT_EQ(noIndices.GetIndexSize(), 4); // any format but 101
}

// Made again means one more creation call on the device.
TEST_F(VertexBufferTest, DynamicBuffersOfTheSameSizeAreKept) {
  ASSERT_TRUE(Create());
  Z7VertexBuffer dynamic, fixed;
  dynamic.Create(10, 12, Z7VertexBuffer::kPositions, Z7VertexBuffer::kUsageDynamic);
  fixed.Create(10, 12, Z7VertexBuffer::kPositions, 0);
  uint64_t made = Count("CreateVertexBuffer");
  dynamic.Create(10, 12, Z7VertexBuffer::kPositions, Z7VertexBuffer::kUsageDynamic);
  dynamic.Create(12, 10, Z7VertexBuffer::kTexCoords, Z7VertexBuffer::kUsageDynamic);
  EXPECT_EQ(Count("CreateVertexBuffer"), made);
  EXPECT_EQ(dynamic.mNumVerts, 12);
  EXPECT_EQ(dynamic.mVertSize, 10);
  EXPECT_EQ(dynamic.mType, Z7VertexBuffer::kTexCoords);
  // Another size, a static buffer, a locked one: made again.
  dynamic.Create(11, 12, Z7VertexBuffer::kPositions, Z7VertexBuffer::kUsageDynamic);
  EXPECT_EQ(dynamic.GetD3DBuffer()->GetSize(), 132u);
  fixed.Create(10, 12, Z7VertexBuffer::kPositions, 0);
  ASSERT_TRUE(dynamic.Lock(false));
  dynamic.Create(11, 12, Z7VertexBuffer::kPositions, Z7VertexBuffer::kUsageDynamic);
  EXPECT_FALSE(dynamic.IsLocked());
  EXPECT_EQ(Count("CreateVertexBuffer"), made + 3);

  Z7IndexBuffer indices;
  indices.Create(6, Z7IndexBuffer::kFormat16, 1);
  made = Count("CreateIndexBuffer");
  indices.Create(6, Z7IndexBuffer::kFormat16, 1);
  EXPECT_EQ(Count("CreateIndexBuffer"), made);
  // The same bytes in another format are made again.
  indices.Create(3, Z7IndexBuffer::kFormat32, 1);
  EXPECT_EQ(indices.GetD3DBuffer()->GetFormat(), d3d::D3DFMT_INDEX32);
  EXPECT_EQ(Count("CreateIndexBuffer"), made + 1);
  // A buffer a copy shares keeps the copy's indices: the original gets a new one.
  ASSERT_TRUE(indices.Lock());
  const uint32_t written[3] = {4, 5, 6};
  std::memcpy(indices.GetLockedData(), written, sizeof written);
  indices.Unlock();
  Z7IndexBuffer copy(indices);
  indices.Create(3, Z7IndexBuffer::kFormat32, 1);
  EXPECT_EQ(Count("CreateIndexBuffer"), made + 2);
  EXPECT_NE(indices.GetD3DBuffer(), copy.GetD3DBuffer());
  EXPECT_EQ(std::memcmp(copy.GetD3DBuffer()->Bytes().data(), written, sizeof written), 0);
}

TEST_F(VertexBufferTest, OutOfMemoryIsRetriedThreeTimes) {
  ASSERT_TRUE(Create());
  // The cache frees memory on each failure; the preferences stay.
  HandleObjectInfo* prefs = mCache.FindCachedObject("prefs.prop");
  ASSERT_TRUE(prefs);
  prefs->ModifyLockCount(1);
  d3d::GetRecorder().counts.clear();
  d3d::ScriptFailure("CreateVertexBuffer", 1, d3d::E_OUTOFMEMORY, 2);
  Z7VertexBuffer b;
  b.Create(3, 12, Z7VertexBuffer::kPositions, 0);
  EXPECT_TRUE(b.GetD3DBuffer());
  EXPECT_EQ(Count("CreateVertexBuffer"), 3u);
  EXPECT_TRUE(Logged("*** D3D allocation of 36 bytes failed.  This is NOT a fatal error.\n"));

  d3d::ScriptFailure("CreateVertexBuffer", 1, d3d::E_OUTOFMEMORY, 3);
  b.Create(3, 12, Z7VertexBuffer::kPositions, 0);
  EXPECT_EQ(b.GetD3DBuffer(), nullptr);
  EXPECT_EQ(Count("CreateVertexBuffer"), 6u);
  EXPECT_FALSE(b.Lock(false));

  // Another failure is not retried.
  d3d::ScriptFailure("CreateIndexBuffer", 1, d3d::D3DERR_INVALIDCALL, 3);
  Z7IndexBuffer ib;
  ib.Create(3, Z7IndexBuffer::kFormat16, 0);
  EXPECT_EQ(ib.GetD3DBuffer(), nullptr);
  EXPECT_EQ(Count("CreateIndexBuffer"), 1u);
  prefs->ModifyLockCount(-1);
}

TEST_F(VertexBufferTest, IndexBuffersReadAndCopy) {
  ASSERT_TRUE(Create());
  // More plain indices than the stream holds are refused.
  Z7IndexBuffer ib;
  ib.mNumIndicies = 4;
  BodyStream plain(Bytes(std::vector<uint16_t>{7, 8, 9}));
  EXPECT_FALSE(ib.SerializeIndexData(*plain));
  EXPECT_TRUE((*plain).HasError());
  EXPECT_EQ(ib.GetD3DBuffer(), nullptr);

  // Indices a compressed stream does not reach are zeros, not what the
  // scratch memory held before.
  const int32_t mark = ThreadTempBuffer::GetMark();
  std::memset(ThreadTempBuffer::Allocate(64), 0xEE, 64);
  ThreadTempBuffer::SetMark(mark);
  Z7IndexBuffer shortRun;
  shortRun.mNumIndicies = 6;
  shortRun.mFlags.mFlags = Z7IndexBuffer::kFlagCompressed;
  BodyStream shortStream(std::string("\x0a\x00\x04\x00\x00\x00\x32\xd0\x01\x00", 10));
  void* block = nullptr;
  EXPECT_TRUE(shortRun.SerializeIndexData(*shortStream, &block));
  ASSERT_TRUE(block);
  EXPECT_EQ(std::memcmp(block, "\x0a\0\x0b\0\x08\0\x08\0\0\0\0\0", 12), 0);
  ASSERT_TRUE(shortRun.Lock());
  EXPECT_EQ(std::memcmp(shortRun.GetLockedData(), block, 12), 0);
  shortRun.Unlock();
  ThreadTempBuffer::SetMark(mark);

  // The compressed example: 10, 11, 8, 8.
  Z7IndexBuffer packed;
  packed.mNumIndicies = 4;
  packed.mFlags.mFlags = Z7IndexBuffer::kFlagCompressed;
  BodyStream example(std::string("\x0a\x00\x04\x00\x00\x00\x32\xd0\x01\x00", 10));
  EXPECT_TRUE(packed.SerializeIndexData(*example));
  ASSERT_TRUE(packed.Lock());
  EXPECT_EQ(std::memcmp(packed.GetLockedData(), "\x0a\0\x0b\0\x08\0\x08\0", 8), 0);
  packed.Unlock();
  // Writing a compressed buffer writes no index data.
  WriteStream out;
  const int64_t before = out.Written();
  EXPECT_TRUE(packed.SerializeIndexData(*out));
  EXPECT_EQ(out.Written(), before);

  // Compressed 32-bit indices and counts past the stream are refused.
  Z7IndexBuffer wide;
  wide.mNumIndicies = 2;
  wide.mFormat = Z7IndexBuffer::kFormat32;
  wide.mFlags.mFlags = Z7IndexBuffer::kFlagCompressed;
  BodyStream wideStream(std::string(16, '\0'));
  EXPECT_FALSE(wide.SerializeIndexData(*wideStream));
  EXPECT_TRUE((*wideStream).HasError());
  EXPECT_EQ(wide.GetD3DBuffer(), nullptr);
  Z7IndexBuffer huge;
  huge.mNumIndicies = 1 << 30;
  BodyStream hugeStream(std::string(16, '\0'));
  EXPECT_FALSE(huge.SerializeIndexData(*hugeStream));
  EXPECT_TRUE((*hugeStream).HasError());
  // A record claiming 100 million compressed indices over a stream that
  // ends after its first index is refused before a 200 MB buffer and
  // scratch block are made.
  Z7IndexBuffer claimed;
  claimed.mNumIndicies = 100000000;
  claimed.mFlags.mFlags = Z7IndexBuffer::kFlagCompressed;
  BodyStream firstOnly(std::string("\x0a\x00", 2));
  const uint64_t heapBefore = Heap::GetAllocatedBytes();
  EXPECT_FALSE(claimed.SerializeIndexData(*firstOnly));
  EXPECT_TRUE((*firstOnly).HasError());
  EXPECT_EQ(claimed.GetD3DBuffer(), nullptr);
  EXPECT_LT(Heap::GetAllocatedBytes(), heapBefore + (1u << 20));

  // A copy shares the Direct3D buffer and keeps neither flags nor usage.
  packed.mUsage = 0;
  {
    Z7IndexBuffer copy(packed);
    EXPECT_EQ(copy.GetD3DBuffer(), packed.GetD3DBuffer());
    EXPECT_EQ(packed.GetD3DBuffer()->GetRefCount(), 2u);
    EXPECT_EQ(copy.mFlags.mFlags, 0);
    EXPECT_EQ(copy.mNumIndicies, 4);
  }
  EXPECT_EQ(packed.GetD3DBuffer()->GetRefCount(), 1u);
}

// Positions: 3 vertices, stride 16 (a float of padding).
std::string PlainPositions() {
  std::vector<float> v = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  return Bytes(v);
}

TEST_F(VertexBufferTest, StreamReadersFeedTheMesh) {
  ASSERT_TRUE(Create());
  // Plain positions with more animated vertices than the buffer holds:
  // the samples take the buffer's three.
  RecordingMesh mesh;
  mesh.mAnimated = 10;
  Z7VertexBuffer b;
  b.mNumVerts = 3;
  b.mVertSize = 16;
  b.SetAttributeFormat(0, 0, 3, eVTypeFloat);
  BodyStream stream(PlainPositions());
  EXPECT_TRUE(b.SerializePositions(*stream, &mesh, nullptr));
  EXPECT_EQ(mesh.mPositions, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  ASSERT_TRUE(b.Lock(true));
  EXPECT_EQ(std::memcmp(b.GetLockedData(), PlainPositions().data(), 48), 0);
  b.Unlock();

  // Normals feed the samples only with a normal array; tangents (none)
  // never do.
  mesh.mAnimated = 2;
  Z7VertexBuffer tangents;
  tangents.mNumVerts = 3;
  tangents.mVertSize = 16;
  tangents.SetAttributeFormat(7, 0, 3, eVTypeFloat);
  BodyStream tangentStream(PlainPositions());
  EXPECT_TRUE(tangents.SerializeNormals(*tangentStream, &mesh, nullptr, 0, nullptr));
  EXPECT_EQ(mesh.mNormalCalls, 0);
  DCArray<Vector3> normals;
  Z7VertexBuffer n;
  n.mNumVerts = 3;
  n.mVertSize = 16;
  n.SetAttributeFormat(2, 0, 3, eVTypeFloat);
  BodyStream normalStream(PlainPositions());
  EXPECT_TRUE(n.SerializeNormals(*normalStream, &mesh, nullptr, 0, &normals));
  EXPECT_EQ(mesh.mNormals, (std::vector<float>{1, 2, 3, 4, 5, 6}));

  // Writing appends the leading values and the vertex bytes.
  WriteStream out;
  DCArray<Vector3> positions;
  EXPECT_TRUE(b.SerializePositions(*out, &mesh, &positions));
  ASSERT_EQ(positions.mSize, 3);
  EXPECT_TRUE(positions[2].IsEquivalent(Vector3(7, 8, 9)));
  // A compressed buffer cannot be written.
  b.mFlags.mFlags = Z7VertexBuffer::kFlagCompressed;
  const int64_t before = out.Written();
  positions.Clear();
  EXPECT_FALSE(b.SerializePositions(*out, &mesh, &positions));
  EXPECT_EQ(out.Written(), before);
  EXPECT_EQ(positions.mSize, 0);
}

// A stride comes from the record, not from the bytes behind it: a few bits
// of compressed stream may fill a buffer as large as a mesh may be. The
// animated vertices' samples are taken from the buffer the stream was read
// into; while they are taken the reader holds no second block of its size.
TEST_F(VertexBufferTest, AnimatedStreamsAreHeldOnce) {
  ASSERT_TRUE(Create());
  struct Sink : RecordingMesh {
    uint64_t mBefore = 0, mHeld = 0;
    void SetPositionSamples(const void* vertices, int32_t stride, int32_t count) override {
      mHeld = Heap::GetAllocatedBytes() - mBefore;
      RecordingMesh::SetPositionSamples(vertices, stride, count);
    }
    void SetNormalSamples(const void* vertices, int32_t stride, int32_t count) override {
      mHeld = Heap::GetAllocatedBytes() - mBefore;
      RecordingMesh::SetNormalSamples(vertices, stride, count);
    }
  };
  constexpr int32_t kStride = 8 << 20;
  std::string plain(size_t(kStride), '\0');
  const float first[3] = {1, 2, 3};
  std::memcpy(plain.data(), first, 12);
  // An 81-bit frame header of zeros and a repeat bit: vertex (0, 0, 0).
  const std::string positions = std::string("\x0c\0\0\0", 4) + std::string(12, '\0');
  std::string normals(4, '\0');
  const float header[4] = {0.0f, 1.0f, 0.5f, 0.25f};
  const uint32_t n = 4;
  normals.append(reinterpret_cast<const char*>(header), 16);
  normals.append(reinterpret_cast<const char*>(&n), 4);
  normals += std::string(4, '\0');
  const struct {
    const char* name;
    bool compressed, normal;
    const std::string& stream;
  } cases[] = {
      {"plain positions", false, false, plain},
      {"compressed positions", true, false, positions},
      {"compressed normals", true, true, normals},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BodyStream in(c.stream);
    Sink mesh;
    mesh.mAnimated = 1;
    Z7VertexBuffer b;
    b.mNumVerts = 1;
    b.mVertSize = kStride;
    b.mFlags.mFlags = c.compressed ? Z7VertexBuffer::kFlagCompressed : 0;
    DCArray<Vector3> normalArray;
    mesh.mBefore = Heap::GetAllocatedBytes();
    EXPECT_TRUE(c.normal ? b.SerializeNormals(*in, &mesh, nullptr, 0, &normalArray)
                         : b.SerializePositions(*in, &mesh, nullptr));
    EXPECT_EQ(c.normal ? mesh.mNormalCalls : mesh.mPositionCalls, 1);
    EXPECT_EQ((c.normal ? mesh.mNormals : mesh.mPositions).size(), 3u);
    if (!c.compressed) {
      EXPECT_EQ(mesh.mPositions, (std::vector<float>{1, 2, 3}));
    }
    EXPECT_GE(mesh.mHeld, uint64_t(kStride)); // the buffer itself
    EXPECT_LT(mesh.mHeld, uint64_t(kStride) + kStride / 2);
  }
}

TEST_F(VertexBufferTest, CompressedStreamsThroughTheBuffer) {
  ASSERT_TRUE(Create());
  // The index example's bit layout serves a texture-coordinate stream: a
  // header (widths 0, 2, 2, 2), the first value, and one block.
  std::string stream("\x00\x02\x02\x02", 4);
  const float header[4] = {0.0f, 1.0f, 0.5f, 0.25f};
  stream.append(reinterpret_cast<const char*>(header), 16);
  // flag 1 (scale = the maximum 1.0 at width 0), da 2, db 0, run 2; codes
  // 3 (+1) then 0 (-1).
  std::string bits(4, '\0');
  uint32_t word = 1u | (2u << 1) | (0u << 3) | (2u << 5) | (3u << 7) | (0u << 9);
  std::memcpy(bits.data(), &word, 4);
  const uint32_t n = 4;
  stream.append(reinterpret_cast<const char*>(&n), 4);
  stream += bits;
  Z7VertexBuffer b;
  b.mNumVerts = 3;
  b.mVertSize = 8;
  b.mFlags.mFlags = Z7VertexBuffer::kFlagCompressed;
  b.SetAttributeFormat(1, 0, 2, eVTypeFloat);
  BodyStream in(stream);
  EXPECT_TRUE(b.SerializeTexCoords(*in, nullptr, nullptr));
  std::vector<float> uv(6);
  ASSERT_TRUE(b.ReadAttributeAsFloats(uv.data(), 8, 3, 1));
  EXPECT_EQ(uv, (std::vector<float>{0.5f, 0.25f, 1.5f, 0.25f, 0.5f, 0.25f}));

  // New buffers hold undefined bytes (junk in this build): a stream that
  // ends after its first value (a block of run 0 whose raw scale reaches
  // past the data) leaves zeros in the vertices it does not reach and in
  // the stride's padding.
  std::string cut("\x00\x02\x02\x02", 4);
  cut.append(reinterpret_cast<const char*>(header), 16);
  cut.append(reinterpret_cast<const char*>(&n), 4);
  cut += std::string(4, '\0');
  Z7VertexBuffer padded;
  padded.mNumVerts = 4;
  padded.mVertSize = 12;
  padded.mFlags.mFlags = Z7VertexBuffer::kFlagCompressed;
  padded.SetAttributeFormat(1, 0, 2, eVTypeFloat);
  BodyStream cutIn(cut);
  EXPECT_TRUE(padded.SerializeTexCoords(*cutIn, nullptr, nullptr));
  ASSERT_TRUE(padded.GetD3DBuffer());
  std::vector<float> all(12, -1.0f);
  ASSERT_EQ(padded.GetD3DBuffer()->Bytes().size(), all.size() * 4);
  std::memcpy(all.data(), padded.GetD3DBuffer()->Bytes().data(), all.size() * 4);
  EXPECT_EQ(all, (std::vector<float>{0.5f, 0.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // A compressed stride too small for what the decoder writes is refused.
  Z7VertexBuffer narrow;
  narrow.mNumVerts = 3;
  narrow.mVertSize = 8;
  narrow.mFlags.mFlags = Z7VertexBuffer::kFlagCompressed;
  narrow.SetAttributeFormat(0, 0, 2, eVTypeFloat);
  BodyStream in2(stream);
  EXPECT_FALSE(narrow.SerializePositions(*in2, nullptr, nullptr));
  EXPECT_TRUE((*in2).HasError());
  EXPECT_EQ(narrow.GetD3DBuffer(), nullptr);

  // A record claiming 17 million vertices of 12 bytes over a stream without
  // its bits is refused before a 206 MB buffer is made.
  Z7VertexBuffer claimed;
  claimed.mNumVerts = 17166667;
  claimed.mVertSize = 12;
  claimed.mFlags.mFlags = Z7VertexBuffer::kFlagCompressed;
  BodyStream none{std::string()};
  EXPECT_FALSE(claimed.SerializePositions(*none, nullptr, nullptr));
  EXPECT_TRUE((*none).HasError());
  EXPECT_EQ(claimed.GetD3DBuffer(), nullptr);
}

// Bits past a compressed stream read 0, so a damaged count would be met
// with made-up vertices in a buffer as large as the record claims: a count
// is refused when the bits present cannot produce it. Each stream here
// holds 4 bytes of bits (positions 12): the largest count is accepted, one
// more refused before any buffer is made.
TEST_F(VertexBufferTest, CompressedCountsAreBoundByTheirBits) {
  ASSERT_TRUE(Create());
  auto delta = [](std::string widths) {
    const float values[4] = {0.0f, 1.0f, 0.5f, 0.25f};
    const uint32_t n = 4;
    widths.append(reinterpret_cast<const char*>(values), 16);
    widths.append(reinterpret_cast<const char*>(&n), 4);
    return widths + std::string(4, '\0');
  };
  const std::string positions = std::string("\x0c\0\0\0", 4) + std::string(12, '\0');
  enum Kind { kPositions, kNormals, kUVs, kWeights, kIndices };
  const struct {
    const char* name;
    Kind kind;
    std::string stream;
    int32_t most; // vertices (indices) the bits can give
  } cases[] = {
      // An 81-bit frame header, then a repeat bit a vertex.
      {"positions", kPositions, positions, 96 - 81},
      // The first value, then a flag bit a vertex.
      {"normals", kNormals, delta(std::string(4, '\0')), 33},
      {"blend weights", kWeights, delta(std::string(4, '\0')), 33},
      // No bit a vertex, but blocks of at least 7 header bits holding up to
      // 3 vertices each: 5 blocks start inside 32 bits.
      {"uvs", kUVs, delta(std::string("\x00\x02\x02\x02", 4)), 1 + 5 * 3},
      {"uvs of run width 0", kUVs, delta(std::string("\x00\x02\x02\x00", 4)), 1},
      {"uvs of a width of 32", kUVs, delta(std::string("\x00\x20\x02\x02", 4)), 1},
      // The first index, then a sign bit an index.
      {"indices", kIndices, std::string("\x07\0\x04\0\0\0", 6) + std::string(4, '\0'), 33},
  };
  for (const auto& c : cases) {
    for (const int32_t count : {c.most, c.most + 1}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << count);
      BodyStream in(c.stream);
      bool read = false, made = false;
      if (c.kind == kIndices) {
        Z7IndexBuffer ib;
        ib.mNumIndicies = count;
        ib.mFlags.mFlags = Z7IndexBuffer::kFlagCompressed;
        read = ib.SerializeIndexData(*in);
        made = ib.GetD3DBuffer() != nullptr;
      } else {
        RecordingMesh mesh;
        Z7VertexBuffer b;
        b.mNumVerts = count;
        b.mVertSize = 12;
        b.mFlags.mFlags = Z7VertexBuffer::kFlagCompressed;
        if (c.kind == kPositions) read = b.SerializePositions(*in, &mesh, nullptr);
        else if (c.kind == kNormals) read = b.SerializeNormals(*in, &mesh, nullptr, 0, nullptr);
        else if (c.kind == kUVs) read = b.SerializeTexCoords(*in, &mesh, nullptr);
        else read = b.SerializeBlendWeights(*in, &mesh);
        made = b.GetD3DBuffer() != nullptr;
      }
      const bool fits = count <= c.most;
      EXPECT_EQ(read, fits);
      EXPECT_EQ((*in).HasError(), !fits);
      EXPECT_EQ(made, fits);
    }
  }
}

TEST_F(VertexBufferTest, StoredLayoutsAreChecked) {
  ASSERT_TRUE(Create());
  const struct {
    const char* name;
    int32_t verts, stride, offset, count, type;
    bool accepted;
  } cases[] = {
      {"fits", 3, 16, 4, 3, eVTypeFloat, true},
      {"past the stride", 3, 16, 8, 3, eVTypeFloat, false},
      {"count 5", 3, 16, 0, 5, eVTypeU8, false},
      {"count 0", 3, 16, 0, 0, eVTypeFloat, false},
      {"unknown type", 3, 16, 0, 1, 7, false},
      {"negative offset", 3, 16, -4, 1, eVTypeFloat, false},
      {"more bytes than the stream", 4, 16, 0, 3, eVTypeFloat, false},
      {"negative count", -1, 16, 0, 3, eVTypeFloat, false},
      {"product past 32 bits", 0x40000000, 16, 0, 3, eVTypeFloat, false},
      // Checked before its size is worked out (4 x 2^30 overflows).
      {"component count past 32 bits", 3, 16, 0, 0x40000000, eVTypeFloat, false},
  };
  for (const auto& c : cases) {
    Z7VertexBuffer b;
    b.mNumVerts = c.verts;
    b.mVertSize = c.stride;
    b.mVertexComponents[0] = {c.offset, c.count, c.type};
    BodyStream stream(PlainPositions());
    EXPECT_EQ(b.SerializePositions(*stream, nullptr, nullptr), c.accepted) << c.name;
    EXPECT_EQ((*stream).HasError(), !c.accepted) << c.name;
    EXPECT_EQ(b.GetD3DBuffer() != nullptr, c.accepted) << c.name;
  }
}

TEST_F(VertexBufferTest, Descriptions) {
  ASSERT_TRUE(Create());
  RegisterIntrinsicMetaOperations();
  MetaClassDescription* type = GetMetaClassDescription<Z7VertexBuffer>();
  std::vector<std::string> names;
  for (MetaMemberDescription* m = type->mpMembers; m; m = m->mpNext) names.push_back(m->mpName);
  EXPECT_EQ(names,
            (std::vector<std::string>{"mNumVerts", "mVertSize", "mType", "mFlags", "mUsage", "mVertexComponents"}));
  MetaMemberDescription* typeMember = GetMetaClassDescription<Z7VertexComponent>()->mpMembers->mpNext->mpNext;
  ASSERT_TRUE(typeMember->mpEnumValues);
  EXPECT_STREQ(typeMember->mpEnumValues->mpName, "eVTypeU16");

  // The members go and come back; the vertex bytes are not part of them.
  Z7VertexBuffer b;
  b.SetAttributeFormat(0, 0, 3, eVTypeFloat);
  b.SetAttributeFormat(4, 12, 4, eVTypeU8);
  b.Create(5, 16, Z7VertexBuffer::kBlendIndices, 0);
  b.mFlags.mFlags = Z7VertexBuffer::kFlagCompressed;
  const std::string written = WriteRootToBytes(&b, type);
  FileMemory file;
  file.Write(written.data(), int32_t(written.size()));
  file.Seek(0, 0);
  Z7VertexBuffer back;
  {
    MetaStream in;
    ASSERT_TRUE(in.ReadHeader(&file, eMetaStreamMode_Read));
    EXPECT_EQ(PerformMetaOperation(&back, type, nullptr, eMetaOperation_Serialize, &in), eMetaOpDone);
  }
  EXPECT_EQ(back.mNumVerts, 5);
  EXPECT_EQ(back.mVertSize, 16);
  EXPECT_EQ(back.mType, Z7VertexBuffer::kBlendIndices);
  EXPECT_EQ(back.mFlags.mFlags, Z7VertexBuffer::kFlagCompressed);
  EXPECT_TRUE(back.mVertexComponents == b.mVertexComponents);
  EXPECT_EQ(back.GetD3DBuffer(), nullptr);

  // A dynamic buffer is not written at all.
  b.mUsage = Z7VertexBuffer::kUsageDynamic;
  WriteStream dynamicOut;
  const int64_t before = dynamicOut.Written();
  EXPECT_EQ(PerformMetaOperation(&b, type, nullptr, eMetaOperation_Serialize, &*dynamicOut), eMetaOpFailed);
  EXPECT_EQ(dynamicOut.Written(), before);

  // The description's copy is an empty buffer.
  alignas(Z7VertexBuffer) unsigned char memory[sizeof(Z7VertexBuffer)];
  type->mpFunctions->CopyConstruct(memory, &b);
  auto* copy = reinterpret_cast<Z7VertexBuffer*>(memory);
  EXPECT_EQ(copy->mNumVerts, 0);
  EXPECT_EQ(copy->GetD3DBuffer(), nullptr);
  EXPECT_EQ(copy->mVertexComponents[0].mType, eVTypeNone);
  EXPECT_EQ(copy->mScales[0], 0.0f);
  copy->~Z7VertexBuffer();

  // Index buffers: members only, always done.
  MetaClassDescription* indexType = GetMetaClassDescription<Z7IndexBuffer>();
  names.clear();
  for (MetaMemberDescription* m = indexType->mpMembers; m; m = m->mpNext) names.push_back(m->mpName);
  EXPECT_EQ(names, (std::vector<std::string>{"mbLocked", "mFormat", "mNumIndicies", "mFlags", "mUsage"}));
  Z7IndexBuffer ib;
  WriteStream indexOut;
  EXPECT_EQ(PerformMetaOperation(&ib, indexType, nullptr, eMetaOperation_Serialize, &*indexOut), eMetaOpDone);
}

// ---- vertex arrays and declarations

struct Buffers {
  Z7VertexBuffer positionsAndNormals, uvs, alsoNormals;
  Buffers() {
    positionsAndNormals.SetAttributeFormat(0, 0, 3, eVTypeFloat);
    positionsAndNormals.SetAttributeFormat(2, 12, 4, eVTypeS16);
    positionsAndNormals.Create(4, 20, Z7VertexBuffer::kPositions, 0);
    uvs.SetAttributeFormat(1, 0, 2, eVTypeFloat);
    uvs.Create(4, 8, Z7VertexBuffer::kTexCoords, 0);
    alsoNormals.SetAttributeFormat(2, 0, 3, eVTypeFloat);
    alsoNormals.Create(4, 12, Z7VertexBuffer::kNormals, 0);
  }
};

std::string ElementHex(const std::vector<d3d::D3DVERTEXELEMENT9>& elements) {
  std::string bytes;
  for (const auto& e : elements) {
    const uint8_t b[8] = {
        uint8_t(e.Stream), uint8_t(e.Stream >> 8), uint8_t(e.Offset), uint8_t(e.Offset >> 8), e.Type, e.Method, e.Usage,
        e.UsageIndex};
    bytes.append(reinterpret_cast<const char*>(b), 8);
  }
  return testsupport::Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

class VertexArrayTest : public VertexBufferTest {};

TEST_F(VertexArrayTest, BuffersSupplyTheirSlots) {
  ASSERT_TRUE(Create());
  Buffers b;
  Z7VertexArray a;
  a.SetVertexBuffer(&b.positionsAndNormals);
  a.SetVertexBuffer(nullptr);
  EXPECT_EQ(a.GetVertexBuffer(0), &b.positionsAndNormals);
  EXPECT_EQ(a.GetVertexBuffer(2), &b.positionsAndNormals);
  EXPECT_EQ(a.GetVertexBuffer(1), nullptr);
  a.SetVertexBuffer(&b.uvs);
  EXPECT_EQ(a.GetVertexBuffer(1), &b.uvs);
  EXPECT_EQ(a.GetVertexBuffer(0), &b.positionsAndNormals);
  a.SetVertexBuffer(&b.alsoNormals);
  EXPECT_EQ(a.GetVertexBuffer(2), &b.alsoNormals);
  EXPECT_EQ(a.GetVertexBuffer(0), &b.positionsAndNormals);
  Z7VertexArray copy(a);
  EXPECT_EQ(copy.GetVertexBuffer(1), &b.uvs);
  a.Clear();
  EXPECT_EQ(a.GetVertexBuffer(0), nullptr);
}

TEST_F(VertexArrayTest, DeclarationsAreBuiltAndShared) {
  ASSERT_TRUE(Create());
  Buffers b;
  Z7IndexBuffer ib;
  ib.Create(6, Z7IndexBuffer::kFormat16, 0);
  auto first = std::make_unique<Z7VertexArray>();
  first->SetVertexBuffer(&b.positionsAndNormals);
  first->SetVertexBuffer(&b.uvs);
  first->SetIndexBuffer(&ib);
  const uint64_t key = kVertexArrayEffectDataKey.GetCRC();
  // Slot 3 is asked for and absent: left out.
  const uint32_t flags = 0x1 | 0x2 | 0x4 | 0x8;
  Z7VertexArrayEffectData_D3D* data = first->GetEffectData(key, flags);
  ASSERT_TRUE(data);
  EXPECT_EQ(first->GetEffectData(key, flags), data);
  EXPECT_EQ(first->FindEffectData(key + 1, flags), nullptr);
  ASSERT_TRUE(data->mpDeclaration);
  const auto& elements = data->mpDeclaration->Elements();
  // Two streams; elements by stream, then offset.
  EXPECT_EQ(ElementHex(elements),
            "0000000002000000"   // stream 0 offset 0 FLOAT3 POSITION 0
            "00000c000a000300"   // stream 0 offset 12 SHORT4N NORMAL 0
            "0100000001000500"); // stream 1 offset 0 FLOAT2 TEXCOORD 0
  EXPECT_EQ(data->mStreamCount, 2u);
  EXPECT_EQ(data->mStrides[0], 20u);
  EXPECT_EQ(data->mStrides[1], 8u);
  EXPECT_EQ(data->mpStreams[0], b.positionsAndNormals.GetD3DBuffer());
  EXPECT_EQ(data->mpIndexBuffer, ib.GetD3DBuffer());
  auto crc = testsupport::RunPython(
      {"-c", "import sys, zlib; print(zlib.crc32(bytes.fromhex(sys.argv[1])))", ElementHex(elements)});
  EXPECT_EQ(crc.out, std::to_string(data->mDeclarationCrc) + "\n");

  // An equal element list shares the declaration; the first record's end
  // keeps it, the second's removes it from the cache.
  auto second = std::make_unique<Z7VertexArray>();
  second->SetVertexBuffer(&b.positionsAndNormals);
  second->SetVertexBuffer(&b.uvs);
  Z7VertexArrayEffectData_D3D* other = second->GetEffectData(key, flags | 0x800);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->mpDeclaration, data->mpDeclaration);
  EXPECT_EQ(Count("CreateVertexDeclaration"), 1u);
  const uint32_t crcKey = data->mDeclarationCrc;
  EXPECT_EQ(VertexDeclarationCache::Count(crcKey), 1u);
  first.reset();
  EXPECT_EQ(VertexDeclarationCache::Count(crcKey), 1u);
  second.reset();
  EXPECT_EQ(VertexDeclarationCache::Count(crcKey), 0u);

  // Changing a buffer drops the cached records; so does device loss.
  Z7VertexArray third;
  third.SetVertexBuffer(&b.uvs);
  ASSERT_TRUE(third.GetEffectData(key, 2));
  third.SetVertexBuffer(&b.alsoNormals);
  EXPECT_EQ(third.FindEffectData(key, 2), nullptr);
  ASSERT_TRUE(third.GetEffectData(key, 2));
  Z7RenderResource::NotifyDeviceLostAll();
  EXPECT_EQ(third.FindEffectData(key, 2), nullptr);
  third.Clear();
  EXPECT_EQ(VertexDeclarationCache::Size(), 0u);
}

TEST_F(VertexArrayTest, EqualKeysAreToldApartAndFailuresAreNotCached) {
  ASSERT_TRUE(Create());
  Buffers b;
  Z7VertexArray a;
  a.SetVertexBuffer(&b.uvs);
  const uint64_t key = kVertexArrayEffectDataKey.GetCRC();
  // A different list planted under the key this array's list will have.
  const d3d::D3DVERTEXELEMENT9 mine[] = {{0, 0, d3d::D3DDECLTYPE_FLOAT2, 0, d3d::D3DDECLUSAGE_TEXCOORD, 0}};
  const uint32_t crc = VertexDeclarationCache::Key(mine, 1);
  const d3d::D3DVERTEXELEMENT9 planted[] = {{0, 4, d3d::D3DDECLTYPE_FLOAT1, 0, d3d::D3DDECLUSAGE_COLOR, 0},
                                            {0xFF, 0, d3d::D3DDECLTYPE_UNUSED, 0, 0, 0}};
  d3d::VertexDeclaration* stranger = nullptr;
  ASSERT_EQ(Device()->CreateVertexDeclaration(planted, &stranger), d3d::S_OK);
  VertexDeclarationCache::Insert(crc, stranger);
  Z7VertexArrayEffectData_D3D* data = a.GetEffectData(key, 2);
  ASSERT_TRUE(data);
  EXPECT_NE(data->mpDeclaration, stranger);
  EXPECT_EQ(VertexDeclarationCache::Count(crc), 2u);
  a.Clear();
  EXPECT_EQ(VertexDeclarationCache::Count(crc), 1u);
  VertexDeclarationCache::Remove(crc, stranger);
  stranger->Release();

  // A declaration that cannot be made is neither cached nor bound.
  d3d::ScriptFailure("CreateVertexDeclaration", 1, d3d::E_OUTOFMEMORY);
  a.SetVertexBuffer(&b.uvs);
  EXPECT_EQ(a.GetEffectData(key, 2), nullptr);
  EXPECT_TRUE(a.GetEffectDataSet().empty());
  EXPECT_EQ(VertexDeclarationCache::Size(), 0u);
  EXPECT_TRUE(a.GetEffectData(key, 2)); // the next draw tries again
}

TEST(VertexSamples, HoldersShareAndCopyOnWrite) {
  Z7VertexSampleDataBase* holder = nullptr;
  Z7VertexSampleDataBase* made = Z7VertexSampleDataBase::Create(holder);
  ASSERT_TRUE(made);
  EXPECT_EQ(holder, made);
  EXPECT_EQ(made->mVertSize, 12);
  EXPECT_EQ(made->mNumVerts, 0);
  EXPECT_EQ(made->mRefCount, 1);
  EXPECT_EQ(Z7VertexSampleDataBase::Create(holder), made);     // kept
  EXPECT_EQ(Z7VertexSampleDataBase::MakeUnique(holder), made); // single holder
  // Shared: a copy with equal contents; the old record drops to 1.
  made->mpData = made->mpAllocator->Allocate(24);
  made->mNumVerts = 2;
  std::memcpy(made->mpData, "abcdefghijklmnopqrstuvwx", 24);
  made->ModifyRefCount(1);
  Z7VertexSampleDataBase* shared = holder;
  Z7VertexSampleDataBase* copy = Z7VertexSampleDataBase::MakeUnique(holder);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, shared);
  EXPECT_EQ(shared->mRefCount, 1);
  EXPECT_EQ(copy->mRefCount, 1);
  EXPECT_EQ(std::memcmp(copy->mpData, "abcdefghijklmnopqrstuvwx", 24), 0);
  // Release, last to first, skipping nulls.
  VertexSamplePtrs ptrs;
  ptrs.mpData[0] = shared;
  ptrs.mpData[2] = copy;
  ReleaseVertexSamplePtrs(ptrs);
  for (Z7VertexSampleDataBase* p : ptrs.mpData) EXPECT_EQ(p, nullptr);
}

// ---- the static quads and the constant-one stream

std::vector<float> Floats(Z7VertexBuffer* b, int slot, int n) {
  std::vector<float> out(size_t(b->mNumVerts) * n);
  EXPECT_TRUE(b->ReadAttributeAsFloats(out.data(), 4 * n, b->mNumVerts, slot));
  return out;
}

TEST_F(VertexBufferTest, StaticQuadsAndTheConstantStream) {
  Put<bool>("Windowed", true);
  Put<Vector2>("Window Size", Vector2(800.0f, 450.0f));
  ASSERT_TRUE(Create());
  Z7VertexArray* unit = StaticResources::GetUnitQuad();
  Z7VertexArray* screen = StaticResources::GetScreenQuad();
  ASSERT_TRUE(unit && screen);
  EXPECT_EQ(Floats(unit->GetVertexBuffer(0), 0, 3), (std::vector<float>{0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1}));
  EXPECT_EQ(Floats(unit->GetVertexBuffer(1), 1, 2), (std::vector<float>{0, 1, 0, 0, 1, 0, 1, 1}));
  EXPECT_EQ(Floats(screen->GetVertexBuffer(1), 1, 2), (std::vector<float>{0, 1, 0, 0, 1, 0, 1, 1}));
  EXPECT_EQ(unit->GetIndexBuffer(), nullptr);
  auto screenAt = [](float w, float h) {
    const float dx = 1.0f / w, dy = 1.0f / h;
    return std::vector<float>{-1 - dx, -1 + dy, 0.5f, -1 - dx, 1 + dy,  0.5f,
                              1 - dx,  1 + dy,  0.5f, 1 - dx,  -1 + dy, 0.5f};
  };
  EXPECT_EQ(Floats(screen->GetVertexBuffer(0), 0, 3), screenAt(800, 450));
  EXPECT_EQ(screen->GetVertexBuffer(0)->GetD3DBuffer()->GetPool(), d3d::D3DPOOL_MANAGED);

  Z7VertexBuffer* one = StaticResources::GetConstantOneStream();
  ASSERT_TRUE(one);
  EXPECT_EQ(one->mNumVerts, 65535);
  EXPECT_EQ(one->mVertSize, 4);
  EXPECT_EQ(one->mType, Z7VertexBuffer::kVertexAlpha);
  EXPECT_EQ(one->mVertexComponents[5], (Z7VertexComponent{0, 1, eVTypeFloat}));
  const auto ones = Floats(one, 5, 1);
  EXPECT_EQ(std::count(ones.begin(), ones.end(), 1.0f), 65535);
  d3d::VertexBuffer* oneBuffer = one->GetD3DBuffer();

  // A new back-buffer size moves the screen quad; the arrays and the
  // managed buffers stay.
  RenderDevice::OnWindowSizeChanged(Vector2(1024.0f, 576.0f));
  RenderDevice::Present();
  ASSERT_FALSE(RenderDevice::IsResetPending());
  EXPECT_EQ(StaticResources::GetScreenQuad(), screen);
  EXPECT_EQ(Floats(screen->GetVertexBuffer(0), 0, 3), screenAt(1024, 576));
  EXPECT_EQ(StaticResources::GetConstantOneStream(), one);
  EXPECT_EQ(one->GetD3DBuffer(), oneBuffer);

  EXPECT_TRUE(RenderDevice::Shutdown());
  EXPECT_EQ(StaticResources::GetUnitQuad(), nullptr);
  EXPECT_EQ(StaticResources::GetConstantOneStream(), nullptr);
}

} // namespace
