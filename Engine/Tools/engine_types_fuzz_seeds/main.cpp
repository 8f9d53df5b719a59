// Writes the seed corpus of the engine-type fuzz target: for every type of
// its list, the stream of a new value and of a filled one where the type
// holds anything, each behind the type's selector byte.
//
//   engine_types_fuzz_seeds <folder>
#include "EngineTypeFuzzTypes.h"
#include "app/types/EngineTypeRegistration.h"
#include "meta/MetaStream.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/FileInterface.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Gives containers and tracks some content through their interface.
void Fill(void* object, MetaClassDescription* type) {
  if (!(type->mFlags & MetaFlag_Container)) return;
  auto* container =
      static_cast<ContainerInterface*>(type->CastToBaseClass(object, GetMetaClassDescription<ContainerInterface>()));
  if (!container || container->IsKeyed()) return;
  container->AddElement(0, nullptr, nullptr, nullptr);
  container->AddElement(1, nullptr, nullptr, nullptr);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: engine_types_fuzz_seeds <folder>\n");
    return 2;
  }
  RegisterEngineTypes();
  ObjCacheMgr cache;
  for (size_t i = 0; i < fuzztypes::TypeCount(); ++i) {
    MetaClassDescription* type = fuzztypes::TypeAt(i);
    void* object = type->New();
    if (!object) continue; // pending types; the fuzz target skips them too
    for (int filled = 0; filled < 2; ++filled) {
      if (filled) Fill(object, type);
      const std::string stream = std::string(1, char(i)) + WriteRootToBytes(object, type);
      const std::string path = std::string(argv[1]) + "/" + std::to_string(i) + (filled ? "-filled" : "-new");
      std::ofstream(path, std::ios::binary) << stream;
      // A stream cut in half, for the short-read paths.
      std::ofstream(path + "-cut", std::ios::binary) << stream.substr(0, stream.size() / 2 + 1);
    }
    type->Delete(object);
  }
  return 0;
}
