// The mesh render object: its keys, set-up, bounds, preparation, light
// groups, selection overlay and the look-ups the script functions use.
#include "render/objects/mesh/RenderObject_Mesh.h"

#include "animation/SkeletonInstance.h"
#include "animation/values/AnimatedValue.h"
#include "core/Rect.h"
#include "core/runtime/Callbacks.h"
#include "core/runtime/ComputedValue.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaClassDescription.h"
#include "meta/propertyset/PropertySet.h"
#include "meta/propertyset/PropertySetFile.h"
#include "render/device/RenderDevice.h"
#include "render/objects/mesh/ShadowMapPass.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/modules/AfterEffect.h"
#include "scene/modules/Camera.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

using Mesh = RenderObject_Mesh;
using StringMap = Map<String, String>;
using SymbolMap = Map<Symbol, Symbol>;

// One key of the module: its text, its binding (null: no setter) and the
// template's default.
struct KeyRow {
  // The key's text, also turned into the Symbol that the default and the callback are stored
  // under.
  const char* mpName;
  // Builds the callback that SetAgent registers for this key; each call allocates a new bound
  // method object.
  FunctionBase* (*mpMake)(Mesh* mesh);
  void (*mpDefault)(PropertySet& props, const Symbol& key);
};

// Wraps Setter as a one-argument method object bound to the given mesh and allocated with new; T
// is the key's value type.
template <class T, auto Setter>
FunctionBase* Bind(Mesh* mesh) {
  return new Method1<Mesh, T, Ptr<Mesh>>(mesh, Setter);
}

// Takes the value by reference, so the temporary that the row lambdas build lives through the
// call.
template <class T>
void Default(PropertySet& props, const Symbol& key, const T& value) {
  props.SetKeyValue(key, &value, true);
}

// KEY builds one row from the setter binding and a lambda that writes type{defaults}; with no
// default arguments the value is value-initialised, for example an empty handle or an empty map.
#define KEY(name, type, setter, ...)                                                                           \
  KeyRow {                                                                                                     \
    name, &Bind<type, setter>, [](PropertySet& p, const Symbol& k) { Default<type>(p, k, type{__VA_ARGS__}); } \
  }
// NO_SETTER rows put a default into the template but register no callback, so changing them on an
// agent calls nothing in this object.
#define NO_SETTER(name, type, ...)                                                                 \
  KeyRow {                                                                                         \
    name, nullptr, [](PropertySet& p, const Symbol& k) { Default<type>(p, k, type{__VA_ARGS__}); } \
  }

// The table drives CreateModuleProps, GetKeyNames and SetAgent alike, so adding a row adds the
// key's default, its name and its callback together; GetKeyNames returns the names in this order.
const KeyRow kKeys[] = {
    KEY("D3D Mesh", Handle<D3DMesh>, &Mesh::SetD3DMesh),
    KEY("D3D Mesh List", DCArray<Handle<D3DMesh>>, &Mesh::SetD3DMeshList),
    KEY("Camera Facing", bool, &Mesh::SetBool<&Mesh::mbCameraFacing>, false),
    KEY("Camera Facing Type", CameraFacingTypes, &Mesh::SetCameraFacingType, 0),
    KEY("Render Global Scale", float, &Mesh::SetFloat<&Mesh::mObjectScale>, 1.0f),
    KEY("Render Axis Scale", Vector3, &Mesh::SetAxisScale, 1.0f, 1.0f, 1.0f),
    KEY("Render Layer", int32_t, &Mesh::SetRenderLayerKey, 0),
    KEY("Render Depth Test", bool, &Mesh::SetBool<&Mesh::mbZTest>, true),
    KEY("Render Depth Write", bool, &Mesh::SetBool<&Mesh::mbZWrite>, true),
    KEY("Render Depth Write Alpha", bool, &Mesh::SetBool<&Mesh::mbZWriteAlpha>, false),
    KEY("Render 3D Alpha", bool, &Mesh::SetBool<&Mesh::mbZ3DAlpha>, false),
    KEY("Render Texture Overrides", StringMap, &Mesh::SetTextureOverrides),
    KEY("Render LightMap Overrides", StringMap, &Mesh::SetLightMapOverrides),
    KEY("Render Lighting Groups", SymbolMap, &Mesh::SetLightGroups),
    KEY("Render Constant Alpha", float, &Mesh::SetConstantAlpha, -1.0f),
    KEY("Render Constant Alpha Multiply", float, (&Mesh::SetFloatFlagged<&Mesh::mAlphaMultiply, 1>), 1.0f),
    KEY("Render Color Write", bool, &Mesh::SetBool<&Mesh::mbColorWrite>, true),
    KEY("Render Force As Alpha", bool, &Mesh::SetForceAsAlpha, false),
    KEY("Render Depth Test Function", ZTestFunction, &Mesh::SetZFunc, 4),
    KEY("Render Share Skeleton With Agent", String, &Mesh::SetSharedSkeletonAgent),
    KEY("Render Cull", bool, &Mesh::SetBool<&Mesh::mbCulling>, true),
    KEY("Cast Shadow", bool, &Mesh::SetBool<&Mesh::mbCastShadows>, false),
    KEY("High Quality Shadow", bool, &Mesh::SetBool<&Mesh::mbHighQualityShadow>, false),
    KEY("Receive Shadows", bool, &Mesh::SetBool<&Mesh::mbReceiveShadowsNew>, true),
    KEY("Receive Shadow Intensity", float, (&Mesh::SetFloatFlagged<&Mesh::mRecShadowsIntensity, 1>), 1.0f),
    KEY("Motion Blur Enabled", bool, &Mesh::SetBool<&Mesh::mbMotionBlur>, true),
    KEY("Cast 2D Shadow", bool, &Mesh::SetBool<&Mesh::mbCast2DShadows>, false),
    KEY("Fog Override settings", bool, (&Mesh::SetBoolFlagged<&Mesh::mbFogOverride, 1>), false),
    KEY("Fog Mesh Enabled", bool, (&Mesh::SetBoolFlagged<&Mesh::mbFogMeshEnabled, 1>), false),
    KEY("Fog Mesh Color", Color, &Mesh::SetFogColor, 1.0f, 1.0f, 1.0f, 1.0f),
    KEY("Fog Mesh Near Plane", float, (&Mesh::SetFloatFlagged<&Mesh::mFogNearPlane, 1>), 1.0f),
    KEY("Fog Mesh Far Plane", float, (&Mesh::SetFloatFlagged<&Mesh::mFogFarPlane, 1>), 20.0f),
    KEY("Render FX Cartoon", bool, &Mesh::SetBool<&Mesh::mbFXCartoon>, false),
    KEY("Render Sorted Alpha", bool, &Mesh::SetBool<&Mesh::mbSortedAlpha>, false),
    KEY("Render Sorted Alpha Ref", float, &Mesh::SetFloat<&Mesh::mSortedAlphaRef>, 0.5f),
    KEY("Render Specular Fresnel", float, (&Mesh::SetFloatFlagged<&Mesh::mSpecularFresnel, 1>), 0.02777778f),
    KEY("Render FX Color Enabled", bool, &Mesh::SetBool<&Mesh::mbFXColorActive>, true),
    KEY("Render Emission Color", Color, &Mesh::SetEmissionColor, 0.0f, 0.0f, 0.0f, 0.0f),
    KEY("Render Color Correction", float, &Mesh::SetColorCorrection, 0.0f),
    KEY("Render Ambient Occlusion", float, (&Mesh::SetFloatFlagged<&Mesh::mAmbientOcclusion, 1>), 1.0f),
    KEY("Render Ambient Occlusion Lightmap", float, (&Mesh::SetFloatFlagged<&Mesh::mAmbientOcclusionLightmap, 1>),
        0.5f),
    KEY("Render Ambient Occlusion Falloff", float, (&Mesh::SetFloatFlagged<&Mesh::mAmbientOcclusionFalloff, 1>), 1.0f),
    KEY("Render Diffuse Color", Color, &Mesh::SetDiffuseColor, 1.0f, 1.0f, 1.0f, 1.0f),
    NO_SETTER("Render Vertex Shader", String),
    NO_SETTER("Render Pixel Shader", String),
    NO_SETTER("Render Receive Shadows Intensity", bool, false),
};
#undef KEY
#undef NO_SETTER

// A function-local static, built on first use and shared by every mesh; MoviePlayerUnlinkHook
// returns a reference to it so callers can set it or read it.
std::function<void(MoviePlayer*, Mesh::TextureInstance*)>& UnlinkHook() {
  static std::function<void(MoviePlayer*, Mesh::TextureInstance*)> hook;
  return hook;
}

// A handle "D3D Mesh List" can use: loaded, already marked present, or
// (never failed) present on disk.
bool IsUsable(const Handle<D3DMesh>& handle) {
  // Without handle info the handle names nothing and is skipped; a failed load rules a handle out
  // only when it is neither loaded nor flagged as existing.
  HandleObjectInfo* info = handle.GetHandleObjectInfo();
  if (!info) return false;
  if (info->IsLoaded() || (info->mFlags & HandleObjectInfo::kExists)) return true;
  return !info->IsFailed() && info->ExistsResource();
}

// Component-wise, so a box grows correctly from the inside-out starting box that UpdateBounds
// sets.
Vector3 Min(const Vector3& a, const Vector3& b) {
  return Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
}
Vector3 Max(const Vector3& a, const Vector3& b) {
  return Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}

// The delete entry of the function table; it deletes through the Mesh type so that the full
// destructor runs.
void DeleteMesh(void* object) { delete static_cast<Mesh*>(object); }

// Asked where the render-object part lies (a mesh object needs a scene to
// be made; a null one enters no list).
struct MeshProbe : Mesh {
  MeshProbe() : Mesh(nullptr) {}
};

// Operation 54 reaches the meshes the object draws.
int MeshObjectPassToHandles(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // Skips empty handles and passes each set handle on with the caller's user data; the result is
  // always eMetaOpDone.
  static_cast<Mesh*>(object)->ForEachMeshInstance([&](Mesh::MeshInstance& instance) {
    if (!instance.mhD3DMesh.IsEmpty()) handle_meta::Operation54(&instance.mhD3DMesh, nullptr, nullptr, userData);
  });
  return eMetaOpDone;
}
// Runs the destructor in place without freeing the memory, unlike DeleteMesh.
void DestroyMesh(void* object) { static_cast<Mesh*>(object)->~Mesh(); }

} // namespace

// Made only by the renderable module, for its agent's scene: the
// description makes none.
void RenderObject_Mesh::InitMetaClassDescription(MetaClassDescription& d) {
  // Delete frees the object and destroy only runs its destructor, while construct and copy do
  // nothing; the first and last entries are left null.
  static constexpr MetaClassFunctionTable kFunctions{nullptr,          &DeleteMesh,  &MetaConstructNothing,
                                                     &MetaCopyNothing, &DestroyMesh, nullptr};
  // 37 entries, matching the rows passed below: the base member plus 36 fields. A row added below
  // needs this count raised.
  static constinit MetaMemberDescription sMembers[37]{};
  static constinit MetaOperationDescription sOperations[1]{};
  d.mpFunctions = &kFunctions;
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<Mesh, RenderObjectInterface, MeshProbe>("Baseclass_RenderObjectInterface"),
                  META_MEMBER(Mesh, mBaseMeshInstance),
                  META_MEMBER(Mesh, mMeshInstanceList),
                  META_MEMBER(Mesh, mbDraw),
                  META_MEMBER(Mesh, mbCameraFacing),
                  META_MEMBER(Mesh, mCamFacingType),
                  META_MEMBER(Mesh, mbZTest),
                  META_MEMBER(Mesh, mbZWrite),
                  META_MEMBER(Mesh, mbZWriteAlpha),
                  META_MEMBER(Mesh, mbZ3DAlpha),
                  META_MEMBER(Mesh, mZFunc),
                  META_MEMBER(Mesh, mbColorWrite),
                  META_MEMBER(Mesh, mbCulling),
                  META_MEMBER(Mesh, mbShowNormals),
                  META_MEMBER(Mesh, mbShowTangents),
                  META_MEMBER(Mesh, mbShowBounds),
                  META_MEMBER(Mesh, mObjectScale),
                  META_MEMBER(Mesh, mAxisScale),
                  META_MEMBER(Mesh, mSharedSkeletonAgentName),
                  META_MEMBER(Mesh, mbShareSkeleton),
                  META_MEMBER(Mesh, mbPreparedToDraw),
                  META_MEMBER(Mesh, mbCastShadows),
                  META_MEMBER(Mesh, mbReceiveShadowsNew),
                  META_MEMBER(Mesh, mbCast2DShadows),
                  META_MEMBER(Mesh, mRecShadowsIntensity),
                  META_MEMBER(Mesh, mbConstantAlpha),
                  META_MEMBER(Mesh, mAlphaStreamValue),
                  META_MEMBER(Mesh, mAlphaMultiply),
                  META_MEMBER(Mesh, mbForceAsAlpha),
                  META_MEMBER(Mesh, mbHasGlow),
                  META_MEMBER(Mesh, mbHasAlpha),
                  META_MEMBER(Mesh, mSpecularFresnel),
                  META_MEMBER(Mesh, mbFXColorActive),
                  META_MEMBER(Mesh, mConstantEmission),
                  META_MEMBER(Mesh, mDiffuseColor),
                  META_MEMBER(Mesh, mLightGroupInstances),
                  META_MEMBER(Mesh, mLightGroups)});
  // Only PassToHandles is overridden, so handle passes reach the meshes through
  // MeshObjectPassToHandles.
  InstallMetaOperations(d, sOperations, {{eMetaOperation_PassToHandles, &MeshObjectPassToHandles}});
}

// The eight texture arrays are one array by kind; the description names
// each at its place.
void RenderObject_Mesh::MeshInstance::InitMetaClassDescription(MetaClassDescription& d) {
  using Instance = MeshInstance;
  // The offset is the start of the array block plus kind times the size of one array; for example,
  // the kind with value 2 lies two DCArray sizes past mTextureLists.
  const auto textures = [](const char* name, int kind) {
    return MetaMemberRow{name,
                         int32_t(offsetof(Instance, mTextureLists) + size_t(kind) * sizeof(DCArray<TextureInstance>)),
                         GetMetaClassDescription<DCArray<TextureInstance>>};
  };
  // 17 rows: five plain members, the eight texture arrays and four more members.
  static constinit MetaMemberDescription sMembers[17]{};
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(Instance, mhD3DMesh), META_MEMBER(Instance, mhSceneProperties),
       META_MEMBER(Instance, mBoundingSphere), META_MEMBER(Instance, mBoundingBox),
       META_MEMBER(Instance, mTriangleSets), textures("mTextureInstances", eKindDiffuse),
       textures("mLightMapTextureInstances", eKindLightMap), textures("mDetailTextureInstances", eKindDetail),
       textures("mDetailBumpTextureInstances", eKindDetailBump), textures("mNormalTextureInstances", eKindNormal),
       textures("mSpecularTextureInstances", eKindSpecular), textures("mEnvTextureInstances", eKindEnvironment),
       textures("mSSSTextureInstances", eKindSSS), META_MEMBER(Instance, mVertexAnimationInstances),
       META_MEMBER(Instance, mbDeformable), META_MEMBER(Instance, mbTriangleSetSkinning),
       META_MEMBER(Instance, mbVisible)});
}

RenderObject_Mesh::RenderObject_Mesh(Scene* scene) : RenderObjectInterface(scene) {}

// The instances are released before the list is cleared.
RenderObject_Mesh::~RenderObject_Mesh() {
  ReleaseMeshInstance(mBaseMeshInstance);
  for (MeshInstance& instance : mMeshInstanceList) ReleaseMeshInstance(instance);
  mMeshInstanceList.Clear();
  // The callbacks registered in SetAgent are removed before mhKeyProps is cleared, so that key
  // changes stop reaching this object.
  if (PropertySet* props = AgentProps()) props->RemoveAllCallbacks(this);
  mhKeyProps.Clear();
  // Each light group instance is detached from its group first, because groups link them by
  // address.
  for (LightGroupInstance& instance : mLightGroupInstances) instance.Detach();
  mLightGroupInstances.Clear();
}

std::function<void(MoviePlayer*, RenderObject_Mesh::TextureInstance*)>& RenderObject_Mesh::MoviePlayerUnlinkHook() {
  return UnlinkHook();
}

// ---- set-up

void RenderObject_Mesh::SetupAgentModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  // Only agents whose modules include this template get a mesh, and it is attached under the empty
  // symbol, which is where GetForAgent looks.
  if (!agent || !AgentModules::HasModule(*agent, moduleTemplate)) return;
  Node* node = agent->GetNode();
  if (!node) return;
  auto* object = new RenderObject_Mesh(agent->GetScene());
  // SetAgent runs before AddObjData, so the key callbacks are registered and called before the
  // node takes the object.
  object->SetAgent(agent.Get());
  node->AddObjData(object, Symbol());
}

void RenderObject_Mesh::CreateModuleProps(PropertySet& props) {
  // Each row writes its default under its name, so the template holds every key, with a setter or
  // without one.
  for (const KeyRow& row : kKeys) row.mpDefault(props, Symbol(row.mpName));
}

bool RenderObject_Mesh::CreateModuleProps() {
  // The same defaults, written into the module template file named by kTemplateName.
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}

const char* const* RenderObject_Mesh::GetKeyNames(int& count) {
  // Built once on the first call from the table; the returned pointer stays valid for the life of
  // the program.
  static const auto names = [] {
    std::array<const char*, std::size(kKeys)> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = kKeys[i].mpName;
    return out;
  }();
  count = int(names.size());
  return names.data();
}

void RenderObject_Mesh::SetAgent(Agent* agent) {
  RenderObjectInterface::SetAgent(agent);
  if (!agent) return;
  // The node listener is added first; then each key with a setter gets its callback, and
  // CallAllCallbacks is invoked with this object right after registering.
  if (Node* node = agent->GetNode()) node->AddListener(this);
  mhKeyProps = agent->GetAgentProps();
  PropertySet* props = AgentProps();
  if (!props) return;
  for (const KeyRow& row : kKeys)
    if (row.mpMake) props->AddKeyCallback(Symbol(row.mpName), row.mpMake(this));
  props->CallAllCallbacks(this);
}

RenderObject_Mesh* RenderObject_Mesh::GetForAgent(Agent* agent) {
  Node* node = agent ? agent->GetNode() : nullptr;
  // Null for a null agent, for an agent without a node, or for a node with no mesh object under
  // the empty symbol.
  return node ? node->GetObjData<RenderObject_Mesh>(Symbol(), false) : nullptr;
}

void RenderObject_Mesh::InstallHooks() {
  // The module row hook plus three scene hooks and the shadow pass's hooks; RemoveHooks clears
  // each of these, so the two lists must match.
  AgentModules::RegisterHook(AgentModules::eRowRenderable, &RenderObject_Mesh::SetupAgentModule);
  SceneHooks& hooks = Scene::Hooks();
  hooks.mPrepareMeshObject = [](Agent& agent) {
    if (RenderObject_Mesh* mesh = GetForAgent(&agent)) mesh->PrepareToDraw();
  };
  hooks.mRebuildMeshData = [](Agent& agent) {
    RenderObject_Mesh* mesh = GetForAgent(&agent);
    if (!mesh) return;
    // Setting an empty handle first gets past the equality check in SetD3DMesh, so setting the
    // kept handle again releases the base instance and marks the object for preparing; an already
    // empty mesh returns early from both calls.
    Handle<D3DMesh> kept = mesh->GetD3DMesh();
    Handle<D3DMesh> none;
    mesh->SetD3DMesh(none);
    mesh->SetD3DMesh(kept);
  };
  hooks.mHasAlphaBlendedTexture = [](Agent& agent) {
    RenderObject_Mesh* mesh = GetForAgent(&agent);
    return mesh && mesh->HasAlphaBlendedTexture();
  };
  ShadowMapPass::InstallHooks();
}

void RenderObject_Mesh::RemoveHooks() {
  AgentModules::RegisterHook(AgentModules::eRowRenderable, nullptr);
  SceneHooks& hooks = Scene::Hooks();
  hooks.mPrepareMeshObject = nullptr;
  hooks.mRebuildMeshData = nullptr;
  hooks.mHasAlphaBlendedTexture = nullptr;
  ShadowMapPass::RemoveHooks();
}

// ---- key setters

void RenderObject_Mesh::SetD3DMesh(Handle<D3DMesh>& mesh) {
  // An equal handle changes nothing, so a repeated callback with the same value keeps the built
  // instance.
  if (mesh == mBaseMeshInstance.mhD3DMesh) return;
  ReleaseMeshInstance(mBaseMeshInstance);
  mBaseMeshInstance.mhD3DMesh = mesh;
  // UpdateBounds skips unbuilt instances, so until PrepareToDraw builds the new mesh the bounds
  // cover only the built ones.
  UpdateBounds();
  mbPreparedToDraw = false;
}

void RenderObject_Mesh::SetD3DMeshList(DCArray<Handle<D3DMesh>>& list) {
  // Unusable handles are dropped, so there can be fewer instances than handles; for example, three
  // handles with one failed give two instances.
  std::vector<Handle<D3DMesh>> usable;
  for (int32_t i = 0; i < list.GetSize(); ++i)
    if (IsUsable(list[i])) usable.push_back(list[i]);
  // The instances stay when there are as many as usable handles and the
  // list names each one's mesh (usable now or not).
  if (usable.size() == size_t(mMeshInstanceList.size())) {
    // Example: instances for A and B, and the list [A, B, C] with C unusable: two usable handles,
    // both instances named, so nothing changes. With the list [A, C] and C usable, the sizes match
    // but B is not named, so the list is remade.
    bool same = true;
    for (const MeshInstance& instance : mMeshInstanceList)
      same = same &&
             std::any_of(list.begin(), list.end(), [&](const Handle<D3DMesh>& h) { return h == instance.mhD3DMesh; });
    if (same) return;
  }
  for (MeshInstance& instance : mMeshInstanceList) ReleaseMeshInstance(instance);
  // Every instance is released (nothing is bound to its address) before the
  // list is remade.
  RemakeArray(mMeshInstanceList, int32_t(usable.size()));
  // The instances are filled in usable order; PrepareToDraw builds them later.
  for (int32_t i = 0; i < mMeshInstanceList.size(); ++i) mMeshInstanceList[i].mhD3DMesh = usable[size_t(i)];
  UpdateBounds();
  mbPreparedToDraw = false;
}

void RenderObject_Mesh::SetTextureOverrides(Map<String, String>* overrides) {
  if (overrides) ApplyOverrides(*overrides, false);
}

void RenderObject_Mesh::SetLightMapOverrides(Map<String, String>* overrides) {
  if (overrides) ApplyOverrides(*overrides, true);
}

void RenderObject_Mesh::ApplyOverrides(const Map<String, String>& overrides, bool lightMaps) {
  // Before preparing there is nothing to override: preparing runs the keys
  // again once the instances exist.
  if (!mbPreparedToDraw) return;
  ForEachMeshInstance([&](MeshInstance& mi) {
    // First every slot not marked as overridden is reset to its base texture and shown, so an
    // entry dropped from the map is undone.
    DCArray<TextureInstance>& slots = mi.Textures(lightMaps ? eKindLightMap : eKindDiffuse);
    if (lightMaps) {
      D3DMesh* mesh = mi.mhD3DMesh.IsEmpty() ? nullptr : mi.mhD3DMesh.GetObject();
      if (!mesh) return;
      // Light-map slots are reset from the mesh's own list, paired by index, only when the counts
      // agree; otherwise they keep their current textures.
      if (mesh->mLightmapTextures.GetSize() == slots.size())
        for (int32_t i = 0; i < slots.size(); ++i) {
          if (slots[i].mbTextureOverridden) continue;
          slots[i].SetCurrentTexture(Handle<Z7Texture>(mesh->mLightmapTextures[i].mName.GetObjectName()));
          slots[i].mbHidden = false;
        }
    } else {
      for (TextureInstance& slot : slots) {
        if (slot.mbTextureOverridden) continue;
        slot.SetCurrentTexture(slot.mhTexture);
        slot.mbHidden = false;
      }
    }
    // Per entry, only the first matching slot of each instance is changed.
    for (const auto& [overrideName, replacement] : overrides) {
      // A structured binding cannot be captured by the lambda below under
      // every compiler the engine builds with; a plain reference can.
      const String& name = overrideName;
      const Symbol key(name);
      auto found = std::find_if(slots.begin(), slots.end(), [&](const TextureInstance& slot) {
        // Light-map slots match on their current texture's name, ignoring case; diffuse slots
        // match on their texture name symbol.
        return lightMaps ? slot.mhCurrentTexture.GetObjectName().EqualsNoCase(name) : slot.mTextureName == key;
      });
      if (found == slots.end()) continue;
      // An empty replacement hides the slot in place of swapping its texture.
      if (replacement.empty()) {
        found->mbHidden = true;
        found->mbTextureOverridden = false;
        continue;
      }
      Handle<Z7Texture> texture(replacement);
      // A replacement that does not resolve to a texture object is ignored, and the slot keeps its
      // reset texture.
      if (!texture.GetObject()) continue;
      found->SetCurrentTexture(texture);
      found->mbTextureOverridden = false;
    }
  });
}

void RenderObject_Mesh::SetLightGroups(Map<Symbol, Symbol>* groups) {
  if (!groups) return;
  // The same size with the same pairs in order means no change; otherwise the map is copied and
  // the object is marked for preparing, which rebuilds the light group instances.
  if (groups->size() == mLightGroups.size() && std::equal(groups->begin(), groups->end(), mLightGroups.begin())) return;
  mLightGroups = *groups;
  mbPreparedToDraw = false;
}

void RenderObject_Mesh::SetSharedSkeletonAgent(String* name) {
  if (!name) return;
  // An empty name turns sharing off and clears the stored name, so GetSkeletonInstance falls back
  // to the object's own agent.
  mbShareSkeleton = !name->empty();
  mSharedSkeletonAgentName = mbShareSkeleton ? *name : String();
}

void RenderObject_Mesh::SetConstantAlpha(float value) {
  // Any negative value, such as the key's default of -1, turns constant alpha off and stores -1,
  // so a later value of 0 or more counts as a change.
  if (value < 0.0f) {
    mbConstantAlpha = false;
    mAlphaStreamValue = -1.0f;
    return;
  }
  if (value == mAlphaStreamValue) return;
  mAlphaStreamValue = value;
  mbConstantAlpha = true;
  SetUpdateFlags(1);
  mbZWrite = true;
}

void RenderObject_Mesh::SetForceAsAlpha(bool value) {
  mbForceAsAlpha = value;
  // Turning force-as-alpha off leaves mbZWrite as it is; only switching it on sets it.
  if (value) mbZWrite = true;
}

void RenderObject_Mesh::SetFogColor(Color* color) {
  if (!color || SameColor(*color, mFogColor)) return;
  mFogColor = *color;
  SetUpdateFlags(1);
}

void RenderObject_Mesh::SetEmissionColor(Color* color) {
  if (!color) return;
  // Only red, green and blue are compared and copied; the alpha holds the colour correction that
  // SetColorCorrection sets, and that raises the same flag 4.
  if (color->r == mConstantEmission.r && color->g == mConstantEmission.g && color->b == mConstantEmission.b) return;
  CopyRgb(*color, mConstantEmission);
  SetUpdateFlags(4);
}

void RenderObject_Mesh::SetDiffuseColor(Color* color) {
  // Compared with all four components while alpha stays 1: a colour with
  // another alpha raises the flag every time.
  if (!color || SameColor(*color, mDiffuseColor)) return;
  CopyRgb(*color, mDiffuseColor);
  SetUpdateFlags(4);
}

void RenderObject_Mesh::SetColorCorrection(float value) {
  // An exact float comparison, so any change, however small, raises flag 4.
  if (value == mConstantEmission.a) return;
  mConstantEmission.a = value;
  SetUpdateFlags(4);
}

// ---- bounds and preparation

void RenderObject_Mesh::UpdateBounds() {
  // The largest finite float: the box starts inside out, with min at +max and max at -max, so the
  // first built instance's box replaces it.
  constexpr float kMax = 3.4028235e38f;
  mbAnyDeformable = mbAnyTriangleSetSkinning = false;
  mObjectBoundingBox.mMin = Vector3(kMax, kMax, kMax);
  mObjectBoundingBox.mMax = Vector3(-kMax, -kMax, -kMax);
  mObjectBoundingSphere = Sphere();
  mDiffuseTextureInstanceCount = mLightMapTextureInstanceCount = 0;
  // Unbuilt instances add nothing; with none built the box stays inside out and both counts stay
  // zero.
  ForEachMeshInstance([this](MeshInstance& mi) {
    if (!mi.mbBuilt) return;
    mbAnyDeformable = mbAnyDeformable || mi.mbDeformable;
    mbAnyTriangleSetSkinning = mbAnyTriangleSetSkinning || mi.mbTriangleSetSkinning;
    mObjectBoundingBox.mMin = Min(mObjectBoundingBox.mMin, mi.mBoundingBox.mMin);
    mObjectBoundingBox.mMax = Max(mObjectBoundingBox.mMax, mi.mBoundingBox.mMax);
    Sphere merged;
    // Merge is also given a scratch sphere; its return value is what is kept.
    mObjectBoundingSphere = mObjectBoundingSphere.Merge(mi.mBoundingSphere, merged);
    mDiffuseTextureInstanceCount += mi.Textures(eKindDiffuse).size();
    mLightMapTextureInstanceCount += mi.Textures(eKindLightMap).size();
  });
  // 7 is 1|2|4: the bits 1 and 4 that the setters raise one at a time, plus bit 2.
  SetUpdateFlags(7);
}

void RenderObject_Mesh::PrepareToDraw() {
  // Set before building, so the key callbacks run below see the object as prepared (ApplyOverrides
  // then acts), and any nested PrepareToDraw returns at once.
  if (mbPreparedToDraw) return;
  mbPreparedToDraw = true;
  bool built = false;
  ForEachMeshInstance([&](MeshInstance& mi) {
    if (mi.mbBuilt) return;
    BuildMeshInstance(mi);
    built = built || mi.mbBuilt;
  });
  // Only when something was newly built are the bounds computed, all callbacks run so the keys
  // reach the new texture slots, and the bounds computed again.
  if (built) {
    UpdateBounds();
    if (PropertySet* props = AgentProps()) props->CallAllCallbacks(this);
    UpdateBounds();
  }
  // Light groups are rebuilt even when nothing new was built, for example after SetLightGroups
  // alone cleared the prepared flag.
  BuildLightGroupInstances();
}

void RenderObject_Mesh::BuildLightGroupInstances() {
  for (LightGroupInstance& instance : mLightGroupInstances) instance.Detach();
  mLightGroupInstances.Clear();
  // Room for every group the map can name plus "default": the instances
  // are linked into their groups by address, so the block never moves.
  mLightGroupInstances.GrowTo(int32_t(mLightGroups.size()) + 1);
  const Symbol defaultGroup("default");
  ForEachMeshInstance([&](MeshInstance& mi) {
    DCArray<TextureInstance>& diffuse = mi.Textures(eKindDiffuse);
    for (TextureInstance& texture : diffuse) {
      // A diffuse texture named in the map goes to the mapped group; any other goes to "default".
      const auto mapped = mLightGroups.find(Symbol(texture.mhTexture.GetObjectName()));
      const Symbol group = mapped == mLightGroups.end() ? defaultGroup : mapped->second;
      texture.mLightingGroup = group;
      auto found = std::find_if(mLightGroupInstances.begin(), mLightGroupInstances.end(),
                                [&](const LightGroupInstance& instance) { return instance.mGroupName == group; });
      if (found == mLightGroupInstances.end()) {
        // There is at most one instance per distinct mapped group plus "default", never more than
        // the map's size plus one, so the room reserved above holds them all.
        mLightGroupInstances.Append(LightGroupInstance());
        LightGroupInstance& instance = mLightGroupInstances[mLightGroupInstances.size() - 1];
        instance.mGroupName = group;
        // A new instance starts from its first texture's box and an empty sphere; each texture of
        // the group, the first included, is then merged in.
        instance.mBoundingBox = texture.mBoundingBox;
        instance.mBoundingSphere = Sphere();
        if (mpScene) instance.SetGroup(mpScene->GetLightGroup(group, true));
        found = mLightGroupInstances.end() - 1;
      }
      // The group's position in mLightGroupInstances, which the triangle sets copy below.
      texture.mLightGroupIndex = int32_t(found - mLightGroupInstances.begin());
      found->mBoundingBox.mMin = Min(found->mBoundingBox.mMin, texture.mBoundingBox.mMin);
      found->mBoundingBox.mMax = Max(found->mBoundingBox.mMax, texture.mBoundingBox.mMax);
      Sphere merged;
      found->mBoundingSphere = found->mBoundingSphere.Merge(texture.mBoundingSphere, merged);
    }
    // An index past the mesh's list counts as no texture, as a negative one
    // does.
    for (TriangleSetInstance& set : mi.mTriangleSets) {
      const int32_t index = set.mDiffuseTextureIndex;
      // Example: a triangle set with diffuse index 2, in an instance with two diffuse slots, gets
      // -1.
      set.mLightGroupInstanceIndex = index >= 0 && index < diffuse.size() ? diffuse[index].mLightGroupIndex : -1;
    }
  });
}

SkeletonInstance* RenderObject_Mesh::GetSkeletonInstance() {
  Agent* agent = mpAgent;
  // When sharing, the agent is looked up by the stored name; an unknown name gives null, and so no
  // skeleton.
  if (mbShareSkeleton) agent = Agent::FindAgent(Symbol(mSharedSkeletonAgentName));
  Node* node = agent ? agent->GetNode() : nullptr;
  return node ? node->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr;
}

bool RenderObject_Mesh::DrawSelection() {
  static const Symbol kMin("Extents Min"), kMax("Extents Max");
  // Each missing piece (agent, scene, selectable after-effect, either extent key, view camera)
  // returns false and draws nothing.
  if (!mpAgent || !mpScene) return false;
  Node* node = mpAgent->GetNode();
  AfterEffect* effect = node ? node->GetObjData<AfterEffect>(Symbol(), false) : nullptr;
  if (!effect || !effect->mSelectable) return false;
  PropertySet* props = AgentProps();
  Vector3 lo, hi;
  if (!props || !props->GetKeyValue(kMin, lo, 1) || !props->GetKeyValue(kMax, hi, 1)) return false;
  Camera* camera = mpScene->GetViewCamera();
  if (!camera) return false;
  const Transform world = mpAgent->GetWorldTransform();
  float minX = 9999.0f, minY = 9999.0f, maxX = -9999.0f, maxY = -9999.0f;
  for (int corner = 0; corner < 8; ++corner) {
    // Bits 0, 1 and 2 of corner pick hi or lo for x, y and z, so the eight values cover every box
    // corner; for example, corner 5 is (hi.x, lo.y, hi.z).
    const Vector3 local((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z);
    const Vector3 projected = camera->WorldPosToViewportPos(world.ToWorld(local));
    // Any corner at or behind the camera (z not above 0, NaN included) cancels the overlay.
    if (!(projected.z > 0.0f)) return false;
    minX = std::min(minX, projected.x), maxX = std::max(maxX, projected.x);
    minY = std::min(minY, projected.y), maxY = std::max(maxY, projected.y);
  }
  Rect viewport;
  RenderDevice::GetViewportRect(viewport);
  const float width = float(viewport.Width()), height = float(viewport.Height());
  // The projected positions are fractions of the viewport; for example, width 1280 with minX 0.25
  // gives x0 320. The sizes are truncated ends minus truncated starts.
  const int32_t x0 = int32_t(width * minX), y0 = int32_t(height * minY);
  const int32_t w = int32_t(width * maxX) - x0, h = int32_t(height * maxY) - y0;
  // An empty or inverted rectangle draws nothing.
  if (w <= 0 || h <= 0) return false;
  RenderDevice::DrawDimSelection(float(x0), float(y0), float(w), float(h));
  return true;
}

// ---- look-ups of the script functions

template <class Match>
RenderObject_Mesh::TextureInstance* RenderObject_Mesh::FindDiffuse(Match match) {
  // Prepares first so that the diffuse slots exist; the first match in visiting order wins.
  PrepareToDraw();
  TextureInstance* found = nullptr;
  ForEachMeshInstance([&](MeshInstance& mi) {
    for (TextureInstance& instance : mi.Textures(eKindDiffuse))
      if (!found && match(instance)) found = &instance;
  });
  return found;
}

RenderObject_Mesh::TextureInstance* RenderObject_Mesh::FindTextureInstance(const HandleBase& texture) {
  return FindDiffuse([&](const TextureInstance& t) { return t.mhCurrentTexture == texture; });
}

RenderObject_Mesh::TextureInstance* RenderObject_Mesh::FindTextureInstanceByName(const Symbol& name) {
  return FindDiffuse([&](const TextureInstance& t) { return t.mTextureName == name; });
}

namespace {
RenderObject_Mesh::TextureInstance* NthOfKind(RenderObject_Mesh& mesh, int kind, int32_t index) {
  RenderObject_Mesh::TextureInstance* found = nullptr;
  if (index < 0) return nullptr;
  // The index runs across the instances as one list: with sizes 3 and 4, index 5 lands at slot 2
  // of the second instance, and past the total it gives null.
  mesh.ForEachMeshInstance([&](RenderObject_Mesh::MeshInstance& mi) {
    DCArray<RenderObject_Mesh::TextureInstance>& list = mi.Textures(kind);
    if (found) return;
    if (index < list.size()) found = &list[index];
    else index -= list.size();
  });
  return found;
}
} // namespace

int32_t RenderObject_Mesh::GetTextureInstanceCount() {
  PrepareToDraw();
  // The count that UpdateBounds summed over built instances, which is why it prepares first.
  return mDiffuseTextureInstanceCount;
}

RenderObject_Mesh::TextureInstance* RenderObject_Mesh::GetTextureInstance(int32_t index) {
  PrepareToDraw();
  return NthOfKind(*this, eKindDiffuse, index);
}

int32_t RenderObject_Mesh::GetLightMapTextureInstanceCount() {
  PrepareToDraw();
  return mLightMapTextureInstanceCount;
}

RenderObject_Mesh::TextureInstance* RenderObject_Mesh::GetLightMapTextureInstance(int32_t index) {
  PrepareToDraw();
  return NthOfKind(*this, eKindLightMap, index);
}

float RenderObject_Mesh::GetAverageAlpha() {
  // Each mesh's average is weighted by its vertex count; for example, 100 vertices at 0.5 and 300
  // at 1.0 give (50 + 300) / 400 = 0.875.
  double sum = 0.0;
  int64_t count = 0;
  ForEachMeshInstance([&](MeshInstance& mi) {
    D3DMesh* mesh = mi.mhD3DMesh.IsEmpty() ? nullptr : mi.mhD3DMesh.GetObject();
    if (!mesh) return;
    const int32_t n = mesh->GetVertexCount();
    if (n <= 0) return;
    sum += double(n) * double(mesh->GetAverageVertexAlpha());
    count += n;
  });
  // No vertices at all: nothing is faded, so everything counts as opaque.
  return count > 0 ? float(sum / double(count)) : 1.0f;
}

void RenderObject_Mesh::AdjustAlpha(const Vector3& localPoint, float radius, float amount) {
  ForEachMeshInstance([&](MeshInstance& mi) {
    D3DMesh* mesh = mi.mhD3DMesh.IsEmpty() ? nullptr : mi.mhD3DMesh.GetObject();
    if (!mesh) return;
    // A missing stream is made first (all 1.0), as the average does.
    if (!mesh->mpVertexAlphaBuffer) mesh->CreateVertexAlphaBuffer();
    mesh->FadeVertexAlphaInSphere(localPoint, radius, amount);
  });
}

bool RenderObject_Mesh::HasAlphaBlendedTexture() {
  // Forced alpha answers true without scanning.
  if (mbForceAsAlpha) return true;
  // Once mbAlphaBlendScanned is set, the cached answer is returned without a new scan.
  if (!mbAlphaBlendScanned) {
    mbAlphaBlendScanned = true;
    ForEachMeshInstance([this](MeshInstance& mi) {
      D3DMesh* mesh = mi.mhD3DMesh.IsEmpty() ? nullptr : mi.mhD3DMesh.GetObject();
      if (!mesh) return;
      for (int32_t i = 0; i < mesh->mTriangleSets.GetSize(); ++i)
        if (mesh->mTriangleSets[i].mAlphaMode == RenderDevice::kBlendAlpha) mbHasAlphaBlendTriangleSet = true;
    });
  }
  return mbHasAlphaBlendTriangleSet;
}

String RenderObject_Mesh::SampleStringValue(AnimationValueInterfaceBase* value, const String& fallback, float time) {
  if (!value) return fallback;
  ComputedValue<String> out;
  value->ComputeValue(&out, time, kDefaultContributions.data());
  // The sampled string is used only when its contribution is at least 0.5; for example, a
  // contribution of 0.3 returns fallback.
  return out.mContribution >= 0.5f ? out.mValue : fallback;
}
