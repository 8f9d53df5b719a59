#include "Platform/LastError/LastError.h"
#include "resource/FileTestSupport.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskNameIndex.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileWin32.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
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

// Runs a case with watches, then with modification times alone.
void WithAndWithoutWatches(const std::function<void()>& body) {
  for (bool watches : {true, false}) {
    SCOPED_TRACE(watches ? "watches" : "modification times");
    DiskNameIndex::SetWatchesEnabled(watches);
    body();
  }
  DiskNameIndex::SetWatchesEnabled(true);
}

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
  WithAndWithoutWatches([] {
    DiskFixture d;
    d.Mount();
    EXPECT_FALSE(d.fileSys.ExistsFile("later.txt"));
    auto py = [&](const std::string& code) {
      ASSERT_EQ(RunPython({"-c", "import os, sys; os.chdir(sys.argv[1]); " + code, d.root}).exitCode, 0) << code;
    };
    py("open('LATER.txt', 'w').write('x')");
    EXPECT_TRUE(d.fileSys.ExistsFile("later.txt"));
    py("os.rename('LATER.txt', 'Renamed.txt')");
    EXPECT_FALSE(d.fileSys.ExistsFile("later.txt"));
    EXPECT_TRUE(d.fileSys.ExistsFile("renamed.TXT"));
    py("os.mkdir('NewSub'); open('NewSub/deep.txt', 'w').close()");
    EXPECT_TRUE(d.folder->FileExists("newsub\\DEEP.txt"));
    py("os.remove('Renamed.txt')");
    EXPECT_FALSE(d.fileSys.ExistsFile("renamed.txt"));
  });
}

// A link that leads nowhere is a missing name to every reader: a link to a
// missing file, a link to such a link, two links that lead to each other,
// and a name whose folder part goes through a link to a missing folder.
// Each reader answers it, lines and last error included, as it answers a
// name that is not there. Once what a link leads to is made, the link is
// read at once, though the folder that holds it never changed (watches and
// modification times alike), and once that goes it is missing again.
TEST(DiskFolder, ALinkThatLeadsNowhereIsAMissingName) {
  WithAndWithoutWatches([] {
    DiskFixture d;
    TempDir outside;
    const std::string away = outside.Path() + "/";
    fs::create_directory(d.root + "Sub");
    fs::create_symlink(away + "x.txt", d.root + "dang.txt");
    fs::create_symlink(d.root + "dang.txt", d.root + "chain.txt");
    fs::create_symlink(d.root + "loop2.txt", d.root + "loop.txt");
    fs::create_symlink(d.root + "loop.txt", d.root + "loop2.txt");
    fs::create_symlink(away + "x.txt", d.root + "Sub/dang.txt");
    fs::create_directory_symlink(away + "dir", d.root + "gone");
    WriteDiskFile(d.root + "kept.txt", "kept");
    d.Mount(true);

    auto said = [](bool b) { return std::string(b ? "true" : "false"); };
    const std::string top = Engine(d.root).c_str();
    struct Reader {
      const char* what;
      std::function<std::string(const std::string& name)> ask;
    };
    const Reader readers[] = {
        {"FileExists", [&](const std::string& n) { return said(d.folder->FileExists(n.c_str())); }},
        {"FileExists with a wildcard",
         [&](const std::string& n) { return said(d.folder->FileExists((n.substr(0, n.size() - 1) + "?").c_str())); }},
        {"FindFirstFile",
         [&](const std::string& n) {
           std::string names;
           const String mask = (top + n.substr(0, n.rfind('\\') + 1) + "*").c_str();
           for (String s = d.folder->FindFirstFile(mask); !s.empty(); s = d.folder->FindNextFile(mask))
             names += std::string(s.c_str()) + ",";
           return names;
         }},
        {"OpenFile",
         [&](const std::string& n) {
           FileInterface* f = d.folder->OpenFile(n.c_str(), eFileModeRead);
           if (f) d.folder->CloseFile(f);
           return said(f);
         }},
        {"ExistsFile", [&](const std::string& n) { return said(d.fileSys.ExistsFile(n.c_str())); }},
        {"the file system's OpenFile", [&](const std::string& n) { return d.ReadThrough(n.c_str()); }},
        {"GetFileInfo",
         [&](const std::string& n) {
           FileTimes times;
           return said(d.folder->GetFileInfo(n.c_str(), times));
         }},
        {"GetFileAccess", [&](const std::string& n) { return std::to_string(d.folder->GetFileAccess(n.c_str())); }},
        {"SetFileAttributes", [&](const std::string& n) { return said(d.folder->SetFileAttributes(n.c_str(), 2)); }},
        {"CopyFile", [&](const std::string& n) { return said(d.folder->CopyFile(n.c_str(), "copy.txt", nullptr)); }},
        {"MoveFile", [&](const std::string& n) { return said(d.folder->MoveFile(n.c_str(), "moved.txt", nullptr)); }},
        {"DeleteFile", [&](const std::string& n) { return said(d.folder->DeleteFile(n.c_str())); }},
        {"ResolveSymbol",
         [&](const std::string& n) {
           FileNameSymbolRecord record;
           record.mKey = Symbol(n.substr(n.rfind('\\') + 1).c_str());
           return said(d.fileSys.ResolveSymbol(record));
         }},
        {"DiskNameIndex::Resolve",
         [&](const std::string& n) {
           DiskNameIndex::Found found;
           return said(DiskNameIndex::Resolve(d.root + n, found));
         }},
    };
    // What a reader answers and prints for a name, the name (or its file
    // name) written as "NAME", and the last error it leaves.
    auto transcript = [&](const Reader& r, const std::string& name) {
      ConsoleCapture console;
      plat::SetLastError(0);
      std::string out = r.ask(name) + " error " + std::to_string(plat::GetLastError());
      for (const auto& line : console.Lines()) out += " | " + line.channel + ": " + line.text;
      for (const std::string& part : {name, name.substr(name.rfind('\\') + 1)})
        for (size_t at; (at = out.find(part)) != std::string::npos;) out.replace(at, part.size(), "NAME");
      return out;
    };
    const std::pair<const char*, const char*> kNames[] = {
        {"dang.txt", "absent.txt"},           {"chain.txt", "absent.txt"},     {"loop.txt", "absent.txt"},
        {"Sub\\dang.txt", "Sub\\absent.txt"}, {"gone\\a.txt", "nodir\\a.txt"},
    };
    for (const auto& [dangling, missing] : kNames)
      for (const Reader& r : readers)
        EXPECT_EQ(transcript(r, dangling), transcript(r, missing)) << dangling << ", " << r.what;
    EXPECT_EQ(d.Files("*"), std::vector<std::string>{"kept.txt"});
    EXPECT_TRUE(fs::is_symlink(d.root + "dang.txt")); // the delete found nothing to remove

    // The link leads somewhere once its file and folder are made.
    WriteDiskFile(away + "x.txt", "led to");
    fs::create_directory(away + "dir");
    WriteDiskFile(away + "dir/a.txt", "in dir");
    for (const char* name : {"dang.txt", "chain.txt", "sub\\DANG.txt"}) {
      EXPECT_TRUE(d.folder->FileExists(name)) << name;
      EXPECT_EQ(d.ReadThrough(name), "led to") << name;
    }
    EXPECT_EQ(d.ReadThrough("gone\\a.txt"), "in dir");
    EXPECT_EQ(d.Files("*"), (std::vector<std::string>{"chain.txt", "dang.txt", "kept.txt"}));
    fs::remove_all(away + "dir");
    fs::remove(away + "x.txt");
    EXPECT_FALSE(d.folder->FileExists("chain.txt"));
    EXPECT_FALSE(d.folder->FileExists("gone\\a.txt"));
    EXPECT_EQ(d.Files("*"), std::vector<std::string>{"kept.txt"});
  });
}

// Of names that differ only in case, one that leads somewhere is found in
// place of a link that leads nowhere, though the link's name is the
// smaller.
TEST(DiskFolder, ACaseTwinThatLeadsSomewhereWinsOverALinkThatLeadsNowhere) {
  DiskFixture d;
  fs::create_symlink(d.root + "none", d.root + "Twin.txt");
  WriteDiskFile(d.root + "twin.txt", "file");
  d.Mount();
  EXPECT_EQ(d.ReadThrough("TWIN.TXT"), "file");
  EXPECT_EQ(d.Files("*"), std::vector<std::string>{"twin.txt"});
  DiskNameIndex::Found found;
  ASSERT_TRUE(DiskNameIndex::LookupEntry(d.root, "TWIN.TXT", found));
  EXPECT_EQ(found.name, "twin.txt");
  EXPECT_FALSE(found.leadsNowhere);
  fs::remove(d.root + "twin.txt");
  EXPECT_FALSE(DiskNameIndex::Lookup(d.root, "twin.txt", found));
  ASSERT_TRUE(DiskNameIndex::LookupEntry(d.root, "twin.txt", found));
  EXPECT_EQ(found.name, "Twin.txt");
  EXPECT_TRUE(found.leadsNowhere);
}

// The case-twin warnings a console took, each as (used, twin), checked to be
// the whole message for the folder.
std::vector<std::pair<std::string, std::string>> CaseTwinWarnings(ConsoleCapture& console, const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& line : console.Lines()) {
    if (line.text.find("differ only in letter case") == std::string::npos) continue;
    EXPECT_EQ(line.channel, "FileSystem");
    const size_t a = line.text.find('"') + 1, b = line.text.find('"', a), c = line.text.find('"', b + 1) + 1,
                 d = line.text.find('"', c);
    const std::string used = line.text.substr(a, b - a), twin = line.text.substr(c, d - c);
    EXPECT_EQ(line.text, "Warning: \"" + used + "\" and \"" + twin + "\" in \"" + folder +
                             "\" differ only in letter case; \"" + used + "\" is used\n");
    out.emplace_back(used, twin);
  }
  return out;
}

// A link that leads nowhere is a missing name, so no case twin: no warning
// names it, and where two names that lead somewhere remain, the warning
// names as used the one a read takes. Each group is read as the folder is
// first indexed, and made name by name (looked up after each) in a folder
// already indexed, with watches and with modification times alone.
TEST(DiskFolder, ACaseTwinWarningCountsOnlyNamesThatLeadSomewhere) {
  struct Name {
    const char* name;
    const char* linkTo; // null: a file that holds its own name
  };
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* what;
    std::vector<Name> names;
    const char* found; // the name a lookup of "note.txt" finds
    const char* text;  // what a read of it gives
    Pairs warned;
  } kCases[] = {
      {"a link to nowhere and a file", {{"NOTE.txt", "gone.txt"}, {"note.txt", nullptr}}, "note.txt", "note.txt", {}},
      {"a link to nowhere and two files",
       {{"NOTE.txt", "gone.txt"}, {"Note.txt", nullptr}, {"note.txt", nullptr}},
       "Note.txt",
       "Note.txt",
       {{"Note.txt", "note.txt"}}},
      {"two files and a link to nowhere after them",
       {{"NOTE.txt", nullptr}, {"Note.txt", nullptr}, {"note.txt", "gone.txt"}},
       "NOTE.txt",
       "NOTE.txt",
       {{"NOTE.txt", "Note.txt"}}},
      {"a link to its own twin",
       {{"NOTE.txt", "note.txt"}, {"note.txt", nullptr}},
       "NOTE.txt",
       "note.txt",
       {{"NOTE.txt", "note.txt"}}},
      {"a link to a twin that leads nowhere",
       {{"NOTE.txt", "Note.txt"}, {"Note.txt", "gone.txt"}, {"note.txt", nullptr}},
       "note.txt",
       "note.txt",
       {}},
      {"two links to nowhere", {{"NOTE.txt", "gone.txt"}, {"note.txt", "gone.txt"}}, nullptr, "<none>", {}},
  };
  WithAndWithoutWatches([&] {
    for (const auto& c : kCases)
      for (bool madeLater : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (madeLater ? ", made in an indexed folder" : ""));
        DiskFixture d;
        ConsoleCapture console;
        DiskNameIndex::Found found;
        auto make = [&](const Name& n) {
          if (n.linkTo) fs::create_symlink(n.linkTo, d.root + n.name);
          else WriteDiskFile(d.root + n.name, n.name);
          if (madeLater) DiskNameIndex::Lookup(d.root, n.name, found);
        };
        if (madeLater) d.Mount();
        for (const Name& n : c.names) make(n);
        if (!madeLater) d.Mount();
        EXPECT_EQ(d.ReadThrough("Note.Txt"), c.text);
        EXPECT_EQ(DiskNameIndex::Lookup(d.root, "NOTE.TXT", found), c.found != nullptr);
        if (c.found) {
          EXPECT_EQ(found.name, c.found);
        }
        EXPECT_EQ(CaseTwinWarnings(console, d.root), c.warned);
      }
  });
}

// A twin group left unreported (a link that leads nowhere beside a file)
// is reported once a file takes the link's place, naming the new file as
// used, and only once.
TEST(DiskFolder, ACaseTwinMadeRealLaterIsReportedThenOnce) {
  WithAndWithoutWatches([] {
    DiskFixture d;
    fs::create_symlink("gone.txt", d.root + "NOTE.txt");
    WriteDiskFile(d.root + "note.txt", "note.txt");
    ConsoleCapture console;
    d.Mount();
    EXPECT_EQ(d.ReadThrough("Note.Txt"), "note.txt");
    EXPECT_TRUE(CaseTwinWarnings(console, d.root).empty());
    WriteDiskFile(d.root + "new", "NOTE.txt");
    fs::rename(d.root + "new", d.root + "NOTE.txt");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(d.ReadThrough("Note.Txt"), "NOTE.txt");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(CaseTwinWarnings(console, d.root), (Pairs{{"NOTE.txt", "note.txt"}}));
  });
}

// Where each link leads, as lookups and listings answer it, is where the
// system follows it, whatever shape the link has: to a name of its own
// folder (exact bytes, another case being another name), through a chain
// of such names (the system's 40 links and one more), in a loop, to "."
// and "..", by a path inside or outside. It stays so while what the links
// lead to is made and removed, and while a link is replaced by one with
// another text, with watches and with modification times alone.
TEST(DiskFolder, LookupsAndListingsFollowALinkAsTheSystemDoes) {
  WithAndWithoutWatches([] {
    DiskFixture d;
    TempDir outside;
    const std::string away = outside.Path() + "/";
    WriteDiskFile(d.root + "file.txt", "f");
    WriteDiskFile(d.root + "Twin", "T");
    WriteDiskFile(d.root + "twin", "t");
    fs::create_directory(d.root + "Dir");
    const std::pair<const char*, std::string> kLinks[] = {
        {"toFile", "file.txt"},
        {"toDir", "Dir"},
        {"toMissing", "missing.txt"},
        {"toOtherCase", "FILE.TXT"},
        {"toTwinLoser", "twin"},
        {"chain", "toFile"},
        {"chainToMissing", "toMissing"},
        {"self", "self"},
        {"loopA", "loopB"},
        {"loopB", "loopA"},
        {"dot", "."},
        {"dotDot", ".."},
        {"dotSlash", "./file.txt"},
        {"absolute", d.root + "file.txt"},
        {"out", away + "x.txt"},
        {"outDir", away + "dir"},
    };
    for (const auto& [name, target] : kLinks) fs::create_symlink(target, d.root + name);
    std::vector<std::string> names = {"file.txt", "Twin", "Dir"};
    for (const auto& link : kLinks) names.push_back(link.first);
    // deep01 leads to file.txt through one link, deep40 through 40 (the
    // most the system follows), deep41 through one too many.
    for (int i = 1; i <= 41; ++i) {
      char name[16], target[16];
      std::snprintf(name, sizeof name, "deep%02d", i);
      std::snprintf(target, sizeof target, "deep%02d", i - 1);
      fs::create_symlink(i == 1 ? "file.txt" : target, d.root + name);
      names.push_back(name);
    }
    d.Mount();

    auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      std::vector<std::string> listed, expected;
      std::vector<DiskNameIndex::Entry> entries;
      ASSERT_TRUE(DiskNameIndex::List(d.root, entries));
      for (const auto& e : entries) listed.push_back(e.name + (e.isFolder ? "/" : ""));
      for (const std::string& name : names) {
        std::error_code ec;
        const fs::file_status s = fs::status(d.root + name, ec);
        const bool there = fs::exists(s), folder = fs::is_directory(s);
        if (there) expected.push_back(name + (folder ? "/" : ""));
        DiskNameIndex::Found found;
        std::string upper = name;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(DiskNameIndex::Lookup(d.root, upper, found), there) << name;
        EXPECT_EQ(there && found.isFolder, folder) << name;
      }
      std::sort(listed.begin(), listed.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(listed, expected);
      EXPECT_TRUE(std::find(expected.begin(), expected.end(), "deep40") != expected.end() ||
                  !fs::exists(d.root + "file.txt"));
      EXPECT_TRUE(std::find(expected.begin(), expected.end(), "deep41") == expected.end());
    };
    check("at first");
    WriteDiskFile(d.root + "missing.txt", "m");
    names.push_back("missing.txt");
    WriteDiskFile(away + "x.txt", "x");
    fs::create_directory(away + "dir");
    check("with the missing targets made");
    fs::remove(d.root + "file.txt");
    fs::remove(d.root + "twin");
    fs::remove(away + "x.txt");
    check("with targets removed");
    // A link replaced in place (renamed over) and by a remove and a new one.
    fs::create_symlink("nowhere", d.root + "new");
    fs::rename(d.root + "new", d.root + "toDir");
    fs::remove(d.root + "toMissing");
    fs::create_symlink("Dir", d.root + "toMissing");
    check("with links replaced");
    WriteDiskFile(d.root + "file.txt", "again");
    check("with the file back");
  });
}

// A listing grows with its folder, links and all: a link is judged once,
// and one that leads nowhere costs no more than its own place. Processor
// time, not the clock, compares twice the folder with the folder, listed
// one after the other in each of fifteen rounds: a round's ratio shares the
// machine's speed of the moment, and the median of the rounds' ratios (the
// best of three tries) is 1.7 to 2.2 when linear and 3.3 to 3.7 when each
// link that leads nowhere is taken out of the middle of the listing, on an
// idle core and on one shared with two busy loops alike. A busy core
// stretches a listing by the preemptions it happens to take, which shows in
// a single round's ratio, seldom in the median; the limit sits a fifth clear
// of either figure.
TEST(DiskFolder, AListingOfTwiceTheFolderTakesAboutTwiceTheTime) {
  TempDir outside;
  const std::string away = outside.Path() + "/";
  struct Folder {
    TempDir temp;
    std::string path = temp.Path() + "/";
    size_t listed = 0; // names that lead somewhere
  } half, whole;
  // One name in ten a link: to a file of the folder, to a name it lacks,
  // or out to a place that is not there.
  auto fill = [&](Folder& f, int names) {
    for (int i = 0; i < names; ++i) {
      char name[32], file[32];
      std::snprintf(name, sizeof name, "Name_%05d.Dat", i);
      std::snprintf(file, sizeof file, "Name_%05d.Dat", i - 1);
      const int kind = i % 10 == 9 ? 1 + (i / 10) % 3 : 0;
      if (kind == 0) WriteDiskFile(f.path + name, "");
      else fs::create_symlink(kind == 1 ? file : kind == 2 ? "Gone" + std::to_string(i) : away + name, f.path + name);
      f.listed += kind < 2;
    }
  };
  fill(half, 4000);
  fill(whole, 8000);
  auto cpu = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  std::vector<DiskNameIndex::Entry> entries;
  for (const Folder* f : {&half, &whole}) {
    ASSERT_TRUE(DiskNameIndex::List(f->path, entries));
    EXPECT_EQ(entries.size(), f->listed);
  }
  constexpr double kLimit = 2.6;
  double ratio = 0;
  int tries = 0;
  for (; tries < 3 && (tries == 0 || ratio > kLimit); ++tries) {
    std::vector<double> ratios;
    for (int round = 0; round < 15; ++round) {
      double took[2];
      // In one order: each listing follows the other folder's, so neither
      // finds its own still in the cache.
      for (int i = 0; i < 2; ++i) {
        const double start = cpu();
        DiskNameIndex::List((i ? whole : half).path, entries);
        took[i] = cpu() - start;
      }
      ratios.push_back(took[1] / took[0]);
    }
    std::sort(ratios.begin(), ratios.end());
    ratio = ratios[ratios.size() / 2];
  }
  RecordProperty("ratio", std::to_string(ratio));
  RecordProperty("tries", tries);
  EXPECT_LE(ratio, kLimit);
}

// A write never goes through a link that leads nowhere: a write in place
// is refused as a write the disk refuses, wherever the link would lead,
// and nothing is made there; a whole-file rewrite, a copy over it and an
// extraction put a file in the link's place, under the link's name.
TEST(DiskFolder, AWriteNeverGoesThroughALinkThatLeadsNowhere) {
  DiskFixture d;
  TempDir outside;
  const std::string away = outside.Path() + "/";
  WriteDiskFile(d.root + "src.txt", "source");
  for (const char* name : {"out.txt", "out2.txt", "packed.bin"}) fs::create_symlink(away + "x.txt", d.root + name);
  fs::create_symlink(d.root + "made.txt", d.root + "in.txt"); // would lead inside
  d.Mount();
  for (bool readOnly : {false, true}) { // the install without a user folder has no overlay
    d.folder->SetReadOnlyInstall(readOnly);
    for (const char* name : {"out.txt", "OUT.txt", "in.txt"})
      for (int mode : {eFileModeWrite, eFileModeAppend}) {
        SCOPED_TRACE(std::string(name) + (mode == eFileModeWrite ? " write" : " append") +
                     (readOnly ? ", marked" : ""));
        ConsoleCapture console;
        EXPECT_EQ(d.folder->OpenFile(name, mode), nullptr);
        EXPECT_EQ(plat::GetLastErrno(), EACCES);
      }
  }
  d.folder->SetReadOnlyInstall(false);
  EXPECT_FALSE(fs::exists(away + "x.txt"));
  EXPECT_FALSE(fs::exists(d.root + "made.txt"));

  EXPECT_TRUE(d.folder->ReplaceFile("OUT.TXT", "whole", 5));
  EXPECT_TRUE(d.folder->CopyFile("src.txt", "OUT2.TXT", nullptr));
  d.fileSys.SetDirectory(FileSysBase::eUserDirectory, d.folder); // extractions land below a well-known folder
  filetest::FakeDirectory archive("\\packs\\data.kzarch", {"Packed.bin"});
  d.fileSys.AddSearchDirectory(&archive, true);
  EXPECT_TRUE(d.fileSys.ExtractArchiveFile("packed.bin", Engine(d.root) + "PACKED.BIN"));
  d.fileSys.RemoveDirectoryA(&archive);
  for (const auto& [name, bytes] :
       {std::pair{"out.txt", "whole"}, std::pair{"out2.txt", "source"}, std::pair{"packed.bin", "packed.bin"}}) {
    EXPECT_FALSE(fs::is_symlink(d.root + name)) << name;
    EXPECT_EQ(ReadDiskFile(d.root + name), bytes) << name;
  }
  std::vector<std::string> onDisk;
  for (const auto& e : fs::directory_iterator(d.root)) onDisk.push_back(e.path().filename().string());
  std::sort(onDisk.begin(), onDisk.end());
  EXPECT_EQ(onDisk, (std::vector<std::string>{"in.txt", "out.txt", "out2.txt", "packed.bin", "src.txt"}));
  EXPECT_FALSE(fs::exists(away + "x.txt"));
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
