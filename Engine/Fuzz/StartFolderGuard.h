#pragma once
// Held for one input by a fuzz target that can make a disk folder current
// (DirectoryWin32::Activate moves the process's working directory, as the
// game needs): puts back the working directory the run was started in.
// libFuzzer and the replay driver read the corpus, and libFuzzer writes what
// it finds, by the paths they were given, relative to that folder; a moved
// one would make every input after the first unreadable.
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

class StartFolderGuard {
public:
  StartFolderGuard() { StartFolder(); }
  ~StartFolderGuard() {
    if (StartFolder() < 0 || ::fchdir(StartFolder()) != 0) std::abort();
  }
  StartFolderGuard(const StartFolderGuard&) = delete;
  StartFolderGuard& operator=(const StartFolderGuard&) = delete;

private:
  // Opened at the first input, before anything moved; kept for the run.
  static int StartFolder() {
    static const int sFolder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return sFolder;
  }
};
