#pragma once
// Shared by the property-set sources only.
#include "core/ConsoleHook.h"
#include "core/runtime/Console.h"
#include "meta/propertyset/PropertySet.h"

#include <unordered_set>

// Most walks enter a handful of sets: those are kept in place and searched
// in order; a larger walk moves to a hash set, so it stays linear.
struct PropertyVisitSeen {
  static constexpr int kInPlace = 16;
  const PropertySet* mInPlace[kInPlace] = {};
  int mCount = 0;
  std::unordered_set<const PropertySet*> mMore;

  bool Has(const PropertySet* set) const {
    if (mCount <= kInPlace) {
      for (int i = 0; i < mCount; ++i)
        if (mInPlace[i] == set) return true;
      return false;
    }
    return mMore.count(set) != 0;
  }
  void Add(const PropertySet* set) {
    if (Has(set)) return;
    if (mCount < kInPlace) {
      mInPlace[mCount++] = set;
      return;
    }
    if (mCount == kInPlace) mMore.insert(mInPlace, mInPlace + kInPlace);
    mMore.insert(set);
    ++mCount;
  }
};

namespace propset {

// A line on the engine's console, or through the hook before one exists.
inline void Print(int level, const char* channel, const String& text) {
  if (ConsoleBase* console = ConsoleBase::GetInstance()) {
    const int32_t oldLevel = console->GetLevel();
    const char* oldChannel = console->GetChannel();
    console->SetLevel(level);
    console->SetChannel(channel);
    console->PrintString(text);
    console->flush();
    console->SetLevel(oldLevel);
    console->SetChannel(oldChannel);
  } else {
    ConsoleHookPrint(level, channel, text.c_str());
  }
}

// The frame of `self` inside `outer`; in a walk that keeps a seen list,
// `self` is marked entered.
inline PropertyVisitPath Enter(const PropertySet* self, const PropertyVisitPath* outer) {
  PropertyVisitPath here{self, outer, outer ? outer->mpSeen : nullptr};
  if (here.mpSeen) here.mpSeen->Add(self);
  return here;
}

// The start of a walk with a seen list of its own, inside the frames of an
// outer walk (whose sets stay excluded).
struct SeenWalk {
  PropertyVisitSeen mSeen;
  PropertyVisitPath mRoot;
  explicit SeenWalk(const PropertyVisitPath* outer) : mRoot{nullptr, outer, &mSeen} {}
};

inline bool HasSeenList(const PropertyVisitPath* path) { return path && path->mpSeen; }

// The global pending list, in the order sets were queued.
LinkedList<PropertySet, 0>& PendingList();

} // namespace propset
