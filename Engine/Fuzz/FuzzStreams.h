#pragma once
// What the fuzz targets share: a value read by a target checksummed and
// written again (so whatever a read left behind is walked whole). Seeds are
// written with WriteRootToBytes (meta/MetaStream.h).

#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "resource/io/FileInterface.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace fuzzstreams {

// The bytes as a meta stream whose root is object (a copy, so the reader
// owns the memory it reads); false when the header is refused.
inline bool ReadRootFromBytes(const uint8_t* data, size_t size, void* object, MetaClassDescription* type) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  FileInterface_MemBuffer file;
  file.SetBuffer(bytes.get(), int32_t(size), 0, false);
  MetaStream stream;
  if (!stream.ReadHeader(&file, eMetaStreamMode_Read)) return false;
  PerformMetaOperation(object, type, nullptr, eMetaOperation_Serialize, &stream);
  stream.Close();
  return true;
}

inline void ChecksumAndWriteBack(void* object, MetaClassDescription* type) {
  ObjectStateRecord state;
  PerformMetaOperation(object, type, nullptr, eMetaOperation_ObjectState, &state);
  FileMemory out;
  {
    MetaStream s;
    s.ReadHeader(&out, eMetaStreamMode_Write);
    PerformMetaOperation(object, type, nullptr, eMetaOperation_Serialize, &s);
    s.Close();
  }
  out.Close();
}

} // namespace fuzzstreams
