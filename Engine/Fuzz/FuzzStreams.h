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

inline std::string WritePlainStream(void* object, MetaClassDescription* type) { return WriteRootToBytes(object, type); }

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
