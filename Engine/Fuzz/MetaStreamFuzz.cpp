// Arbitrary bytes as a meta stream: the header reader, then the Serialize of
// a root class that holds every encoding a body has, under both file options
// and in plain and scrambled form (MetaStreamFuzzRoot.h gives the input
// form). Whatever the bytes, reading ends with a value and, at most, the
// stream's error flag; the value read is then checksummed and written again.
#include "MetaStreamFuzzRoot.h"
#include "QuietConsole.h"
#include "meta/MetaDefaultOperations.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (RegisterIntrinsicMetaOperations(), QuietConsole(), true);
  (void)ready;
  if (size < 1) return 0;
  const uint8_t options = data[0];
  // An exact-size copy, so the sanitizer sees any read past the stream.
  const size_t length = size - 1;
  std::unique_ptr<uint8_t[]> stream(new uint8_t[length ? length : 1]);
  if (length) std::memcpy(stream.get(), data + 1, length);
  fuzzmeta::PrepareStream(options, stream.get(), length);

  fuzzmeta::FuzzFile file(stream.get(), length, options);
  MetaClassDescription* type = GetMetaClassDescription<fuzzmeta::FuzzRoot>();
  fuzzmeta::FuzzRoot root;
  {
    MetaStream s;
    if (!s.ReadHeader(&file, eMetaStreamMode_Read)) return 0;
    PerformMetaOperation(&root, type, nullptr, eMetaOperation_Serialize, &s);
  }
  ObjectStateRecord state;
  PerformMetaOperation(&root, type, nullptr, eMetaOperation_ObjectState, &state);
  FileMemory out;
  {
    MetaStream s;
    s.ReadHeader(&out, eMetaStreamMode_Write);
    PerformMetaOperation(&root, type, nullptr, eMetaOperation_Serialize, &s);
    s.Close();
  }
  out.Close();
  return 0;
}
