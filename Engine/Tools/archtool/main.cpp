// archtool: builds, lists and extracts ".kzarch" archives through the
// engine's own archive code, and enciphers single files as the engine's
// "lenc" scripts are. The options are described in kUsage below.
//
// A build packs every file below the folder (hidden names skipped, and
// links that lead out of the folder or nowhere, each with a warning saying
// which) in the byte order of their relative paths; the folder is the
// game-data directory, so folder records come out relative to it. The
// archive is written under a hidden name beside the output and renamed
// over it only when every file went in: a failed build leaves an existing
// archive as it was. Temporary files go to a private staging folder that
// is removed at exit, a stopped run's too (toolmain::StagingFolder). Exit
// codes and the common options: Engine/Tools/toolmain/ToolMain.h.
#include "Platform/LastError/LastError.h"
#include "ToolMain.h"
#include "core/ConsoleHook.h"
#include "resource/io/Blowfish.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/KZArchive.h"
#include "resource/io/SymbolCodeTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using toolmain::UsageError;

const char kUsage[] =
    "usage: archtool build <folder> <archive> [--version N] [--chunked [--chunk-kib K]] [--encrypt]\n"
    "       archtool list <archive>\n"
    "       archtool extract <archive> <folder> [names...]\n"
    "       archtool encipher <file> <enciphered file>\n"
    "\n"
    "build     packs every file below <folder> into <archive> (version N, 1\n"
    "          to 9, 9 unless given; --chunked: compressed in chunks of K KiB,\n"
    "          64 unless given; --encrypt: enciphered) and prints its size\n"
    "list      prints the archive's header fields and its files (name, offset,\n"
    "          size)\n"
    "extract   writes the archive's files, or the names given, into <folder>\n"
    "encipher  writes <file> enciphered as the engine's \"lenc\" scripts are\n";

using toolmain::Error;

String EnginePath(const fs::path& path) { return diskpath::ToEnginePath(path.string()); }

// An existing folder's real path, with a final '/' in the engine's form;
// ends the run naming the folder when it is missing or no folder.
bool RealFolder(const std::string& given, fs::path& out) {
  toolmain::ExpectFolder(given);
  std::error_code ec;
  out = fs::canonical(given, ec);
  if (ec) {
    Error(given + ": " + ec.message());
    return false;
  }
  return true;
}

// An archive path: its real folder, and a plain file name.
bool ArchivePath(const std::string& given, fs::path& folder, std::string& name) {
  const fs::path path(given);
  name = path.filename().string();
  if (!IsPlainFileName(name)) {
    Error("\"" + given + "\" does not name a file");
    return false;
  }
  return RealFolder(path.parent_path().empty() ? "." : path.parent_path().string(), folder);
}

// The tool's file system: the disk folders it is given, and a private
// temporary folder as tool directory (a staging folder: nothing of it
// outlives the run, a stopped one included).
class ToolFileSystem {
public:
  ToolFileSystem() {
    mTool = std::make_unique<DirectoryWin32>(EnginePath(toolmain::AbsolutePath(mTemp.Path())), false);
    mFileSys->SetDirectory(FileSysBase::eToolDirectory, mTool.get());
  }
  ~ToolFileSystem() {
    // The file system goes first and lets its folders go without a word:
    // its search list is the tool's own, and a line saying a folder is
    // removed would read as if the user's folder were.
    mFileSys.reset();
    mFolders.clear();
    mTool.reset();
  }
  // A folder on the search list (with its subfolders when rescanned).
  DirectoryWin32* AddFolder(const fs::path& folder, bool rescan) {
    mFolders.push_back(std::make_unique<DirectoryWin32>(EnginePath(folder), rescan));
    mFileSys->AddSearchDirectory(mFolders.back().get(), false);
    return mFolders.back().get();
  }
  FileSysBase& Get() { return *mFileSys; }
  // The staging folder as made, for naming a file in it.
  const std::string& StagePath() const { return mTemp.Path(); }

private:
  const toolmain::StagingFolder mTemp;
  std::unique_ptr<FileSysBase> mFileSys = std::make_unique<FileSysBase>();
  std::unique_ptr<DirectoryWin32> mTool;
  std::vector<std::unique_ptr<DirectoryWin32>> mFolders;
};

bool ParseNumber(const char* text, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < INT32_MIN || value > INT32_MAX) return false;
  out = int(value);
  return true;
}

// ------------------------------------------------------------------- build

int Build(const std::vector<std::string>& args, const toolmain::Args& options) {
  if (args.size() != 2) throw UsageError("build takes <folder> <archive>");
  toolmain::ExpectExtension(args[1], "an archive's name", {".kzarch"});
  int version = 9, chunkKib = 64;
  const bool chunked = options.Has("--chunked"), encrypt = options.Has("--encrypt");
  const bool chunkKibGiven = options.Has("--chunk-kib");
  for (const auto& [name, number] : {std::pair("--version", &version), std::pair("--chunk-kib", &chunkKib)})
    if (const std::string* value = options.Value(name); value && !ParseNumber(value->c_str(), *number))
      throw UsageError(std::string(name) + " takes a whole number");
  // Only what a reader can read back: the versions the format has.
  if (version < 1 || version > 9) throw UsageError("the version is 1 to 9");
  if (chunked && version < 3) throw UsageError("chunked data needs version 3 or more");
  if (chunkKibGiven && !chunked) throw UsageError("--chunk-kib goes with --chunked");
  if (chunkKib < 1 || chunkKib > KZArchive::kMaxChunkSizeKB)
    throw UsageError("the chunk size must be 1 to " + std::to_string(KZArchive::kMaxChunkSizeKB) + " KiB");
  if (chunkKib != 64 && version < 7) throw UsageError("a chunk size other than 64 KiB needs version 7 or more");

  fs::path input, outFolder;
  std::string outName;
  if (!RealFolder(args[0], input) || !ArchivePath(args[1], outFolder, outName)) return 1;
  const fs::path output = outFolder / outName;
  const std::string& shown = args[1]; // the archive as given, in messages

  // Every file below the folder but the archive itself, in byte order of
  // the relative paths.
  std::vector<fs::path> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(input, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (diskpath::IsHidden(name)) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink(ec)) {
      // A link may lead anywhere; only what lies in the folder is packed.
      // One that leads nowhere (its target missing, a chain of links that
      // ends nowhere, a loop) has no place to lie in.
      const fs::path target = fs::canonical(it->path(), ec);
      const fs::path inside = ec ? fs::path() : target.lexically_relative(input);
      std::string what;
      if (ec == std::errc::no_such_file_or_directory || ec == std::errc::too_many_symbolic_link_levels ||
          ec == std::errc::not_a_directory)
        what = "a link that leads nowhere";
      else if (ec) what = "a link that cannot be followed (" + ec.message() + ")";
      else if (inside.empty() || *inside.begin() == "..") what = "a link out of the folder";
      if (!what.empty()) {
        toolmain::Warn("\"" + it->path().lexically_relative(input).generic_string() + "\" is " + what + "; skipped");
        if (it->is_directory(ec)) it.disable_recursion_pending();
        ec.clear();
        continue;
      }
    }
    if (it->is_regular_file(ec) && !fs::equivalent(it->path(), output, ec)) paths.push_back(it->path());
    ec.clear();
  }
  if (ec) return Error("cannot list " + args[0] + ": " + ec.message()), 1;
  std::sort(paths.begin(), paths.end(), [&](const fs::path& a, const fs::path& b) {
    return a.lexically_relative(input).generic_string() < b.lexically_relative(input).generic_string();
  });

  // The archive names its entries by lower-cased file names alone.
  std::map<std::string, std::string> byName;
  for (const fs::path& f : paths) {
    std::string bare = f.filename().string();
    for (char& c : bare) c = diskpath::FoldChar(c);
    const std::string relative = f.lexically_relative(input).generic_string();
    auto [at, added] = byName.emplace(bare, relative);
    if (!added)
      toolmain::Warn("\"" + at->second + "\" and \"" + relative + "\" share the name \"" + bare +
                     "\"; only one is found by name");
  }

  ToolFileSystem disk;
  DirectoryWin32* gameData = disk.AddFolder(input, true);
  disk.Get().SetDirectory(FileSysBase::eGameDataDirectory, gameData);
  disk.AddFolder(outFolder, false);

  // Written under a hidden name, renamed over the output once complete.
  toolmain::OutputFile building(shown);
  const std::string archiveName = fs::path(building.TemporaryPath()).filename().string();
  int code = 0;
  {
    KZArchive archive;
    // The engine's file layer writes it in the folder's real place: it
    // takes no path a link is on (ToolMain.h).
    archive.SetPath(EnginePath(outFolder / archiveName));
    archive.SetVersion(version);
    archive.SetCompression(chunked ? 2 : 1);
    archive.SetChunkSizeKB(chunkKib);
    archive.SetEncrypted(encrypt);
    size_t queued = 0;
    for (const fs::path& f : paths) {
      if (archive.QueueFile(EnginePath(f), EnginePath(f.parent_path() / ""), false)) ++queued;
      else toolmain::Warn("\"" + f.string() + "\" is queued already");
    }
    if (!archive.BuildFromQueue(nullptr)) {
      // Named where the write failed: the archive, or a file staged in the
      // system's temporary folder, which may be full while the output's
      // disk has room.
      const KZArchive::WriteFailure& failed = archive.GetWriteFailure();
      const String name = failed.mFile.FileName();
      if (failed.mFile.empty() || name == archiveName.c_str()) toolmain::WriteError(shown, failed.mReason);
      else toolmain::WriteError(disk.StagePath() + "/" + name.c_str(), failed.mReason);
      code = 1;
    } else if (archive.GetFiles().size() != queued) {
      Error(std::to_string(queued - archive.GetFiles().size()) + " files could not be read");
      code = 1;
    } else {
      building.Commit();
      std::printf("%s: %zu files, %u data bytes\n", shown.c_str(), queued, archive.GetDataSize());
    }
  }
  return code;
}

// -------------------------------------------------------- list and extract

// The engine's console lines while alive, read here, then passed on to
// the console as they were.
class ConsoleLines {
public:
  ConsoleLines() {
    spLines = &mLines;
    SetConsoleHook([](int, const char*, const char* text) { spLines->append(text ? text : ""); });
  }
  ~ConsoleLines() {
    SetConsoleHook(nullptr);
    spLines = nullptr;
    if (!mLines.empty()) ConsoleHookPrint(0, nullptr, mLines.c_str());
  }
  ConsoleLines(const ConsoleLines&) = delete;
  ConsoleLines& operator=(const ConsoleLines&) = delete;
  const std::string& Text() const { return mLines; }

private:
  static inline std::string* spLines = nullptr;
  std::string mLines;
};

// Opens an archive; null (with a line naming it and why) when it does not
// read.
std::unique_ptr<KZArchive> OpenArchive(ToolFileSystem& disk, const std::string& given) {
  fs::path folder;
  std::string name;
  toolmain::OpenInput(given); // a folder or an unreadable file is refused as every input is
  if (!ArchivePath(given, folder, name)) return nullptr;
  disk.AddFolder(folder, false);
  auto archive = std::make_unique<KZArchive>();
  bool checksum = false;
  {
    // The engine tells a header that fails its checksum from one that does
    // not read only on its console.
    const ConsoleLines console;
    archive->Open(EnginePath(folder / name));
    checksum = console.Text().find("failed CRC test") != std::string::npos;
  }
  if (archive->GetDataFile()) return archive;
  Error(given + (checksum ? ": its header fails its checksum (a damaged archive, or one enciphered with another key)"
                          : ": not an archive (its header does not read)"));
  return nullptr;
}

// An entry's bytes, read in pieces: a size word that promises more than the
// archive holds costs no more memory than the bytes that are there.
bool ReadEntry(KZArchive& archive, const KZArchive::FileInfo& entry, std::string& bytes) {
  constexpr uint32_t kPiece = 1 << 20;
  KZArchive_File file;
  file.SetLocation(&archive, archive.GetDataOffset() + entry.mOffset, entry.mSize);
  bytes.clear();
  for (uint32_t left = entry.mSize; left > 0;) {
    const uint32_t piece = std::min(left, kPiece);
    const size_t at = bytes.size();
    bytes.resize(at + piece);
    if (file.Read(bytes.data() + at, int32_t(piece)) != int32_t(piece)) return false;
    left -= piece;
  }
  return true;
}

int List(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError("list takes <archive>");
  ToolFileSystem disk;
  std::unique_ptr<KZArchive> archive = OpenArchive(disk, args[0]);
  if (!archive) return 1;
  const KZArchive& a = *archive;
  std::printf("version: %d\nencrypted: %d\ncompression: %d\nchunk size KiB: %d\nchunks: %d\n", a.GetVersion(),
              a.IsEncrypted() ? 1 : 0, a.GetCompression(), a.GetChunkSizeKB(), a.GetChunkCount());
  std::printf("data offset: %lld\ndata size: %u\nstream option A off: %d\nstream option B off: %d\n",
              static_cast<long long>(a.GetDataOffset()), a.GetDataSize(), a.IsStreamOptionAOff() ? 1 : 0,
              a.IsStreamOptionBOff() ? 1 : 0);
  std::printf("symbols: %d\nfolders: %zu\n", a.GetSymbolTable() ? a.GetSymbolTable()->GetLeafCount() : 0,
              a.GetFolders().size());
  for (const String& folder : a.GetFolders()) std::printf("folder: %s\n", toolmain::Escaped(folder.c_str()).c_str());
  std::printf("files: %zu\n", a.GetFiles().size());
  for (const KZArchive::FileInfo& f : a.GetFiles())
    std::printf("%s %u %u\n", toolmain::Escaped(f.mpName).c_str(), f.mOffset, f.mSize);
  return 0;
}

int Extract(const std::vector<std::string>& args) {
  if (args.size() < 2) throw UsageError("extract takes <archive> <folder> [names...]");
  ToolFileSystem disk;
  std::unique_ptr<KZArchive> archive = OpenArchive(disk, args[0]);
  if (!archive) return 1;
  // Never made: a mistyped folder would put the files somewhere unseen.
  toolmain::ExpectOutputFolder(args[1]);
  fs::path outFolder;
  if (!RealFolder(args[1], outFolder)) return 1;
  DirectoryWin32 out(EnginePath(outFolder), false);

  std::vector<std::string> wanted(args.begin() + 2, args.end());
  std::vector<bool> found(wanted.size(), false);
  std::vector<std::string> written;
  int code = 0;
  for (const KZArchive::FileInfo& f : archive->GetFiles()) {
    const std::string name = f.mpName;
    if (!wanted.empty()) {
      bool match = false;
      for (size_t i = 0; i < wanted.size(); ++i)
        if (diskpath::EqualsFolded(wanted[i], name)) match = found[i] = true;
      if (!match) continue;
    }
    // The name becomes a file of the output folder and nothing else.
    if (!IsPlainFileName(name)) {
      Error("refusing \"" + name + "\": not a plain file name");
      code = 1;
      continue;
    }
    if (std::any_of(written.begin(), written.end(),
                    [&](const std::string& w) { return diskpath::EqualsFolded(w, name); })) {
      toolmain::Warn("\"" + name + "\" is held twice; the first copy is kept");
      continue;
    }
    std::string bytes;
    if (!ReadEntry(*archive, f, bytes)) {
      Error("cannot read \"" + name + "\"");
      code = 1;
      continue;
    }
    plat::SetLastError(plat::kErrorSuccess);
    if (!out.ReplaceFile(name.c_str(), bytes.data(), bytes.size())) {
      const int reason = plat::GetLastErrno();
      toolmain::WriteError((fs::path(args[1]) / name).string(), reason);
      code = 1;
      continue;
    }
    written.push_back(name);
  }
  for (size_t i = 0; i < wanted.size(); ++i)
    if (!found[i]) {
      Error("no \"" + wanted[i] + "\" in the archive");
      code = 1;
    }
  return code;
}

// The engine's cipher with the project key over the whole 8-byte blocks;
// the tail past the last whole block stays as it is, as the script loader
// expects.
int Encipher(const std::vector<std::string>& args) {
  if (args.size() != 2) throw UsageError("encipher takes <file> <enciphered file>");
  toolmain::ExpectExtension(args[1], "an enciphered script's name", {".lenc"});
  std::string bytes = toolmain::ReadInput(args[0]);
  Blowfish cipher;
  cipher.Initialize();
  cipher.Encrypt(bytes.data(), bytes.size() & ~size_t(7));
  toolmain::WriteFile(args[1], bytes);
  return 0;
}

int Main(const toolmain::Args& all) {
  if (all.empty()) throw UsageError("missing a command");
  const std::string& command = all[0];
  const std::vector<std::string> args(all.begin() + 1, all.end());
  if (command == "build") return Build(args, all);
  // The options are build's.
  if (!all.mOptions.empty() && (command == "list" || command == "extract" || command == "encipher"))
    throw UsageError("unknown option \"" + all.mOptions.front().first + "\" for " + command);
  if (command == "list") return List(args);
  if (command == "extract") return Extract(args);
  if (command == "encipher") return Encipher(args);
  throw UsageError("unknown command \"" + command + "\"");
}

} // namespace

int main(int argc, char** argv) {
  const toolmain::Tool tool{.mpName = "archtool",
                            .mpUsage = kUsage,
                            .mOptions = {{"--version", true}, {"--chunked"}, {"--chunk-kib", true}, {"--encrypt"}}};
  return toolmain::Run(argc, argv, tool, &Main);
}
