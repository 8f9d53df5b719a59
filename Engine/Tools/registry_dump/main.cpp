// Runs the engine's type registration and prints the registry (the registry
// oracle test compares it with Engine/Tests/oracles/registry_oracle.py).
// Usage: kUsage below.
#include "RegistryDump.h"
#include "ToolMain.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "core/runtime/Console.h"
#include "meta/MetaClassDescription.h"

#include <cstdio>

namespace {

const char kUsage[] =
    "usage: registry_dump [--shape]\n"
    "\n"
    "Prints each registered type's normalised name, type hash and version CRC,\n"
    "sorted by name; with --shape, everything registration decides, in registry\n"
    "order.\n";

// Registration needs the main thread set up and a console instance installed first, so those steps
// come before RegisterEngineTypes.
int Main(const toolmain::Args& args) {
  toolmain::ExpectCount(args, 0);
  const bool shape = args.Has("--shape");
  InitMainThread();
  ConsoleBase console;
  ConsoleBase::SetInstance(&console);
  RegisterEngineTypes();
  const std::string text = shape ? DumpRegistryShape() : DumpRegistryVersions();
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Descriptions are shut down while the console is still installed; the instance is cleared
  // before the local console goes out of scope.
  MetaClassDescription::ShutdownAll();
  ConsoleBase::SetInstance(nullptr);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  // Only "--shape" is declared as an option; no positional arguments are accepted.
  return toolmain::Run(argc, argv, {.mpName = "registry_dump", .mpUsage = kUsage, .mOptions = {{"--shape"}}}, &Main);
}
