/*
 * Keeps a property set: keyed values in an intrusive map, an ordered list of parent sets to
 * inherit from, and an optional redirect to another set. Reads look at the set's own keys first,
 * then at the redirect (only when creating or following), then at the parents depth-first in list
 * order, carrying a visit path so cycles end. FindValue and the parents-only GetKeyInfo share a
 * per-set cache whose entries stay valid only while sLookupEpoch matches, and the paths here that
 * change keys or parents call ChangeLookups. Parent and child links go both ways: a parent keeps
 * raw child pointers and holds a lock on its own handle record while it has any child. The end of
 * the file installs the meta-class descriptions, function tables and typed accessor
 * instantiations.
 */
#include "meta/propertyset/PropertySet.h"

#include "core/DArray.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/propertyset/PropertySetInternal.h"
#include "resource/io/DiskPath.h"

#include <cstddef>

// Every walk over parents, children and redirects carries a
// PropertyVisitPath: a set already on the path is skipped, so parent lists
// and redirects that files linked into a cycle end instead of recursing
// forever (the graph is walked as if the closing edge were absent).

bool PropertyVisitPath::Contains(const PropertyVisitPath* path, const PropertySet* set) {
  // The path may be null. A set counts as visited when the walk's shared seen list holds it, or
  // when it is one of the frames chained on the path.
  if (path && path->mpSeen && path->mpSeen->Has(set)) return true;
  return OnFrames(path, set);
}

namespace {

using Path = PropertyVisitPath;
using propset::Enter;
using propset::HasSeenList;
using propset::SeenWalk;

bool OnPath(const Path* path, const PropertySet* set) { return Path::Contains(path, set); }

} // namespace

// ------------------------------------------------------------------ pools

Pool& PropertySet::GetPool() { return DeclareClassPool<PropertySet>("PropertySet", 6144, 2048); }

Pool& PropertySet::KeyInfo::GetPool() {
  return DeclareClassPool<PropertySet::KeyInfo>("PropertySet::KeyInfo", 32768, 4096);
}

Pool& PropertySet::KeyCallbacks::GetPool() {
  return DeclareClassPool<PropertySet::KeyCallbacks>("PropertySet::KeyCallbacks", 32768, 4096);
}

// --------------------------------------------------------- life and death

PropertySet::~PropertySet() {
  ChangeLookups();
  Clear();
  TakeOffPendingList();
  // A set destroyed inside a load must not stay queued for linking.
  RemoveFromPostLoadQueue();
  for (CallbackWalk* walk = mpWalks; walk; walk = walk->mpOuter) walk->mbSetDestroyed = true;
  if (HandleObjectInfo* info = mpHandleObjectInfo) {
    if (!info->IsLoadable()) {
      mpHandleObjectInfo = nullptr;
      if (info->mpObject == this) info->SetHandleObjectPointer(nullptr);
      info->ModifyHandleCount(-1);
    }
  }
  if (HandleObjectInfo* target = mhRedirect.mpHandleObjectInfo) target->ModifyLockCount(-1);
}

void PropertySet::Clear() {
  ClearParents();
  DetachFromChildren();
  DeleteAllKeys();
  DeleteAllCallbackNodes();
}

void PropertySet::ClearKeys(bool alsoCallbacks) {
  DeleteAllKeys();
  if (alsoCallbacks) DeleteAllCallbackNodes();
}

// Callers check FindOwnKey first, because insert_unique will not add a second record for the same
// key. Lookups are changed first: a child may have cached a parent's record for this key, and the
// new own record must now shadow it. Filter bits are only ever set here and are cleared all at
// once in DeleteAllKeys, so a bit can stay set for a key that was deleted.
PropertySet::KeyInfo* PropertySet::NewKey(const Symbol& key) {
  ChangeLookups();
  auto* info = new KeyInfo(key);
  mKeyMap.insert_unique(*info);
  FilterWord(key) |= FilterBit(key);
  return info;
}

// The record is linked into the map rather than held by value, so erase only unlinks it and delete
// frees it.
void PropertySet::DeleteKey(KeyInfo* info) {
  ChangeLookups();
  mKeyMap.erase(mKeyMap.iterator_to(*info));
  delete info;
}

// The filter is zeroed after the loop because DeleteKey cannot clear a single key's bit.
void PropertySet::DeleteAllKeys() {
  while (!mKeyMap.empty()) DeleteKey(&*mKeyMap.begin());
  for (uint64_t& word : mKeyFilter) word = 0;
}

// The records move by swapping the maps. Because this set was emptied first, the source ends with
// an empty map and a zero filter. Taking from itself returns early, since DeleteAllKeys would
// otherwise destroy the keys that are meant to be kept.
void PropertySet::TakeKeys(PropertySet& source) {
  if (&source == this) return;
  DeleteAllKeys();
  mKeyMap.swap(source.mKeyMap);
  std::swap(mKeyFilter, source.mKeyFilter);
  ChangeLookups();
}

// ------------------------------------------------------------ the record

void PropertySet::SetHandleObjectInfo(HandleObjectInfo* info) {
  // Only the first record is kept and later calls are ignored. A record that is not loadable gains
  // one handle count here, and the destructor gives that count back.
  if (!info || mpHandleObjectInfo) return;
  mpHandleObjectInfo = info;
  if (!info->IsLoadable()) info->ModifyHandleCount(1);
}

// Tries three sources in turn: the record the set already has, then the handle that its first
// child holds for it in that child's parent list, and last a new unnamed record in the object
// cache. A set with children but no matching handle gets an empty handle.
HandleBase PropertySet::GetHandleToSelf() {
  if (mpHandleObjectInfo) return HandleBase(mpHandleObjectInfo);
  if (!mChildList.empty()) {
    for (const Handle<PropertySet>& parent : mChildList.front()->mParentList) {
      if (parent.GetHandleObjectPointer() == this) {
        SetHandleObjectInfo(parent.mpHandleObjectInfo);
        return HandleBase(parent.mpHandleObjectInfo);
      }
    }
    return HandleBase();
  }
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!cache) return HandleBase();
  // The record is made with an empty name and is adopted, so later calls return it.
  SetHandleObjectInfo(cache->CreateHandleObjectInfo(String(), GetMetaClassDescription<PropertySet>(), this));
  return HandleBase(mpHandleObjectInfo);
}

// keep holds the old record until its lock has been dropped. Setting the same target again takes
// the lock down and back up, a net change of zero. The destructor drops the lock held for the last
// target.
void PropertySet::SetRedirect(const HandleBase& target) {
  HandleObjectInfo* old = mhRedirect.mpHandleObjectInfo;
  HandleBase keep(mhRedirect); // the old record lives until its lock is gone
  mhRedirect = target;
  if (old) old->ModifyLockCount(-1);
  if (HandleObjectInfo* info = mhRedirect.mpHandleObjectInfo) info->ModifyLockCount(1);
}

// Returns the cached set of that name only when it is present and loaded. Otherwise it makes a
// runtime set and either files it under a new record or places it in the existing loadable record.
Handle<PropertySet> PropertySet::FindOrCreate(const String& name) {
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!cache) return Handle<PropertySet>();
  HandleObjectInfo* info = cache->FindCachedObject(name);
  if (info) {
    Handle<PropertySet> found(info);
    if (found.GetHandleObjectPointer() && found.IsLoaded()) {
      info->SetPurgeable(true);
      return found;
    }
  }
  auto* set = new PropertySet();
  set->mPropertyFlags.mFlags |= kPropRuntime;
  MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
  if (!info || !info->IsLoadable()) {
    info = cache->AddCachedObject(name, set, type);
    info->mFlags |= HandleObjectInfo::kLoaded;
  } else {
    // The set stands for a resource that is not there: the record holds it
    // as loaded, so later calls find it instead of making another.
    info->mFlags &= ~(HandleObjectInfo::kLoadRequested | HandleObjectInfo::kLoadFailed | HandleObjectInfo::kUnloaded);
    info->mFlags |= HandleObjectInfo::kLoaded;
    info->SetHandleObjectPointer(set);
  }
  info->SetPurgeable(true);
  return Handle<PropertySet>(info);
}

// ------------------------------------------------------------------- keys

PropertySet* PropertySet::FinalSet(const Path* path) {
  // Follows the chain of redirects to its end. A cycle stops at the set before the repeat: with
  // A→B→A, A's walk reaches B, finds A already on the path, and returns B.
  const Path here{this, path};
  PropertySet* target = SetOf(mhRedirect);
  if (!target || OnPath(&here, target)) return this;
  return target->FinalSet(&here);
}

void PropertySet::GetKeyInfo(const Symbol& key, KeyInfo** info, PropertySet** holder, int mode) {
  // Any mode that has the create or redirect bit, or that lacks the parents bit, skips the cache,
  // because such lookups can create keys or end in another set.
  if ((mode & (kFindOrCreate | kFollowRedirect | kSearchParents)) != kSearchParents) {
    GetKeyInfo(key, info, holder, mode, nullptr);
    return;
  }
  // A search through the parents shares FindValue's cache; its entries
  // name the holder too (those FindValue made do not, and are made again).
  LookupCacheEntry& entry = mLookupCache[key.GetCRC() % kLookupCacheSlots];
  const uint64_t epoch = sLookupEpoch;
  if (entry.mEpoch == epoch && entry.mKey == key.GetCRC() && !entry.mpWanted && entry.mpHolder) {
    *info = entry.mpInfo;
    *holder = entry.mpHolder;
    return;
  }
  GetKeyInfo(key, info, holder, mode, nullptr);
  // Not kept when the search itself changed something (a parent that
  // loaded on access).
  if (*info && sLookupEpoch == epoch) entry = {epoch, key.GetCRC(), nullptr, *info, *holder};
}

// The order is: own record, then the redirect's set (only for find-or-create or follow), then
// creation, then the parents. With kFindOrCreate the parents are never searched, so an inherited
// key gets a new local record in the final set.
void PropertySet::GetKeyInfo(const Symbol& key, KeyInfo** info, PropertySet** holder, int mode, const Path* path) {
  *info = nullptr;
  *holder = nullptr;
  if (KeyInfo* own = FindOwnKey(key)) {
    *info = own;
    *holder = this;
    return;
  }
  if (mode & (kFindOrCreate | kFollowRedirect)) {
    const Path here{this, path};
    PropertySet* target = SetOf(mhRedirect);
    // A redirect target that is already on the path is treated as absent, so with kFindOrCreate
    // the key is then created in this set.
    if (target && !OnPath(&here, target)) {
      target->GetKeyInfo(key, info, holder, mode, &here);
      return;
    }
  }
  if (mode & kFindOrCreate) {
    KeyInfo* created = NewKey(key);
    PostChange(kNoticeKeyCreated, this, created);
    *info = created;
    *holder = this;
    return;
  }
  if (mode & kSearchParents) {
    // The first entry into a parents walk sets up a seen list for the whole walk and comes back
    // in. A set reached through two parents is therefore searched once, and the mode narrows to
    // kSearchParents alone.
    if (!HasSeenList(path)) {
      SeenWalk walk(path);
      GetKeyInfo(key, info, holder, kSearchParents, &walk.mRoot);
      return;
    }
    const Path here = Enter(this, path);
    // Parents are asked in list order and the first hit wins. Because the search goes deep first,
    // a grandparent reached through the first parent beats the second parent.
    for (const Handle<PropertySet>& parent : mParentList) {
      PropertySet* set = SetOf(parent);
      if (!set || OnPath(&here, set)) continue;
      set->GetKeyInfo(key, info, holder, kSearchParents, &here);
      if (*info) return;
    }
  }
}

// Works on the final set. An existing own key there is left untouched and no notice is posted. A
// new key gets a value set from a null source with the given type.
void PropertySet::CreateKey(const Symbol& key, MetaClassDescription* type) {
  PropertySet* final = FinalSet(nullptr);
  if (final->FindOwnKey(key)) return;
  KeyInfo* created = final->NewKey(key);
  final->PostChange(kNoticeKeyCreated, final, created);
  created->SetValue(final, nullptr, type);
}

// Only the final set's own keys count: a key that is only inherited returns false. With remove
// false the call only tests whether the key is there.
bool PropertySet::RemoveKey(const Symbol& key, bool remove) {
  PropertySet* final = FinalSet(nullptr);
  KeyInfo* info = final->FindOwnKey(key);
  if (!info) return false;
  if (remove) {
    final->PostChange(kNoticeKeyRemoved, final, info);
    // The notice can run no callback, but look again all the same.
    if ((info = final->FindOwnKey(key))) final->DeleteKey(info);
  }
  return true;
}

bool PropertySet::ExistKey(const Symbol& key, bool withParents) { return ExistKey(key, withParents, nullptr); }

bool PropertySet::ExistKey(const Symbol& key, bool withParents, const Path* path) {
  if (FindOwnKey(key)) return true;
  return withParents && ExistKeyInParents(key, path);
}

bool PropertySet::ExistKeyInParents(const Symbol& key) { return ExistKeyInParents(key, nullptr); }

// The set's own keys are not counted, only those of its ancestors.
bool PropertySet::ExistKeyInParents(const Symbol& key, const Path* path) {
  if (!HasSeenList(path)) {
    SeenWalk walk(path);
    return ExistKeyInParents(key, &walk.mRoot);
  }
  const Path here = Enter(this, path);
  for (const Handle<PropertySet>& parent : mParentList) {
    PropertySet* set = SetOf(parent);
    if (set && !OnPath(&here, set) && set->ExistKey(key, true, &here)) return true;
  }
  return false;
}

// Searches from the final set, which is not always this set. An inherited record is copied into a
// new own record of the final set. A key found nowhere returns null.
PropertySet::KeyInfo* PropertySet::MakeKeyLocal(const Symbol& key) {
  PropertySet* final = FinalSet(nullptr);
  KeyInfo* found = nullptr;
  PropertySet* holder = nullptr;
  final->GetKeyInfo(key, &found, &holder, kSearchParents, nullptr);
  if (!found) return nullptr;
  if (holder == final) return found;
  KeyInfo* created = final->NewKey(key);
  final->PostChange(kNoticeKeyCreated, final, created);
  // An inherited record without a type gives a local key that has no value.
  if (found->mValue.mpDescription) created->SetValue(final, found->mValue.GetValuePtr(), found->mValue.mpDescription);
  return created;
}

// Returns the first owner in depth-first order, even one whose record has no value, which FindKey
// would skip. The redirect is not followed.
PropertySet* PropertySet::KeySourceSet(const Symbol& key, const Path* path) {
  if (FindOwnKey(key)) return this;
  if (!HasSeenList(path)) {
    SeenWalk walk(path);
    return KeySourceSet(key, &walk.mRoot);
  }
  const Path here = Enter(this, path);
  for (const Handle<PropertySet>& parent : mParentList) {
    PropertySet* set = SetOf(parent);
    if (!set || OnPath(&here, set)) continue;
    if (PropertySet* source = set->KeySourceSet(key, &here)) return source;
  }
  return nullptr;
}

HandleBase PropertySet::GetKeySourceHandle(const Symbol& key) {
  PropertySet* source = KeySourceSet(key, nullptr);
  return source ? source->GetHandleToSelf() : HandleBase();
}

HandleBase PropertySet::GetKeyOriginHandle(const Symbol& key) { return GetKeyOriginHandle(key, nullptr); }

// Descends along the first parent whose ancestry has the key down to the most distant owner on
// that route. Example: C's parent is B, B's parent is A, and both A and B own k; from C this
// returns A's handle. The set's own key is used only when no parent has the key.
HandleBase PropertySet::GetKeyOriginHandle(const Symbol& key, const Path* path) {
  const Path here{this, path};
  for (const Handle<PropertySet>& parent : mParentList) {
    PropertySet* set = SetOf(parent);
    if (!set || OnPath(&here, set) || !set->ExistKey(key, true, &here)) continue;
    if (set->ExistKeyInParents(key, &here)) return set->GetKeyOriginHandle(key, &here);
    return parent;
  }
  return FindOwnKey(key) ? GetHandleToSelf() : HandleBase();
}

// ----------------------------------------------------------------- values

bool PropertySet::KeyInfo::SetValue(PropertySet* owner, const void* value, MetaClassDescription* type) {
  // owner may be null, in which case only the value changes and no notice is posted. The method
  // returns true in every case.
  mValue.SetValue(value, type);
  HandleObjectInfo* info = owner ? owner->mpHandleObjectInfo : nullptr;
  if (info && info->IsLoadable() && !(info->mFlags & HandleObjectInfo::kNonPurgeable)) {
    propset::Print(2, nullptr, QuotedName(info->mObjectName) + " has been modified, marking it a non-purgable.\n");
    info->SetPurgeable(true);
  }
  if (owner) owner->PostChange(kNoticeValueSet, owner, this);
  return true;
}

void* PropertySet::GetKeyValuePtr(const Symbol& key, bool searchParents) {
  return FindValue(key, searchParents, nullptr, nullptr, nullptr);
}

// The cache is used only for a top-level search through the parents. A hit must match the wanted
// type as well as the CRC, so typed and untyped lookups of one key fill the slot in turn.
void* PropertySet::FindValue(const Symbol& key, bool searchParents, MetaClassDescription* wanted,
                             MetaClassDescription** type, const Path* path) {
  KeyInfo* info = nullptr;
  if (searchParents && !path) {
    LookupCacheEntry& entry = mLookupCache[key.GetCRC() % kLookupCacheSlots];
    const uint64_t epoch = sLookupEpoch;
    if (entry.mEpoch == epoch && entry.mKey == key.GetCRC() && entry.mpWanted == wanted) {
      info = entry.mpInfo;
    } else {
      info = FindKey(key, true, wanted, nullptr);
      // Not kept when the search itself changed something (a parent that
      // loaded on access).
      if (info && sLookupEpoch == epoch) entry = {epoch, key.GetCRC(), wanted, info, nullptr};
    }
  } else {
    info = FindKey(key, searchParents, wanted, path);
  }
  if (!info) return nullptr;
  if (type) *type = info->mValue.mpDescription;
  return info->mValue.GetValuePtr();
}

// An own record of a different type returns null without asking the parents. For example, an own
// int "x" hides a parent's float "x" when float is wanted. An own record with no value is still
// returned.
PropertySet::KeyInfo* PropertySet::FindKey(const Symbol& key, bool searchParents, MetaClassDescription* wanted,
                                           const Path* path) {
  if (KeyInfo* own = FindOwnKey(key)) return wanted && own->mValue.mpDescription != wanted ? nullptr : own;
  if (!searchParents) return nullptr;
  if (!HasSeenList(path)) {
    SeenWalk walk(path);
    return FindKey(key, true, wanted, &walk.mRoot);
  }
  const Path here = Enter(this, path);
  for (const Handle<PropertySet>& parent : mParentList) {
    PropertySet* set = SetOf(parent);
    if (!set || OnPath(&here, set)) continue;
    // A parent's own record without a value answers nothing for that
    // parent, and the next one is asked.
    KeyInfo* found = set->FindKey(key, true, wanted, &here);
    if (found && found->mValue.GetValuePtr()) return found;
  }
  return nullptr;
}

MetaClassDescription* PropertySet::GetKeyMetaClassDescription(const Symbol& key) {
  KeyInfo* info = nullptr;
  PropertySet* holder = nullptr;
  GetKeyInfo(key, &info, &holder, kSearchParents, nullptr);
  return info ? info->mValue.mpDescription : nullptr;
}

// With overwrite false, any existing key, own or inherited, leaves the value as it is. Otherwise
// find-or-create writes into the final set's own record and makes one if the key was only
// inherited. The method returns true in every case.
bool PropertySet::SetKeyValueTyped(const Symbol& key, const void* value, MetaClassDescription* type, bool overwrite) {
  if (!overwrite && ExistKey(key, true)) return true;
  KeyInfo* info = nullptr;
  PropertySet* holder = nullptr;
  GetKeyInfo(key, &info, &holder, kFindOrCreate, nullptr);
  if (info) info->SetValue(holder, value, type);
  return true;
}

// ---------------------------------------------------- parents and children

bool PropertySet::HasAncestor(const PropertySet* set, const Path* path) {
  // Counts the set itself as its own ancestor, so AddParent also refuses the set as its own
  // parent.
  if (set == this) return true;
  if (!HasSeenList(path)) {
    SeenWalk walk(path);
    return HasAncestor(set, &walk.mRoot);
  }
  const Path here = Enter(this, path);
  for (const Handle<PropertySet>& parent : mParentList) {
    PropertySet* p = SetOf(parent);
    if (p && !OnPath(&here, p) && p->HasAncestor(set, &here)) return true;
  }
  return false;
}

// Example: B already has parent A. B.AddParent(A) fails because A is already a parent, and
// A.AddParent(B) fails because B has A as an ancestor.
bool PropertySet::AddParent(const Handle<PropertySet>& parent, bool fireCallbacks) {
  PropertySet* set = SetOf(parent);
  // A parent that is not there to be had adds nothing, and is no refusal.
  if (!set) return true;
  // Refused: this set, an existing ancestor, and a parent that has this set
  // in its own ancestry (which would close a cycle).
  if (HasParent(parent, true) || HasAncestor(set, nullptr) || set->HasAncestor(this, nullptr)) return false;
  // A new parent goes to the end of the list and so has the lowest precedence among the parents.
  mParentList.push_back(parent);
  ChangeLookups();
  set->AddChild(this, parent);
  // Each key visible through the new parent gets a value-set notice for the record this set now
  // resolves to. That record may be this set's own or another parent's, not necessarily the new
  // parent's.
  if (fireCallbacks) {
    Set<Symbol> keys;
    set->GetKeys(keys, true);
    for (const Symbol& key : keys) {
      KeyInfo* info = nullptr;
      PropertySet* holder = nullptr;
      GetKeyInfo(key, &info, &holder, kSearchParents, nullptr);
      PostChange(kNoticeValueSet, this, info);
    }
  }
  return true;
}

// A child that is already listed is ignored. Taking the lock only on the first child keeps exactly
// one lock for the whole list.
void PropertySet::AddChild(PropertySet* child, const HandleBase& handleToThis) {
  if (child != this && IsChild(child)) return;
  // The record is taken before the lock, so the lock that the last child's
  // removal drops is the one taken here.
  SetHandleObjectInfo(handleToThis.mpHandleObjectInfo);
  if (mChildList.empty() && mpHandleObjectInfo) mpHandleObjectInfo->ModifyLockCount(1);
  mChildList.push_back(child);
}

void PropertySet::RemoveChild(PropertySet* child) {
  if (!IsChild(child)) return;
  mChildList.remove(child);
  // The lock taken in AddChild is dropped only when the last child leaves.
  if (mChildList.empty() && mpHandleObjectInfo) mpHandleObjectInfo->ModifyLockCount(-1);
}

bool PropertySet::IsChild(const PropertySet* set) const {
  if (set == this) return false;
  for (const PropertySet* child : mChildList)
    if (child == set) return true;
  return false;
}

// Mode 1 removes the own keys whose origin is this parent. Their origins are computed before the
// unlink, because afterwards they could no longer be traced to it. Each of these keys prints a
// message and goes through RemoveKey.
void PropertySet::RemoveParent(const Handle<PropertySet>& parent, int mode) {
  PropertySet* set = SetOf(parent);
  if (!set) return;
  Set<Symbol> originating;
  if (mode == 1) {
    for (const KeyInfo& info : mKeyMap)
      if (GetKeyOriginHandle(info.mKeyName) == parent) originating.insert(info.mKeyName);
  }
  set->RemoveChild(this);
  const Handle<PropertySet> removed(parent); // the argument may be an entry of the list
  // Every entry equal to the handle is removed, duplicates included.
  mParentList.remove_if([&](const Handle<PropertySet>& entry) { return entry == removed; });
  ChangeLookups();
  for (const Symbol& key : originating) {
    propset::Print(1, nullptr, "SLOW!\n");
    RemoveKey(key, true);
  }
}

void PropertySet::ClearParents() {
  for (const Handle<PropertySet>& parent : mParentList) {
    // Parents that are not loaded are skipped, and the list is cleared anyway.
    if (!parent.IsLoaded()) continue;
    if (PropertySet* set = SetOf(parent)) set->RemoveChild(this);
  }
  mParentList.clear();
  ChangeLookups();
}

bool PropertySet::HasParent(const HandleBase& handle, bool wholeAncestry) {
  return HasParent(handle, wholeAncestry, nullptr);
}

bool PropertySet::HasParent(const HandleBase& handle, bool wholeAncestry, const Path* path) {
  // A handle that points to this set counts as a parent. Without wholeAncestry only the direct
  // list is checked and no seen walk is made.
  if (handle.GetHandleObjectPointer() == this) return true;
  if (wholeAncestry && !HasSeenList(path)) {
    SeenWalk walk(path);
    return HasParent(handle, true, &walk.mRoot);
  }
  const Path here = Enter(this, path);
  for (const Handle<PropertySet>& parent : mParentList) {
    if (parent == handle) return true;
    if (!wholeAncestry) continue;
    PropertySet* set = SetOf(parent);
    if (set && !OnPath(&here, set) && set->HasParent(handle, true, &here)) return true;
  }
  return false;
}

// Registers this set as a child of each parent that is present. This is for a parent list filled
// without AddParent, and children already listed are skipped by AddChild.
void PropertySet::LinkToParents() {
  for (const Handle<PropertySet>& parent : mParentList)
    if (PropertySet* set = SetOf(parent)) set->AddChild(this, parent);
}

void PropertySet::DetachFromChildren() {
  if (mChildList.empty()) return;
  const Handle<PropertySet> self(mpHandleObjectInfo);
  // The children are copied first because RemoveParent calls RemoveChild, which edits mChildList.
  // IsChild is checked again before each removal, and mode 0 leaves the children's keys alone.
  DArray<PropertySet*> children;
  for (PropertySet* child : mChildList) children.Append(child);
  for (int32_t i = 0; i < children.mSize; ++i)
    if (IsChild(children[i])) children[i]->RemoveParent(self, 0);
}

// ------------------------------------------------------------------- bulk

void PropertySet::ImportKeyValues(PropertySet* source, bool throughParents, bool addParents,
                                  const HandleBase& restrict) {
  ImportKeyValues(source, throughParents, addParents, restrict, nullptr);
}

// Copies the source's own typed values through find-or-create, so they land in this set's final
// set and overwrite what is there. A restrict set limits the copy to keys that it owns or
// inherits. Keys of a transient source are skipped, but its parents are still walked.
void PropertySet::ImportKeyValues(PropertySet* source, bool throughParents, bool addParents, const HandleBase& restrict,
                                  const Path* path) {
  if (!source || OnPath(path, source)) return;
  const Path here{source, path};
  PropertySet* restrictSet = SetOf(restrict);
  if (!source->IsTransient()) {
    for (KeyInfo& info : source->mKeyMap) {
      if (!info.mValue.mpDescription) continue;
      if (restrictSet && !restrictSet->ExistKey(info.mKeyName, true)) continue;
      KeyInfo* target = nullptr;
      PropertySet* holder = nullptr;
      GetKeyInfo(info.mKeyName, &target, &holder, kFindOrCreate, nullptr);
      if (target) target->SetValue(holder, info.mValue.GetValuePtr(), info.mValue.mpDescription);
    }
  }
  if (!throughParents && !addParents) return;
  for (const Handle<PropertySet>& parent : source->mParentList) {
    PropertySet* set = SetOf(parent);
    if (throughParents && set) ImportKeyValues(set, throughParents, addParents, restrict, &here);
    // A parent is added only when it is not already a direct parent, and with a restrict set only
    // when it is that set. AddParent runs without callbacks, and a refusal is dropped silently.
    if (addParents && set && !HasParent(parent, false) && (!restrictSet || restrictSet == set) && !set->IsTransient())
      AddParent(parent, false);
  }
}

// Removes an own key when some parent resolves it to an equal value of the same type. Example: own
// "speed" = 2 and a parent with "speed" = 2 removes the local key. Keys marked kKeyKeep and
// records with no type stay.
void PropertySet::RemoveRedundantKeys() {
  Set<Symbol> keys;
  GetKeys(keys, false);
  for (const Symbol& key : keys) {
    KeyInfo* own = FindOwnKey(key);
    if (!own || (own->mFlags & KeyInfo::kKeyKeep) || !own->mValue.mpDescription) continue;
    MetaClassDescription* type = own->mValue.mpDescription;
    for (const Handle<PropertySet>& parent : mParentList) {
      PropertySet* set = SetOf(parent);
      if (!set) continue;
      MetaClassDescription* inheritedType = nullptr;
      void* inherited = set->FindValue(key, true, nullptr, &inheritedType, nullptr);
      // Values of two types are never the same value.
      if (!inherited || inheritedType != type) continue;
      // mbEqual starts false and is set by the equivalence operation when the values match.
      EquivalenceRecord record{false, inherited};
      PerformMetaOperation(own->mValue.GetValuePtr(), type, nullptr, eMetaOperation_Equivalence, &record);
      if (record.mbEqual) {
        RemoveKey(key, true);
        break;
      }
    }
  }
}

// Only the other set's own keys are checked, and each must resolve here to a value, own or
// inherited. A null set passes.
bool PropertySet::HasAllKeysOf(PropertySet* other) {
  if (!other) return true;
  for (const KeyInfo& info : other->mKeyMap)
    if (!GetKeyValuePtr(info.mKeyName, true)) return false;
  return true;
}

void PropertySet::GetKeys(Set<Symbol>& out, bool withParents) { GetKeys(out, withParents, nullptr); }

// The set collects each key once, even when it is owned at several levels.
void PropertySet::GetKeys(Set<Symbol>& out, bool withParents, const Path* path) {
  for (const KeyInfo& info : mKeyMap) out.insert(info.mKeyName);
  if (!withParents) return;
  if (!HasSeenList(path)) {
    SeenWalk walk(path);
    GetKeys(out, true, &walk.mRoot);
    return;
  }
  const Path here = Enter(this, path);
  for (const Handle<PropertySet>& parent : mParentList) {
    PropertySet* set = SetOf(parent);
    if (set && !OnPath(&here, set)) set->GetKeys(out, true, &here);
  }
}

void PropertySet::GetParents(Set<Handle<PropertySet>>& out, bool wholeAncestry) {
  GetParents(out, wholeAncestry, nullptr);
}

// Gives the direct parents, plus every ancestor when wholeAncestry is set, each listed by the
// handle its child holds.
void PropertySet::GetParents(Set<Handle<PropertySet>>& out, bool wholeAncestry, const Path* path) {
  if (wholeAncestry && !HasSeenList(path)) {
    SeenWalk walk(path);
    GetParents(out, true, &walk.mRoot);
    return;
  }
  const Path here = Enter(this, path);
  for (const Handle<PropertySet>& parent : mParentList) {
    PropertySet* set = SetOf(parent);
    // A set entered by another route is still listed (by this route's
    // handle); only its own parents are not walked again.
    if (!set || Path::OnFrames(&here, set)) continue;
    out.insert(parent);
    if (wholeAncestry && !OnPath(&here, set)) set->GetParents(out, true, &here);
  }
}

// Appends distinct ancestor pointers in depth-first preorder, found by a linear search of out.
void PropertySet::CollectAncestors(DArray<PropertySet*>& out, const Path* path) {
  if (!HasSeenList(path)) {
    SeenWalk walk(path);
    CollectAncestors(out, &walk.mRoot);
    return;
  }
  const Path here = Enter(this, path);
  for (const Handle<PropertySet>& parent : mParentList) {
    PropertySet* set = SetOf(parent);
    if (!set || OnPath(&here, set)) continue;
    bool seen = false;
    for (int32_t i = 0; i < out.mSize && !seen; ++i) seen = out[i] == set;
    if (!seen) out.Append(set);
    set->CollectAncestors(out, &here);
  }
}

// Counts records, not distinct keys. Example: own {a, b} and a parent holding {b, c} gives 4.
int PropertySet::GetNumKeys(bool withParents) {
  auto count = [](const PropertySet* set) {
    int n = 0;
    for (auto it = set->mKeyMap.begin(); it != set->mKeyMap.end(); ++it) ++n;
    return n;
  };
  int n = count(this);
  if (!withParents) return n;
  // Ancestors are told apart by identity: sets made in memory all have the
  // empty name, which the handle order would take for one set.
  DArray<PropertySet*> ancestors;
  CollectAncestors(ancestors, nullptr);
  for (int32_t i = 0; i < ancestors.mSize; ++i)
    if (ancestors[i] != this) n += count(ancestors[i]);
  return n;
}

// ----------------------------------------------------------- descriptions

namespace {

// Member offsets of classes that are not standard-layout, from a probe.
template <class C, class M>
int32_t OffsetIn(const C& probe, const M& member) {
  // The byte distance of the member from the start of the probe object.
  return int32_t(reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&probe));
}

// Every record is checked even after one fails, and the result is failed if any record failed.
int KeyMapObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& map = *static_cast<PropertySet::KeyMap*>(object);
  MetaClassDescription* type = GetMetaClassDescription<PropertySet::KeyInfo>();
  bool failed = false;
  for (PropertySet::KeyInfo& info : map)
    if (PerformMetaOperation(&info, type, nullptr, eMetaOperation_ObjectState, userData) == eMetaOpFailed)
      failed = true;
  return failed ? eMetaOpFailed : eMetaOpDone;
}

int KeyInfoObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& info = *static_cast<PropertySet::KeyInfo*>(object);
  // A record with no type has no value to check, so it reports not handled.
  if (!info.mValue.mpDescription) return eMetaOpNotHandled;
  return PerformMetaOperation(info.mValue.GetValuePtr(), info.mValue.mpDescription, nullptr, eMetaOperation_ObjectState,
                              userData);
}

// The key map's function table: a new or copied map starts empty; Delete
// and Destroy unlink every record (the set owns them).
struct KeyMapFunctions {
  using KeyMap = PropertySet::KeyMap;
  static void* New() {
    return MetaNewOrNull<KeyMap>([] { return new KeyMap(); });
  }
  static void Construct(void* memory) { new (memory) KeyMap(); }
  static void CopyConstruct(void* memory, const void*) { new (memory) KeyMap(); }
  static void Destroy(void* object) {
    auto* map = static_cast<KeyMap*>(object);
    map->clear();
    map->~KeyMap();
  }
  static void Delete(void* object) {
    if (!object) return;
    static_cast<KeyMap*>(object)->clear();
    delete static_cast<KeyMap*>(object);
  }
  static constexpr MetaClassFunctionTable kTable{New, Delete, Construct, CopyConstruct, Destroy, nullptr};
};

// KeyInfo: records from their pool; a copy takes the key, the value and of
// the flags bit 0x4 alone.
struct KeyInfoFunctions {
  using KeyInfo = PropertySet::KeyInfo;
  static void* New() { return new KeyInfo(); }
  static void Delete(void* object) { delete static_cast<KeyInfo*>(object); }
  static void Construct(void* memory) { ::new (memory) KeyInfo(); }
  static void CopyConstruct(void* memory, const void* source) {
    const auto& from = *static_cast<const KeyInfo*>(source);
    auto* info = ::new (memory) KeyInfo(from.mKeyName);
    info->mFlags = from.mFlags & 0x4;
    info->mValue.Assign(from.mValue);
  }
  static void Destroy(void* object) { static_cast<KeyInfo*>(object)->~KeyInfo(); }
  static constexpr MetaClassFunctionTable kTable{New, Delete, Construct, CopyConstruct, Destroy, nullptr};
};

// PropertySet: New from the set's pool; a copy through the function table
// imports the source's own values and its parents.
struct PropertySetFunctions {
  static void* New() { return new PropertySet(); }
  static void Delete(void* object) { delete static_cast<PropertySet*>(object); }
  static void Construct(void* memory) { new (memory) PropertySet(); }
  // The copy takes the source's own values and its direct parents, not the values it inherits from
  // them.
  static void CopyConstruct(void* memory, const void* source) {
    auto* set = new (memory) PropertySet();
    set->ImportKeyValues(const_cast<PropertySet*>(static_cast<const PropertySet*>(source)), false, true, HandleBase());
  }
  static void Destroy(void* object) { static_cast<PropertySet*>(object)->~PropertySet(); }
  static constexpr MetaClassFunctionTable kTable{New, Delete, Construct, CopyConstruct, Destroy, nullptr};
};

} // namespace

template <>
struct MetaClassBuilder<PropertySet::KeyMap> {
  static void Build(MetaClassDescription& d) {
    // The description keeps pointers to this operation, so it is static and outlives the call.
    static constinit MetaOperationDescription sOp{};
    d.mFlags |= MetaFlag_NotSerialized;
    d.mpFunctions = &KeyMapFunctions::kTable;
    sOp = {eMetaOperation_ObjectState, KeyMapObjectState, nullptr};
    d.InstallOperation(&sOp);
  }
};

// The members are chained through their next pointers: mKeyName, then mFlags (not serialized),
// then mValue.
void PropertySet::KeyInfo::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  static constinit MetaOperationDescription sOp{};
  // The probe is built only to measure member offsets.
  const KeyInfo probe;
  sMembers[0] = {"mKeyName", OffsetIn(probe, probe.mKeyName), 0,      &d, &sMembers[1], nullptr,
                 nullptr,    GetMetaClassDescription<Symbol>, nullptr};
  sMembers[1] = {"mFlags",
                 OffsetIn(probe, probe.mFlags),
                 MetaFlag_NotSerialized,
                 &d,
                 &sMembers[2],
                 nullptr,
                 nullptr,
                 GetMetaClassDescription<unsigned int>,
                 nullptr};
  sMembers[2] = {"mValue", OffsetIn(probe, probe.mValue),          0,      &d, nullptr, nullptr,
                 nullptr,  GetMetaClassDescription<PropertyValue>, nullptr};
  d.mpMembers = &sMembers[0];
  d.mpFunctions = &KeyInfoFunctions::kTable;
  sOp = {eMetaOperation_ObjectState, KeyInfoObjectState, nullptr};
  d.InstallOperation(&sOp);
}

// The operations of PropertySet's description (PropertySetSerialize.cpp and
// PropertySetCallbacks.cpp).
int PropertySetSetHandle(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
int PropertySetSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
int PropertySetLoad(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);

namespace {

// Naming needs no work for a set, so the operation only reports done.
int PropertySetSetObjectName(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpDone; }

int PropertySetPassToHandles(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* set = static_cast<PropertySet*>(object);
  for (PropertySet::KeyInfo& info : set->mKeyMap)
    if (info.mValue.mpDescription)
      PerformMetaOperation(info.mValue.GetValuePtr(), info.mValue.mpDescription, nullptr, eMetaOperation_PassToHandles,
                           userData);
  // The parents' records would be told next; their hook does nothing yet.
  return eMetaOpDone;
}

} // namespace

// Registers the set's file extension, its function table and four chained members. It then
// installs the five operations, whose handlers partly live in other files.
void PropertySet::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  static constinit MetaOperationDescription sOps[5]{};
  d.mpFileExtension = "prop";
  d.mpFunctions = &PropertySetFunctions::kTable;
  const PropertySet probe;
  sMembers[0] = {"mPropVersion", OffsetIn(probe, probe.mPropVersion), 0,      &d, &sMembers[1], nullptr,
                 nullptr,        GetMetaClassDescription<int>,        nullptr};
  sMembers[1] = {"mPropertyFlags", OffsetIn(probe, probe.mPropertyFlags), 0,      &d, &sMembers[2], nullptr,
                 nullptr,          GetMetaClassDescription<Flags>,        nullptr};
  sMembers[2] = {"mParentList",
                 OffsetIn(probe, probe.mParentList),
                 0,
                 &d,
                 &sMembers[3],
                 nullptr,
                 nullptr,
                 GetMetaClassDescription<List<Handle<PropertySet>>>,
                 nullptr};
  sMembers[3] = {"mKeyMap", OffsetIn(probe, probe.mKeyMap),  0,      &d, nullptr, nullptr,
                 nullptr,   GetMetaClassDescription<KeyMap>, nullptr};
  d.mpMembers = &sMembers[0];
  const struct {
    int mId;
    MetaOperation mHandler;
  } ops[] = {{eMetaOperation_SetHandle, PropertySetSetHandle},
             {eMetaOperation_Serialize, PropertySetSerialize},
             {eMetaOperation_SetObjectName, PropertySetSetObjectName},
             {eMetaOperation_Load, PropertySetLoad},
             {eMetaOperation_PassToHandles, PropertySetPassToHandles}};
  // sOps is static because the description keeps the installed pointers.
  for (size_t i = 0; i < 5; ++i) {
    sOps[i] = {ops[i].mId, ops[i].mHandler, nullptr};
    d.InstallOperation(&sOps[i]);
  }
  // The members, then the keys' block: its size word and the group count.
  MetaDeclareMinSerializedBytes(PropertySetSerialize, 8, true);
}

// ------------------------------------------------------- typed accessors

#define ENGINE_PROPERTY_ACCESSORS(...)                                                          \
  template bool PropertySet::SetKeyValue<__VA_ARGS__>(const Symbol&, const __VA_ARGS__*, bool); \
  template bool PropertySet::GetKeyValue<__VA_ARGS__>(const Symbol&, __VA_ARGS__&, int);        \
  template __VA_ARGS__* PropertySet::GetKeyValuePtr<__VA_ARGS__>(const Symbol&, bool);
// Instantiates SetKeyValue, GetKeyValue and GetKeyValuePtr here once for each type the list names.
ENGINE_PROPERTY_ACCESSOR_TYPES(ENGINE_PROPERTY_ACCESSORS)
#undef ENGINE_PROPERTY_ACCESSORS
