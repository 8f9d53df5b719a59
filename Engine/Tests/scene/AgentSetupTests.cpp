// Agent set-up: the module dispatcher by template ancestry, the scripts'
// set-up callbacks after every module, agents made inside a callback, and
// the attachments the scene keys ask for.
#include "SceneLifecycleKit.h"
#include "scene/agent/Node.h"

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// One log for hooks and script callbacks, in the order they ran.
Lines& Log() {
  static Lines log;
  return log;
}

template <int Row>
void RecordRow(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  if (AgentModules::HasModule(*agent, moduleTemplate))
    Log().push_back(std::string(agent->GetName().c_str()) + " row " + std::to_string(Row));
}

template <int... Rows>
void RegisterRecorders(std::integer_sequence<int, Rows...>) {
  (AgentModules::RegisterHook(AgentModules::Row(Rows + 1), &RecordRow<Rows + 1>), ...);
}

Scene* gScene = nullptr;

// Note(text): into the log. Make(name): a new agent of the test's scene.
int Note(lua_State* L) {
  Log().push_back(lua_tostring(L, 1));
  return 0;
}
int Make(lua_State* L) {
  gScene->CreateAgent(lua_tostring(L, 1), Handle<PropertySet>(), Vector3(), Quaternion::Identity, false);
  return 0;
}

class AgentSetup : public scenetest::SceneLifecycleTest {
protected:
  void SetUp() override {
    SceneLifecycleTest::SetUp();
    Log().clear();
    for (int slot = 0; slot < AgentModules::kSlotCount; ++slot)
      PropertySet::FindOrCreate(AgentModules::SlotFileName(AgentModules::Slot(slot)));
    AgentModules::Initialize();
    RegisterRecorders(std::make_integer_sequence<int, AgentModules::kRowCount - 1>());
    lua_register(L, "Note", Note);
    lua_register(L, "Make", Make);
  }
  void TearDown() override {
    gScene = nullptr;
    SceneLifecycleTest::TearDown();
  }
  Scene::AgentInfo* AddAgent(Scene* scene, const char* name, const char* parent) {
    return scene->AddAgentInfoDefault(name, parent ? Set(parent) : Handle<PropertySet>());
  }
  void Open(const char* name) {
    Scene::SetPendingOpen(name, "");
    Scene::ProcessRequests();
  }
};

TEST_F(AgentSetup, ModulesComeFromTemplateAncestry) {
  Scene* scene = MakeScene("Room.scene");
  // The camera template through a class set.
  PropertySet* cameraClass = Set("camera_class.prop").GetObject();
  cameraClass->AddParent(Set("module_camera.prop"), false);
  AddAgent(scene, "cam", "camera_class.prop");
  AddAgent(scene, "nav", "module_nav_cam.prop")->mAgentSceneProps.AddParent(Set("module_camera.prop"), false);
  AddAgent(scene, "pointer", "module_cursor.prop");
  AddAgent(scene, "talker", "module_lipsync.prop");
  AddAgent(scene, "box", nullptr);
  AddAgent(scene, "viewer", "module_viewport.prop")->mAgentSceneProps.AddParent(Set("module_after_effect.prop"), false);
  Open("Room.scene");
  // The scene agent comes first and gets its scene keys bound; the rows
  // run in table order (viewport before after effect).
  EXPECT_EQ(Log(), (Lines{"cam row 2", "nav row 2", "nav row 7", "talker row 15", "talker row 16", "viewer row 18",
                          "viewer row 19"}));
  EXPECT_NE(scene->GetSceneAgent()->GetNode()->GetObjData<SceneInstData>(Symbol(), false), nullptr);

  // An agent of an origin scene never drives its scene's settings.
  Ptr<Agent> own(scene->GetSceneAgent());
  own->GetNode()->DeleteAllObjData();
  own->mbReferenced = true;
  AgentModules::SetupAgentModules(own);
  EXPECT_EQ(own->GetNode()->GetObjData<SceneInstData>(Symbol(), false), nullptr);
  own->mbReferenced = false;
  // An empty row does nothing.
  Log().clear();
  AgentModules::RegisterHook(AgentModules::eRowCamera, nullptr);
  AgentModules::SetupAgentModules(Ptr<Agent>(Agent::FindAgent(Symbol("cam"))));
  EXPECT_TRUE(Log().empty());
}

TEST_F(AgentSetup, CallbacksRunAfterEveryModuleAndSeeAgentsMadeMeanwhile) {
  Scene* scene = gScene = MakeScene("Room.scene");
  AddAgent(scene, "first", "module_after_effect.prop");
  AddAgent(scene, "second", "module_after_effect.prop");
  // The callback sees the agent's script table; an agent made inside it is
  // set up in the same pass when it joins behind agents still waiting.
  ASSERT_EQ(Run("function OnSetup(agent)\n"
                "  local name = tostring(agent)\n"
                "  Note('callback')\n"
                "  if not made then made = true Make('late') end\n"
                "end"),
            "");
  ScriptManager::AddAgentSetupCallback(-1);
  ScriptManager::AddAgentSetupCallback(ScriptManager::RefFunction("OnSetup"));
  Open("Room.scene");
  EXPECT_EQ(Log(), (Lines{"callback", "first row 19", "callback", "second row 19", "callback", "callback"}));
  EXPECT_NE(Agent::FindAgent(Symbol("late")), nullptr);
  EXPECT_EQ(Agent::GetPendingSetupList().GetCount(), 0);
}

// A re-set-up starts the agent afresh: what its node held is gone, and
// the modules and the scripts' callbacks run once more.
TEST_F(AgentSetup, ResetupDropsTheNodesObjectsAndRunsTheSecondStageAgain) {
  Scene* scene = MakeScene("Room.scene");
  AddAgent(scene, "viewer", "module_after_effect.prop");
  ASSERT_EQ(Run("function OnSetup(agent) Note('callback ' .. tostring(agent ~= nil)) end"), "");
  ScriptManager::AddAgentSetupCallback(ScriptManager::RefFunction("OnSetup"));
  Open("Room.scene");
  Ptr<Agent> viewer(Agent::FindAgent(Symbol("viewer")));
  Ptr<Agent> own(scene->GetSceneAgent());
  ASSERT_TRUE(viewer && own);
  for (Agent* agent : {viewer.Get(), own.Get()})
    agent->GetNode()->AddObjData(new SceneInstData(nullptr), Symbol("stale"));
  Log().clear();
  viewer->ResetupAgent();
  EXPECT_EQ(Log(), (Lines{"viewer row 19", "callback true"}));
  EXPECT_EQ(viewer->GetNode()->GetObjDataCount(), 0);
  // The scene agent gets its scene keys bound again.
  own->ResetupAgent();
  EXPECT_EQ(own->GetNode()->GetObjData<SceneInstData>(Symbol("stale"), false), nullptr);
  EXPECT_NE(own->GetNode()->GetObjData<SceneInstData>(Symbol(), false), nullptr);
  EXPECT_EQ(own->GetNode()->GetObjDataCount(), 1);
}

TEST_F(AgentSetup, AttachKeysAttachEraseOrWaitForTransient) {
  Scene* scene = MakeScene("Room.scene");
  AddAgent(scene, "table", nullptr);
  auto attach = [&](PropertySet& keys, const char* to, const char* node, bool transient) {
    const bool yes = true;
    const String agent(to);
    const Symbol nodeName(node);
    keys.SetKeyValue<bool>(kSceneAttachedKey, &yes, true);
    keys.SetKeyValue<String>(kSceneAttachAgentKey, &agent, true);
    keys.SetKeyValue<Symbol>(kSceneAttachNodeKey, &nodeName, true);
    keys.SetKeyValue<bool>(kSceneTransientKey, &transient, true);
    return &keys;
  };
  attach(AddAgent(scene, "lamp", nullptr)->mAgentSceneProps, "TABLE", "table", false);
  PropertySet* self = attach(AddAgent(scene, "mirror", nullptr)->mAgentSceneProps, "mirror", "mirror", false);
  attach(AddAgent(scene, "stray", nullptr)->mAgentSceneProps, "nobody", "table", false);
  // A transient agent made before the scene starts waits for it.
  ASSERT_TRUE(scene->CreateAgent("ghost", Handle<PropertySet>(), Vector3(), Quaternion::Identity, true));
  attach(scene->FindAgentInfo(Symbol("ghost"))->mAgentSceneProps, "table", "table", true);
  Open("Room.scene");
  EXPECT_EQ(Agent::FindAgent(Symbol("ghost"))->GetNode()->GetParent(), nullptr);
  Node* table = Agent::FindAgent(Symbol("table"))->GetNode();
  EXPECT_EQ(Agent::FindAgent(Symbol("lamp"))->GetNode()->GetParent(), table);
  EXPECT_EQ(Agent::FindAgent(Symbol("mirror"))->GetNode()->GetParent(), nullptr);
  String agentKey("x");
  Symbol nodeKey("x");
  self->GetKeyValue<String>(kSceneAttachAgentKey, agentKey, 0);
  self->GetKeyValue<Symbol>(kSceneAttachNodeKey, nodeKey, 0);
  EXPECT_EQ(agentKey, String());
  EXPECT_EQ(nodeKey, Symbol());
  EXPECT_EQ(Agent::FindAgent(Symbol("stray"))->GetNode()->GetParent(), nullptr);
}

} // namespace
