// Arbitrary bytes as a ".kzarch" file: the archive must either refuse them
// (an empty archive) or accept them and serve every entry without reading
// outside what it holds. Accepted archives have their entries read in
// pieces, their names enumerated and their symbol table decoded.
#include "QuietConsole.h"
#include "resource/FileTestSupport.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/JobManager.h"
#include "resource/io/KZArchive.h"
#include "resource/io/SymbolCodeTable.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// One folder, "\fuzz\", whose files are all the input.
class InputDirectory : public filetest::FakeDirectory {
public:
  InputDirectory(const uint8_t* data, size_t size) : FakeDirectory("\\fuzz\\"), mpData(data), mSize(size) {}
  bool FileExists(const String&) override { return true; }
  FileInterface* OpenFile(const String&, int mode) override {
    if (mode != eFileModeRead) return nullptr;
    auto* file = new FileInterface_MemBuffer();
    file->SetBuffer(const_cast<uint8_t*>(mpData), static_cast<int32_t>(mSize), 0, false);
    return file;
  }

private:
  const uint8_t* mpData;
  size_t mSize;
};

// Reads the start and the end of an entry, in pieces.
void ReadEntry(KZArchive& archive, const KZArchive::FileInfo& entry, std::vector<uint8_t>& buffer) {
  KZArchive_File file;
  file.SetLocation(&archive, archive.GetDataOffset() + entry.mOffset, entry.mSize);
  const int32_t size = file.GetSize();
  for (int32_t at = 0; at < std::min(size, int32_t(1 << 20));) {
    const int32_t got = file.Read(buffer.data(), 100000);
    if (got <= 0) break;
    at += got;
  }
  file.Seek(7, 2);
  file.Read(buffer.data(), 7);
  file.Seek(-3, 0);
  file.Read(buffer.data(), 7);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static JobManager_Async* const sJobs = [] {
    QuietConsole();
    auto* jobs = new JobManager_Async(2);
    KZArchive::SetJobManager(jobs);
    return jobs;
  }();
  (void)sJobs;
  if (size > (64u << 20)) return 0;

  FileSysBase fileSys;
  auto* folder = new InputDirectory(data, size);
  fileSys.AddSearchDirectory(folder, false);
  {
    KZArchive archive;
    // The first byte picks a plain read or a memory copy.
    archive.Open(size && (data[0] & 1) ? "\\fuzz\\inputMEM.kzarch" : "\\fuzz\\input.kzarch");
    std::vector<uint8_t> buffer(100000);
    int entries = 0;
    for (const KZArchive::FileInfo& entry : archive.GetFiles()) {
      if (++entries > 64) break;
      ReadEntry(archive, entry, buffer);
      if (FileInterface* file = archive.OpenFile(entry.mpName, eFileModeRead)) archive.CloseFile(file);
    }
    String name = archive.FindFirstFile("*");
    for (int i = 0; i < 64 && !name.empty(); ++i) name = archive.FindNextFile("*");
    archive.GetSubdirectory("\\fuzz\\input.kzarch\\");
    if (SymbolCodeTable* table = archive.GetSymbolTable()) {
      std::vector<uint32_t> words((size + 3) / 4);
      std::copy(data, data + size, reinterpret_cast<uint8_t*>(words.data()));
      SymbolBitReader reader{words.data(), static_cast<uint32_t>(words.size()), 0};
      for (int i = 0; i < 64; ++i) table->DecodeSymbol(reader);
    }
  }
  delete folder;
  return 0;
}
