// Key callbacks, change notices, the pending list and the post-load queue.
#include "core/DArray.h"
#include "core/Thread.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/propertyset/PropertySetInternal.h"

namespace {

using Path = PropertyVisitPath;
using KeyCallbacks = PropertySet::KeyCallbacks;
using CallbackWalk = PropertySet::CallbackWalk;

// Caps the passes of one RunPendingCallbacks or CallAllCallbacks call: callbacks that keep marking
// nodes again get at most 10 passes, and what is still pending after that is dropped.
constexpr int kPassesPerRun = 10;
// FlushPendingCallbacks may run at most this many times the number of sets listed when it starts:
// with 3 pending sets it stops after 300 runs, even if callbacks keep listing sets again.
constexpr int kRunsPerPendingSet = 100;

// Registers a walk on a set for its lifetime.
class WalkScope {
public:
  // The set keeps the walk's address only while the scope lives (the
  // destructor unlinks it); g++ cannot see that and warns.
#pragma GCC diagnostic push
#if !defined(__clang__) // clang has no such warning, and warns of the name
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
  // Pushes the walk onto the set's chain, newest first, so FreeNode and RemoveCallback can move
  // the next positions of every walk active on the set.
  WalkScope(PropertySet* set, CallbackWalk& walk) : mpSet(set), mWalk(walk) {
    walk.mpOuter = set->mpWalks;
    set->mpWalks = &walk;
  }
#pragma GCC diagnostic pop
  ~WalkScope() {
    // The set is not read again once the walk is marked as on a destroyed set.
    if (mWalk.mbSetDestroyed) return;
    // Unlinks this walk wherever it sits in the chain; when it is not found, the chain is left as
    // it is.
    for (CallbackWalk** at = &mpSet->mpWalks; *at; at = &(*at)->mpOuter) {
      if (*at == &mWalk) {
        *at = mWalk.mpOuter;
        break;
      }
    }
  }
  WalkScope(const WalkScope&) = delete;
  WalkScope& operator=(const WalkScope&) = delete;

private:
  PropertySet* mpSet;
  CallbackWalk& mWalk;
};

} // namespace

namespace propset {

// One list for all sets, created at first use; a set is on it while kChangePending is set in its
// mChangeFlags.
LinkedList<PropertySet, 0>& PendingList() {
  static LinkedList<PropertySet, 0> list;
  return list;
}

} // namespace propset

int PropertySet::GetPendingCount() { return propset::PendingList().GetCount(); }

// Does nothing for a set that is not listed, so callers need not check first.
void PropertySet::TakeOffPendingList() {
  if (!IsOnPendingList()) return;
  propset::PendingList().Remove(this);
  mChangeFlags &= ~kChangePending;
}

// ------------------------------------------------------- callback nodes

PropertySet::KeyCallbacks* PropertySet::FindNode(const Symbol& key) const {
  // Answers the first node with the key, in the order nodes were added.
  for (KeyCallbacks* node = mKeyCallbacks.GetHead(); node; node = node->mpNext)
    if (node->mKey == key) return node;
  return nullptr;
}

void PropertySet::FreeNode(KeyCallbacks* node) {
  // Any walk about to visit this node moves on to the one after it. A walk calling this node's
  // callbacks loses both positions, which makes CallNode stop.
  for (CallbackWalk* walk = mpWalks; walk; walk = walk->mpOuter) {
    if (walk->mpNextNode == node) walk->mpNextNode = node->mpNext;
    if (walk->mpCallbackNode == node) {
      walk->mpCallbackNode = nullptr;
      walk->mpNextCallback = nullptr;
    }
  }
  mKeyCallbacks.Remove(node);
  delete node; // its list deletes the callbacks
}

void PropertySet::RemoveCallback(KeyCallbacks* node, FunctionBase* callback) {
  // Any walk whose next callback is this one steps past it before it is unlinked and perhaps
  // deleted.
  for (CallbackWalk* walk = mpWalks; walk; walk = walk->mpOuter)
    if (walk->mpNextCallback == callback) walk->mpNextCallback = callback->mpNext;
  node->mCallbacks.Remove(callback);
  // A callback flagged kCallbackNotOwnedByList is unlinked but not deleted.
  if (!(callback->mCallFlags & kCallbackNotOwnedByList)) delete callback;
  // A node whose last callback goes is freed at once, so this path never leaves an empty node.
  if (node->mCallbacks.GetCount() == 0) FreeNode(node);
}

void PropertySet::DeleteAllCallbackNodes() {
  while (KeyCallbacks* node = mKeyCallbacks.GetHead()) FreeNode(node);
}

// A null callback is refused. Otherwise the callback goes after the key's existing ones, in a node
// created for the key's first callback; adding the same callback twice holds it twice.
bool PropertySet::AddKeyCallback(const Symbol& key, FunctionBase* callback) {
  if (!callback) return false;
  KeyCallbacks* node = FindNode(key);
  if (!node) {
    node = new KeyCallbacks(key);
    mKeyCallbacks.PushBack(node);
  }
  node->mCallbacks.PushBack(callback);
  return true;
}

bool PropertySet::RemoveKeyCallback(const Symbol& key, const FunctionBase& matching) {
  bool removed = false;
  KeyCallbacks* node = mKeyCallbacks.GetHead();
  while (node) {
    // Read before RemoveCallback, which may free the node.
    KeyCallbacks* next = node->mpNext;
    if (node->mKey == key) {
      for (FunctionBase* callback = node->mCallbacks.GetHead(); callback; callback = callback->mpNext) {
        if (matching.Equals(*callback)) {
          RemoveCallback(node, callback); // may free the node
          removed = true;
          // Only one callback per node is removed; the break also keeps the loop from reading a
          // deleted callback's link.
          break;
        }
      }
    }
    node = next;
  }
  return removed;
}

bool PropertySet::RemoveAllCallbacks(void* owner) {
  bool removed = false;
  KeyCallbacks* node = mKeyCallbacks.GetHead();
  while (node) {
    KeyCallbacks* next = node->mpNext;
    FunctionBase* callback = node->mCallbacks.GetHead();
    while (callback) {
      // Both are read before the current callback may be deleted and its node freed.
      FunctionBase* following = callback->mpNext;
      const bool last = following == nullptr;
      // With callbacks of owners A, B, A in a node and owner A, the first and third go and the
      // node stays with B's.
      if (callback->GetTarget() == owner) {
        RemoveCallback(node, callback); // frees the node with its last callback
        removed = true;
      }
      if (last) break;
      callback = following;
    }
    node = next;
  }
  return removed;
}

bool PropertySet::HasKeyCallback(const Symbol& key, const FunctionBase* callback) {
  for (KeyCallbacks* node = mKeyCallbacks.GetHead(); node; node = node->mpNext) {
    if (node->mKey != key) continue;
    // A null callback asks only whether the key has any callback.
    if (!callback) return true;
    for (FunctionBase* c = node->mCallbacks.GetHead(); c; c = c->mpNext)
      if (c->Equals(*callback)) return true;
  }
  return false;
}

// --------------------------------------------------------- change notices

void PropertySet::PostChange(int kind, PropertySet* origin, KeyInfo* info) { PostChange(kind, origin, info, nullptr); }

void PropertySet::PostChange(int kind, PropertySet* origin, KeyInfo* info, const Path* path) {
  // A notice marks a set the same however often it arrives, so a set
  // reached again by another route is not walked again.
  if (!propset::HasSeenList(path)) {
    // The outermost call builds the seen list once and goes on through it.
    propset::SeenWalk walk(path);
    PostChange(kind, origin, info, &walk.mRoot);
    return;
  }
  bool due = false;
  if (info) {
    // A set that sees another definition of the key (its own, or a nearer
    // ancestor's) is not concerned, nor are its children.
    if (this != origin && KeySourceSet(info->mKeyName, nullptr) != origin) return;
    // Only the first node with the key is marked; kChangeCallbacks tells RunPendingCallbacks that
    // a pass has work.
    for (KeyCallbacks* node = mKeyCallbacks.GetHead(); node; node = node->mpNext) {
      if (node->mKey == info->mKeyName) {
        mChangeFlags |= kChangeCallbacks;
        node->mbPending = true;
        due = true;
        break;
      }
    }
  }
  // The kind bits (2, 4, 8) sit between kChangePending and kChangeCallbacks, so a value-set notice
  // listing a set gives 8 | 1 = 9. They are added only when the set is listed.
  if (due && !IsOnPendingList()) {
    mChangeFlags |= uint32_t(kind) | kChangePending;
    propset::PendingList().PushBack(this);
  }
  // Children are visited even when this set has no callback for the key, since their callbacks may
  // watch it.
  const Path here = propset::Enter(this, path);
  for (PropertySet* child : mChildList)
    if (!Path::Contains(&here, child)) child->PostChange(kind, origin, info, &here);
}

// ------------------------------------------------------------ calling

int PropertySet::CallNode(KeyCallbacks* node, void* owner, bool callAll) {
  CallbackWalk walk;
  WalkScope scope(this, walk);
  // Copied because a callback may free the node.
  const Symbol key = node->mKey;
  walk.mpCallbackNode = node;
  walk.mpNextCallback = node->mCallbacks.GetHead();
  int calls = 0;
  while (FunctionBase* callback = walk.mpNextCallback) {
    walk.mpNextCallback = callback->mpNext;
    if (owner && callback->GetTarget() != owner) continue;
    // The value is looked up again for every callback: an earlier one may
    // have changed or removed it.
    KeyInfo* info = nullptr;
    PropertySet* holder = nullptr;
    GetKeyInfo(key, &info, &holder, kSearchParents);
    // Once the key is gone from the whole ancestry, the remaining callbacks are not called.
    if (!info) break;
    if (callAll && holder->IsTransient()) continue;
    MetaClassDescription* type = info->mValue.mpDescription;
    void* value = info->mValue.GetValuePtr();
    // A callback bound to a value type gets only a value of that type.
    MetaClassDescription* wanted = callback->GetValueDescription();
    // A callback bound to float is skipped when the value is an int, or when there is no value.
    if (wanted && (wanted != type || !value)) continue;
    callback->Call(value, type);
    ++calls;
    // Stops when the set was destroyed or FreeNode cleared the node's position during the call.
    if (walk.mbSetDestroyed || !walk.mpCallbackNode) break;
    if (callAll) node->mbPending = false;
  }
  return calls;
}

// Without a node, the last node with the key is used. A key without callbacks gives 0 calls.
int PropertySet::CallKeyCallbacks(const Symbol& key, KeyCallbacks* node) {
  if (!node) {
    for (KeyCallbacks* n = mKeyCallbacks.GetHead(); n; n = n->mpNext)
      if (n->mKey == key) node = n;
  }
  return node ? CallNode(node, nullptr, false) : 0;
}

int PropertySet::RunPendingCallbacks(bool propagate) { return RunPendingCallbacks(propagate, nullptr); }

int PropertySet::RunPendingCallbacks(bool propagate, const Path* path) {
  CallbackWalk walk;
  WalkScope scope(this, walk);
  int calls = 0;
  for (int pass = 0; (mChangeFlags & kChangeCallbacks) && pass < kPassesPerRun; ++pass) {
    // Cleared before the pass, so a mark PostChange makes during the pass asks for another one.
    mChangeFlags &= ~kChangeCallbacks;
    walk.mpNextNode = mKeyCallbacks.GetHead();
    while (KeyCallbacks* node = walk.mpNextNode) {
      walk.mpNextNode = node->mpNext;
      if (!node->mbPending) continue;
      node->mbPending = false;
      calls += CallKeyCallbacks(node->mKey, node);
      // The set's members are not read again once it is destroyed.
      if (walk.mbSetDestroyed) return calls;
    }
  }
  // What is still pending after the last pass is dropped.
  for (KeyCallbacks* node = mKeyCallbacks.GetHead(); node; node = node->mpNext) node->mbPending = false;
  mChangeFlags &= ~kChangeCallbacks;
  TakeOffPendingList();
  // The notice kind bits collected here are handed to each child before its run; this set's flags
  // start again from zero.
  const uint32_t kept = mChangeFlags;
  mChangeFlags = 0;
  if (!propagate) return calls;
  // Children may go while their callbacks run: each is checked against the
  // list before it is run.
  DArray<PropertySet*> children;
  // Copied because callbacks may change mChildList.
  for (PropertySet* child : mChildList) children.Append(child);
  const Path here{this, path};
  for (int32_t i = 0; i < children.mSize; ++i) {
    PropertySet* child = children[i];
    if (walk.mbSetDestroyed) break;
    if (!IsChild(child) || Path::Contains(&here, child)) continue;
    child->mChangeFlags |= kept;
    calls += child->RunPendingCallbacks(true, &here);
  }
  return calls;
}

void PropertySet::FlushPendingCallbacks() {
  LinkedList<PropertySet, 0>& pending = propset::PendingList();
  // The budget is fixed at the start. Each run takes the head, and RunPendingCallbacks takes it
  // off the list, so a set its callbacks list again goes to the back. Sets left when the budget
  // runs out stay for the next flush.
  const int64_t budget = int64_t(pending.GetCount()) * kRunsPerPendingSet;
  for (int64_t run = 0; run < budget; ++run) {
    PropertySet* set = pending.GetHead();
    if (!set) break;
    set->RunPendingCallbacks(false);
  }
}

void PropertySet::CallAllCallbacks(void* owner) {
  CallbackWalk walk;
  WalkScope scope(this, walk);
  // The first pass calls every node. Later ones call only nodes that earlier calls marked again,
  // since CallNode clears a node's mark after each call. A pass with no calls ends the loop.
  for (int pass = 0; pass < kPassesPerRun; ++pass) {
    int calls = 0;
    walk.mpNextNode = mKeyCallbacks.GetHead();
    while (KeyCallbacks* node = walk.mpNextNode) {
      walk.mpNextNode = node->mpNext;
      if (pass > 0 && !node->mbPending) continue;
      calls += CallNode(node, owner, true);
      if (walk.mbSetDestroyed) return;
    }
    if (calls == 0) break;
  }
  TakeOffPendingList();
}

// ------------------------------------------------------- post-load queue

PropertySetPostLoadQueue& PropertySetPostLoadQueue::Get() {
  // Each thread gets its own queue and depth.
  static TlsPtr<PropertySetPostLoadQueue> queue;
  return *queue.Get();
}

// Sets still waiting lose their queued flag and are not linked.
PropertySetPostLoadQueue::~PropertySetPostLoadQueue() {
  while (PropertySet* set = mQueue.GetHead()) {
    mQueue.Remove(set);
    set->mPropertyFlags.mFlags &= ~PropertySet::kPropPostLoadQueued;
  }
}

void PropertySetPostLoadQueue::Begin() { ++Get().mDepth; }

void PropertySetPostLoadQueue::End() {
  PropertySetPostLoadQueue& queue = Get();
  // Only the outermost End links. The depth falls only afterwards, so loads made while linking
  // count as nested, and their sets join this queue instead of being linked by their own End.
  if (queue.mDepth == 1) {
    // Linking can load parents, whose sets join the queue behind the ones
    // waiting; they are linked in this same pass.
    while (PropertySet* set = queue.mQueue.GetHead()) {
      queue.mQueue.Remove(set);
      int32_t& flags = set->mPropertyFlags.mFlags;
      // The lock PropertySetSetHandle took while the set waited is released only after the set is
      // linked.
      const bool locked = flags & PropertySet::kPropPostLoadLocked;
      flags &= ~(PropertySet::kPropPostLoadQueued | PropertySet::kPropPostLoadLocked);
      set->LinkToParents();
      if (locked && set->mpHandleObjectInfo) set->mpHandleObjectInfo->ModifyLockCount(-1);
    }
  }
  --queue.mDepth;
}

void PropertySet::RemoveFromPostLoadQueue() {
  if (mPropertyFlags.mFlags & kPropPostLoadQueued) {
    PropertySetPostLoadQueue::Get().mQueue.Remove(this);
    mPropertyFlags.mFlags &= ~kPropPostLoadQueued;
  }
  if (mKeyMap.empty()) return;
  MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
  // Sets stored as values of this set's keys leave the queue too, to any depth.
  for (KeyInfo& info : mKeyMap)
    if (info.mValue.mpDescription == setType)
      static_cast<PropertySet*>(info.mValue.GetValuePtr())->RemoveFromPostLoadQueue();
}

// ------------------------------------------------- operations of the type

int PropertySetSetHandle(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* set = static_cast<PropertySet*>(object);
  auto* info = static_cast<HandleObjectInfo*>(userData);
  set->SetHandleObjectInfo(info);
  int32_t& flags = set->mPropertyFlags.mFlags;
  // At most one lock per stay in the queue, and only when a record is given.
  if ((flags & PropertySet::kPropPostLoadQueued) && !(flags & PropertySet::kPropPostLoadLocked) && info) {
    flags |= PropertySet::kPropPostLoadLocked;
    info->ModifyLockCount(1);
  }
  return eMetaOpDone;
}

int PropertySetLoad(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  // Every load runs inside Begin and End, so sets loaded by nested loads are linked together when
  // the outermost one ends.
  PropertySetPostLoadQueue::Begin();
  const int result = MetaOperation_Load(object, type, member, userData);
  PropertySetPostLoadQueue::End();
  return result;
}

// --------------------------------------------------- PropertyKeyFunction

PropertyKeyFunction::PropertyKeyFunction(PropertySet* target, const Symbol& key)
    : mpTargetSet(target), mTargetKey(key) {
  mCallMode = 3;
  mCallFlags = 0;
}

bool PropertyKeyFunction::Equals(const FunctionBase& other) const {
  auto* same = dynamic_cast<const PropertyKeyFunction*>(&other);
  return same && same->mpTargetSet == mpTargetSet && same->mTargetKey == mTargetKey;
}

void PropertyKeyFunction::Call(void* value, MetaClassDescription* valueDescription) {
  // Nothing is done without a target set or a value type.
  if (!mpTargetSet || !valueDescription) return;
  PropertySet::KeyInfo* info = nullptr;
  PropertySet* holder = nullptr;
  // Finds the target's own record, else the record reached through its redirect, else a new record
  // in the target; the holder then posts the value-set notice as owner.
  mpTargetSet->GetKeyInfo(mTargetKey, &info, &holder, PropertySet::kFindOrCreate);
  if (info) info->SetValue(holder, value, valueDescription);
}
