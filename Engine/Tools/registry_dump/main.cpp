// Runs the engine's type registration and prints every description's
// normalised name, type hash and version CRC, sorted by name ("--shape":
// the whole registry in order instead).
#include "RegistryDump.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "core/runtime/Console.h"
#include "meta/MetaClassDescription.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  InitMainThread();
  ConsoleBase console;
  ConsoleBase::SetInstance(&console);
  RegisterEngineTypes();
  const bool shape = argc > 1 && std::strcmp(argv[1], "--shape") == 0;
  const std::string text = shape ? DumpRegistryShape() : DumpRegistryVersions();
  std::fwrite(text.data(), 1, text.size(), stdout);
  MetaClassDescription::ShutdownAll();
  ConsoleBase::SetInstance(nullptr);
  return 0;
}
