#include "core/Heap.h"
#include "core/String.h"
#include "core/Thread.h"
#include "Platform/Debug/DebugOutput.h"

#include <unistd.h>

namespace {
void Say(const String& line) { plat::DebugOutput((line + "\n").c_str()); }
} // namespace

int main(int, char**) {
  InitMainThread();
  Say("Quillon engine starting");
  Say(String("Heap budget: ") + String(Heap::GetBudget() / (1024u * 1024u)) + " MB");

  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) Say(String("Game folder: ") + cwd);
  Say("Core runtime initialised; nothing more to run yet.");
  Say("Engine shut down.");
  return 0;
}
