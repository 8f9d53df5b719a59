// archtool run as a program: build -> list -> extract gives back the source
// bytes; extraction writes nothing outside its folder; the sample game's
// archive, packed by the build, mounts and reads.
#include "resource/ArchiveTestKit.h"
#include "resource/io/DirectoryWin32.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace archivetest;

// The tool with its output and error lines together.
testsupport::ProcessResult Tool(const std::string& arguments) {
  return testsupport::Run({"/bin/sh", "-c", std::string("'") + ARCHTOOL_PATH + "' " + arguments + " 2>&1"});
}

std::string Q(const std::string& path) { return "'" + path + "'"; }

void Put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  WriteBytes(path, bytes);
}

struct Entry {
  std::string name;
  uint32_t offset, size;
};
// The "key: value" lines of a listing, and its "name offset size" lines.
struct Listing {
  std::map<std::string, std::string> fields;
  std::vector<Entry> entries;
};
Listing Parse(const std::string& out) {
  Listing l;
  std::istringstream in(out);
  bool inEntries = false; // after the "files: N" line
  for (std::string line; std::getline(in, line);) {
    if (!inEntries) {
      const size_t colon = line.find(": ");
      if (colon != std::string::npos) l.fields[line.substr(0, colon)] = line.substr(colon + 2);
      inEntries = line.rfind("files: ", 0) == 0;
      continue;
    }
    const size_t b = line.rfind(' '), a = line.rfind(' ', b - 1);
    l.entries.push_back({line.substr(0, a), uint32_t(std::stoul(line.substr(a + 1, b - a - 1))),
                         uint32_t(std::stoul(line.substr(b + 1)))});
  }
  return l;
}

TEST(Archtool, BuildListExtractGivesBackTheSource) {
  const std::vector<std::pair<std::string, std::string>> tree = {
      {"readme.txt", "read me first\n"},
      {"Scripts/boot.lua", TextBytes(5000, 61)},
      {"Data/blob.bin", NoiseBytes(70000, 62)},
      {"Data/more/text.dat", TextBytes(30000, 63)},
      {"empty.txt", ""},
  };
  struct Case {
    const char* options;
    const char* version;
    const char* encrypted;
    const char* compression;
    const char* chunkKib;
  } cases[] = {
      {"", "9", "0", "1", "64"},
      {"--chunked --chunk-kib 16", "9", "0", "2", "16"},
      {"--encrypt", "9", "1", "1", "64"},
      {"--chunked --encrypt --version 8", "8", "1", "2", "64"},
      {"--version 4", "4", "0", "1", "64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    testsupport::TempDir temp;
    for (const auto& [path, bytes] : tree) Put(temp.Path() + "/in/" + path, bytes);
    const std::string archive = temp.Path() + "/out.kzarch";
    auto built = Tool("build " + Q(temp.Path() + "/in") + " " + Q(archive) + " " + c.options);
    ASSERT_EQ(built.exitCode, 0) << built.out;

    auto listed = Tool("list " + Q(archive));
    ASSERT_EQ(listed.exitCode, 0) << listed.out;
    const Listing l = Parse(listed.out);
    EXPECT_EQ(l.fields.at("version"), c.version);
    EXPECT_EQ(l.fields.at("encrypted"), c.encrypted);
    EXPECT_EQ(l.fields.at("compression"), c.compression);
    EXPECT_EQ(l.fields.at("chunk size KiB"), c.chunkKib);
    // The empty folder of the files at the top, data\, data\more\, scripts\.
    EXPECT_EQ(l.fields.at("folders"), "4");
    // Entries in name order; data in the order of the paths.
    std::vector<std::string> names;
    for (const Entry& e : l.entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"blob.bin", "boot.lua", "empty.txt", "readme.txt", "text.dat"}));
    EXPECT_EQ(l.entries[0].offset, 0u);
    EXPECT_EQ(l.entries[4].offset, 70000u);

    fs::create_directory(temp.Path() + "/x");
    auto extracted = Tool("extract " + Q(archive) + " " + Q(temp.Path() + "/x"));
    ASSERT_EQ(extracted.exitCode, 0) << extracted.out;
    for (const auto& [path, bytes] : tree)
      EXPECT_EQ(ReadBytes(temp.Path() + "/x/" + fs::path(path).filename().string()), bytes) << path;
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path() + "/x"), fs::directory_iterator()), 5);
  }
}

TEST(Archtool, WarningsAndRefusals) {
  testsupport::TempDir temp;
  Put(temp.Path() + "/in/a/x.txt", "first x");
  Put(temp.Path() + "/in/b/X.txt", "second x");
  Put(temp.Path() + "/in/y.txt", "y");
  const std::string archive = temp.Path() + "/w.kzarch";
  auto built = Tool("build " + Q(temp.Path() + "/in") + " " + Q(archive));
  ASSERT_EQ(built.exitCode, 0) << built.out;
  EXPECT_NE(built.out.find("warning: \"a/x.txt\" and \"b/X.txt\" share the name \"x.txt\""), std::string::npos)
      << built.out;
  // Only the names asked for; a name the archive lacks fails.
  fs::create_directory(temp.Path() + "/some");
  fs::create_directory(temp.Path() + "/none");
  auto some = Tool("extract " + Q(archive) + " " + Q(temp.Path() + "/some") + " Y.TXT");
  EXPECT_EQ(some.exitCode, 0) << some.out;
  EXPECT_EQ(ReadBytes(temp.Path() + "/some/y.txt"), "y");
  EXPECT_FALSE(fs::exists(temp.Path() + "/some/x.txt"));
  EXPECT_EQ(Tool("extract " + Q(archive) + " " + Q(temp.Path() + "/none") + " missing.txt").exitCode, 1);

  struct Usage {
    const char* arguments;
    int exitCode;
  } usages[] = {
      {"", 2},
      {"pack", 2},
      {"build in", 2},
      {"build in out.kzarch --version 0", 2},
      {"build in out.kzarch --chunked --version 2", 2},
      {"build in out.kzarch --chunked --chunk-kib 32 --version 6", 2},
      {"build in out.kzarch --chunked --chunk-kib 4096", 2},
      {"build in out.kzarch --chunk-kib 32", 2},
      {"build missing out.kzarch", 1},
      {"list missing.kzarch", 1},
  };
  for (const Usage& u : usages) EXPECT_EQ(Tool(u.arguments).exitCode, u.exitCode) << u.arguments;
}

// A build that cannot pack every file fails and leaves the archive that was
// there (no half-built file either); links out of the folder are skipped,
// and so are links that lead nowhere, each warned of as what it is.
TEST(Archtool, AFailedBuildKeepsTheOldArchiveAndLinksOutAreSkipped) {
  testsupport::TempDir temp;
  Put(temp.Path() + "/in/a.txt", "a");
  Put(temp.Path() + "/secret.txt", "not to be packed");
  const std::string archive = temp.Path() + "/keep.kzarch";
  ASSERT_EQ(Tool("build " + Q(temp.Path() + "/in") + " " + Q(archive)).exitCode, 0);
  const std::string before = ReadBytes(archive);
  // A new file, and a name the engine's paths cannot reach: the build
  // cannot read it.
  Put(temp.Path() + "/in/d.txt", "d");
  Put(temp.Path() + "/in/b\\c.txt", "unreachable");
  auto failed = Tool("build " + Q(temp.Path() + "/in") + " " + Q(archive));
  EXPECT_EQ(failed.exitCode, 1) << failed.out;
  EXPECT_EQ(ReadBytes(archive), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), fs::directory_iterator()), 3); // in, secret, keep
  fs::remove(temp.Path() + "/in/b\\c.txt");

  fs::create_symlink(temp.Path() + "/secret.txt", temp.Path() + "/in/out.txt");
  fs::create_symlink(temp.Path(), temp.Path() + "/in/up");
  fs::create_symlink(temp.Path() + "/in/a.txt", temp.Path() + "/in/same.txt");
  // Inside the folder and leading nowhere: to a name that is not there, a
  // loop, and a link to a link that leads nowhere.
  fs::create_symlink("missing.txt", temp.Path() + "/in/in.txt");
  fs::create_symlink("loop2", temp.Path() + "/in/loop1");
  fs::create_symlink("loop1", temp.Path() + "/in/loop2");
  fs::create_symlink("in.txt", temp.Path() + "/in/chain.txt");
  // Through a file, as if it were a folder: no place either.
  fs::create_symlink("a.txt/x", temp.Path() + "/in/through.txt");
  auto built = Tool("build " + Q(temp.Path() + "/in") + " " + Q(archive));
  ASSERT_EQ(built.exitCode, 0) << built.out;
  const struct {
    const char* link;
    const char* what;
  } skipped[] = {
      {"out.txt", "a link out of the folder"},      {"up", "a link out of the folder"},
      {"in.txt", "a link that leads nowhere"},      {"loop1", "a link that leads nowhere"},
      {"loop2", "a link that leads nowhere"},       {"chain.txt", "a link that leads nowhere"},
      {"through.txt", "a link that leads nowhere"},
  };
  for (const auto& link : skipped)
    EXPECT_NE(built.out.find(std::string("warning: \"") + link.link + "\" is " + link.what + "; skipped\n"),
              std::string::npos)
        << link.link << "\n"
        << built.out;
  EXPECT_EQ(std::count(built.out.begin(), built.out.end(), '\n'), std::size(skipped) + 1) << built.out;
  const Listing l = Parse(Tool("list " + Q(archive)).out);
  std::vector<std::string> names;
  for (const Entry& e : l.entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "d.txt", "same.txt"}));
}

// A write that fails is named where it failed, with the system's reason:
// a file staged in the temporary folder, which may be full while the
// output's disk has room, or the archive itself, named as given. A limit
// on the size of a file fails the first write that would pass it ("File
// too large"). The archive that was there stays, and nothing is left
// beside it or in the temporary folder.
TEST(Archtool, AWriteThatFailsIsNamedWhereItFailed) {
  testsupport::TempDir temp;
  const std::string d = temp.Path();
  fs::create_directories(d + "/tmp");
  const struct {
    const char* options;
    int blocks;        // the limit, in blocks of 512 bytes
    const char* named; // a staged file, or null for the archive
  } cases[] = {
      // With no room at all, the first staged write: the data, or for
      // chunks the data before it is cut into them.
      {"", 0, "data.temp"},
      {"--chunked", 0, "uncompress_data.temp"},
      // Room for the 512 bytes packed: a chunk of 1 KiB holding them does
      // not shrink below that, and the archive adds its header to them.
      {"--chunked --chunk-kib 1", 1, "data.temp"},
      {"", 1, nullptr},
  };
  Put(d + "/in/noise.bin", NoiseBytes(512, 5));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.options) + ", " + std::to_string(c.blocks) + " blocks");
    Put(d + "/o/a.kzarch", "the archive that was there");
    // Standard error goes to the pipe, which the limit does not reach.
    const testsupport::ProcessResult ran = testsupport::Run(
        {"/bin/sh", "-c", "cd \"$1\" && trap '' XFSZ && ulimit -f \"$2\" && exec \"$3\" build in o/a.kzarch $4 2>&1",
         "sh", d, std::to_string(c.blocks), ARCHTOOL_PATH, c.options},
        {"TMPDIR=" + d + "/tmp"});
    EXPECT_EQ(ran.exitCode, 1) << ran.out;
    if (c.named) {
      const std::string start = "archtool: cannot write " + d + "/tmp/archtool-";
      EXPECT_TRUE(ran.out.starts_with(start)) << ran.out;
      EXPECT_TRUE(ran.out.ends_with(std::string("/") + c.named + ": File too large\n")) << ran.out;
      EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '/'), std::count(start.begin(), start.end(), '/') + 1)
          << ran.out;
    } else {
      EXPECT_EQ(ran.out, "archtool: cannot write o/a.kzarch: File too large\n");
    }
    EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '\n'), 1) << ran.out;
    EXPECT_EQ(ReadBytes(d + "/o/a.kzarch"), "the archive that was there");
    EXPECT_EQ(std::distance(fs::directory_iterator(d + "/o"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(d + "/tmp"));
  }
}

// Names a hostile archive holds never reach outside the output folder, nor
// through a link that lies in it.
TEST(Archtool, ExtractWritesNothingOutsideItsFolder) {
  testsupport::TempDir temp;
  const std::string escape = "archtool-escape-" + fs::path(temp.Path()).filename().string() + ".txt";
  const char* const hostile[] = {"../up.txt", "..\\up2.txt", ".", "..", "", "a/b.txt", "a\\b.txt", "sub/../c.txt"};
  std::string records;
  for (const char* name : hostile) records += std::string("{\"name\": ") + Quote(name) + ", \"text\": \"bad\"}, ";
  WriteArchives("{\"out\": " + Quote(temp.Path() + "/h.kzarch") + ", \"files\": [" + records +
                "{\"name\": " + Quote("/" + escape) +
                ", \"text\": \"bad\"}, {\"name\": \"ok.txt\", \"text\": \"good\"}], "
                // A size word far past the file's end: read short, never
                // allocated whole.
                "\"records\": [{\"name\": \"huge.bin\", \"offset\": 0, \"size\": 2147483647}]}");
  fs::create_directories(temp.Path() + "/out");
  WriteBytes(temp.Path() + "/outside.txt", "keep");
  fs::create_symlink(temp.Path() + "/outside.txt", temp.Path() + "/out/ok.txt");

  auto result = Tool("extract " + Q(temp.Path() + "/h.kzarch") + " " + Q(temp.Path() + "/out"));
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.out.find("refusing \"../up.txt\""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("cannot read \"huge.bin\""), std::string::npos) << result.out;
  std::vector<std::string> out, top;
  for (const auto& e : fs::directory_iterator(temp.Path() + "/out")) out.push_back(e.path().filename());
  for (const auto& e : fs::directory_iterator(temp.Path())) top.push_back(e.path().filename());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(out, std::vector<std::string>{"ok.txt"});
  EXPECT_EQ(top, (std::vector<std::string>{"h.kzarch", "out", "outside.txt"}));
  EXPECT_FALSE(fs::is_symlink(temp.Path() + "/out/ok.txt"));
  EXPECT_EQ(ReadBytes(temp.Path() + "/out/ok.txt"), "good");
  EXPECT_EQ(ReadBytes(temp.Path() + "/outside.txt"), "keep");
  EXPECT_FALSE(fs::exists("/" + escape));
}

// encipher: the project key over the whole 8-byte blocks, the tail as it
// is, byte for byte what python's Blowfish (OpenSSL) makes.
TEST(Archtool, EncipherAgreesWithTheReferenceCipher) {
  testsupport::TempDir temp;
  for (size_t size : {0, 5, 8, 4099}) {
    SCOPED_TRACE(size);
    const std::string plain = NoiseBytes(size, 70 + uint32_t(size));
    WriteBytes(temp.Path() + "/plain", plain);
    auto run = Tool("encipher " + Q(temp.Path() + "/plain") + " " + Q(temp.Path() + "/out.lenc"));
    ASSERT_EQ(run.exitCode, 0) << run.out;
    auto py = testsupport::RunPython({"-c",
                                      "import sys; sys.path.insert(0, sys.argv[1]); import kzarch_writer as k\n"
                                      "data = open(sys.argv[2], 'rb').read()\n"
                                      "sys.stdout.write(k.Cipher(k.project_key()).encrypt(data).hex())\n",
                                      testsupport::SourcePath("Engine/Tests/oracles"), temp.Path() + "/plain"});
    ASSERT_EQ(py.exitCode, 0) << py.out;
    const std::string enciphered = ReadBytes(temp.Path() + "/out.lenc");
    EXPECT_EQ(testsupport::Hex(reinterpret_cast<const unsigned char*>(enciphered.data()), enciphered.size()), py.out);
  }
  EXPECT_EQ(Tool("encipher " + Q(temp.Path() + "/absent") + " " + Q(temp.Path() + "/x.lenc")).exitCode, 1);
  EXPECT_EQ(Tool("encipher one").exitCode, 2);
}

// The build packs Sample/Data into ENGINE_SAMPLE_ARCHIVE; mounted from its
// folder it serves the data files.
TEST(Archtool, TheSampleArchiveMountsAndReads) {
  const fs::path archive(SAMPLE_ARCHIVE_PATH);
  ASSERT_TRUE(fs::exists(archive)) << archive;
  const DirectoryMountFactory saved = FileSys_Directory::GetMountFactory();
  KZArchive::RegisterMountFactory();
  {
    FileSysBase fileSys;
    DirectoryWin32 folder(filetest::Engine(archive.parent_path().string() + "/"), false);
    fileSys.AddSearchDirectory(&folder, false);
    folder.MountArchives();
    ASSERT_EQ(folder.GetChildCount(), 1u);
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(SAMPLE_DATA_DIR)) {
      if (!e.is_regular_file()) continue;
      ++files;
      EXPECT_EQ(filetest::ReadThrough(fileSys, e.path().filename().c_str()), ReadBytes(e.path().string())) << e.path();
    }
    EXPECT_GT(files, 0u);
    EXPECT_EQ(filetest::ReadThrough(fileSys, "placeholder.txt"),
              ReadBytes(std::string(SAMPLE_DATA_DIR) + "/placeholder.txt"));
  }
  FileSys_Directory::SetMountFactory(saved);
}

} // namespace
