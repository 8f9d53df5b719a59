#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// Language indices of the engine's language table.
constexpr int kLanguageEnglish = 0;
constexpr int kLanguageFrench = 1;
constexpr int kLanguageItalian = 2;
constexpr int kLanguageGerman = 3;
constexpr int kLanguageSpanish = 4;

// Processors this process may run on (its affinity mask), at least 1. The
// device information and the job manager's worker count both come from here.
int ProcessorCount();

// The computer's name; empty when it cannot be read.
std::string HostName();

// "<PRETTY_NAME> (kernel <release>)", PRETTY_NAME taken from os-release text
// ("Linux" when it has none), then ", 64-bit" on x86_64 or ", 32-bit" on
// 32-bit x86; at most kMaxOsTextLength characters.
constexpr size_t kMaxOsTextLength = 255;
std::string OsText(std::string_view osRelease, std::string_view kernelRelease, std::string_view machine);

// The first "model name" of /proc/cpuinfo text, at most 511 characters;
// empty when there is none.
constexpr size_t kMaxProcessorNameLength = 511;
std::string ProcessorNameFromCpuInfo(std::string_view cpuinfo);

// The CRC-32 (from 0) of the file's first line, without its line feed, as
// unsigned decimal text; "0" when the file cannot be read.
std::string MachineIdFromFile(const std::string& path);

// Where the system language comes from; Current() reads $LC_ALL,
// $LC_MESSAGES and $LANG.
struct LocaleSources {
  std::string lcAll;
  std::string lcMessages;
  std::string lang;

  static LocaleSources Current();
};

// The language of the first non-empty of LC_ALL, LC_MESSAGES and LANG (the
// letters before '_', '.' or '@'): de, es, fr and it give their index,
// anything else english.
int LanguageFromLocale(const LocaleSources& sources);

struct GraphicsAdapter {
  std::string name;
  uint32_t videoMemoryBytes = 0;
  uint32_t dedicatedMemoryBytes = 0;
};

// "<name> <video>MB (<dedicated>MB dedidcated)" in whole megabytes; empty
// without an adapter.
std::string GraphicsAdapterText(const GraphicsAdapter* adapter);

// The machine as the engine describes it.
class SystemInfo {
public:
  virtual ~SystemInfo() = default;
  virtual std::string HostName() = 0;
  virtual std::string OsText() = 0;
  virtual std::string ProcessorName() = 0;
  virtual int ProcessorCount() = 0;
  virtual std::string MachineId() = 0;
  virtual int SystemLanguage() = 0;
  virtual std::string GraphicsAdapterText() = 0;
};

// Reads /etc/os-release (else /usr/lib/os-release), uname, /proc/cpuinfo,
// /etc/machine-id and the locale variables at each call. Headless: there is
// no graphics adapter, so its text is empty.
class LinuxSystemInfo final : public SystemInfo {
public:
  std::string HostName() override;
  std::string OsText() override;
  std::string ProcessorName() override;
  int ProcessorCount() override;
  std::string MachineId() override;
  int SystemLanguage() override;
  std::string GraphicsAdapterText() override;
};

// Test stand-in: answers what it is given.
class FakeSystemInfo final : public SystemInfo {
public:
  std::string hostName, osText, processorName, machineId = "0", graphicsAdapterText;
  int processorCount = 1;
  int systemLanguage = kLanguageEnglish;

  std::string HostName() override { return hostName; }
  std::string OsText() override { return osText; }
  std::string ProcessorName() override { return processorName; }
  int ProcessorCount() override { return processorCount; }
  std::string MachineId() override { return machineId; }
  int SystemLanguage() override { return systemLanguage; }
  std::string GraphicsAdapterText() override { return graphicsAdapterText; }
};

} // namespace plat
