// The texture and mesh binding areas. Each function reads its arguments,
// clears the stack and pushes its results; none raises a script error. A
// texture or mesh argument is a resource name or a handle object, loaded on
// demand; one that does not resolve gives nil, 0 or the listed default.
#include "app/engine/MeshTextureScriptFunctions.h"

#include "core/Color.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/Z7Texture.h"
#include "render/device/Z7TextureMask.h"
#include "render/mesh/D3DMesh.h"
#include "script/ScriptArgs.h"
#include "script/ScriptManager.h"

#include <cmath>

namespace {

using namespace scriptargs;

// An empty handle gives null without calling GetObject. Every function below tests the result
// before using it, so an argument that does not resolve never reaches a texture or mesh member.
template <class T>
T* Resolve(const Handle<T>& handle) {
  return handle.IsEmpty() ? nullptr : handle.GetObject();
}

// Every function begins so: the argument count, room for two results.
int Begin(lua_State* L) {
  const int count = lua_gettop(L);
  lua_checkstack(L, 2);
  // Only ScriptMeshSetAlphaMode uses the returned count; the other functions call Begin only to
  // reserve stack room.
  return count;
}

// Discards any arguments and returns no values, so a script that reads a result gets nil.
int Nothing(lua_State* L) {
  Begin(L);
  lua_settop(L, 0);
  return 0;
}

// The arguments are dropped and false is pushed; the returned count is PushBoolean's.
int NoPhoto(lua_State* L) {
  Begin(L);
  lua_settop(L, 0);
  return PushBoolean(L, false);
}

// Unlike Nothing, this pushes nil explicitly and reports one result.
int NoPhotoTexture(lua_State* L) {
  Begin(L);
  lua_settop(L, 0);
  lua_pushnil(L);
  return 1;
}

int ScriptTextureGetMipMapping(lua_State* L) {
  Begin(L);
  Z7Texture* texture = Resolve(ScriptManager::GetHandle<Z7Texture>(L, 1));
  // Every argument must be read before this lua_settop(L, 0), which removes them all from the
  // stack.
  lua_settop(L, 0);
  if (texture) lua_pushboolean(L, texture->mbIsMipMapped);
  else lua_pushnil(L);
  // After the stack is cleared and one value is pushed, lua_gettop is 1 on both branches.
  return lua_gettop(L);
}

int ScriptTextureSetMipMapping(lua_State* L) {
  Begin(L);
  Z7Texture* texture = Resolve(ScriptManager::GetHandle<Z7Texture>(L, 1));
  const bool on = BoolArg(L, 2);
  lua_settop(L, 0);
  // Takes effect at the next load; the Direct3D texture stays.
  if (texture) texture->mbIsMipMapped = on;
  return 0;
}

int ScriptTextureSetFiltering(lua_State* L) {
  Begin(L);
  Z7Texture* texture = Resolve(ScriptManager::GetHandle<Z7Texture>(L, 1));
  const bool on = BoolArg(L, 2);
  lua_settop(L, 0);
  // Only the kFilterOn field of the packed sampler-state value is written, as 1 or 0.
  if (texture)
    Z7SamplerStateBlock::SetField(texture->mSamplerState.mData.mValue, Z7SamplerStateBlock::kFilterOn, on ? 1 : 0);
  return 0;
}

int ScriptTextureGetPixel(lua_State* L) {
  Begin(L);
  Z7Texture* texture = Resolve(ScriptManager::GetHandle<Z7Texture>(L, 1));
  // lua_tonumber gives 0 for an argument that is not a number, so a missing u or v samples at 0.
  const float u = float(lua_tonumber(L, 2)), v = float(lua_tonumber(L, 3));
  lua_settop(L, 0);
  // Opaque black is the answer when the texture does not resolve.
  Color color(0.0f, 0.0f, 0.0f, 1.0f);
  if (texture) {
    const uint32_t value = texture->GetMaskValue(u, v);
    // Byte 2 becomes red, byte 1 green, byte 0 blue and byte 3 alpha, each scaled to 0..1. For
    // example, 0x80FF0000 gives red 1.0, green 0, blue 0 and alpha 128/255 ≈ 0.502.
    auto byte = [value](int at) { return float((value >> (8 * at)) & 0xFF) / 255.0f; };
    color = Color(byte(2), byte(1), byte(0), byte(3));
  }
  return ScriptManager::PushColor(L, color);
}

int ScriptTextureTestCollision(lua_State* L) {
  Begin(L);
  Z7Texture* a = Resolve(ScriptManager::GetHandle<Z7Texture>(L, 1));
  Vector2 positionA, sizeA, positionB, sizeB;
  ScriptManager::GetVector2(L, 2, positionA);
  ScriptManager::GetVector2(L, 3, sizeA);
  Z7Texture* b = Resolve(ScriptManager::GetHandle<Z7Texture>(L, 4));
  ScriptManager::GetVector2(L, 5, positionB);
  ScriptManager::GetVector2(L, 6, sizeB);
  lua_settop(L, 0);
  // Pushes 0 unless both textures resolve; otherwise it pushes TestMaskCollision's result as an
  // integer.
  lua_pushinteger(L, a && b ? TestMaskCollision(*a, positionA, sizeA, *b, positionB, sizeB) : 0);
  return 1;
}

int ScriptTextureTestCollision2(lua_State* L) {
  Begin(L);
  Z7Texture* a = Resolve(ScriptManager::GetHandle<Z7Texture>(L, 1));
  Z7Texture* b = Resolve(ScriptManager::GetHandle<Z7Texture>(L, 2));
  Vector2 offset;
  ScriptManager::GetVector2(L, 3, offset);
  // A non-number scale reads as 0.
  const float scale = float(lua_tonumber(L, 4));
  lua_settop(L, 0);
  lua_pushinteger(L, a && b ? CountMaskOverlap(*a, *b, offset, scale) : 0);
  return 1;
}

// ---------------------------------------------------------------- mesh

int ScriptMeshGetVertCount(lua_State* L) {
  Begin(L);
  D3DMesh* mesh = Resolve(ScriptManager::GetHandle<D3DMesh>(L, 1));
  lua_settop(L, 0);
  // A mesh that does not resolve reports 0 vertices.
  lua_pushinteger(L, mesh ? mesh->GetVertexCount() : 0);
  return 1;
}

int ScriptMeshGetAlphaMode(lua_State* L) {
  Begin(L);
  D3DMesh* mesh = Resolve(ScriptManager::GetHandle<D3DMesh>(L, 1));
  const int index = TruncatedArg(L, 2);
  lua_settop(L, 0);
  // An index outside the triangle sets has no blend mode.
  if (mesh && index >= 0 && index < mesh->mTriangleSets.mSize)
    lua_pushinteger(L, mesh->mTriangleSets[index].GetAlphaMode());
  else lua_pushnil(L);
  return 1;
}

int ScriptMeshSetAlphaMode(lua_State* L) {
  const int count = Begin(L);
  D3DMesh* mesh = Resolve(ScriptManager::GetHandle<D3DMesh>(L, 1));
  // The mode is read only when exactly two arguments are given; any other count sets mode 0 on
  // every set.
  const int mode = count == 2 ? TruncatedArg(L, 2) : 0;
  lua_settop(L, 0);
  // The effects stay as chosen (alpha-dependent ones change only at load
  // and with the quality).
  if (mesh)
    for (int32_t i = 0; i < mesh->mTriangleSets.mSize; ++i) mesh->mTriangleSets[i].mAlphaMode = mode;
  return 0;
}

int ScriptMeshSetDiffuseTexture(lua_State* L) {
  Begin(L);
  D3DMesh* mesh = Resolve(ScriptManager::GetHandle<D3DMesh>(L, 1));
  const Handle<Z7Texture> texture = ScriptManager::GetHandle<Z7Texture>(L, 2);
  lua_settop(L, 0);
  // A texture argument that does not resolve leaves every set's diffuse map unchanged, so nil
  // cannot clear the maps.
  if (!mesh || !Resolve(texture)) return 0;
  for (int32_t i = 0; i < mesh->mTriangleSets.mSize; ++i) {
    HandleBase& map = mesh->mTriangleSets[i].mhDiffuseMap;
    // Clear empties the set's handle first; SetObject then links it to the argument's handle
    // object info, so all sets share one texture.
    map.Clear();
    map.SetObject(texture.GetHandleObjectInfo());
  }
  return 0;
}

int ScriptMeshGetDiffuseTexture(lua_State* L) {
  Begin(L);
  D3DMesh* mesh = Resolve(ScriptManager::GetHandle<D3DMesh>(L, 1));
  lua_settop(L, 0);
  // Only the first triangle set is read, even if later sets hold different textures. A mesh with
  // no sets, or a first set whose map does not resolve, gives nil.
  if (mesh && mesh->mTriangleSets.mSize > 0) {
    const Handle<Z7Texture>& map = mesh->mTriangleSets[0].mhDiffuseMap;
    if (Resolve(map)) return ScriptManager::PushHandle(L, map);
  }
  lua_pushnil(L);
  return 1;
}

} // namespace

void RegisterTextureScriptFunctions() {
  // The table is static, so its entries stay at fixed addresses after registration returns. The
  // Photo_ entries answer as though no photo exists.
  static ScriptFunctionRegistration sFunctions[] = {
      {"Photo_IsSlotUsed", NoPhoto, "any... -> false"},
      {"Photo_CapturePhoto", Nothing, "any... -> nothing"},
      {"Photo_IsPhotoReady", NoPhoto, "any... -> false"},
      {"Photo_SavePhotos", Nothing, "any... -> nothing"},
      {"Photo_LoadPhotos", Nothing, "any... -> nothing"},
      {"Photo_GetPhotoTexture", NoPhotoTexture, "any... -> nil"},
      {"TextureGetMipMapping", ScriptTextureGetMipMapping, "texture -> boolean or nil"},
      {"TextureSetMipMapping", ScriptTextureSetMipMapping, "texture, on: boolean -> nothing"},
      {"TextureSetFiltering", ScriptTextureSetFiltering, "texture, on: boolean -> nothing"},
      {"TextureGetPixel", ScriptTextureGetPixel, "texture, u: number, v: number -> Color"},
      {"TextureTestCollision", ScriptTextureTestCollision,
       "texture A, position A: Vector2, size A: Vector2, texture B, position B: Vector2, size B: Vector2 -> integer"},
      {"TextureTestCollision2", ScriptTextureTestCollision2,
       "texture A, texture B, offset: Vector2, scale: number -> integer"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eTexture, sFunctions);
}

void RegisterMeshScriptFunctions() {
  // This is registered under the mesh area, separate from the texture table above.
  static ScriptFunctionRegistration sFunctions[] = {
      {"MeshGetVertCount", ScriptMeshGetVertCount, "mesh -> integer"},
      {"MeshGetAlphaMode", ScriptMeshGetAlphaMode, "mesh, triangle set: integer -> integer or nil"},
      {"MeshSetAlphaMode", ScriptMeshSetAlphaMode, "mesh [, blend mode: integer = 0] -> nothing"},
      {"MeshSetDiffuseTexture", ScriptMeshSetDiffuseTexture, "mesh, texture -> nothing"},
      {"MeshGetDiffuseTexture", ScriptMeshGetDiffuseTexture, "mesh -> texture handle or nil"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eMesh, sFunctions);
}
