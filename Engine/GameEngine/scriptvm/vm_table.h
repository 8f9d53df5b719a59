#pragma once
// Interned strings, tables (array part plus chained hash part) and full
// userdata.

#include "scriptvm/vm_object.h"
#include "scriptvm/vm_state.h"

#include <cstring>

namespace svm {

// ---- strings -------------------------------------------------------------

uint32_t HashBytes(const char* s, size_t len);
StringObject* NewString(lua_State* L, const char* s, size_t len);
inline StringObject* NewString(lua_State* L, const char* z) { return NewString(L, z, std::strlen(z)); }
// For callers that write a long string's bytes in place instead of copying
// them from a buffer: a string of len bytes that no list knows yet, then
// InternString, which makes it the one string with its bytes (or frees it
// and returns the existing one). Nothing that can raise or collect may run
// between the two.
StringObject* NewUninternedString(lua_State* L, size_t len);
StringObject* InternString(lua_State* L, StringObject* fresh);
void ResizeStringTable(lua_State* L, int newSize);
inline void FixString(StringObject* s) { s->marked |= kFixed; }
void FreeString(lua_State* L, StringObject* s);

// ---- tables --------------------------------------------------------------

TableObject* NewTable(lua_State* L, int nArray, int nHash);
void FreeTable(lua_State* L, TableObject* t);
void ResizeArray(lua_State* L, TableObject* t, int nArray);
void ResizeTable(lua_State* L, TableObject* t, int nArray, int nHash);

const TaggedValue* TableGet(TableObject* t, const TaggedValue* key);
// The hash part's value for a whole-number key (as a number: the callers
// have it converted already).
const TaggedValue* TableGetIntSlow(TableObject* t, lua_Number key);
// Set forms return the value slot, inserting the key (value nil) when absent.
TaggedValue* TableSet(lua_State* L, TableObject* t, const TaggedValue* key);
TaggedValue* TableSetIntSlow(lua_State* L, TableObject* t, int32_t key);
TaggedValue* TableSetStr(lua_State* L, TableObject* t, StringObject* key);

int32_t TableLength(TableObject* t);
// Key at slot[0] in, next key and value at slot[0], slot[1] out; false at the end.
bool TableNext(lua_State* L, TableObject* t, TaggedValue* slot);

extern TableNode kDummyNode;
// A table whose header and parts need at most this many bytes gets them in
// one block (see NewTable).
constexpr size_t kMaxInlineTableBytes = 512;
inline TaggedValue* InlineArray(TableObject* t) { return reinterpret_cast<TaggedValue*>(t + 1); }
inline TableNode* InlineNodes(TableObject* t) { return reinterpret_cast<TableNode*>(InlineArray(t) + t->inlineArray); }
inline bool ArrayIsInline(TableObject* t) { return t->inlineArray != 0 && t->array == InlineArray(t); }
inline bool NodesAreInline(TableObject* t) { return t->inlineNodes != 0 && t->node == InlineNodes(t); }
// The bytes of the table's own block: the header and its inline room.
inline size_t TableBlockSize(const TableObject* t) {
  return sizeof(TableObject) + sizeof(TaggedValue) * t->inlineArray + sizeof(TableNode) * t->inlineNodes;
}
inline int32_t NodeCount(const TableObject* t) { return 1 << t->nodeLog; }
inline bool HashPartEmpty(const TableObject* t) { return t->node == &kDummyNode; }
inline TableNode* NodeNext(TableNode* n) { return n->next ? n + n->next : nullptr; }
inline void NodeKey(const TableNode* n, TaggedValue* out) {
  out->v = n->key;
  out->tt = n->keyTag;
}

inline const TaggedValue* TableGetStr(TableObject* t, StringObject* key) {
  TableNode* n = &t->node[key->hash & t->nodeMask];
  do {
    if (n->keyTag == TString && n->key.gc == key) return &n->val;
    n = NodeNext(n);
  } while (n);
  return &kNilObject;
}

inline const TaggedValue* TableGetInt(TableObject* t, int32_t key) {
  if (static_cast<uint32_t>(key) - 1u < static_cast<uint32_t>(t->arraySize)) return &t->array[key - 1];
  return TableGetIntSlow(t, static_cast<lua_Number>(key));
}
inline TaggedValue* TableSetInt(lua_State* L, TableObject* t, int32_t key) {
  if (static_cast<uint32_t>(key) - 1u < static_cast<uint32_t>(t->arraySize)) return &t->array[key - 1];
  return TableSetIntSlow(L, t, key);
}

// ---- userdata -----------------------------------------------------------

UserdataObject* NewUserdata(lua_State* L, size_t size, TableObject* env);
void FreeUserdata(lua_State* L, UserdataObject* u);

} // namespace svm
