#include "Platform/LastError/LastError.h"
#include "resource/FileTestSupport.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskNameIndex.h"
#include "resource/io/FileSysBase.h"
#include "support/TestSupport.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using filetest::ConsoleCapture;
using filetest::Engine;
using filetest::FakeDirectory;
using filetest::NoPermissionOverride;
using filetest::ReadDiskFile;
using filetest::WriteDiskFile;
using testsupport::RunPython;
using testsupport::TempDir;

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Layout {
  TempDir temp;
  std::string t = temp.Path() + "/";
  std::string user = t + "User/", game = t + "Game/", outside = t + "Outside/";
  FileSysBase fileSys;
  std::unique_ptr<DirectoryWin32> userDir, gameDir;
  Layout() {
    for (const std::string& f : {user, game, outside}) fs::create_directory(f);
    userDir = std::make_unique<DirectoryWin32>(Engine(user), false);
    gameDir = std::make_unique<DirectoryWin32>(Engine(game), false);
    fileSys.SetDirectory(FileSysBase::eUserDirectory, userDir.get());
    fileSys.SetDirectory(FileSysBase::eGameDataDirectory, gameDir.get());
    fileSys.AddSearchDirectory(gameDir.get(), false);
  }
  std::string Read(const char* name) { return filetest::ReadThrough(fileSys, name); }
  bool Write(const char* name, int mode, const std::string& bytes) {
    FileInterface* f = fileSys.OpenFile(name, mode, 1);
    if (!f) return false;
    bool ok = f->Write(bytes.data(), int32_t(bytes.size())) == int32_t(bytes.size());
    return fileSys.CloseFile(f) && ok;
  }
};

TEST(FileSysDisk, CreateDirectoryBuildsEachMissingLevel) {
  Layout l;
  FileSys_Directory* made = l.fileSys.CreateDirectory(Engine(l.game) + "One\\Two\\");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetPath(), Engine(l.game) + "One\\Two\\");
  EXPECT_TRUE(fs::is_directory(l.game + "One/Two"));
  ASSERT_EQ(l.gameDir->GetChildCount(), 1u);
  EXPECT_EQ(l.gameDir->GetChild(0)->GetChild(0), made);
  // Linux form, and an existing level in another case.
  FileSys_Directory* more = l.fileSys.CreateDirectory(String((l.game + "ONE/Three/").c_str()));
  ASSERT_NE(more, nullptr);
  EXPECT_TRUE(fs::is_directory(l.game + "One/Three"));
  EXPECT_FALSE(fs::exists(l.game + "ONE"));
  EXPECT_EQ(l.fileSys.CreateDirectory("\\nowhere\\known\\"), nullptr);

  EXPECT_TRUE(l.fileSys.CreateEmptyFile(Engine(l.game) + "One\\empty.txt"));
  EXPECT_EQ(fs::file_size(l.game + "One/empty.txt"), 0u);
  EXPECT_FALSE(l.fileSys.CreateEmptyFile(Engine(l.game) + "One\\EMPTY.txt"));
}

// A bare name is written to the game data folder; without that slot, to
// whatever folder is current; with none, it fails.
TEST(FileSysDisk, BareNameWrites) {
  Layout l;
  ASSERT_TRUE(l.fileSys.SetCurrentDirectory(l.userDir.get()));
  ASSERT_TRUE(l.Write("bare.txt", eFileModeWrite, "in game"));
  EXPECT_EQ(ReadDiskFile(l.game + "bare.txt"), "in game");
  EXPECT_EQ(l.fileSys.GetCurrentDirectory(), l.gameDir.get());

  l.fileSys.SetDirectory(5, nullptr);
  FileSysBase& fs = l.fileSys;
  fs.Shutdown(); // empties the slots and the current directories
  ConsoleCapture console;
  EXPECT_FALSE(l.Write("none.txt", eFileModeWrite, "x"));
  EXPECT_TRUE(console.Has("Failed to open \"none.txt\"\n"));
  ASSERT_TRUE(fs.SetCurrentDirectory(l.userDir.get()));
  ASSERT_TRUE(l.Write("bare.txt", eFileModeWrite, "in user"));
  EXPECT_EQ(ReadDiskFile(l.user + "bare.txt"), "in user");
  // A folder named in the path is used when the tree knows it.
  ASSERT_TRUE(l.Write((std::string(Engine(l.game).c_str()) + "named.txt").c_str(), eFileModeWrite, "named"));
  EXPECT_TRUE(fs::exists(l.game + "named.txt"));
}

TEST(FileSysDisk, StampThenVerify) {
  Layout l;
  std::string body;
  for (int i = 0; i < 5000; ++i) body += char(i * 31 + 7);
  WriteDiskFile(l.game + "Save.dat", body);
  EXPECT_FALSE(l.fileSys.HasChecksumTrailer("save.dat"));
  EXPECT_FALSE(l.fileSys.VerifyFileChecksum("save.dat"));
  ASSERT_TRUE(l.fileSys.StampFileChecksum("SAVE.dat"));
  const std::string stamped = ReadDiskFile(l.game + "Save.dat");
  ASSERT_EQ(stamped.size(), body.size() + 8);
  EXPECT_EQ(stamped.substr(0, body.size()), body);
  auto crc = RunPython({"-c",
                        "import sys, zlib, struct; d = open(sys.argv[1], 'rb').read();"
                        "print(struct.pack('<II', 0xBEBEF00D, zlib.crc32(d[:-8])) == d[-8:])",
                        l.game + "Save.dat"});
  EXPECT_EQ(crc.out, "True\n");
  EXPECT_TRUE(l.fileSys.VerifyFileChecksum("save.dat"));
  uint32_t value = 0, computed = 1;
  EXPECT_TRUE(l.fileSys.ReadChecksumTrailer("save.dat", value));
  EXPECT_TRUE(l.fileSys.ComputeFileChecksum("save.dat", computed, false));
  EXPECT_EQ(value, computed);
  ASSERT_TRUE(l.fileSys.StampFileChecksum("save.dat")); // the trailer is replaced, not added
  EXPECT_EQ(fs::file_size(l.game + "Save.dat"), body.size() + 8);
  EXPECT_EQ(Listing(l.game), std::vector<std::string>{l.game + "Save.dat"}); // no temporary left

  // A changed byte no longer verifies.
  std::string broken = stamped;
  broken[10] ^= 1;
  WriteDiskFile(l.game + "Save.dat", broken);
  EXPECT_TRUE(l.fileSys.HasChecksumTrailer("save.dat"));
  EXPECT_FALSE(l.fileSys.VerifyFileChecksum("save.dat"));
}

TEST(FileSafety, RefusedNamesAtEachCreationPoint) {
  Layout l;
  WriteDiskFile(l.game + "src.txt", "s");
  const auto before = Listing(l.t);
  const String kBad[] = {"..", ".", "", "a/b", "a\\b", "..\\x", String("a\0b", 3)};
  ConsoleCapture console;
  int refusals = 0, failures = 0;
  for (const String& bad : kBad) {
    EXPECT_EQ(l.gameDir->CreateSubdirectory(bad), nullptr) << bad.c_str();
    EXPECT_FALSE(l.gameDir->CopyFile("src.txt", bad, nullptr)) << bad.c_str();
    EXPECT_FALSE(l.gameDir->MoveFile("src.txt", bad, nullptr)) << bad.c_str();
    // No file is named "" or ".": a copy or move there fails as the disk
    // fails it, with the transfer's own line. So does one into a folder
    // below that is not there ("a/b" stays inside and names a's file b).
    const bool nameless = bad.empty() || bad == ".";
    const bool below = bad == "a/b" || bad == "a\\b";
    refusals += nameless || below ? 1 : 3;
    failures += nameless || below ? 2 : 0;
  }
  // Opens for writing check the final name they would create.
  for (const String& bad : {String("sub\\.."), String("x\\"), String("."), String("a\0b", 3)})
    for (int mode : {eFileModeWrite, eFileModeAppend}) {
      EXPECT_EQ(l.gameDir->OpenFile(bad, mode), nullptr) << bad.c_str();
      ++refusals;
    }
  EXPECT_EQ(l.fileSys.OpenFile("..", eFileModeWrite, 1), nullptr);
  ++refusals;
  int lines = 0;
  for (const auto& line : console.Lines())
    if (line.channel == "FileSystem" && line.text.rfind("Unable to create \"", 0) == 0) ++lines;
  EXPECT_EQ(lines, refusals);
  int failed = 0;
  for (const auto& line : console.Lines())
    failed += line.channel == "FileSystem" &&
              (line.text == "Failed to copy file: src.txt\n" || line.text == "Failed to move file: src.txt\n");
  EXPECT_EQ(failed, failures);
  EXPECT_EQ(Listing(l.t), before);
  // A plain new name still works at each point.
  EXPECT_NE(l.gameDir->CreateSubdirectory("Made"), nullptr);
  EXPECT_TRUE(l.gameDir->CopyFile("src.txt", "copy.txt", nullptr));
}

TEST(FileSafety, DeleteContentsStaysInsideAndNeverFollowsLinks) {
  Layout l;
  WriteDiskFile(l.outside + "keep.txt", "keep");
  fs::create_directory(l.outside + "Sub");
  WriteDiskFile(l.outside + "Sub/keep.txt", "keep");
  fs::create_directories(l.user + "Cache/Deep");
  WriteDiskFile(l.user + "Cache/a.txt", "a");
  WriteDiskFile(l.user + "Cache/Deep/b.txt", "b");
  fs::create_directory_symlink(l.outside, l.user + "Cache/escape");
  fs::create_directory_symlink(l.outside, l.user + "Linked");
  ConsoleCapture console;

  struct Refused {
    std::string path;
  } kRefused[] = {{""}, {"/"}, {l.outside}, {l.user + "Linked/"}, {l.user + "Linked/Sub/"}, {l.t}};
  for (const Refused& r : kRefused) {
    DirectoryWin32 d;
    if (!r.path.empty()) d.SetPath(Engine(r.path));
    d.DeleteContents();
    EXPECT_TRUE(fs::exists(l.outside + "keep.txt")) << r.path;
    EXPECT_TRUE(fs::exists(l.outside + "Sub/keep.txt")) << r.path;
    EXPECT_TRUE(fs::exists(l.user + "Cache/a.txt")) << r.path;
  }
  EXPECT_TRUE(console.Has("Unable to delete the contents of", "FileSystem"));

  DirectoryWin32 cache(Engine(l.user + "Cache/"), true);
  ASSERT_EQ(cache.GetChildCount(), 2u); // Deep and the link
  cache.DeleteContents();
  EXPECT_EQ(cache.GetChildCount(), 0u);
  EXPECT_TRUE(fs::is_directory(l.user + "Cache"));
  EXPECT_TRUE(fs::is_empty(l.user + "Cache"));
  EXPECT_EQ(ReadDiskFile(l.outside + "keep.txt"), "keep");
  EXPECT_FALSE(cache.FileExists("a.txt"));
}

TEST(FileSafety, DiskCreationOnlyBelowWellKnownFolders) {
  Layout l;
  EXPECT_TRUE(l.fileSys.MakeDiskDirectories(Engine(l.user) + "A\\B\\file.txt"));
  EXPECT_TRUE(fs::is_directory(l.user + "A/B"));
  EXPECT_FALSE(fs::exists(l.user + "A/B/file.txt"));
  EXPECT_TRUE(l.fileSys.MakeDiskDirectories(String((l.user + "a/b/C/").c_str()))); // Linux form, any case
  EXPECT_TRUE(fs::is_directory(l.user + "A/B/C"));
  ConsoleCapture console;
  // A folder that is there needs nothing, wherever it is: no line.
  for (const std::string& there : {l.user, l.user + "a/B", l.outside, l.outside.substr(0, l.outside.size() - 1)})
    EXPECT_TRUE(l.fileSys.MakeDiskDirectories(String(there.c_str()))) << there;
  EXPECT_TRUE(console.Lines().empty());
  for (const std::string& bad : {l.outside + "X/file", l.user + "../Outside/X/file", l.user + "./X/file",
                                 l.user + "A/../../Outside/X/", std::string("relative/x")})
    EXPECT_FALSE(l.fileSys.MakeDiskDirectories(String(bad.c_str()))) << bad;
  EXPECT_FALSE(fs::exists(l.outside + "X"));
  EXPECT_FALSE(fs::exists(l.user + "X"));

  FakeDirectory archive("\\packs\\data.kzarch", {"Packed.bin"});
  l.fileSys.AddSearchDirectory(&archive, true);
  EXPECT_TRUE(l.fileSys.ExtractArchiveFile("packed.bin", Engine(l.user) + "Out\\Sub\\packed.bin"));
  EXPECT_EQ(ReadDiskFile(l.user + "Out/Sub/packed.bin"), "packed.bin");
  EXPECT_FALSE(l.fileSys.ExtractArchiveFile("packed.bin", Engine(l.outside) + "packed.bin"));
  EXPECT_FALSE(l.fileSys.ExtractArchiveFile("packed.bin", Engine(l.user) + "..\\Outside\\packed.bin"));
  EXPECT_FALSE(fs::exists(l.outside + "packed.bin"));
  EXPECT_TRUE(console.Has("Unable to extract \"packed.bin\"", "FileSystem"));
  l.fileSys.RemoveDirectoryA(&archive);
}

// A link in the user folder that leads to a place inside the game's folders
// works as that place for the helpers that make and empty folders; one that
// leads out is refused, as a folder outside is, and nothing is made,
// written or removed there.
TEST(FileSafety, DiskHelpersFollowALinkThatStaysInside) {
  Layout l;
  fs::create_directories(l.user + "Real/Cache/Deep");
  WriteDiskFile(l.user + "Real/Cache/Deep/a.txt", "a");
  WriteDiskFile(l.outside + "keep.txt", "keep");
  fs::create_directory_symlink(l.user + "Real", l.user + "In");
  fs::create_directory_symlink(l.game, l.user + "ToGame");
  fs::create_directory_symlink(l.outside, l.user + "Out");
  FakeDirectory archive("\\packs\\data.kzarch", {"Packed.bin"});
  l.fileSys.AddSearchDirectory(&archive, true);

  ConsoleCapture console;
  EXPECT_TRUE(l.fileSys.MakeDiskDirectories(Engine(l.user) + "In\\New\\file.txt"));
  EXPECT_TRUE(fs::is_directory(l.user + "Real/New"));
  EXPECT_TRUE(l.fileSys.MakeDiskDirectories(Engine(l.user) + "ToGame\\Made\\"));
  EXPECT_TRUE(fs::is_directory(l.game + "Made"));
  EXPECT_TRUE(l.fileSys.ExtractArchiveFile("packed.bin", Engine(l.user) + "In\\Out\\packed.bin"));
  EXPECT_EQ(ReadDiskFile(l.user + "Real/Out/packed.bin"), "packed.bin");
  DirectoryWin32 cache(Engine(l.user + "In/Cache/"), true);
  cache.DeleteContents();
  EXPECT_TRUE(fs::is_directory(l.user + "Real/Cache"));
  EXPECT_TRUE(fs::is_empty(l.user + "Real/Cache"));
  EXPECT_TRUE(console.Lines().empty());

  EXPECT_FALSE(l.fileSys.MakeDiskDirectories(Engine(l.user) + "Out\\X\\file.txt"));
  EXPECT_FALSE(l.fileSys.ExtractArchiveFile("packed.bin", Engine(l.user) + "Out\\packed.bin"));
  DirectoryWin32 out(Engine(l.user + "Out/"), false);
  out.DeleteContents();
  EXPECT_TRUE(console.Has("Unable to create the folders of", "FileSystem"));
  EXPECT_TRUE(console.Has("Unable to extract \"packed.bin\"", "FileSystem"));
  EXPECT_TRUE(console.Has("Unable to delete the contents of", "FileSystem"));
  EXPECT_EQ(Listing(l.outside), std::vector<std::string>{l.outside + "keep.txt"});
  l.fileSys.RemoveDirectoryA(&archive);
}

// The disk folder's own checks, which the script functions never reach
// since they check first: a game folder holds a link "Out" to a folder
// outside and a link "Near" to a sibling whose name begins with the game
// folder's. Every change through them is refused and leaves the file there
// as it was; on a read-only install, a write in place through a link to a
// file outside, or to nowhere, goes to the overlay instead, and one
// through a link of the overlay that leads nowhere is refused.
TEST(FileSafety, DiskFolderChangesThroughLinksStayInside) {
  Layout l;
  const std::string sibling = l.t + "Game2/";
  fs::create_directory(sibling);
  WriteDiskFile(sibling + "n.txt", "n.txt");
  for (const char* name : {"d.txt", "a.txt", "r.txt", "s.txt", "one.txt"}) WriteDiskFile(l.outside + name, name);
  fs::create_directory_symlink(l.outside, l.game + "Out");
  fs::create_directory_symlink(sibling, l.game + "Near");
  fs::create_symlink(l.outside + "one.txt", l.game + "One.txt");
  l.gameDir->Rescan();
  auto* out = dynamic_cast<DirectoryWin32*>(l.gameDir->GetSubdirectory("Out"));
  ASSERT_NE(out, nullptr);

  struct Case {
    const char* what;
    std::function<bool()> change;
    std::string file;
  };
  const Case cases[] = {
      {"a delete in the sibling", [&] { return l.gameDir->DeleteFile("Near\\n.txt"); }, sibling + "n.txt"},
      {"a delete outside", [&] { return l.gameDir->DeleteFile("Out\\d.txt"); }, l.outside + "d.txt"},
      {"attributes outside", [&] { return l.gameDir->SetFileAttributes("Out\\a.txt", 0); }, l.outside + "a.txt"},
      {"a rewrite in the folder mounted outside", [&] { return out->ReplaceFile("r.txt", "new", 3); },
       l.outside + "r.txt"},
      {"a checksum stamp in the folder mounted outside", [&] { return l.fileSys.StampFileChecksum("s.txt"); },
       l.outside + "s.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.change());
    EXPECT_EQ(ReadDiskFile(c.file), fs::path(c.file).filename().string());
    EXPECT_NE(fs::status(c.file).permissions() & fs::perms::owner_write, fs::perms::none);
  }

  // A link that leads nowhere takes no write either.
  fs::create_symlink(l.outside + "none.txt", l.game + "Dang.txt");
  l.gameDir->SetReadOnlyInstall(true);
  for (const char* name : {"One.txt", "Dang.txt"}) {
    FileInterface* f = l.gameDir->OpenFile(name, eFileModeWrite);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->Write("mine", 4), 4);
    l.gameDir->CloseFile(f);
    EXPECT_EQ(ReadDiskFile(l.user + ".overlay" + l.game + name), "mine") << name;
    EXPECT_TRUE(fs::is_symlink(l.game + name)) << name;
  }
  EXPECT_EQ(ReadDiskFile(l.outside + "one.txt"), "one.txt");
  EXPECT_FALSE(fs::exists(l.outside + "none.txt"));

  // The overlay's own entry is the one written, a link too: the install's
  // link behind it is not reached, and the overlay's link is not followed.
  const std::string overlaid = l.user + ".overlay" + l.game + "One.txt";
  fs::remove(overlaid);
  fs::create_symlink(l.outside + "none.txt", overlaid);
  FileInterface* through = l.gameDir->OpenFile("One.txt", eFileModeWrite);
  EXPECT_EQ(through, nullptr);
  EXPECT_EQ(plat::GetLastErrno(), EACCES);
  if (through) l.gameDir->CloseFile(through);
  EXPECT_TRUE(fs::is_symlink(overlaid));
  EXPECT_EQ(Listing(l.outside),
            (std::vector<std::string>{l.outside + "a.txt", l.outside + "d.txt", l.outside + "one.txt",
                                      l.outside + "r.txt", l.outside + "s.txt"}));
}

// A marked install folder that refuses writes sends them to the overlay in
// the user folder; reads find the overlay's copy first.
TEST(FileSafety, WritableOverlay) {
  Layout l;
  WriteDiskFile(l.game + "Orig.txt", "original");
  l.gameDir->SetReadOnlyInstall(true);
  ASSERT_EQ(chmod((l.game + "Orig.txt").c_str(), 0444), 0); // an install as a read-only mount sees it
  ASSERT_EQ(chmod(l.game.c_str(), 0555), 0);
  {
    NoPermissionOverride restricted;
    const std::string overlay = l.user + ".overlay" + l.game;
    EXPECT_EQ(l.gameDir->GetOverlayPath(), Engine(overlay));

    ASSERT_TRUE(l.Write("new.txt", eFileModeWrite, "created"));
    EXPECT_FALSE(fs::exists(l.game + "new.txt"));
    EXPECT_EQ(ReadDiskFile(overlay + "new.txt"), "created");
    EXPECT_TRUE(l.fileSys.ExistsFile("NEW.txt"));
    EXPECT_EQ(l.Read("NEW.txt"), "created");

    ASSERT_TRUE(l.Write("orig.TXT", eFileModeAppend, "+more")); // copied up first
    EXPECT_EQ(l.Read("orig.txt"), "original+more");
    EXPECT_EQ(ReadDiskFile(l.game + "Orig.txt"), "original");
    ASSERT_TRUE(l.Write("orig.txt", eFileModeWrite, "replaced")); // the overlay holds it now
    EXPECT_EQ(ReadDiskFile(overlay + "Orig.txt"), "replaced");
    EXPECT_TRUE(l.fileSys.StampFileChecksum("orig.txt"));
    EXPECT_TRUE(l.fileSys.VerifyFileChecksum("orig.txt"));
    std::vector<std::string> names;
    for (String s = l.gameDir->FindFirstFile("*.txt"); !s.empty(); s = l.gameDir->FindNextFile("*.txt"))
      names.push_back(s.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"new.txt", "Orig.txt"}));

    // Unmarked, or without a user folder, the write fails as before.
    ConsoleCapture console;
    l.gameDir->SetReadOnlyInstall(false);
    EXPECT_FALSE(l.Write("other.txt", eFileModeWrite, "x"));
    EXPECT_TRUE(console.Has("FileWin32::Open:Failed to open", "FileSystem"));
    const size_t linesBefore = console.Lines().size();
    EXPECT_FALSE(l.fileSys.StampFileChecksum("orig.txt"));    // the folder's own file, refused...
    EXPECT_EQ(ReadDiskFile(l.game + "Orig.txt"), "original"); // ...and left whole
    EXPECT_EQ(console.Lines().size(), linesBefore);           // the answer says so; its caller speaks
    l.gameDir->SetReadOnlyInstall(true);
    l.fileSys.SetDirectory(FileSysBase::eUserDirectory, nullptr);
    EXPECT_FALSE(l.Write("other.txt", eFileModeWrite, "x"));
    EXPECT_FALSE(fs::exists(overlay + "other.txt"));
  }
  chmod(l.game.c_str(), 0755);
}

// An overlay reached through a link in the user folder is never used: the
// write the install refuses fails instead of landing where the link leads.
TEST(FileSafety, OverlayThroughALinkIsNotUsed) {
  Layout l;
  l.gameDir->SetReadOnlyInstall(true);
  fs::create_directory_symlink(l.outside, l.user + ".overlay");
  const std::string led = l.outside + l.game; // the whole overlay path is there
  fs::create_directories(led);
  ASSERT_EQ(chmod(l.game.c_str(), 0555), 0);
  {
    NoPermissionOverride restricted;
    EXPECT_FALSE(l.Write("new.txt", eFileModeWrite, "created"));
  }
  chmod(l.game.c_str(), 0755);
  EXPECT_FALSE(fs::exists(led + "new.txt"));
}

} // namespace
