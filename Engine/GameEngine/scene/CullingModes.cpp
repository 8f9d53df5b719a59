/*
 * Decides whether render objects and mesh parts fall inside a camera's view. The default mode
 * scales the part's bounding sphere or the object's box by object scale times axis scale, places
 * it by the agent node's world transform (for objects, by the skeleton-root hook when that
 * answers), and asks the camera's frustum tests. The none mode passes everything, and the shadow
 * mode defers to the shared hooks, answering false while they are empty. GetCullingMode hands out
 * one static instance per kind.
 */
#include "scene/CullingModes.h"

#include "render/objects/RenderObjectInterface.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"

namespace {

// The agent's node's world transform, brought up to date; identity without
// a node.
Transform AgentWorld(RenderObjectInterface& object) {
  Node* node = object.mpAgent ? object.mpAgent->GetNode() : nullptr;
  return node ? node->GetGlobalTransform() : Transform();
}

} // namespace

CullingHooks& GetCullingHooks() {
  static CullingHooks hooks;
  return hooks;
}

// Example: object scale 2 with axis scale (1, 1, 0.5) gives (2, 2, 1).
Vector3 GetCullingScale(RenderObjectInterface& object) {
  const float scale = object.GetObjectScale();
  const Vector3 axis = object.GetAxisScale();
  return Vector3(scale * axis.x, scale * axis.y, scale * axis.z);
}

Sphere GetCullingPartSphere(const D3DMesh::TriangleSet& part, const Vector3& scale) {
  Sphere sphere = part.mBoundingSphere;
  const float dx = scale.x - 1.0f, dy = scale.y - 1.0f, dz = scale.z - 1.0f;
  // A unit scale keeps the stored sphere. Otherwise, for box (-1, 0, 0)..(3, 2, 2) under scale (2,
  // 1, 1), the centre becomes (2, 1, 1) while the radius is kept.
  if (dx * dx + dy * dy + dz * dz >= 1e-8f) {
    const Vector3& lo = part.mBoundingBox.mMin;
    const Vector3& hi = part.mBoundingBox.mMax;
    sphere.mCenter = Vector3((lo.x * scale.x + hi.x * scale.x) * 0.5f, (lo.y * scale.y + hi.y * scale.y) * 0.5f,
                             (lo.z * scale.z + hi.z * scale.z) * 0.5f);
  }
  return sphere;
}

bool Z7CullingModeDefault::IsPartVisible(RenderObjectInterface* object, const D3DMesh::TriangleSet* part,
                                         Camera* camera) {
  // Without a camera everything is visible; with one, a null object or part is not.
  if (!camera) return true;
  if (!object || !part) return false;
  const Vector3 scale = GetCullingScale(*object);
  const Sphere sphere = GetCullingPartSphere(*part, scale);
  Transform transform = AgentWorld(*object);
  // The part's local offset is rotated into the agent's frame before being added, and its rotation
  // is applied after the agent's.
  if (part->mbHasLocalTransform) {
    transform.mTrans = transform.mTrans + transform.mRot.Rotate(part->mLocalTransform.mTrans);
    transform.mRot = transform.mRot * part->mLocalTransform.mRot;
  }
  return camera->IsSphereInFrustum(sphere, transform, scale);
}

bool Z7CullingModeDefault::IsObjectVisible(RenderObjectInterface* object, Camera* camera) {
  if (!camera) return true;
  const BoundingBox* box = object ? object->GetBoundingBox() : nullptr;
  if (!box) return false;
  const Vector3 d = box->mMin - box->mMax;
  // A box of no size holds nothing to draw.
  if (d.x * d.x + d.y * d.y + d.z * d.z < 1e-8f) return false;
  const Vector3 scale = GetCullingScale(*object);
  Transform transform;
  const auto& root = GetCullingHooks().mSkeletonRootTransform;
  // An absent hook, or one answering false, falls back to the agent node's transform.
  if (!root || !root(*object, transform)) transform = AgentWorld(*object);
  return camera->IsBoxInFrustum(*box, transform, scale);
}

bool Z7CullingModeShadows::IsPartVisible(RenderObjectInterface* object, const D3DMesh::TriangleSet* part,
                                         Camera* camera) {
  const auto& hook = GetCullingHooks().mShadowPartVisible;
  return hook && hook(object, part, camera);
}

bool Z7CullingModeShadows::IsObjectVisible(RenderObjectInterface* object, Camera* camera) {
  const auto& hook = GetCullingHooks().mShadowObjectVisible;
  return hook && hook(object, camera);
}

// Each kind maps to one static mode shared by all callers.
Z7CullingModeInterface* GetCullingMode(int kind) {
  static Z7CullingModeDefault sDefault;
  static Z7CullingModeNone sNone;
  static Z7CullingModeShadows sShadows;
  switch (kind) {
    case 0: return &sDefault;
    case 1: return &sNone;
    case 2: return &sShadows;
    default: return nullptr;
  }
}
