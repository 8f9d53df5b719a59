// Agents: the name set, renaming, visibility through the property-set
// chain, the hierarchy around deletion, the first set-up stage and the
// order in which a deleted agent lets go of its parts.
#include "SceneTestKit.h"
#include "resource/HandleObjectInfo.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using scenetest::SceneTest;

class Agents : public SceneTest {
protected:
  // The scene's agents go with it, before the check that none is left.
  void TearDown() override {
    mpScene.reset();
    SceneTest::TearDown();
  }
  // An agent of the scene with its full chain of property sets.
  Agent* Make(const char* name) {
    return mScene.CreateAgent(name, Handle<PropertySet>(), Vector3(), Quaternion(), false).Get();
  }

  std::unique_ptr<Scene> mpScene = std::make_unique<Scene>();
  Scene& mScene = *mpScene;
};

TEST_F(Agents, TheNameSetFindsByTheWholeSymbolAndKeepsTheFirstOfAName) {
  // Two names whose Symbols differ only in the low 32 bits (found with
  // Engine/Tests/oracles/crc64.py).
  const Symbol a("agent89889"), b("agent5960206");
  ASSERT_EQ(a.GetCRC() >> 32, b.GetCRC() >> 32);
  ASSERT_NE(a, b);
  Ptr<Agent> first = Agent::Create("agent89889", nullptr);
  Ptr<Agent> second = Agent::Create("agent5960206", nullptr);
  EXPECT_EQ(Agent::FindAgent(a), first.Get());
  EXPECT_EQ(Agent::FindAgent(b), second.Get());
  EXPECT_EQ(Agent::FindAgent(Symbol("agent0")), nullptr);
  EXPECT_EQ(first->GetNode()->mName, a);
  EXPECT_EQ(first->GetNode()->GetAgent(), first.Get());

  // A second agent of a taken name stays out of the set; renaming it
  // leaves the first one findable.
  Ptr<Agent> duplicate = Agent::Create("AGENT89889", nullptr);
  EXPECT_EQ(Agent::FindAgent(a), first.Get());
  duplicate->SetName("window");
  EXPECT_EQ(Agent::FindAgent(a), first.Get());
  EXPECT_EQ(Agent::FindAgent(Symbol("Window")), duplicate.Get());
  EXPECT_EQ(duplicate->GetNode()->mName, Symbol("window"));
  // Renaming onto a live agent's name leaves the renamed one out.
  second->SetName("window");
  EXPECT_EQ(Agent::FindAgent(Symbol("window")), duplicate.Get());
  EXPECT_EQ(Agent::FindAgent(b), nullptr);

  for (Ptr<Agent>* agent : {&first, &second, &duplicate}) Agent::Delete(*agent);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(Agent::FindAgent(a), nullptr);
}

TEST_F(Agents, VisibilityLandsInTheRuntimeSetAndHidesTheSceneThroughItsOwnAgent) {
  mScene.SetName("Room.scene");
  std::vector<bool> walkAnimator;
  Scene::Hooks().mSetWalkAnimatorHidden = [&](Agent&, bool hidden) { walkAnimator.push_back(hidden); };
  Agent* lamp = Make("lamp");
  Agent* room = Make("Room.scene");
  PropertySet* agentProps = lamp->GetAgentProps().GetObject();
  PropertySet* runtime = lamp->GetRuntimeProps().GetObject();
  ASSERT_TRUE(agentProps && runtime);

  lamp->SetVisible(false);
  bool visible = true;
  EXPECT_TRUE(runtime->GetKeyValue<bool>(kRuntimeVisibleKey, visible, 0));
  EXPECT_FALSE(visible);
  EXPECT_FALSE(agentProps->HasLocalKey(kRuntimeVisibleKey));
  EXPECT_TRUE(lamp->IsHidden());
  EXPECT_FALSE(mScene.IsHidden());
  // The same state again writes nothing and calls nothing.
  runtime->RemoveKey(kRuntimeVisibleKey, true);
  lamp->SetHidden(true);
  EXPECT_FALSE(runtime->HasLocalKey(kRuntimeVisibleKey));
  EXPECT_EQ(walkAnimator, std::vector<bool>{true});

  room->SetVisible(false);
  EXPECT_TRUE(mScene.IsHidden());
  room->SetVisible(true);
  EXPECT_FALSE(mScene.IsHidden());
  EXPECT_EQ(walkAnimator, (std::vector<bool>{true, true, false}));
}

TEST_F(Agents, ChildAgentsHideWithTheirParentAndDetachingKeepsWorldPlaces) {
  Agent* table = Make("table");
  Agent* lamp = Make("lamp");
  Agent* bulb = Make("bulb");
  Agent* cup = Make("cup");
  table->GetNode()->SetLocalPosition(Vector3(0.0f, 0.0f, 5.0f));
  table->GetNode()->SetLocalQuaternion(Quaternion(0.0f, 0.70710678f, 0.0f, 0.70710678f));
  // The lamp hangs under the table with a sub-node of its own (its arm)
  // and the bulb below it; the cup hangs under the table.
  Ptr<Node> arm = Node::Create();
  arm->SetAgent(lamp);
  arm->SetLocalPosition(Vector3(0.0f, 1.0f, 0.0f));
  arm->AttachTo(lamp->GetNode(), false);
  lamp->GetNode()->SetLocalPosition(Vector3(2.0f, 0.0f, 0.0f));
  lamp->GetNode()->AttachTo(table->GetNode(), false);
  bulb->GetNode()->SetLocalPosition(Vector3(1.0f, 0.0f, 0.0f));
  bulb->GetNode()->AttachTo(lamp->GetNode(), false);
  cup->GetNode()->AttachTo(table->GetNode(), false);

  table->SetChildrenHidden(true);
  EXPECT_TRUE(lamp->IsHidden());
  EXPECT_TRUE(bulb->IsHidden());
  EXPECT_TRUE(cup->IsHidden());
  EXPECT_FALSE(table->IsHidden());
  table->SetChildrenHidden(false);
  EXPECT_FALSE(bulb->IsHidden());

  const Vector3 bulbWorld = bulb->GetWorldPosition();
  const Vector3 lampWorld = lamp->GetWorldPosition();
  const Vector3 armWorld = arm->GetGlobalPosition();
  lamp->DetachFromHierarchy();
  // The bulb goes to the table, the lamp's own arm becomes a root, the
  // lamp leaves the table: nothing moves.
  EXPECT_EQ(bulb->GetNode()->GetParent(), table->GetNode());
  EXPECT_EQ(arm->GetParent(), nullptr);
  EXPECT_EQ(lamp->GetNode()->GetParent(), nullptr);
  for (auto [now, before] :
       {std::pair{bulb->GetWorldPosition(), bulbWorld}, std::pair{lamp->GetWorldPosition(), lampWorld},
        std::pair{arm->GetGlobalPosition(), armWorld}}) {
    EXPECT_NEAR(now.x, before.x, 1e-5f);
    EXPECT_NEAR(now.y, before.y, 1e-5f);
    EXPECT_NEAR(now.z, before.z, 1e-5f);
  }
  EXPECT_EQ(lamp->FindNode(Symbol("")), nullptr);
}

TEST_F(Agents, FindNodeAsksForAJointFirst) {
  Agent* hero = Make("hero");
  Ptr<Node> hand = Node::Create(), joint = Node::Create();
  hand->mName = Symbol("hand");
  hand->AttachTo(hero->GetNode(), false);
  EXPECT_EQ(hero->FindNode(Symbol("HAND")), hand.Get());
  EXPECT_EQ(hero->FindNode(Symbol("hero")), hero->GetNode());
  Scene::Hooks().mFindSkeletonJoint = [&](Agent& agent, Symbol name) {
    return &agent == hero && name == Symbol("hand") ? joint.Get() : nullptr;
  };
  EXPECT_EQ(hero->FindNode(Symbol("hand")), joint.Get());
  EXPECT_EQ(hero->FindNode(Symbol("hero")), hero->GetNode());
  hand->Detach(false);
}

TEST_F(Agents, TheFirstSetUpStageGivesAnEmptyNonPurgeableAgentSet) {
  Handle<PropertySet> made = Agent::SetupAgent("Hero");
  ASSERT_TRUE(made.GetObject());
  EXPECT_EQ(std::string(made.GetObjectName().c_str()), "\"hero:hero\" agent properties"); // the cache folds case
  EXPECT_EQ(made.GetObject()->mPropertyFlags.mFlags, 0x28280 | 0x80);
  EXPECT_TRUE(made.GetHandleObjectInfo()->IsNonPurgeable());
  const bool yes = true;
  made.GetObject()->SetKeyValue<bool>(Symbol("left over"), &yes, true);
  // The same name again: the same set, emptied.
  Handle<PropertySet> again = Agent::SetupAgent("hero");
  EXPECT_EQ(again.GetObject(), made.GetObject());
  EXPECT_EQ(again.GetObject()->GetNumKeys(false), 0);
}

// A module object: notes its deletion and what the agent still had then.
struct ModuleProbe {
  static constexpr char kMetaTypeName[] = "class ModuleProbe";
  ~ModuleProbe() {
    mpLog->push_back(std::string("module, agent props ") + (mpAgent->GetAgentProps().GetObject() ? "held" : "gone"));
  }
  std::vector<std::string>* mpLog = nullptr;
  Agent* mpAgent = nullptr;
};

struct DestroyCallback : FunctionBase {
  explicit DestroyCallback(std::vector<std::string>* log) : mpLog(log) {}
  bool Equals(const FunctionBase& other) const override { return &other == this; }
  void Call(void* value, MetaClassDescription* type) override {
    auto* agent = static_cast<Agent*>(value);
    mpLog->push_back(std::string("callback ") + agent->GetName().c_str() + " modules " +
                     std::to_string(agent->GetNode()->GetObjDataCount()) +
                     (type == GetMetaClassDescription<Agent>() ? " as Agent" : " as ?"));
  }
  std::vector<std::string>* mpLog;
};

TEST_F(Agents, DeletionRunsCallbacksThenDropsModulesThenRetiresTheAgentSet) {
  std::vector<std::string> log;
  Ptr<Agent> hero = Make("hero");
  hero->mOnDestroyCallbacks.PushBack(new DestroyCallback(&log));
  auto* probe = new ModuleProbe{&log, hero.Get()};
  hero->GetNode()->AddObjData(probe, Symbol());
  Handle<PropertySet> agentProps = hero->GetAgentProps();
  Handle<PropertySet> runtime = hero->GetRuntimeProps();
  ASSERT_EQ(agentProps.GetObject()->mhRedirect.GetHandleObjectInfo(), runtime.GetHandleObjectInfo());
  // The agent's lock, the redirect's, and the one a set with children
  // holds on itself.
  ASSERT_EQ(runtime.GetHandleObjectInfo()->mLockCount, 3);
  Ptr<Node> node = hero->GetNode(); // outlives the agent

  Scene::AgentInfo* info = mScene.FindAgentInfo(Symbol("hero"));
  ASSERT_EQ(info->mpAgent, hero);
  Agent::Delete(info->mpAgent);
  EXPECT_EQ(info->mpAgent, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"callback hero modules 1 as Agent", "module, agent props held"}));
  // The agent set was emptied and let go; the runtime set is unlocked.
  EXPECT_FALSE(agentProps.GetHandleObjectInfo()->IsNonPurgeable());
  EXPECT_TRUE(agentProps.GetObject()->mhRedirect.IsEmpty());
  EXPECT_EQ(agentProps.GetObject()->mParentList.size(), 0u);
  EXPECT_EQ(runtime.GetHandleObjectInfo()->mLockCount, 0);
  EXPECT_EQ(node->GetAgent(), nullptr);
  EXPECT_EQ(Agent::FindAgent(Symbol("hero")), nullptr);
  hero.Clear();
}

} // namespace
