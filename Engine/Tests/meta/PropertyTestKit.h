#pragma once
// The world of the property-set tests: a resource cache, the intrinsic
// operations, console capture, and sets made by name.
#include "MetaTestSupport.h"
#include "meta/propertyset/PropertySet.h"

#include <gtest/gtest.h>
#include <string>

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

  ObjCacheMgr mCache;
  ConsoleCapture mConsole;
};

} // namespace proptest
