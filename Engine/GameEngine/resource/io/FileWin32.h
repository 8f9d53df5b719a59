#pragma once
#include "resource/io/FileInterface.h"

#include <cstdint>
#include <string>

// The disk file backend (POSIX underneath; the class keeps the name the
// stored type hashes and the rest of the engine use).
// A file on disk. The name is an engine path (backslashes, any letter case);
// it is resolved to the real file at the system call. Folders, files that
// are not regular files, and files of 2 GiB or more (positions are 32-bit)
// are refused. Share modes do not exist here.
class FileWin32 : public FileInterface {
public:
  static constexpr int64_t kMaxSize = 0x7FFFFFFF;

  FileWin32() = default;
  ~FileWin32() override;

  bool Open(const String& name, int mode, uint32_t flags) override;
  bool Close() override;
  bool ReservedTest3() override { return false; }
  int32_t Seek(int32_t offset, int origin) override;
  int32_t GetPosition() override { return mFd < 0 ? 0 : mPosition; }
  int32_t GetSize() override;
  int32_t Read(void* buffer, int32_t n) override;
  int32_t Write(const void* buffer, int32_t n) override;
  bool ShouldRetry() override;

  // Open without the failure lines (the reason is the thread's last error)
  // for a name the caller has looked up: `real` is the file's real Linux
  // path (it exists), or its folder's real path + a new name when `isNew`.
  bool OpenFound(String name, const std::string& folder, const std::string& real, bool isNew, int mode, uint32_t flags);
  // The failure lines of Open for the thread's last error.
  static void LogOpenFailure(const String& name);
  bool IsOpen() const { return mFd >= 0; }

private:
  bool OpenQuiet(const String& name, int mode, uint32_t flags);

  int mFd = -1;
  int32_t mPosition = 0;
};

// A 64-bit file time (100-ns ticks since 1601-01-01 UTC) from Unix time.
uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
