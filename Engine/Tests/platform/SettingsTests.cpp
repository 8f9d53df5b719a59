#include "Platform/Files/RegularFile.h"
#include "Platform/Files/TemporaryFiles.h"
#include "Platform/Settings/SettingsStore.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using plat::FileSettingsStore;
using plat::MemorySettingsStore;
using plat::SettingsDocument;
using plat::SettingsStore;
using testsupport::TempDir;

using testsupport::ReadFile;

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Both backings of the store, each able to start from a given file text.
struct Backings {
  TempDir dir;
  FileSettingsStore file{dir.Path() + "/Quillon Games"};
  MemorySettingsStore memory;

  std::vector<std::pair<const char*, SettingsStore*>> All() { return {{"file", &file}, {"memory", &memory}}; }
  void Load(const std::string& text) {
    std::filesystem::create_directories(dir.Path() + "/Quillon Games");
    WriteFile(file.FilePath(), text);
    memory.document = SettingsDocument(text);
  }
};

TEST(SettingsStore, ValuesRoundTripUnderTheStoreRules) {
  Backings b;
  for (auto [kind, store] : b.All()) {
    SCOPED_TRACE(kind);
    std::string out = "untouched";
    EXPECT_FALSE(store->GetValue("kzg", "initializationInProgress", out)); // no file yet
    ASSERT_TRUE(store->SetValue("kzg", "initializationInProgress", "true"));
    ASSERT_TRUE(store->SetValue("kzg", "initializationInProgress", "false"));
    EXPECT_TRUE(store->GetValue("kzg", "initializationInProgress", out));
    EXPECT_EQ(out, "false");
    EXPECT_TRUE(store->GetValue("KZG", "InitializationInProgress", out)); // as the registry matches
    EXPECT_EQ(out, "false");

    out = "untouched";
    EXPECT_FALSE(store->GetValue("kzg", "missing", out));
    EXPECT_FALSE(store->GetValue("missing", "initializationInProgress", out));
    EXPECT_EQ(out, "untouched");

    EXPECT_TRUE(store->SetValue("limits", "v", std::string(255, 'a')));
    EXPECT_FALSE(store->SetValue("limits", "v", std::string(256, 'b')));
    EXPECT_TRUE(store->GetValue("limits", "v", out));
    EXPECT_EQ(out, std::string(255, 'a'));

    // Opaque keys and values: the line structure's own bytes survive.
    const char* const kTexts[] = {"line\nfeed", "a=b",      "[x]", "back\\slash", "\\x41",
                                  "cr\r",       "\x01\x7f", "",    "  blanks  ",  "\xC3\xA9t\xC3\xA9"};
    for (const char* section : kTexts)
      for (const char* name : kTexts) ASSERT_TRUE(store->SetValue(section, name, std::string(section) + "|" + name));
    for (const char* section : kTexts)
      for (const char* name : kTexts) {
        ASSERT_TRUE(store->GetValue(section, name, out)) << section << " / " << name;
        EXPECT_EQ(out, std::string(section) + "|" + name);
      }
  }
}

TEST(SettingsStore, StoredValuesOverTheReadLimitAreAbsent) {
  Backings b;
  b.Load("[Game]\nLanguage=" + std::string(1023, 'f') + "\nSaveGameFolderName=" + std::string(1024, 's') + "\n");
  for (auto [kind, store] : b.All()) {
    SCOPED_TRACE(kind);
    std::string out = "untouched";
    EXPECT_FALSE(store->GetValue("Game", "SaveGameFolderName", out));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(store->GetValue("Game", "Language", out));
    EXPECT_EQ(out.size(), 1023u);
  }
}

// Lines the reader cannot use are skipped, and a write keeps them as they
// were: only the changed value's line differs.
TEST(SettingsStore, MalformedLinesAreSkippedAndKept) {
  const std::string text =
      "orphan=before any section\n"
      "[kzg]\n"
      "a=1\n"
      "A=2\n"
      "no separator\n"
      "bad=\\q\n"
      "cut=\\x4\n"
      "sign=\\x+4\n"
      "upper=\\x4A\\x4a\n"
      "crlf=yes\r\n"
      "[broken\n"
      "b=under a broken section\n"
      "[other]\n"
      "b=ok\n"
      "e\\x3dq=\\x0a\\\\\n"
      "[kzg]\n"
      "c=3\n"
      "\n"
      "# a note\n";
  Backings b;
  b.Load(text);
  EXPECT_EQ(SettingsDocument(text).UnreadableLines(), (std::vector<size_t>{1, 5, 6, 7, 8, 11, 12, 19}));
  std::vector<std::string> told;
  b.file.SetReport([&](const std::string& line) { told.push_back(line); });
  struct Case {
    const char* section;
    const char* name;
    const char* value; // null: absent
  };
  const Case kCases[] = {{"kzg", "a", "2"},        {"kzg", "orphan", nullptr}, {"kzg", "no separator", nullptr},
                         {"kzg", "bad", nullptr},  {"kzg", "cut", nullptr},    {"kzg", "crlf", "yes"},
                         {"kzg", "sign", nullptr}, {"kzg", "upper", "JJ"},     {"broken", "b", nullptr},
                         {"other", "b", "ok"},     {"other", "e=q", "\n\\"},   {"kzg", "c", "3"},
                         {"[broken", "b", nullptr}};
  for (auto [kind, store] : b.All()) {
    SCOPED_TRACE(kind);
    for (const Case& c : kCases) {
      std::string out = "untouched";
      EXPECT_EQ(store->GetValue(c.section, c.name, out), c.value != nullptr) << c.section << " / " << c.name;
      EXPECT_EQ(out, c.value ? c.value : "untouched");
    }
    ASSERT_TRUE(store->SetValue("kzg", "a", "changed"));
    ASSERT_TRUE(store->SetValue("KZG", "d", "new"));
    ASSERT_TRUE(store->SetValue("fresh", "x", "y"));
  }
  // The three changes, and nothing else.
  std::string expected = text;
  expected.replace(expected.find("A=2\n"), 4, "A=changed\n");
  expected.replace(expected.find("c=3\n"), 4, "c=3\nd=new\n");
  expected += "[fresh]\nx=y\n";
  EXPECT_EQ(ReadFile(b.file.FilePath()), expected);
  EXPECT_EQ(b.memory.document.Text(), expected);
  // Said once, for all the reads and writes.
  EXPECT_EQ(told, std::vector<std::string>{"Warning, \"" + b.file.FilePath() +
                                           "\" lines 1, 5, 6, 7, 8 and 3 more cannot be read; they are kept as "
                                           "they are and skipped."});
  told.clear();
  b.Load("[kzg]\na=1\n[kzg\n");
  FileSettingsStore again(b.dir.Path() + "/Quillon Games");
  again.SetReport([&](const std::string& line) { told.push_back(line); });
  std::string out;
  EXPECT_TRUE(again.GetValue("kzg", "a", out));
  EXPECT_EQ(told, std::vector<std::string>{"Warning, \"" + b.file.FilePath() +
                                           "\" line 3 cannot be read; it is kept as it is and skipped."});
  // The engine makes its store again for each engine cycle: the same file,
  // as it was, is not named again in the process.
  told.clear();
  FileSettingsStore third(b.dir.Path() + "/Quillon Games");
  third.SetReport([&](const std::string& line) { told.push_back(line); });
  EXPECT_TRUE(third.GetValue("kzg", "a", out));
  EXPECT_TRUE(third.SetValue("kzg", "b", "2"));
  EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);
}

// A store that cannot write says why, each time; a file it cannot read is
// named once. The start-up guard is written through here.
TEST(SettingsStore, FailuresAreToldWithTheirReason) {
  TempDir dir;
  std::vector<std::string> told;
  const auto listen = [&](FileSettingsStore& store) {
    store.SetReport([&](const std::string& line) { told.push_back(line); });
  };
  const std::string guard = "[kzg] initializationInProgress";
  {
    // A documents folder the store cannot make its folder in.
    WriteFile(dir.Path() + "/file", "in the way");
    FileSettingsStore store(dir.Path() + "/file/Quillon Games");
    listen(store);
    EXPECT_FALSE(store.SetValue("kzg", "initializationInProgress", "true"));
    EXPECT_FALSE(store.SetValue("k\nz", "=", "true"));
    EXPECT_EQ(told, (std::vector<std::string>{
                        "Warning, unable to write " + guard + " to \"" + store.FilePath() + "\": Not a directory.",
                        "Warning, unable to write [k\\x0az] \\x3d to \"" + store.FilePath() + "\": Not a directory."}));
  }
  {
    told.clear();
    FileSettingsStore store("");
    listen(store);
    EXPECT_FALSE(store.SetValue("kzg", "initializationInProgress", "true"));
    EXPECT_EQ(told, (std::vector<std::string>{"Warning, unable to write " + guard +
                                              " to \"settings.ini\": there is no documents folder."}));
  }
  {
    told.clear();
    std::filesystem::create_directories(dir.Path() + "/unreadable/settings.ini");
    FileSettingsStore store(dir.Path() + "/unreadable");
    listen(store);
    std::string out;
    EXPECT_FALSE(store.GetValue("kzg", "initializationInProgress", out));
    EXPECT_FALSE(store.SetValue("kzg", "initializationInProgress", "true"));
    EXPECT_FALSE(store.GetValue("kzg", "initializationInProgress", out));
    EXPECT_EQ(told, (std::vector<std::string>{
                        "Warning, unable to read \"" + store.FilePath() +
                            "\": it is not a file; its settings are not used and it is not rewritten.",
                        "Warning, unable to write " + guard + " to \"" + store.FilePath() + "\": it is not a file."}));
  }
}

// A pipe by the file's name is refused as a folder is, without waiting for
// a writer that never comes. The store runs in a child process, so one that
// waited is seen to, not a test that hangs.
TEST(SettingsStore, APipeByTheNameIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string folder = dir.Path() + "/Quillon Games";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/settings.ini";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(out[0]);
    FileSettingsStore store(folder);
    std::string told;
    store.SetReport([&](const std::string& line) { told += line + "\n"; });
    std::string value;
    const bool read = store.GetValue("kzg", "initializationInProgress", value);
    const bool written = store.SetValue("kzg", "initializationInProgress", "true");
    told += std::string(read ? "read" : "not read") + ", " + (written ? "written" : "not written") + "\n";
    (void)!write(out[1], told.data(), told.size());
    _exit(0);
  }
  close(out[1]);
  std::string got;
  pollfd wait = {out[0], POLLIN, 0};
  for (char buffer[512]; poll(&wait, 1, 30000) > 0;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, size_t(n));
  }
  close(out[0]);
  kill(child, SIGKILL); // gone by now, unless it waits
  waitpid(child, nullptr, 0);
  EXPECT_EQ(got, "Warning, unable to read \"" + path +
                     "\": it is not a file; its settings are not used and it is not rewritten.\n"
                     "Warning, unable to write [kzg] initializationInProgress to \"" +
                     path + "\": it is not a file.\nnot read, not written\n");
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Game data that libraries open by path: a file opens, and reads block as
// any file's do; a folder and a pipe (without a writer, which a plain open
// would wait for) are refused at once, the pipe left as it was.
TEST(RegularFile, OnlyAFileOpensAndNothingWaits) {
  TempDir dir;
  const std::string file = dir.Path() + "/words.dic", folder = dir.Path() + "/folder.dic",
                    pipe = dir.Path() + "/pipe.dic";
  WriteFile(file, "HOUSE\n");
  std::filesystem::create_directories(folder);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::FILE* stream = plat::OpenRegularFileStream(file.c_str());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(fcntl(fileno(stream), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fileno(stream), F_GETFD) & FD_CLOEXEC, 0);
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, stream), 6u);
  EXPECT_STREQ(text, "HOUSE\n");
  std::fclose(stream);
  const struct {
    std::string path;
    int error;
    bool notAFile;
  } refused[] = {{folder, EISDIR, true}, {pipe, EACCES, true}, {dir.Path() + "/none.dic", ENOENT, false}};
  for (const auto& r : refused) {
    bool notAFile = !r.notAFile;
    errno = 0;
    EXPECT_EQ(plat::OpenRegularFile(r.path.c_str(), &notAFile), -1) << r.path;
    EXPECT_EQ(errno, r.error) << r.path;
    EXPECT_EQ(notAFile, r.notAFile) << r.path;
    errno = 0;
    EXPECT_EQ(plat::OpenRegularFileStream(r.path.c_str()), nullptr) << r.path;
    EXPECT_EQ(errno, r.error) << r.path;
  }
  struct stat st;
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Two processes write at once, each its own values: none is lost.
TEST(SettingsStore, TwoProcessesKeepBothValues) {
  TempDir dir;
  const std::string folder = dir.Path() + "/Quillon Games";
  constexpr int kWrites = 40;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    if (children[p] == 0) {
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1); // returns when the parent closes its end
      FileSettingsStore store(folder);
      int failures = 0;
      for (int i = 0; i < kWrites; ++i)
        failures += !store.SetValue("race", "p" + std::to_string(p) + "-" + std::to_string(i), std::to_string(i));
      _exit(failures == 0 ? 0 : 1);
    }
  }
  close(go[0]);
  close(go[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  FileSettingsStore store(folder);
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kWrites; ++i) {
      std::string out;
      EXPECT_TRUE(store.GetValue("race", "p" + std::to_string(p) + "-" + std::to_string(i), out));
      EXPECT_EQ(out, std::to_string(i));
    }
}

// A write that fails halfway (here: the file-size limit, as a full disk
// would) answers false, says so and leaves the old file whole, with no
// temporary file behind.
TEST(SettingsStore, AFailedWriteKeepsTheOldFile) {
  TempDir dir;
  FileSettingsStore store(dir.Path());
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(store.SetValue("big", "v" + std::to_string(i), std::string(200, 'x')));
  const std::string before = ReadFile(store.FilePath());
  ASSERT_GT(before.size(), 16384u);

  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string told;
    store.SetReport([&](const std::string& line) { told += line; });
    if (store.SetValue("big", "v0", "changed")) _exit(1);
    _exit(told == "Warning, unable to write [big] v0 to \"" + store.FilePath() + "\": File too large." ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 1) << "the write should have failed";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the failure should have been told";
  EXPECT_TRUE(ReadFile(store.FilePath()) == before) << "the old file changed";
  EXPECT_TRUE(plat::ListTemporaryFiles(dir.Path() + "/").empty());
}

// A writer killed between its temporary file and the rename leaves the
// file; the next process's first write removes what such writers left for
// the store's file, under the lock, and nothing else.
TEST(SettingsStore, TheFirstWriteRemovesWhatKilledWritersLeft) {
  TempDir dir;
  const std::string folder = dir.Path() + "/";
  std::string left[2];
  for (std::string& name : left) {
    const int fd = plat::CreateTemporaryFile(folder, FileSettingsStore::kFileName, 0600, name);
    ASSERT_GE(fd, 0);
    (void)!write(fd, "[half", 5);
    close(fd);
  }
  EXPECT_NE(left[0], left[1]); // every writer its own name
  const std::string legacy = folder + "settings.ini.tmp";
  WriteFile(legacy, "[old");
  const std::string others[] = {".settings.ini.0123456789AB.tmp", ".settings.ini.0123456789a.tmp",
                                ".prefs.prop.0123456789ab.tmp", "settings.ini.0123456789ab.tmp"};
  for (const std::string& other : others) WriteFile(folder + other, "theirs");
  // A link of the right form is not the store's: never followed or removed.
  const std::string target = dir.Path() + "/target";
  WriteFile(target, "kept");
  std::filesystem::create_symlink(target, folder + ".settings.ini.aaaaaaaaaaaa.tmp");

  FileSettingsStore store(dir.Path());
  ASSERT_TRUE(store.SetValue("kzg", "initializationInProgress", "true"));
  for (const std::string& name : left) EXPECT_FALSE(std::filesystem::exists(folder + name)) << name;
  EXPECT_FALSE(std::filesystem::exists(legacy));
  for (const std::string& other : others) EXPECT_TRUE(std::filesystem::exists(folder + other)) << other;
  EXPECT_TRUE(std::filesystem::is_symlink(folder + ".settings.ini.aaaaaaaaaaaa.tmp"));
  EXPECT_EQ(ReadFile(target), "kept");
  std::string value;
  EXPECT_TRUE(store.GetValue("kzg", "initializationInProgress", value));
  EXPECT_EQ(value, "true");
}

} // namespace
