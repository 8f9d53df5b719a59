/*
 * Builds, copies and resets logic groups, whose nested groups sit in a DCArray managed by hand.
 * Copy construction starts from an empty group and runs the assignment, which copies the items
 * and, recursively through the copy constructor, every nested group. Reset puts the operators and
 * type back to 1 and empties items and groups while keeping the name. The meta description
 * registers the six fields in declaration order.
 */
#include "scene/LogicGroup.h"

#include <new>

// The name starts as "0", and Reset keeps it; Reset sets the type to 1, which the given type then
// overrides.
LogicGroup::LogicGroup(int32_t type) : mName("0") {
  Reset();
  mType = type;
}

LogicGroup::LogicGroup(const LogicGroup& other) : mOperator(0), mGroupOperator(0), mType(0) { *this = other; }

bool LogicGroup::HoldsNested(const LogicGroup* group) const {
  for (const LogicGroup& nested : mLogicGroups)
    if (&nested == group || nested.HoldsNested(group)) return true;
  return false;
}

LogicGroup& LogicGroup::operator=(const LogicGroup& other) {
  if (this == &other) return *this;
  // Copying the nested source first keeps it alive while this group's own groups are cleared.
  if (HoldsNested(&other)) {
    const LogicGroup copy(other);
    return *this = copy;
  }
  mOperator = other.mOperator;
  if (&mItems != &other.mItems) {
    mItems.clear();
    for (const auto& [name, item] : other.mItems) mItems.emplace(name, item);
  }

  DCArray<LogicGroup>& groups = mLogicGroups;
  const DCArray<LogicGroup>& source = other.mLogicGroups;
  groups.Clear();
  // Example: a block of capacity 4 with a source capacity of 8 is freed and replaced by one of 8,
  // while capacity 8 against a source of 4 keeps its block.
  if (groups.mpStorage && groups.mCapacity < source.mCapacity) {
    Heap::Free(groups.mpStorage);
    groups.mpStorage = nullptr;
  }
  groups.mCapacity = groups.mCapacity > source.mCapacity ? groups.mCapacity : source.mCapacity;
  if (groups.mCapacity > 0 && !groups.mpStorage)
    groups.mpStorage = static_cast<LogicGroup*>(Heap::Alloc(size_t(groups.mCapacity) * sizeof(LogicGroup)));
  // A failed allocation leaves capacity 0, so n below is 0 and no nested group is copied.
  if (!groups.mpStorage) groups.mCapacity = 0;
  const int32_t n = groups.mCapacity < source.mSize ? groups.mCapacity : source.mSize;
  // The storage is raw heap memory, so each copy is built in place.
  for (int32_t i = 0; i < n; ++i) new (groups.mpStorage + i) LogicGroup(source.mpStorage[i]);
  groups.mSize = n;

  mGroupOperator = other.mGroupOperator;
  mType = other.mType;
  mName = other.mName;
  return *this;
}

void LogicGroup::Reset() {
  mOperator = 1;
  mGroupOperator = 1;
  mType = 1;
  mItems.clear();
  mLogicGroups.Clear();
}

void LogicGroup::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[6]{};
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(LogicGroup, mOperator), META_MEMBER(LogicGroup, mItems), META_MEMBER(LogicGroup, mLogicGroups),
       META_MEMBER(LogicGroup, mGroupOperator), META_MEMBER(LogicGroup, mType), META_MEMBER(LogicGroup, mName)});
}
