/*
 * Tests for the directory tree and the file-system root: child ordering, flag words and disabling,
 * lookups that walk a tree, archive mounting, the search list, path qualification, directory slots
 * and per-thread state. FakeDirectory stands in for disk folders and archives, built from a path
 * and a list of file names. Tests of FileSysBase add stack directories to its search list and
 * remove them before returning, and ArchivesAndZipFilesMountOnce resets the mount factory and
 * unmount hook it installs. The thread test deletes a directory while the root still refers to it
 * and checks that every reference is dropped.
 */
#include "resource/FileTestSupport.h"
#include "resource/io/FileSysBase.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using filetest::ConsoleCapture;
using filetest::FakeDirectory;

// Child paths in index order, so a test can compare the order the insert calls left.
std::vector<std::string> ChildPaths(FileSys_Directory& d) {
  std::vector<std::string> out;
  for (size_t i = 0; i < d.GetChildCount(); ++i) out.push_back(d.GetChild(i)->GetPath().c_str());
  return out;
}

TEST(DirectoryTree, AddChildSortedPutsTheNewcomerBeforeEqualPaths) {
  FakeDirectory root("\\root\\");
  // "a\" comes last and equals "A\" when case is ignored, so it lands before it; "b\" sorts after
  // both.
  for (const char* p : {"b\\", "A\\", "a\\"}) root.AddChildSorted(new FakeDirectory(p));
  EXPECT_EQ(ChildPaths(root), (std::vector<std::string>{"a\\", "A\\", "b\\"}));
  // Passing true puts the child at the front whatever its path, so "z\" becomes the first child.
  root.AddChild(new FakeDirectory("z\\"), true);
  EXPECT_EQ(ChildPaths(root).front(), "z\\");
}

TEST(DirectoryTree, FlagsAndDisableFilters) {
  struct Case {
    uint32_t start;
    const char* op; // "flags", "disable", "enable"
    uint32_t value;
    const char* filter;
    bool recursive;
    uint32_t parent, child; // flag words after the step
  } kCases[] = {
      {0x8, "flags", 0x2, "", false, 0xA, 0xA},     // the disabled bit is kept...
      {0x0, "flags", 0xA, "", false, 0x2, 0x2},     // ...and never set by a flag word
      {0x8, "enable", 0, "", true, 0x0, 0x0},       // the whole subtree
      {0x0, "disable", 0, "pack", false, 0x8, 0x0}, // path holds "PACK"; not recursive
      {0x0, "disable", 0, "PaCk", true, 0x8, 0x8},  {0x0, "disable", 0, "other", true, 0x0, 0x0}, // no path holds it
  };
  for (const Case& c : kCases) {
    FakeDirectory parent("\\data\\PACK\\");
    auto* child = new FakeDirectory("\\data\\PACK\\sub\\");
    parent.AddChild(child, false);
    parent.SetFlags(c.start);
    // Carries the start word's 0x8 bit into the disabled state for the whole subtree, so parent
    // and child begin alike.
    parent.SetDisabled(c.start & 0x8, true, "");
    if (std::string(c.op) == "flags") parent.SetFlags(c.value);
    else parent.SetDisabled(std::string(c.op) == "disable", c.recursive, c.filter);
    EXPECT_EQ(parent.GetFlagWord(), c.parent) << c.op << " " << c.filter;
    EXPECT_EQ(child->GetFlagWord(), c.child) << c.op << " " << c.filter;
  }
  struct Media {
    uint32_t flags, file;
  } kMedia[] = {{0x0, 0x1}, {0x2, 0x2}, {0x6, 0x2}, {0x4, 0x4}, {0x44, 0x4}, {0x40, 0x40}, {0x8, 0x1}};
  for (const Media& m : kMedia) {
    FakeDirectory d("\\x\\");
    d.Initialize("\\x\\", false, m.flags);
    EXPECT_EQ(d.GetFileFlags(), m.file) << m.flags;
  }
}

// A tree: root holds "top.txt"; root\a\b\ holds "deep.txt"; root\a\ and
// root\a\b\ both hold "both.txt".
struct Tree {
  FakeDirectory* root = new FakeDirectory("\\root\\", {"top.txt"});
  FakeDirectory* a = new FakeDirectory("\\root\\a\\", {"both.txt"});
  FakeDirectory* b = new FakeDirectory("\\root\\a\\b\\", {"deep.txt", "both.txt"});
  Tree() {
    root->AddChild(a, false);
    a->AddChild(b, false);
  }
  // Only root is deleted; a and b were handed to AddChild.
  ~Tree() { delete root; }
};

TEST(DirectoryTree, LookupsQualifyCollectAndSkipDisabled) {
  FileSysBase fs;
  Tree t;
  String name = "DEEP.txt";
  // The match ignores case but the caller's spelling is kept and prefixed with the path of the
  // folder that holds it.
  EXPECT_TRUE(t.root->QualifyPath(name));
  EXPECT_EQ(name, "\\root\\a\\b\\DEEP.txt");
  EXPECT_EQ(fs.GetCurrentDirectory(), t.b); // a child answered: it became current

  FilePathList holders;
  EXPECT_EQ(t.root->FindDirectoriesWithFile("both.txt", holders), 1);
  EXPECT_EQ(holders, FilePathList{"\\root\\a\\"});

  FilePathMap paths;
  t.root->CollectFilePaths(paths, "*.txt");
  EXPECT_EQ(paths["both.txt"], "\\root\\a\\both.txt"); // the first directory keeps a name
  EXPECT_EQ(paths.size(), 3u);
  FileDirectoryMap where;
  t.root->CollectFileDirectories(where, "*.txt");
  EXPECT_EQ(where["both.txt"], (FileNameSet{"\\root\\a\\", "\\root\\a\\b\\"}));

  // Not recursive: only a's own flag changes, yet b is no longer reached because lookups go
  // through a.
  t.a->SetDisabled(true, false, "");
  EXPECT_EQ(t.root->FindFileDirectory("deep.txt"), nullptr); // b is not asked
  FileNameSet names;
  t.root->CollectFileNames(names, "*.*");
  EXPECT_EQ(names, (FileNameSet{"top.txt"}));
  // A disabled child still appears among the subdirectory names.
  EXPECT_EQ(t.root->GetSubdirectoryNames(), (FileNameSet{"\\root\\a\\"}));
}

// Global so the hook, a lambda without captures, can record into it.
std::vector<std::string> gUnmounted;

TEST(DirectoryTree, ArchivesAndZipFilesMountOnce) {
  DirectoryMountFactory factory;
  factory.mountArchive = [](const String& path, uint32_t flags) -> FileSys_Directory* {
    auto* d = new FakeDirectory(path + "\\", {"in-archive.txt"});
    d->SetFlags(flags);
    return d;
  };
  factory.mountZip = [](const String& path, uint32_t flags) -> FileSys_Directory* {
    EXPECT_EQ(path, "\\game\\x.zip"); // the full path; the directory is named by the bare name
    auto* d = new FakeDirectory(diskpath::FileNamePart(path) + "\\", {"in-zip.txt"});
    d->SetFlags(flags);
    return d;
  };
  FileSys_Directory::SetMountFactory(factory);
  FakeDirectory root("\\game\\", {"b.kzarch", "a.kzarch", "x.zip", "readme.txt"});
  root.SetFlags(0x4);
  // The second call mounts nothing new, so each archive appears once; the children are sorted and
  // inherit root's flag word 0x4.
  root.MountArchives();
  root.MountArchives();
  EXPECT_EQ(ChildPaths(root), (std::vector<std::string>{"\\game\\a.kzarch\\", "\\game\\b.kzarch\\", "x.zip\\"}));
  EXPECT_EQ(root.GetChild(0)->GetFlagWord(), 0x4u);

  gUnmounted.clear();
  FileSys_Directory::SetUnmountNameHook([](const String& name) { gUnmounted.push_back(name.c_str()); });
  root.UnmountChildren();
  EXPECT_EQ(root.GetChildCount(), 0u);
  // The hook gets the file names of each unmounted child: two archives, hence "in-archive.txt"
  // twice.
  EXPECT_EQ(gUnmounted, (std::vector<std::string>{"in-archive.txt", "in-archive.txt", "in-zip.txt"}));
  FileSys_Directory::SetUnmountNameHook(nullptr);
  // Clears the process-wide hook and factory so later tests mount nothing through them.
  FileSys_Directory::SetMountFactory({});
}

// ---------------------------------------------------------------- the root

TEST(FileSysRoot, SearchListHeadWinsAndBecomesCurrent) {
  FileSysBase fs;
  FakeDirectory first("\\one\\", {"shared.txt"});
  FakeDirectory second("\\two\\", {"shared.txt", "only2.txt"});
  fs.AddSearchDirectory(&second, true);
  // Both go to the head, so first, added last, is searched before second.
  fs.AddSearchDirectory(&first, true);
  EXPECT_FALSE(fs.ExistsFile(""));
  FileInterface* f = fs.OpenFile("SHARED.TXT", eFileModeRead, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetOwnerDirectory(), &first);
  EXPECT_EQ(fs.GetCurrentDirectory(), &first);
  EXPECT_EQ(f->GetName(), "\\one\\SHARED.TXT");
  EXPECT_TRUE(fs.CloseFile(f));
  // CloseFileAndClear also sets f to null; the open made second current because only it holds the
  // file.
  fs.CloseFileAndClear(f = fs.OpenFile("only2.txt", eFileModeRead, 0));
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(fs.GetCurrentDirectory(), &second);
  // Stack directories are removed before they go out of scope.
  fs.RemoveDirectoryA(&first);
  fs.RemoveDirectoryA(&second);
}

// Flags 6 only take a file that a packed archive holds.
TEST(FileSysRoot, ArchiveOnlyOpens) {
  FileSysBase fs;
  FakeDirectory disk("\\data\\", {"loose.txt"});
  FakeDirectory archive("\\data\\pack.kzarch", {"packed.txt"});
  fs.AddSearchDirectory(&disk, false);
  fs.AddSearchDirectory(&archive, false);
  ConsoleCapture console;
  // The archive's path ends in ".kzarch" without a backslash; only such a holder satisfies
  // eFileOpenArchiveOnly.
  FileInterface* f = fs.OpenFile("packed.txt", eFileModeRead, eFileOpenArchiveOnly);
  EXPECT_NE(f, nullptr);
  fs.CloseFile(f);
  EXPECT_EQ(fs.OpenFile("loose.txt", eFileModeRead, eFileOpenArchiveOnly), nullptr);
  EXPECT_TRUE(console.Has("Failed to open \"loose.txt\"\n"));
  EXPECT_FALSE(fs.ExtractArchiveFile("loose.txt", "\\tmp\\x"));
  fs.RemoveDirectoryA(&disk);
  fs.RemoveDirectoryA(&archive);
}

TEST(FileSysRoot, QualifiedPaths) {
  FileSysBase fs;
  FakeDirectory data("\\data\\", {"a;b\\c.txt", "held.txt"});
  fs.AddSearchDirectory(&data, false);
  struct Case {
    const char* name;
    bool qualified;
    const char* after;
  } kCases[] = {
      {"", false, ""},
      {"dir\\file.txt", true, "dir\\file.txt"},
      {"dir/file.txt", true, "dir/file.txt"},
      {"/opt/game/file.txt", true, "\\opt\\game\\file.txt"}, // Linux form converted
      {"C:x", true, "C:x"},
      {"C:", false, "C:"},
      {"a;b\\c.txt", true, "\\data\\a;b\\c.txt"}, // separator only after ';': found, rewritten
      {"x;y\\z.txt", false, "x;y\\z.txt"},
      {"held.txt", true, "\\data\\held.txt"},
      {"missing.txt", false, "missing.txt"},
  };
  for (const Case& c : kCases) {
    String name = c.name;
    // IsQualifiedPath may rewrite the name in place, so both the answer and the name afterwards
    // are checked.
    EXPECT_EQ(fs.IsQualifiedPath(name), c.qualified) << c.name;
    EXPECT_EQ(name, c.after) << c.name;
  }
  fs.RemoveDirectoryA(&data);
}

TEST(FileSysRoot, SlotsLogTheirRoles) {
  FileSysBase fs;
  FakeDirectory d("\\user\\");
  ConsoleCapture console;
  // Six slots but five lines: slot 5 logs nothing, yet GetDirectoryPath(5) still answers with its
  // directory.
  for (int slot = 0; slot < 6; ++slot) fs.SetDirectory(slot, &d);
  std::vector<std::string> lines;
  for (auto& l : console.Lines()) lines.push_back(std::to_string(l.level) + " " + l.text);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"1 User directory is: \\user\\\n", "1 Project directory is: \\user\\\n",
                                      "1 Game Data directory is: \\user\\\n", "1 SyncFs Data directory is: \\user\\\n",
                                      "1 Tool directory is: \\user\\\n"}));
  EXPECT_EQ(fs.GetDirectoryPath(5), "\\user\\");
  // Shutdown empties the slots.
  fs.Shutdown();
  EXPECT_EQ(fs.GetDirectory(5), nullptr);
}

// Each thread has its own current directory and last error; a destroyed
// directory leaves no thread, slot or search list naming it.
TEST(FileSysRoot, ThreadDataAndDestroyedDirectories) {
  FileSysBase fs;
  FakeDirectory game("\\game\\");
  auto* doomed = new FakeDirectory("\\doomed\\", {"f.txt"});
  fs.SetDirectory(FileSysBase::eGameDataDirectory, &game);
  fs.SetDirectory(FileSysBase::eUserDirectory, doomed);
  fs.AddSearchDirectory(doomed, false);
  ASSERT_TRUE(fs.SetCurrentDirectory(doomed));
  fs.GetThreadData().mLastError = 5;

  // A non-null marker, so the null expected later proves the thread really wrote it.
  FileSys_Directory* seen = reinterpret_cast<FileSys_Directory*>(1);
  int32_t error = -1, context = -1;
  // A new thread starts with no current directory, error 0 and context 1, unaffected by the 5 set
  // on this thread.
  std::thread([&] {
    seen = fs.GetCurrentDirectory();
    error = fs.GetLastFileError(context);
  }).join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(context, 1);

  // A worker that stands in the doomed directory while it goes.
  std::mutex m;
  std::condition_variable cv;
  int stage = 0;
  // The worker enters doomed, signals stage 1, and reads its current directory only after stage 2,
  // which comes after the delete.
  std::thread worker([&] {
    fs.SetCurrentDirectory(doomed);
    std::unique_lock<std::mutex> lock(m);
    stage = 1;
    cv.notify_all();
    cv.wait(lock, [&] { return stage == 2; });
    seen = fs.GetCurrentDirectory();
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return stage == 1; });
  }
  ConsoleCapture console;
  // Deleting the directory takes it out of the user slot, the search list and every thread's
  // current directory; this thread falls back to the game data directory.
  delete doomed;
  {
    std::lock_guard<std::mutex> lock(m);
    stage = 2;
  }
  cv.notify_all();
  worker.join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(fs.GetCurrentDirectory(), &game);
  EXPECT_EQ(fs.GetDirectory(FileSysBase::eUserDirectory), nullptr);
  EXPECT_EQ(fs.GetSearchDirectoryCount(), 0);
  EXPECT_TRUE(console.Has("FileSysBase::RemoveDirectoryA: Removing -: \\doomed\\\n", "FileSystem"));
}

} // namespace
