// Arbitrary bytes as a mesh file ("d3dmesh"): the members, triangle sets
// with their octrees, vertex animations, the buffer streams (plain and
// compressed, with the reference angles) on a headless device; what was
// read is copied, written back and destroyed, and its per-vertex alpha is
// averaged and faded as mesh render objects do. Whatever the bytes,
// reading ends with at most the stream's error flag and never reads or
// writes outside the data.
#include "FuzzStreams.h"
#include "HeadlessRenderDevice.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypes.h"
#include "render/mesh/D3DMesh.h"
#include "resource/io/FileInterface.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = StartHeadlessRenderDevice();
  (void)ready;
  D3DMesh mesh;
  // A few bytes may claim buffers up to the mesh limit (compressed streams
  // of a huge stride, texture coordinates of zero-width codes): making,
  // decoding and copying 128 MB takes seconds a run and finds nothing a
  // small mesh does not. Past 1 MB this mesh refuses them as it would past
  // the limit; the limit itself is the unit tests'.
  mesh.mStoredBytesLimit = int64_t(1) << 20;
  MetaClassDescription* type = GetMetaClassDescription<D3DMesh>();
  if (!fuzzstreams::ReadRootFromBytes(data, size, &mesh, type)) return 0;
  {
    D3DMesh copy(mesh);
    fuzzstreams::ChecksumAndWriteBack(&copy, type);
  }
  // The alpha stream the file held (or the one the average makes, all 1.0)
  // faded in the sphere the file states, then averaged again.
  (void)mesh.GetAverageVertexAlpha();
  const Sphere bounds = mesh.GetBoundingSphere();
  mesh.FadeVertexAlphaInSphere(bounds.mCenter, bounds.mRadius, -0.5f);
  (void)mesh.GetAverageVertexAlpha();
  return 0;
}
