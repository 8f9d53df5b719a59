#pragma once
#include "core/Flags.h"
#include "core/FunctionBase.h"
#include "core/IntrusiveSet.h"
#include "core/LinkedList.h"
#include "core/List.h"
#include "core/Pool.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/runtime/Callbacks.h"
#include "meta/Containers.h"
#include "meta/MetaTypes.h"
#include "meta/propertyset/PropertyValue.h"
#include "resource/Handle.h"

#include <cstdint>
#include <functional>

class PropertySet;
class MetaStream;

struct TagPropertyKeyInfoSet {
  static constexpr char kMetaTypeName[] = "struct TagPropertyKeyInfoSet";
};

// The sets one walk has entered so far (PropertyVisitPath::mpSeen).
struct PropertyVisitSeen;

// A chain of stack frames naming the sets a walk over parents, children or
// redirects is inside of, so a set the file data linked into a cycle is
// skipped rather than entered again. A walk whose answer does not depend on
// how often a set is reached (a yes/no question, the first match, a union)
// also carries the sets it has entered at all: a set reached again by
// another route was searched in full already and is skipped too, so a
// diamond-shaped ancestry costs one visit per set instead of one per route.
struct PropertyVisitPath {
  const PropertySet* mpSet;
  const PropertyVisitPath* mpOuter;
  PropertyVisitSeen* mpSeen = nullptr;

  // On the path, or already entered by this walk.
  static bool Contains(const PropertyVisitPath* path, const PropertySet* set);
  // On the path only.
  static bool OnFrames(const PropertyVisitPath* path, const PropertySet* set) {
    for (; path; path = path->mpOuter)
      if (path->mpSet == set) return true;
    return false;
  }
};

// A keyed container of typed values: keys are Symbols, values any described
// type (PropertyValue). A key the set lacks is looked up in its parents,
// depth first in list order; the set knows its children, so a change of a
// key reaches the callbacks of every set that sees it. Callbacks run when
// the pending list is flushed (FlushPendingCallbacks). Property sets are
// resources (".prop"); loaded sets link to their parents when the outermost
// load ends (PropertySetPostLoadQueue). Main thread only.
class PropertySet : public ListNode<PropertySet, 0>, // the pending list
                    public ListNode<PropertySet, 1>  // the post-load queue
{
public:
  static constexpr char kMetaTypeName[] = "class PropertySet";

  // mPropertyFlags.
  static constexpr int32_t kPropRuntime = 0x10;
  static constexpr int32_t kPropUntracked = 0x80;       // script writes leave no changed mark
  static constexpr int32_t kPropModified = 0x100;       // the changed mark
  static constexpr int32_t kPropModifiedLocked = 0x200; // the changed mark is not set
  static constexpr int32_t kPropLegacyEmbeddedSet = 0x400;
  static constexpr int32_t kPropNoSerialize = 0x800;
  static constexpr int32_t kPropPostLoadQueued = 0x1000;
  static constexpr int32_t kPropPostLoadLocked = 0x2000;
  static constexpr int32_t kPropKeepOnLoad = 0x8000;
  static constexpr int32_t kPropTransient = 0x10000;

  // mChangeFlags.
  static constexpr uint32_t kChangePending = 0x1;    // on the pending list
  static constexpr uint32_t kChangeCallbacks = 0x40; // a callback node is pending

  // Notice kinds.
  static constexpr int kNoticeKeyCreated = 2;
  static constexpr int kNoticeKeyRemoved = 4;
  static constexpr int kNoticeValueSet = 8;

  // GetKeyInfo modes.
  static constexpr int kFindOwn = 1;
  static constexpr int kFindOrCreate = 2;
  static constexpr int kSearchParents = 4;
  // The record a kFindOrCreate write would store through (own, else the
  // redirect target's), creating none.
  static constexpr int kFollowRedirect = 8;

  // One own key.
  struct KeyInfo : public IntrusiveSetHook<TagPropertyKeyInfoSet> {
    static constexpr char kMetaTypeName[] = "struct PropertySet::KeyInfo";
    static constexpr uint32_t kKeyKeep = 0x8; // RemoveRedundantKeys keeps the key

    explicit KeyInfo(const Symbol& key = Symbol()) : mKeyName(key) {}
    KeyInfo(const KeyInfo&) = delete;
    KeyInfo& operator=(const KeyInfo&) = delete;

    static Pool& GetPool();
    static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
    static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }
    static void InitMetaClassDescription(MetaClassDescription& description);

    const Symbol& GetIntrusiveSetKey() const { return mKeyName; }
    // The one place a key's value changes: stores the value, marks a loaded
    // owner modified and posts the value-set notice. Answers true.
    bool SetValue(PropertySet* owner, const void* value, MetaClassDescription* type);

    uint32_t mFlags = 0;
    Symbol mKeyName;
    PropertyValue mValue;
  };

  // The callbacks of one key.
  struct KeyCallbacks : public ListNode<KeyCallbacks, 0> {
    explicit KeyCallbacks(const Symbol& key) : mKey(key) {}
    static Pool& GetPool();
    static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
    static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

    Symbol mKey;
    bool mbPending = false;
    CallbackList mCallbacks;
  };

  using KeyMap = IntrusiveSet<Symbol, KeyInfo, TagPropertyKeyInfoSet, std::less<Symbol>>;

  PropertySet() = default;
  // An empty set, as default construction makes; nothing is copied.
  PropertySet(const PropertySet&) : PropertySet() {}
  PropertySet& operator=(const PropertySet&) = delete;
  ~PropertySet();

  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }
  static void* operator new(size_t, void* place) { return place; }
  static void InitMetaClassDescription(MetaClassDescription& description);

  // ---- keys

  // The own record, else (kFindOrCreate, kFollowRedirect) the redirect
  // target's lookup or (kFindOrCreate) a new record here, else
  // (kSearchParents) the parents depth first. Both outputs null when
  // nothing is found.
  void GetKeyInfo(const Symbol& key, KeyInfo** info, PropertySet** holder, int mode);
  // A key with a default value of the type in the final set; an existing
  // key stays as it is.
  void CreateKey(const Symbol& key, MetaClassDescription* type);
  bool RemoveKey(const Symbol& key, bool remove);
  bool HasLocalKey(const Symbol& key) const { return FindOwnKey(key) != nullptr; }
  bool ExistKey(const Symbol& key, bool withParents);
  bool ExistKeyInParents(const Symbol& key);
  bool IsKeyNotInParents(const Symbol& key) { return !ExistKeyInParents(key); }
  // The final set's own copy of an inherited key; null when no set has it.
  KeyInfo* MakeKeyLocal(const Symbol& key);
  // The set whose value this set sees for the key.
  HandleBase GetKeySourceHandle(const Symbol& key);
  // The most remote ancestor defining the key along the first parent path
  // that has it.
  HandleBase GetKeyOriginHandle(const Symbol& key);

  // ---- values

  void* GetKeyValuePtr(const Symbol& key, bool searchParents);
  MetaClassDescription* GetKeyMetaClassDescription(const Symbol& key);

  // Typed write: with overwrite false only a key absent from the whole
  // ancestry is written. Answers true.
  template <class T>
  bool SetKeyValue(const Symbol& key, const T* value, bool overwrite) {
    return SetKeyValueTyped(key, value, GetMetaClassDescription<T>(), overwrite);
  }
  // Typed read by copy: the own key when it holds exactly a T (a value of
  // another type answers false and stops the search), else with selector 1
  // the parents.
  template <class T>
  bool GetKeyValue(const Symbol& key, T& out, int searchParents) {
    const T* found =
        static_cast<const T*>(FindValue(key, searchParents == 1, GetMetaClassDescription<T>(), nullptr, nullptr));
    if (!found) return false;
    out = *found;
    return true;
  }
  // Typed read by address.
  template <class T>
  T* GetKeyValuePtr(const Symbol& key, bool searchParents) {
    return static_cast<T*>(FindValue(key, searchParents, GetMetaClassDescription<T>(), nullptr, nullptr));
  }

  // ---- parents and children

  // Appends a parent; false, changing nothing, for this set, an ancestor,
  // or a set whose ancestry holds this set. With fire, every key the parent
  // brings posts a value-set notice here.
  bool AddParent(const Handle<PropertySet>& parent, bool fireCallbacks);
  // Removes every occurrence; mode 1 also removes the own keys that
  // originate at that parent.
  void RemoveParent(const Handle<PropertySet>& parent, int mode);
  void ClearParents();
  bool HasParent(const HandleBase& handle, bool wholeAncestry);
  void LinkToParents();
  void AddChild(PropertySet* child, const HandleBase& handleToThis);
  void RemoveChild(PropertySet* child);
  bool IsChild(const PropertySet* set) const;
  void DetachFromChildren();

  HandleBase GetHandleToSelf();
  // Keeps the first record offered; a record without loader gets one handle
  // reference from the set.
  void SetHandleObjectInfo(HandleObjectInfo* info);
  HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }
  // Moves the redirect's lock from the old target's record to the new one.
  void SetRedirect(const HandleBase& target);

  // The cached set of that name, or a new empty runtime set registered
  // under it, marked non-purgeable.
  static Handle<PropertySet> FindOrCreate(const String& name);

  // ---- bulk

  void ImportKeyValues(PropertySet* source, bool throughParents, bool addParents, const HandleBase& restrict);
  void RemoveRedundantKeys();
  bool HasAllKeysOf(PropertySet* other);
  void GetKeys(Set<Symbol>& out, bool withParents);
  void GetParents(Set<Handle<PropertySet>>& out, bool wholeAncestry);
  int GetNumKeys(bool withParents);
  void Clear();
  void ClearKeys(bool alsoCallbacks);
  // This set's own keys are deleted and source's take their place, moved
  // without copies or notices (a restore refilling a set it just emptied);
  // source is left without keys.
  void TakeKeys(PropertySet& source);

  // ---- key callbacks and change notices

  // The set owns the callback from now on.
  bool AddKeyCallback(const Symbol& key, FunctionBase* callback);
  template <class T>
  bool AddKeyCallbackFunction(const Symbol& key, void (*function)(T)) {
    return AddKeyCallback(key, new Function1<T>(function));
  }
  template <class T>
  bool AddKeyCallbackFunction(const Symbol& key, void (*function)(T*)) {
    return AddKeyCallback(key, new Function1<T>(function));
  }
  // Deletes, in every node of the key, the first callback that matching's
  // equality test accepts (matching stays the caller's).
  bool RemoveKeyCallback(const Symbol& key, const FunctionBase& matching);
  bool RemoveAllCallbacks(void* owner);
  bool HasKeyCallback(const Symbol& key, const FunctionBase* callback);
  void PostChange(int kind, PropertySet* origin, KeyInfo* info);
  int CallKeyCallbacks(const Symbol& key, KeyCallbacks* node);
  int RunPendingCallbacks(bool propagate);
  static void FlushPendingCallbacks();
  void CallAllCallbacks(void* owner);
  void RemoveFromPostLoadQueue();

  // The number of sets waiting on the pending list.
  static int GetPendingCount();
  // Parent and redirect handles resolved to their sets on this thread so
  // far. Every step of a walk from set to set resolves one, so the count a
  // walk adds is what it cost: a walk whose ancestry joins again (diamond
  // shapes) must add at most one per parent link, not one per route.
  static uint64_t GetResolvedSetCount() { return tResolvedSets; }

  // ---- data

  int32_t mPropVersion = 0;
  Flags mPropertyFlags;
  uint32_t mChangeFlags = 0;
  LinkedList<KeyCallbacks, 0> mKeyCallbacks;
  List<Handle<PropertySet>> mParentList;
  List<PropertySet*> mChildList;
  KeyMap mKeyMap;
  HandleObjectInfo* mpHandleObjectInfo = nullptr;
  HandleBase mhRedirect;

  // A walk that calls callbacks of this set, on its stack: whatever the
  // callbacks remove or destroy, the walk's next positions are kept valid.
  struct CallbackWalk {
    CallbackWalk* mpOuter = nullptr;
    KeyCallbacks* mpNextNode = nullptr;
    KeyCallbacks* mpCallbackNode = nullptr;
    FunctionBase* mpNextCallback = nullptr;
    bool mbSetDestroyed = false;
  };
  CallbackWalk* mpWalks = nullptr;

  // Every change that can alter what a lookup answers anywhere (a key made
  // or deleted, a value's type, a parent list, a set destroyed or read)
  // moves this on, which empties every set's lookup cache at once.
  static void ChangeLookups() { ++sLookupEpoch; }
  // The current lookup epoch: a key or value pointer found while it lasts
  // stays valid, and the same lookup answers the same.
  static uint64_t GetLookupEpoch() { return sLookupEpoch; }

private:
  uint64_t mKeyFilter[4] = {};

  // The last lookups through parents that found something, by key and
  // wanted type: valid while the epoch they were made in lasts. A search
  // through three parents costs several tree searches; a hit costs one
  // compare.
  struct LookupCacheEntry {
    uint64_t mEpoch = 0;
    uint64_t mKey = 0;
    MetaClassDescription* mpWanted = nullptr;
    KeyInfo* mpInfo = nullptr;
    PropertySet* mpHolder = nullptr; // the set that holds mpInfo, when known
  };
  static constexpr uint64_t kLookupCacheSlots = 4;
  LookupCacheEntry mLookupCache[kLookupCacheSlots];
  static inline uint64_t sLookupEpoch = 1;

  // One bit per key hash in 256: a key whose bit is clear is not in the map,
  // which lets a lookup pass a set quickly. Removed keys leave their bit.
  static uint64_t FilterBit(const Symbol& key) { return uint64_t(1) << ((key.GetCRC() >> 56) & 63); }
  uint64_t& FilterWord(const Symbol& key) { return mKeyFilter[key.GetCRC() >> 62]; }
  KeyInfo* FindOwnKey(const Symbol& key) const {
    if (!(mKeyFilter[key.GetCRC() >> 62] & FilterBit(key))) return nullptr;
    auto it = mKeyMap.find(key);
    return it == mKeyMap.end() ? nullptr : const_cast<KeyInfo*>(&*it);
  }
  static inline thread_local uint64_t tResolvedSets = 0;
  static PropertySet* SetOf(const HandleBase& handle) {
    ++tResolvedSets;
    return static_cast<PropertySet*>(handle.GetHandleObjectPointer());
  }
  bool IsTransient() const { return mPropertyFlags.mFlags & kPropTransient; }

  KeyInfo* NewKey(const Symbol& key);
  void DeleteKey(KeyInfo* info);
  void DeleteAllKeys();
  void DeleteAllCallbackNodes();
  void FreeNode(KeyCallbacks* node);
  void RemoveCallback(KeyCallbacks* node, FunctionBase* callback);
  KeyCallbacks* FindNode(const Symbol& key) const;
  bool IsOnPendingList() const { return mChangeFlags & kChangePending; }
  void TakeOffPendingList();

  PropertySet* FinalSet(const PropertyVisitPath* path);
  void GetKeyInfo(const Symbol& key, KeyInfo** info, PropertySet** holder, int mode, const PropertyVisitPath* path);
  bool ExistKey(const Symbol& key, bool withParents, const PropertyVisitPath* path);
  bool ExistKeyInParents(const Symbol& key, const PropertyVisitPath* path);
  PropertySet* KeySourceSet(const Symbol& key, const PropertyVisitPath* path);
  HandleBase GetKeyOriginHandle(const Symbol& key, const PropertyVisitPath* path);
  // The value the set sees for the key: the own key's (null when wanted is
  // given and the own value is of another type: the parents are then not
  // searched), else when asked the first parent's that has one. *type gets
  // the value's type.
  void* FindValue(const Symbol& key, bool searchParents, MetaClassDescription* wanted, MetaClassDescription** type,
                  const PropertyVisitPath* path);
  KeyInfo* FindKey(const Symbol& key, bool searchParents, MetaClassDescription* wanted, const PropertyVisitPath* path);
  bool SetKeyValueTyped(const Symbol& key, const void* value, MetaClassDescription* type, bool overwrite);
  bool HasAncestor(const PropertySet* set, const PropertyVisitPath* path);
  bool HasParent(const HandleBase& handle, bool wholeAncestry, const PropertyVisitPath* path);
  void ImportKeyValues(PropertySet* source, bool throughParents, bool addParents, const HandleBase& restrict,
                       const PropertyVisitPath* path);
  void GetKeys(Set<Symbol>& out, bool withParents, const PropertyVisitPath* path);
  void GetParents(Set<Handle<PropertySet>>& out, bool wholeAncestry, const PropertyVisitPath* path);
  void CollectAncestors(DArray<PropertySet*>& out, const PropertyVisitPath* path);
  void PostChange(int kind, PropertySet* origin, KeyInfo* info, const PropertyVisitPath* path);
  int RunPendingCallbacks(bool propagate, const PropertyVisitPath* path);
  // Calls the node's callbacks with the value the set sees for the key
  // (looked up again before each call); with owner, only that owner's.
  // callAll (CallAllCallbacks): values that transient sets supply are
  // skipped and each call clears the node's pending byte. The count of
  // calls.
  int CallNode(KeyCallbacks* node, void* owner, bool callAll);
};

// The queue of sets read inside a load, linked to their parents when the
// outermost load ends. One per thread.
class PropertySetPostLoadQueue {
public:
  static void Begin();
  static void End();
  static PropertySetPostLoadQueue& Get();
  static int GetDepth() { return Get().mDepth; }

  ~PropertySetPostLoadQueue();

  int32_t mDepth = 0;
  LinkedList<PropertySet, 1> mQueue;
};

// A callback that copies the value it is given into a key of another set
// (found or created there).
class PropertyKeyFunction : public FunctionBase {
public:
  PropertyKeyFunction(PropertySet* target, const Symbol& key);
  bool Equals(const FunctionBase& other) const override;
  void Call(void* value, MetaClassDescription* valueDescription) override;

  PropertySet* mpTargetSet;
  Symbol mTargetKey;
};

// The value types whose typed accessors are made once (PropertySet.cpp);
// types described later instantiate them where they are used.
#define ENGINE_PROPERTY_ACCESSOR_TYPES(X) \
  X(bool)                                 \
  X(int)                                  \
  X(ULong32)                              \
  X(float)                                \
  X(Symbol)                               \
  X(String)                               \
  X(Set<String>)                          \
  X(DCArray<ULong32>)                     \
  X(DCArray<String>)                      \
  X(Map<String, String>)                  \
  X(Map<Symbol, Symbol>)                  \
  X(Handle<PropertySet>)

#define ENGINE_PROPERTY_ACCESSORS_EXTERN(...)                                                          \
  extern template bool PropertySet::SetKeyValue<__VA_ARGS__>(const Symbol&, const __VA_ARGS__*, bool); \
  extern template bool PropertySet::GetKeyValue<__VA_ARGS__>(const Symbol&, __VA_ARGS__&, int);        \
  extern template __VA_ARGS__* PropertySet::GetKeyValuePtr<__VA_ARGS__>(const Symbol&, bool);
ENGINE_PROPERTY_ACCESSOR_TYPES(ENGINE_PROPERTY_ACCESSORS_EXTERN)
#undef ENGINE_PROPERTY_ACCESSORS_EXTERN
