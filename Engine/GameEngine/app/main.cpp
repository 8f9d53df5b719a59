#include "core/Console.h"
#include "core/Heap.h"
#include "core/String.h"
#include "core/Thread.h"
#include "core/Timer.h"

#include <unistd.h>

int main(int, char**) {
  InitMainThread();
  // The console comes first, so every later line (the allocators' too)
  // reaches it; it echoes to stderr.
  ConsoleBase console;
  ConsoleBase::SetInstance(&console);
  FrameClock::MarkStartTime();

  console << "Quillon engine starting\n";
  console << "Heap budget: " << Heap::GetBudget() / (1024u * 1024u) << " MB\n";
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) console << "Game folder: " << cwd << "\n";
  console << "Core runtime initialised; nothing more to run yet.\n";
  console << "Engine shut down.\n";
  ConsoleBase::SetInstance(nullptr);
  return 0;
}
