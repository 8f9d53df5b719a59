/*
 * Holds each thread's last error as a Windows number paired with an errno, converting between the
 * two through one table. Setting either side fills in the other, and KeepLastError saves and
 * restores the pair. LastErrorText and LogLastWindowsError render the recorded errno with the
 * system's message.
 */
#include "Platform/LastError/LastError.h"

#include "core/ConsoleHook.h"

#include <cerrno>
#include <cstring>

namespace plat {
namespace {

struct ErrnoCode {
  int err;
  uint32_t code;
};
// The first row for a code is also the errno whose text that code prints.
constexpr ErrnoCode kTable[] = {
    {ENOENT, kErrorFileNotFound},     {ENOTDIR, kErrorPathNotFound},    {EBADF, kErrorInvalidHandle},
    {EACCES, kErrorAccessDenied},     {EPERM, kErrorAccessDenied},      {EISDIR, kErrorAccessDenied},
    {EIO, kErrorReadFault},           {ENOMEDIUM, kErrorNotReady},      {EEXIST, kErrorAlreadyExists},
    {EROFS, kErrorWriteProtect},      {ENOSPC, kErrorDiskFull},         {ENAMETOOLONG, kErrorFilenameTooLong},
    {EINVAL, kErrorInvalidParameter}, {ENOTEMPTY, kErrorDirNotEmpty},   {EXDEV, kErrorNotSameDevice},
    {EMFILE, kErrorTooManyOpenFiles}, {ENFILE, kErrorTooManyOpenFiles}, {EFBIG, kErrorFileTooLarge},
};

struct LastError {
  uint32_t code = 0;
  int err = 0;
};
thread_local LastError tLast;

int ErrnoForCode(uint32_t code) {
  for (const ErrnoCode& e : kTable)
    if (e.code == code) return e.err;
  // A number missing from the table reads as EIO, so kErrorGenFailure (31) gives EIO's text.
  return code == 0 ? 0 : EIO;
}

} // namespace

uint32_t WindowsErrorFromErrno(int err) {
  if (err == 0) return kErrorSuccess;
  for (const ErrnoCode& e : kTable)
    if (e.err == err) return e.code;
  // Unlisted errno values, such as EAGAIN, become kErrorGenFailure.
  return kErrorGenFailure;
}

uint32_t GetLastError() { return tLast.code; }

int GetLastErrno() { return tLast.err; }

void SetLastError(uint32_t code) { tLast = {code, ErrnoForCode(code)}; }

void SetLastErrorFromErrno(int err) { tLast = {WindowsErrorFromErrno(err), err}; }

KeepLastError::KeepLastError() : mCode(tLast.code), mErr(tLast.err) {}

KeepLastError::~KeepLastError() { tLast = {mCode, mErr}; }

std::string LastErrorText() {
  // A zero number gives the fixed success text, whatever errno is held.
  if (tLast.code == 0) return "The operation completed successfully.";
  char buf[512];
  // The GNU form may return a static text instead of filling buf.
  const char* text = strerror_r(tLast.err, buf, sizeof buf);
  return std::string(text).substr(0, 511);
}

} // namespace plat

void LogLastWindowsError() {
  // Number and text are joined without a space, so the line reads "WINDOWS ERROR: (5)" followed
  // directly by EACCES's text.
  std::string line = "WINDOWS ERROR: (" + std::to_string(plat::GetLastError()) + ")" + plat::LastErrorText() + "\n";
  ConsoleHookPrint(0, nullptr, line.c_str());
}
