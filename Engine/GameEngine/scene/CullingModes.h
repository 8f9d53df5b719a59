#pragma once
// Whether a render object (or one part of its mesh) can be seen by a camera,
// asked while gathering: the camera's frustum (kind 0), everything (kind 1),
// or the light cameras of the scene's shadow-casting lights (kind 2). Each
// mode is one shared object without state. Main thread only.
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "render/mesh/D3DMesh.h"

#include <functional>

class Camera;
class RenderObjectInterface;

class Z7CullingModeInterface {
public:
  virtual ~Z7CullingModeInterface() = default;
  virtual bool IsPartVisible(RenderObjectInterface* object, const D3DMesh::TriangleSet* part, Camera* camera) = 0;
  virtual bool IsObjectVisible(RenderObjectInterface* object, Camera* camera) = 0;
};

// The camera's frustum; without a camera everything is visible.
class Z7CullingModeDefault : public Z7CullingModeInterface {
public:
  bool IsPartVisible(RenderObjectInterface* object, const D3DMesh::TriangleSet* part, Camera* camera) override;
  bool IsObjectVisible(RenderObjectInterface* object, Camera* camera) override;
};

class Z7CullingModeNone : public Z7CullingModeInterface {
public:
  bool IsPartVisible(RenderObjectInterface*, const D3DMesh::TriangleSet*, Camera*) override { return true; }
  bool IsObjectVisible(RenderObjectInterface*, Camera*) override { return true; }
};

// The shadow maps' mode. Until the shadow work fills CullingHooks, no light
// casts a shadow, so no light camera sees anything.
class Z7CullingModeShadows : public Z7CullingModeInterface {
public:
  bool IsPartVisible(RenderObjectInterface* object, const D3DMesh::TriangleSet* part, Camera* camera) override;
  bool IsObjectVisible(RenderObjectInterface* object, Camera* camera) override;
};

// Kind 0, 1 or 2; null for any other kind.
Z7CullingModeInterface* GetCullingMode(int kind);

// The object's scale vector: its object scale times its axis scale.
Vector3 GetCullingScale(RenderObjectInterface& object);
// The part's sphere under the scale: the part's bounding sphere, its centre
// moved to the middle of the scaled box unless the scale is unit (squared
// distance to (1, 1, 1) below 1e-8); the radius stays.
Sphere GetCullingPartSphere(const D3DMesh::TriangleSet& part, const Vector3& scale);

// What the culling needs of the layers above the scene, filled at start-up.
struct CullingHooks {
  // A deformable mesh placed by its skeleton: when the object is a mesh
  // render object whose loaded base mesh is deformable and whose agent's
  // skeleton instance has a "root" joint, the root's world transform
  // composed with the inverse of the joint's reference transform. False
  // otherwise (the agent's node places the box).
  std::function<bool(RenderObjectInterface& object, Transform& out)> mSkeletonRootTransform;
  // The shadow culling's two questions (the shadow work); empty answers
  // false.
  std::function<bool(RenderObjectInterface*, const D3DMesh::TriangleSet*, Camera*)> mShadowPartVisible;
  std::function<bool(RenderObjectInterface*, Camera*)> mShadowObjectVisible;
};
CullingHooks& GetCullingHooks();
