#pragma once
#include "core/Heap.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/Containers.h"
#include "meta/MetaBuilder.h"
#include "meta/propertyset/PropertySet.h"

#include <cstddef>

// The game-logic records. So far the item a logic group holds, as the
// reflection layer makes, copies and destroys it; the game-logic work adds
// the group and the evaluation of the key lists.
class LogicGroup {
public:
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
                     {MetaMemberRow{"Baseclass_PropertySet", MetaBaseOffset<LogicItem, PropertySet>(),
                                    GetMetaClassDescription<PropertySet>, MetaFlag_BaseSubobject},
                      Member("mName", &LogicItem::mName), Member("mKeyNegateList", &LogicItem::mKeyNegateList),
                      Member("mKeyComparisonList", &LogicItem::mKeyComparisonList),
                      Member("mKeyActionList", &LogicItem::mKeyActionList)});
    }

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
};
