// Arbitrary bytes as a walk-box file (".wbox"): a plain meta stream read
// into walk boxes, which turn their quads into triangles and rebuild their
// derived data. When the read is accepted, the queries and the path search
// run between positions taken from the input's last bytes. Whatever the
// bytes, nothing reads outside the arrays and nothing hangs.
#include "FuzzStreams.h"
#include "QuietConsole.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaDefaultOperations.h"
#include "navigation/Path.h"
#include "navigation/WalkBoxes.h"
#include "resource/io/FileInterface.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Six floats from the input's tail (zero where the input is shorter).
void TailPositions(const uint8_t* data, size_t size, Vector3& a, Vector3& b) {
  float f[6] = {};
  size_t n = size < sizeof(f) ? size : sizeof(f);
  std::memcpy(f, data + size - n, n);
  a = Vector3(f[0], f[1], f[2]);
  b = Vector3(f[3], f[4], f[5]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (RegisterIntrinsicMetaOperations(), QuietConsole(), true);
  (void)ready;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);

  MetaClassDescription* type = GetMetaClassDescription<WalkBoxes>();
  auto boxes = std::make_unique<WalkBoxes>();
  bool accepted = false;
  {
    FileInterface_MemBuffer file;
    file.SetBuffer(bytes.get(), int32_t(size), 0, false);
    MetaStream s;
    if (s.ReadHeader(&file, eMetaStreamMode_Read))
      accepted = PerformMetaOperation(boxes.get(), type, nullptr, eMetaOperation_Serialize, &s) == eMetaOpDone &&
                 !s.HasError();
  }
  if (accepted) {
    Vector3 a, b, out;
    TailPositions(data, size, a, b);
    boxes->FindTri(a);
    boxes->SnapToWalkBoxes(a, 0.1f, out, false, -1.0f);
    boxes->SnapToWalkBoxes(b, 0.0f, out, true, 2.0f);
    boxes->IntersectRay(a, b - a, 0.05f, out, true, -1.0f);
    Path path;
    boxes->FindPath(a, b, 0.0f, path, true);
    boxes->FindPath(b, a, 0.2f, path, false);
    path.GetPositionAtDistance(path.GetLength() * 0.5f);
  }
  fuzzstreams::ChecksumAndWriteBack(boxes.get(), type);
  return 0;
}
