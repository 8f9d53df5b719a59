/*
 * Exercises DCArray, DArray, Map, Set, Deque and the intrusive LinkedList, both through their own
 * calls and through the index-based interface that passes keys and values as void pointers
 * (AddElement, SetElement, RemoveElement, GetElement, iterators). Tracked counts live objects, so
 * the tests can check that inserts, removals and resizes build and destroy the right number of
 * elements. Values reads a DCArray back into a plain vector for comparison. Most tests are tables
 * of rows whose lambdas share one container and run in order, so each row starts from the state
 * the row before it left.
 */
#include "core/Heap.h"
#include "core/LinkedList.h"
#include "meta/Containers.h"
#include "meta/MetaOperation.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Counts live instances, so construction and destruction can be checked.
struct Tracked {
  static constexpr char kMetaTypeName[] = "struct Tracked";
  // Shared by every test in the process. ResizeClearAndCopies expects absolute counts such as 3,
  // which holds only because earlier tests destroy all of their Tracked objects before they end.
  static inline int sLive = 0;
  // A default-built element reads -1, which is how the tests detect that a null value stored a
  // default (see the SetElement call with a null value).
  int mValue = -1;
  Tracked() { ++sLive; }
  Tracked(int v) : mValue(v) { ++sLive; }
  // Copies also count. Copies made by growth, shifting and insertion raise sLive, and destroying
  // the old ones must bring it back down. Assignment changes no count because it writes into an
  // object that already exists.
  Tracked(const Tracked& o) : mValue(o.mValue) { ++sLive; }
  Tracked& operator=(const Tracked&) = default;
  ~Tracked() { --sLive; }
  bool operator==(const Tracked& o) const { return mValue == o.mValue; }
};

template <class T>
std::vector<int> Values(DCArray<T>& a) {
  std::vector<int> out;
  for (int i = 0; i < a.GetSize(); ++i) out.push_back(static_cast<T*>(a.GetElement(i))->mValue);
  return out;
}

// Three growth policies are expected. AddElement through the interface starts at 4 and doubles.
// DCArray::Append starts at 10 and doubles. DArray::Append starts at 8 and doubles.
TEST(DCArray, GrowthRules) {
  struct Row {
    const char* mpRule;
    std::function<int32_t(int)> mAppendReturningCapacity;
    // The checkpoints are cumulative. For "engine", 1 append gives 10, 10 appends still give 10,
    // the 11th gives 20 and the 21st gives 40.
    std::vector<std::pair<int, int32_t>> mCapacityAfter; // {appends, capacity}
  };
  DCArray<int> byInterface, byEngine;
  DArray<int> plain;
  const Row rows[] = {
      {"interface",
       [&](int v) {
         // Appending at index GetSize() appends. The value is passed by address, and no key or
         // description is needed for an array.
         byInterface.AddElement(byInterface.GetSize(), nullptr, &v, nullptr);
         return byInterface.mCapacity;
       },
       {{1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {17, 32}}},
      {"engine",
       [&](int v) {
         byEngine.Append(v);
         return byEngine.mCapacity;
       },
       {{1, 10}, {10, 10}, {11, 20}, {21, 40}}},
      {"plain array",
       [&](int v) {
         plain.Append(v);
         return plain.mCapacity;
       },
       {{1, 8}, {8, 8}, {9, 16}, {17, 32}}},
  };
  for (const Row& r : rows) {
    int appended = 0;
    // appended carries across checkpoints, and each append stores the running count, so element i
    // holds i.
    for (auto [count, capacity] : r.mCapacityAfter) {
      int32_t got = 0;
      while (appended < count) got = r.mAppendReturningCapacity(appended++);
      EXPECT_EQ(got, capacity) << r.mpRule << " after " << count;
    }
  }
  // After 21 appends and two growths, byEngine must still hold 0..20, which shows that growth
  // carried every element over.
  for (int i = 0; i < 21; ++i) EXPECT_EQ(byEngine[i], i);
  EXPECT_EQ(plain[16], 16);
}

TEST(DCArray, InsertRemoveAndSetThroughTheInterface) {
  DCArray<Tracked> a;
  for (int v : {1, 2, 3}) a.Append(Tracked(v));
  Tracked nine(9);
  a.AddElement(0, nullptr, &nine, nullptr);
  EXPECT_EQ(Values(a), (std::vector{9, 1, 2, 3}));
  a.AddElement(4, nullptr, &nine, nullptr);
  EXPECT_EQ(Values(a), (std::vector{9, 1, 2, 3, 9}));
  // The source pointer points into the array itself. Here it is inserted at its own index, so the
  // shift moves it, but the copied value is still 2.
  a.AddElement(2, nullptr, a.GetElement(2), nullptr); // a value from the array itself
  EXPECT_EQ(Values(a), (std::vector{9, 1, 2, 2, 3, 9}));
  {
    // A value of the array inserted before its own place (the shift moves
    // it), and into a full array (the growth moves them all).
    DCArray<Tracked> b;
    for (int v = 0; v < 6; ++v) b.Append(Tracked(v));
    // b is {0..5}. Element 4 is inserted at 1, the shift moves the source to index 5, and the
    // expected result still shows a copy of 4. AddElement therefore must not read the value after
    // shifting.
    b.AddElement(1, nullptr, b.GetElement(4), nullptr);
    EXPECT_EQ(Values(b), (std::vector{0, 4, 1, 2, 3, 4, 5}));
    while (b.GetSize() < b.mCapacity) b.Append(Tracked(7));
    const std::vector<int> before = Values(b);
    b.AddElement(0, nullptr, b.GetElement(b.GetSize() - 1), nullptr);
    std::vector<int> expected = before;
    expected.insert(expected.begin(), before.back());
    EXPECT_EQ(Values(b), expected);
    // Confirms that the insert at 93 really reallocated rather than fitting in spare room.
    EXPECT_GT(b.mCapacity, int32_t(before.size()));
  }

  // Snapshot rather than an absolute count. Each removal must destroy exactly one element, so two
  // removals leave two fewer.
  int live = Tracked::sLive;
  a.RemoveElement(1);
  EXPECT_EQ(Values(a), (std::vector{9, 2, 2, 3, 9}));
  a.RemoveElement(4); // the last: only that element goes
  EXPECT_EQ(Values(a), (std::vector{9, 2, 2, 3}));
  EXPECT_EQ(Tracked::sLive, live - 2);
  // A removal at or past the end takes the last element; other indices
  // outside the array change nothing.
  a.Append(Tracked(5));
  // The array is {9,2,2,3,5} with size 5. Index 5 equals the size, and the expected result shows
  // the last element (the 5) removed.
  a.RemoveElement(5);
  EXPECT_EQ(Values(a), (std::vector{9, 2, 2, 3}));
  a.Append(Tracked(5));
  // An index far past the end also takes the last element. The two appended and removed 5s leave
  // sLive where it was after the removals at 101 and 103.
  a.RemoveElement(100);
  EXPECT_EQ(Values(a), (std::vector{9, 2, 2, 3}));
  EXPECT_EQ(Tracked::sLive, live - 2);
  // A negative remove, an add past size+1 (index 9 with size 4) and a negative set are all
  // expected to leave the array untouched.
  a.RemoveElement(-1);
  a.AddElement(9, nullptr, &nine, nullptr);
  a.SetElement(-2, nullptr, &nine, nullptr);
  EXPECT_EQ(Values(a), (std::vector{9, 2, 2, 3}));

  // A null value assigns a default-built element, so slot 1 reads -1.
  a.SetElement(1, nullptr, nullptr, nullptr);
  EXPECT_EQ(Values(a), (std::vector{9, -1, 2, 3}));
  EXPECT_EQ(a.IndexOf(Tracked(3)), 3);
  EXPECT_EQ(a.IndexOf(Tracked(7)), -1);
  // The name is the index as decimal text, even for an index past the end.
  EXPECT_EQ(a.GetElementName(7), "7");

  DCArray<int> empty;
  // Removing from an array that never allocated must do nothing, and the size stays 0.
  empty.RemoveElement(0);
  EXPECT_EQ(empty.GetSize(), 0);
  EXPECT_EQ(empty.IndexOf(0), -1);

  // A null value gives strings the empty text and pointers null.
  DCArray<String> texts;
  texts.Append("some text");
  texts.SetElement(0, nullptr, nullptr, nullptr);
  EXPECT_EQ(texts[0], "");
  DCArray<Symbol> symbols;
  symbols.Append(Symbol("a"));
  // A Symbol built from a raw 64-bit number sits beside one built from text. IndexOf finds the
  // equal Symbol at index 1.
  symbols.Append(Symbol(0x8000000000000001ull));
  EXPECT_EQ(symbols.IndexOf(Symbol(0x8000000000000001ull)), 1);
}

TEST(DCArray, ResizeClearAndCopies) {
  DCArray<Tracked> a;
  // From empty, Resize allocates exactly the requested count, not the Append growth rule.
  a.Resize(3); // grows to 3 places and makes three elements
  EXPECT_EQ(a.mSize, 3);
  EXPECT_EQ(a.mCapacity, 3);
  EXPECT_EQ(Tracked::sLive, 3);
  const Tracked* block = a.mpStorage;
  // Shrinking destroys the dropped elements but keeps the block, so mpStorage and mCapacity are
  // unchanged.
  a.Resize(1); // the block stays, two elements dropped
  EXPECT_EQ(a.mSize, 1);
  EXPECT_EQ(a.mCapacity, 3);
  EXPECT_EQ(a.mpStorage, block);
  EXPECT_EQ(Tracked::sLive, 1);
  a.Resize(0);
  EXPECT_EQ(Tracked::sLive, 0);
  EXPECT_EQ(a.mCapacity, 3);
  // Resized again and again to the same counts, the block stays the size
  // of the largest.
  for (int round = 0; round < 5; ++round) {
    // Capacity is expected to stay at 6 after these rounds: growing back to 6 reuses the block
    // instead of growing it again.
    a.Resize(6);
    a.Resize(2);
  }
  EXPECT_EQ(a.mCapacity, 6);
  EXPECT_EQ(a.mSize, 2);
  EXPECT_EQ(Tracked::sLive, 2);
  a.Resize(0);

  DCArray<String> texts;
  // GrowTo reserves 16 places and creates no elements.
  texts.GrowTo(16);
  for (const char* t : {"one", "two", "a text long enough to leave the string"}) texts.Append(t);
  // The copy is expected to have the source's capacity (16), not just its size (3).
  DCArray<String> copy(texts);
  EXPECT_EQ(copy.mCapacity, 16);
  EXPECT_EQ(copy.mSize, 3);
  EXPECT_EQ(copy[2], texts[2]);
  // Clear destroys the elements but keeps the 16-place block.
  texts.Clear();
  EXPECT_EQ(texts.mSize, 0);
  EXPECT_EQ(texts.mCapacity, 16);
  copy = texts;
  EXPECT_EQ(copy.GetSize(), 0);
  DCArray<String> none;
  // Copying an array that never allocated must not allocate either.
  DCArray<String> noneCopy(none);
  EXPECT_EQ(noneCopy.mpStorage, nullptr);

  // An array of arrays: removal assigns the inner arrays down.
  DCArray<DCArray<String>> nested;
  for (const char* t : {"x", "y"}) {
    DCArray<String> inner;
    inner.Append(t);
    nested.Append(inner);
  }
  // Removing index 0 moves "y" down into slot 0, so the inner array must survive being assigned
  // into an occupied slot.
  nested.RemoveElement(0);
  ASSERT_EQ(nested.GetSize(), 1);
  EXPECT_EQ(nested[0][0], "y");
}

// The rule under test: after assignment or copy, a DArray with capacity has storage, and one
// without storage reports capacity 0.
TEST(DArray, AssignmentNeverLeavesCapacityWithoutStorage) {
  DArray<int> source;
  source.GrowTo(16); // capacity, no elements
  DArray<int> target;
  target.Append(1); // a block of 8
  // The source holds no elements, so the target drops its 8-place block instead of keeping
  // capacity 16 that it never allocated.
  target = source;  // the smaller block goes; nothing to copy
  EXPECT_EQ(target.mpStorage, nullptr);
  EXPECT_EQ(target.mCapacity, 0);
  target.Append(5);
  EXPECT_EQ(target[0], 5);
  // A source with reserved room but no elements gives a copy with null storage and capacity 0.
  DArray<int> emptyCopy(source); // a copy of no elements takes no block
  EXPECT_EQ(emptyCopy.mpStorage, nullptr);
  EXPECT_EQ(emptyCopy.mCapacity, 0);
  emptyCopy.Append(7);
  EXPECT_EQ(emptyCopy[0], 7);

  DArray<int> big;
  for (int i = 0; i < 20; ++i) big.Append(i);
  // big grew 8, 16, 32 while taking 20 appends. An empty target takes a block of the source's
  // capacity, 32.
  target = big; // takes a block as large as the source's
  EXPECT_EQ(target.mSize, 20);
  EXPECT_EQ(target.mCapacity, 32);
  EXPECT_EQ(target[19], 19);
  DArray<int> small;
  small.Append(3);
  // A target whose block already holds the source's one element keeps it, so the capacity stays
  // 32.
  target = small; // keeps its larger block
  EXPECT_EQ(target.mCapacity, 32);
  EXPECT_EQ(target.mSize, 1);
  // Copy construction takes the source's capacity (32) even though only one element is copied.
  DArray<int> copy(target);
  EXPECT_EQ(copy.mCapacity, 32);
  EXPECT_EQ(copy[0], 3);
}

// A key type with a text form, so element names can be seen.
struct NamedKey {
  static constexpr char kMetaTypeName[] = "struct NamedKey";
  int mValue;
  bool operator<(const NamedKey& o) const { return mValue < o.mValue; }
  // The ToString operation writes "key" followed by the value into the String that user points to,
  // so key 1 becomes "key1".
  static int ToText(void* object, MetaClassDescription*, MetaMemberDescription*, void* user) {
    *static_cast<String*>(user) = "key" + String(static_cast<NamedKey*>(object)->mValue);
    return eMetaOpDone;
  }
  static void InitMetaClassDescription(MetaClassDescription& d) {
    // The node is static, so the pointer handed to InstallOperation stays valid for the whole
    // program.
    static constinit MetaOperationDescription node{};
    node = {eMetaOperation_ToString, ToText, nullptr};
    d.InstallOperation(&node);
  }
};

// The map holds keys 1, 3 and 5 with values "10", "30" and "50". The set holds "a", "b" and "c".
// flags starts empty. The rows run in order on these shared containers, and later rows assume the
// changes made by earlier ones.
TEST(MapAndSet, ContainerSlots) {
  Map<NamedKey, String> map;
  for (int k : {5, 1, 3}) map[NamedKey{k}] = String(k * 10);
  Set<String> set;
  for (const char* t : {"b", "a", "c"}) set.insert(t);
  Map<int, bool> flags;
  // The first index past the end of map, used for the out-of-range rows.
  const int mapSize = 3;

  struct Row {
    const char* mpWhat;
    std::function<bool()> mHolds;
  };
  const Row rows[] = {
      {"map past the end",
       [&] { return !map.GetElement(mapSize) && !map.GetKey(mapSize) && map.GetElementName(mapSize).empty(); }},
      {"empty map", [&] { return !flags.GetElement(0) && !flags.GetKey(0) && flags.GetElementName(0).empty(); }},
      {"map element and key by index in key order",
       [&] {
         // Indices follow key order, not insertion order: index 1 is key 3 with value "30", and
         // index 2 is key 5.
         return *static_cast<String*>(map.GetElement(1)) == "30" && static_cast<NamedKey*>(map.GetKey(2))->mValue == 5;
       }},
      {"map names through the key's text", [&] { return map.GetElementName(0) == "key1"; }},
      {"map keyed, set not",
       [&] { return map.IsKeyed() && !set.IsKeyed() && !set.GetKey(0) && !set.GetKeyDescription(); }},
      {"descriptions",
       [&] {
         return map.GetKeyDescription() == GetMetaClassDescription<NamedKey>() &&
                map.GetElementDescription() == GetMetaClassDescription<String>() &&
                set.GetElementDescription() == GetMetaClassDescription<String>();
       }},
      {"remove outside changes nothing",
       [&] {
         map.RemoveElement(-1);
         map.RemoveElement(mapSize);
         set.RemoveElement(-1);
         set.RemoveElement(3);
         return map.size() == 3 && set.size() == 3;
       }},
      {"add with a present key replaces the value",
       [&] {
         NamedKey k{3};
         String v("new");
         // The index is ignored for a keyed add. Key 3 already exists, so its value is replaced
         // and the size stays 3.
         map.AddElement(0, &k, &v, nullptr);
         return map.size() == 3 && map[k] == "new";
       }},
      {"set add of a present element keeps the size",
       [&] {
         String a("a");
         set.AddElement(0, nullptr, &a, nullptr);
         return set.size() == 3;
       }},
      {"set element by index, name is the index",
       [&] {
         // The set is ordered "a","b","c". Index 3 is past the end, and the name of index 4 is
         // still the text "4".
         return *static_cast<String*>(set.GetElement(2)) == "c" && !set.GetElement(3) && set.GetElementName(4) == "4";
       }},
      {"set SetElement, map and set Clear and Resize change nothing",
       [&] {
         String z("z");
         // Through the interface, SetElement on a set and Clear and Resize on both containers are
         // expected to change nothing.
         set.SetElement(0, nullptr, &z, nullptr);
         map.Clear();
         map.Resize(0);
         set.Clear();
         set.Resize(9);
         return map.size() == 3 && set.size() == 3 && !set.count("z");
       }},
      {"null value stores a default",
       [&] {
         int key = 7;
         flags[key] = true;
         // A null value stores the value type's default, false: flags[7] is overwritten, and key 8
         // is added as false.
         flags.SetElement(0, &key, nullptr, nullptr);
         int other = 8;
         flags.AddElement(0, &other, nullptr, nullptr);
         return flags.size() == 2 && !flags[7] && !flags[8];
       }},
      {"set add of null inserts a default element",
       [&] {
         // Adds the default String, "". It is erased again so the set returns to its three
         // elements.
         set.AddElement(0, nullptr, nullptr, nullptr);
         bool ok = set.size() == 4 && set.count("");
         set.erase("");
         return ok;
       }},
      {"FindValue", [&] { return map.FindValue(NamedKey{5}) && !map.FindValue(NamedKey{2}); }},
      {"Set of a present key replaces its value",
       [&] {
         // Set on a present key replaces the value and does not add a second entry.
         map.Set(NamedKey{5}, String("replaced"));
         return map.size() == 3 && map[NamedKey{5}] == "replaced";
       }},
  };
  for (const Row& r : rows) EXPECT_TRUE(r.mHolds()) << r.mpWhat;
}

TEST(MapAndSet, IteratorsWalkInKeyOrderAndFreeThemselves) {
  Map<Symbol, int> map;
  // The CRC orders as an unsigned number: the high bit sorts last.
  const Symbol high(0x8000000000000000ull), mid(0x7FFFFFFFFFFFFFFFull), low(1);
  // Values are inserted out of key order, so the walk must sort them to 1, 2, 3.
  map[high] = 3;
  map[low] = 1;
  map[mid] = 2;
  std::vector<int> values;
  std::vector<uint64_t> keys;
  // Reserving first keeps the loop's push_backs from allocating between the two heap samples.
  values.reserve(3);
  keys.reserve(3);
  const uint64_t before = Heap::GetAllocatedBytes();
  // The map's iterator lives on the heap, and AdvanceIterator frees it when it returns false. That
  // is why the loop runs until it returns false and the byte count then matches `before`.
  void* it = map.CreateIterator();
  int advances = 0;
  do {
    values.push_back(*static_cast<int*>(map.GetIteratorElement(it)));
    keys.push_back(static_cast<Symbol*>(map.GetIteratorKey(it))->GetCRC());
    EXPECT_EQ(map.GetIteratorName(it), ""); // Symbol has no text form yet
    ++advances;
  } while (map.AdvanceIterator(it));
  EXPECT_EQ(advances, 3);
  EXPECT_EQ(values, (std::vector{1, 2, 3}));
  EXPECT_EQ(keys, (std::vector{low.GetCRC(), mid.GetCRC(), high.GetCRC()}));
  EXPECT_EQ(Heap::GetAllocatedBytes(), before); // freed on the third advance

  // The default iterator of the set and the array: an index.
  Set<int> set{4, 2};
  std::vector<int> seen;
  // Set and array iterators are only an index, so no heap check is made for them.
  it = set.CreateIterator();
  do seen.push_back(*static_cast<int*>(set.GetIteratorElement(it)));
  while (set.AdvanceIterator(it));
  EXPECT_EQ(seen, (std::vector{2, 4}));
  DCArray<int> one;
  one.Append(6);
  it = one.CreateIterator();
  EXPECT_EQ(*static_cast<int*>(one.GetIteratorElement(it)), 6);
  EXPECT_EQ(one.GetIteratorKey(it), nullptr);
  // One element: the first advance already reports the end, and an array gives no key.
  EXPECT_FALSE(one.AdvanceIterator(it));
}

struct Big {
  static constexpr char kMetaTypeName[] = "struct Big";
  char mBytes[2000];
};

TEST(MapAndSet, NodesComeFromTheSizeClassPools) {
  // Warms the pool first, so the measured block below only draws from storage that already exists.
  Map<int, int> warm; // makes the node pool and its first chunk
  warm[0] = 0;
  const uint64_t before = Heap::GetAllocatedBytes();
  {
    Map<int, int> map;
    for (int i = 0; i < 100; ++i) map[i] = i;
    // Building 100 nodes and copying them all is expected to add no heap bytes, because every node
    // comes from the pool.
    Map<int, int> copy(map);
    EXPECT_EQ(copy.size(), 100u);
    EXPECT_EQ(Heap::GetAllocatedBytes(), before);
  }

  // A node that no size class holds comes from the heap.
  Map<int, Big> big;
  big[1].mBytes[1999] = 'x';
  // Copy assignment between heap-backed node values keeps the last byte.
  big[2] = big[1];
  EXPECT_EQ(big[2].mBytes[1999], 'x');
  EXPECT_GE(Heap::GetAllocatedBytes(), before + 2 * sizeof(Big));
}

struct Item {
  static constexpr char kMetaTypeName[] = "class Item";
};

// Deque through the interface: AddElement always appends whatever the index, a null value appends
// a null pointer, SetElement, Clear and Resize do nothing, and RemoveElement works only inside the
// range.
TEST(Deque, InterfaceQuirks) {
  Deque<Item*> queue;
  Item a, b, c;
  struct Row {
    const char* mpWhat;
    std::function<void()> mDo;
    std::vector<Item*> mAfter;
  };
  Item* pa = &a;
  Item* pb = &b;
  Item* pc = &c;
  const Row rows[] = {
      {"add at index 0 appends", [&] { queue.AddElement(0, nullptr, &pa, nullptr); }, {&a}},
      {"add appends again", [&] { queue.AddElement(0, nullptr, &pb, nullptr); }, {&a, &b}},
      {"null value appends null", [&] { queue.AddElement(5, nullptr, nullptr, nullptr); }, {&a, &b, nullptr}},
      {"set, clear and resize change nothing",
       [&] {
         queue.SetElement(0, nullptr, &pc, nullptr);
         queue.Clear();
         queue.Resize(0);
       },
       {&a, &b, nullptr}},
      {"remove outside changes nothing",
       [&] {
         queue.RemoveElement(-1);
         queue.RemoveElement(3);
       },
       {&a, &b, nullptr}},
      {"remove by index", [&] { queue.RemoveElement(2); }, {&a, &b}},
  };
  for (const Row& r : rows) {
    r.mDo();
    EXPECT_EQ(std::vector<Item*>(queue.begin(), queue.end()), r.mAfter) << r.mpWhat;
  }
  // Per the expectations, index -3 on this two-element queue yields the first element, while index
  // 2, the size, yields null.
  EXPECT_EQ(*static_cast<Item**>(queue.GetElement(-3)), &a);
  EXPECT_EQ(*static_cast<Item**>(queue.GetElement(1)), &b);
  EXPECT_EQ(queue.GetElement(2), nullptr);
  EXPECT_EQ(Deque<int>().GetElement(0), nullptr);
  // For a pointer element, the raw name is Item's kMetaTypeName followed by " *", the size is a
  // pointer's size, and no operations are installed.
  MetaClassDescription* element = queue.GetElementDescription();
  EXPECT_STREQ(element->mpRawTypeName, "class Item *");
  EXPECT_EQ(element->mInstanceSize, sizeof(Item*));
  EXPECT_EQ(element->mpOperations, nullptr);
}

// Counts Entry destructions, so the test can check that DeleteAll destroys the objects it unlinks.
int gDeleted = 0;

// Two ListNode bases tagged 0 and 1 give each Entry separate links, so one object can be in a
// LinkedList<Entry, 0> and a LinkedList<Entry, 1> at the same time.
struct Entry : ListNode<Entry, 0>, ListNode<Entry, 1> {
  explicit Entry(char n) : mName(n) {}
  virtual ~Entry() { ++gDeleted; }
  char mName;
};

template <int N>
std::string Names(LinkedList<Entry, N>& list) {
  std::string out;
  for (Entry* e = list.GetHead(); e; e = LinkedList<Entry, N>::Next(e)) out += e->mName;
  std::string back;
  for (Entry* e = list.GetTail(); e; e = LinkedList<Entry, N>::Prev(e)) back.insert(back.begin(), e->mName);
  EXPECT_EQ(out, back);
  EXPECT_EQ(list.GetCount(), int32_t(out.size()));
  return out;
}

TEST(LinkedList, Operations) {
  LinkedList<Entry, 0> list;
  LinkedList<Entry, 1> other;
  Entry a('a'), b('b'), c('c'), d('d');
  struct Row {
    const char* mpWhat;
    std::function<bool()> mDo; // the operation's answer
    bool mAnswer;
    const char* mpAfter;
  };
  const Row rows[] = {
      {"insert at the head of an empty list", [&] { return list.Insert(list.mpHead, &b) == &b; }, true, "b"},
      {"push back",
       [&] {
         list.PushBack(&d);
         return true;
       },
       true, "bd"},
      {"insert before an inner position",
       [&] {
         list.Insert(&d, &c);
         return true;
       },
       true, "bcd"},
      {"push front",
       [&] {
         list.PushFront(&a);
         return true;
       },
       true, "abcd"},
      {"remove the head", [&] { return list.Remove(&a); }, true, "bcd"},
      {"remove an unlinked object", [&] { return list.Remove(&a); }, false, "bcd"},
      {"remove inside", [&] { return list.Remove(&c); }, true, "bd"},
      {"remove the tail", [&] { return list.Remove(&d); }, true, "b"},
      {"remove the only object", [&] { return list.Remove(&b); }, true, ""},
      {"remove it again", [&] { return list.Remove(&b); }, false, ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.mDo(), r.mAnswer) << r.mpWhat;
    EXPECT_EQ(Names(list), r.mpAfter) << r.mpWhat;
  }
  EXPECT_EQ(list.mpHead, nullptr);
  EXPECT_EQ(list.mpTail, nullptr);
  // A removed object's next link is cleared, so a later Remove can tell that it is unlinked.
  EXPECT_EQ((b.ListNode<Entry, 0>::mpNext), nullptr);

  // An object sits in two lists at once through its two nodes.
  list.PushBack(&a);
  list.PushBack(&b);
  // b and a are linked into other in the reverse order, through their second nodes.
  other.PushBack(&b);
  other.PushBack(&a);
  EXPECT_EQ(Names(list), "ab");
  EXPECT_EQ(Names(other), "ba");
  list.Remove(&a);
  list.Remove(&b);
  // Unlinking both from list leaves their other links and the order "ba" intact.
  EXPECT_EQ(Names(other), "ba");
  other.Remove(&a);
  other.Remove(&b);

  LinkedList<Entry, 0> owned;
  for (char n : {'x', 'y', 'z'}) owned.PushBack(new Entry(n));
  // a to d are stack objects that are still alive, so gDeleted counts only the three heap entries
  // deleted here.
  owned.DeleteAll();
  EXPECT_EQ(gDeleted, 3);
  EXPECT_EQ(owned.GetCount(), 0);
  EXPECT_EQ(owned.mpHead, nullptr);
  EXPECT_EQ(owned.mpTail, nullptr);
}

} // namespace
