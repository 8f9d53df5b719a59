#pragma once
// The harness of the fuzz targets that read values storing a block of bytes
// whose size the stream states (binary buffers, vertex sample data).
//
// Input: one option byte, then a stream body.
//   bit 0: the file says it carries no debug strings
//   bit 1: the file says it carries no block sizes
//   bit 2: the header names no classes (member-wise reads then miss their
//          version entry); otherwise it names the value's type
// Two values are read one after the other from the body (the second read
// goes into a value that may already hold data), then both are written to
// a memory stream. Whatever the bytes, reading ends with values and, at
// most, the stream's error flag.
#include "MetaStreamFuzzRoot.h"
#include "QuietConsole.h"
#include "meta/SerializedVersionInfo.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace fuzzblock {

inline void ReadAndWriteTwo(const uint8_t* data, size_t size, MetaClassDescription* type, void* first, void* second) {
  static const bool ready = (RegisterIntrinsicMetaOperations(), QuietConsole(), true);
  (void)ready;
  if (size < 1) return;
  const uint8_t options = data[0];
  std::string bytes = "ERTM";
  const uint32_t classes = (options & 4) ? 0 : 1;
  bytes.append(reinterpret_cast<const char*>(&classes), 4);
  if (classes) {
    const uint32_t crc = type->GetSerializedVersionInfo()->mVersionCrc;
    bytes.append(reinterpret_cast<const char*>(&type->mTypeHash), 8);
    bytes.append(reinterpret_cast<const char*>(&crc), 4);
  }
  bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
  // An exact-size copy, so the sanitizer sees any read past the stream.
  std::unique_ptr<uint8_t[]> stream(new uint8_t[bytes.size()]);
  std::memcpy(stream.get(), bytes.data(), bytes.size());

  fuzzmeta::FuzzFile file(stream.get(), bytes.size(), options);
  {
    MetaStream s;
    if (!s.ReadHeader(&file, eMetaStreamMode_Read)) return;
    PerformMetaOperation(first, type, nullptr, eMetaOperation_Serialize, &s);
    PerformMetaOperation(second, type, nullptr, eMetaOperation_Serialize, &s);
  }
  FileMemory out;
  {
    MetaStream s;
    s.ReadHeader(&out, eMetaStreamMode_Write);
    PerformMetaOperation(first, type, nullptr, eMetaOperation_Serialize, &s);
    PerformMetaOperation(second, type, nullptr, eMetaOperation_Serialize, &s);
    s.Close();
  }
  out.Close();
}

} // namespace fuzzblock
