#pragma once
#include "core/LinkedList.h"
#include "core/Pool.h"
#include "core/String.h"

#include <cstdint>

class Scene;

// One named, numbered layer of a scene's camera stack. Scene start adds
// the scene's own layer (its name, 0); shutdown deletes every layer. The
// cameras a layer holds come with the camera work.
class CameraLayer : public ListNode<CameraLayer, 0> {
public:
  CameraLayer() = default;
  CameraLayer(const CameraLayer&) = delete;
  CameraLayer& operator=(const CameraLayer&) = delete;

  static Pool& GetPool() { return DeclareClassPool<CameraLayer>("CameraLayer", 16, 16); }
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  Scene* mpScene = nullptr;
  String mName;
  int32_t mPriority = 0;
};
