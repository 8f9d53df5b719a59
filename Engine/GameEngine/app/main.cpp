#include "core/Console.h"
#include "core/Heap.h"
#include "core/String.h"
#include "core/Thread.h"
#include "core/Timer.h"
#include "meta/EngineTypeRegistration.h"
#include "meta/MetaClassDescription.h"
#include "meta/PropertySet.h"
#include "resource/ObjCacheMgr.h"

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

  {
    // Until the engine's initialisation sequence exists: the resource
    // cache, the preferences set, then the engine's types.
    ObjCacheMgr cache;
    Handle<PropertySet> prefs = PropertySet::FindOrCreate(String("prefs.prop"));
    RegisterEngineTypes();
    console << "Engine types registered.\n";
  }

  console << "Engine shut down.\n";
  // The type descriptions go last.
  MetaClassDescription::ShutdownAll();
  ConsoleBase::SetInstance(nullptr);
  return 0;
}
