// The value pushers: engine values of any described type turned into
// script values, and property keys read and written from scripts through
// the same conversions.
#include "animation/controller/AnimOrChore.h"
#include "animation/controller/PlaybackController.h"
#include "app/ProcessState.h"
#include "core/Color.h"
#include "core/ConsoleHook.h"
#include "core/Quaternion.h"
#include "core/Range.h"
#include "core/Vector.h"
#include "dialog/ids/DlgObjID.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaOperation.h"
#include "resource/HandleObjectInfo.h"
#include "resource/io/DiskPath.h"
#include "script/ScriptManager.h"

#include <atomic>

namespace {

// The hash a description of that raw name carries, for types the host
// cannot name (their classes live above it).
uint64_t TypeHashOf(const char* rawName) { return Symbol(MetaClassDescription::NormalizeTypeName(rawName)).GetCRC(); }

// The descriptions PushValue tests by identity, looked up on its first call.
struct PushTypes {
  // Each member is filled by its default initializer when MakeTypes builds the one static
  // instance, so every lookup runs once. PushValue and WriteTable compare descriptions to these
  // pointers by identity, and test the two hash members with MatchesHash.
  MetaClassDescription* mpInt = GetMetaClassDescription<int>();
  MetaClassDescription* mpFloat = GetMetaClassDescription<float>();
  MetaClassDescription* mpBool = GetMetaClassDescription<bool>();
  MetaClassDescription* mpString = GetMetaClassDescription<String>();
  // Held as a hash rather than a description pointer because the type is known here only by name.
  // PushValue tests it with MatchesHash and pushes the value's ToString text.
  uint64_t mLanguageResProxyHash = TypeHashOf("class LanguageResProxy");
  MetaClassDescription* mpVector3 = GetMetaClassDescription<Vector3>();
  MetaClassDescription* mpVector2 = GetMetaClassDescription<Vector2>();
  MetaClassDescription* mpQuaternion = GetMetaClassDescription<Quaternion>();
  MetaClassDescription* mpColor = GetMetaClassDescription<Color>();
  MetaClassDescription* mpPolar = GetMetaClassDescription<Polar>();
  MetaClassDescription* mpRange = GetMetaClassDescription<TRange<float>>();
  MetaClassDescription* mpController = GetMetaClassDescription<PlaybackController>();
  uint64_t mAnimOrChoreHash = TypeHashOf("class AnimOrChore"); // described by the chores
  MetaClassDescription* mpSymbol = GetMetaClassDescription<Symbol>();
  // Container values are cast to this base before their record is looked up, so every container
  // kind is wrapped through one shared description.
  MetaClassDescription* mpContainer = GetMetaClassDescription<ContainerInterface>();
  MetaClassDescription* mpHandleObjectInfo = GetMetaClassDescription<HandleObjectInfo>();
  // The untyped handle's description carries no handle flag.
  MetaClassDescription* mpHandleBase = GetMetaClassDescription<HandleBase>();
};

// Null until MakeTypes publishes the static table. The release store pairs with the acquire load
// in Types, so a reader that sees the pointer also sees the filled members.
std::atomic<const PushTypes*> spTypes{nullptr};

// Kept out of line so the fast path in Types stays small. The function-local static gives one-time
// guarded construction, and a racing caller stores the same address again.
[[gnu::noinline]] const PushTypes& MakeTypes() {
  static const PushTypes sTypes;
  spTypes.store(&sTypes, std::memory_order_release);
  return sTypes;
}

// Read on every value pushed: the made table is a plain load, and only the
// first call pays for the guarded construction.
inline const PushTypes& Types() {
  const PushTypes* types = spTypes.load(std::memory_order_acquire);
  return types ? *types : MakeTypes();
}

// Builds a table with one number per key, pushing keys with PushKey in array order, and returns
// the table's absolute stack index. For example, a Vector2 of (1, 2) leaves {X = 1, Y = 2} on top.
// Both arrays share N, so a field-count mismatch fails to compile.
template <size_t N>
int PushFields(lua_State* L, const ScriptKey (&keys)[N], const float (&values)[N]) {
  // Room for the table plus one key and one value at a time. lua_settable pops each pair, so the
  // loop never needs more than three slots.
  lua_checkstack(L, 3);
  lua_createtable(L, 0, int(N));
  // An absolute index, so the key and value pushed later do not shift where lua_settable finds the
  // table.
  const int t = lua_gettop(L);
  for (size_t i = 0; i < N; ++i) {
    ScriptManager::PushKey(L, keys[i]);
    lua_pushnumber(L, values[i]);
    lua_settable(L, t);
  }
  return t;
}

// The resource's table when its object is there (loaded on demand), else
// null and nothing pushed.
Ptr<ScriptObject> PushLoadedResource(lua_State* L, const HandleBase& handle) {
  // A handle with no object pointer pushes nothing and returns a null record. PushValue then
  // pushes nil itself.
  if (!handle.GetHandleObjectPointer()) return {};
  Ptr<ScriptObject> record = ScriptManager::GetScriptObjectForHandle(handle);
  // With no record, nothing is pushed either, which leaves the stack unchanged for the caller to
  // fill.
  if (record) record->PushTable(L);
  return record;
}

String ValueText(void* value, MetaClassDescription* description) {
  String text;
  // Any result other than eMetaOpDone gives an empty string, even if the operation wrote some
  // text.
  if (PerformMetaOperation(value, description, nullptr, eMetaOperation_ToString, &text) != eMetaOpDone) return String();
  return text;
}

// The host's text mode pushes a value as its text form.
int PushTextForm(lua_State* L, void* value, MetaClassDescription* description) {
  const String text = ValueText(value, description);
  // The length is passed explicitly, so text containing zero bytes is pushed whole.
  lua_pushlstring(L, text.c_str(), text.size());
  return 1;
}

// Gives an empty name when the set has no handle object info, so messages still print a quoted,
// empty name.
String SetName(PropertySet* set) {
  HandleObjectInfo* info = set->GetHandleObjectInfo();
  return info ? info->GetObjectName() : String();
}

// The handle key types a script may write a resource table into, with the
// resource type each names. Their classes live above the host, so they are
// told apart by their descriptions' hashes.
struct HandleKeyType {
  // Hash of the Handle<T> key type's description. mResourceHash names the T that GetHandleOfType
  // must read from the script value.
  uint64_t mHandleHash;
  uint64_t mResourceHash;
};
const HandleKeyType* FindHandleKeyType(const MetaClassDescription* type) {
  // Built on first call. Each hash comes from normalizing the name and taking its Symbol CRC.
  static const HandleKeyType sTypes[] = {
      {TypeHashOf("class Handle<class PropertySet>"), TypeHashOf("class PropertySet")},
      {TypeHashOf("class Handle<class D3DMesh>"), TypeHashOf("class D3DMesh")},
      {TypeHashOf("class Handle<class Z7Texture>"), TypeHashOf("class Z7Texture")},
      {TypeHashOf("class Handle<class Skeleton>"), TypeHashOf("class Skeleton")},
      {TypeHashOf("class Handle<class DialogResource>"), TypeHashOf("class DialogResource")},
      {TypeHashOf("class Handle<class Font>"), TypeHashOf("class Font")},
      {TypeHashOf("class Handle<class Animation>"), TypeHashOf("class Animation")},
      {TypeHashOf("class Handle<class Chore>"), TypeHashOf("class Chore")},
      {TypeHashOf("class Handle<class WalkBoxes>"), TypeHashOf("class WalkBoxes")},
  };
  // A linear search by hash in which the first match wins. A type matching no entry gives null,
  // and WriteTable then tries its later cases.
  for (const HandleKeyType& entry : sTypes)
    if (type->MatchesHash(entry.mHandleHash)) return &entry;
  return nullptr;
}

// Writes a value of the given type into the key, creating it in the set
// itself when it lives only in a parent: what PropertySet::SetKeyValue<T>
// does, for the types the host cannot name.
void WriteKey(PropertySet* set, const Symbol& key, const void* value, MetaClassDescription* type) {
  // kFindOrCreate makes a local key when the key lives only in a parent, so holder is the set that
  // receives the value. If no info comes back, the write is dropped without a message.
  PropertySet::KeyInfo* info = nullptr;
  PropertySet* holder = nullptr;
  set->GetKeyInfo(key, &info, &holder, PropertySet::kFindOrCreate);
  if (info) info->SetValue(holder, value, type);
}

void ReportUnsupported() {
  // The message is prefixed with the running native function's name, so the script author sees
  // which call rejected the value.
  ScriptManager::PrintError(ScriptManager::GetFunctionName() + " Property value not a supported type!\n");
}

// A math value read from the table with its reader and written.
template <class T>
void ReadAndWrite(lua_State* L, PropertySet* set, const Symbol& key, int index, void (*read)(lua_State*, int, T&)) {
  // Value-initialized, so any field the reader does not set is written as zero.
  T value{};
  read(L, index, value);
  set->SetKeyValue(key, &value, true);
}

// The conversion is chosen by the key's declared type, not by the table's fields: a table written
// into a Vector3 key is read as a Vector3. Types not listed here report an error and leave the key
// unchanged.
void WriteTable(lua_State* L, PropertySet* set, const Symbol& key, int index, MetaClassDescription* type) {
  const PushTypes& types = Types();
  if (type == types.mpVector3) {
    ReadAndWrite<Vector3>(L, set, key, index, &ScriptManager::GetVector3);
  } else if (type == types.mpVector2) {
    ReadAndWrite<Vector2>(L, set, key, index, &ScriptManager::GetVector2);
  } else if (type == types.mpColor) {
    ReadAndWrite<Color>(L, set, key, index, &ScriptManager::GetColor);
  } else if (type == types.mpPolar) {
    ReadAndWrite<Polar>(L, set, key, index, &ScriptManager::GetPolar);
  } else if (type == types.mpRange) {
    ReadAndWrite<TRange<float>>(L, set, key, index, &ScriptManager::GetRange);
  } else if (const HandleKeyType* handleType = FindHandleKeyType(type)) {
    // The resource description may not be found. GetHandleOfType then receives a null type and a
    // null extension.
    MetaClassDescription* resource = MetaClassDescription::FindByHash(handleType->mResourceHash);
    HandleBase handle =
        ScriptManager::GetHandleOfType(L, index, resource, resource ? resource->mpFileExtension : nullptr);
    WriteKey(set, key, &handle, type);
  } else if (type && type->MatchesHash(types.mAnimOrChoreHash)) {
    // AnimOrChore fills one of two slots, and the handle's own resource type decides which. A
    // handle of any other type, or with no type, returns without writing or reporting.
    HandleBase handle = ScriptManager::GetHandleBase(L, index);
    MetaClassDescription* resource = handle.GetTypeDescription();
    AnimOrChore value;
    if (resource && resource->MatchesHash(TypeHashOf("class Animation"))) value.SetAnimation(handle);
    else if (resource && resource->MatchesHash(TypeHashOf("class Chore"))) value.SetChore(handle);
    else return;
    WriteKey(set, key, &value, type); // the key type is the chores' description
  } else if (type == types.mpString) {
    // A String key given a table takes the text form of the object behind it. Empty text, whether
    // from a missing object or a failed ToString, is reported as unsupported.
    Ptr<ScriptObject> object = ScriptManager::GetObjectArg(L, index);
    String text;
    if (object && object->GetObject()) text = ValueText(object->GetObject(), object->GetObjectDescription());
    if (text.empty()) ReportUnsupported();
    else set->SetKeyValue(key, &text, true);
  } else {
    ReportUnsupported();
  }
}

// The table's set for the metatable handlers: null when the key is the
// empty Symbol or no object stands behind the table (*stop then says
// whether to answer nothing at all).
PropertySet* IndexedSet(lua_State* L, Symbol& key, bool& noResult) {
  // Argument 1 is the indexed table and argument 2 the key, as Lua passes them to __index and
  // __newindex.
  Ptr<ScriptObject> object = ScriptManager::GetObjectArg(L, 1, true);
  key = ScriptManager::GetSymbol(L, 2);
  // An empty Symbol key sets noResult, so PropertySetIndex returns no values instead of nil.
  noResult = key == Symbol();
  if (noResult || !object || object->GetKind() != ScriptObject::eKind_Object) return nullptr;
  // Only records wrapping a HandleObjectInfo stand for property sets. Any other object gives null,
  // which the index handler turns into nil.
  if (object->GetObjectDescription() != Types().mpHandleObjectInfo) return nullptr;
  auto* info = static_cast<HandleObjectInfo*>(object->GetObject());
  // A loaded set is read on every field access: touch the record as a handle
  // would without counting one in and out.
  if (info && info->mpObject) {
    info->mLastUsedFrame = ObjCacheMgr::GetFrameNumber();
    return static_cast<PropertySet*>(info->mpObject);
  }
  // An unloaded set goes through a real handle, which loads it on demand. A null info makes an
  // empty handle and so a null set.
  HandleBase handle(info);
  return static_cast<PropertySet*>(handle.GetHandleObjectPointer());
}

} // namespace

// ---------------------------------------------------------------- math tables

int ScriptManager::PushVector2(lua_State* L, const Vector2& v) {
  // Vector2, Color, Polar and Range ignore text mode and always push a table.
  return PushFields(L, {eScriptKey_X, eScriptKey_Y}, {v.x, v.y});
}
int ScriptManager::PushVector3(lua_State* L, const Vector3& v) {
  // In text mode the value becomes its ToString string. The const_cast only fits the
  // meta-operation's non-const pointer parameter.
  if (IsTextMode()) return PushTextForm(L, const_cast<Vector3*>(&v), Types().mpVector3);
  return PushFields(L, {eScriptKey_X, eScriptKey_Y, eScriptKey_Z}, {v.x, v.y, v.z});
}
int ScriptManager::PushQuaternion(lua_State* L, const Quaternion& q) {
  if (IsTextMode()) return PushTextForm(L, const_cast<Quaternion*>(&q), Types().mpQuaternion);
  return PushFields(L, {eScriptKey_X, eScriptKey_Y, eScriptKey_Z, eScriptKey_W}, {q.x, q.y, q.z, q.w});
}
int ScriptManager::PushColor(lua_State* L, const Color& c) {
  return PushFields(L, {eScriptKey_R, eScriptKey_G, eScriptKey_B, eScriptKey_A}, {c.r, c.g, c.b, c.a});
}
int ScriptManager::PushPolar(lua_State* L, const Polar& p) {
  // Polar's radius, theta and phi are exposed under the keys R, Yaw and Pitch.
  return PushFields(L, {eScriptKey_R, eScriptKey_Yaw, eScriptKey_Pitch}, {p.mR, p.mTheta, p.mPhi});
}
int ScriptManager::PushRange(lua_State* L, const TRange<float>& r) {
  return PushFields(L, {eScriptKey_Min, eScriptKey_Max}, {r.min, r.max});
}

int ScriptManager::PushDlgObjID(lua_State* L, const DlgObjID& id) {
  // Scripts see the ID as a string: the prefix "dlg_id: " followed by the text of its Symbol's
  // CRC.
  const String text = "dlg_id: " + String(uint64_t(id.mID.GetCRC()));
  lua_checkstack(L, 1);
  lua_pushlstring(L, text.c_str(), text.size());
  // Returns the pushed string's stack index, as the table pushers return their table's index.
  return lua_gettop(L);
}

// ---------------------------------------------------------------- any value

Ptr<ScriptObject> ScriptManager::PushValue(lua_State* L, void* value, MetaClassDescription* description) {
  // Each branch pushes exactly one value, so one slot is enough here. The table helpers check
  // their own extra room.
  lua_checkstack(L, 1);
  // A null value or null description pushes nil and returns a null record.
  if (!value || !description) {
    lua_pushnil(L);
    return {};
  }
  const PushTypes& types = Types();
  // Order matters: exact description pointers are tested before the flag tests below, so a listed
  // type is matched by identity even if it also carries a container or handle flag.
  if (description == types.mpInt) {
    lua_pushnumber(L, lua_Number(*static_cast<int*>(value)));
  } else if (description == types.mpFloat) {
    lua_pushnumber(L, *static_cast<float*>(value));
  } else if (description == types.mpBool) {
    lua_pushboolean(L, *static_cast<bool*>(value));
  } else if (description == types.mpString) {
    const String& text = *static_cast<String*>(value);
    lua_pushlstring(L, text.c_str(), text.size());
  } else if (description->MatchesHash(types.mLanguageResProxyHash)) {
    const String text = ValueText(value, description);
    lua_pushlstring(L, text.c_str(), text.size());
  } else if (description == types.mpVector3) {
    PushVector3(L, *static_cast<Vector3*>(value));
  } else if (description == types.mpVector2) {
    PushVector2(L, *static_cast<Vector2*>(value));
  } else if (description == types.mpColor) {
    PushColor(L, *static_cast<Color*>(value));
  } else if (description == types.mpPolar) {
    PushPolar(L, *static_cast<Polar*>(value));
  } else if (description == types.mpRange) {
    PushRange(L, *static_cast<TRange<float>*>(value));
  } else if (description == types.mpController) {
    // Controllers get their record from GetScriptObject and, unlike the Symbol and container
    // records below, are not marked garbage-collected here.
    Ptr<ScriptObject> record = GetScriptObject(value, description);
    record->PushTable(L);
    return record;
  } else if (description->MatchesHash(types.mAnimOrChoreHash)) {
    auto* both = static_cast<AnimOrChore*>(value);
    HandleObjectInfo* taken = nullptr;
    // When both handles are loaded the chore wins, because its test runs second and overwrites
    // taken. When neither is loaded, nil is pushed.
    if (both->mhAnim.GetHandleObjectPointer()) taken = both->mhAnim.GetHandleObjectInfo();
    if (both->mhChore.GetHandleObjectPointer()) taken = both->mhChore.GetHandleObjectInfo();
    if (!taken) {
      lua_pushnil(L);
      return {};
    }
    // The record wraps the handle's object info, so the script gets the same kind of resource
    // table a plain handle push would give.
    Ptr<ScriptObject> record = GetScriptObject(taken, types.mpHandleObjectInfo);
    record->PushTable(L);
    return record;
  } else if (description == types.mpSymbol) {
    // A new record on each push, so two pushes of one Symbol give two distinct tables;
    // SymbolEquals compares them by value.
    Ptr<ScriptObject> record(new ScriptObject());
    record->SetSymbol(*static_cast<Symbol*>(value));
    record->PushTable(L);
    record->MakeGarbageCollected();
    return record;
  } else if (description->mFlags & MetaFlag_Container) {
    // The container is cast to its ContainerInterface base first, so the record is looked up by
    // that base address. A null record pushes nil.
    void* container = description->CastToBaseClass(value, types.mpContainer);
    Ptr<ScriptObject> record = GetScriptObject(container, types.mpContainer);
    if (!record) {
      lua_pushnil(L);
      return {};
    }
    record->PushTable(L);
    record->MakeGarbageCollected();
    return record;
  } else if (description->mFlags & MetaFlag_TextValue) {
    // Text-valued types are read as a String stored at the value's address.
    const String& text = *static_cast<String*>(value);
    lua_pushlstring(L, text.c_str(), text.size());
  } else if (!(description->mFlags & MetaFlag_Handle) && description != types.mpHandleBase) {
    Ptr<ScriptObject> record = GetScriptObject(value, description);
    record->PushTable(L);
    return record;
  } else {
    Ptr<ScriptObject> record = PushLoadedResource(L, *static_cast<HandleBase*>(value));
    if (!record) lua_pushnil(L);
    return record;
  }
  // Branches that pushed a plain script value return a null record, since there is no object for
  // callers to tie to an owner.
  return {};
}

void LuaPushSymbol(lua_State* L, const Symbol& symbol) {
  // Goes through PushValue, so every Symbol pushed this way becomes a new collectable record
  // table.
  ScriptManager::PushValue(L, const_cast<Symbol*>(&symbol), GetMetaClassDescription<Symbol>());
}

void ScriptPushPlaybackController(lua_State* L, PlaybackController* controller) {
  ScriptManager::PushValue(L, controller, GetMetaClassDescription<PlaybackController>());
}

// ---------------------------------------------------------------- property keys

namespace {

// PushPropertyKeyValue for callers that have room for the value: a native
// function always has the minimum stack.
void PushKeyValueInRoom(lua_State* L, PropertySet* set, const Symbol& key, bool report) {
  PropertySet::KeyInfo* info = nullptr;
  PropertySet* holder = nullptr;
  // Searches the set itself and then its parents, without creating the key, and holder is the set
  // where it was found. A null set skips the search and pushes nil.
  if (set) set->GetKeyInfo(key, &info, &holder, PropertySet::kFindOwn | PropertySet::kSearchParents);
  if (!info) {
    lua_pushnil(L);
    return;
  }
  MetaClassDescription* type = info->mValue.GetDescription();
  if (!type) {
    // A Symbol keeps no text: the key reads as "". The line names the set
    // the script read, also when a parent holds the bare key.
    if (report)
      ScriptManager::PrintOutput(":Property Value Key \"\" was not found in " + QuotedName(SetName(set)) + ".\n");
    lua_pushnil(L);
    return;
  }
  // Numbers are most of what scripts read: push them without PushValue's
  // walk through the described types.
  const PushTypes& types = Types();
  if (type == types.mpFloat) {
    lua_pushnumber(L, *static_cast<float*>(info->mValue.GetValuePtr()));
    return;
  }
  if (type == types.mpInt) {
    lua_pushnumber(L, lua_Number(*static_cast<int*>(info->mValue.GetValuePtr())));
    return;
  }
  Ptr<ScriptObject> record = ScriptManager::PushValue(L, info->mValue.GetValuePtr(), type);
  // When the value is a container with a record, the key is flagged to keep and the record's owner
  // handle is set to the set holding the key, tying the script table to that set.
  if (record && (type->mFlags & MetaFlag_Container)) {
    info->mFlags |= PropertySet::KeyInfo::kKeyKeep;
    // Falls back to the set being read when holder was not filled in.
    record->mhOwnerProps.SetObject((holder ? holder : set)->GetHandleObjectInfo());
  }
}

} // namespace

void ScriptManager::PushPropertyKeyValue(lua_State* L, PropertySet* set, const Symbol& key, bool report) {
  // One slot covers the single value pushed. Larger tables reserve their own room in PushFields.
  lua_checkstack(L, 1);
  PushKeyValueInRoom(L, set, key, report);
}

void ScriptManager::PushPropertyValue(lua_State* L, const HandleBase& set, const Symbol& key, bool report) {
  // A handle with no loaded object gives a null set, which pushes nil.
  PushPropertyKeyValue(L, static_cast<PropertySet*>(set.GetHandleObjectPointer()), key, report);
}

void ScriptManager::SetPropertyKeyValue(lua_State* L, PropertySet* set, const Symbol& key, int index) {
  if (!set) return;
  // Writes never add keys: a key ExistKey does not report is only logged, and not at all when
  // running from the command line.
  if (!set->ExistKey(key, true)) {
    if (!IsRunningFromCommandLine())
      ConsoleHookPrint(
          0, nullptr,
          (GetFunctionName() + "Key \"\" not found in property set " + QuotedName(SetName(set)) + "\n").c_str());
    return;
  }
  int32_t& flags = set->mPropertyFlags.mFlags;
  // Marks the set modified unless it is modified-locked, untracked or runtime. This happens before
  // the value is examined, so a nil or unsupported write still sets the flag.
  if (!(flags & (PropertySet::kPropModifiedLocked | PropertySet::kPropUntracked | PropertySet::kPropRuntime)))
    flags |= PropertySet::kPropModified;
  MetaClassDescription* type = set->GetKeyMetaClassDescription(key);
  const PushTypes& types = Types();
  // Chosen by the script value's type. Nil and all types not listed write nothing.
  switch (lua_type(L, index)) {
    case LUA_TNIL: return;
    case LUA_TBOOLEAN: {
      const bool value = lua_toboolean(L, index) != 0;
      set->SetKeyValue(key, &value, true);
      return;
    }
    case LUA_TNUMBER:
    case LUA_TSTRING:
      // Strings that convert to numbers take this path too, since lua_isnumber accepts them. The
      // number goes into float keys as is and into int keys through TruncateNumber; any other key
      // type except String is left unchanged.
      if (lua_isnumber(L, index)) {
        const float number = lua_tonumber(L, index);
        if (type == types.mpFloat) {
          set->SetKeyValue(key, &number, true);
        } else if (type == types.mpInt) {
          const int value = TruncateNumber(number);
          set->SetKeyValue(key, &value, true);
        } else if (type == types.mpString) {
          // A String key keeps the script's original text rather than the converted number.
          const String text(lua_tolstring(L, index, nullptr));
          set->SetKeyValue(key, &text, true);
        }
        return;
      } else {
        // Non-numeric text is parsed by the key's own FromString operation after the key is made
        // local, so the parent's value is left alone. A change notice is posted to the holding set
        // even if parsing fails.
        const String text(lua_tolstring(L, index, nullptr));
        set->MakeKeyLocal(key);
        PropertySet::KeyInfo* info = nullptr;
        PropertySet* holder = nullptr;
        set->GetKeyInfo(key, &info, &holder, PropertySet::kFindOrCreate);
        if (!info || !holder) return;
        if (void* value = info->mValue.GetValuePtr())
          PerformMetaOperation(value, info->mValue.GetDescription(), nullptr, eMetaOperation_FromString,
                               const_cast<String*>(&text));
        holder->PostChange(PropertySet::kNoticeValueSet, holder, info);
        return;
      }
    case LUA_TTABLE:
      // Tables are converted only when the key's type is known.
      if (type) WriteTable(L, set, key, index, type);
      return;
    default: return;
  }
}

void ScriptManager::SetPropertyValue(lua_State* L, const HandleBase& set, const Symbol& key, int index) {
  SetPropertyKeyValue(L, static_cast<PropertySet*>(set.GetHandleObjectPointer()), key, index);
}

int ScriptManager::PropertySetIndex(lua_State* L) {
  Symbol key;
  bool noResult = false;
  PropertySet* set = IndexedSet(L, key, noResult);
  // An empty key returns no values at all, while a missing set returns one nil.
  if (noResult) return 0;
  if (!set) {
    lua_pushnil(L);
    return 1;
  }
  // Passes true, so reading a key whose value has no type logs a line naming the set.
  PushKeyValueInRoom(L, set, key, true);
  return 1;
}

int ScriptManager::PropertySetNewIndex(lua_State* L) {
  Symbol key;
  bool noResult = false;
  // Argument 3 is the assigned value. If no set stands behind the table, the assignment is dropped
  // and nothing is stored on the table itself.
  if (PropertySet* set = IndexedSet(L, key, noResult)) SetPropertyKeyValue(L, set, key, 3);
  return 0;
}

// The left side is read with GetSymbol. The right side may be a string, hashed into a Symbol, or
// another Symbol table; any other type compares as the empty Symbol.
int ScriptManager::SymbolEquals(lua_State* L) {
  const Symbol left = GetSymbol(L, 1);
  Symbol right;
  if (lua_isstring(L, 2)) {
    right = Symbol(lua_tolstring(L, 2, nullptr));
  } else if (lua_type(L, 2) == LUA_TTABLE) {
    // Another Symbol's table compares by its value (not as the empty text).
    Ptr<ScriptObject> object = GetObjectArg(L, 2, true);
    if (object && object->GetKind() == ScriptObject::eKind_Symbol) right = object->GetSymbol();
  }
  // Clears the arguments so the boolean is the only value returned.
  lua_settop(L, 0);
  lua_pushboolean(L, left == right);
  return 1;
}
