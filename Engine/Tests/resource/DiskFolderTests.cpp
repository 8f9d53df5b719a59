#include "Platform/LastError/LastError.h"
#include "resource/FileTestSupport.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskNameIndex.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileWin32.h"
#include "support/TestSupport.h"

#include <atomic>
#include <climits>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using filetest::ConsoleCapture;
using filetest::Engine;
using filetest::ReadDiskFile;
using filetest::WriteDiskFile;
using testsupport::RunPython;
using testsupport::TempDir;

// A temporary folder mounted as a disk folder on the search list.
struct DiskFixture {
  TempDir temp;
  std::string root = temp.Path() + "/";
  FileSysBase fileSys;
  DirectoryWin32* folder = nullptr;

  void Mount(bool rescan = false) {
    folder = new DirectoryWin32(Engine(root), rescan);
    fileSys.AddSearchDirectory(folder, false);
  }
  ~DiskFixture() { delete folder; }

  std::string ReadThrough(const char* name) { return filetest::ReadThrough(fileSys, name); }
  std::vector<std::string> Files(const char* mask) {
    std::vector<std::string> out;
    for (String s = folder->FindFirstFile(mask); !s.empty(); s = folder->FindNextFile(mask)) out.push_back(s.c_str());
    return out;
  }
};

TEST(DiskFolder, NamesOpenInAnyCaseAndCaseTwinsResolveToTheSmallest) {
  DiskFixture d;
  WriteDiskFile(d.root + "ReadMe.TXT", "readme");
  fs::create_directory(d.root + "Sub");
  WriteDiskFile(d.root + "Sub/Inner.Dat", "inner");
  for (const char* twin : {"Twin.txt", "twin.txt", "TWIN.txt"}) WriteDiskFile(d.root + twin, twin);
  ConsoleCapture console;
  d.Mount();
  EXPECT_EQ(d.ReadThrough("readme.txt"), "readme");
  EXPECT_EQ(d.ReadThrough("README.TXT"), "readme");
  EXPECT_EQ(d.ReadThrough("twin.TXT"), "TWIN.txt");
  EXPECT_TRUE(d.folder->FileExists("sub\\INNER.dat"));
  EXPECT_TRUE(d.folder->FileExists("sub/inner.DAT"));
  EXPECT_FALSE(d.folder->FileExists("sub\\missing.dat"));
  EXPECT_EQ(d.Files("t*"), std::vector<std::string>{"TWIN.txt"});
  EXPECT_TRUE(console.Has("\"TWIN.txt\" and \"Twin.txt\"", "FileSystem"));
  EXPECT_TRUE(console.Has("\"TWIN.txt\" and \"twin.txt\"", "FileSystem"));
  // The open file carries the folder's full path and the caller's name.
  FileInterface* f = d.fileSys.OpenFile("readme.txt", eFileModeRead, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetName(), Engine(d.root) + "readme.txt");
  EXPECT_EQ(f->GetFlags(), uint32_t(eFileOpenRead | eFileMediaDefault));
  d.fileSys.CloseFile(f);
}

// The ends of the letter fold ('Z'/'z', and '@'/'['/'`'/'{' just outside
// it) and of the name length (NAME_MAX reads; one byte more fails
// cleanly).
TEST(DiskFolder, LookupsAtTheEndsOfTheFoldAndOfTheNameLength) {
  DiskFixture d;
  WriteDiskFile(d.root + "Zz.txt", "zed");
  WriteDiskFile(d.root + "[@`{.txt", "signs");
  const std::string longest(NAME_MAX - 4, 'n');
  WriteDiskFile(d.root + longest + ".txt", "long");
  d.Mount();
  const struct {
    std::string name;
    bool found;
  } rows[] = {
      {"zz.txt", true},   {"ZZ.TXT", true},         {"zZ.txt", true},           {"Zz.txt", true},
      {"[@`{.txt", true}, {"{`@[.txt", false},      {"[@`[.txt", false},        {"{@`{.txt", false},
      {"Zy.txt", false},  {longest + ".TXT", true}, {longest + "n.txt", false}, {std::string(NAME_MAX + 1, 'n'), false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(d.folder->FileExists(r.name.c_str()), r.found) << r.name;
    // A name longer than the system allows is refused as such, not
    // looked up and missed.
    if (!r.found) {
      EXPECT_EQ(plat::GetLastError(), r.name.size() > NAME_MAX ? plat::kErrorFilenameTooLong : plat::kErrorFileNotFound)
          << r.name;
    }
  }
  EXPECT_EQ(d.ReadThrough("zZ.TxT"), "zed");
  EXPECT_EQ(d.ReadThrough((longest + ".Txt").c_str()), "long");
  EXPECT_EQ(d.fileSys.OpenFile(std::string(NAME_MAX + 1, 'n').c_str(), eFileModeRead, 0), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorFilenameTooLong);
  // Writing: a new name of the longest length is made, one byte more is
  // refused with the same error and makes nothing.
  for (const std::string& name : {std::string(NAME_MAX, 'w'), std::string(NAME_MAX + 1, 'w')}) {
    FileInterface* f = d.folder->OpenFile(name.c_str(), eFileModeWrite);
    EXPECT_EQ(f != nullptr, name.size() == NAME_MAX) << name.size();
    if (f) {
      d.fileSys.CloseFile(f);
    } else {
      EXPECT_EQ(plat::GetLastError(), plat::kErrorFilenameTooLong);
    }
  }
  EXPECT_TRUE(fs::exists(d.root + std::string(NAME_MAX, 'w')));
}

// Files made, removed or renamed by another process after the folder was
// indexed are seen by the next lookup, with watches and with modification
// times alone.
TEST(DiskFolder, OutsideChangesAreSeenAtOnce) {
  for (bool watches : {true, false}) {
    DiskNameIndex::SetWatchesEnabled(watches);
    DiskFixture d;
    d.Mount();
    EXPECT_FALSE(d.fileSys.ExistsFile("later.txt")) << watches;
    auto py = [&](const std::string& code) {
      ASSERT_EQ(RunPython({"-c", "import os, sys; os.chdir(sys.argv[1]); " + code, d.root}).exitCode, 0) << code;
    };
    py("open('LATER.txt', 'w').write('x')");
    EXPECT_TRUE(d.fileSys.ExistsFile("later.txt")) << watches;
    py("os.rename('LATER.txt', 'Renamed.txt')");
    EXPECT_FALSE(d.fileSys.ExistsFile("later.txt")) << watches;
    EXPECT_TRUE(d.fileSys.ExistsFile("renamed.TXT")) << watches;
    py("os.mkdir('NewSub'); open('NewSub/deep.txt', 'w').close()");
    EXPECT_TRUE(d.folder->FileExists("newsub\\DEEP.txt")) << watches;
    py("os.remove('Renamed.txt')");
    EXPECT_FALSE(d.fileSys.ExistsFile("renamed.txt")) << watches;
  }
  DiskNameIndex::SetWatchesEnabled(true);
}

TEST(DiskFolder, WildcardsHiddenNamesAndFolders) {
  DiskFixture d;
  for (const char* f : {"Alpha.TXT", "beta.txt", "gamma", "Delta.tx", "abc", "aXc", "a.c", ".hidden.txt"})
    WriteDiskFile(d.root + f, "");
  fs::create_directory(d.root + "SubDir");
  fs::create_directory(d.root + ".git");
  d.Mount();
  using V = std::vector<std::string>;
  struct Case {
    const char* mask;
    V files;
  } kCases[] = {
      {"*.*", {".hidden.txt", "a.c", "abc", "Alpha.TXT", "aXc", "beta.txt", "Delta.tx", "gamma"}},
      {"*", {".hidden.txt", "a.c", "abc", "Alpha.TXT", "aXc", "beta.txt", "Delta.tx", "gamma"}},
      {"*.TXT", {".hidden.txt", "Alpha.TXT", "beta.txt"}},
      {"A?C", {"a.c", "abc", "aXc"}},
      {"gamma.*", {"gamma"}},
      {"*.tx", {"Delta.tx"}},
      {"*.t?t", {".hidden.txt", "Alpha.TXT", "beta.txt"}},
      {"B*", {"beta.txt"}},
      {"zzz", {}},
      {"subdir", {}}, // folders are not files
  };
  for (const Case& c : kCases) EXPECT_EQ(d.Files(c.mask), c.files) << c.mask;
  EXPECT_EQ(d.folder->FindFirstSubdirectory("*.*"), Engine(d.root) + "SubDir\\");
  EXPECT_EQ(d.folder->FindNextSubdirectory("*.*"), "");
  EXPECT_TRUE(d.folder->FileExists("*.tx"));
  EXPECT_FALSE(d.folder->FileExists("*.zip"));
}

TEST(DiskFolder, RescanMakesSortedChildrenAndSkipsHiddenFolders) {
  DiskFixture d;
  for (const char* sub : {"B", "a", ".c", "B/inner"}) fs::create_directory(d.root + sub);
  WriteDiskFile(d.root + "file", "");
  fs::create_directory_symlink(d.root, d.root + "a/loop"); // a link back up is not followed
  d.Mount(true);
  ASSERT_EQ(d.folder->GetChildCount(), 2u);
  EXPECT_EQ(d.folder->GetChild(0)->GetPath(), Engine(d.root) + "a\\");
  EXPECT_EQ(d.folder->GetChild(1)->GetPath(), Engine(d.root) + "B\\");
  EXPECT_EQ(d.folder->GetChild(0)->GetChildCount(), 0u);
  EXPECT_EQ(d.folder->GetChild(1)->GetChildCount(), 1u);
  // Its own last name in any case answers the folder; the full path needs
  // its trailing backslash.
  String own = Engine(d.root);
  own.pop_back();
  EXPECT_EQ(d.folder->GetSubdirectory(diskpath::FileNamePart(own).ToUpper()), d.folder);
  EXPECT_EQ(d.folder->GetSubdirectory(own), nullptr);
  EXPECT_EQ(d.folder->GetSubdirectory(Engine(d.root) + "b\\INNER\\"), d.folder->GetChild(1)->GetChild(0));
}

TEST(DiskFolder, OpenModesPositionsAndRefusals) {
  DiskFixture d;
  WriteDiskFile(d.root + "Ten.bin", "0123456789");
  fs::create_directory(d.root + "Folder");
  d.Mount();
  FileWin32 f;
  ASSERT_TRUE(f.Open(Engine(d.root) + "ten.BIN", eFileModeAppend, 1));
  EXPECT_EQ(f.GetPosition(), 10);
  EXPECT_EQ(f.Write("abcde", 5), 5);
  EXPECT_EQ(f.GetSize(), 15);
  EXPECT_EQ(f.Seek(3, 2), 12); // back from the end
  char two[2];
  EXPECT_EQ(f.Read(two, 2), 2);
  EXPECT_EQ(std::string(two, 2), "cd");
  EXPECT_EQ(f.Seek(-1, 0), -1);
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(ReadDiskFile(d.root + "Ten.bin"), "0123456789abcde");

  ASSERT_TRUE(f.Open(Engine(d.root) + "TEN.bin", eFileModeWrite, 1)); // truncates the existing file
  EXPECT_EQ(f.GetSize(), 0);
  f.Close();
  EXPECT_TRUE(fs::exists(d.root + "Ten.bin"));
  EXPECT_FALSE(fs::exists(d.root + "TEN.bin"));

  // A sparse 2 GiB file, a folder and an unknown mode are refused.
  WriteDiskFile(d.root + "Big.bin", "");
  ASSERT_EQ(truncate((d.root + "Big.bin").c_str(), 0x80000000LL), 0);
  ConsoleCapture console;
  EXPECT_FALSE(f.Open(Engine(d.root) + "big.bin", eFileModeRead, 1));
  EXPECT_FALSE(f.Open(Engine(d.root) + "folder", eFileModeRead, 1));
  EXPECT_FALSE(f.Open(Engine(d.root) + "ten.bin", 3, 1));
  EXPECT_TRUE(console.Has("WINDOWS ERROR: (223)"));
  EXPECT_TRUE(console.Has("WINDOWS ERROR: (5)"));
  EXPECT_TRUE(console.Has("WINDOWS ERROR: (87)"));

  // A missing file: the two "FileWin32::Open" lines and the error text; the
  // file stays closed.
  console.Clear();
  EXPECT_FALSE(f.Open(Engine(d.root) + "missing.bin", eFileModeRead, 1));
  auto lines = console.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "FileWin32::Open\n");
  EXPECT_EQ(lines[1].text.rfind("WINDOWS ERROR: (2)", 0), 0u);
  EXPECT_EQ(lines[2].text,
            "FileWin32::Open:Failed to open \"" + std::string(Engine(d.root).c_str()) + "missing.bin\"\n");
  EXPECT_EQ(lines[2].channel, "FileSystem");
  char buf[4];
  EXPECT_EQ(f.Read(buf, 4), 0);
  EXPECT_EQ(f.GetPosition(), 0);
  EXPECT_FALSE(f.Close());
}

TEST(DiskFolder, FileInfoMatchesTheSystemsTimes) {
  DiskFixture d;
  WriteDiskFile(d.root + "Timed.txt", "t");
  d.Mount();
  FileTimes times;
  ASSERT_TRUE(d.fileSys.GetFileInfo("TIMED.txt", times));
  auto out = RunPython({"-c", "import os, sys; print(os.stat(sys.argv[1]).st_mtime_ns)", d.root + "Timed.txt"}).out;
  EXPECT_EQ(times.mLastWriteTime, std::stoull(out) / 100 + 116444736000000000ull);
  auto birth = testsupport::Run({"/usr/bin/stat", "-c", "%W", d.root + "Timed.txt"}).out;
  if (std::stoll(birth) > 0) EXPECT_EQ(times.mCreationTime / 10000000 - 11644473600ull, std::stoull(birth));
  else EXPECT_EQ(times.mCreationTime, times.mLastWriteTime);
  EXPECT_FALSE(d.fileSys.GetFileInfo("none.txt", times));
}

TEST(DiskFolder, CopyMoveDeleteAndAttributes) {
  DiskFixture d;
  WriteDiskFile(d.root + "Source.txt", "source");
  WriteDiskFile(d.root + "Taken.txt", "taken");
  fs::create_directory(d.root + "Other");
  d.Mount(true);
  auto* other = static_cast<DirectoryWin32*>(d.folder->GetChild(0));
  ConsoleCapture console;

  EXPECT_TRUE(d.fileSys.CopyFile("source.TXT", "taken.txt")); // replaces, in the existing name's case
  EXPECT_EQ(ReadDiskFile(d.root + "Taken.txt"), "source");
  EXPECT_FALSE(fs::exists(d.root + "taken.txt"));
  EXPECT_TRUE(d.folder->CopyFile("source.txt", "Copy.txt", other));
  EXPECT_EQ(ReadDiskFile(d.root + "Other/Copy.txt"), "source");

  EXPECT_FALSE(d.folder->MoveFile("source.txt", "TAKEN.TXT", nullptr)); // never replaces
  EXPECT_TRUE(console.Has("Failed to move file: source.txt\n", "FileSystem"));
  EXPECT_TRUE(d.folder->MoveFile("source.txt", "Moved.txt", other));
  EXPECT_TRUE(other->FileExists("moved.txt"));
  EXPECT_FALSE(d.folder->FileExists("source.txt"));

  filetest::FakeDirectory zip("x.zip\\");
  EXPECT_FALSE(d.folder->CopyFile("taken.txt", "t.txt", &zip));
  EXPECT_TRUE(console.Has("Failed to copy file: taken.txt (Invalid type of target directory)\n", "FileSystem"));

  EXPECT_TRUE(d.fileSys.SetFileAttributes("taken.txt", 2));
  const auto anyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  EXPECT_EQ(fs::status(d.root + "Taken.txt").permissions() & anyWrite, fs::perms::none);
  EXPECT_TRUE(d.fileSys.SetFileAttributes("taken.txt", 3));
  EXPECT_NE(fs::status(d.root + "Taken.txt").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(d.fileSys.GetFileAccess("taken.txt") & 2u, 2u);
  EXPECT_EQ(d.fileSys.GetFileAccess("nothing.txt"), 0u);

  EXPECT_TRUE(d.fileSys.DeleteFile("TAKEN.txt"));
  EXPECT_FALSE(fs::exists(d.root + "Taken.txt"));
  console.Clear();
  EXPECT_FALSE(d.folder->DeleteFile("gone.txt"));
  EXPECT_TRUE(
      console.Has("Unable to delete file: " + std::string(Engine(d.root).c_str()) + "gone.txt\n", "FileSystem"));
  EXPECT_TRUE(console.Has("WINDOWS ERROR: (2)"));
}

TEST(DiskFolder, SymbolsResolveInChildFolders) {
  DiskFixture d;
  fs::create_directory(d.root + "Sub");
  WriteDiskFile(d.root + "Sub/Model.D3DMESH", "mesh");
  WriteDiskFile(d.root + "Sub/.hidden", "");
  d.Mount(true);
  FileNameSymbolRecord record;
  record.mKey = Symbol("model.d3dmesh");
  ASSERT_TRUE(d.fileSys.ResolveSymbol(record));
  EXPECT_EQ(record.mName, "Model.D3DMESH");
  EXPECT_EQ(record.mpDirectory, d.folder->GetChild(0));
  FileInterface* f = d.fileSys.OpenFileBySymbol(Symbol("MODEL.d3dmesh"), eFileModeRead);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), 4);
  d.fileSys.CloseFile(f);
  record.mKey = Symbol(".hidden");
  EXPECT_FALSE(d.fileSys.ResolveSymbol(record));
}

// Lookups on several threads while files come and go outside.
TEST(DiskFolder, ConcurrentLookups) {
  DiskFixture d;
  for (int i = 0; i < 50; ++i) WriteDiskFile(d.root + "File" + std::to_string(i) + ".Dat", "x");
  d.Mount();
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&, t] {
      for (int n = 0; n < 300; ++n) {
        std::string name = "file" + std::to_string((n * 7 + t) % 50) + ".dat";
        FileInterface* f = d.fileSys.OpenFile(name.c_str(), eFileModeRead, 0);
        if (!f) ++failures;
        d.fileSys.CloseFile(f);
      }
    });
  for (int n = 0; n < 200; ++n) {
    std::string extra = d.root + "Extra" + std::to_string(n % 5);
    WriteDiskFile(extra, "e");
    unlink(extra.c_str());
  }
  for (auto& r : readers) r.join();
  EXPECT_EQ(failures.load(), 0);
}

} // namespace
