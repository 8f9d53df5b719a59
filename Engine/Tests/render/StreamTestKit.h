#pragma once
// Meta streams in memory for the stream readers' tests: a read stream over
// body bytes (after a header naming no classes) and a write stream.
#include "meta/MetaStream.h"
#include "resource/io/FileInterface.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace rendertest {

class BodyStream {
public:
  explicit BodyStream(const std::string& body) {
    std::string bytes = "ERTM";
    bytes.append(4, '\0');
    bytes += body;
    mFile.Write(bytes.data(), int32_t(bytes.size()));
    mFile.Seek(0, 0);
    EXPECT_TRUE(mStream.ReadHeader(&mFile, eMetaStreamMode_Read));
  }
  MetaStream& operator*() { return mStream; }

private:
  FileMemory mFile;
  MetaStream mStream;
};

class WriteStream {
public:
  WriteStream() { mStream.ReadHeader(&mFile, eMetaStreamMode_Write); }
  MetaStream& operator*() { return mStream; }
  int64_t Written() { return mStream.GetPosition(); }

private:
  FileMemory mFile;
  MetaStream mStream;
};

template <class T>
std::string Bytes(const std::vector<T>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

} // namespace rendertest
