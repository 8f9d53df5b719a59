// A vertex or index buffer record and its stream from bytes, read on the
// headless device, then read back, written and bound to a vertex array.
//
// Input: kind byte (mod 6: plain vertex data, positions, normals, texture
// coordinates, blend weights, indices); option byte (bit 0 compressed,
// bits 1-3 the mesh's animated vertex count, bit 4 dynamic, bit 5 32-bit
// indices); vertex (or index) count and stride, i32 each; 13 slots of
// {offset, count, type} bytes; then the stream body.
#include "QuietConsole.h"
#include "core/DCArray.h"
#include "core/LinearHeap.h"
#include "core/TempBuffer.h"
#include "core/Thread.h"
#include "meta/MetaStream.h"
#include "meta/propertyset/PropertySet.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/RenderStatics.h"
#include "render/device/VertexSampleTarget.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7VertexArray.h"
#include "render/device/Z7VertexBuffer.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/FileInterface.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct SampleSink : VertexSampleTarget {
  int32_t mAnimated = 0;
  std::vector<uint8_t> mCopy;
  int32_t GetAnimatedVertexCount() const override { return mAnimated; }
  void Take(const void* vertices, int32_t stride, int32_t count) {
    // Touches every byte it is given.
    mCopy.assign(size_t(count) * 12, 0);
    for (int32_t i = 0; i < count; ++i)
      std::memcpy(&mCopy[size_t(i) * 12], static_cast<const char*>(vertices) + size_t(i) * stride, 12);
  }
  void SetPositionSamples(const void* v, int32_t stride, int32_t count) override { Take(v, stride, count); }
  void SetNormalSamples(const void* v, int32_t stride, int32_t count) override { Take(v, stride, count); }
};

bool MakeDevice() {
  InitMainThread();
  QuietConsole();
  GetMetaClassDescription<Vector2>();
  GetMetaClassDescription<Color>();
  Z7RenderStateBlock::InitLayout();
  Z7SamplerStateBlock::InitLayout();
  static ObjCacheMgr cache;
  static PropertySet* prefs = new PropertySet;
  cache.AddCachedObject("prefs.prop", prefs, GetMetaClassDescription<PropertySet>())->ModifyLockCount(1);
  RenderDevice::Hooks().mPreferences = [] { return prefs; };
  return RenderDevice::CreateDevice(7);
}

template <class T>
T Take(const uint8_t*& p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = MakeDevice();
  if (!ready || size < 2 + 8 + 39) return 0;
  const uint8_t* p = data;
  const int kind = Take<uint8_t>(p) % 6;
  const uint8_t options = Take<uint8_t>(p);
  const int32_t count = Take<int32_t>(p);
  const int32_t stride = Take<int32_t>(p);
  Z7VertexBuffer vb;
  for (auto& slot : vb.mVertexComponents) {
    slot.mOffset = Take<uint8_t>(p);
    slot.mCount = Take<uint8_t>(p);
    slot.mType = Take<uint8_t>(p);
  }
  std::string bytes = "ERTM";
  bytes.append(4, '\0');
  bytes.append(reinterpret_cast<const char*>(p), size - size_t(p - data));
  FileMemory file;
  file.Write(bytes.data(), int32_t(bytes.size()));
  file.Seek(0, 0);
  MetaStream in;
  if (!in.ReadHeader(&file, eMetaStreamMode_Read)) return 0;

  if (kind == 5) {
    Z7IndexBuffer ib;
    ib.mNumIndicies = count;
    ib.mFormat = (options & 0x20) ? Z7IndexBuffer::kFormat32 : Z7IndexBuffer::kFormat16;
    ib.mFlags.mFlags = options & 1;
    ib.mUsage = (options & 0x10) ? 1 : 0;
    const int32_t mark = ThreadTempBuffer::GetMark();
    const bool read = ib.SerializeIndexData(in) && !in.HasError();
    ThreadTempBuffer::SetMark(mark);
    LoadTimeScratchHeap().FreeAll();
    // What a refused read left behind is not the file's: nothing to write.
    if (!read) return 0;
    FileMemory outFile;
    MetaStream out;
    out.ReadHeader(&outFile, eMetaStreamMode_Write);
    ib.SerializeIndexData(out);
    return 0;
  }

  // A record may claim up to 512 MB over a few bytes (a compressed stream
  // with a huge stride, or zero-width texture coordinates): making and
  // clearing that takes seconds a run, and the refusals past 64 MB are
  // the unit tests' (meshes stop at 128 MB, fuzz_d3dmesh reaches that).
  if (int64_t(count) * stride > (int64_t(64) << 20)) return 0;
  vb.mNumVerts = count;
  vb.mVertSize = stride;
  vb.mFlags.mFlags = options & 1;
  vb.mUsage = (options & 0x10) ? Z7VertexBuffer::kUsageDynamic : 0;
  SampleSink mesh;
  mesh.mAnimated = (options >> 1) & 7;
  std::vector<Vector2> angles(4, Vector2(0.5f, 1.0f));
  DCArray<Vector3> normals;
  bool read = false;
  switch (kind) {
    case 0: read = vb.SerializeVertexData(in); break;
    case 1: read = vb.SerializePositions(in, &mesh, nullptr); break;
    case 2: read = vb.SerializeNormals(in, &mesh, angles.data(), int32_t(angles.size()), &normals); break;
    case 3: read = vb.SerializeTexCoords(in, &mesh, nullptr); break;
    default: read = vb.SerializeBlendWeights(in, &mesh); break;
  }
  // What a refused read left behind is not the file's: nothing to write.
  // A few bytes of compressed texture coordinates may still give a buffer
  // of hundreds of megabytes (zero-width codes cost no bits): writing that
  // back through a scrambled stream takes seconds and finds nothing the
  // small ones do not.
  if (!read || in.HasError() || !vb.GetD3DBuffer()) return 0;
  if (int64_t(vb.mNumVerts) * vb.mVertSize > (int64_t(1) << 20)) return 0;
  // What was read, read back and written, and bound.
  std::vector<float> floats(size_t(std::min(vb.mNumVerts, 64)) * 4);
  for (int slot = 0; slot < Z7VertexBuffer::kSlotCount; ++slot) vb.ReadAttributeAsFloats(floats.data(), 16, 64, slot);
  FileMemory outFile;
  MetaStream out;
  out.ReadHeader(&outFile, eMetaStreamMode_Write);
  DCArray<Vector3> positions;
  vb.mFlags.mFlags = 0;
  vb.SerializePositions(out, &mesh, &positions);
  Z7VertexArray array;
  array.SetVertexBuffer(&vb);
  array.GetEffectData(kVertexArrayEffectDataKey.GetCRC(), 0x1FFF);
  return 0;
}
