// Zip files mounted as folders, against zips that python's zipfile writes:
// every entry must read back as ZipFile.read gives it.
#include "resource/FileTestSupport.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DirectoryZip.h"
#include "resource/io/FileSysBase.h"
#include "support/TestSupport.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using filetest::ConsoleCapture;
using filetest::Engine;
using filetest::ReadDiskFile;
using filetest::WriteDiskFile;
using testsupport::RunPython;
using testsupport::TempDir;

// An entry name as stored in the zip, and the bytes ZipFile.read returns for it.
struct Entry {
  std::string name, data;
};

// Turns pairs of hex digits into bytes; a trailing single digit is ignored. Hex lets names and
// binary data cross the script's text output intact.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes a zip with python's zipfile (layout: see zip_fixture.py) and answers
// what ZipFile.read gives for each entry, in listing order.
std::vector<Entry> MakeZip(const std::string& path, const std::string& layout) {
  // The layout JSON goes to the script on standard input. Each output line is a hex name, a tab,
  // then hex data.
  auto r = RunPython({"Engine/Tests/oracles/zip_fixture.py", path}, {}, layout);
  EXPECT_EQ(r.exitCode, 0) << layout;
  std::vector<Entry> entries;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    size_t tab = line.find('\t');
    entries.push_back({Unhex(line.substr(0, tab)), Unhex(line.substr(tab + 1))});
  }
  return entries;
}

// Folds with diskpath::FoldChar rather than std::tolower, so the expected keys are folded the same
// way as diskpath's names.
std::string Lower(std::string s) {
  for (char& c : s) c = diskpath::FoldChar(c);
  return s;
}
// ASCII-only upper case, used to show that lookups ignore case.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

// What the zip folder should hold: each file entry by its lower-cased bare
// name, the later listed winning.
std::map<std::string, std::string> ByBareName(const std::vector<Entry>& entries) {
  std::map<std::string, std::string> out;
  for (const Entry& e : entries)
    if (e.name.back() != '/') out[Lower(std::string(diskpath::FileNameView(e.name)))] = e.data;
  return out;
}

// The rest of a file, read in pieces until a read answers 0.
std::string ReadRest(FileInterface* f, int32_t piece = 7000) {
  std::string out;
  std::vector<char> buffer(static_cast<size_t>(piece));
  // The default piece of 7000 bytes makes larger entries take many reads, so reads that continue
  // where the last one stopped are exercised.
  for (int32_t n; (n = f->Read(buffer.data(), piece)) > 0;) out.append(buffer.data(), size_t(n));
  return out;
}

std::vector<std::string> Enumerate(FileSys_Directory* d, const char* mask) {
  std::vector<std::string> out;
  // FindFirstFile starts the listing and FindNextFile continues it until an empty name ends it.
  for (String s = d->FindFirstFile(mask); !s.empty(); s = d->FindNextFile(mask)) out.push_back(s.c_str());
  return out;
}

size_t OpenDescriptors() {
  size_t n = 0;
  // Counts the process's open descriptors under /proc; the iterator's own descriptor is included
  // in every count alike, so differences between counts hold.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

DirectoryZip* ZipChild(FileSys_Directory* folder, const char* path) {
  // Matches the child's path exactly, e.g. "Pack.zip\\"; returns null when no child matches or the
  // match is not a DirectoryZip.
  for (size_t i = 0; i < folder->GetChildCount(); ++i)
    if (folder->GetChild(i)->GetPath() == path) return dynamic_cast<DirectoryZip*>(folder->GetChild(i));
  return nullptr;
}

// A temporary game folder on the search list, its zips mounted.
struct ZipFixture {
  TempDir temp;
  std::string root = temp.Path() + "/";
  FileSysBase fileSys;
  DirectoryWin32* folder = nullptr;

  // Registering the maker lets MountArchives create DirectoryZip children for zips; the destructor
  // resets the factory so the registration ends with the fixture.
  ZipFixture() { DirectoryZip::RegisterMountMaker(); }
  ~ZipFixture() {
    // The fixture owns the folder; a test that deletes it early sets the pointer to null.
    delete folder;
    FileSys_Directory::SetMountFactory({});
  }
  void Mount() {
    // The folder goes on the search list before its archives are mounted.
    folder = new DirectoryWin32(Engine(root), true);
    fileSys.AddSearchDirectory(folder, false);
    folder->MountArchives();
  }
};

TEST(ZipFolder, EntriesReadAsZipfileReadsThemFoundByBareNameInAnyCase) {
  ZipFixture z;
  const auto written = MakeZip(z.root + "Pack.zip", R"([
    {"name": "readme.txt", "text": "read me first\n"},
    {"name": "Scripts/Boot.LUA", "method": "deflated", "lines": 3000},
    {"name": "scripts/util.lua", "method": "deflated", "lines": 100000},
    {"name": "noise.bin", "method": "deflated", "random": 40000, "seed": 1},
    {"name": "a/dup.txt", "text": "listed first"},
    {"name": "b/dup.txt", "method": "deflated", "text": "listed later, so it wins"},
    {"name": "tagged/extra.dat", "text": "after an extra field", "extra": "feca040041424344"},
    {"name": "empty.txt", "text": ""},
    {"name": "sub/"},
    {"name": "sub/deeper/z.lua", "method": "deflated", "text": "return 1\n"},
    {"name": "nested/inner.zip", "text": "PK not mounted"}])");
  const auto expected = ByBareName(written);
  // 11 entries, less the "sub/" folder, with the two dup.txt entries sharing one key, leaves 9.
  ASSERT_EQ(expected.size(), 9u);
  z.Mount();
  DirectoryZip* zip = ZipChild(z.folder, "Pack.zip\\");
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->GetZipPath(), Engine(z.root) + "Pack.zip");
  EXPECT_EQ(zip->GetChildCount(), 0u); // a zip inside stays an entry

  for (const auto& [key, data] : expected) {
    SCOPED_TRACE(key);
    // Lookups with upper-cased bare names must still reach the zip.
    EXPECT_EQ(z.fileSys.FindFileDirectory(Upper(key).c_str()), zip);
    FileInterface* f = z.fileSys.OpenFile(Upper(key).c_str(), eFileModeRead, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetOwnerDirectory(), zip);
    EXPECT_EQ(f->GetFlags(), uint32_t(eFileOpenRead | eFileInZip));
    EXPECT_EQ(f->GetSize(), int32_t(data.size()));
    std::string head(std::min<size_t>(10, data.size()), '\0');
    EXPECT_EQ(f->Read(head.data(), int32_t(head.size())), int32_t(head.size()));
    // Seek is not honoured on an entry: it returns the current position, the head length, and
    // reading continues from there.
    EXPECT_EQ(f->Seek(100, 0), int32_t(head.size())); // entries read straight through
    EXPECT_EQ(head + ReadRest(f), data);
    EXPECT_EQ(f->GetPosition(), int32_t(data.size()));
    z.fileSys.CloseFile(f);
  }

  std::vector<std::string> keys;
  for (const auto& e : expected) keys.push_back(e.first);
  // The listing uses folded bare names in sorted order, the same order as the map's keys.
  EXPECT_EQ(Enumerate(zip, "*"), keys);
  // The mask "*.LUA" matches lower-cased names across every folder in the zip.
  EXPECT_EQ(Enumerate(zip, "*.LUA"), (std::vector<std::string>{"boot.lua", "util.lua", "z.lua"}));
  FileNameSet names;
  zip->CollectFileNames(names, "*.txt");
  EXPECT_EQ(names, (FileNameSet{"dup.txt", "empty.txt", "readme.txt"}));
  FilePathMap paths;
  zip->CollectFilePaths(paths, "*");
  // A zip folder adds nothing to CollectFilePaths.
  EXPECT_TRUE(paths.empty());
  // Any folder stored in the zip, with either separator and in any case, answers with the zip
  // itself.
  for (const char* folder : {"scripts\\", "SCRIPTS/", "sub\\", "sub/Deeper\\", "tagged/"})
    EXPECT_EQ(zip->GetSubdirectory(folder), zip) << folder;
  // Not folders: an empty path, a name with no trailing separator, an unknown folder, a file name,
  // and the zip's own name.
  for (const char* other : {"", "scripts", "nope\\", "readme.txt", "Pack.zip\\"})
    EXPECT_EQ(zip->GetSubdirectory(other), nullptr) << other;

  // Read-only: no other mode opens, nothing changes.
  EXPECT_EQ(zip->OpenFile("readme.txt", eFileModeWrite), nullptr);
  EXPECT_EQ(zip->OpenFile("readme.txt", eFileModeAppend), nullptr);
  // Deleting an entry fails as well.
  EXPECT_FALSE(zip->DeleteFile("readme.txt"));
  EXPECT_EQ(zip->GetFileAccess("readme.txt"), 2u);
}

// A zip folder's own disabled flag is not consulted: switching off the
// folder it lies in hides it. The localisation folders are switched off so
// (everything below "Localized" off, then that folder alone back on): a zip
// lying in "Localized" itself keeps serving, one in a language folder that
// is off serves nothing until that folder is on again.
TEST(ZipFolder, AZipIsHiddenByItsFolderNotByItsOwnFlag) {
  ZipFixture z;
  fs::create_directories(z.root + "Localized/german");
  MakeZip(z.root + "Localized/shared.zip", R"([{"name": "Menu/Shared.txt", "text": "for every language"}])");
  MakeZip(z.root + "Localized/german/de.zip", R"([{"name": "de.txt", "text": "deutsch"}])");
  z.Mount();
  FileSys_Directory* localized = z.fileSys.FindDirectory(Engine(z.root) + "Localized\\");
  FileSys_Directory* german = z.fileSys.FindDirectory(Engine(z.root) + "Localized\\german\\");
  ASSERT_TRUE(localized && german);
  DirectoryZip* shared = ZipChild(localized, "shared.zip\\");
  ASSERT_TRUE(shared && ZipChild(german, "de.zip\\"));
  // Everything below Localized is switched off, then Localized alone is switched back on;
  // shared.zip keeps its own flag set.
  localized->SetDisabled(true, true, "");
  localized->SetDisabled(false, false, "");
  ASSERT_TRUE(shared->IsDisabled());
  ASSERT_TRUE(german->IsDisabled());

  EXPECT_EQ(z.fileSys.FindFileDirectory("SHARED.TXT"), shared);
  EXPECT_EQ(filetest::ReadThrough(z.fileSys, "shared.txt"), "for every language");
  FileInterface* direct = shared->OpenFile("Shared.txt", eFileModeRead);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(ReadRest(direct), "for every language");
  z.fileSys.CloseFile(direct);
  EXPECT_EQ(Enumerate(shared, "*.txt"), std::vector<std::string>{"shared.txt"});
  EXPECT_EQ(shared->GetSubdirectory("menu\\"), shared);
  FileNameSet names;
  z.fileSys.CollectResourceNames(names, "*.txt");
  EXPECT_EQ(names, FileNameSet{"shared.txt"});

  // de.zip lies in german, which is still off, so its entry is neither found nor opened.
  EXPECT_EQ(z.fileSys.FindFileDirectory("de.txt"), nullptr);
  EXPECT_EQ(z.fileSys.OpenFile("de.txt", eFileModeRead, 0), nullptr);
  // Switching german back on brings de.txt back without touching de.zip's own flag.
  german->SetDisabled(false, true, "");
  EXPECT_EQ(filetest::ReadThrough(z.fileSys, "de.txt"), "deutsch");
}

// The same zip name in two folders: each zip folder reads its own file,
// also with entries of both open at once.
TEST(ZipFolder, SameNamedZipsInTwoFoldersEachReadTheirOwn) {
  ZipFixture z;
  std::map<std::string, std::string> data[2];
  const char* folders[] = {"A", "B"};
  for (int i = 0; i < 2; ++i) {
    fs::create_directory(z.root + folders[i]);
    // Builds [{"name": "x.txt", "text": "from A"}, {"name": "y.bin", "method": "deflated",
    // "random": 50000, "seed": 0}] for A; B has seed 1 and "from B".
    data[i] = ByBareName(MakeZip(z.root + folders[i] + "/same.zip",
                                 std::string(R"([{"name": "x.txt", "text": "from )") + folders[i] +
                                     R"("}, {"name": "y.bin", "method": "deflated", "random": 50000, "seed": )" +
                                     std::to_string(i) + "}]"));
  }
  z.Mount();
  DirectoryZip* zips[2];
  for (int i = 0; i < 2; ++i) {
    // The test takes child 0 as folder A and child 1 as folder B.
    auto* sub = dynamic_cast<DirectoryWin32*>(z.folder->GetChild(size_t(i)));
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(zips[i] = ZipChild(sub, "same.zip\\"), nullptr);
  }
  for (const char* name : {"x.txt", "y.bin"}) {
    FileInterface* files[2] = {zips[0]->OpenFile(name, eFileModeRead), zips[1]->OpenFile(name, eFileModeRead)};
    ASSERT_TRUE(files[0] && files[1]);
    std::string got[2];
    std::vector<char> piece(3000);
    // Each round reads one 3000-byte piece from each file, so both entries are open and being read
    // at the same time.
    for (bool more = true; more;) {
      more = false;
      for (int i = 0; i < 2; ++i) {
        int32_t n = files[i]->Read(piece.data(), int32_t(piece.size()));
        got[i].append(piece.data(), size_t(n));
        more |= n > 0;
      }
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(got[i], data[i][name]) << folders[i] << " " << name;
      z.fileSys.CloseFile(files[i]);
    }
  }
  // With both folders on, x.txt is read from A's zip.
  EXPECT_EQ(filetest::ReadThrough(z.fileSys, "x.txt"), "from A");
  z.folder->GetChild(0)->SetDisabled(true, false, ""); // folder A, not its zip
  EXPECT_EQ(filetest::ReadThrough(z.fileSys, "x.txt"), "from B");
}

// An entry marked encrypted is refused with a line rather than read as the
// garbage its bytes are without the password; mounting the folder's zips
// again mounts none twice.
TEST(ZipFolder, EncryptedEntriesAreRefusedAndAZipMountsOnce) {
  ZipFixture z;
  // In the zip format bit 0 of the general-purpose flags marks an entry as encrypted; the script
  // sets it for secret.txt both in its local header (offset 6) and in its central directory record
  // (offset 8, with the name at offset 46).
  const auto made = RunPython({"-c",
                               "import sys, zipfile, struct\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w') as f:\n"
                               "    f.writestr('plain.txt', 'open text')\n"
                               "    f.writestr('secret.txt', 'hidden text')\n"
                               "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                               "with zipfile.ZipFile(sys.argv[1]) as f:\n"
                               "    info = f.getinfo('secret.txt')\n"
                               "data[info.header_offset + 6] |= 1\n"
                               "at = data.find(b'PK\\x01\\x02')\n"
                               "while data[at + 46:at + 56] != b'secret.txt': at = data.find(b'PK\\x01\\x02', at + 4)\n"
                               "data[at + 8] |= 1\n"
                               "open(sys.argv[1], 'wb').write(data)\n",
                               z.root + "locked.zip"});
  ASSERT_EQ(made.exitCode, 0) << made.out;
  ConsoleCapture console;
  z.Mount();
  EXPECT_EQ(filetest::ReadThrough(z.fileSys, "plain.txt"), "open text");
  EXPECT_EQ(z.fileSys.OpenFile("secret.txt", eFileModeRead, 0), nullptr);
  // Two lines are expected on the FileSystem channel: one naming the entry and one giving the
  // reason.
  EXPECT_TRUE(console.Has("Unable to open \"secret.txt\" in zip file", "FileSystem"));
  EXPECT_TRUE(console.Has("it is encrypted", "FileSystem"));
  const size_t children = z.folder->GetChildCount();
  // Mounting again adds no second child for the zip that is already mounted.
  z.folder->MountArchives();
  EXPECT_EQ(z.folder->GetChildCount(), children);
}

// More entries open than the pool has handles: all read right, the extra
// handles close with their files, the pool with its folder, and a file still
// open when its folder goes reads nothing and closes safely.
TEST(ZipFolder, TenOpenEntriesReadRightAndHandlesCloseWithTheirOwners) {
  ZipFixture z;
  std::string layout = "[";
  for (int i = 0; i < 10; ++i)
    layout += std::string(i ? "," : "") + R"({"name": "e)" + std::to_string(i) + R"(.txt", "method": ")" +
              (i % 3 ? "deflated" : "stored") + R"(", "lines": )" + std::to_string(30000 + 1000 * i) + "}";
  const auto expected = ByBareName(MakeZip(z.root + "many.zip", layout + "]"));
  // The folder's name index (and its change watch) first, so only the zip's
  // own descriptors are counted.
  EXPECT_TRUE(DirectoryWin32(Engine(z.root), false).FileExists("many.zip"));
  // Counted after the folder's own descriptors are open and before the zip is mounted.
  const size_t beforeMount = OpenDescriptors();
  z.Mount();
  DirectoryZip* zip = ZipChild(z.folder, "many.zip\\");
  ASSERT_NE(zip, nullptr);
  const size_t mounted = OpenDescriptors();

  std::vector<FileInterface*> files;
  std::vector<std::string> got(expected.size());
  // The keys e0.txt..e9.txt sort in numeric order, so files[i] matches got[i] and the map's order.
  for (const auto& e : expected) files.push_back(z.fileSys.OpenFile(e.first.c_str(), eFileModeRead, 0));
  for (FileInterface* f : files) ASSERT_NE(f, nullptr);
  std::vector<char> piece(4096);
  // Round-robin reads of 4096 bytes keep all ten entries open and advancing together, more than
  // the pool has handles.
  for (bool more = true; more;) {
    more = false;
    for (size_t i = 0; i < files.size(); ++i) {
      int32_t n = files[i]->Read(piece.data(), int32_t(piece.size()));
      got[i].append(piece.data(), size_t(n));
      more |= n > 0;
    }
  }
  size_t i = 0;
  for (const auto& e : expected) EXPECT_EQ(got[i++], e.second) << e.first;
  // Closing in a mixed order still leaves exactly the pooled handles open beyond the mount.
  for (size_t k : {9, 0, 5, 1, 2, 3, 4, 6, 7, 8}) z.fileSys.CloseFile(files[k]);
  EXPECT_EQ(OpenDescriptors(), mounted + DirectoryZip::kPooledHandles);

  // Reopened entries take the pooled handles again.
  FileInterface* again = z.fileSys.OpenFile("e9.txt", eFileModeRead, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ReadRest(again), expected.at("e9.txt"));
  EXPECT_EQ(OpenDescriptors(), mounted + DirectoryZip::kPooledHandles);

  // Left open on purpose while its folder is deleted.
  FileInterface* orphan = z.fileSys.OpenFile("e1.txt", eFileModeRead, 0);
  ASSERT_NE(orphan, nullptr);
  z.fileSys.CloseFile(again);
  delete z.folder;
  z.folder = nullptr;
  // Deleting the folder closes the zip's pool and every remaining handle, bringing the count back
  // to what it was before mounting.
  EXPECT_EQ(OpenDescriptors(), beforeMount);
  char byte;
  // The orphaned file reads nothing, and closing it still succeeds.
  EXPECT_EQ(orphan->Read(&byte, 1), 0);
  EXPECT_TRUE(z.fileSys.CloseFile(orphan));
}

// An entry is found by its bare name, whatever its stored folder part (a
// drive, a leading separator, ".."), without a line: the zip is only read.
TEST(ZipFolder, EntriesAreFoundByTheirBareNameWhateverTheirFolder) {
  const char* const kNames[] = {"/abs.txt",        "\\\\back.txt",       "C:/drive.txt",  "c:rel.txt",   "../up.txt",
                                "a/../../up2.txt", "a\\\\..\\\\win.txt", "ok/..dots.txt", "ok/safe.txt", "./here.txt"};
  ZipFixture z;
  std::string layout = "[";
  for (const char* name : kNames)
    layout += std::string(layout.size() > 1 ? "," : "") + R"({"name": ")" + name + R"(", "text": "x"})";
  const auto written = MakeZip(z.root + "odd.zip", layout + "]");
  ASSERT_EQ(written.size(), std::size(kNames));
  ConsoleCapture console;
  z.Mount();
  DirectoryZip* zip = ZipChild(z.folder, "odd.zip\\");
  ASSERT_NE(zip, nullptr);
  for (const auto& entry : written) {
    // The bare name is the part after the last separator, the key the zip finds each entry by.
    String bare(std::string(diskpath::FileNameView(entry.name)).c_str());
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(zip->FindFileDirectory(bare), zip);
    FileInterface* file = zip->OpenFile(bare, eFileModeRead);
    ASSERT_NE(file, nullptr);
    char byte = 0;
    EXPECT_EQ(file->Read(&byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    zip->CloseFile(file);
  }
  // All ten entries are kept, including those whose stored names climb out with "..".
  EXPECT_EQ(zip->GetEntryCount(), std::size(kNames));
  // Odd stored paths produce no line about the zip.
  EXPECT_FALSE(console.Has("odd.zip", "FileSystem"));
  EXPECT_EQ(zip->GetSubdirectory("..\\"), zip); // folder parts are listed as stored
}

// Damaged zips: whatever survives reads right, nothing crashes, and a zip
// that cannot be listed mounts empty with a line.
TEST(ZipFolder, DamagedZipsMountEmptyOrReadWhatSurvives) {
  TempDir temp;
  const std::string good = temp.Path() + "/good.zip";
  const auto expected = ByBareName(MakeZip(good, R"([
    {"name": "one.txt", "text": "first entry"},
    {"name": "two.txt", "method": "deflated", "lines": 20000},
    {"name": "three.txt", "text": "third"}])"));
  const std::string bytes = ReadDiskFile(good);
  // The first central directory header and the last end record, located by their zip signatures.
  const size_t central = bytes.find("PK\x01\x02");
  const size_t end = bytes.rfind("PK\x05\x06");
  ASSERT_NE(central, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // Zip integers are little-endian; these write them in place.
  auto put32 = [](std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
  };
  auto put16 = [](std::string& b, size_t at, uint16_t v) {
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
  };
  // Used where the zip must list no entries at all.
  const std::map<std::string, std::string> none;
  auto without = [&](const char* key) {
    auto m = expected;
    m.erase(key);
    return m;
  };
  // A marker, not data: the entry must open but read back something other than the original.
  const std::string kDamaged = "<damaged>";
  auto damagedTwo = expected;
  damagedTwo["two.txt"] = kDamaged;

  const struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    std::map<std::string, std::string> reads; // kDamaged: opens, reads short or wrong
    std::vector<std::string> unopenable;
    const char* line;
  } kCases[] = {
      {"empty file", [](std::string& b) { b.clear(); }, none, {}, "Unable to open zip file"},
      {"not a zip", [](std::string& b) { b.assign(5000, 'x'); }, none, {}, "Unable to open zip file"},
      {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }, none, {}, "Unable to open zip file"},
      {"end record cut", [](std::string& b) { b.resize(b.size() - 10); }, none, {}, "is damaged: 0 entries listed"},
      {"directory offset past the end",
       [&](std::string& b) { put32(b, end + 16, 0x7FFFFFF0); },
       none,
       {},
       "Unable to open zip file"},
      {"size past 31 bits",
       [&](std::string& b) { put32(b, central + 24, 0x80000000u); },
       none,
       {},
       "positions do not fit 32 bits"},
      {"count says five",
       [&](std::string& b) { put16(b, end + 8, 5), put16(b, end + 10, 5); },
       expected,
       {},
       "is damaged: 3 entries listed"},
      {"local header damaged",
       [](std::string& b) { b[0] = 'X'; },
       without("one.txt"),
       {"one.txt"},
       "Unable to open \"one.txt\" in zip file"},
      {"deflate data damaged",
       [](std::string& b) { std::memset(&b[b.find("two.txt") + 20], 0xFF, 64); },
       damagedTwo,
       {},
       nullptr},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string damaged = bytes;
    c.damage(damaged);
    // Each case writes its own file, case0.zip, case1.zip and so on.
    const std::string path = temp.Path() + "/case" + std::to_string(n++) + ".zip";
    WriteDiskFile(path, damaged);
    ConsoleCapture console;
    // Opened directly rather than mounted, so the listing and the reads see only this zip.
    DirectoryZip zip;
    zip.Open(Engine(path));
    std::vector<std::string> keys;
    for (const auto& r : c.reads) keys.push_back(r.first);
    for (const auto& u : c.unopenable) keys.push_back(u);
    // The listing must contain both the readable entries and those that cannot be opened, in
    // sorted order.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(Enumerate(&zip, "*"), keys);
    for (const auto& [key, data] : c.reads) {
      FileInterface* f = zip.OpenFile(key.c_str(), eFileModeRead);
      ASSERT_NE(f, nullptr) << key;
      const std::string got = ReadRest(f);
      if (data == kDamaged) {
        EXPECT_NE(got, expected.at(key));
      } else {
        EXPECT_EQ(got, data) << key;
      }
      zip.CloseFile(f);
    }
    // Listed but refused on open, as one.txt is after its local header is damaged.
    for (const auto& key : c.unopenable) EXPECT_EQ(zip.OpenFile(key.c_str(), eFileModeRead), nullptr) << key;
    // The "deflate data damaged" case expects no particular line, so it has no line check.
    if (c.line) {
      EXPECT_TRUE(console.Has(c.line, "FileSystem"));
    }
  }
}

} // namespace
