// Archives as directories: lookups, the nearest copy of a name, parents and
// global archives, mounting from disk folders.
#include "resource/ArchiveTestKit.h"
#include "resource/FileTestSupport.h"
#include "resource/io/DirectoryWin32.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace archivetest;
using filetest::ConsoleCapture;
using filetest::Engine;

// A description of a stored archive holding (name, text) files.
std::string Describe(const std::string& out, const std::vector<std::pair<std::string, std::string>>& files,
                     const std::string& extra = "") {
  // Builds one archive object: the output path, then the extra options spliced into the same
  // object, then the list of files. Each file is a quoted name and text.
  std::string json = "{\"out\": " + Quote(out) + extra + ", \"files\": [";
  for (size_t i = 0; i < files.size(); ++i)
    json += (i ? ", " : "") + std::string("{\"name\": ") + Quote(files[i].first) +
            ", \"text\": " + Quote(files[i].second) + "}";
  return json + "]}";
}

std::string ReadName(FileSys_Directory& directory, const char* name) {
  FileInterface* file = directory.OpenFile(name, eFileModeRead);
  if (!file) return "<none>";
  std::string out = ReadAll(file);
  directory.CloseFile(file);
  return out;
}

std::vector<std::string> Enumerate(FileSys_Directory& directory, const char* mask) {
  std::vector<std::string> out;
  // Enumeration ends at the first empty name and returns names in the order the directory yields
  // them.
  for (String s = directory.FindFirstFile(mask); !s.empty(); s = directory.FindNextFile(mask)) out.push_back(s.c_str());
  return out;
}

TEST(ArchiveDirectory, TheNearestCopyOfANameOpens) {
  testsupport::TempDir temp;
  // 499,990 bytes of filler put the first dup.txt at data bytes 0 to 10, the filler at 10 to
  // 500,000 and the second dup.txt at 500,000.
  const std::string filler = TextBytes(499990, 31);
  std::string json = "{\"archives\": [";
  for (int compression : {1, 2}) {
    json += (compression == 2 ? ", " : "") +
            Describe(temp.Path() + "/n" + std::to_string(compression) + ".kzarch",
                     {{"dup.txt", "AAAAAAAAAA"}, {"filler.txt", filler}, {"dup.txt", "BBBBBBBBBB"}},
                     ", \"compression\": " + std::to_string(compression));
  }
  WriteArchives(json + "]}");
  struct Case {
    int32_t position; // data position before the open
    const char* copy;
  } cases[] = {{480000, "BBBBBBBBBB"}, {100000, "AAAAAAAAAA"}, {250000, "AAAAAAAAAA"}, {500000, "BBBBBBBBBB"}};
  for (int compression : {1, 2}) {
    BlobFixture blobs;
    const std::string name = "n" + std::to_string(compression) + ".kzarch";
    blobs.blobs->Put(name, ReadBytes(temp.Path() + "/" + name));
    std::unique_ptr<KZArchive> archive(blobs.Open(name));
    // Both entries are kept under the one name. A probe with zero offset and size counts both, so
    // the table treats entries with the same name as equivalent.
    ASSERT_EQ(archive->GetFiles().count(KZArchive::FileInfo{"dup.txt", 0, 0}), 2u);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(compression) + " at " + std::to_string(c.position));
      // Reading the filler's byte before the position leaves the data there.
      FileInterface* fill = archive->OpenFile("filler.txt", eFileModeRead);
      // The filler starts at data byte 10. Seeking it to position − 11 and reading one byte leaves
      // the data position exactly at the case's position before DUP.TXT is opened.
      fill->Seek(c.position - 10 - 1, 0);
      char byte;
      ASSERT_EQ(fill->Read(&byte, 1), 1);
      archive->CloseFile(fill);
      // The lookup is asked in uppercase and still finds a copy, in compressed and stored archives
      // alike.
      EXPECT_EQ(ReadName(*archive, "DUP.TXT"), c.copy);
    }
  }
}

TEST(ArchiveDirectory, NamesPathsAndFolders) {
  testsupport::TempDir temp;
  WriteArchives(Describe(temp.Path() + "/names.kzarch",
                         {{"lower.txt", "lower"}, {"Upper.TXT", "upper"}, {"other.dat", "other"}},
                         ", \"folders\": [\"Textures\\\\\"]"));
  BlobFixture blobs;
  filetest::FakeDirectory gameData("\\game\\data\\");
  blobs.fileSys.SetDirectory(FileSysBase::eGameDataDirectory, &gameData);
  blobs.blobs->Put("names.kzarch", ReadBytes(temp.Path() + "/names.kzarch"));
  std::unique_ptr<KZArchive> archive(blobs.Open("names.kzarch"));
  KZArchive& a = *archive;

  EXPECT_EQ(ReadName(a, "LOWER.Txt"), "lower");
  // The request is matched in lowercase, so an entry stored with capitals is missed whichever case
  // it is asked for in.
  EXPECT_EQ(ReadName(a, "Upper.TXT"), "<none>"); // stored with capitals: never found
  EXPECT_EQ(ReadName(a, "upper.txt"), "<none>");
  EXPECT_EQ(a.OpenFile("lower.txt", eFileModeWrite), nullptr);
  EXPECT_EQ(a.GetPath(), "\\blobs\\names.kzarch\\");
  EXPECT_EQ(a.GetSubdirectory("\\BLOBS\\Names.KZARCH\\"), &a);
  // The archive's folders are taken relative to the game-data directory and kept lowercased:
  // "Textures\" becomes "\game\data\textures\".
  EXPECT_EQ(a.GetFolders(), FileNameSet{"\\game\\data\\textures\\"});
  EXPECT_EQ(a.GetSubdirectory("\\Game\\Data\\TEXTURES\\"), &a);
  EXPECT_EQ(a.GetSubdirectory("\\game\\data\\sound\\"), nullptr);
  EXPECT_EQ(a.FindFileDirectory("Lower.TXT"), &a);
  EXPECT_EQ(a.FindFileDirectory("missing.txt"), nullptr);
  String qualified = "LOW*";
  EXPECT_TRUE(a.QualifyPath(qualified));
  EXPECT_EQ(qualified, "lower.txt");
  // Enumeration returns lowercased names in table order, and "Upper.TXT" sorts before "lower.txt"
  // because capitals come first. CollectFileNames below keeps the stored case.
  EXPECT_EQ(Enumerate(a, "*.TXT"), (std::vector<std::string>{"upper.txt", "lower.txt"})); // table order
  FileNameSet names;
  a.CollectFileNames(names, "*.txt");
  EXPECT_EQ(names, (FileNameSet{"Upper.TXT", "lower.txt"}));
  FileTimes times{1, 2};
  EXPECT_TRUE(a.GetFileInfo("lower.txt", times));
  // The times passed in as 1 and 2 come back as zero.
  EXPECT_EQ(times.mLastWriteTime + times.mCreationTime, 0u);
  EXPECT_EQ(a.GetFileAccess("lower.txt"), 2u);
  // FileExists reports false for a file the archive serves, and deleting, copying and making
  // subdirectories are all refused.
  EXPECT_FALSE(a.FileExists("lower.txt"));
  EXPECT_FALSE(a.DeleteFile("lower.txt"));
  EXPECT_FALSE(a.CopyFile("lower.txt", "x.txt", nullptr));
  EXPECT_EQ(a.CreateSubdirectory("sub"), nullptr);

  // While disabled, the archive opens, finds, qualifies and enumerates nothing. Re-enabling it
  // restores reads.
  a.SetDisabled(true, false, "");
  EXPECT_EQ(a.OpenFile("lower.txt", eFileModeRead), nullptr);
  EXPECT_EQ(a.FindFileDirectory("lower.txt"), nullptr);
  EXPECT_EQ(a.GetSubdirectory("\\blobs\\names.kzarch\\"), nullptr);
  EXPECT_FALSE(a.QualifyPath(qualified));
  EXPECT_EQ(a.FindFirstFile("*"), "");
  a.SetDisabled(false, false, "");
  EXPECT_EQ(ReadName(a, "other.dat"), "other");
}

// A child archive and its global parent: the parent serves what the child
// lacks, and lookups answer for the child.
TEST(ArchiveDirectory, AParentServesWhatTheChildLacks) {
  testsupport::TempDir temp;
  WriteArchives(
      "{\"archives\": [" +
      Describe(temp.Path() + "/global_x.kzarch", {{"a.txt", "parent a"}, {"shared.txt", "parent shared"}}) + ", " +
      Describe(temp.Path() + "/data_x.kzarch", {{"b.txt", "child b"}, {"shared.txt", "child shared"}}) + "]}");
  BlobFixture blobs;
  for (const char* name : {"global_x.kzarch", "data_x.kzarch"})
    blobs.blobs->Put(name, ReadBytes(temp.Path() + "/" + name));
  std::unique_ptr<KZArchive> parent(blobs.Open("global_x.kzarch"));
  // The parent is marked global before the child opens, so the child's Open finds it by the shared
  // "_x.kzarch" suffix and takes it as parent.
  parent->SetGlobal(true);
  ConsoleCapture console;
  std::unique_ptr<KZArchive> child(blobs.Open("data_x.kzarch"));
  ASSERT_EQ(child->GetParent(), parent.get());
  EXPECT_TRUE(console.Has("Checking global archive with suffix _x.kzarch...\n"));
  EXPECT_TRUE(console.Has("Match! Setting as parent...\n"));

  EXPECT_EQ(ReadName(*child, "A.txt"), "parent a");
  // The child's own copy of a shared name wins over the parent's.
  EXPECT_EQ(ReadName(*child, "shared.txt"), "child shared");
  // Lookups answer with the child even for a name only the parent holds. Asking for the parent's
  // path returns the parent.
  EXPECT_EQ(child->FindFileDirectory("a.txt"), child.get());
  EXPECT_EQ(child->GetSubdirectory("\\blobs\\global_x.kzarch\\"), parent.get());
  // Enumeration lists the child's entries, then the parent's, with shared.txt appearing twice.
  // CollectFilePaths keeps one path per name, and the child's shared.txt wins.
  EXPECT_EQ(Enumerate(*child, "*.TXT"), (std::vector<std::string>{"b.txt", "shared.txt", "a.txt", "shared.txt"}));
  FilePathMap paths;
  child->CollectFilePaths(paths, "*.txt");
  EXPECT_EQ(paths, (FilePathMap{{"a.txt", "\\blobs\\global_x.kzarch\\a.txt"},
                                {"b.txt", "\\blobs\\data_x.kzarch\\b.txt"},
                                {"shared.txt", "\\blobs\\data_x.kzarch\\shared.txt"}}));
  String qualified = "a.*";
  EXPECT_TRUE(child->QualifyPath(qualified));
  EXPECT_EQ(qualified, "a.txt");
  FileCounters& parentFile = blobs.blobs->Counters("global_x.kzarch");
  // A prefetch through the child for a parent-held file reaches the parent's blob as a single
  // read-ahead.
  EXPECT_TRUE(child->PrefetchFile("a.txt", 1));
  EXPECT_EQ(parentFile.readAheads.size(), 1u);

  // Through the file system: the archive mounted under the blob folder.
  KZArchive::RegisterMountFactory();
  blobs.blobs->MountArchives();
  ASSERT_EQ(blobs.blobs->GetChildCount(), 2u);
  EXPECT_EQ(filetest::ReadThrough(blobs.fileSys, "b.txt"), "child b");
  EXPECT_EQ(filetest::ReadThrough(blobs.fileSys, "a.txt"), "parent a");
  // A second MountArchives adds no children, so each archive is mounted only once.
  blobs.blobs->MountArchives(); // mounted once
  EXPECT_EQ(blobs.blobs->GetChildCount(), 2u);
  child.reset();
  // ShutdownAll deletes the global parent, so the unique_ptr lets go without deleting. Every
  // mounted archive is left without a parent.
  KZArchive::ShutdownAll();
  parent.release(); // deleted as a global archive
  for (size_t i = 0; i < blobs.blobs->GetChildCount(); ++i)
    EXPECT_EQ(static_cast<KZArchive*>(blobs.blobs->GetChild(i))->GetParent(), nullptr);
}

TEST(ArchiveDirectory, GlobalArchivesBySuffix) {
  struct Case {
    const char* what;
    std::vector<std::string> globals;                          // in global\ of the folder
    std::vector<std::pair<std::string, std::string>> archives; // opened after: name, parent ("" none)
  } cases[] = {
      {"the bare global name has the extension as suffix",
       {"global.kzarch", "global_ep2.kzarch"},
       {{"data.kzarch", "global.kzarch"}, {"data_ep2.kzarch", "global.kzarch"}}},
      {"suffixes match case-sensitively",
       {"global_ep2.kzarch"},
       {{"data_ep2.kzarch", "global_ep2.kzarch"}, {"more_EP2.kzarch", ""}}},
      {"the global created first wins",
       {"global1_ep.kzarch", "globalep.kzarch"},
       {{"x1_ep.kzarch", "global1_ep.kzarch"}}},
      {"no global archives", {}, {{"data.kzarch", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir temp;
    const std::string root = temp.Path() + "/";
    std::filesystem::create_directory(root + "global");
    std::string json = "{\"archives\": [";
    for (const std::string& g : c.globals) json += Describe(root + "global/" + g, {{g + ".txt", g}}) + ", ";
    for (const auto& a : c.archives) json += Describe(root + a.first, {{"own.txt", a.first}}) + ", ";
    json += Describe(root + "unused.kzarch", {}) + "]}";
    WriteArchives(json);

    FileSysBase fileSys;
    auto* folder = new DirectoryWin32(Engine(root), false);
    fileSys.AddSearchDirectory(folder, false);
    ConsoleCapture console;
    // Global archives are looked for in the folder's "global\" subfolder, and that path is
    // printed.
    InitGlobalArchives(Engine(root));
    EXPECT_TRUE(console.Has("InitGlobalArchives: path is " + std::string(Engine(root).c_str()) + "global\\\n"));
    EXPECT_EQ(GetGlobalArchiveFolderCount(), c.globals.empty() ? 0 : 1);
    // Finding any global archive adds a second search directory, and their folder is counted once.
    EXPECT_EQ(fileSys.GetSearchDirectoryCount(), c.globals.empty() ? 1 : 2);
    EXPECT_EQ(console.Has("No global archives found\n"), c.globals.empty());
    EXPECT_EQ(KZArchive::GetArchiveCount(), int32_t(c.globals.size()));
    if (c.globals.size() == 2) { // the later global takes the earlier as parent when it matches
      KZArchive* second = LinkedList<KZArchive, 0>::Next(KZArchive::GetFirstArchive());
      // The second global takes the first as parent only when the first is the bare global.kzarch,
      // whose ".kzarch" suffix every name matches.
      EXPECT_EQ(second->GetParent() != nullptr, c.globals[0] == "global.kzarch");
    }

    std::vector<std::unique_ptr<KZArchive>> archives;
    for (const auto& [name, parent] : c.archives) {
      archives.emplace_back(new KZArchive());
      archives.back()->Open(Engine(root) + name.c_str());
      EXPECT_EQ(ReadName(*archives.back(), "own.txt"), name);
      KZArchive* p = archives.back()->GetParent();
      EXPECT_EQ(p ? std::string(p->GetDirectoryName().FileName().c_str()) : "", parent) << name;
      if (p) {
        EXPECT_EQ(ReadName(*archives.back(), (parent + ".txt").c_str()), parent);
      }
    }
    KZArchive::ShutdownAll();
    // ShutdownAll removes only the globals, leaving the archives opened here counted and without
    // parents.
    EXPECT_EQ(KZArchive::GetArchiveCount(), int32_t(archives.size()));
    for (auto& a : archives) EXPECT_EQ(a->GetParent(), nullptr);
    archives.clear();
    // The global folders are released before the folder itself is deleted.
    ReleaseGlobalArchiveFolders();
    delete folder;
  }
}

// What outlives what: a parent deleted before its child (a global archive
// deleted outside ShutdownAll), files open when their archive or folder
// goes, a global folder deleted by someone else, and parent links that
// would close a loop.
TEST(ArchiveDirectory, LifetimesAndParentLoops) {
  testsupport::TempDir temp;
  WriteArchives("{\"archives\": [" + Describe(temp.Path() + "/global_x.kzarch", {{"a.txt", "parent a"}}) + ", " +
                Describe(temp.Path() + "/data_x.kzarch", {{"b.txt", "child b"}}) + "]}");
  FileSysBase fileSys;
  auto* folder = new DirectoryWin32(Engine(temp.Path() + "/"), false);
  fileSys.AddSearchDirectory(folder, false);
  ConsoleCapture console;

  auto* parent = new KZArchive();
  parent->Open(Engine(temp.Path() + "/global_x.kzarch"));
  parent->SetGlobal(true);
  auto child = std::make_unique<KZArchive>();
  child->Open(Engine(temp.Path() + "/data_x.kzarch"));
  ASSERT_EQ(child->GetParent(), parent);

  // Loops are refused; the chain still ends.
  EXPECT_FALSE(parent->SetParent(child.get()));
  EXPECT_FALSE(child->SetParent(child.get()));
  EXPECT_EQ(parent->GetParent(), nullptr);
  EXPECT_TRUE(console.Has("it is one of its parents\n"));
  // A missing name still ends the search through the parent chain, and qualifying it fails.
  EXPECT_EQ(child->FindFileDirectory("missing.txt"), nullptr);
  String missing = "missing.*";
  EXPECT_FALSE(child->QualifyPath(missing));

  FileInterface* fromParent = child->OpenFile("a.txt", eFileModeRead);
  ASSERT_NE(fromParent, nullptr);
  // Deleting the parent directly clears the child's link. Its names disappear from the child's
  // reads and enumeration.
  delete parent;
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_EQ(ReadName(*child, "a.txt"), "<none>");
  EXPECT_EQ(Enumerate(*child, "*.txt"), std::vector<std::string>{"b.txt"});
  // A file opened through the parent survives the parent's deletion but reads nothing more, and
  // must still be deleted by its holder.
  EXPECT_EQ(ReadAll(fromParent), ""); // its archive is gone: nothing more to read
  delete fromParent;

  // A file whose folder is destroyed closes itself.
  FileInterface* own = fileSys.OpenFile("data_x.kzarch", eFileModeRead, 0);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetOwnerDirectory(), folder);
  child.reset();
  fileSys.RemoveDirectoryA(folder);
  // The folder is added to the global folder list just before being deleted. Deleting it also
  // clears the open file's owner and takes it off that list.
  AddGlobalArchiveFolder(folder);
  delete folder; // also leaves the global folder list
  EXPECT_EQ(own->GetOwnerDirectory(), nullptr);
  EXPECT_EQ(GetGlobalArchiveFolderCount(), 0);
  EXPECT_TRUE(FileSysCloseFile(own));
  ReleaseGlobalArchiveFolders();
}

// Archives mounted from disk folders: each reads its own file, by full
// path, even when two folders hold archives of the same name.
TEST(ArchiveDirectory, MountedArchivesReadTheirOwnFiles) {
  testsupport::TempDir temp;
  const std::string a = temp.Path() + "/A/", b = temp.Path() + "/B/";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  WriteArchives("{\"archives\": [" + Describe(a + "data.kzarch", {{"x.txt", "from A"}, {"inner.kzarch", "nested"}}) +
                ", " + Describe(b + "data.kzarch", {{"x.txt", "from B"}}) + ", " +
                Describe(a + "packMEM.kzarch", {{"m.txt", "in memory"}}, ", \"compression\": 2") + "]}");
  FileSysBase fileSys;
  auto* folderA = new DirectoryWin32(Engine(a), false);
  auto* folderB = new DirectoryWin32(Engine(b), false);
  fileSys.AddSearchDirectory(folderA, false);
  fileSys.AddSearchDirectory(folderB, false);
  KZArchive::RegisterMountFactory();
  ConsoleCapture console;
  folderA->MountArchives();
  folderB->MountArchives();
  // Folder A mounts two archives, data.kzarch and packMEM.kzarch, and B mounts one. Through the
  // file system, A's x.txt is found first.
  ASSERT_EQ(folderA->GetChildCount(), 2u);
  ASSERT_EQ(folderB->GetChildCount(), 1u);
  EXPECT_EQ(ReadName(*folderA->GetChild(0), "x.txt"), "from A");
  EXPECT_EQ(ReadName(*folderB->GetChild(0), "x.txt"), "from B");
  EXPECT_EQ(filetest::ReadThrough(fileSys, "x.txt"), "from A");

  // The memory copy no longer needs its disk file.
  EXPECT_TRUE(console.Has("Copying \"packMEM.kzarch\" to memory.\n"));
  // With the memory copy made at mount, removing the disk file changes nothing: repeated reads and
  // a reopen of sources still serve m.txt.
  std::filesystem::remove(a + "packMEM.kzarch");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(ReadName(*folderA->GetChild(1), "m.txt"), "in memory");
  folderA->GetChild(1)->ReopenSources();
  EXPECT_EQ(ReadName(*folderA->GetChild(1), "m.txt"), "in memory");

  // Reopening B's sources opens B's own data.kzarch by full path, not the same-named archive in A.
  folderB->ReopenSources();
  EXPECT_EQ(ReadName(*folderB->GetChild(0), "x.txt"), "from B");
  // The entry named like an archive was tried as one and refused: archives
  // hold no child directories.
  EXPECT_TRUE(
      console.Has("Failed to open archive: \"" + std::string(Engine(a).c_str()) + "data.kzarch\\inner.kzarch\".\n"));
  EXPECT_EQ(folderA->GetChild(0)->GetChildCount(), 0u);
  delete folderA;
  delete folderB;
}

TEST(ArchiveDirectory, AFailedOpenLeavesAnEmptyArchiveAndRetriesOnRemovableMedia) {
  for (uint32_t flags : {0u, uint32_t(eFileMediaRemovable)}) {
    SCOPED_TRACE(flags);
    BlobFixture blobs;
    // The last error is preset to 21, so the failed open is met with a media error.
    blobs.fileSys.GetThreadData().mLastError = 21; // not ready: a media error
    ConsoleCapture console;
    KZArchive archive;
    archive.SetFlags(flags);
    archive.Open("\\blobs\\gone.kzarch");
    // A file its folder lacks is never opened: each try fails with the file
    // system's line for the name.
    EXPECT_EQ(blobs.blobs->Misses("gone.kzarch").opens, 0);
    int tries = 0;
    for (const auto& line : console.Lines()) tries += line.text == "Failed to open \"gone.kzarch\"\n";
    // On removable media the open is retried kOpenRetries more times; otherwise it is tried once.
    // Each try prints the file system's failure line.
    EXPECT_EQ(tries, flags ? 1 + KZArchive::kOpenRetries : 1);
    EXPECT_TRUE(console.Has("Failed to open archive: \"\\blobs\\gone.kzarch\".\n"));
    // After the failed open the archive is empty: no entries, no data file, and every open returns
    // nothing.
    EXPECT_TRUE(archive.GetFiles().empty());
    EXPECT_EQ(archive.GetDataFile(), nullptr);
    EXPECT_EQ(archive.OpenFile("x.txt", eFileModeRead), nullptr);
    // A bare name is looked for along the search list.
    blobs.blobs->Put("bare.kzarch", std::string(4, '\x09'));
    // A name with no folder is found along the search list and opened once from the blob folder.
    archive.Open("bare.kzarch");
    EXPECT_EQ(blobs.blobs->Counters("bare.kzarch").opens, 1);
  }
}

} // namespace
