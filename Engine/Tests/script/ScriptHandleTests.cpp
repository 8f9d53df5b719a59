// Resource handles across the boundary: names typed by the reader's type
// or by their extension, resource tables, scenes.
#include "ScriptTestKit.h"
#include "animation/AnimationTypes.h"
#include "chore/ChoreTypes.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "sound/SoundTypes.h"

#include <string>

namespace {

using scripttest::ScriptHostTest;

class ScriptHandles : public ScriptHostTest {
protected:
  // The value of a script expression on top of the stack; its index.
  int PushExpression(const std::string& expression) {
    Push(expression);
    return lua_gettop(L);
  }
};

TEST_F(ScriptHandles, NamesTakeTheReadersExtension) {
  struct Case {
    const char* argument;
    HandleBase (*read)(lua_State*, int);
    const char* name; // the handle's resource name
    MetaClassDescription* type;
  } cases[] = {
      {"'walk'", [](lua_State* L, int i) -> HandleBase { return ScriptManager::GetHandle<Chore>(L, i); }, "walk.chore",
       GetMetaClassDescription<Chore>()},
      {"'walk.anm'", [](lua_State* L, int i) -> HandleBase { return ScriptManager::GetHandle<Chore>(L, i); },
       "walk.chore", GetMetaClassDescription<Chore>()},
      {"'hero.foo'", [](lua_State* L, int i) -> HandleBase { return ScriptManager::GetHandle<Skeleton>(L, i); },
       "hero.skl", GetMetaClassDescription<Skeleton>()},
      {"'steps.wav'", [](lua_State* L, int i) -> HandleBase { return ScriptManager::GetHandle<SoundData>(L, i); },
       "steps.wav", GetMetaClassDescription<SoundData>()},
      {"'walk.anm'", ScriptManager::GetHandleBase, "walk.anm", GetMetaClassDescription<Animation>()},
      {"'WALK.ANM'", ScriptManager::GetHandleBase, "walk.anm", GetMetaClassDescription<Animation>()},
      {"7", [](lua_State* L, int i) -> HandleBase { return ScriptManager::GetHandle<Scene>(L, i); }, "7.scene",
       GetMetaClassDescription<Scene>()},
      // A control character is part of the name, as any other byte.
      {"'walk\\tfast'", [](lua_State* L, int i) -> HandleBase { return ScriptManager::GetHandle<Chore>(L, i); },
       "walk\tfast.chore", GetMetaClassDescription<Chore>()},
      {"'two\\nlines.anm'", ScriptManager::GetHandleBase, "two\nlines.anm", GetMetaClassDescription<Animation>()},
  };
  for (const Case& c : cases) {
    const int index = PushExpression(c.argument);
    const HandleBase handle = c.read(L, index);
    lua_settop(L, 0);
    ASSERT_FALSE(handle.IsEmpty()) << c.argument;
    EXPECT_EQ(handle.GetObjectName(), c.name) << c.argument;
    EXPECT_EQ(handle.GetTypeDescription(), c.type) << c.argument;
  }
  EXPECT_TRUE(AllTexts().empty());
}

TEST_F(ScriptHandles, ResourceTablesAgentsAndScenes) {
  // A resource table reads back as its handle for its own type only.
  Handle<Chore> chore("dance.chore");
  ASSERT_EQ(ScriptManager::PushHandle(L, chore), 1);
  ASSERT_EQ(ScriptManager::PushHandle(L, chore), 2);
  EXPECT_TRUE(lua_rawequal(L, 1, 2)); // one table per resource
  EXPECT_EQ(ScriptManager::GetHandle<Chore>(L, 1), chore);
  EXPECT_TRUE(ScriptManager::GetHandle<Animation>(L, 1).IsEmpty());
  EXPECT_EQ(ScriptManager::GetHandleBase(L, 1).GetHandleObjectInfo(), chore.GetHandleObjectInfo());
  EXPECT_EQ(ScriptManager::GetScene(L, 1), nullptr); // a chore is no scene
  lua_settop(L, 0);

  // An agent's table: its scene; never a handle.
  Scene scene;
  Scene* sceneObject = &scene;
  Ptr<Agent> agent = Agent::Create("hero", sceneObject);
  ScriptManager::GetAgentScriptObject(&*agent)->PushTable(L);
  EXPECT_EQ(ScriptManager::GetScene(L, 1), sceneObject);
  EXPECT_TRUE(ScriptManager::GetHandle<Scene>(L, 1).IsEmpty());
  agent->mpScene = nullptr; // the scene on the stack never held its info
  lua_settop(L, 0);

  // Nil: no scene, no message; a plain table: the reader's message.
  lua_pushnil(L);
  EXPECT_EQ(ScriptManager::GetScene(L, 1), nullptr);
  EXPECT_TRUE(AllTexts().empty());
  lua_newtable(L);
  EXPECT_TRUE(ScriptManager::GetHandleBase(L, 2).IsEmpty());
  EXPECT_EQ(Lines("ScriptError"),
            (std::vector<std::string>{": Parameter at index 2 is not a valid Z7 object! (no script object)\n"}));
  lua_settop(L, 0);
  Agent::Delete(agent); // its script record goes with it
}

} // namespace
