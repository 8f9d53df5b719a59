#include "core/StandInCalls.h"
#include "render/device/RenderResources.h"

using standin::Record;

// The quads and the constant-one stream are the vertex-buffer work's; until
// then each step records itself.
namespace StaticResources {
void CreateStaticQuads() { Record("StaticResources::CreateStaticQuads"); }
void CreateConstantOneStream() { Record("StaticResources::CreateConstantOneStream"); }
void Release() { Record("StaticResources::Release"); }
} // namespace StaticResources
