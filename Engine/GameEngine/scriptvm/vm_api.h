#pragma once
// Shared by the native interface and the auxiliary library: stack index
// resolution and the guard every raising entry point runs its body under.

#include "scriptvm/vm_call.h"
#include "scriptvm/vm_object.h"

#include <type_traits>

namespace svm {

// Counts the interface calls in progress on one thread, so that an
// unprotected error (PanicUnwind) is caught by the outermost of them only:
// the inner ones belong to code that must not continue after the reset.
class ApiEntry {
public:
  explicit ApiEntry(lua_State* L) : mL(L), mOutermost(L->apiDepth++ == 0) {}
  ~ApiEntry() { --mL->apiDepth; }
  ApiEntry(const ApiEntry&) = delete;
  ApiEntry& operator=(const ApiEntry&) = delete;
  bool Outermost() const { return mOutermost; }

private:
  lua_State* mL;
  bool mOutermost;
};

// Runs body as an interface entry on L. After an unprotected error the
// thread has been reset and the panic function has run; the outermost entry
// then returns normally with a zero result.
template <class F>
auto Guarded(lua_State* L, F&& body) -> decltype(body()) {
  using R = decltype(body());
  ApiEntry entry(L);
  try {
    return body();
  } catch (const PanicUnwind&) {
    if (!entry.Outermost()) throw;
    if constexpr (std::is_void_v<R>) return;
    else return R{};
  }
}

// The value at a stack index or pseudo-index; the shared nil object for a
// position above the top or a missing upvalue. Never write through it
// unless IsValidSlot says so.
TaggedValue* PseudoIndexToAddress(lua_State* L, int idx);
inline TaggedValue* IndexToAddress(lua_State* L, int idx) {
  if (idx > 0) {
    TaggedValue* o = L->base + (idx - 1);
    return o < L->top ? o : const_cast<TaggedValue*>(&kNilObject);
  }
  if (idx > LUA_REGISTRYINDEX) return L->top + idx;
  return PseudoIndexToAddress(L, idx);
}
inline bool IsValidSlot(const TaggedValue* o) { return o != &kNilObject; }

// Environment for new native closures and userdata: the running function's,
// or the thread's globals table when none runs.
TableObject* CurrentEnvironment(lua_State* L);

} // namespace svm
