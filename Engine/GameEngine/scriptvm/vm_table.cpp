// Interned strings, tables and full userdata.

#include "scriptvm/vm_table.h"

#include "scriptvm/vm_debug.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_memory.h"

#include <cmath>
#include <new>

namespace svm {

// The shared empty hash part of every table that has none; its lastFree equals its node, so
// FreePosition finds no room and NewKey rehashes instead of writing into it.
TableNode kDummyNode = {{{nullptr}, TNil}, {nullptr}, TNil, 0};

// ---- strings -------------------------------------------------------------

uint32_t HashBytes(const char* s, size_t len) {
  uint32_t h = static_cast<uint32_t>(len);
  // For example, a 100-byte string gets step 4 and mixes the 25 bytes at indexes 99, 95, ..., 3; a
  // string under 32 bytes mixes every byte.
  size_t step = (len >> 5) + 1; // longer strings hash every step-th byte from the end
  for (size_t i = len; i >= step; i -= step) h ^= (h << 5) + (h >> 2) + static_cast<unsigned char>(s[i - 1]);
  return h;
}

void ResizeStringTable(lua_State* L, int newSize) {
  GlobalState* g = G(L);
  if (g->gcState == kGCSweepString) return; // the sweep walks the buckets
  // newSize must be a power of two, because buckets are chosen by masking with newSize - 1;
  // strings are relinked into the new buckets, not copied.
  StringObject** buckets = NewVector<StringObject*>(L, static_cast<size_t>(newSize));
  for (int i = 0; i < newSize; ++i) buckets[i] = nullptr;
  StringTable* tb = &g->strt;
  for (int i = 0; i < tb->size; ++i) {
    GCObject* p = tb->hash[i];
    while (p) {
      GCObject* next = p->next;
      uint32_t h = static_cast<StringObject*>(p)->hash & static_cast<uint32_t>(newSize - 1);
      p->next = buckets[h];
      buckets[h] = static_cast<StringObject*>(p);
      p = next;
    }
  }
  FreeVector(L, tb->hash, static_cast<size_t>(tb->size));
  tb->size = newSize;
  tb->hash = buckets;
}

namespace {

// The interned string with these bytes, brought back to life if the sweep
// was about to free it; null when there is none.
StringObject* FindString(GlobalState* g, const char* s, size_t len, uint32_t h) {
  for (GCObject* o = g->strt.hash[h & static_cast<uint32_t>(g->strt.size - 1)]; o; o = o->next) {
    StringObject* ts = static_cast<StringObject*>(o);
    if (ts->hash == h && ts->len == len && std::memcmp(s, ts->data(), len) == 0) {
      if (IsDead(g, ts)) MakeCurrentWhite(g, ts); // resurrect before the sweep frees it
      return ts;
    }
  }
  return nullptr;
}

StringObject* AllocateString(lua_State* L, size_t len, uint32_t h) {
  // Checks that the header, the bytes and the terminator together fit in a size_t before they are
  // added.
  if (len + 1 > kMaxSizeT - sizeof(StringObject)) RunError(L, "memory allocation error: block too big");
  void* memory = Reallocate(L, nullptr, 0, sizeof(StringObject) + len + 1);
  StringObject* ts = new (memory) StringObject();
  ts->tt = TString;
  ts->marked = CurrentWhite(G(L));
  ts->reserved = 0;
  ts->hash = h;
  ts->len = static_cast<uint32_t>(len);
  ts->data()[len] = '\0';
  return ts;
}

void LinkString(lua_State* L, StringObject* ts) {
  StringTable* tb = &G(L)->strt;
  uint32_t bucket = ts->hash & static_cast<uint32_t>(tb->size - 1);
  ts->next = tb->hash[bucket];
  tb->hash[bucket] = ts;
  ++tb->nuse;
  // The bucket count doubles as soon as strings outnumber buckets.
  if (tb->nuse > static_cast<uint32_t>(tb->size) && tb->size <= 1073741822) ResizeStringTable(L, tb->size * 2);
}

} // namespace

StringObject* NewString(lua_State* L, const char* s, size_t len) {
  if (len == 0) s = ""; // callers may pass an empty buffer's null data
  uint32_t h = HashBytes(s, len);
  if (StringObject* found = FindString(G(L), s, len, h)) return found;
  StringObject* ts = AllocateString(L, len, h);
  std::memcpy(ts->data(), s, len);
  LinkString(L, ts);
  return ts;
}

// The string gets hash 0 and no link into the string table; InternString later computes the hash
// and either links the string or frees it in favour of an equal string already interned.
StringObject* NewUninternedString(lua_State* L, size_t len) { return AllocateString(L, len, 0); }

StringObject* InternString(lua_State* L, StringObject* fresh) {
  uint32_t h = HashBytes(fresh->data(), fresh->len);
  if (StringObject* found = FindString(G(L), fresh->data(), fresh->len, h)) {
    // The fresh copy is freed when an equal string exists, so the caller must go on with the
    // returned pointer only.
    Reallocate(L, fresh, sizeof(StringObject) + fresh->len + 1, 0);
    return found;
  }
  fresh->hash = h;
  LinkString(L, fresh);
  return fresh;
}

void FreeString(lua_State* L, StringObject* s) {
  --G(L)->strt.nuse;
  Reallocate(L, s, sizeof(StringObject) + s->len + 1, 0);
}

// ---- tables --------------------------------------------------------------

namespace {

constexpr int32_t kMaxArrayBits = kMaxTableBits;

uint32_t NumberBits(lua_Number n) {
  uint32_t bits;
  std::memcpy(&bits, &n, sizeof bits);
  return bits;
}

// Dividing by the odd nodeMask | 1, instead of masking, spreads pointers whose low bits are zeros
// of alignment; with 8 nodes this takes h mod 7, so the last node is never a main position for
// these keys.
TableNode* ModNode(const TableObject* t, uint64_t h) { return &t->node[h % static_cast<uint64_t>(t->nodeMask | 1)]; }

TableNode* HashNumber(const TableObject* t, lua_Number n) {
  if (n == 0) return &t->node[0]; // 0 and -0 share a node
  // The same node as ModNode's, with a 32-bit division: both operands fit.
  return &t->node[NumberBits(n) % (t->nodeMask | 1)];
}

TableNode* MainPosition(const TableObject* t, const TaggedValue* key) {
  switch (key->tt) {
    case TNumber: return HashNumber(t, key->v.n);
    case TString: return &t->node[StrValue(key)->hash & t->nodeMask];
    case TBoolean: return &t->node[static_cast<uint32_t>(key->v.b) & t->nodeMask];
    default: return ModNode(t, reinterpret_cast<uintptr_t>(key->v.p));
  }
}

bool NodeKeyIs(const TableNode* n, const TaggedValue* key) {
  return n->keyTag == key->tt && RawEqualPayload(key->tt, n->key, key->v);
}

const TaggedValue* GetGeneric(TableObject* t, const TaggedValue* key) {
  TableNode* n = MainPosition(t, key);
  do {
    if (NodeKeyIs(n, key)) return &n->val;
    n = NodeNext(n);
  } while (n);
  return &kNilObject;
}

// Slice of an integer key: 0 for 1, i for 2^(i-1)+1 .. 2^i.
int CeilLog2(uint32_t k) { return k <= 1 ? 0 : 32 - __builtin_clz(k - 1); }

int CountIntegerKey(const TaggedValue* key, int* nums) {
  int32_t k;
  // Only integers from 1 to 2^kMaxArrayBits are candidates for the array part; their slice count
  // goes into nums.
  if (key->tt == TNumber && NumberIsInteger(key->v.n, &k) && k >= 1 && k <= (1 << kMaxArrayBits)) {
    ++nums[CeilLog2(static_cast<uint32_t>(k))];
    return 1;
  }
  return 0;
}

int CountArrayPart(const TableObject* t, int* nums) {
  int total = 0;
  int i = 1; // running key
  // The slices are 1, 2, 3..4, 5..8 and so on, and the walk ends at the last array slot; with
  // arraySize 6, slots 1..6 fall into slices 0..3, the last slice cut off at 6.
  for (int slice = 0, limit = 1; slice <= kMaxArrayBits; ++slice, limit *= 2) {
    int count = 0;
    int lim = limit;
    if (lim > t->arraySize) {
      lim = t->arraySize;
      if (i > lim) break;
    }
    for (; i <= lim; ++i)
      if (!IsNil(&t->array[i - 1])) ++count;
    nums[slice] += count;
    total += count;
  }
  return total;
}

int CountHashPart(const TableObject* t, int* nums, int* totalUse) {
  // Every node holding a value counts toward totalUse; only integer keys also go into nums, and
  // their number is returned.
  int total = 0, integerKeys = 0;
  for (int i = NodeCount(t) - 1; i >= 0; --i) {
    const TableNode* n = &t->node[i];
    if (!IsNil(&n->val)) {
      TaggedValue key;
      NodeKey(n, &key);
      integerKeys += CountIntegerKey(&key, nums);
      ++total;
    }
  }
  *totalUse += total;
  return integerKeys;
}

// Picks the largest power of two n for which more than half of keys 1..n would be in use. For
// example, keys 1, 2, 3 and 5 give nums 1, 1, 1, 1; sizes 1, 2 and 4 qualify (sums 1, 2, 3), but 8
// does not (4 is not above 4). The array therefore gets 4 slots holding 3 keys, and 5 stays in the
// hash part.
int ComputeArraySize(const int* nums, int* nArray) {
  int sum = 0, chosenSum = 0, chosenSize = 0;
  int64_t twoToI = 1;
  // The loop stops once half the next size exceeds the candidate count, because no larger size
  // could then qualify.
  for (int i = 0; twoToI / 2 < *nArray; ++i, twoToI *= 2) {
    if (nums[i] > 0) {
      sum += nums[i];
      if (sum > twoToI / 2) {
        chosenSize = static_cast<int>(twoToI);
        chosenSum = sum;
      }
    }
    if (sum == *nArray) break;
  }
  *nArray = chosenSize;
  return chosenSum;
}

// Grows the array part to size slots (nil-filled), within the table's
// inline room while it lasts.
void SetArrayVector(lua_State* L, TableObject* t, int size) {
  if (ArrayIsInline(t) && size <= t->inlineArray) {
    // Stays where it is.
  } else if (ArrayIsInline(t)) {
    TaggedValue* moved = NewVector<TaggedValue>(L, static_cast<size_t>(size));
    for (int i = 0; i < t->arraySize; ++i) moved[i] = t->array[i];
    t->array = moved;
  } else {
    t->array = ResizeVector<TaggedValue>(L, t->array, static_cast<size_t>(t->arraySize), static_cast<size_t>(size));
  }
  for (int i = t->arraySize; i < size; ++i) SetNil(&t->array[i]);
  t->arraySize = size;
}

void InitNodes(TableObject* t, TableNode* nodes, int lsize) {
  int n = 1 << lsize;
  for (int i = 0; i < n; ++i) {
    nodes[i].next = 0;
    nodes[i].keyTag = TNil;
    nodes[i].key.p = nullptr;
    SetNil(&nodes[i].val);
  }
  t->node = nodes;
  t->nodeLog = static_cast<uint8_t>(lsize);
  t->nodeMask = static_cast<uint32_t>(n - 1);
  // lastFree starts past the last node, and FreePosition hands out free nodes from the top down.
  t->lastFree = nodes + n;
}

void SetNodeVector(lua_State* L, TableObject* t, int size) {
  if (size == 0) {
    t->node = &kDummyNode;
    t->nodeLog = 0;
    t->nodeMask = 0;
    t->lastFree = t->node; // no free positions
    return;
  }
  // For example, a request for 5 nodes gets 2^3 = 8.
  int lsize = CeilLog2(static_cast<uint32_t>(size));
  if (lsize > kMaxTableBits) RunError(L, "table overflow");
  InitNodes(t, NewVector<TableNode>(L, static_cast<size_t>(1) << lsize), lsize);
}

TaggedValue* NewKey(lua_State* L, TableObject* t, const TaggedValue* key);

// Set without touching the absent flags (rehash reinsertion).
TaggedValue* SetRaw(lua_State* L, TableObject* t, const TaggedValue* key) {
  const TaggedValue* p = TableGet(t, key);
  if (p != &kNilObject) return const_cast<TaggedValue*>(p);
  return NewKey(L, t, key);
}

void Rehash(lua_State* L, TableObject* t, const TaggedValue* extraKey) {
  int nums[kMaxArrayBits + 1] = {};
  int nArray = CountArrayPart(t, nums);
  // totalUse counts every key holding a value, plus the key being inserted (the increment below);
  // the hash part gets every key not placed in the array.
  int totalUse = nArray;
  nArray += CountHashPart(t, nums, &totalUse);
  nArray += CountIntegerKey(extraKey, nums);
  ++totalUse;
  int inArray = ComputeArraySize(nums, &nArray);
  ResizeTable(L, t, nArray, totalUse - inArray);
}

TableNode* FreePosition(TableObject* t) {
  // lastFree only moves down until InitNodes resets it, so each node is examined at most once in
  // that span.
  while (t->lastFree > t->node) {
    --t->lastFree;
    if (t->lastFree->keyTag == TNil) return t->lastFree;
  }
  return nullptr;
}

TaggedValue* NewKey(lua_State* L, TableObject* t, const TaggedValue* key) {
  TableNode* mp = MainPosition(t, key);
  if (!IsNil(&mp->val) || mp == &kDummyNode) {
    TableNode* f = FreePosition(t);
    if (f == nullptr) {
      // With no free node left, the table is resized to fit the new key, and the insertion starts
      // over in the new layout.
      Rehash(L, t, key);
      return SetRaw(L, t, key);
    }
    TaggedValue mpKey;
    NodeKey(mp, &mpKey);
    TableNode* other = MainPosition(t, &mpKey);
    if (other != mp) {
      // mp holds a node of another chain: move it to the free node.
      while (other + other->next != mp) other += other->next;
      // next fields are offsets between nodes, so each relink here is recomputed relative to the
      // node that now holds the link.
      other->next = static_cast<int32_t>(f - other);
      f->val = mp->val;
      f->key = mp->key;
      f->keyTag = mp->keyTag;
      f->next = mp->next ? static_cast<int32_t>((mp + mp->next) - f) : 0;
      mp->next = 0;
      SetNil(&mp->val);
    } else {
      // The new key goes to the free node, linked after mp.
      f->next = mp->next ? static_cast<int32_t>((mp + mp->next) - f) : 0;
      mp->next = static_cast<int32_t>(f - mp);
      mp = f;
    }
  }
  // Only the key is stored here; the caller writes the value into the returned slot.
  mp->key = key->v;
  mp->keyTag = key->tt;
  BarrierBack(L, t, key);
  return &mp->val;
}

// Probes keys j+1, 2(j+1), 4(j+1) and so on until one is nil, then halves the gap between the last
// present key and the first absent one. For example, with j 4 and keys 1..6 set, 5 is present and
// 10 absent; then 7 is absent and 6 present, giving 6.
int64_t UnboundSearch(TableObject* t, uint32_t j) {
  int64_t i = j;
  int64_t k = static_cast<int64_t>(j) + 1;
  while (!IsNil(TableGetInt(t, static_cast<int32_t>(k)))) {
    i = k;
    k *= 2;
    if (k > 2147483645) {
      // Pathological table: count linearly.
      int64_t n = 1;
      while (!IsNil(TableGetInt(t, static_cast<int32_t>(n)))) ++n;
      return n - 1;
    }
  }
  while (k - i > 1) {
    int64_t m = (i + k) / 2;
    if (IsNil(TableGetInt(t, static_cast<int32_t>(m)))) k = m;
    else i = m;
  }
  return i;
}

int FindIndex(lua_State* L, TableObject* t, const TaggedValue* key) {
  if (IsNil(key)) return -1;
  int32_t k;
  // Iteration positions run through array slots 0 .. arraySize-1 and then through the nodes,
  // offset by arraySize; a nil key gives -1, so the walk starts at position 0.
  if (key->tt == TNumber && NumberIsInteger(key->v.n, &k) && k >= 1 && k <= t->arraySize) return k - 1;
  TableNode* n = MainPosition(t, key);
  do {
    // A key whose entry died during the traversal is still found through its dead node, by object
    // identity, so next can continue past it.
    if (NodeKeyIs(n, key) || (n->keyTag == TDeadKey && IsCollectable(key) && n->key.gc == key->v.gc))
      return static_cast<int>(n - t->node) + t->arraySize;
    n = NodeNext(n);
  } while (n);
  RunError(L, "invalid key to 'next'");
}

} // namespace

TableObject* NewTable(lua_State* L, int nArray, int nHash) {
  // A small table's parts come in the block of its header: one allocation,
  // and the header and its parts share cache lines. The array gets one slot
  // more than asked for: a constructor whose last item is a call counts
  // that item out of the size it asks for and fills it right after.
  int lsize = nHash > 0 ? CeilLog2(static_cast<uint32_t>(nHash)) : -1;
  // For example, NewTable(L, 3, 3) asks for room for 4 array slots and 2^2 = 4 nodes; when the
  // header plus that room exceeds kMaxInlineTableBytes, both parts go to separate vectors.
  int arrayRoom = nArray > 0 ? nArray + 1 : 0;
  int nodeRoom = lsize >= 0 ? 1 << lsize : 0;
  size_t inlineBytes =
      sizeof(TaggedValue) * static_cast<size_t>(arrayRoom) + sizeof(TableNode) * static_cast<size_t>(nodeRoom);
  bool inlineParts = lsize <= kMaxTableBits && sizeof(TableObject) + inlineBytes <= kMaxInlineTableBytes;
  if (!inlineParts) inlineBytes = 0;
  void* memory = Reallocate(L, nullptr, 0, sizeof(TableObject) + inlineBytes);
  TableObject* t = new (memory) TableObject; // every field is set below
  t->metatable = nullptr;
  // Every bit is set on a new table, and TableSet clears them all on any write.
  t->absentFlags = 0xFF;
  t->array = nullptr;
  t->arraySize = 0;
  t->grayLink = nullptr;
  t->node = &kDummyNode;
  t->nodeLog = 0;
  t->nodeMask = 0;
  t->lastFree = t->node;
  t->inlineArray = 0;
  t->inlineNodes = 0;
  Link(L, t, TTable);
  if (inlineParts) {
    t->inlineArray = static_cast<uint16_t>(arrayRoom);
    t->inlineNodes = static_cast<uint16_t>(nodeRoom);
    if (arrayRoom > 0) t->array = InlineArray(t);
    if (nodeRoom > 0) InitNodes(t, InlineNodes(t), lsize);
  }
  // With inline room, the array stays in the block and its slots are only set to nil.
  if (nArray > 0) SetArrayVector(L, t, nArray);
  if (nHash > 0 && !inlineParts) SetNodeVector(L, t, nHash);
  return t;
}

void FreeTable(lua_State* L, TableObject* t) {
  // TableBlockSize covers the header and any inline room, so inline parts are freed along with it.
  if (!HashPartEmpty(t) && !NodesAreInline(t)) FreeVector(L, t->node, static_cast<size_t>(NodeCount(t)));
  if (!ArrayIsInline(t)) FreeVector(L, t->array, static_cast<size_t>(t->arraySize));
  Reallocate(L, t, TableBlockSize(t), 0);
}

void ResizeTable(lua_State* L, TableObject* t, int nArray, int nHash) {
  // The old node vector and its size are saved before SetNodeVector replaces them, because the old
  // entries are reinserted from there.
  int oldArraySize = t->arraySize;
  int oldNodeCount = HashPartEmpty(t) ? 0 : NodeCount(t);
  TableNode* oldNodes = t->node;
  if (nArray > oldArraySize) SetArrayVector(L, t, nArray);
  SetNodeVector(L, t, nHash);
  if (nArray < oldArraySize) {
    // arraySize drops first, so the slots beyond it are stored as keys through TableSetInt;
    // afterwards a heap vector shrinks, while an inline array keeps its room.
    t->arraySize = nArray;
    for (int i = nArray; i < oldArraySize; ++i)
      if (!IsNil(&t->array[i])) *TableSetInt(L, t, i + 1) = t->array[i];
    if (!ArrayIsInline(t))
      t->array = ResizeVector<TaggedValue>(L, t->array, static_cast<size_t>(oldArraySize), static_cast<size_t>(nArray));
  }
  for (int i = oldNodeCount - 1; i >= 0; --i) {
    TableNode* old = &oldNodes[i];
    if (!IsNil(&old->val)) {
      TaggedValue key;
      NodeKey(old, &key);
      *SetRaw(L, t, &key) = old->val;
    }
  }
  // Inline nodes belong to the header block and are not freed separately.
  bool oldNodesInline = t->inlineNodes != 0 && oldNodes == InlineNodes(t);
  if (oldNodeCount > 0 && !oldNodesInline) FreeVector(L, oldNodes, static_cast<size_t>(oldNodeCount));
}

void ResizeArray(lua_State* L, TableObject* t, int nArray) {
  // Growing a list with no hash part moves no key.
  if (HashPartEmpty(t) && nArray >= t->arraySize) SetArrayVector(L, t, nArray);
  else ResizeTable(L, t, nArray, HashPartEmpty(t) ? 0 : NodeCount(t));
}

const TaggedValue* TableGetIntSlow(TableObject* t, lua_Number n) {
  TableNode* node = HashNumber(t, n);
  do {
    // Integer keys outside the array are stored as numbers, so the match compares number payloads.
    if (node->keyTag == TNumber && node->key.n == n) return &node->val;
    node = NodeNext(node);
  } while (node);
  return &kNilObject;
}

const TaggedValue* TableGet(TableObject* t, const TaggedValue* key) {
  switch (key->tt) {
    case TNil: return &kNilObject;
    case TString: return TableGetStr(t, StrValue(key));
    case TNumber: {
      int32_t k;
      // Integral numbers go through TableGetInt; all other keys walk the chain from their main
      // position.
      if (NumberIsInteger(key->v.n, &k)) return TableGetInt(t, k);
      return GetGeneric(t, key);
    }
    default: return GetGeneric(t, key);
  }
}

TaggedValue* TableSet(lua_State* L, TableObject* t, const TaggedValue* key) {
  const TaggedValue* p = TableGet(t, key);
  t->absentFlags = 0;
  if (p != &kNilObject) return const_cast<TaggedValue*>(p);
  // Nil and NaN keys raise an error only on this path, where a new key would be created.
  if (IsNil(key)) RunError(L, "table index is nil");
  if (key->tt == TNumber && std::isnan(key->v.n)) RunError(L, "table index is NaN");
  return NewKey(L, t, key);
}

TaggedValue* TableSetIntSlow(lua_State* L, TableObject* t, int32_t key) {
  const TaggedValue* p = TableGetIntSlow(t, static_cast<lua_Number>(key));
  if (p != &kNilObject) return const_cast<TaggedValue*>(p);
  TaggedValue k;
  SetNumber(&k, static_cast<lua_Number>(key));
  return NewKey(L, t, &k);
}

TaggedValue* TableSetStr(lua_State* L, TableObject* t, StringObject* key) {
  const TaggedValue* p = TableGetStr(t, key);
  if (p != &kNilObject) return const_cast<TaggedValue*>(p);
  TaggedValue k;
  SetString(&k, key);
  return NewKey(L, t, &k);
}

// The border search is written with branches, not conditional moves: a
// list that grows or shrinks at its end sends one call after another down
// nearly the same path, which branch prediction runs ahead on, while
// conditional moves wait for every probe's load in turn.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-if-conversion", "no-if-conversion2")))
#endif
int32_t
TableLength(TableObject* t) {
  uint32_t j = static_cast<uint32_t>(t->arraySize);
  // When the last array slot is nil, a border is binary-searched inside the array, keeping i
  // non-nil (or 0) and j nil. For example, 8 slots with 1..5 filled probe 4, 6 and 5, and return
  // 5.
  if (j > 0 && IsNil(&t->array[j - 1])) {
    uint32_t i = 0;
    while (j - i > 1) {
      uint32_t m = (i + j) / 2;
      if (IsNil(&t->array[m - 1])) j = m;
      else i = m;
    }
    return static_cast<int32_t>(i);
  }
  // A full array with no hash part has its size as its length; otherwise the search continues into
  // the hash part from j.
  if (HashPartEmpty(t)) return static_cast<int32_t>(j);
  return static_cast<int32_t>(UnboundSearch(t, j));
}

bool TableNext(lua_State* L, TableObject* t, TaggedValue* slot) {
  // slot holds the previous key on entry; on success it receives the next key, and slot[1] its
  // value; false means the traversal is over.
  int i = FindIndex(L, t, slot);
  for (++i; i < t->arraySize; ++i) {
    if (!IsNil(&t->array[i])) {
      SetNumber(slot, static_cast<lua_Number>(i + 1));
      slot[1] = t->array[i];
      return true;
    }
  }
  for (i -= t->arraySize; i < NodeCount(t); ++i) {
    if (!IsNil(&t->node[i].val)) {
      NodeKey(&t->node[i], slot);
      slot[1] = t->node[i].val;
      return true;
    }
  }
  return false;
}

// ---- userdata -----------------------------------------------------------

UserdataObject* NewUserdata(lua_State* L, size_t size, TableObject* env) {
  if (size > kMaxSizeT - sizeof(UserdataObject)) RunError(L, "memory allocation error: block too big");
  void* memory = Reallocate(L, nullptr, 0, sizeof(UserdataObject) + size);
  UserdataObject* u = new (memory) UserdataObject();
  GlobalState* g = G(L);
  u->tt = TUserdata;
  u->marked = CurrentWhite(g);
  u->len = static_cast<uint32_t>(size);
  u->metatable = nullptr;
  u->env = env;
  // Userdata sit right after the main thread, where the collector looks for
  // finalizers.
  u->next = g->mainThread->next;
  g->mainThread->next = u;
  return u;
}

void FreeUserdata(lua_State* L, UserdataObject* u) { Reallocate(L, u, sizeof(UserdataObject) + u->len, 0); }

} // namespace svm
