// The container script functions.
#include "script/ContainerScriptFunctions.h"

#include "core/Color.h"
#include "core/Vector.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaOperation.h"
#include "resource/HandleObjectInfo.h"
#include "script/ScriptArgs.h"
#include "script/ScriptManager.h"

namespace {

using namespace scriptargs;

MetaClassDescription* ContainerType() { return GetMetaClassDescription<ContainerInterface>(); }

// The full reader, with its messages, for ContainerArg.
[[gnu::noinline]] ContainerInterface* ContainerArgSlow(lua_State* L, int index) {
  Ptr<ScriptObject> object = ScriptManager::GetObjectArg(L, index);
  if (!object || object->GetKind() != ScriptObject::eKind_Object || !object->GetObject()) return nullptr;
  if (object->GetObjectDescription() == ContainerType()) return static_cast<ContainerInterface*>(object->GetObject());
  if (object->GetObjectDescription() == GetMetaClassDescription<HandleObjectInfo>()) {
    HandleBase handle(static_cast<HandleObjectInfo*>(object->GetObject()));
    if (handle.GetTypeDescription() == ContainerType())
      return static_cast<ContainerInterface*>(handle.GetHandleObjectPointer());
    ScriptManager::ReportWrongObjectType();
  }
  return nullptr;
}

// The container named by the script object at index, or null.
inline ContainerInterface* ContainerArg(lua_State* L, int index) {
  // Scripts that walk a container pass its own table with every call: its
  // record is read in place (inline, as it is most of a short call's work),
  // and anything else takes the full reader.
  void* block = nullptr;
  size_t size = 0;
  lua_rawgetuserdataref(L, index, ScriptManager::GetState(), ScriptManager::GetKeyRef(eScriptKey_ScriptObject), &block,
                        &size);
  if (ScriptObjectUserdata* userdata = ScriptObjectUserdata::FromBlock(block, size)) {
    const ScriptObject* held = userdata->mpObject;
    if (held && held->GetKind() == ScriptObject::eKind_Object && held->GetObject() &&
        held->GetObjectDescription() == ContainerType())
      return static_cast<ContainerInterface*>(held->GetObject());
  }
  return ContainerArgSlow(L, index);
}

void ReportConversion(MetaClassDescription* type) {
  ScriptManager::PrintError(": Can't convert LUA object to type '" + (type ? type->GetTypeName() : String()) + "'\n");
}

// The first position whose key reads as the text, or -1. String keys
// compare byte by byte; other key types by their text.
int FindKey(ContainerInterface& container, const String& text) {
  const bool stringKeys = container.GetKeyDescription() == GetMetaClassDescription<String>();
  const int size = container.GetSize();
  for (int p = 0; p < size; ++p) {
    if (stringKeys) {
      const auto* key = static_cast<const String*>(container.GetKey(p));
      if (key && *key == text) return p;
    } else if (container.GetElementName(p) == text) {
      return p;
    }
  }
  return -1;
}

// The position of the key named by the text at index (kept apart from the
// calls by position, which need none of its text handling).
[[gnu::noinline]] int FindKeyArg(lua_State* L, int index, ContainerInterface& container) {
  return FindKey(container, StringArg(L, index));
}

// A value of a described type made for the call and destroyed after it.
class TemporaryValue {
public:
  explicit TemporaryValue(MetaClassDescription* type) : mpType(type), mpValue(type ? type->New() : nullptr) {}
  ~TemporaryValue() {
    if (mpValue) mpType->Delete(mpValue);
  }
  TemporaryValue(const TemporaryValue&) = delete;
  TemporaryValue& operator=(const TemporaryValue&) = delete;
  void* Get() const { return mpValue; }

private:
  MetaClassDescription* mpType;
  void* mpValue;
};

// Marks the set named at index changed, unless its mark is locked.
void MarkSet(lua_State* L, int index) {
  Handle<PropertySet> handle = ScriptManager::GetHandle<PropertySet>(L, index);
  if (PropertySet* set = handle.GetObject()) {
    int32_t& flags = set->mPropertyFlags.mFlags;
    if (!(flags & PropertySet::kPropModifiedLocked)) flags |= PropertySet::kPropModified;
  }
}

// ---------------------------------------------------------------- the script functions

int ContainerGetNumElements(lua_State* L) {
  ContainerInterface* container = ContainerArg(L, 1);
  const int size = container ? container->GetSize() : 0;
  lua_settop(L, 0);
  lua_pushnumber(L, lua_Number(size));
  return 1;
}

int ContainerGetElement(lua_State* L) {
  ContainerInterface* container = ContainerArg(L, 1);
  int position = -1;
  if (container) {
    if (lua_type(L, 2) == LUA_TSTRING && container->IsKeyed()) position = FindKeyArg(L, 2, *container);
    else position = TruncatedArg(L, 2);
  }
  void* element = nullptr;
  if (container && position >= 0 && position < container->GetSize()) element = container->GetElement(position);
  // The arguments stay until the push is done: the container's table keeps
  // its collected script object alive meanwhile. The value is left on top
  // of them, which is all the caller takes.
  if (!element) {
    lua_pushnil(L);
    return 1;
  }
  // Numbers are most of what scripts read element by element: pushed as
  // PushValue would, without its walk through the described types (a
  // native function always has room for its result).
  MetaClassDescription* type = container->GetElementDescription();
  if (type == GetMetaClassDescription<float>()) lua_pushnumber(L, *static_cast<float*>(element));
  else if (type == GetMetaClassDescription<int>()) lua_pushnumber(L, lua_Number(*static_cast<int*>(element)));
  else ScriptManager::PushValue(L, element, type);
  return 1;
}

int ContainerGetElementName(lua_State* L) {
  ContainerInterface* container = ContainerArg(L, 1);
  const String name = container ? container->GetElementName(TruncatedArg(L, 2)) : String();
  lua_settop(L, 0);
  lua_pushlstring(L, name.c_str(), name.size());
  return 1;
}

int ContainerClear(lua_State* L) {
  if (ContainerInterface* container = ContainerArg(L, 1))
    while (container->GetSize() > 0) container->RemoveElement(0);
  lua_settop(L, 0);
  return 0;
}

int ContainerInsertElement(lua_State* L) {
  ContainerStoreElement(L, 1, -1, 2, lua_gettop(L) == 3 ? 3 : -1);
  lua_settop(L, 0);
  return 0;
}

int ContainerRemoveElement(lua_State* L) {
  if (lua_gettop(L) == 3) MarkSet(L, 3);
  if (ContainerInterface* container = ContainerArg(L, 1)) {
    if (lua_type(L, 2) == LUA_TSTRING && container->IsKeyed()) {
      const int position = FindKey(*container, StringArg(L, 2));
      if (position >= 0) container->RemoveElement(position);
    } else {
      const int position = TruncatedArg(L, 2);
      if (position >= 0) container->RemoveElement(position);
    }
  }
  lua_settop(L, 0);
  return 0;
}

int ContainerSetElement(lua_State* L) {
  if (lua_gettop(L) == 4) MarkSet(L, 4);
  ContainerInterface* container = ContainerArg(L, 1);
  if (container && lua_type(L, 2) == LUA_TSTRING && container->IsKeyed()) ContainerStoreElement(L, 1, -1, 3, 2);
  else if (container) ContainerStoreElement(L, 1, 2, 3, -1);
  lua_settop(L, 0);
  return 0;
}

} // namespace

void ContainerStoreElement(lua_State* L, int containerIndex, int positionIndex, int valueIndex, int keyIndex) {
  ContainerInterface* container = ContainerArg(L, containerIndex);
  if (!container) return;
  MetaClassDescription* e = container->GetElementDescription();

  // A keyed container takes a key of its own type: text converts through
  // that type's FromString; no key, or one that does not convert, stores
  // nothing.
  TemporaryValue convertedKey(container->IsKeyed() ? container->GetKeyDescription() : nullptr);
  const void* key = nullptr;
  String keyText;
  if (container->IsKeyed()) {
    MetaClassDescription* keyType = container->GetKeyDescription();
    if (keyIndex != -1) keyText = StringArg(L, keyIndex);
    if (keyIndex == -1 || !convertedKey.Get() ||
        PerformMetaOperation(convertedKey.Get(), keyType, nullptr, eMetaOperation_FromString, &keyText) !=
            eMetaOpDone) {
      ReportConversion(keyType);
      return;
    }
    key = convertedKey.Get();
  }

  int asInt = 0;
  float asFloat = 0.0f;
  String asText;
  Vector3 asVector3;
  Color asColor = Color::Black;
  void* v = nullptr;
  MetaClassDescription* d = e;
  Ptr<ScriptObject> object;
  // Texts and plain tables: the Vector3 reader (text or table) and the
  // Color reader (tables only, else its message and opaque black).
  auto readVectorOrColor = [&]() -> void* {
    if (e == GetMetaClassDescription<Vector3>()) {
      ScriptManager::GetVector3(L, valueIndex, asVector3);
      return &asVector3;
    }
    if (e == GetMetaClassDescription<Color>()) {
      ScriptManager::GetColor(L, valueIndex, asColor);
      return &asColor;
    }
    return nullptr;
  };
  switch (lua_type(L, valueIndex)) {
    case LUA_TNUMBER:
    case LUA_TSTRING:
      if (lua_isnumber(L, valueIndex)) {
        if (e == GetMetaClassDescription<int>()) {
          asInt = int(lua_tointeger(L, valueIndex));
          v = &asInt;
        } else if (e == GetMetaClassDescription<float>()) {
          asFloat = lua_tonumber(L, valueIndex);
          v = &asFloat;
        }
      } else if (e == GetMetaClassDescription<String>()) {
        asText = lua_tolstring(L, valueIndex, nullptr);
        v = &asText;
      } else {
        v = readVectorOrColor();
      }
      break;
    case LUA_TTABLE:
      object = ScriptManager::GetObjectArg(L, valueIndex, true);
      if (object) {
        v = object->GetObject();
        d = object->GetObjectDescription();
      } else {
        v = readVectorOrColor();
      }
      break;
    default: break;
  }
  if (!v) {
    ReportConversion(e);
    return;
  }

  TemporaryValue handle(
      d != e && d == GetMetaClassDescription<HandleObjectInfo>() && (e->mFlags & MetaFlag_Handle) ? e : nullptr);
  if (handle.Get()) {
    // A resource table into a handle element: a handle of the element's
    // type named as the resource.
    auto* info = static_cast<HandleObjectInfo*>(v);
    static_cast<HandleBase*>(handle.Get())->SetObject(info);
    String name = info->GetObjectName();
    PerformMetaOperation(handle.Get(), e, nullptr, eMetaOperation_FromString, &name);
    v = handle.Get();
    d = e;
  }
  if (d != e) {
    ScriptManager::PrintError(": Expected type '" + e->GetTypeName() + "' but received type '" +
                              (d ? d->GetTypeName() : String()) + "'.\n");
    return;
  }
  if (positionIndex == -1) {
    container->AddElement(container->GetSize(), key, v, e);
    return;
  }
  const int position = TruncatedArg(L, positionIndex);
  if (position < 0 || position >= container->GetSize()) {
    ScriptManager::PrintError(": Index " + String(int32_t(position)) + " is out of range!\n");
    return;
  }
  container->SetElement(position, key, v, e);
}

void RegisterContainerScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"ContainerGetNumElements", ContainerGetNumElements, "container -> integer"},
      {"ContainerGetElement", ContainerGetElement, "container, position: integer or key: text -> value or nil"},
      {"ContainerGetElementName", ContainerGetElementName, "container, position: integer -> text"},
      {"ContainerClear", ContainerClear, "container -> nothing"},
      {"ContainerInsertElement", ContainerInsertElement, "container, value [, key] -> nothing"},
      {"ContainerRemoveElement", ContainerRemoveElement,
       "container, position: integer or key: text [, property set to mark changed] -> nothing"},
      {"ContainerSetElement", ContainerSetElement,
       "container, position: integer or key: text, value [, property set to mark changed] -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eContainer, sFunctions);
}
