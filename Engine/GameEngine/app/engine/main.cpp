#include "Platform/MessageBox/MessageBox.h"
#include "Platform/Process/Process.h"
#include "Platform/Time/Clock.h"
#include "Platform/Window/AppServices.h"
#include "Platform/Window/HeadlessDisplay.h"
#include "app/ProcessState.h"
#include "app/engine/Lifecycle.h"

#include <cstdlib>
#include <cstring>
#include <string>

// The program entry. The engine takes no command-line options: the
// arguments become the command text, which the application main clears
// before the game body runs.
int main(int argc, char** argv) {
  std::string commandText;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandText += ' ';
    commandText += argv[i];
  }

  plat::LinuxProcess process;
  const std::string path = process.ExecutablePath();
  // One copy per executable file name; a path without a folder skips it.
  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos && process.LockSingleInstance(path.substr(slash + 1)) == plat::InstanceLock::kHeld)
    return 0;
  if (!plat::IsDirect3DPresent()) {
    plat::StderrMessageBox().Show("Quillon Games", "Please install Direct3D.\n");
    return 0;
  }

  // A headless run the launcher drives: the frame cap, and time that
  // advances one display refresh per pass, so every run comes out the same.
  if (const char* frames = std::getenv("ENGINE_HEADLESS_FRAMES")) {
    SetHeadlessFrameLimit(uint32_t(std::strtoul(frames, nullptr, 10)));
    static plat::SteppedClockSource clock;
    plat::SetClockSource(&clock);
    plat::HeadlessDisplay::SetSteppedClock(&clock);
  }
  SetHeadlessInputPath(std::getenv("ENGINE_HEADLESS_INPUT"));
  SetExecutablePath(path.c_str());
  ApplicationMain(commandText.c_str());
}
