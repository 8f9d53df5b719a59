#pragma once
#include <cstdint>
#include <string>

// The calling thread's last system error, kept as the Windows error number
// the engine's file layer was written against. Failed disk calls record the
// number their errno maps to (and the errno, for the message text); nothing
// else reads errno directly.
namespace plat {

// The Windows error numbers the engine tests for or reports.
enum : uint32_t {
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotSameDevice = 17,
  kErrorWriteProtect = 19,
  kErrorNotReady = 21,
  kErrorReadFault = 30,
  kErrorGenFailure = 31,
  kErrorInvalidParameter = 87,
  kErrorDiskFull = 112,
  kErrorDirNotEmpty = 145,
  kErrorAlreadyExists = 183,
  kErrorFilenameTooLong = 206,
  kErrorFileTooLarge = 223,
};

// The Windows number for an errno value (0 for 0).
uint32_t WindowsErrorFromErrno(int err);

uint32_t GetLastError();
// Records a Windows number; its text is that of the nearest errno.
void SetLastError(uint32_t code);
// Records errno's Windows number and keeps errno for the text.
void SetLastErrorFromErrno(int err);
// The errno behind the recorded error (the nearest one for a number that
// was recorded directly).
int GetLastErrno();
// The system's text for the recorded error (at most 512 bytes).
std::string LastErrorText();

// Keeps the recorded error across a step whose own failure is not the one
// to report, such as the tidying after a failed write: put back, number
// and errno alike, when the object ends.
class KeepLastError {
public:
  KeepLastError();
  ~KeepLastError();
  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;

private:
  uint32_t mCode;
  int mErr;
};

} // namespace plat

// Writes "WINDOWS ERROR: (" + the number + ")" + its text + "\n" to the
// console at level 0 with no channel.
void LogLastWindowsError();
