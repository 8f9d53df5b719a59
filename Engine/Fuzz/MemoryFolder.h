#pragma once
// A folder in memory for the fuzz targets that load through the file
// system: a file is a name and its bytes, opened for reading as a buffer of
// exactly its size (so the sanitizer sees a read past its end). Nothing is
// written to it.
#include "resource/FileTestSupport.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileInterface.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

class MemoryFolder : public filetest::FakeDirectory {
public:
  explicit MemoryFolder(const char* path) : FakeDirectory(path) {}

  void Put(const std::string& name, const uint8_t* data, size_t size) {
    Remove(name);
    Bytes& file = mBytes[name];
    file.mpData.reset(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(file.mpData.get(), data, size);
    file.mSize = size;
    mFiles.insert(name);
  }
  void Put(const std::string& name, const std::string& bytes) {
    Put(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  void Remove(const std::string& name) {
    mBytes.erase(name);
    mFiles.erase(name);
  }

  FileInterface* OpenFile(const String& name, int mode) override {
    if (mode != eFileModeRead || IsDisabled()) return nullptr;
    for (auto& [stored, file] : mBytes) {
      if (!diskpath::EqualsFolded(stored, name.c_str())) continue;
      auto* open = new FileInterface_MemBuffer();
      open->SetBuffer(file.mpData.get(), int32_t(file.mSize), 0, false);
      open->SetName(mPath + name);
      return open;
    }
    return nullptr;
  }
  // A read from memory cannot fail at its close.
  bool CloseFile(FileInterface* file) override {
    delete file;
    return file != nullptr;
  }

private:
  struct Bytes {
    std::unique_ptr<uint8_t[]> mpData;
    size_t mSize = 0;
  };
  std::map<std::string, Bytes> mBytes;
};
