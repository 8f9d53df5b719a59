#pragma once
#include "Platform/Settings/SettingsFile.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace plat {

// The per-user store of small text values under a section and a name, which
// the engine was written to keep in the registry. Sections and names are
// opaque (a section is never a path). The limits are the store's own, so
// every backing answers alike:
// - a value of more than kMaxWrittenLength characters is not written (false);
// - a stored value of more than kMaxReadLength characters reads as absent.
class SettingsStore {
public:
  static constexpr size_t kMaxWrittenLength = 255;
  static constexpr size_t kMaxReadLength = 1023;

  virtual ~SettingsStore() = default;

  // True when the value was stored.
  bool SetValue(std::string_view section, std::string_view name, std::string_view value);
  // True and value set when the value exists; false and value untouched
  // otherwise.
  bool GetValue(std::string_view section, std::string_view name, std::string& value);

protected:
  virtual bool Write(std::string_view section, std::string_view name, std::string_view value) = 0;
  virtual bool Read(std::string_view section, std::string_view name, std::string& value) = 0;
};

// The store on Linux: one file, kFileName, in a folder (the company folder
// below the documents folder). A write takes an exclusive flock on
// "<file>.lock" beside it, reads the file again, changes the one value,
// writes a temporary file beside it (plat::CreateTemporaryFile), fsyncs it
// and renames it over the file, so concurrent writers from several processes
// keep each other's values and a failed write leaves the old file whole. A
// store's first write, under the lock, removes the temporary files that
// writers killed before their rename left. Reads take no lock: the rename
// makes every version they can see complete. A file that exists but cannot be
// read (or is larger than kMaxFileSize) fails reads and writes alike and is
// never overwritten.
class FileSettingsStore final : public SettingsStore {
public:
  static constexpr const char* kFileName = "settings.ini";
  // Beside it: the lock its writers take, one after the other.
  static constexpr const char* kLockFileName = "settings.ini.lock";
  static constexpr size_t kMaxFileSize = 16u << 20;

  // The folder is created (with its parents) on the first write.
  explicit FileSettingsStore(std::string folder);
  const std::string& FilePath() const { return mPath; }

  // Where the store tells what it cannot do, one line of text each without
  // the line break: a file with lines that look-ups skip, and a file it
  // cannot read at all (not a file: a folder, a pipe, which is never waited
  // on), once per process for the same line, whichever store of the file
  // reads it; every write that fails, with the reason. Nothing is told
  // without one.
  using Report = std::function<void(const std::string& line)>;
  void SetReport(Report report) { mReport = std::move(report); }

protected:
  bool Write(std::string_view section, std::string_view name, std::string_view value) override;
  bool Read(std::string_view section, std::string_view name, std::string& value) override;

private:
  // The file read, or a reason it could not be: false, with reason set.
  bool ReadText(std::string& text, bool& missing, std::string& reason);
  bool Replace(std::string_view section, std::string_view name, std::string_view value, std::string& reason);
  // The document of a text read, told about once when it has lines that
  // cannot be read.
  SettingsDocument Parse(const std::string& text);
  void Tell(const std::string& line) const;

  std::string mFolder;
  std::string mPath;
  bool mbSwept = false;
  Report mReport;
  bool mbToldUnreadableLines = false;
  bool mbToldUnreadableFile = false;
};

// Test stand-in: the same document, in memory; writes can be made to fail.
class MemorySettingsStore final : public SettingsStore {
public:
  bool failWrites = false;
  SettingsDocument document;

protected:
  bool Write(std::string_view section, std::string_view name, std::string_view value) override;
  bool Read(std::string_view section, std::string_view name, std::string& value) override;
};

} // namespace plat
