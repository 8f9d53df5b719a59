#pragma once
// The world of the property-set tests: a resource cache, the intrinsic
// operations, console capture, and sets made by name.
#include "MetaTestSupport.h"
#include "meta/propertyset/PropertySet.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace proptest {

using metatest::ConsoleCapture;

// A callback that counts its calls.
struct CountingCallback : FunctionBase {
  explicit CountingCallback(int* calls) : mpCalls(calls) {}
  bool Equals(const FunctionBase& other) const override { return &other == this; }
  void Call(void*, MetaClassDescription*) override { ++*mpCalls; }
  int* mpCalls;
};

class PropertyTest : public ::testing::Test {
protected:
  void SetUp() override { metatest::EnsureIntrinsics(); }
  void TearDown() override {
    // Nothing a test left pending or queued reaches the next test.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(PropertySet::GetPendingCount(), 0);
    EXPECT_EQ(PropertySetPostLoadQueue::GetDepth(), 0);
  }

  // A runtime set registered under the name; the cache owns it.
  PropertySet* Make(const char* name) { return PropertySet::FindOrCreate(name).GetObject(); }
  static Handle<PropertySet> H(PropertySet* set) { return Handle<PropertySet>(set->GetHandleToSelf()); }

  static Symbol K(const char* key) { return Symbol(key); }
  static int CountLines(ConsoleCapture& console, const std::string& text) {
    return metatest::CountLines(console, text);
  }

  template <class T>
  static void Put(PropertySet* set, const char* key, T value) {
    set->SetKeyValue<T>(Symbol(key), &value, true);
  }
  static int Int(PropertySet* set, const char* key, int fallback = -999) {
    int out = fallback;
    set->GetKeyValue<int>(Symbol(key), out, 1);
    return out;
  }

  // Stacked diamonds: each level has two parents, a pair that shares the
  // next level as its one parent, so 2^levels routes lead from level[0] to
  // the top level, which holds "top" = 7. `bottom` has the parents
  // [level[0], side], so it reaches `side` ("side" = 8) only after the whole
  // chain; `apart` is in no ancestry. Sets are named prefix + their role.
  struct Diamonds {
    std::vector<PropertySet*> level; // levels + 1 of them
    PropertySet* bottom;
    PropertySet* side;
    PropertySet* apart;
    // The parent links in the bottom's ancestry: four a level, and its own two.
    uint64_t Links() const { return 4 * (level.size() - 1) + 2; }
  };
  Diamonds MakeDiamonds(const std::string& prefix, int levels) {
    Diamonds d;
    auto named = [&](const std::string& role) { return Make((prefix + role + ".prop").c_str()); };
    for (int i = 0; i <= levels; ++i) d.level.push_back(named("level" + std::to_string(i)));
    Put(d.level[size_t(levels)], "top", 7);
    for (size_t i = 0; i < size_t(levels); ++i) {
      PropertySet* a = named("left" + std::to_string(i));
      PropertySet* b = named("right" + std::to_string(i));
      a->mParentList.push_back(H(d.level[i + 1]));
      b->mParentList.push_back(H(d.level[i + 1]));
      d.level[i]->mParentList.push_back(H(a));
      d.level[i]->mParentList.push_back(H(b));
      a->LinkToParents();
      b->LinkToParents();
      d.level[i]->LinkToParents();
    }
    d.side = named("side");
    d.bottom = named("bottom");
    d.apart = named("apart");
    Put(d.side, "side", 8);
    d.bottom->mParentList.push_back(H(d.level[0]));
    d.bottom->mParentList.push_back(H(d.side));
    d.bottom->LinkToParents();
    return d;
  }

  ObjCacheMgr mCache;
  ConsoleCapture mConsole;
};

} // namespace proptest
