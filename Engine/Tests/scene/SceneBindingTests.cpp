// The scene binding area: the requests' names and start-up calls (the
// quoted argument checked against the reference interpreter), and reading
// an argument as an agent.
#include "SceneLifecycleKit.h"
#include "scene/ScriptGetAgentArg.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// ArgName(x): the name of the agent x reads as, or nil.
int ArgName(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  if (agent) lua_pushstring(L, agent->GetName().c_str());
  else lua_pushnil(L);
  return 1;
}

Scene* gInfoScene = nullptr;

// InfoName(x): the name of the agent info of gInfoScene that x reads as, or nil.
int InfoName(lua_State* L) {
  Scene::AgentInfo* info = ScriptGetAgentInfoArg(L, 1, gInfoScene);
  lua_settop(L, 0);
  if (info) lua_pushstring(L, info->mAgentName.c_str());
  else lua_pushnil(L);
  return 1;
}

class SceneBindings : public scenetest::SceneLifecycleTest {
protected:
  // The first result of a script expression as text, "(none)" without one.
  static std::string First(const std::string& expression) {
    DCArray<String> results = ScriptManager::ExecuteNoThread(String(("return " + expression).c_str()));
    return results.mSize > 0 ? std::string(results[0].c_str()) : std::string("(none)");
  }
};

TEST_F(SceneBindings, StartupCallsAsTheScriptAsks) {
  struct Case {
    const char* code;
    const char* name;
    const char* call;
  } cases[] = {
      {"SceneOpen('Forest')", "Forest.scene", "Forest()"},
      {"SceneOpen('Forest', 'Start')", "Forest.scene", "Start()"},
      {"SceneOpen('Forest', 'Start(2)')", "Forest.scene", "Start(2)"},
      {"SceneOpen('Forest', 'Start', 'door')", "Forest.scene", "Start(\"door\")"},
      {"SceneOpen('Forest', 'Start(2)', 'door')", "Forest.scene", "Start(2)(\"door\")"},
      {"SceneOpen('Forest', nil)", "Forest.scene", ""},
      {"SceneOpen('Forest.old', 'Start', 7)", "Forest.scene", "Start(\"7\")"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.code), "") << c.code;
    EXPECT_EQ(std::string(Scene::GetPendingOpenName().c_str()), c.name) << c.code;
    EXPECT_EQ(std::string(Scene::GetPendingOpenCall().c_str()), c.call) << c.code;
  }
  Scene::SetPendingOpen(String(), String());
  ASSERT_EQ(Run("SceneAdd('Forest') SceneAdd('Cave', 'Start', 'x')"), "");
  ASSERT_EQ(Scene::GetPendingAdds().size(), 2u);
  EXPECT_EQ(Scene::GetPendingAdds()[0].mStartupCall, String());
  EXPECT_EQ(Scene::GetPendingAdds()[1].mStartupCall, String("Start(\"x\")"));
  ASSERT_EQ(Run("SceneRemove('Forest') SceneRemove('Forest')"), "");
  EXPECT_EQ(Scene::GetPendingRemoves().mSize, 2);
  Scene::ProcessRequests();
}

// The quoted start argument, read back by the reference interpreter's own
// loadstring, gives the same bytes: no text of it runs as code.
TEST_F(SceneBindings, TheStartArgumentComesBackByteForByte) {
  const std::string texts[] = {"door",
                               "a \"quote\"",
                               "back\\slash\\",
                               "two\nlines\r\n",
                               std::string("nul\0inside", 10),
                               "]] end print('x') --[[",
                               "\\\"\n"};
  std::string script;
  // One literal a line, each printed as hex by the reference interpreter.
  for (const std::string& text : texts) {
    const String literal = QuoteScriptString(String(text.data(), text.size()));
    std::string escaped;
    for (char c : std::string(literal.c_str(), literal.size())) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\%03d", static_cast<unsigned char>(c));
      escaped += hex;
    }
    script += "local v = loadstring('return ' .. \"" + escaped +
              "\")()\n"
              "io.write((v:gsub('.', function(c) return string.format('%02x', c:byte()) end)), '\\n')\n";
  }
  auto lua = testsupport::Run({"/usr/bin/lua5.1", "-"}, {}, script);
  ASSERT_EQ(lua.exitCode, 0) << lua.out;
  std::string expected;
  for (const std::string& text : texts) {
    for (unsigned char c : text) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", c);
      expected += hex;
    }
    expected += "\n";
  }
  EXPECT_EQ(lua.out, expected);
  // The engine's own interpreter runs the call with the same text.
  ASSERT_EQ(Run("function Start(text) got = text end"), "");
  for (const std::string& text : texts) {
    ScriptManager::ExecuteNoThread(String("Start(") + QuoteScriptString(String(text.data(), text.size())) + ")");
    lua_getglobal(L, "got");
    size_t length = 0;
    const char* got = lua_tolstring(L, -1, &length);
    EXPECT_EQ(std::string(got ? got : "", length), text);
    lua_settop(L, 0);
  }
}

TEST_F(SceneBindings, AnAgentArgumentByNameObjectOrHandle) {
  MakeScene("Room.scene", {"Guybrush"});
  Scene::SetPendingOpen("Room.scene", "");
  Scene::ProcessRequests();
  lua_register(L, "ArgName", ArgName);
  auto read = [](const char* expression) { return First(std::string("ArgName(") + expression + ")"); };
  EXPECT_EQ(read("'GUYBRUSH'"), "Guybrush");
  ASSERT_EQ(Run("function Keep(agent) kept = agent end"), "");
  ScriptManager::AddAgentSetupCallback(ScriptManager::RefFunction("Keep"));
  Agent::FindAgent(Symbol("Guybrush"))->GetNode()->DeleteAllObjData();
  ASSERT_TRUE(MakeScene("Hall.scene", {"Elaine"}));
  Scene::AddPendingAdd("Hall.scene", "");
  Scene::ProcessRequests();
  EXPECT_EQ(read("kept"), "Elaine");
  mConsole.Clear();
  EXPECT_EQ(read("nil"), "nil");
  EXPECT_TRUE(mConsole.Lines().empty());
  // The resource object of a property set is no agent.
  PropertySet::FindOrCreate("props.prop");
  ScriptManager::PushHandle(L, PropertySet::FindOrCreate("props.prop"));
  lua_setglobal(L, "props");
  mConsole.Clear();
  EXPECT_EQ(read("props"), "nil");
  EXPECT_TRUE(mConsole.Has(": ScriptObject is not of requested type.\n", "ScriptError"));
  EXPECT_EQ(read("'nobody'"), "nil");
}

// By info, a name needs no live agent; an object or a handle goes by its
// agent's name, in the scene given.
TEST_F(SceneBindings, AnAgentInfoArgumentByNameEvenWithoutItsAgent) {
  gInfoScene = MakeScene("Room.scene", {"Guybrush"});
  lua_register(L, "ArgName", ArgName);
  lua_register(L, "InfoName", InfoName);
  auto read = [](const char* call) { return First(call); };
  EXPECT_EQ(read("ArgName('guybrush')"), "nil");
  EXPECT_EQ(read("InfoName('guybrush')"), "Guybrush");
  EXPECT_EQ(read("InfoName('nobody')"), "nil");
  EXPECT_EQ(read("InfoName(nil)"), "nil");

  // An agent of another scene names no info of this one.
  ASSERT_TRUE(MakeScene("Hall.scene", {"Elaine"}));
  Scene::SetPendingOpen("Hall.scene", "");
  Scene::ProcessRequests();
  ScriptManager::GetAgentScriptObject(Agent::FindAgent(Symbol("Elaine")))->PushTable(L);
  lua_setglobal(L, "elaine");
  EXPECT_EQ(read("InfoName(elaine)"), "nil");
  gInfoScene = Scene::FindOpenScene("Hall.scene");
  ASSERT_NE(gInfoScene, nullptr);
  EXPECT_EQ(read("InfoName(elaine)"), "Elaine");
  PropertySet::FindOrCreate("props.prop");
  ScriptManager::PushHandle(L, PropertySet::FindOrCreate("props.prop"));
  lua_setglobal(L, "props");
  mConsole.Clear();
  EXPECT_EQ(read("InfoName(props)"), "nil");
  EXPECT_TRUE(mConsole.Has(": ScriptObject is not of requested type.\n", "ScriptError"));
  gInfoScene = nullptr;
  EXPECT_EQ(read("InfoName('elaine')"), "nil");
}

} // namespace
