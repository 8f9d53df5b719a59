/*
 * Checks the per-type function tables behind MetaClassDescription's New, Delete, Construct,
 * CopyConstruct, Destroy and CastToConcrete forwarders, one family of types per Row. Each Row
 * pairs a description with a check lambda, and the loop runs the rows in order under a trace that
 * names the family. gLive rises in Shape's constructors and falls in its destructor, so it must be
 * zero at the end if every Shape-derived object made through a table was destroyed exactly once.
 * Garbage supplies aligned raw storage filled with a nonzero byte, so a Construct that writes
 * nothing is caught. A second test checks that New and Delete go through a type's own operator new
 * and delete.
 */
#include "core/WeakPtr.h"
#include "meta/Containers.h"
#include "meta/MetaTypes.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <type_traits>

namespace {

// Leaves a pattern where a constructor that sets nothing would leave it.
template <class T>
struct Garbage {
  // Raw storage sized and aligned for T. No T is built here except by the table call under test.
  alignas(T) unsigned char mBytes[sizeof(T)];
  // Every byte starts nonzero, so IsZero only turns true if the code under test writes zeros over
  // the whole object, padding included.
  Garbage() { std::memset(mBytes, 0xA5, sizeof mBytes); }
  void* Get() { return mBytes; }
  // True only when all sizeof(T) bytes are zero. A single nonzero byte, even in padding, makes it
  // false.
  bool IsZero() const {
    for (unsigned char b : mBytes)
      if (b) return false;
    return true;
  }
};

// A plain record with padding between its members.
struct TablePadded {
  static constexpr char kMetaTypeName[] = "struct Padded";
  // A char followed by an int32_t leaves padding bytes, and the zero-filling Construct must clear
  // them as well.
  char mTag;
  int32_t mValue;
  bool operator==(const TablePadded&) const = default;
};

// Each Shape constructor adds one and the destructor removes one. A value above zero after a row
// means a leak; a value below zero means a second destruction.
int gLive = 0;

class Shape {
public:
  static constexpr char kMetaTypeName[] = "class Shape";
  Shape() { ++gLive; }
  Shape(const Shape&) { ++gLive; }
  virtual ~Shape() { --gLive; }
  // Pure virtual, so Shape is abstract and its table gets no New, Construct or CopyConstruct.
  virtual MetaClassDescription* GetConcreteMetaClassDescription() const = 0;
};

// Polymorphic too, so it comes first and Shape lies at an offset.
struct Extra {
  virtual ~Extra() = default;
  double mExtra[4] = {};
};

// Extra is listed first, so a Shape* to a Circle is not the complete object's address. Delete and
// CastToConcrete through Shape's description must undo that offset.
class Circle : public Extra, public Shape {
public:
  static constexpr char kMetaTypeName[] = "class Circle";
  // Returns Circle's own description, which CastToConcrete hands back as the concrete type.
  MetaClassDescription* GetConcreteMetaClassDescription() const override { return GetMetaClassDescription<Circle>(); }
  String mName = "a name long enough for the heap";
};

// WeakPointerID gives Target the slot whose mWeakCount the weak-pointer row reads.
struct Target : WeakPointerID {
  static constexpr char kMetaTypeName[] = "class Target";
};

struct Row {
  const char* mpFamily;
  MetaClassDescription* mpType;
  // Runs against mpType. Its failures are reported under mpFamily by SCOPED_TRACE.
  std::function<void(MetaClassDescription*)> mCheck;
};

TEST(FunctionTables, Families) {
  const Row rows[] = {
      {"plain word: zeroed New and Construct, copy, nothing to destroy", GetMetaClassDescription<int>(),
       [](MetaClassDescription* d) {
         auto* made = static_cast<int*>(d->New());
         ASSERT_NE(made, nullptr);
         // New value-initializes a plain word to zero.
         EXPECT_EQ(*made, 0);
         *made = 42;
         Garbage<int> place;
         d->Construct(place.Get());
         // Construct must overwrite the nonzero pattern with zeros.
         EXPECT_TRUE(place.IsZero());
         d->CopyConstruct(place.Get(), made);
         EXPECT_EQ(*reinterpret_cast<int*>(place.Get()), 42);
         d->Destroy(place.Get());
         d->Delete(made);
         // A type with no virtual functions gets no CastToConcrete entry.
         EXPECT_EQ(d->mpFunctions->CastToConcrete, nullptr);
       }},
      {"plain record: padding zeroed too", GetMetaClassDescription<TablePadded>(),
       [](MetaClassDescription* d) {
         Garbage<TablePadded> place;
         d->Construct(place.Get());
         EXPECT_TRUE(place.IsZero());
         auto* made = static_cast<TablePadded*>(d->New());
         // New and Construct must give the same bytes, padding included, so the two all-zero
         // results compare equal.
         EXPECT_EQ(std::memcmp(made, place.Get(), sizeof(TablePadded)), 0);
         d->Delete(made);
       }},
      {"class: constructor, copy constructor, destructor", GetMetaClassDescription<String>(),
       [](MetaClassDescription* d) {
         auto* made = static_cast<String*>(d->New());
         EXPECT_TRUE(made->empty());
         *made = "a text longer than the inline buffer";
         Garbage<String> place;
         // The destination holds garbage, so CopyConstruct must build in place and not assign,
         // because assignment would read the old bytes as a String.
         d->CopyConstruct(place.Get(), made);
         EXPECT_EQ(*reinterpret_cast<String*>(place.Get()), *made);
         d->Destroy(place.Get());
         d->Delete(made);
         // Null is accepted by both Delete and Construct; the check expects no crash.
         d->Delete(nullptr);
         d->Construct(nullptr);
       }},
      {"class by its constructor: Symbol", GetMetaClassDescription<Symbol>(),
       [](MetaClassDescription* d) {
         Garbage<Symbol> place;
         d->Construct(place.Get());
         // Symbol's own constructor leaves every byte zero here.
         EXPECT_TRUE(place.IsZero());
       }},
      {"abstract: no New, Delete through the base frees the complete object", GetMetaClassDescription<Shape>(),
       [](MetaClassDescription* d) {
         EXPECT_EQ(d->New(), nullptr);
         EXPECT_EQ(d->mpFunctions->Construct, nullptr);
         EXPECT_EQ(d->mpFunctions->CopyConstruct, nullptr);
         // Made through Circle's table and then viewed as its Shape base. gLive counts the one
         // Shape subobject.
         Shape* shape = static_cast<Circle*>(GetMetaClassDescription<Circle>()->New());
         ASSERT_NE(shape, nullptr);
         EXPECT_EQ(gLive, 1);
         // Confirms the premise of the row: the Shape subobject does not sit at the start of the
         // Circle.
         ASSERT_NE(static_cast<void*>(shape), dynamic_cast<void*>(shape));
         // Delete through Shape's description must free the whole Circle through the virtual
         // destructor, bringing gLive back to zero.
         d->Delete(shape);
         EXPECT_EQ(gLive, 0);
       }},
      {"polymorphic: CastToConcrete from a base pointer", GetMetaClassDescription<Circle>(),
       [](MetaClassDescription* d) {
         Circle circle;
         void* object = static_cast<Shape*>(&circle);
         MetaClassDescription* type = GetMetaClassDescription<Shape>();
         // Starting from the Shape view and Shape's description, CastToConcrete rewrites both in
         // place: the pointer becomes the Circle's start and the description becomes Circle's.
         type->CastToConcrete(&object, &type);
         EXPECT_EQ(object, &circle);
         EXPECT_EQ(type, d);
         Garbage<Circle> place;
         d->CopyConstruct(place.Get(), &circle);
         EXPECT_EQ(reinterpret_cast<Circle*>(place.Get())->mName, circle.mName);
         d->Destroy(place.Get());
         // After the copy and its Destroy, only the stack circle remains, so gLive is 1. It
         // returns to 0 when the lambda ends.
         EXPECT_EQ(gLive, 1);
       }},
      {"array: copy keeps capacity, no storage from an empty one", GetMetaClassDescription<DCArray<int>>(),
       [](MetaClassDescription* d) {
         DCArray<int> source;
         source.GrowTo(8);
         for (int i : {1, 2, 3}) source.Append(i);
         Garbage<DCArray<int>> place;
         d->CopyConstruct(place.Get(), &source);
         auto* copy = reinterpret_cast<DCArray<int>*>(place.Get());
         EXPECT_EQ(copy->mSize, 3);
         // The copy keeps the source's capacity of 8, not its size of 3.
         EXPECT_EQ(copy->mCapacity, 8);
         EXPECT_EQ((*copy)[2], 3);
         d->Destroy(copy);
         DCArray<int> empty;
         d->CopyConstruct(place.Get(), &empty);
         // Copying an empty array allocates nothing.
         EXPECT_EQ(copy->mpStorage, nullptr);
         EXPECT_EQ(copy->mCapacity, 0);
         d->Destroy(copy);
         // No concrete query: the pointers stay.
         void* object = &source;
         MetaClassDescription* type = d;
         d->CastToConcrete(&object, &type);
         EXPECT_EQ(object, &source);
         EXPECT_EQ(type, d);
         auto* made = static_cast<DCArray<int>*>(d->New());
         // New gives an empty array.
         EXPECT_EQ(made->GetSize(), 0);
         d->Delete(made);
       }},
      {"plain array: a copy without elements holds no capacity", GetMetaClassDescription<DArray<int>>(),
       [](MetaClassDescription* d) {
         DArray<int> source;
         source.GrowTo(8);
         Garbage<DArray<int>> place;
         d->CopyConstruct(place.Get(), &source);
         auto* copy = reinterpret_cast<DArray<int>*>(place.Get());
         // Unlike DCArray, DArray's copy of an array with no elements holds no block, even though
         // the source reserved room for 8.
         EXPECT_EQ(copy->mCapacity, 0);
         EXPECT_EQ(copy->mpStorage, nullptr);
         copy->Append(7); // takes a block of its own
         // The 8 comes from Append's own growth, not from the source.
         EXPECT_EQ(copy->mCapacity, 8);
         d->Destroy(copy);
       }},
      {"weak pointer: empty New, counting copy, releasing Destroy", GetMetaClassDescription<WeakPtr<Target>>(),
       [](MetaClassDescription* d) {
         Target target;
         auto* made = static_cast<WeakPtr<Target>*>(d->New());
         EXPECT_EQ(made->mpSlot, nullptr);
         *made = &target;
         Garbage<WeakPtr<Target>> place;
         d->CopyConstruct(place.Get(), made);
         // Each live WeakPtr to target adds one to the slot's count: the assigned one makes 1 and
         // the copy makes 2. Destroy and Delete each take one away.
         EXPECT_EQ(target.mpWeakPointerSlot->mWeakCount, 2);
         d->Destroy(place.Get());
         EXPECT_EQ(target.mpWeakPointerSlot->mWeakCount, 1);
         d->Delete(made);
         EXPECT_EQ(target.mpWeakPointerSlot->mWeakCount, 0);
       }},
      {"smart pointer: null New", GetMetaClassDescription<Ptr<PtrBase>>(),
       [](MetaClassDescription* d) {
         auto* made = static_cast<Ptr<PtrBase>*>(d->New());
         // New gives a smart pointer that holds nothing.
         EXPECT_EQ(made->Get(), nullptr);
         d->Delete(made);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mpFamily);
    r.mCheck(r.mpType);
  }
  // The abstract and polymorphic rows leave no Shape alive.
  EXPECT_EQ(gLive, 0);

  // Without a table every forwarder does nothing.
  static constinit MetaClassDescription bare{};
  int value = 5;
  EXPECT_EQ(bare.New(), nullptr);
  bare.Construct(&value);
  bare.Destroy(&value);
  bare.Delete(&value);
  // None of the forwarders touched the value.
  EXPECT_EQ(value, 5);
}

// Types with an operator new and delete of their own, as the pooled
// classes have: one for the class family, one for the plain family.
int gNews = 0, gDeletes = 0;
// Class-level operator new and delete that count each call and then pass to the global ones. Self
// gives each derived type a base of its own.
template <class Self>
struct OwnAllocation {
  static void* operator new(size_t n) {
    ++gNews;
    return ::operator new(n);
  }
  static void operator delete(void* p) {
    ++gDeletes;
    ::operator delete(p);
  }
};
struct OwnHeapClass : OwnAllocation<OwnHeapClass> {
  static constexpr char kMetaTypeName[] = "struct OwnHeapClass";
  String mName;
};
struct OwnHeapPlain : OwnAllocation<OwnHeapPlain> {
  static constexpr char kMetaTypeName[] = "struct OwnHeapPlain";
  int32_t mValue;
};

// New is the type's new and Delete its delete, so an object made by new
// anywhere is freed by the operator that matches its allocation (a block of
// a class pool goes back to the pool), and one made by New may be deleted.
template <class T>
void ExpectTheTypesNewAndDelete() {
  MetaClassDescription* d = GetMetaClassDescription<T>();
  // Zeroed here because a previous call for the other type leaves counts behind.
  gNews = gDeletes = 0;
  void* made = d->New();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(gNews, 1);
  d->Delete(made);
  EXPECT_EQ(gDeletes, 1);
  // An object from a plain new expression is freed by Delete: 2 deletes.
  d->Delete(new T());
  EXPECT_EQ(gDeletes, 2);
  // An object from New is freed by a plain delete: 3 news and 3 deletes. The table and the
  // language pick the same operators.
  delete static_cast<T*>(d->New());
  EXPECT_EQ(gNews, 3);
  EXPECT_EQ(gDeletes, 3);
}

TEST(FunctionTables, NewAndDeleteAreTheTypesOwn) {
  // Confirms the two types fall into different families, trivially copyable and not, so both kinds
  // of table are covered.
  static_assert(std::is_trivially_copyable_v<OwnHeapPlain> && !std::is_trivially_copyable_v<OwnHeapClass>);
  ExpectTheTypesNewAndDelete<OwnHeapClass>();
  ExpectTheTypesNewAndDelete<OwnHeapPlain>();
}

} // namespace
