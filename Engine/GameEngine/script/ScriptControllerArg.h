#pragma once
// The script argument that names a playback controller, read alike by the
// binding areas that take one.
#include "animation/controller/PlaybackController.h"
#include "resource/HandleObjectInfo.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace scriptargs {

// The controller a script object stands for: a resource whose object is a
// controller (another resource's prints the wrong-type line), or a
// controller itself; null otherwise.
inline PlaybackController* ControllerArg(lua_State* L, int index) {
  Ptr<ScriptObject> object = ScriptManager::GetObjectArg(L, index);
  if (!object || object->GetKind() != ScriptObject::eKind_Object) return nullptr;
  MetaClassDescription* type = object->GetObjectDescription();
  if (type == GetMetaClassDescription<HandleObjectInfo>()) {
    auto* info = static_cast<HandleObjectInfo*>(object->GetObject());
    if (!info || info->GetTypeDescription() != GetMetaClassDescription<PlaybackController>()) {
      ScriptManager::ReportWrongObjectType();
      return nullptr;
    }
    if (!info->mpObject && info->IsLoadable()) info->EnsureIsLoaded(String());
    return static_cast<PlaybackController*>(info->mpObject);
  }
  return type == GetMetaClassDescription<PlaybackController>() ? static_cast<PlaybackController*>(object->GetObject())
                                                               : nullptr;
}

} // namespace scriptargs
