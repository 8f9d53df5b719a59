#pragma once
// What the fuzz targets share: a value read by a target checksummed and
// written again (so whatever a read left behind is walked whole). Seeds are
// written with WriteRootToBytes (meta/MetaStream.h).

#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "resource/io/FileInterface.h"

namespace fuzzstreams {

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
