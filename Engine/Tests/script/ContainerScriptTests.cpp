// The container script functions over the engine's containers, pushed to
// scripts as the value pushers push them.
#include "ScriptTestKit.h"
#include "core/Deque.h"
#include "core/Map.h"
#include "core/Set.h"
#include "core/Vector.h"
#include "meta/ContainerMeta.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "script/ContainerScriptFunctions.h"

#include <string>

namespace {

using scripttest::ScriptHostTest;

class ContainerFunctions : public ScriptHostTest {
protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    RegisterContainerScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eContainer).mpFirst);
    for (const char* s : {"a", "b", "c"}) mStrings.Append(s);
    mFloats.Append(0.5f);
    mVectors.Append(Vector3(1, 2, 3));
    mMap.Set("key", 7);
    mMap.Set("alpha", 1);
    mIntKeys.Set(3, "three");
    mSet.insert("m");
    mDeque.push_back(1);
    Bind("a", mStrings);
    Bind("f", mFloats);
    Bind("v", mVectors);
    Bind("h", mHandles);
    Bind("m", mMap);
    Bind("mi", mIntKeys);
    Bind("s", mSet);
    Bind("d", mDeque);
    mProps = PropertySet::FindOrCreate("marked.prop");
    ScriptManager::PushHandle(L, mProps);
    lua_setglobal(L, "props");
  }
  template <class C>
  void Bind(const char* name, C& container) {
    ScriptManager::PushValue(L, &container, GetMetaClassDescription<C>());
    lua_setglobal(L, name);
  }
  // Runs the script; its "ScriptError" lines.
  std::vector<std::string> Errors(const std::string& code) {
    mConsole.Clear();
    EXPECT_EQ(Run(code), "") << code;
    EXPECT_EQ(lua_gettop(L), 0);
    return Lines("ScriptError");
  }
  std::string Eval(const std::string& expression) {
    std::string out;
    if (luaL_loadstring(L, ("return tostring(" + expression + ")").c_str()) == 0 && lua_pcall(L, 0, 1, 0) == 0)
      out = lua_tostring(L, -1);
    lua_settop(L, 0);
    return out;
  }

  DCArray<String> mStrings;
  DCArray<float> mFloats;
  DCArray<Vector3> mVectors;
  DCArray<Handle<PropertySet>> mHandles;
  Map<String, int> mMap;
  Map<int, String> mIntKeys;
  Set<String> mSet;
  Deque<int> mDeque;
  Handle<PropertySet> mProps;
};

using Texts = std::vector<std::string>;

// An agent made and deleted the way the engine does, record and all.
struct AgentHolder {
  explicit AgentHolder(const char* name) : mAgent(Agent::Create(name, nullptr)) {}
  ~AgentHolder() { Agent::Delete(mAgent); }
  Agent* Get() { return mAgent.Get(); }
  Ptr<Agent> mAgent;
};

TEST_F(ContainerFunctions, ReadsCountsAndNames) {
  AgentHolder agent("hero");
  ScriptManager::GetAgentScriptObject(agent.Get())->PushTable(L);
  lua_setglobal(L, "agent");
  struct Case {
    const char* expression;
    const char* value;
  } cases[] = {
      {"ContainerGetNumElements(nil)", "0"},     {"ContainerGetNumElements(agent)", "0"},
      {"ContainerGetNumElements(a)", "3"},       {"ContainerGetNumElements(m)", "2"},
      {"ContainerGetElement(a, 1)", "b"},        {"ContainerGetElement(a, 1.9)", "b"},
      {"ContainerGetElement(a, '2')", "c"},      {"ContainerGetElement(a, 3)", "nil"},
      {"ContainerGetElement(a, -1)", "nil"},     {"ContainerGetElement(m, 'key')", "7"},
      {"ContainerGetElement(m, 'KEY')", "nil"},  {"ContainerGetElement(m, 0)", "1"}, // the map's order: "alpha" first
      {"ContainerGetElement(mi, '3')", "three"}, {"ContainerGetElement(v, 0).y", "2"},
      {"ContainerGetElement(nil, 0)", "nil"},    {"ContainerGetElementName(a, 7)", "7"},
      {"ContainerGetElementName(m, 1)", "key"},  {"ContainerGetElementName(nil, 1)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
  EXPECT_EQ(Errors("ContainerGetNumElements({})"),
            (Texts{": Parameter at index 1 is not a valid Z7 object! (no script object)\n"}));
  // the holder deletes the agent and its record
}

TEST_F(ContainerFunctions, InsertsSetsAndRemoves) {
  EXPECT_EQ(Errors("ContainerSetElement(a, 3, 'x')"), (Texts{": Index 3 is out of range!\n"}));
  EXPECT_EQ(mStrings.mSize, 3);
  EXPECT_EQ(Errors("ContainerInsertElement(a, 'x')"), Texts{});
  ASSERT_EQ(mStrings.mSize, 4);
  EXPECT_EQ(mStrings[3], "x");
  // Numbers are never turned into texts.
  EXPECT_EQ(Errors("ContainerInsertElement(a, 5) ContainerInsertElement(a, '5')"),
            (Texts{": Can't convert LUA object to type 'String'\n", ": Can't convert LUA object to type 'String'\n"}));
  EXPECT_EQ(Errors("ContainerSetElement(a, 'abc', 'y')"), Texts{}); // a text position on an array is 0
  EXPECT_EQ(mStrings[0], "y");
  EXPECT_EQ(Errors("ContainerRemoveElement(a, 1)"), Texts{});
  EXPECT_EQ(mStrings.mSize, 4 - 1);
  EXPECT_EQ(mStrings[1], "c");
  // Past the end the last element goes; a negative position takes none.
  EXPECT_EQ(Errors("ContainerRemoveElement(a, 10) ContainerRemoveElement(a, -1)"), Texts{});
  ASSERT_EQ(mStrings.mSize, 2);
  EXPECT_EQ(mStrings[1], "c");

  EXPECT_EQ(Errors("ContainerInsertElement(f, '1.5') ContainerInsertElement(f, 2)"), Texts{});
  ASSERT_EQ(mFloats.mSize, 3);
  EXPECT_EQ(mFloats[1], 1.5f);
  EXPECT_EQ(mFloats[2], 2.0f);

  EXPECT_EQ(Errors("ContainerInsertElement(v, {x = 4}) ContainerInsertElement(v, '7,8,9')"), Texts{});
  ASSERT_EQ(mVectors.mSize, 3);
  EXPECT_EQ(mVectors[1], Vector3(4, 0, 0));
  EXPECT_EQ(mVectors[2], Vector3(7, 8, 9));

  // Keyed by text: set or insert under the key, remove by key.
  EXPECT_EQ(Errors("ContainerSetElement(m, 'key', 8) ContainerInsertElement(m, 9, 'new') "
                   "ContainerRemoveElement(m, 'alpha') ContainerRemoveElement(m, 'none')"),
            Texts{});
  EXPECT_EQ(mMap.size(), 2u);
  EXPECT_EQ(mMap["key"], 8);
  EXPECT_EQ(mMap["new"], 9);

  // Sets keep their order and no duplicates; deques append; neither sets.
  EXPECT_EQ(Errors("ContainerInsertElement(s, 'b') ContainerInsertElement(s, 'm') ContainerSetElement(s, 0, 'z') "
                   "ContainerInsertElement(d, 2) ContainerSetElement(d, 0, 5)"),
            Texts{});
  EXPECT_EQ(mSet.size(), 2u);
  EXPECT_EQ(*mSet.begin(), "b");
  ASSERT_EQ(mDeque.size(), 2u);
  EXPECT_EQ(mDeque[0], 1);
  EXPECT_EQ(mDeque[1], 2);

  EXPECT_EQ(Errors("ContainerClear(a) ContainerClear(nil)"), Texts{});
  EXPECT_EQ(mStrings.mSize, 0);
}

TEST_F(ContainerFunctions, ObjectsHandlesKeysAndMarks) {
  AgentHolder agent("hero");
  ScriptManager::GetAgentScriptObject(agent.Get())->PushTable(L);
  lua_setglobal(L, "agent");
  EXPECT_EQ(Errors("ContainerInsertElement(v, agent)"),
            (Texts{": Expected type 'Vector3' but received type 'Agent'.\n"}));
  EXPECT_EQ(mVectors.mSize, 1);

  // A resource table into an array of handles.
  EXPECT_EQ(Errors("ContainerInsertElement(h, props)"), Texts{});
  ASSERT_EQ(mHandles.mSize, 1);
  EXPECT_EQ(mHandles[0], mProps);

  // Keys of another type convert from their text; a keyed container
  // addressed without a key stores nothing.
  EXPECT_EQ(Errors("ContainerInsertElement(mi, 'twelve', '12') ContainerSetElement(mi, '3', 'drei')"), Texts{});
  EXPECT_EQ(mIntKeys[12], "twelve");
  EXPECT_EQ(mIntKeys[3], "drei");
  EXPECT_EQ(Errors("ContainerInsertElement(m, 5) ContainerSetElement(m, 0, 5)"),
            (Texts{": Can't convert LUA object to type 'String'\n", ": Can't convert LUA object to type 'String'\n"}));
  EXPECT_EQ(mMap.size(), 2u);

  // The property-set mark, even without a container; not where it is
  // locked.
  PropertySet* set = mProps.GetObject();
  set->mPropertyFlags.mFlags = 0;
  EXPECT_EQ(Errors("ContainerRemoveElement(nil, 'k', props)"), Texts{});
  EXPECT_TRUE(set->mPropertyFlags.mFlags & PropertySet::kPropModified);
  set->mPropertyFlags.mFlags = PropertySet::kPropModifiedLocked;
  EXPECT_EQ(Errors("ContainerSetElement(a, 0, 'q', 'marked.prop')"), Texts{});
  EXPECT_FALSE(set->mPropertyFlags.mFlags & PropertySet::kPropModified);
  EXPECT_EQ(mStrings[0], "q");
  // the holder deletes the agent and its record
}

} // namespace
