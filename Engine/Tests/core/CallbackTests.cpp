#include "core/runtime/Callbacks.h"
#include "core/runtime/ComputedValue.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

// What the bound function saw: the address of its parameter (or the pointer
// it was given) and the value there.
struct Seen {
  int mCalls = 0;
  const int* mpAddress = nullptr;
  int mValue = 0;
  void Record(const int* p) {
    ++mCalls;
    mpAddress = p;
    mValue = *p;
  }
};
Seen gSeen;

void ByValue(int v) { gSeen.Record(&v); }
void ByReference(int& v) { gSeen.Record(&v); }
void ByConstReference(const int& v) { gSeen.Record(&v); }
void ByPointer(int* v) { gSeen.Record(v); }
void ByConstPointer(const int* v) { gSeen.Record(v); }

struct Owner {
  void ByValue(int v) { gSeen.Record(&v); }
  void ByReference(int& v) { gSeen.Record(&v); }
  void ByConstReference(const int& v) { gSeen.Record(&v); }
  void ByPointer(int* v) { gSeen.Record(v); }
  void ByConstPointer(const int* v) { gSeen.Record(v); }
  void ConstByValue(int v) const { gSeen.Record(&v); }
  void ConstByReference(int& v) const { gSeen.Record(&v); }
  void ConstByConstReference(const int& v) const { gSeen.Record(&v); }
  void ConstByPointer(int* v) const { gSeen.Record(v); }
  void ConstByConstPointer(const int* v) const { gSeen.Record(v); }
};
using OwnerMethod = Method1<Owner, int>;

FunctionBase* MakeFunction(int mode) {
  switch (mode) {
    case 2: return new Function1<int>(&ByReference);
    case 3: return new Function1<int>(&ByConstReference);
    case 4: return new Function1<int>(&ByPointer);
    case 5: return new Function1<int>(&ByConstPointer);
    default: return new Function1<int>(&ByValue);
  }
}

FunctionBase* MakeMethod(Owner* owner, int mode) {
  switch (mode) {
    case 7: return new OwnerMethod(owner, &Owner::ByReference);
    case 8: return new OwnerMethod(owner, &Owner::ByConstReference);
    case 9: return new OwnerMethod(owner, &Owner::ByPointer);
    case 10: return new OwnerMethod(owner, &Owner::ByConstPointer);
    case 11: return new OwnerMethod(owner, &Owner::ConstByValue);
    case 12: return new OwnerMethod(owner, &Owner::ConstByReference);
    case 13: return new OwnerMethod(owner, &Owner::ConstByConstReference);
    case 14: return new OwnerMethod(owner, &Owner::ConstByPointer);
    case 15: return new OwnerMethod(owner, &Owner::ConstByConstPointer);
    default: return new OwnerMethod(owner, &Owner::ByValue);
  }
}

enum Expect { kNothing, kCopy, kAddress };

// Each callback is bound to the function of its mode's form; where the mode
// does not fit the kind the mode is forced afterwards, and the call must do
// nothing.
TEST(Callbacks, CallModes) {
  struct Row {
    int mode;
    Expect function, method;
  };
  const Row rows[] = {
      {0, kNothing, kNothing},  {1, kCopy, kNothing},     {2, kAddress, kNothing},  {3, kAddress, kNothing},
      {4, kAddress, kNothing},  {5, kAddress, kNothing},  {6, kNothing, kCopy},     {7, kNothing, kAddress},
      {8, kNothing, kAddress},  {9, kNothing, kAddress},  {10, kNothing, kAddress}, {11, kNothing, kCopy},
      {12, kNothing, kAddress}, {13, kNothing, kAddress}, {14, kNothing, kAddress}, {15, kNothing, kAddress},
      {16, kNothing, kNothing},
  };
  Owner owner;
  auto check = [](FunctionBase* callback, int mode, Expect expect) {
    callback->mCallMode = uint16_t(mode);
    gSeen = {};
    int value = 100 + mode;
    callback->Call(&value, GetMetaClassDescription<int>());
    EXPECT_EQ(gSeen.mCalls, expect == kNothing ? 0 : 1);
    if (expect != kNothing) {
      EXPECT_EQ(gSeen.mValue, value);
    }
    if (expect == kAddress) {
      EXPECT_EQ(gSeen.mpAddress, &value);
    } else if (expect == kCopy) {
      EXPECT_NE(gSeen.mpAddress, &value);
    }
    delete callback;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode);
    check(MakeFunction(row.mode), row.mode, row.function);
    check(MakeMethod(&owner, row.mode), row.mode, row.method);
    FunctionBase* ownerless = MakeMethod(&owner, row.mode);
    ownerless->SetTarget(nullptr);
    check(ownerless, row.mode, kNothing);
  }
}

// A typed callback handed a value described as another type does not read
// it; one handed no description calls as before.
TEST(Callbacks, AValueOfAnotherTypeIsNotRead) {
  Owner owner;
  for (FunctionBase* callback : {MakeFunction(1), MakeFunction(2), MakeMethod(&owner, 6), MakeMethod(&owner, 9)}) {
    double other = 2.5;
    gSeen = {};
    callback->Call(&other, GetMetaClassDescription<double>());
    EXPECT_EQ(gSeen.mCalls, 0);
    int value = 7;
    callback->Call(&value, nullptr);
    EXPECT_EQ(gSeen.mCalls, 1);
    EXPECT_EQ(gSeen.mValue, 7);
    delete callback;
  }
}

void FloatA(float) {}
void FloatB(float) {}
void BoolA(bool) {}

TEST(Callbacks, Equality) {
  Owner a, b;
  Function1<float> floatA(&FloatA), floatA2(&FloatA), floatB(&FloatB);
  Function1<bool> boolA(&BoolA);
  OwnerMethod methodA(&a, &Owner::ByValue), methodA2(&a, &Owner::ByValue), methodB(&b, &Owner::ByValue),
      otherMethod(&a, &Owner::ByReference);
  EXPECT_TRUE(floatA.Equals(floatA2));
  EXPECT_FALSE(floatA.Equals(floatB));
  EXPECT_FALSE(floatA.Equals(boolA));
  EXPECT_FALSE(boolA.Equals(floatA));
  EXPECT_TRUE(methodA.Equals(methodA2));
  EXPECT_FALSE(methodA.Equals(methodB));
  EXPECT_FALSE(methodA.Equals(otherMethod));
  EXPECT_FALSE(methodA.Equals(floatA));
  EXPECT_EQ(methodA.GetTarget(), &a);
  EXPECT_EQ(floatA.GetValueDescription(), GetMetaClassDescription<float>());
  EXPECT_EQ(methodA.GetValueDescription(), GetMetaClassDescription<int>());
}

// A callback that logs its calls and may take itself off its list and delete
// itself while being called, after its action.
struct LoggingCallback : FunctionBase {
  LoggingCallback(std::string name, std::vector<std::string>* log, CallbackList* removeFrom = nullptr)
      : mName(std::move(name)), mpLog(log), mpRemoveFrom(removeFrom) {}
  ~LoggingCallback() override { mpLog->push_back("~" + mName); }
  bool Equals(const FunctionBase& other) const override { return &other == this; }
  void Call(void* value, MetaClassDescription* description) override {
    EXPECT_EQ(description, GetMetaClassDescription<int>());
    mpLog->push_back(mName + "(" + std::to_string(*static_cast<int*>(value)) + ")");
    if (mAction) mAction();
    if (mpRemoveFrom) {
      mpRemoveFrom->Remove(this);
      delete this;
    }
  }
  std::string mName;
  std::vector<std::string>* mpLog;
  CallbackList* mpRemoveFrom;
  std::function<void()> mAction;
};

TEST(Callbacks, ListCallAndClear) {
  std::vector<std::string> log;
  {
    CallbackList list;
    list.PushBack(new LoggingCallback("a", &log));
    list.PushBack(new LoggingCallback("b", &log, &list)); // removes and deletes itself when called
    list.PushBack(new LoggingCallback("c", &log));
    Callbacks::Call(list, 7);
    EXPECT_EQ(log, (std::vector<std::string>{"a(7)", "b(7)", "~b", "c(7)"}));
    EXPECT_EQ(list.GetCount(), 2);

    log.clear();
    auto* kept = new LoggingCallback("kept", &log);
    kept->mCallFlags = kCallbackNotOwnedByList;
    list.PushFront(kept);
    list.Clear();
    EXPECT_EQ(log, (std::vector<std::string>{"~a", "~c"}));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);
    EXPECT_EQ(kept->mpPrev, nullptr);
    EXPECT_EQ(kept->mpNext, nullptr);
    log.clear();
    delete kept;
    list.PushBack(new LoggingCallback("owned", &log));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"~kept", "~owned"})); // destroying the list clears it
}

// A call may take off a callback still to come, which is then not called,
// or empty the list, which ends the walk.
TEST(Callbacks, ACallMayTakeOffCallbacksStillToCome) {
  std::vector<std::string> log;
  CallbackList list;
  auto* a = new LoggingCallback("a", &log);
  a->mCallFlags = kCallbackNotOwnedByList;
  auto* b = new LoggingCallback("b", &log);
  list.PushBack(a);
  list.PushBack(b);
  list.PushBack(new LoggingCallback("c", &log));
  a->mAction = [&] {
    list.Remove(b);
    delete b;
  };
  Callbacks::Call(list, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"a(1)", "~b", "c(1)"}));
  EXPECT_EQ(list.GetCount(), 2);

  log.clear();
  a->mAction = [&] {
    list.Clear();
    list.PushBack(new LoggingCallback("late", &log));
  };
  Callbacks::Call(list, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"a(2)", "~c"}));
  EXPECT_EQ(list.GetCount(), 1);
  delete a;
}

// The next callback is read before each call: one added at the end while the
// last callback runs waits for the next walk, one added while an earlier
// callback runs is reached in this walk. While a call runs the list holds
// its callbacks and nothing else.
TEST(Callbacks, ACallbackAddedDuringAWalkIsCalledOnceTheWalkReachesIt) {
  std::vector<std::string> log;
  CallbackList list;
  auto* first = new LoggingCallback("first", &log);
  auto* last = new LoggingCallback("last", &log);
  list.PushBack(first);
  list.PushBack(last);
  std::vector<int> counts;
  last->mAction = [&] {
    counts.push_back(list.GetCount());
    if (list.GetCount() != 2) return;
    EXPECT_EQ(list.GetTail(), last);
    list.PushBack(new LoggingCallback("added by last", &log));
  };
  first->mAction = [&] {
    counts.push_back(list.GetCount());
    EXPECT_EQ(list.GetHead(), first);
    EXPECT_EQ(first->mpNext, last);
  };
  Callbacks::Call(list, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"first(1)", "last(1)"}));
  Callbacks::Call(list, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"first(1)", "last(1)", "first(2)", "last(2)", "added by last(2)"}));
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 3, 3}));

  list.Clear();
  log.clear();
  first = new LoggingCallback("first", &log);
  list.PushBack(first);
  list.PushBack(new LoggingCallback("second", &log));
  bool nested = false;
  first->mAction = [&] {
    if (nested) return;
    nested = true;
    list.PushBack(new LoggingCallback("added by first", &log));
    Callbacks::Call(list, 4); // a walk inside a walk keeps its own place
  };
  Callbacks::Call(list, 3);
  EXPECT_EQ(log, (std::vector<std::string>{"first(3)", "first(4)", "second(4)", "added by first(4)", "second(3)",
                                           "added by first(3)"}));
  EXPECT_EQ(list.GetCount(), 3);
}

// A call may destroy the list itself (its owner goes), at any place of the
// walk and inside a walk of its own: the walks end there, without writing
// to the list's memory (filled with a pattern here once the list is gone).
TEST(Callbacks, ACallMayDestroyTheListItWasCalledFrom) {
  for (int at = 0; at < 2; ++at) {
    std::vector<std::string> log;
    alignas(CallbackList) unsigned char storage[sizeof(CallbackList)];
    CallbackList* list = new (storage) CallbackList;
    auto* first = new LoggingCallback("first", &log);
    auto* second = new LoggingCallback("second", &log);
    list->PushBack(first);
    list->PushBack(second);
    LoggingCallback* killer = at == 0 ? first : second;
    killer->mCallFlags = kCallbackNotOwnedByList; // still running when the list goes
    bool nested = false;
    killer->mAction = [&] {
      if (!nested) {
        nested = true;
        Callbacks::Call(*list, 2);
        return;
      }
      list->~CallbackList();
      std::memset(storage, 0xA5, sizeof storage);
    };
    Callbacks::Call(*list, 1);
    EXPECT_EQ(std::count(std::begin(storage), std::end(storage), 0xA5), std::ptrdiff_t(sizeof storage))
        << "a walk wrote to the list after it was destroyed, callback " << at;
    delete killer;
    const std::vector<std::string> expected =
        at == 0 ? std::vector<std::string>{"first(1)", "first(2)", "~second", "~first"}
                : std::vector<std::string>{"first(1)", "second(1)", "first(2)", "second(2)", "~first", "~second"};
    EXPECT_EQ(log, expected) << "destroyed by callback " << at;
  }
}

struct CountedOwner {
  void ModifyRefCount(int delta) { mRefCount += delta; }
  void OnValue(int) {}
  int mRefCount = 0;
};

TEST(Callbacks, MethodHoldsItsCountedOwner) {
  CountedOwner first, second;
  auto* callback = new Method1<CountedOwner, int>(&first, &CountedOwner::OnValue);
  EXPECT_EQ(first.mRefCount, 1);
  callback->SetTarget(&second);
  EXPECT_EQ(first.mRefCount, 0);
  EXPECT_EQ(second.mRefCount, 1);
  delete callback;
  EXPECT_EQ(second.mRefCount, 0);
}

struct Texture {
  static constexpr char kMetaTypeName[] = "class Texture";
  std::string mName;
};

TEST(ComputedValues, CreatedThroughOperation48) {
  CreateComputedValueInfo info{nullptr, nullptr};
  ASSERT_EQ(MetaOperation_CreateComputedValue<Texture>(nullptr, nullptr, nullptr, &info), eMetaOpDone);
  ComputedValueBase* computed = info.mpComputedValue;
  ASSERT_NE(computed, nullptr);
  auto* record = static_cast<ComputedValue<Texture>*>(computed->GetComputedValue());
  EXPECT_EQ(computed->GetValue(), &record->mValue);
  EXPECT_EQ(record->mContribution, 0.0f);
  EXPECT_EQ(record->mAdditivePassThrough, 1.0f);
  EXPECT_EQ(computed->GetBlendWeight(), 0.0f);
  record->mContribution = 0.3f;
  EXPECT_EQ(computed->GetBlendWeight(), 1.0f);
  record->mValue.mName = "a texture name too long to stay inline";
  Texture target;
  computed->BlendInto(&target, 0.25f);
  EXPECT_EQ(target.mName, record->mValue.mName);
  delete computed; // back to its pool, the value destroyed (ASan checks both)
}

} // namespace
