#pragma once
// A scene's shadow maps. Each frame the first visible scene finds its
// shadow-casting mesh objects and its switched-on shadow lights (types 3
// and 4), pairs each light with the casters of the light group the caster
// lights itself by, aims one light camera of the light at each caster and
// draws that caster alone into a square target of its own (eight at most,
// sharing one depth buffer). The pairs persist between frames and are
// rebuilt only when the casters or lights change; the targets go back to
// their pool at the end of every frame. The shadow culling mode, the shadow
// parameters of the receivers and the shadow-map blur after effects read the
// pairs through the hooks InstallHooks fills. Main thread only.
#include "core/Geometry.h"
#include "core/Map.h"
#include "core/String.h"
#include "render/mesh/D3DMesh.h"
#include "scene/SceneHooks.h"

#include <cstdint>
#include <vector>

class Camera;
class LightInstance;
class RenderObjectInterface;
class RenderObject_Mesh;
class Scene;
class Z7RenderTarget;
class Z7ZBuffer;

// One shadow light with its casters and, as far as the eight targets go,
// one shadow map per caster in caster order.
struct Z7ShadowLight {
  static constexpr char kMetaTypeName[] = "struct Z7ShadowLight";
  static void InitMetaClassDescription(MetaClassDescription& d);

  LightInstance* mpLight = nullptr;
  std::vector<RenderObject_Mesh*> mCasters;
  std::vector<Z7RenderTarget*> mShadowMaps;
};

// The shadow-light map names its entries by the light's text form (its
// agent's name), which a pointer key does not have by itself.
template <>
String Map<LightInstance*, Z7ShadowLight>::GetElementName(int index);
template <>
String Map<LightInstance*, Z7ShadowLight>::GetIteratorName(void* iterator);

class ShadowMapPass : public SceneShadowPass {
public:
  static constexpr int32_t kMaxShadowMaps = 8;

  explicit ShadowMapPass(Scene* scene);
  ShadowMapPass(const ShadowMapPass&) = delete;
  ShadowMapPass& operator=(const ShadowMapPass&) = delete;

  // The frame's work: casters and lights checked, light cameras placed,
  // targets assigned, the depth buffer taken, the maps drawn. True when
  // shadow maps were drawn.
  bool Render();
  bool RenderShadowMaps() override { return Render(); }
  // Every target back to its pool, then the depth buffer; true when the
  // depth buffer was in use.
  bool ReleaseShadowTargets() override;
  void ForgetLight(LightInstance* light) override;

  // Each true when the list it filled is not empty.
  bool GetShadowLights(std::vector<LightInstance*>& list) const;
  bool GetShadowTargets(std::vector<Z7RenderTarget*>& list) const;
  bool GetCasters(LightInstance* light, std::vector<RenderObject_Mesh*>& list) const;

  // The steps of Render, each false when the frame draws no shadow maps.
  bool CollectCastersAndLights();
  bool RebuildShadowLights();
  bool PlaceLightCameras();
  bool AssignShadowTargets();
  bool DrawShadowMaps();
  // The caster's object sphere placed in the world (by its skeleton's root
  // when it has one), its radius grown by the largest scale component (and
  // by 1.3 more when that is not exactly 1).
  static Sphere GetCasterSphere(RenderObject_Mesh& caster);

  // The scene's pass, or null.
  static ShadowMapPass* ForScene(Scene* scene);
  // The shadow culling mode's two answers: whether any light camera of the
  // scene's shadow lights sees the object, and (writing every tested light
  // camera's flag) the part.
  static bool IsObjectInShadowView(RenderObjectInterface* object);
  static bool IsPartInShadowView(RenderObjectInterface* object, const D3DMesh::TriangleSet* part);

  // Fills the scene's shadow-pass maker, the shadow culling and the render
  // device's shadow-caster view and shadow-map input; RemoveHooks empties
  // them.
  static void InstallHooks();
  static void RemoveHooks();

  Map<LightInstance*, Z7ShadowLight> mShadowLights;
  std::vector<RenderObject_Mesh*> mCasters;
  std::vector<LightInstance*> mLights;
  std::vector<Z7RenderTarget*> mShadowTargets;
  Z7ZBuffer* mpDepthBuffer = nullptr;
  int32_t mShadowMapSize = 512;
  Scene* mpScene = nullptr;

private:
  // The check's lists, kept so that the frame allocates nothing.
  std::vector<RenderObject_Mesh*> mFoundCasters;
  std::vector<LightInstance*> mFoundLights;
};
