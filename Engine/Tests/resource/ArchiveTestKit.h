#pragma once
// Helpers of the archive tests: archives made by the independent python
// writer, a directory that serves byte blobs as counting files, and test
// content.
#include "resource/FileTestSupport.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/KZArchive.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace archivetest {

// Runs the python writer on a JSON description (one archive or
// {"archives": [...]}).
inline void WriteArchives(const std::string& json) {
  auto result = testsupport::RunPython({"Engine/Tests/oracles/kzarch_writer.py", "build"}, {}, json);
  ASSERT_EQ(result.exitCode, 0) << json.substr(0, 300);
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Words from a small vocabulary: deflates about as well as game text.
inline std::string TextBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words(300);
  for (auto& w : words)
    for (int i = 0, len = 2 + int(rng() % 9); i < len; ++i) w += char('a' + rng() % 26);
  std::string out;
  while (out.size() < n) out += words[rng() % words.size()] + (rng() % 9 ? " " : "\n");
  out.resize(n);
  return out;
}

// Bytes no deflate shrinks: their chunks are stored raw.
inline std::string NoiseBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = char(rng());
  return out;
}

// What is done to a counting file, shared by every open of one blob.
struct FileCounters {
  int opens = 0;
  int reads = 0;
  int64_t bytesRead = 0;
  int seeks = 0;
  std::vector<std::pair<int32_t, int32_t>> readAheads; // (position, length)
  void Reset() { *this = FileCounters(); }
};

// A read-only file over a blob that counts its opens, reads and seeks.
class CountingFile : public FileInterface {
public:
  CountingFile(const std::string* bytes, FileCounters* counters) : mpBytes(bytes), mpCounters(counters) {}
  bool Open(const String&, int, uint32_t) override { return true; }
  bool Close() override { return true; }
  int32_t Seek(int32_t offset, int origin) override {
    ++mpCounters->seeks;
    int64_t p = origin == 0 ? offset : origin == 1 ? int64_t(mPosition) + offset : int64_t(GetSize()) - offset;
    mPosition = int32_t(std::clamp<int64_t>(p, 0, GetSize()));
    return mPosition;
  }
  int32_t GetPosition() override { return mPosition; }
  int32_t GetSize() override { return int32_t(mpBytes->size()); }
  bool ReadAhead(int32_t offset, int32_t length, int32_t) override {
    mpCounters->readAheads.emplace_back(offset, length);
    return true;
  }
  int32_t Read(void* buffer, int32_t n) override {
    ++mpCounters->reads;
    const int32_t got = std::max(0, std::min(n, GetSize() - mPosition));
    std::memcpy(buffer, mpBytes->data() + mPosition, size_t(got));
    mPosition += got;
    mpCounters->bytesRead += got;
    return got;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  bool ShouldRetry() override { return false; }

private:
  const std::string* mpBytes;
  FileCounters* mpCounters;
  int32_t mPosition = 0;
};

// A directory in memory whose files are blobs opened as counting files.
// Names are matched ignoring letter case.
class BlobDirectory : public filetest::FakeDirectory {
public:
  explicit BlobDirectory(const String& path) : FakeDirectory(path) {}

  void Put(const std::string& name, std::string bytes) { mBlobs[Key(name)].bytes = std::move(bytes); }
  std::string& Bytes(const std::string& name) { return mBlobs[Key(name)].bytes; }
  FileCounters& Counters(const std::string& name) { return mBlobs[Key(name)].counters; }
  // Names not present still count their failed opens.
  FileCounters& Misses(const std::string& name) { return mMisses[Key(name)]; }

  bool FileExists(const String& name) override { return !IsDisabled() && mBlobs.count(Key(name.c_str())); }
  FileInterface* OpenFile(const String& name, int mode) override {
    auto it = mBlobs.find(Key(name.c_str()));
    if (mode != eFileModeRead || it == mBlobs.end()) {
      ++mMisses[Key(name.c_str())].opens;
      return nullptr;
    }
    ++it->second.counters.opens;
    auto* file = new CountingFile(&it->second.bytes, &it->second.counters);
    file->SetName(mPath + name);
    return file;
  }
  String FindFirstFile(const String& mask) override {
    mFiles.clear();
    for (const auto& [name, blob] : mBlobs) mFiles.insert(name);
    return FakeDirectory::FindFirstFile(mask);
  }

private:
  struct Blob {
    std::string bytes;
    FileCounters counters;
  };
  static std::string Key(std::string name) {
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
  }
  std::map<std::string, Blob> mBlobs;
  std::map<std::string, FileCounters> mMisses;
};

// A file system whose search list holds one blob directory, "\blobs\".
struct BlobFixture {
  FileSysBase fileSys;
  BlobDirectory* blobs = new BlobDirectory("\\blobs\\");
  BlobFixture() { fileSys.AddSearchDirectory(blobs, false); }
  ~BlobFixture() { delete blobs; }

  // An archive opened on a blob.
  KZArchive* Open(const std::string& name) {
    auto* archive = new KZArchive();
    archive->Open(String(("\\blobs\\" + name).c_str()));
    return archive;
  }
};

// Every byte of a file through Read.
inline std::string ReadAll(FileInterface* file) {
  std::string out(size_t(std::max(file->GetSize(), 0)), '\0');
  file->Seek(0, 0);
  const int32_t got = file->Read(out.data(), int32_t(out.size()));
  out.resize(size_t(std::max(got, 0)));
  return out;
}

// A window on an archive's data space, as the archive's open would make.
inline std::string ReadEntry(KZArchive& archive, const KZArchive::FileInfo& entry) {
  KZArchive_File file;
  file.SetLocation(&archive, archive.GetDataOffset() + entry.mOffset, entry.mSize);
  return ReadAll(&file);
}

} // namespace archivetest
