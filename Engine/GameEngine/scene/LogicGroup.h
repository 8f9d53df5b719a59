#pragma once
#include "core/DCArray.h"
#include "core/Heap.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/Containers.h"
#include "meta/MetaBuilder.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstddef>
#include <cstdint>

// A group of game-logic tests or actions: named items, or nested groups
// when it has no items. An item named "Game Logic" works on the set the
// caller gives (a rule's runtime set); any other item on the property set of
// the agent of its name.
class LogicGroup {
public:
  static constexpr char kMetaTypeName[] = "class LogicGroup";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // The group kinds (mType); nothing reads them beyond storing them.
  static constexpr int32_t kTypeCondition = 1;
  static constexpr int32_t kTypeAction = 2;

  // One item: a property set of keys with its name and key lists.
  class LogicItem : public PropertySet {
  public:
    static constexpr char kMetaTypeName[] = "class LogicGroup::LogicItem";
    static constexpr int32_t kPropLogicItem = 0x20;

    LogicItem() { mPropertyFlags.mFlags |= kPropLogicItem; }
    // A new empty set, then the source's name, lists and keys.
    LogicItem(const LogicItem& other) : LogicItem() { *this = other; }
    LogicItem& operator=(const LogicItem& other) {
      if (this == &other) return *this;
      mName = other.mName;
      mKeyNegateList = other.mKeyNegateList;
      mKeyComparisonList = other.mKeyComparisonList;
      mKeyActionList = other.mKeyActionList;
      ImportKeyValues(const_cast<LogicItem*>(&other), false, false, HandleBase());
      return *this;
    }

    // Items are larger than the blocks of the "PropertySet" pool, so they
    // have their own allocation (the heap), which New and Delete share.
    static void* operator new(size_t n) { return Heap::Alloc(n); }
    static void operator delete(void* p) { Heap::Free(p); }

    static void InitMetaClassDescription(MetaClassDescription& d) {
      static constinit MetaMemberDescription sMembers[5]{};
      SetMetaMembers(d, sMembers,
                     {MetaBaseMember<LogicItem, PropertySet>("Baseclass_PropertySet"),
                      Member("mName", &LogicItem::mName), Member("mKeyNegateList", &LogicItem::mKeyNegateList),
                      Member("mKeyComparisonList", &LogicItem::mKeyComparisonList),
                      Member("mKeyActionList", &LogicItem::mKeyActionList)});
    }

    // The answer of the item's own keys against their targets, combined
    // with the group's operator (1 all, 2 any, else the last key counts).
    bool TestConditions(const Handle<PropertySet>& gameLogic, int32_t groupOperator);
    // Stores the item's values (or target plus or minus them) in the keys
    // its targets hold; true when a value changed.
    bool PerformActions(const Handle<PropertySet>& gameLogic);

    String mName;
    Map<Symbol, bool> mKeyNegateList;
    Map<Symbol, int> mKeyComparisonList;
    Map<Symbol, int> mKeyActionList;

  private:
    // Where a member lies, asked of an item on the stack (the class is not
    // standard-layout, so offsetof does not apply).
    template <class M>
    static MetaMemberRow Member(const char* name, M LogicItem::*field) {
      LogicItem probe;
      const auto offset = int32_t(reinterpret_cast<char*>(&(probe.*field)) - reinterpret_cast<char*>(&probe));
      return MetaMemberRow{name, offset, GetMetaClassDescription<M>};
    }
  };

  // {1, no items, no groups, 1, type, "0"}.
  LogicGroup() : LogicGroup(kTypeCondition) {}
  explicit LogicGroup(int32_t type);
  // An empty group, then the assignment below.
  LogicGroup(const LogicGroup& other);
  // Copies the operator, the items (unless both maps are one), the nested
  // groups deep, the group operator, the type and the name. The nested
  // groups' block is kept when it holds the source's capacity, otherwise
  // replaced by one of exactly that capacity. A group assigned to itself
  // stays as it is; one assigned from a group nested inside it copies that
  // group first, since clearing its own groups would destroy the source.
  LogicGroup& operator=(const LogicGroup& other);
  ~LogicGroup() = default;

  // Operator, group operator and type 1; no items; no nested groups (their
  // block kept). The name stays.
  void Reset();
  // Whether group lies in this group's tree of nested groups (not counting
  // this group itself).
  bool HoldsNested(const LogicGroup* group) const;

  // The item name that stands for the caller's game-logic set.
  static const String& GameLogicItemName();

  // No items and every nested group empty.
  bool IsEmpty() const;
  // False for a set that does not load; true for an empty group.
  bool Evaluate(const Handle<PropertySet>& gameLogic);
  bool EvaluateItems(const Handle<PropertySet>& gameLogic);
  // True when a value changed: the last item's answer, or any nested
  // group's.
  bool PerformActions(const Handle<PropertySet>& gameLogic);
  LogicItem* FindItem(const String& name);
  // The "Game Logic" item's only parent becomes the set (searched down the
  // nested groups when the group has no such item).
  void SetGameLogicParent(const Handle<PropertySet>& gameLogic);
  void ClearGameLogicParents();
  // Nested groups of a group that also has items go (deepest first); true
  // when something went.
  bool DropMixedNesting();

  int32_t mOperator = 1;
  Map<String, LogicItem> mItems;
  DCArray<LogicGroup> mLogicGroups;
  int32_t mGroupOperator = 1;
  int32_t mType = kTypeCondition;
  String mName;
};
