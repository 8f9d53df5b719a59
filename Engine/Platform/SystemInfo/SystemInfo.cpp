/*
 * Describes the Linux machine: host name, operating-system text, processor name and count, a
 * checksum of the machine id, the language from the locale, and graphics adapter text. The parsing
 * functions take their input as text instead of reading it themselves. The LinuxSystemInfo methods
 * read the files, uname, the affinity mask and the environment at each call and pass the results
 * to those functions. File reads go through ReadFilePrefix with a byte cap; line parsing goes
 * through ForEachLine and Trim.
 */
#include "Platform/SystemInfo/SystemInfo.h"

#include "core/Checksum.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace plat {

namespace {

// At most maxBytes of a file (procfs files report no size, so read to the
// end); false when it cannot be opened or read.
bool ReadFilePrefix(const std::string& path, size_t maxBytes, std::string& text) {
  // O_CLOEXEC keeps the descriptor out of exec'd children; a failed open returns before text is
  // cleared, leaving the caller's string as it was.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text.clear();
  char buf[4096];
  bool ok = true;
  while (text.size() < maxBytes) {
    // Each read asks for no more than what remains under maxBytes, so text never grows past it;
    // EINTR simply retries.
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, maxBytes - text.size()));
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file and success; any other failure returns false, with what was read so
    // far left in text.
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

// Also drops a trailing '\r', so lines from CRLF text compare equal.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Calls fn(line) for each line until it returns true.
template <typename Fn>
void ForEachLine(std::string_view text, Fn fn) {
  // "a\nb" gives "a" then "b"; "a\n" gives only "a", because the text is empty after the last line
  // feed.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (fn(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// An os-release value: unquoted, 'single-quoted' or "double-quoted" with
// backslash escapes, as the shell reads it.
std::string OsReleaseValue(std::string_view raw) {
  raw = Trim(raw);
  // Needs at least two characters with the same quote at both ends; anything else, a lone quote
  // included, comes back trimmed and unchanged.
  if (raw.size() < 2 || (raw.front() != '"' && raw.front() != '\'') || raw.back() != raw.front())
    return std::string(raw);
  char quote = raw.front();
  raw = raw.substr(1, raw.size() - 2);
  if (quote == '\'') return std::string(raw);
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    // A backslash makes the next character literal, e.g. "A\"B" gives A"B; a backslash at the very
    // end is kept.
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    out += raw[i];
  }
  return out;
}

std::string FirstLocale(const LocaleSources& s) {
  if (!s.lcAll.empty()) return s.lcAll;
  if (!s.lcMessages.empty()) return s.lcMessages;
  return s.lang;
}

std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

} // namespace

int ProcessorCount() {
  // Tries masks for 1024, 2048 and so on up to 65536 CPUs, growing only while sched_getaffinity
  // fails with EINVAL.
  for (int cpus = 1024; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) break;
    size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    int count = 0;
    bool ok = ::sched_getaffinity(0, size, set) == 0;
    if (ok) count = CPU_COUNT_S(size, set);
    // errno is saved before CPU_FREE, which may change it.
    int err = errno;
    CPU_FREE(set);
    // An empty mask still counts as one processor.
    if (ok) return count > 0 ? count : 1;
    if (err != EINVAL) break; // EINVAL: the kernel's mask is larger
  }
  // Reached when allocation fails or the affinity call fails some other way.
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

std::string HostName() {
  char name[1024] = {};
  // The zeroed buffer, with its last byte held back, keeps the name terminated even if gethostname
  // cuts it.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string OsText(std::string_view osRelease, std::string_view kernelRelease, std::string_view machine) {
  std::string pretty;
  ForEachLine(osRelease, [&](std::string_view line) {
    line = Trim(line);
    if (line.substr(0, 12) == "PRETTY_NAME=") pretty = OsReleaseValue(line.substr(12));
    return false; // a later assignment wins, as in the shell
  });
  // PRETTY_NAME="Demo 1" with kernel r1 on x86_64 gives Demo 1 (kernel r1), 64-bit; other machine
  // names add no suffix.
  std::string text = pretty.empty() ? std::string("Linux") : pretty;
  text += " (kernel ";
  text += kernelRelease;
  text += ")";
  if (machine == "x86_64") text += ", 64-bit";
  else if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") text += ", 32-bit";
  if (text.size() > kMaxOsTextLength) text.resize(kMaxOsTextLength);
  return text;
}

std::string ProcessorNameFromCpuInfo(std::string_view cpuinfo) {
  std::string name;
  ForEachLine(cpuinfo, [&](std::string_view line) {
    size_t colon = line.find(':');
    // The key is trimmed, so "model name\t: X" matches; returning true stops at the first match.
    if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != "model name") return false;
    name = std::string(Trim(line.substr(colon + 1)));
    return true;
  });
  if (name.size() > kMaxProcessorNameLength) name.resize(kMaxProcessorNameLength);
  return name;
}

std::string MachineIdFromFile(const std::string& path) {
  std::string text;
  if (!ReadFilePrefix(path, 4096, text)) return "0";
  size_t end = text.find('\n');
  // Only the first line, without its line feed, feeds the checksum.
  if (end != std::string::npos) text.resize(end);
  return std::to_string(Crc32Update(0, text.data(), text.size()));
}

LocaleSources LocaleSources::Current() {
  return LocaleSources{EnvText("LC_ALL"), EnvText("LC_MESSAGES"), EnvText("LANG")};
}

int LanguageFromLocale(const LocaleSources& sources) {
  std::string locale = FirstLocale(sources);
  // fr_CA.UTF-8 gives fr, so French; a locale such as C matches none and gives English.
  std::string language = locale.substr(0, locale.find_first_of("_.@"));
  if (language == "de") return kLanguageGerman;
  if (language == "es") return kLanguageSpanish;
  if (language == "fr") return kLanguageFrench;
  if (language == "it") return kLanguageItalian;
  return kLanguageEnglish;
}

std::string GraphicsAdapterText(const GraphicsAdapter* adapter) {
  if (!adapter) return {};
  char text[1024];
  // %.511s caps the name so the text fits the buffer; memory is in whole megabytes rounded down,
  // e.g. 536870912 bytes gives 512.
  std::snprintf(text, sizeof text, "%.511s %dMB (%dMB dedidcated)", adapter->name.c_str(),
                static_cast<int>(adapter->videoMemoryBytes / 1048576u),
                static_cast<int>(adapter->dedicatedMemoryBytes / 1048576u));
  return text;
}

// The plat:: prefix reaches the free function; unqualified, the name would find this member.
std::string LinuxSystemInfo::HostName() { return plat::HostName(); }

std::string LinuxSystemInfo::OsText() {
  std::string osRelease;
  // The second file is read only when the first cannot be; with neither, the empty text gives
  // "Linux".
  if (!ReadFilePrefix("/etc/os-release", 65536, osRelease)) ReadFilePrefix("/usr/lib/os-release", 65536, osRelease);
  utsname names{};
  // If uname fails, kernel and machine stay empty, so the text ends in "(kernel )" with no bit
  // suffix.
  if (::uname(&names) != 0) return plat::OsText(osRelease, "", "");
  return plat::OsText(osRelease, names.release, names.machine);
}

std::string LinuxSystemInfo::ProcessorName() {
  std::string cpuinfo;
  // A read failure is ignored: empty text yields an empty name.
  ReadFilePrefix("/proc/cpuinfo", 65536, cpuinfo);
  return ProcessorNameFromCpuInfo(cpuinfo);
}

int LinuxSystemInfo::ProcessorCount() { return plat::ProcessorCount(); }

std::string LinuxSystemInfo::MachineId() { return MachineIdFromFile("/etc/machine-id"); }

int LinuxSystemInfo::SystemLanguage() { return LanguageFromLocale(LocaleSources::Current()); }

// Passing no adapter always gives empty text.
std::string LinuxSystemInfo::GraphicsAdapterText() { return plat::GraphicsAdapterText(nullptr); }

} // namespace plat
