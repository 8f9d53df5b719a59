#pragma once
// Streams the fuzz targets and their seed tools share: a value written as a
// plain meta stream, and a value read by a target checksummed and written
// again (so whatever a read left behind is walked whole).
#include <string>

#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "resource/FileInterface.h"

namespace fuzzstreams {

inline std::string WritePlainStream(void* object, MetaClassDescription* type) {
  FileMemory out;
  {
    MetaStream s;
    s.ReadHeader(&out, eMetaStreamMode_Write);
    s.SetWritePlain();
    PerformMetaOperation(object, type, nullptr, eMetaOperation_Serialize, &s);
    s.Close();
  }
  std::string bytes(size_t(out.GetSize()), '\0');
  out.Seek(0, 0);
  out.Read(bytes.data(), int32_t(bytes.size()));
  out.Close();
  return bytes;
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
