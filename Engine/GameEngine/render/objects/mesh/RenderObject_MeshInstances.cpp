// The mesh render object's per-mesh and per-texture records: building them
// from a mesh, their keys, the texture-change listener and releasing them.
#include "animation/values/AnimatedValue.h"
#include "core/runtime/Callbacks.h"
#include "meta/propertyset/PropertySet.h"
#include "render/device/StaticQuads.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7VertexArray.h"
#include "render/device/Z7VertexBuffer.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "scene/agent/Agent.h"

#include <utility>

using TextureInstance = RenderObject_Mesh::TextureInstance;
using MeshInstance = RenderObject_Mesh::MeshInstance;

namespace {

// The listeners a texture instance puts on the texture it draws and a mesh
// instance on its mesh.
using TextureListener = Method1<TextureInstance, Z7Texture, Ptr<TextureInstance>>;
using MeshListener = Method1<MeshInstance, D3DMesh, Ptr<MeshInstance>>;

// Moves an array's block (the target's old one goes to the source).
template <class T>
void SwapArrays(DCArray<T>& a, DCArray<T>& b) {
  // Only the three block fields trade places, so no element is copied, moved or destroyed and
  // every record keeps its address, which matters because key callbacks and listeners are bound to
  // those addresses.
  std::swap(a.mpStorage, b.mpStorage);
  std::swap(a.mSize, b.mSize);
  std::swap(a.mCapacity, b.mCapacity);
}

// Does nothing when no mesh is listened to. The probe is built the same way ListenToMesh builds
// its listener, so RemoveFirstEqual can find and remove that entry from the mesh's destroy
// callbacks.
void StopListeningToMesh(MeshInstance& mi) {
  if (!mi.mpListenedMesh) return;
  const MeshListener probe(&mi, &MeshInstance::OnMeshChanged);
  mi.mpListenedMesh->mDestroyCallbacks.RemoveFirstEqual(probe);
  mi.mpListenedMesh = nullptr;
}

// Pushes a fresh listener each call, so callers stop listening first. BuildVertexArrays and the
// move assignment call StopListeningToMesh before this, which keeps an instance on at most one
// mesh list. Recording the mesh is what lets StopListeningToMesh remove it later.
void ListenToMesh(MeshInstance& mi, D3DMesh& mesh) {
  mesh.mDestroyCallbacks.PushFront(new MeshListener(&mi, &MeshInstance::OnMeshChanged));
  mi.mpListenedMesh = &mesh;
}

// One per-texture key: its suffix, the kinds that have it and its binding.
struct TextureKeyRow {
  const char* mpSuffix;
  uint32_t mKinds; // bit per texture kind
  // Makes a new callback bound to the given record; RegisterKeys hands it straight to the property
  // set with that record's address inside.
  FunctionBase* (*mpMake)(TextureInstance* instance);
};

// The low eight bits with the light-map bit cleared, so a row using it is registered for every
// kind whose bit lies in those eight except the light map.
constexpr uint32_t kAllButLightMap = 0xFF & ~(1u << RenderObject_Mesh::eKindLightMap);
constexpr uint32_t kDiffuseDetail = (1u << RenderObject_Mesh::eKindDiffuse) | (1u << RenderObject_Mesh::eKindDetail);
constexpr uint32_t kBumps = (1u << RenderObject_Mesh::eKindNormal) | (1u << RenderObject_Mesh::eKindDetailBump);
constexpr uint32_t kDiffuse = 1u << RenderObject_Mesh::eKindDiffuse;

// One instantiation per member and flag pair gives each FLOAT_KEY row a plain function pointer of
// mpMake's type. Its callback calls the SetFloat specialised on that member and flag.
template <float TextureInstance::*Member, uint32_t Flag>
FunctionBase* BindFloat(TextureInstance* instance) {
  return new Method1<TextureInstance, float, Ptr<TextureInstance>>(instance, &TextureInstance::SetFloat<Member, Flag>);
}

#define FLOAT_KEY(suffix, kinds, member, flag) \
  TextureKeyRow { suffix, kinds, &BindFloat<&TextureInstance::member, flag> }

// RegisterKeys checks every row and registers the ones whose mask holds the texture's kind, under
// entry.GetPropertyKey(suffix). With the kind bits inside the low eight, a diffuse texture takes
// 23 rows (all but Bump Scale), a detail texture 15 (Texture plus the 14 alpha and UV rows) and a
// normal map two (Texture and Bump Scale).
const TextureKeyRow kTextureKeys[] = {
    {"Texture", kAllButLightMap,
     [](TextureInstance* t) -> FunctionBase* {
       return new Method1<TextureInstance, Handle<Z7Texture>, Ptr<TextureInstance>>(t, &TextureInstance::SetTexture);
     }},
    FLOAT_KEY("Alpha", kDiffuseDetail, mAlpha, 1),
    FLOAT_KEY("Move U", kDiffuseDetail, mMoveU, 2),
    FLOAT_KEY("Move V", kDiffuseDetail, mMoveV, 2),
    FLOAT_KEY("Scale U", kDiffuseDetail, mScaleU, 2),
    FLOAT_KEY("Scale V", kDiffuseDetail, mScaleV, 2),
    FLOAT_KEY("Scale Origin U", kDiffuseDetail, mScaleOriginU, 2),
    FLOAT_KEY("Scale Origin V", kDiffuseDetail, mScaleOriginV, 2),
    FLOAT_KEY("Shear U", kDiffuseDetail, mShearU, 2),
    FLOAT_KEY("Shear V", kDiffuseDetail, mShearV, 2),
    FLOAT_KEY("Shear Origin U", kDiffuseDetail, mShearOriginU, 2),
    FLOAT_KEY("Shear Origin V", kDiffuseDetail, mShearOriginV, 2),
    FLOAT_KEY("Rotate Origin U", kDiffuseDetail, mRotateOriginU, 2),
    FLOAT_KEY("Rotate Origin V", kDiffuseDetail, mRotateOriginV, 2),
    FLOAT_KEY("Rotate", kDiffuseDetail, mRotate, 2),
    FLOAT_KEY("Bump Scale", kBumps, mBumpScale, 1),
    {"Alpha Mode", kDiffuse,
     [](TextureInstance* t) -> FunctionBase* {
       return new Method1<TextureInstance, BlendMode, Ptr<TextureInstance>>(t, &TextureInstance::SetAlphaMode);
     }},
    FLOAT_KEY("Alpha Ref", kDiffuse, mAlphaRef, 1),
    FLOAT_KEY("Glow Intensity", kDiffuse, mGlowIntensity, 1),
    FLOAT_KEY("Light Intensity", kDiffuse, mLightIntensity, 4),
    FLOAT_KEY("Light Intensity Diffuse", kDiffuse, mLightIntensityDiffuse, 4),
    FLOAT_KEY("Light Intensity Specular", kDiffuse, mLightIntensitySpecular, 4),
    {"Light Color Diffuse", kDiffuse,
     [](TextureInstance* t) -> FunctionBase* {
       return new Method1<TextureInstance, Color, Ptr<TextureInstance>>(t, &TextureInstance::SetLightColorDiffuse);
     }},
    {"Visible", kDiffuse,
     [](TextureInstance* t) -> FunctionBase* {
       return new Method1<TextureInstance, bool, Ptr<TextureInstance>>(t, &TextureInstance::SetVisible);
     }},
};
#undef FLOAT_KEY

// The mesh's texture list of a kind.
DCArray<D3DMesh::Texture>& MeshTextures(D3DMesh& mesh, int kind) {
  // Any kind not listed falls to the default, so eKindSSS and every unlisted value both get the
  // SSS list.
  switch (kind) {
    case RenderObject_Mesh::eKindDiffuse: return mesh.mDiffuseTextures;
    case RenderObject_Mesh::eKindLightMap: return mesh.mLightmapTextures;
    case RenderObject_Mesh::eKindNormal: return mesh.mBumpmapTextures;
    case RenderObject_Mesh::eKindEnvironment: return mesh.mEnvironmentTextures;
    case RenderObject_Mesh::eKindDetail: return mesh.mDetailTextures;
    case RenderObject_Mesh::eKindDetailBump: return mesh.mDetailBumpTextures;
    case RenderObject_Mesh::eKindSpecular: return mesh.mSpecularTextures;
    default: return mesh.mSSSTextures;
  }
}

// Every texture a triangle set draws with is loaded when its mesh instance
// is built, not at its first draw.
void LoadTriangleSetTextures(D3DMesh::TriangleSet& set) {
  using Set = D3DMesh::TriangleSet;
  // Walks eleven pointer-to-member handles on the set. Empty handles are skipped, and GetObject's
  // result is dropped because the call is made only to have the texture resident.
  for (Handle<Z7Texture> Set::*texture :
       {&Set::mhDiffuseMap, &Set::mhDetailMap, &Set::mhDetailBumpMap, &Set::mhLightMap, &Set::mhBumpMap, &Set::mhEnvMap,
        &Set::mhSpecularColorMap, &Set::mhAmbientMap, &Set::mhOutlineDiscontinuityMap, &Set::mhToonLightQuantized,
        &Set::mhSubsurfaceScateringMap})
    if (!(set.*texture).IsEmpty()) (set.*texture).GetObject();
}

// Attribute slots of the vertex layout.
constexpr int kPositionSlot = 0;
constexpr int kNormalSlot = 2;
// Checked with HasVertexAttribute and looked up by attribute in BuildVertexArrays; when the mesh
// has no stream here, the constant one-alpha stream takes its place.
constexpr int kAlphaSlot = 5;
// A mesh flag asking for the arrays that draw with the constant alpha of 1.
constexpr int32_t kOneAlphaArraysBit = 0x80000;

// Build and detach order of the texture kinds.
constexpr int kBuildOrder[] = {RenderObject_Mesh::eKindDiffuse,    RenderObject_Mesh::eKindDetail,
                               RenderObject_Mesh::eKindDetailBump, RenderObject_Mesh::eKindNormal,
                               RenderObject_Mesh::eKindSpecular,   RenderObject_Mesh::eKindEnvironment,
                               RenderObject_Mesh::eKindSSS,        RenderObject_Mesh::eKindLightMap};

} // namespace

// ---- texture instances

TextureInstance::TextureInstance(const TextureInstance& other) { *this = other; }

// Copies the settings but not the mixers. DeleteMixers frees this record's own mixers and leaves
// every slot null, so a copy starts with no animated values. It also needs no listener or
// movie-player bookkeeping, since neither is copied.
TextureInstance& TextureInstance::operator=(const TextureInstance& other) {
  if (this == &other) return *this;
  DeleteMixers();
  mhTexture = other.mhTexture;
  mTextureName = other.mTextureName;
  mLightingGroup = other.mLightingGroup;
  mLightGroupIndex = other.mLightGroupIndex;
  mbHidden = other.mbHidden;
  mbTextureOverridden = other.mbTextureOverridden;
  mRenderScale = other.mRenderScale;
  mAlphaMode = other.mAlphaMode;
  mMoveU = other.mMoveU, mMoveV = other.mMoveV;
  mScaleU = other.mScaleU, mScaleV = other.mScaleV;
  mScaleOriginU = other.mScaleOriginU, mScaleOriginV = other.mScaleOriginV;
  mShearU = other.mShearU, mShearV = other.mShearV;
  mShearOriginU = other.mShearOriginU, mShearOriginV = other.mShearOriginV;
  mRotate = other.mRotate;
  mRotateOriginU = other.mRotateOriginU, mRotateOriginV = other.mRotateOriginV;
  mAlpha = other.mAlpha;
  mAlphaRef = other.mAlphaRef;
  mGlowIntensity = other.mGlowIntensity;
  mBumpScale = other.mBumpScale;
  mLightIntensityDiffuse = other.mLightIntensityDiffuse;
  mLightIntensitySpecular = other.mLightIntensitySpecular;
  mLightIntensity = other.mLightIntensity;
  mLightColorDiffuse = other.mLightColorDiffuse;
  mBoundingSphere = other.mBoundingSphere;
  mBoundingBox = other.mBoundingBox;
  // The copy keeps the same owner, so its RaiseFlags calls reach the same render object.
  mpOwner = other.mpOwner;
  mTextureIndex = other.mTextureIndex;
  mhCurrentTexture = other.mhCurrentTexture;
  // Neither the listener nor the movie link is shared: each has one owner.
  return *this;
}

// Delegates to the move assignment, which in turn runs the copy assignment on this freshly made
// record.
TextureInstance::TextureInstance(TextureInstance&& other) noexcept { *this = std::move(other); }

// Takes the settings through the copy assignment, then the mixer pointers. The listener and movie
// link stay with the source, whose destructor unlinks them.
TextureInstance& TextureInstance::operator=(TextureInstance&& other) noexcept {
  if (this == &other) return *this;
  *this = static_cast<const TextureInstance&>(other);
  mAnimatedValues = other.mAnimatedValues;
  // Nulling the source's slots means only this record deletes those mixers.
  other.mAnimatedValues.fill(nullptr);
  return *this;
}

TextureInstance::~TextureInstance() {
  // A record is detached before it dies; a movie link left anyway (a record
  // destroyed without its mesh being released) is cut so the player never
  // calls back into freed memory.
  if (mpMoviePlayer)
    if (const auto& unlink = RenderObject_Mesh::MoviePlayerUnlinkHook()) unlink(mpMoviePlayer, this);
  // Takes this record off the texture's listener list, so that texture never calls back into a
  // destroyed record.
  StopListening();
  DeleteMixers();
}

// Each slot is nulled after its delete, so later calls, such as the destructor's after an
// assignment already ran it, delete nothing twice.
void TextureInstance::DeleteMixers() {
  for (AnimationValueInterfaceBase*& mixer : mAnimatedValues) {
    delete mixer;
    mixer = nullptr;
  }
}

// Once Detach clears mpOwner, every flag raised by key callbacks or texture changes is dropped.
void TextureInstance::RaiseFlags(uint32_t bits) {
  if (mpOwner) mpOwner->SetUpdateFlags(bits);
}

// Both handles start as the mesh entry's texture. mhTexture is the fallback SetTexture returns to
// when an override is removed, and mhCurrentTexture is what GetTexture resolves. The final
// GetObject loads the texture at build time.
void TextureInstance::Init(RenderObject_Mesh* owner, int32_t index, const D3DMesh::Texture& entry) {
  mpOwner = owner;
  mhCurrentTexture = entry.mName;
  mhTexture = entry.mName;
  mTextureName = Symbol(entry.mName.GetObjectName());
  mTextureIndex = index;
  mBoundingSphere = entry.mBoundingSphere;
  mBoundingBox = entry.mBoundingBox;
  mLightGroupIndex = -1;
  if (!mhCurrentTexture.IsEmpty()) mhCurrentTexture.GetObject();
}

// Each callback is bound to this record's address, which is why BuildMeshInstance sizes the array
// before any record registers.
void TextureInstance::RegisterKeys(int kind, const D3DMesh::Texture& entry, PropertySet& props) {
  for (const TextureKeyRow& row : kTextureKeys)
    if (row.mKinds & (1u << kind)) props.AddKeyCallback(entry.GetPropertyKey(row.mpSuffix), row.mpMake(this));
}

// A key value whose handle resolves to a texture overrides the mesh's own. A null value, or a
// handle that resolves to nothing, clears the override and returns to mhTexture. Either way
// SetCurrentTexture ignores a handle equal to the current one.
void TextureInstance::SetTexture(Handle<Z7Texture>* texture) {
  if (texture && texture->GetObject()) {
    mbTextureOverridden = true;
    SetCurrentTexture(*texture);
  } else {
    mbTextureOverridden = false;
    SetCurrentTexture(mhTexture);
  }
}

void TextureInstance::SetLightColorDiffuse(Color* color) {
  // A null value or an unchanged colour leaves the record alone and raises no flags.
  if (!color || SameColor(*color, mLightColorDiffuse)) return;
  CopyRgb(*color, mLightColorDiffuse);
  RaiseFlags(4);
}

// Same probe technique as StopListeningToMesh: a listener built like the one GetTexture pushed
// lets RemoveFirstEqual find that entry.
void TextureInstance::StopListening() {
  if (!mpListenedTexture) return;
  const TextureListener probe(this, &TextureInstance::OnTextureChanged);
  mpListenedTexture->mListeners.RemoveFirstEqual(probe);
  mpListenedTexture = nullptr;
}

// Dropping the listener on the old texture also empties the cached pointer, so the next GetTexture
// resolves the new handle and listens on that texture instead.
void TextureInstance::SetCurrentTexture(const Handle<Z7Texture>& texture) {
  if (texture == mhCurrentTexture) return;
  StopListening();
  mhCurrentTexture = texture;
  RaiseFlags(2);
}

// Resolves lazily. The first call after a change fetches the texture, pushes one listener and
// caches the pointer; later calls return the cache until OnTextureChanged or StopListening clears
// it.
Z7Texture* TextureInstance::GetTexture() {
  // The listener keeps the pointer honest: the texture fires its list when
  // it is reloaded, unloaded or destroyed, which clears it.
  if (mpListenedTexture) return mpListenedTexture;
  Z7Texture* texture = mhCurrentTexture.GetObject();
  // With no texture there is nothing to listen on, so nothing is cached and the next call tries
  // the handle again.
  if (!texture) return nullptr;
  texture->mListeners.PushFront(new TextureListener(this, &TextureInstance::OnTextureChanged));
  mpListenedTexture = texture;
  return texture;
}

// Clears the cached pointer so the next GetTexture resolves the handle afresh.
// PropagateUpdateFlags then spreads the raised flags into every triangle set of the owner.
void TextureInstance::OnTextureChanged(Z7Texture*) {
  mpListenedTexture = nullptr;
  RaiseFlags(2);
  if (mpOwner) mpOwner->PropagateUpdateFlags();
}

// Undoes everything that binds outside parties to this record: key callbacks, the texture listener
// and the movie link. It then clears the owner so later flag raises go nowhere; index -1 marks it
// as holding no mesh texture.
void TextureInstance::Detach(PropertySet* props) {
  if (props) props->RemoveAllCallbacks(this);
  StopListening();
  if (mpMoviePlayer) {
    if (const auto& unlink = RenderObject_Mesh::MoviePlayerUnlinkHook()) unlink(mpMoviePlayer, this);
    mpMoviePlayer = nullptr;
  }
  mpOwner = nullptr;
  mTextureIndex = -1;
}

// Setting the same player again raises nothing.
void TextureInstance::SetMoviePlayer(MoviePlayer* player) {
  if (player == mpMoviePlayer) return;
  mpMoviePlayer = player;
  RaiseFlags(2);
}

// Both mixers are taken and the source left null, so only one record ever deletes them.
RenderObject_Mesh::VertexAnimationInstance::VertexAnimationInstance(VertexAnimationInstance&& other) noexcept
    : mpPositionMixer(std::exchange(other.mpPositionMixer, nullptr)),
      mpNormalMixer(std::exchange(other.mpNormalMixer, nullptr)) {}

// Frees this record's mixers and copies none from other, so an assigned copy ends with no mixers.
RenderObject_Mesh::VertexAnimationInstance& RenderObject_Mesh::VertexAnimationInstance::operator=(
    const VertexAnimationInstance& other) {
  if (this == &other) return *this;
  delete std::exchange(mpPositionMixer, nullptr);
  delete std::exchange(mpNormalMixer, nullptr);
  return *this;
}

RenderObject_Mesh::VertexAnimationInstance& RenderObject_Mesh::VertexAnimationInstance::operator=(
    VertexAnimationInstance&& other) noexcept {
  if (this == &other) return *this;
  // The inner exchange empties the source; the outer one installs its mixer here and deletes the
  // one this record held.
  delete std::exchange(mpPositionMixer, std::exchange(other.mpPositionMixer, nullptr));
  delete std::exchange(mpNormalMixer, std::exchange(other.mpNormalMixer, nullptr));
  return *this;
}

RenderObject_Mesh::VertexAnimationInstance::~VertexAnimationInstance() {
  delete mpPositionMixer;
  delete mpNormalMixer;
}

// ---- mesh instance records

namespace {
// What a copy and a move both take: bounds, handles (each lock its own) and
// flags.
void CopyValues(MeshInstance& to, const MeshInstance& from) {
  to.mBoundingSphere = from.mBoundingSphere;
  to.mBoundingBox = from.mBoundingBox;
  to.mhD3DMesh = from.mhD3DMesh;
  to.mhSceneProperties = from.mhSceneProperties;
  to.mhMeshProperties = from.mhMeshProperties;
  to.mbPositionsAnimated = from.mbPositionsAnimated;
  to.mbNormalsAnimated = from.mbNormalsAnimated;
  to.mbDeformable = from.mbDeformable;
  to.mbTriangleSetSkinning = from.mbTriangleSetSkinning;
  to.mbBuilt = from.mbBuilt;
  to.mbVisible = from.mbVisible;
}
} // namespace

// Copies records and values only. Vertex buffers, vertex arrays and the mesh listener stay behind,
// so the arrays are marked dirty to be built anew for this instance.
void MeshInstance::CopyFrom(const MeshInstance& other) {
  CopyValues(*this, other);
  mTriangleSets = other.mTriangleSets;
  for (size_t kind = 0; kind < mTextureLists.size(); ++kind) mTextureLists[kind] = other.mTextureLists[kind];
  mVertexAnimationInstances = other.mVertexAnimationInstances;
  mbVertexArraysDirty = true;
}

MeshInstance& MeshInstance::operator=(const MeshInstance& other) {
  if (this == &other) return *this;
  // Frees this instance's arrays and animated buffers and leaves the mesh's list before the
  // other's values replace them.
  DeleteVertexData();
  CopyFrom(other);
  return *this;
}

// Whole blocks are swapped rather than copied, so texture records keep the addresses their key
// callbacks hold. Every owned pointer moves here with the source nulled, so only one side deletes
// each.
void MeshInstance::TakeFrom(MeshInstance& other) {
  CopyValues(*this, other);
  SwapArrays(mTriangleSets, other.mTriangleSets);
  for (size_t kind = 0; kind < mTextureLists.size(); ++kind) SwapArrays(mTextureLists[kind], other.mTextureLists[kind]);
  SwapArrays(mVertexAnimationInstances, other.mVertexAnimationInstances);
  mpAnimatedPositions = std::exchange(other.mpAnimatedPositions, nullptr);
  mpAnimatedNormals = std::exchange(other.mpAnimatedNormals, nullptr);
  mpVertexArray = std::exchange(other.mpVertexArray, nullptr);
  mpVertexArrayOneAlpha = std::exchange(other.mpVertexArrayOneAlpha, nullptr);
  mpAnimatedVertexArray = std::exchange(other.mpAnimatedVertexArray, nullptr);
  mpAnimatedVertexArrayOneAlpha = std::exchange(other.mpAnimatedVertexArrayOneAlpha, nullptr);
  // The mesh's list calls the instance at its new place.
  if (D3DMesh* mesh = other.mpListenedMesh) {
    StopListeningToMesh(other);
    ListenToMesh(*this, *mesh);
  }
  // The source is left dirty, since it now holds no vertex arrays.
  mbVertexArraysDirty = std::exchange(other.mbVertexArraysDirty, true);
}

MeshInstance& MeshInstance::operator=(MeshInstance&& other) noexcept {
  if (this == &other) return *this;
  // The target gives up its own mesh listener before TakeFrom may move the source's listener onto
  // it.
  StopListeningToMesh(*this);
  DeleteVertexData();
  // The old records go to the source, which destroys them.
  TakeFrom(other);
  return *this;
}

// Nulling each pointer after its delete lets BuildVertexArrays, OnMeshChanged and DeleteVertexData
// call this in any order.
void MeshInstance::DeleteVertexArrays() {
  for (Z7VertexArray** array :
       {&mpVertexArray, &mpVertexArrayOneAlpha, &mpAnimatedVertexArray, &mpAnimatedVertexArrayOneAlpha})
    delete std::exchange(*array, nullptr);
}

// Stops listening before deleting, so the mesh can no longer call back about arrays that are gone.
// The animated position and normal buffers are freed here too, unlike in DeleteVertexArrays.
void MeshInstance::DeleteVertexData() {
  StopListeningToMesh(*this);
  DeleteVertexArrays();
  delete std::exchange(mpAnimatedPositions, nullptr);
  delete std::exchange(mpAnimatedNormals, nullptr);
}

// The arrays were built from the mesh's own buffers, so they are dropped. The dirty flag has
// BuildVertexArrays make new ones before they are used.
void MeshInstance::OnMeshChanged(D3DMesh*) {
  // The list drops its callbacks after firing them.
  mpListenedMesh = nullptr;
  DeleteVertexArrays();
  mbVertexArraysDirty = true;
}

// ---- mesh instances

void RenderObject_Mesh::BuildMeshInstance(MeshInstance& mi) {
  // Already built instances are skipped; ReleaseMeshInstance clears the flag. When the mesh handle
  // does not resolve, the return below leaves mbBuilt false, so a later call tries again.
  if (mi.mbBuilt) return;
  mi.mbVertexArraysDirty = true;
  mi.mbVisible = true;
  D3DMesh* mesh = mi.mhD3DMesh.GetObject();
  // The agent's per-scene set: the mesh's own set becomes its parent.
  Handle<PropertySet> sceneProps = mpAgent ? mpAgent->FindMarkedRuntimeSet() : Handle<PropertySet>();
  PropertySet* props = AgentProps();
  mi.mhSceneProperties.SetObject(sceneProps.GetHandleObjectInfo());
  if (!mesh) return;
  // The effects follow the quality level chosen since the mesh loaded.
  mesh->RefreshEffects();
  mi.mbDeformable = mesh->mbDeformable;
  mi.mbTriangleSetSkinning = (mesh->mFlags.mFlags & D3DMesh::kRigidSkinningBit) != 0;
  mi.mBoundingSphere = mesh->mBoundingSphere;
  mi.mBoundingBox = mesh->mBoundingBox;
  mi.mhMeshProperties.SetObject(mesh->mhMeshProperties.GetHandleObjectInfo());
  // Linking the mesh's own set as a parent happens once: the HasParent check keeps repeated builds
  // from adding a duplicate.
  if (PropertySet* scene = sceneProps.GetObject())
    if (!mi.mhMeshProperties.IsEmpty() && !scene->HasParent(mi.mhMeshProperties, false))
      scene->AddParent(mi.mhMeshProperties, false);
  // The Visible key is bound to the instance's address; ReleaseMeshInstance removes it through
  // RemoveAllCallbacks(&mi).
  if (props)
    props->AddKeyCallback(mesh->GetPropertyKey("Visible"),
                          new Method1<MeshInstance, bool, Ptr<MeshInstance>>(&mi, &MeshInstance::SetVisible));
  mi.mTriangleSets.Clear();
  // Reserves room for every triangle set so the appends below fit without regrowing.
  mi.mTriangleSets.GrowTo(mesh->mTriangleSets.GetSize());
  for (int32_t i = 0; i < mesh->mTriangleSets.GetSize(); ++i) {
    D3DMesh::TriangleSet& set = mesh->mTriangleSets[i];
    TriangleSetInstance instance;
    instance.mDiffuseTextureIndex = set.mDiffuseTextureIndex;
    mi.mTriangleSets.Append(instance);
    LoadTriangleSetTextures(set);
  }
  // Each kind's records are remade from the mesh's list of that kind. Light-map textures get
  // records but no keys.
  for (int kind : kBuildOrder) {
    DCArray<D3DMesh::Texture>& list = MeshTextures(*mesh, kind);
    DCArray<TextureInstance>& instances = mi.Textures(kind);
    // Made at full size first: the records are bound to keys by address.
    RemakeArray(instances, list.GetSize());
    for (int32_t i = 0; i < list.GetSize(); ++i) {
      TextureInstance& instance = instances[i];
      instance.Init(this, i, list[i]);
      if (kind != eKindLightMap && props) instance.RegisterKeys(kind, list[i], *props);
    }
  }
  // One animation record per mesh vertex animation, made without mixers.
  RemakeArray(mi.mVertexAnimationInstances, mesh->mVertexAnimations.GetSize());
  // Blended vertices of the vertex animations, three floats each.
  if (mesh->mAnimatedVertexCount > 0) {
    const auto make = [&](int slot, int32_t stream) {
      auto* buffer = new Z7VertexBuffer;
      buffer->SetAttributeFormat(slot, 0, 3, eVTypeFloat);
      // 12 bytes per vertex is the three 4-byte floats of one position or normal.
      buffer->Create(mesh->mAnimatedVertexCount, 12, stream, Z7VertexBuffer::kUsageDynamic);
      return buffer;
    };
    // Any buffer from an earlier build is deleted as the new one replaces it.
    delete std::exchange(mi.mpAnimatedPositions, make(kPositionSlot, Z7VertexBuffer::kPositions));
    delete std::exchange(mi.mpAnimatedNormals, make(kNormalSlot, Z7VertexBuffer::kNormals));
  }
  mi.mbBuilt = true;
}

// Undoes BuildMeshInstance. The property handles are copied before being cleared so the parent
// link can still be removed, and textures are detached before their lists are cleared, so no
// callback or listener outlives its record.
void RenderObject_Mesh::ReleaseMeshInstance(MeshInstance& mi) {
  // The listener leaves the mesh with the arrays; the animated buffers go
  // too.
  mi.DeleteVertexData();
  PropertySet* props = AgentProps();
  const Handle<PropertySet> meshProps = mi.mhMeshProperties;
  const Handle<PropertySet> sceneProps = mi.mhSceneProperties;
  mi.mhMeshProperties.Clear();
  mi.mhSceneProperties.Clear();
  for (int kind : kBuildOrder)
    for (TextureInstance& instance : mi.Textures(kind)) instance.Detach(props);
  if (props) props->RemoveAllCallbacks(&mi);
  // The parent link is removed only when the mesh's set is still loaded and the scene set
  // resolves.
  if (!meshProps.IsEmpty() && meshProps.IsLoaded())
    if (PropertySet* scene = sceneProps.GetObject()) scene->RemoveParent(meshProps, 0);
  mi.mbDeformable = false;
  mi.mbTriangleSetSkinning = false;
  mi.mTriangleSets.Clear();
  mi.mVertexAnimationInstances.Clear();
  for (DCArray<TextureInstance>& list : mi.mTextureLists) list.Clear();
  // The mesh handle is cleared too, so the instance needs a new mesh before it is built again.
  mi.mhD3DMesh.Clear();
  mi.mbVertexArraysDirty = true;
  mi.mbBuilt = false;
}

// Rebuilds all four arrays from the mesh's current buffers. Listening on the mesh only at the end
// means any later mesh change or destruction drops these arrays and marks them dirty again.
void RenderObject_Mesh::BuildVertexArrays(MeshInstance& mi, D3DMesh& mesh) {
  StopListeningToMesh(mi);
  mi.DeleteVertexArrays();
  Z7VertexBuffer* const oneAlpha = StaticResources::GetConstantOneStream();
  auto* array = new Z7VertexArray;
  array->SetIndexBuffer(mesh.mpIndexBuffer);
  if (mesh.mpCombinedBuffer0) {
    // One interleaved buffer (its second half, when the mesh has one, adds
    // the attributes the first lacks).
    array->SetVertexBuffer(mesh.mpCombinedBuffer0);
    array->SetVertexBuffer(mesh.mpCombinedBuffer1);
    // A mesh without an alpha attribute draws with the constant one-alpha stream.
    if (!mesh.HasVertexAttribute(kAlphaSlot)) array->SetVertexBuffer(oneAlpha);
  } else {
    // Streams are bound one attribute at a time in this order; position and normal come first.
    for (int slot : {kPositionSlot, kNormalSlot, 1, 9, 10, 7, 8})
      array->SetVertexBuffer(mesh.GetVertexBufferForAttribute(slot));
    // Per-vertex skinning streams, unless the triangle sets are skinned
    // rigidly.
    if (mesh.mbDeformable && !(mesh.mFlags.mFlags & D3DMesh::kRigidSkinningBit))
      for (int slot : {3, 4}) array->SetVertexBuffer(mesh.GetVertexBufferForAttribute(slot));
    Z7VertexBuffer* alpha = mesh.GetVertexBufferForAttribute(kAlphaSlot);
    // A missing alpha stream falls back to the constant one-alpha stream, as in the interleaved
    // path.
    array->SetVertexBuffer(alpha ? alpha : oneAlpha);
  }
  mi.mpVertexArray = array;
  // Arrays built on the main one with further streams laid over it.
  const auto over = [array](std::initializer_list<Z7VertexBuffer*> buffers) {
    // Each variant starts as a copy of the main array, so it shares its index buffer and base
    // streams.
    auto* made = new Z7VertexArray(*array);
    for (Z7VertexBuffer* buffer : buffers) made->SetVertexBuffer(buffer);
    return made;
  };
  // The animated arrays need both blended buffers. A mesh with animated vertices whose instance
  // lacks them gets only the static arrays.
  const bool animated = mesh.mAnimatedVertexCount > 0 && mi.mpAnimatedPositions && mi.mpAnimatedNormals;
  if (animated) mi.mpAnimatedVertexArray = over({mi.mpAnimatedPositions, mi.mpAnimatedNormals});
  // The one-alpha variants exist only when the mesh sets this flag; otherwise those pointers stay
  // null.
  if (mesh.mFlags.mFlags & kOneAlphaArraysBit) {
    mi.mpVertexArrayOneAlpha = over({oneAlpha});
    if (animated) mi.mpAnimatedVertexArrayOneAlpha = over({mi.mpAnimatedPositions, mi.mpAnimatedNormals, oneAlpha});
  }
  ListenToMesh(mi, mesh);
  mi.mbVertexArraysDirty = false;
}

// ORs the object's mRenderDirty into every triangle set and adds flag 4 where the set's light
// group is marked dirty. For example, a set with group index -1, or one at or past
// mLightGroupInstances.size(), gets only mRenderDirty.
void RenderObject_Mesh::PropagateUpdateFlags() {
  ForEachMeshInstance([this](MeshInstance& mi) {
    for (TriangleSetInstance& set : mi.mTriangleSets) {
      set.mDirtyFlags |= mRenderDirty;
      const int32_t group = set.mLightGroupInstanceIndex;
      if (group >= 0 && group < mLightGroupInstances.size() && mLightGroupInstances[group].mbLightsDirty)
        set.mDirtyFlags |= 4;
    }
  });
}
