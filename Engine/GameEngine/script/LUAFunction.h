#pragma once
// Script functions held by the engine as callbacks. A LUAFunction keeps a
// reference (globals table of the main state) to a script value, normally a
// function, and calls it with the engine value it is called with, converted
// by ScriptManager::PushValue. Every object sits on one global list, so
// teardown can drop every reference before the state closes (ClearAll);
// afterwards the objects stay where their owners keep them, inert.
// Main thread only.
#include "core/FunctionBase.h"
#include "core/LinkedList.h"
#include "core/Pool.h"
#include "core/String.h"
#include "core/Symbol.h"

struct lua_State;
class PropertySet;
struct MetaClassDescription;

class LUAFunction : public FunctionBase, public ListNode<LUAFunction, 0> {
public:
  static constexpr char kMetaTypeName[] = "class LUAFunction";
  static constexpr uint16_t kCallMode = 16;

  // No reference yet (bound later with SetByName or SetFromStack).
  LUAFunction();
  // Bound to the global of that name (SetByName).
  explicit LUAFunction(const String& name);
  // Takes the value at index of the main state: references a copy and pops
  // the value.
  explicit LUAFunction(int mainStackIndex);
  ~LUAFunction() override;

  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  // The same reference, or two references to primitively equal values.
  bool Equals(const FunctionBase& other) const override;
  MetaClassDescription* GetValueDescription() override;
  // Calls the script value with the value pushed by PushValue, through
  // ScriptManager::ProtectedCall. Nothing without a reference; leaves the
  // main stack's top as it found it.
  void Call(void* value, MetaClassDescription* valueDescription) override;

  // References a copy of the value at index of L (moved to the main state
  // when L is another thread).
  virtual void SetFromStack(lua_State* L, int index);
  // Drops the reference, then references the global of that name (a nil
  // global gives none); "" leaves no reference.
  virtual void SetByName(const String& name);
  // Drops the reference (-1 from now on).
  virtual void ClearReference();

  bool HasReference() const { return miLuaRef != -1; }
  int GetReference() const { return miLuaRef; }

  // ClearReference on every object, the next read before each call (a
  // property-key callback deletes itself there). Teardown, and shutdown
  // after the shutdown callback.
  static void ClearAll();
  // The objects alive.
  static int GetCount();

protected:
  // Whether the two hold the same reference or primitively equal values.
  bool SameScriptValue(const LUAFunction& other) const;
  // Pushes the referenced value on the main state; its index.
  int PushReferenced(lua_State* main) const;

  int32_t miLuaRef = -1;
};

// The callback a property set calls when a key changes: the script function
// gets (key as a Symbol table, the key's value now).
class LUAPropertyKeyCallback : public LUAFunction {
public:
  static constexpr char kMetaTypeName[] = "class LUAPropertyKeyCallback";

  LUAPropertyKeyCallback() = default;
  ~LUAPropertyKeyCallback() override;

  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  // Also the same key and set.
  bool Equals(const FunctionBase& other) const override;
  MetaClassDescription* GetValueDescription() override { return mpValueDescription; }
  void Call(void* value, MetaClassDescription* valueDescription) override;
  // Also leaves the set: the set's callback equal to this one (this one) is
  // removed and deleted, so nothing of this object is touched afterwards.
  void ClearReference() override;

  Symbol mKey;
  PropertySet* mpPropertySet = nullptr; // not counted
  MetaClassDescription* mpValueDescription = nullptr;
};

// The shutdown script callback: one static LUAFunction bound by name; the
// shutdown calls it with no value (the script receives nil), then
// LUAFunction::ClearAll.
void SetShutdownCallback(const String& name);
void CallShutdownCallback();
