// Resource handles across the boundary: scripts name a resource by its
// file name or by the resource table the engine pushed (one per resource,
// whatever handle type pushed it).
#include "resource/HandleObjectInfo.h"
#include "resource/io/DiskPath.h"
#include "scene/agent/Agent.h"
#include "script/ScriptArgs.h"
#include "script/ScriptManager.h"

namespace {

// The resource record behind a resource table, or null (with the object
// reader's messages for a value that is no script object).
HandleObjectInfo* ResourceOf(lua_State* L, int index) {
  // Only GetObjectArg prints; a script object of another kind or type gives null silently.
  Ptr<ScriptObject> object = ScriptManager::GetObjectArg(L, index);
  if (!object || object->GetKind() != ScriptObject::eKind_Object ||
      object->GetObjectDescription() != GetMetaClassDescription<HandleObjectInfo>())
    return nullptr;
  return static_cast<HandleObjectInfo*>(object->GetObject());
}

MetaClassDescription* SceneType() {
  // The hash is computed once; the type itself is looked up on every call and may be null.
  static const uint64_t sHash = Symbol(MetaClassDescription::NormalizeTypeName("class Scene")).GetCRC();
  return MetaClassDescription::FindByHash(sHash);
}

} // namespace

bool ScriptManager::GetResourceName(lua_State* L, int index, const char* extension, String& name) {
  name = scriptargs::StringArg(L, index);
  // On refusal the name is cleared, so callers never see a partly read name.
  if (!scriptargs::NameTaken(scriptargs::CalledFunctionName(L), name, WhyCutAtNul(name), "no resource used")) {
    name.clear();
    return false;
  }
  if (extension) name.SetExtension(extension);
  return true;
}

HandleBase ScriptManager::HandleOfName(const String& name) {
  // The type comes from the text after the last dot: "hero.scene" looks up "scene", and a name
  // without a dot gets a null type.
  const size_t dot = name.rfind('.');
  HandleBase handle;
  handle.SetObjectByName(name,
                         dot == String::npos ? nullptr : MetaClassDescription::FindByExtension(name.c_str() + dot + 1));
  return handle;
}

HandleBase ScriptManager::GetHandleOfType(lua_State* L, int index, MetaClassDescription* type, const char* extension) {
  HandleBase handle;
  // A string is taken as a file name of the given type; anything else must be a resource table
  // whose record has exactly that type, or the handle stays empty.
  if (lua_isstring(L, index)) {
    String name;
    if (GetResourceName(L, index, extension, name)) handle.SetObjectByName(name, type);
    return handle;
  }
  HandleObjectInfo* info = ResourceOf(L, index);
  if (info && type && info->GetTypeDescription() == type) handle.SetObject(info);
  return handle;
}

HandleBase ScriptManager::GetHandleBase(lua_State* L, int index) {
  if (lua_isstring(L, index)) {
    String name;
    // Without a type to check, a table of any resource type is accepted here.
    return GetResourceName(L, index, nullptr, name) ? HandleOfName(name) : HandleBase();
  }
  HandleBase handle;
  handle.SetObject(ResourceOf(L, index));
  return handle;
}

Scene* ScriptManager::GetScene(lua_State* L, int index) {
  const int type = lua_type(L, index);
  // Nil gives null without a message.
  if (type == LUA_TNIL) return nullptr;
  if (!lua_isstring(L, index)) {
    Ptr<ScriptObject> object = GetObjectArg(L, index);
    if (!object || object->GetKind() != ScriptObject::eKind_Object) return nullptr;
    // An agent answers the scene it is in.
    if (object->GetObjectDescription() == GetMetaClassDescription<Agent>())
      return static_cast<Agent*>(object->GetObject())->GetScene();
    if (object->GetObjectDescription() != GetMetaClassDescription<HandleObjectInfo>()) return nullptr;
  }
  MetaClassDescription* scene = SceneType();
  // Strings and resource tables both end here; the extension falls back to "scene" when no Scene
  // type is registered.
  const HandleBase handle = GetHandleOfType(L, index, scene, scene ? scene->mpFileExtension : "scene");
  return static_cast<Scene*>(handle.GetHandleObjectPointer());
}
