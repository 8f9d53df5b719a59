/*
 * Tests the system-information helpers through pure functions that take injected text or values,
 * then checks the live Linux backing against this machine. The pure cases fix the rules: the order
 * of precedence among locale variables, a machine identifier that is a CRC of the first line, how
 * PRETTY_NAME is parsed and capped, and how the processor name and adapter text are formed.
 * Python's zlib serves as an outside reference for the CRC. The affinity test runs in a forked
 * child so that narrowing the mask cannot affect the test process.
 */
#include "Platform/SystemInfo/SystemInfo.h"
#include "support/TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

namespace {

using namespace plat;
using testsupport::RunPython;
using testsupport::TempDir;

TEST(SystemInfo, LanguageFromTheLocaleVariables) {
  struct Case {
    LocaleSources sources;
    int language;
  };
  // The first non-empty of lcAll, lcMessages and lang decides, even when it is C. An unknown or
  // empty language gives English. dev_XX shows that only a whole language code counts, not a
  // prefix such as de.
  const Case kCases[] = {
      {{"", "", "sv_SE.UTF-8"}, kLanguageEnglish},
      {{"", "", "de_DE.UTF-8"}, kLanguageGerman},
      {{"", "", "es_ES"}, kLanguageSpanish},
      {{"", "", "fr_FR@euro"}, kLanguageFrench},
      {{"", "", "it"}, kLanguageItalian},
      {{"C", "", "de_DE"}, kLanguageEnglish},
      {{"", "fr_CA.UTF-8", "de_DE"}, kLanguageFrench},
      {{"it_IT", "fr_FR", "de_DE"}, kLanguageItalian},
      {{"", "", ""}, kLanguageEnglish},
      {{"", "", "POSIX"}, kLanguageEnglish},
      {{"", "", "dev_XX"}, kLanguageEnglish},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(LanguageFromLocale(c.sources), c.language)
        << c.sources.lcAll << " | " << c.sources.lcMessages << " | " << c.sources.lang;
}

// The identifier hashes the whole first line; python's zlib is the oracle.
TEST(SystemInfo, MachineIdIsTheCrcOfTheFirstLine) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> kFiles = {
      {"b08dfa6083e7567a1921a715000001fb\n", "b08dfa6083e7567a1921a715000001fb"},
      {"0123456789abcdef0123456789abcdef\nsecond line\n", "0123456789abcdef0123456789abcdef"},
      {"no line feed", "no line feed"},
      {"x\r\n", "x\r"}, // its CRC has the top bit set: printed unsigned
  };
  // The CRC covers the first line without its line feed but with a carriage return, as the x\r
  // case shows.
  for (const auto& [content, firstLine] : kFiles) {
    const std::string path = dir.Path() + "/machine-id";
    std::ofstream(path, std::ios::binary) << content;
    // The first line is fed on standard input, and the reference prints its CRC in decimal.
    auto py = RunPython({"-c", "import sys,zlib; print(zlib.crc32(sys.stdin.buffer.read()))"}, {}, firstLine);
    ASSERT_EQ(py.exitCode, 0);
    // print ends with a line feed, and MachineIdFromFile does not.
    EXPECT_EQ(MachineIdFromFile(path) + "\n", py.out) << firstLine;
  }
  std::ofstream(dir.Path() + "/empty");
  // Both an empty file and an unreadable one give "0".
  EXPECT_EQ(MachineIdFromFile(dir.Path() + "/empty"), "0");
  EXPECT_EQ(MachineIdFromFile(dir.Path() + "/missing"), "0");
}

TEST(SystemInfo, OsTextFromInjectedValues) {
  struct Case {
    const char* osRelease;
    const char* release;
    const char* machine;
    const char* text;
  };
  // PRETTY_NAME gives the name with its quotes and backslash escapes removed. When it is missing
  // or empty the name is Linux. Only x86_64 and i686 add a width here. In the last case, a
  // commented line is skipped and the indented later assignment replaces the first.
  const Case kCases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n", "6.1.0-18-amd64",
       "x86_64", "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64), 64-bit"},
      {"", "5.10.0", "aarch64", "Linux (kernel 5.10.0)"},
      {"PRETTY_NAME=\"\"\n", "4.19", "x86_64", "Linux (kernel 4.19), 64-bit"},
      {"PRETTY_NAME='Single quoted'\n", "3.2", "i686", "Single quoted (kernel 3.2), 32-bit"},
      {"PRETTY_NAME=First\n# PRETTY_NAME=\"comment\"\n  PRETTY_NAME=\"Esc \\\"q\\\" \\$x\"\n", "1", "riscv64",
       "Esc \"q\" $x (kernel 1)"},
  };
  for (const Case& c : kCases) EXPECT_EQ(OsText(c.osRelease, c.release, c.machine), c.text);

  // 300 characters of name exceed the cap. The whole text is cut to 255, so the kernel and width
  // parts never appear.
  std::string longName = "PRETTY_NAME=\"" + std::string(300, 'n') + "\"\n";
  EXPECT_EQ(OsText(longName, "6.1", "x86_64"), std::string(255, 'n'));
}

TEST(SystemInfo, ProcessorNameAndAdapterText) {
  // The first model name line wins, with its trailing spaces trimmed. A file with no model name
  // gives empty text, and values are cut to 511 characters.
  EXPECT_EQ(ProcessorNameFromCpuInfo("processor\t: 0\nvendor_id\t: GenuineIntel\n"
                                     "model name\t: Intel(R) Xeon(R) CPU @ 2.20GHz  \n\n"
                                     "processor\t: 1\nmodel name\t: Second\n"),
            "Intel(R) Xeon(R) CPU @ 2.20GHz");
  EXPECT_EQ(ProcessorNameFromCpuInfo("processor\t: 0\nBogoMIPS\t: 50.00\nmodel\t: 1\n"), "");
  EXPECT_EQ(ProcessorNameFromCpuInfo("model name\t: " + std::string(600, 'c')), std::string(511, 'c'));

  // 536870912 bytes is 512 × 1048576. 268435455 divided by 1048576 rounds down to 255.
  GraphicsAdapter adapter{"Headless Adapter", 536870912u, 0u};
  EXPECT_EQ(GraphicsAdapterText(&adapter), "Headless Adapter 512MB (0MB dedidcated)");
  adapter.dedicatedMemoryBytes = 268435455u; // a byte short of 256 MB
  EXPECT_EQ(GraphicsAdapterText(&adapter), "Headless Adapter 512MB (255MB dedidcated)");
  EXPECT_EQ(GraphicsAdapterText(nullptr), "");
  // The live backing reports no adapter.
  EXPECT_EQ(LinuxSystemInfo().GraphicsAdapterText(), "");
}

// The count is the affinity mask's, not the machine's processors.
TEST(SystemInfo, ProcessorCountFollowsTheAffinityMask) {
  EXPECT_GE(ProcessorCount(), 1);
  // The child narrows its mask to the first CPU it is allowed and then exits with the count, so
  // only 1 can pass.
  EXPECT_EXIT(
      {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        sched_getaffinity(0, sizeof mask, &mask);
        int first = 0;
        while (!CPU_ISSET(first, &mask)) ++first;
        CPU_ZERO(&mask);
        CPU_SET(first, &mask);
        sched_setaffinity(0, sizeof mask, &mask);
        _exit(ProcessorCount());
      },
      testing::ExitedWithCode(1), "");
}

TEST(SystemInfo, LinuxBackingReadsThisMachine) {
  LinuxSystemInfo info;
  EXPECT_NE(info.OsText().find(" (kernel "), std::string::npos);
  EXPECT_FALSE(info.HostName().empty());
  std::string id = info.MachineId();
  EXPECT_FALSE(id.empty());
  // The identifier is the CRC printed as an unsigned decimal, so it holds nothing but digits.
  EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
  EXPECT_EQ(info.ProcessorCount(), ProcessorCount());
}

} // namespace
