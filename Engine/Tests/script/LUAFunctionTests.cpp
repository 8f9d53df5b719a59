// Script functions as engine callbacks: binding by name and from the stack,
// calls with converted values, property-key callbacks, the shutdown
// callback, and what ClearAll leaves.
#include "ScriptThreadKit.h"
#include "core/Vector.h"
#include "script/LUAFunction.h"

#include <string>

namespace {

using scripttest::ScriptThreadTest;

class LUAFunctions : public ScriptThreadTest {
protected:
  std::string Global(const char* name) {
    lua_getglobal(L, name);
    const char* text = lua_tostring(L, -1);
    std::string out = text ? text : (lua_isnil(L, -1) ? "nil" : "?");
    lua_pop(L, 1);
    return out;
  }
};

// The global "got" logs a table argument as x, y and z joined and anything else through tostring,
// and "log" appends to the global "trace"; so the float, the Vector3 and the nil call below add
// "2.5", "123" and "nil" in that order.
TEST_F(LUAFunctions, CallsPassTheValueAndLeaveTheStack) {
  ASSERT_EQ(Run("function got(v) if type(v) == 'table' then log(v.x .. v.y .. v.z) else log(tostring(v)) end end"), "");
  LUAFunction byName("got");
  EXPECT_TRUE(byName.HasReference());
  float f = 2.5f;
  Vector3 v(1, 2, 3);
  // This 99 is the only value on the stack before the calls, so a top of 1 afterwards shows that
  // each Call pops whatever it pushed.
  lua_pushinteger(L, 99); // the caller's value stays
  byName.Call(&f, GetMetaClassDescription<float>());
  byName.Call(&v, GetMetaClassDescription<Vector3>());
  // A null value with a null description reaches the script as nil.
  byName.Call(nullptr, nullptr);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);
  EXPECT_EQ(Global("trace"), "2.5123nil");

  // A missing global: no reference, calls do nothing.
  LUAFunction missing("nothing_here");
  EXPECT_FALSE(missing.HasReference());
  // With no reference, Call runs nothing, so the trace stays as it was.
  missing.Call(&f, GetMetaClassDescription<float>());
  EXPECT_EQ(Global("trace"), "2.5123nil");

  // From the main stack: a copy referenced, the value popped.
  ASSERT_EQ(luaL_loadstring(L, "return function(v) log('!' .. v) end"), 0);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
  // Built from a stack index, the function takes the value at that index off the stack, so the top
  // falls from 1 to 0.
  LUAFunction fromStack(lua_gettop(L));
  EXPECT_EQ(lua_gettop(L), 0);
  fromStack.Call(&f, GetMetaClassDescription<float>());
  EXPECT_EQ(Global("trace"), "2.5123nil!2.5");
  EXPECT_EQ(fromStack.GetValueDescription(), GetMetaClassDescription<LUAFunction>());
  EXPECT_EQ(fromStack.mCallMode, 16);
}

TEST_F(LUAFunctions, EqualityByReferenceOrValue) {
  ASSERT_EQ(Run("function f() end function g() end"), "");
  LUAFunction a("f"), b("f"), c("g");
  // Both bind the same global function, so Equals compares what they reference rather than the
  // objects themselves.
  EXPECT_TRUE(a.Equals(b)); // two references to the same function
  EXPECT_FALSE(a.Equals(c));
  CallbackList list;
  // Property-key callbacks also need the same key and set.
  PropertySet set1, set2;
  auto* k1 = new LUAPropertyKeyCallback();
  auto* k2 = new LUAPropertyKeyCallback();
  k1->SetByName("f");
  k2->SetByName("f");
  k1->mKey = k2->mKey = Symbol("k");
  k1->mpPropertySet = &set1;
  k2->mpPropertySet = &set1;
  // Both callbacks name "f" under the same key and set, so they are equal; once the set pointers
  // differ, they are not.
  EXPECT_TRUE(k1->Equals(*k2));
  k2->mpPropertySet = &set2;
  EXPECT_FALSE(k1->Equals(*k2));
  EXPECT_FALSE(k1->Equals(a)); // a key callback matches key callbacks only
  k1->mpPropertySet = k2->mpPropertySet = nullptr;
  delete k1;
  delete k2;
}

// "raises" logs and then errors, "sleeps" logs and yields in TestSleep(0), and "plain" logs.
// CallAll gives "rsp" because neither the error nor the yield stops the list. Update then resumes
// the sleeper, which adds "S".
TEST_F(LUAFunctions, ASleepingCallbackGoesOnAndARaisingOneDoesNotStopTheList) {
  ASSERT_EQ(Run("function raises(v) log('r') local x = nil; x.y = 1 end "
                "function sleeps(v) log('s') TestSleep(0) log('S') end "
                "function plain(v) log('p') end"),
            "");
  CallbackList list;
  list.PushBack(new LUAFunction(String("raises")));
  list.PushBack(new LUAFunction(String("sleeps")));
  list.PushBack(new LUAFunction(String("plain")));
  int value = 1;
  list.CallAll(&value, GetMetaClassDescription<int>());
  EXPECT_EQ(Global("trace"), "rsp");
  ScriptManager::Update(0.1f);
  EXPECT_EQ(Global("trace"), "rspS");
  EXPECT_EQ(lua_gettop(L), 0);
}

// The callback is given neither a value nor a description, so it reads the key's current value
// from its set and passes the key and that value to "onKey". The first call sees 3; after
// RemoveKey it sees nil.
TEST_F(LUAFunctions, PropertyKeyCallbacksGetKeyAndValue) {
  ASSERT_EQ(Run("function onKey(k, v) log(tostring(k == 'speed') .. ':' .. tostring(v)) end"), "");
  Handle<PropertySet> props = PropertySet::FindOrCreate("callbacks.prop");
  PropertySet* set = props.GetObject();
  const float speed = 3;
  set->SetKeyValue(Symbol("speed"), &speed, true);
  auto* callback = new LUAPropertyKeyCallback();
  callback->mKey = Symbol("speed");
  callback->mpPropertySet = set;
  callback->mpValueDescription = GetMetaClassDescription<float>();
  callback->SetByName("onKey");
  set->AddKeyCallback(Symbol("speed"), callback);
  EXPECT_EQ(callback->GetValueDescription(), GetMetaClassDescription<float>());
  callback->Call(nullptr, nullptr);
  set->RemoveKey(Symbol("speed"), true);
  callback->Call(nullptr, nullptr); // the key is gone: nil
  EXPECT_EQ(Global("trace"), "true:3true:nil");
  EXPECT_EQ(lua_gettop(L), 0);
}

// The count grows by 2 for "plain" and the key callback. ClearAll drops every reference and
// deletes the key callback, so one of the two remains counted.
TEST_F(LUAFunctions, AfterClearAllCallbacksAreInertAndKeyCallbacksHaveLeft) {
  ASSERT_EQ(Run("function cb() log('x') end"), "");
  const int before = LUAFunction::GetCount();
  LUAFunction plain("cb");
  Handle<PropertySet> props = PropertySet::FindOrCreate("cleared.prop");
  auto* callback = new LUAPropertyKeyCallback();
  callback->mKey = Symbol("k");
  callback->mpPropertySet = props.GetObject();
  callback->SetByName("cb");
  props.GetObject()->AddKeyCallback(Symbol("k"), callback);
  EXPECT_EQ(LUAFunction::GetCount(), before + 2);
  LUAFunction::ClearAll();
  EXPECT_FALSE(plain.HasReference());
  EXPECT_EQ(LUAFunction::GetCount(), before + 1); // the key callback deleted itself
  LUAPropertyKeyCallback probe;                   // no reference, same key and set: equal to a cleared one
  probe.mKey = Symbol("k");
  probe.mpPropertySet = props.GetObject();
  // The probe, with no reference but the cleared callback's key and set, would compare equal to
  // it, so false here shows that the callback is no longer in the set's list.
  EXPECT_FALSE(props.GetObject()->HasKeyCallback(Symbol("k"), &probe));
  probe.mpPropertySet = nullptr;
  // A cleared function calls nothing, so the trace stays empty.
  plain.Call(nullptr, nullptr);
  EXPECT_EQ(Global("trace"), "");
}

TEST_F(LUAFunctions, TheShutdownCallbackGetsNil) {
  ASSERT_EQ(Run("function onQuit(v) log('quit:' .. tostring(v)) end"), "");
  SetShutdownCallback("onQuit");
  CallShutdownCallback();
  EXPECT_EQ(Global("trace"), "quit:nil");
  // An empty name clears the shutdown callback, so the second call adds nothing to the trace.
  SetShutdownCallback("");
  CallShutdownCallback();
  EXPECT_EQ(Global("trace"), "quit:nil");
}

} // namespace
