// Arbitrary bytes as a mesh file ("d3dmesh"): the members, triangle sets
// with their octrees, vertex animations, the buffer streams (plain and
// compressed, with the reference angles) on a headless device; what was
// read is copied, written back and destroyed. Whatever the bytes, reading
// ends with at most the stream's error flag and never reads or writes
// outside the data.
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
  MetaClassDescription* type = GetMetaClassDescription<D3DMesh>();
  if (fuzzstreams::ReadRootFromBytes(data, size, &mesh, type)) {
    D3DMesh copy(mesh);
    fuzzstreams::ChecksumAndWriteBack(&copy, type);
  }
  return 0;
}
