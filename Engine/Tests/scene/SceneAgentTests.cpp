// The agents of a scene: agent infos and their keys, the chain of four
// property sets, referenced scenes (cycles included), releasing an agent's
// sets, its start state, renaming; and the list of open scenes.
#include "SceneTestKit.h"
#include "resource/HandleObjectInfo.h"

#include <string>
#include <vector>

namespace {

using scenetest::DeleteAgents;
using scenetest::SceneFileTest;

class SceneAgents : public SceneFileTest {
protected:
  // A scene the cache owns (as a loaded one is), named like its resource.
  Scene* MakeScene(const char* name) {
    auto* scene = new Scene();
    scene->SetName(name);
    mCache.AddCachedObject(name, scene);
    return scene;
  }
  static Ptr<Agent> Create(Scene* scene, const char* name, bool transient = false,
                           const Handle<PropertySet>& propertyTemplate = Handle<PropertySet>()) {
    return scene->CreateAgent(name, propertyTemplate, Vector3(), Quaternion(), transient);
  }
  PropertySet* MakeSet(const char* name) { return PropertySet::FindOrCreate(name).GetObject(); }
  static Handle<PropertySet> H(PropertySet* set) { return Handle<PropertySet>(set->GetHandleToSelf()); }
  template <class T>
  static T Key(PropertySet* set, Symbol key, T fallback = T()) {
    set->GetKeyValue<T>(key, fallback, 1);
    return fallback;
  }
};

TEST_F(SceneAgents, ANewInfoHasTheSevenSceneKeysAndAnExistingOneStays) {
  Scene* scene = MakeScene("Room.scene");
  PropertySet* prop = MakeSet("table_prop.prop");
  Scene::AgentInfo* info = scene->AddAgentInfoDefault("table", H(prop));
  PropertySet& keys = info->mAgentSceneProps;
  EXPECT_EQ(keys.GetNumKeys(false), 7);
  EXPECT_EQ(Key<Vector3>(&keys, kSceneStartPositionKey, Vector3::One), Vector3());
  EXPECT_EQ(Key<Quaternion>(&keys, kSceneStartQuaternionKey, Quaternion(1, 1, 1, 1)), Quaternion::Identity);
  EXPECT_TRUE(Key<bool>(&keys, kSceneStartVisibilityKey));
  EXPECT_FALSE(Key<bool>(&keys, kSceneTransientKey, true));
  EXPECT_FALSE(Key<bool>(&keys, kSceneAttachedKey, true));
  EXPECT_TRUE(keys.HasLocalKey(kSceneAttachAgentKey));
  EXPECT_TRUE(keys.HasLocalKey(kSceneAttachNodeKey));
  EXPECT_TRUE(keys.HasParent(H(prop), false));

  // The same name, not transient: unchanged. Transient, without an agent:
  // the new start place, the mark and the new template.
  PropertySet* other = MakeSet("other_prop.prop");
  EXPECT_EQ(scene->AddAgentInfo("TABLE", H(other), Vector3(1, 2, 3), Quaternion::Identity, false), info);
  EXPECT_EQ(Key<Vector3>(&keys, kSceneStartPositionKey), Vector3());
  EXPECT_EQ(scene->AddAgentInfo("table", H(other), Vector3(1, 2, 3), Quaternion::Identity, true), info);
  EXPECT_EQ(Key<Vector3>(&keys, kSceneStartPositionKey), Vector3(1, 2, 3));
  EXPECT_TRUE(Key<bool>(&keys, kSceneTransientKey));
  EXPECT_TRUE(keys.HasParent(H(other), false));
  EXPECT_FALSE(keys.HasParent(H(prop), false));

  // A template marked as a list of parents hands over its parents.
  PropertySet* list = MakeSet("class_list.prop");
  list->mPropertyFlags.mFlags |= kPropParentList;
  list->AddParent(H(prop), false);
  list->AddParent(H(other), false);
  Scene::AgentInfo* chair = scene->AddAgentInfoDefault("chair", H(list));
  EXPECT_TRUE(chair->mAgentSceneProps.HasParent(H(prop), false));
  EXPECT_TRUE(chair->mAgentSceneProps.HasParent(H(other), false));
  EXPECT_EQ(chair->mAgentSceneProps.mParentList.size(), 2u);

  // With its agent alive, a transient request changes nothing.
  Ptr<Agent> table = Create(scene, "table");
  EXPECT_EQ(scene->AddAgentInfo("table", H(prop), Vector3(7, 7, 7), Quaternion::Identity, true), info);
  EXPECT_EQ(Key<Vector3>(&keys, kSceneStartPositionKey), Vector3(1, 2, 3));
  EXPECT_TRUE(keys.HasParent(H(other), false));
  DeleteAgents(*scene);
}

TEST_F(SceneAgents, AnAgentGetsItsChainOfFourSetsItsStartPlaceAndItsWarnings) {
  Scene* scene = MakeScene("Sample.scene");
  PropertySet* prop = MakeSet("lamp_prop.prop");
  const Vector3 start(0.0f, 1.0f, 0.0f);
  const Quaternion turn(0.0f, 0.70710678f, 0.0f, 0.70710678f);
  Ptr<Agent> lamp = scene->CreateAgent("lamp", H(prop), start, turn, false);
  ASSERT_TRUE(lamp);
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"WARNING! Agent 'lamp' was created in Scene 'Sample.scene', but the "
                                                  "scene has not been initialized.  Please try not to create agents in "
                                                  "uninitialized scenes\n"});
  // Set-up waits until the scene starts.
  EXPECT_EQ(Agent::GetPendingSetupList().GetCount(), 1);
  EXPECT_EQ(lamp->GetScene(), scene);
  EXPECT_EQ(lamp->GetNode()->mLocalPos, start);
  EXPECT_EQ(lamp->GetNode()->mLocalQuat, turn);

  // agent set -> transient set -> runtime set -> scene properties -> template
  PropertySet* agentSet = lamp->GetAgentProps().GetObject();
  HandleBase transient = lamp->mAgentTransientProps.GetHandleToSelf();
  PropertySet* runtime = lamp->GetRuntimeProps().GetObject();
  Scene::AgentInfo* info = scene->FindAgentInfo(Symbol("lamp"));
  HandleBase sceneProps = info->mAgentSceneProps.GetHandleToSelf();
  ASSERT_TRUE(agentSet && runtime);
  EXPECT_EQ(agentSet->mParentList.size(), 1u);
  EXPECT_TRUE(agentSet->HasParent(transient, false));
  EXPECT_TRUE(lamp->mAgentTransientProps.HasParent(lamp->GetRuntimeProps(), false));
  EXPECT_EQ(runtime->mParentList.size(), 1u);
  EXPECT_TRUE(runtime->HasParent(sceneProps, false));
  EXPECT_TRUE(info->mAgentSceneProps.HasParent(H(prop), false));
  EXPECT_EQ(agentSet->mhRedirect.GetHandleObjectInfo(), lamp->GetRuntimeProps().GetHandleObjectInfo());
  EXPECT_EQ(lamp->GetFirstRuntimePropsParent().GetHandleObjectInfo(), sceneProps.GetHandleObjectInfo());
  EXPECT_EQ(lamp->FindMarkedRuntimeSet().GetHandleObjectInfo(), sceneProps.GetHandleObjectInfo());
  Set<Handle<PropertySet>> classes = lamp->GetClassProperties();
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes.begin()->GetObject(), prop);

  // The four names: the cache finds three of them by name, whatever the
  // letter case; the transient set's record is named but not indexed.
  EXPECT_EQ(mCache.FindCachedObject("\"lamp:lamp\" Agent Properties")->GetObject(), agentSet);
  EXPECT_EQ(mCache.FindCachedObject("\"lamp:Sample.scene\" Runtime Properties")->GetObject(), runtime);
  EXPECT_EQ(std::string(transient.GetObjectName().c_str()), "\"lamp:Sample.scene\" transient Properties");
  EXPECT_EQ(std::string(scene->GetAgentScenePropsName(info).c_str()), "\"lamp:Sample.scene\" Scene Properties");

  // The marks: scene properties, agent set, transient set; the runtime set
  // of an ordinary agent carries none.
  EXPECT_TRUE(info->mAgentSceneProps.mPropertyFlags.mFlags & kPropSceneProperties);
  EXPECT_EQ(agentSet->mPropertyFlags.mFlags & kPropAgentProperties, kPropAgentProperties);
  EXPECT_TRUE(lamp->mAgentTransientProps.mPropertyFlags.mFlags & kPropAgentTransientSet);
  EXPECT_FALSE(runtime->mPropertyFlags.mFlags & kPropUnsavedRuntime);
  Ptr<Agent> ghost = Create(scene, "ghost", true);
  EXPECT_TRUE(ghost->GetRuntimeProps().GetObject()->mPropertyFlags.mFlags & kPropUnsavedRuntime);

  // A second agent of the name: refused, the first one answered.
  TakeLines();
  EXPECT_EQ(Create(scene, "LAMP"), lamp);
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"An agent named \"LAMP\" already exists!\n"});
  // In an open scene no warning.
  scene->AddToOpenScenes();
  Ptr<Agent> chair = Create(scene, "chair");
  // (the set-up pass reports each agent it sets up)
  for (const std::string& line : TakeLines()) EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
  EXPECT_EQ(scene->GetSceneAgent(), nullptr);
  Ptr<Agent> own = Create(scene, "SAMPLE.SCENE");
  EXPECT_EQ(scene->GetSceneAgent(), own.Get());
  scene->RemoveFromOpenScenes();
  scene->mbActive = false;
  DeleteAgents(*scene);
}

// The marked set is the last the breadth-first walk meets, a set shared by
// two paths met on each: R's parents M and B, B's parents N and M give R,
// M, B, N, M, so M. A loop of parents in file data ends the walk, and
// shared ancestors cost no walk over every path.
TEST_F(SceneAgents, TheMarkedRuntimeSetIsTheLastOneMetAlongEveryPath) {
  PropertySet* r = MakeSet("walk_r.prop");
  PropertySet* m = MakeSet("walk_m.prop");
  PropertySet* b = MakeSet("walk_b.prop");
  PropertySet* n = MakeSet("walk_n.prop");
  ASSERT_TRUE(r->AddParent(H(m), false));
  ASSERT_TRUE(r->AddParent(H(b), false));
  ASSERT_TRUE(b->AddParent(H(n), false));
  ASSERT_TRUE(b->AddParent(H(m), false));
  Ptr<Agent> agent = Agent::Create("walker", nullptr);
  agent->mhRuntimeProps.SetObject(H(r).GetHandleObjectInfo());
  struct Case {
    std::vector<PropertySet*> marked;
    PropertySet* found;
  } cases[] = {{{m, n}, m}, {{n}, n}, {{b}, b}, {{r}, r}, {{r, b}, b}, {{}, nullptr}};
  for (const Case& c : cases) {
    for (PropertySet* set : {r, m, b, n}) set->mPropertyFlags.mFlags &= ~kPropSceneProperties;
    for (PropertySet* set : c.marked) set->mPropertyFlags.mFlags |= kPropSceneProperties;
    EXPECT_EQ(agent->FindMarkedRuntimeSet().GetObject(), c.found) << c.marked.size();
  }

  // M's parent list names B, as a forged file can: the walk ends on a
  // marked set.
  for (PropertySet* set : {m, n}) set->mPropertyFlags.mFlags |= kPropSceneProperties;
  m->mParentList.push_back(H(b));
  PropertySet* found = agent->FindMarkedRuntimeSet().GetObject();
  EXPECT_TRUE(found == m || found == n);
  m->mParentList.pop_back();

  // Forty diamonds in a row: 2^40 paths to the top, which is found.
  std::vector<PropertySet*> chain{MakeSet("walk_root.prop")};
  agent->mhRuntimeProps.SetObject(H(chain[0]).GetHandleObjectInfo());
  for (int i = 0; i < 40; ++i) {
    const std::string at = std::to_string(i);
    PropertySet* left = MakeSet(("walk_left" + at + ".prop").c_str());
    PropertySet* right = MakeSet(("walk_right" + at + ".prop").c_str());
    PropertySet* top = MakeSet(("walk_top" + at + ".prop").c_str());
    chain.back()->mParentList.push_back(H(left));
    chain.back()->mParentList.push_back(H(right));
    left->mParentList.push_back(H(top));
    right->mParentList.push_back(H(top));
    chain.insert(chain.end(), {left, right, top});
  }
  chain.back()->mPropertyFlags.mFlags |= kPropSceneProperties;
  EXPECT_EQ(agent->FindMarkedRuntimeSet().GetObject(), chain.back());
  for (PropertySet* set : chain) set->mParentList.clear();
  Agent::Delete(agent);
}

TEST_F(SceneAgents, ReleasingKeepsAnOrdinaryAgentsValuesAndDropsTheOthers) {
  std::vector<std::string> released;
  Scene::Hooks().mReleaseRuntimeProps = [&](const Handle<PropertySet>& set) {
    released.push_back(set.GetObjectName().c_str());
  };
  Scene* scene = MakeScene("Room.scene");
  Scene* excluded = MakeScene("Menu.scene");
  excluded->GetSaveFlags() |= Scene::kSaveFlagExcluded;
  const bool no = false;
  struct Case {
    Scene* scene;
    const char* agent;
    bool transient;
    bool kept;
  } cases[] = {{scene, "table", false, true}, {scene, "ghost", true, false}, {excluded, "button", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    released.clear();
    Ptr<Agent> agent = Create(c.scene, c.agent, c.transient);
    Scene::AgentInfo* info = c.scene->FindAgentInfo(Symbol(c.agent));
    Handle<PropertySet> runtime = agent->GetRuntimeProps();
    agent->GetAgentProps().GetObject()->SetKeyValue<bool>(kRuntimeVisibleKey, &no, true);
    ASSERT_TRUE(runtime.GetObject()->HasLocalKey(kRuntimeVisibleKey));
    agent->DetachFromHierarchy();
    Agent::Delete(info->mpAgent);
    c.scene->ReleaseAgentProperties(info);
    EXPECT_EQ(runtime.GetObject()->mParentList.size(), 0u);
    EXPECT_EQ(runtime.GetObject()->HasLocalKey(kRuntimeVisibleKey), c.kept);
    EXPECT_EQ(info->mhRuntimeProps.IsEmpty(), !c.kept);
    EXPECT_EQ(released.size(), c.kept ? 0u : 1u);
    if (c.kept) {
      // Made again from the info, the agent finds its value there.
      Ptr<Agent> again = Create(c.scene, c.agent);
      EXPECT_EQ(again->GetRuntimeProps().GetObject(), runtime.GetObject());
      EXPECT_FALSE(Key<bool>(again->GetAgentProps().GetObject(), kRuntimeVisibleKey, true));
      DeleteAgents(*c.scene);
    }
  }
  // A locked runtime set loses only its parents.
  Ptr<Agent> locked = Create(excluded, "locked");
  Handle<PropertySet> runtime = locked->GetRuntimeProps();
  runtime.GetObject()->SetKeyValue<bool>(kRuntimeVisibleKey, &no, true);
  HandleLock<PropertySet> lock;
  lock.SetObject(runtime.GetHandleObjectInfo());
  released.clear();
  DeleteAgents(*excluded);
  EXPECT_TRUE(released.empty());
  EXPECT_EQ(excluded->FindAgentInfo(Symbol("locked"))->mhRuntimeProps.GetObject(), runtime.GetObject());
  EXPECT_TRUE(runtime.GetObject()->HasLocalKey(kRuntimeVisibleKey));
  EXPECT_EQ(runtime.GetObject()->mParentList.size(), 0u);
}

TEST_F(SceneAgents, StartStateIsCapturedAndRestored) {
  Scene* scene = MakeScene("Room.scene");
  Ptr<Agent> table = Create(scene, "table");
  Ptr<Agent> lamp = Create(scene, "lamp");
  lamp->GetNode()->SetLocalPosition(Vector3(0, 1, 0));
  lamp->GetNode()->AttachTo(table->GetNode(), false);
  lamp->SetHidden(true);
  scene->CaptureAgentState(lamp.Get(), Scene::kAgentStatePlacement | Scene::kAgentStateVisibility);
  PropertySet* keys = &scene->FindAgentInfo(Symbol("lamp"))->mAgentSceneProps;
  EXPECT_EQ(Key<Vector3>(keys, kSceneStartPositionKey), Vector3(0, 1, 0));
  EXPECT_TRUE(Key<bool>(keys, kSceneAttachedKey));
  EXPECT_EQ(std::string(Key<String>(keys, kSceneAttachAgentKey).c_str()), "table");
  EXPECT_EQ(Key<Symbol>(keys, kSceneAttachNodeKey), Symbol("table"));
  EXPECT_FALSE(Key<bool>(keys, kSceneStartVisibilityKey, true));

  // Moved, detached and shown: placement comes back alone, then the
  // visibility.
  lamp->GetNode()->Detach(false);
  lamp->GetNode()->SetLocalPosition(Vector3(5, 5, 5));
  lamp->SetVisible(true);
  scene->RestoreAgentState(lamp.Get(), Scene::kAgentStatePlacement);
  EXPECT_EQ(lamp->GetNode()->GetParent(), table->GetNode());
  EXPECT_EQ(lamp->GetNode()->mLocalPos, Vector3(0, 1, 0));
  EXPECT_FALSE(lamp->IsHidden());
  scene->RestoreAllAgents(Scene::kAgentStatePlacement | Scene::kAgentStateVisibility);
  EXPECT_TRUE(lamp->IsHidden());

  // Not attached: restoring detaches. A key changed at run time counts.
  const bool no = false;
  lamp->GetRuntimeProps().GetObject()->SetKeyValue<bool>(kSceneAttachedKey, &no, true);
  scene->RestoreAgentState(lamp.Get(), Scene::kAgentStatePlacement);
  EXPECT_EQ(lamp->GetNode()->GetParent(), nullptr);
  DeleteAgents(*scene);
}

TEST_F(SceneAgents, RenamingMovesTheNamesOfTheSetsAndOfTheAttachedAgentsKeys) {
  Scene* scene = MakeScene("Room.scene");
  Ptr<Agent> table = Create(scene, "table");
  Ptr<Agent> lamp = Create(scene, "lamp");
  lamp->GetNode()->AttachTo(table->GetNode(), false);
  PropertySet* runtime = table->GetRuntimeProps().GetObject();
  scene->RenameAgent(table.Get(), "desk");
  EXPECT_EQ(Agent::FindAgent(Symbol("desk")), table.Get());
  EXPECT_EQ(Agent::FindAgent(Symbol("table")), nullptr);
  Scene::AgentInfo* info = scene->FindAgentInfo(Symbol("desk"));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->mpAgent, table);
  EXPECT_EQ(scene->FindAgentInfo(Symbol("table")), nullptr);
  EXPECT_EQ(mCache.FindCachedObject("\"desk:Room.scene\" Runtime Properties")->GetObject(), runtime);
  EXPECT_FALSE(mCache.IsCached("\"table:Room.scene\" Runtime Properties"));
  EXPECT_EQ(std::string(info->mAgentSceneProps.GetHandleToSelf().GetObjectName().c_str()),
            "\"desk:Room.scene\" Scene Properties");
  PropertySet* lampKeys = &scene->FindAgentInfo(Symbol("lamp"))->mAgentSceneProps;
  EXPECT_EQ(std::string(Key<String>(lampKeys, kSceneAttachAgentKey).c_str()), "desk");
  EXPECT_EQ(Key<Symbol>(lampKeys, kSceneAttachNodeKey), Symbol("desk"));
  DeleteAgents(*scene);
}

TEST_F(SceneAgents, ReferencedScenesLendTheirValuesAndACycleStartsAndCloses) {
  Scene* hall = MakeScene("hall.scene");
  const Vector3 there(4, 0, 4);
  hall->AddAgentInfo("door", Handle<PropertySet>(), there, Quaternion::Identity, false);
  Scene* room = MakeScene("room.scene");
  Scene::AgentInfo* own = room->AddAgentInfoDefault("window", Handle<PropertySet>());
  (void)own;
  ASSERT_TRUE(room->AddReferencedScene(Handle<Scene>(String("hall.scene"))));
  Agent* door = Agent::FindAgent(Symbol("door"));
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(door->GetScene(), room);
  // The referenced info's start place serves as fallback.
  EXPECT_EQ(door->GetNode()->mLocalPos, there);
  // Adding the reference again, or one leading back, changes nothing.
  EXPECT_FALSE(room->AddReferencedScene(Handle<Scene>(String("hall.scene"))));
  TakeLines();
  EXPECT_FALSE(hall->AddReferencedScene(Handle<Scene>(String("room.scene"))));
  EXPECT_FALSE(room->AddReferencedScene(room->GetHandle()));
  EXPECT_EQ(TakeLines().size(), 2u);
  EXPECT_EQ(hall->mReferencedScenes.mSize, 0);
  // Creating the referenced agents again: each one exists.
  room->CreateReferencedAgents();
  EXPECT_EQ(TakeLines(),
            (std::vector<std::string>{"Scene::CreateReferencedAgents: An agent named \"door\" already exists\n",
                                      "Scene::CreateReferencedAgents: Can't create referenced agent.\n"}));
  DeleteAgents(*room);

  // A pair that references each other (as a file may say): each starts,
  // writes and closes as its acyclic part.
  Scene* a = MakeScene("a.scene");
  Scene* b = MakeScene("b.scene");
  a->AddAgentInfoDefault("door", Handle<PropertySet>());
  b->AddAgentInfoDefault("door", Handle<PropertySet>());
  b->AddAgentInfoDefault("bell", Handle<PropertySet>());
  HandleLock<Scene> toB, toA;
  toB.SetObject(b->mpHandleInfo);
  toA.SetObject(a->mpHandleInfo);
  a->mReferencedScenes.Append(toB);
  b->mReferencedScenes.Append(toA);
  EXPECT_TRUE(a->ReachesScene(a));
  a->CreateReferencedAgents();
  b->CreateReferencedAgents();
  EXPECT_NE(a->FindAgentInfo(Symbol("bell"))->mpAgent, nullptr);
  EXPECT_FALSE(WriteRootToBytes(a, GetMetaClassDescription<Scene>()).empty());
  a->DetachAllOriginProps();
  b->DetachAllOriginProps();
  DeleteAgents(*a);
  DeleteAgents(*b);
  EXPECT_EQ(a->FindAgentInfo(Symbol("door"))->mAgentSceneProps.mParentList.size(), 0u);
}

// Locking walks the references of references; a cycle back to a scene
// already on the way is not followed, so each lock is taken once per path.
TEST_F(SceneAgents, ReferencedScenesLockThroughTheChainAndAroundACycle) {
  Scene* a = MakeScene("la.scene");
  Scene* b = MakeScene("lb.scene");
  Scene* c = MakeScene("lc.scene");
  auto refer = [](Scene* from, Scene* to) { from->mReferencedScenes.Append(HandleLock<Scene>(to->mpHandleInfo)); };
  refer(a, b);
  refer(b, c);
  refer(c, a);
  refer(a, c);
  auto locks = [&] {
    return std::vector<int>{a->mpHandleInfo->ModifyLockCount(0), b->mpHandleInfo->ModifyLockCount(0),
                            c->mpHandleInfo->ModifyLockCount(0)};
  };
  const std::vector<int> before = locks();
  a->LockReferencedScenes();
  // b once (a->b); c by a->b->c and by a->c; a never (only reached by a cycle).
  EXPECT_EQ(locks(), (std::vector<int>{before[0], before[1] + 1, before[2] + 2}));
  c->LockReferencedScenes();
  EXPECT_EQ(locks(), (std::vector<int>{before[0] + 1, before[1] + 2, before[2] + 2}));
  c->UnlockReferencedScenes();
  a->UnlockReferencedScenes();
  EXPECT_EQ(locks(), before);
  for (Scene* scene : {a, b, c}) scene->mReferencedScenes.Clear();
}

// A light leaving the scene leaves every group it names, and only those;
// a group it names that the scene lacks is made on the way.
TEST_F(SceneAgents, ALightLeavesTheGroupsItNames) {
  Scene* scene = MakeScene("Lit.scene");
  LightGroup* warm = scene->GetLightGroup(Symbol("warm"), true);
  LightGroup* cold = scene->GetLightGroup(Symbol("cold"), true);
  LightInstance lamp(nullptr), candle(nullptr);
  lamp.mGroups.insert(Symbol("warm"));
  lamp.mGroups.insert(Symbol("later"));
  warm->AddLight(&lamp);
  cold->AddLight(&candle);
  scene->AddLight(&lamp);
  scene->AddLight(&candle);
  scene->RemoveLight(&lamp);
  EXPECT_TRUE(warm->mLights.empty());
  EXPECT_EQ(cold->mLights.size(), 1u);
  EXPECT_NE(scene->GetLightGroup(Symbol("later"), false), nullptr);
  ASSERT_EQ(scene->mLights.GetCount(), 1);
  EXPECT_EQ(scene->mLights.GetHead(), &candle);
  scene->RemoveLight(&candle); // it names no group: cold keeps it
  EXPECT_EQ(cold->mLights.size(), 1u);
  scene->DeleteAllLightGroups();
}

TEST_F(SceneAgents, InfosMoveAndAnswerByName) {
  Scene* scene = MakeScene("Room.scene");
  for (const char* name : {"a", "b", "c"}) scene->AddAgentInfoDefault(name, Handle<PropertySet>());
  scene->MoveAgentInfoBefore("c", "a");
  scene->MoveAgentInfoBefore("a", "B"); // names compared exactly: nothing
  scene->MoveAgentInfoBefore("b", "missing");
  std::vector<std::string> order;
  for (Scene::AgentInfo* info = scene->GetAgentList().GetHead(); info;
       info = LinkedList<Scene::AgentInfo, 0>::Next(info))
    order.push_back(info->mAgentName.c_str());
  EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "b"}));
  {
    // A copy takes the name and handles but none of the list's links: it
    // is in no list, and the scene's list stays as it was.
    Scene::AgentInfo* a = scene->FindAgentInfo(Symbol("a"));
    Scene::AgentInfo copy(*a);
    EXPECT_EQ(copy.mAgentName, "a");
    EXPECT_EQ(copy.mpPrev, nullptr);
    EXPECT_EQ(copy.mpNext, nullptr);
    EXPECT_EQ(scene->FindAgentInfo(Symbol("a")), a);
  }
  EXPECT_EQ(scene->GetAgentList().GetCount(), 3);
  Set<String> names;
  scene->CollectAgentNames(names);
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(scene->GetAgentSceneProps("A").GetObject(), &scene->FindAgentInfo(Symbol("a"))->mAgentSceneProps);
  EXPECT_TRUE(scene->GetAgentSceneProps("z").IsEmpty());
  EXPECT_TRUE(scene->GetAgentRuntimeProps("a").IsEmpty());
}

TEST_F(SceneAgents, OpenScenesRunByPriorityAndAnswerQueries) {
  EXPECT_EQ(Scene::GetActiveSceneName(), "");
  Scene* back = MakeScene("Back.scene");
  Scene* front = MakeScene("Front.scene");
  Scene* menu = MakeScene("Menu.scene");
  back->SetRenderPriority(5);
  menu->SetRenderPriority(5);
  back->AddToOpenScenes();
  menu->AddToOpenScenes();
  front->AddToOpenScenes();
  auto order = [] {
    std::vector<std::string> out;
    for (Scene* s = Scene::GetFirstOpenScene(); s; s = s->GetNextOpenScene()) out.push_back(s->GetName().c_str());
    return out;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"Front.scene", "Back.scene", "Menu.scene"}));
  front->SetRenderPriority(5); // after the scenes of equal priority
  EXPECT_EQ(order(), (std::vector<std::string>{"Back.scene", "Menu.scene", "Front.scene"}));
  menu->SetRenderPriority(-1);
  EXPECT_EQ(order(), (std::vector<std::string>{"Menu.scene", "Back.scene", "Front.scene"}));

  EXPECT_EQ(Scene::FindOpenScene("back.SCENE"), back);
  EXPECT_TRUE(Scene::IsSceneOpen("FRONT.scene"));
  EXPECT_FALSE(Scene::IsSceneOpen("Other.scene"));
  menu->SetHidden(true);
  EXPECT_EQ(Scene::GetFirstVisibleScene(), back);
  EXPECT_EQ(Scene::GetActiveSceneName(), "Back.scene");
  back->SetHidden(true);
  front->SetHidden(true);
  EXPECT_EQ(Scene::GetFirstVisibleScene(), nullptr);
  EXPECT_EQ(Scene::GetActiveSceneName(), "");
  for (Scene* s : {back, front, menu}) {
    s->RemoveFromOpenScenes();
    s->mbActive = false;
  }
  EXPECT_EQ(Scene::GetFirstOpenScene(), nullptr);
}

} // namespace
