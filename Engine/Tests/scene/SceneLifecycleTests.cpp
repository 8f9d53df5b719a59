// Scene requests and the frame step, scene start and shutdown, closing
// every scene, the deletion queue; a close-all asked for from inside the
// step's own script calls.
#include "SceneLifecycleKit.h"
#include "resource/HandleObjectInfo.h"
#include "script/ThreadScriptFunctions.h"

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class SceneLifecycle : public scenetest::SceneLifecycleTest {
protected:
  void SetUp() override {
    SceneLifecycleTest::SetUp();
    ASSERT_EQ(Run("function EngineOnScenePreOpen(name) print('pre \"' .. name .. '\"') end\n"
                  "function EngineOnSceneOpenFinished(scene) print('opened ', scene) end\n"
                  "function EngineOnSceneAddFinished(scene) print('added ', scene) end\n"
                  "function Start(text) print('start ', text) end\n"),
              "");
  }
  static bool IsOpen(const char* name) { return Scene::FindOpenScene(name) != nullptr; }
};

TEST_F(SceneLifecycle, RequestsOfOneFrameAsTheStepCarriesThemOut) {
  Scene* a = MakeScene("A.scene", {"chair"});
  Scene* b = MakeScene("B.scene");
  MakeScene("C.scene");

  // Two opens: each hook sees the name pending before its own call; the
  // second open wins. Adds: the first call text of a name stays.
  ASSERT_EQ(Run("SceneOpen('A', 'Start', 'one') SceneOpen('B', 'Start', 'two')\n"
                "SceneAdd('C', 'Start', 'c1') SceneAdd('C', 'Start', 'c2')"),
            "");
  EXPECT_EQ(Output(), (Lines{"pre \"\"\n", "pre \"A.scene\"\n"}));
  EXPECT_FALSE(IsOpen("B.scene"));
  Scene::ProcessRequests();
  EXPECT_TRUE(IsOpen("B.scene"));
  EXPECT_TRUE(IsOpen("C.scene"));
  EXPECT_FALSE(IsOpen("A.scene"));
  EXPECT_EQ(Output(), (Lines{"start two\n", "opened \"Cached Object: b.scene\"\n", "start c1\n",
                             "added \"Cached Object: c.scene\"\n"}));
  EXPECT_EQ(Scene::GetPendingOpenName(), String());
  EXPECT_TRUE(Scene::GetPendingAdds().empty());
  EXPECT_EQ(b->mpHandleInfo->mLockCount, 1);

  // An add of an open scene runs its call and hook again without a restart.
  Agent* own = b->GetSceneAgent();
  ASSERT_EQ(Run("SceneAdd('B', 'Start', 'again')"), "");
  Scene::ProcessRequests();
  EXPECT_EQ(Output(), (Lines{"start again\n", "added \"Cached Object: b.scene\"\n"}));
  EXPECT_EQ(b->GetSceneAgent(), own);

  // A removal of a scene not open does nothing; of an open one closes it.
  ASSERT_EQ(Run("SceneRemove('A') SceneRemove('C') SceneRemove('C')"), "");
  Scene::ProcessRequests();
  EXPECT_FALSE(IsOpen("C.scene"));
  EXPECT_TRUE(IsOpen("B.scene"));
  EXPECT_EQ(a->GetSceneAgent(), nullptr);

  // An open of a scene that does not load is dropped; every scene closes.
  ASSERT_EQ(Run("SceneOpen('Missing')"), "");
  Scene::ProcessRequests();
  EXPECT_EQ(Scene::GetFirstOpenScene(), nullptr);
  EXPECT_EQ(Scene::GetPendingOpenName(), String());
  EXPECT_EQ(b->mpHandleInfo->mLockCount, 0);
}

// The pre-open hook is a direct call, not a thread of its own: it runs to
// its end inside SceneOpen (a Yield there does not suspend it) and the
// thread that called SceneOpen stays the current one.
TEST_F(SceneLifecycle, ThePreOpenHookRunsInsideSceneOpenOnTheCallersThread) {
  RegisterThreadScriptFunctions();
  ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eThread).mpFirst);
  MakeScene("A.scene");
  ASSERT_EQ(Run("function EngineOnScenePreOpen(name) hookThread = GetCurrentThread() Yield() print('hook ends') end\n"
                "ThreadStart(function() caller = GetCurrentThread() SceneOpen('A') print('open returns') end)"),
            "");
  EXPECT_EQ(Output(), (Lines{"hook ends\n", "open returns\n"}));
  EXPECT_EQ(scripttest::EvalScript(L, "hookThread ~= nil and hookThread == caller"), "true");
  Scene::SetPendingOpen(String(), String());
}

// Requests made while the step works off its lists join them: an add that
// an add's start-up call asks for runs in the same step unless its name
// already waits there (handled or not), and a removal asked for by a
// destroy callback during a removal is carried out in the same step.
TEST_F(SceneLifecycle, RequestsMadeDuringTheStepJoinItsLists) {
  MakeScene("A.scene", {"one"});
  for (const char* name : {"B.scene", "C.scene", "D.scene"}) MakeScene(name);
  ASSERT_EQ(Run("function AddMore() SceneAdd('B', 'Start', 'b2') SceneAdd('C', 'Start', 'c2')\n"
                "  SceneAdd('D', 'Start', 'd') end"),
            "");
  Scene::AddPendingAdd("B.scene", "AddMore()");
  Scene::AddPendingAdd("C.scene", "Start(\"c1\")");
  Scene::ProcessRequests();
  EXPECT_EQ(Output(), (Lines{"added \"Cached Object: b.scene\"\n", "start c1\n", "added \"Cached Object: c.scene\"\n",
                             "start d\n", "added \"Cached Object: d.scene\"\n"}));
  EXPECT_TRUE(Scene::GetPendingAdds().empty());
  Scene::ProcessRequests();
  EXPECT_EQ(Output(), Lines{});

  Scene::AddPendingAdd("A.scene", "");
  Scene::ProcessRequests();
  Output();
  ASSERT_EQ(Run("AgentAddOnDestroyCallback('one', function() SceneRemove('B') end) SceneRemove('A')"), "");
  Scene::ProcessRequests();
  EXPECT_FALSE(IsOpen("A.scene"));
  EXPECT_FALSE(IsOpen("B.scene"));
  EXPECT_TRUE(IsOpen("C.scene"));
  EXPECT_EQ(Scene::GetPendingRemoves().mSize, 0);
}

TEST_F(SceneLifecycle, AReopenKeepsTheFileInfosAndDropsTransientOnes) {
  Scene* a = MakeScene("A.scene", {"chair"});
  Scene::SetPendingOpen("A.scene", "");
  Scene::ProcessRequests();
  ASSERT_TRUE(a->CreateAgent("visitor", Handle<PropertySet>(), Vector3(), Quaternion::Identity, true));
  EXPECT_EQ(a->GetAgentList().GetCount(), 3);
  const Agent* chair = Agent::FindAgent(Symbol("chair"));

  Scene::SetPendingOpen("A.scene", "");
  Scene::ProcessRequests();
  EXPECT_TRUE(a->IsActive());
  EXPECT_EQ(a->GetAgentList().GetCount(), 2);
  EXPECT_EQ(a->FindAgentInfo(Symbol("visitor")), nullptr);
  EXPECT_EQ(Agent::FindAgent(Symbol("visitor")), nullptr);
  ASSERT_NE(Agent::FindAgent(Symbol("chair")), nullptr);
  (void)chair;
  // Starting an open scene again changes nothing.
  mConsole.Clear();
  a->Initialize();
  EXPECT_EQ(TakeLines(), Lines{"Scene \"A.scene\" is already active, can't initialize twice!\n"});
}

TEST_F(SceneLifecycle, WithoutAScriptStateOpensWaitAndRemovalsAreDone) {
  MakeScene("A.scene");
  MakeScene("B.scene");
  Scene::SetPendingOpen("A.scene", "");
  Scene::ProcessRequests();
  ScriptManager::DestroyState();
  Scene::SetPendingOpen("B.scene", "");
  Scene::AddPendingAdd("B.scene", "");
  Scene::AddPendingRemove("A.scene");
  Scene::ProcessRequests();
  EXPECT_EQ(Scene::GetFirstOpenScene(), nullptr);
  EXPECT_EQ(Scene::GetPendingOpenName(), String("B.scene"));
  EXPECT_EQ(Scene::GetPendingAdds().size(), 1u);
  ASSERT_TRUE(ScriptManager::CreateState());
  L = ScriptManager::GetState();
  Scene::ProcessRequests();
  EXPECT_TRUE(IsOpen("B.scene"));
}

TEST_F(SceneLifecycle, QueuedDeletionsAndThePreloadLine) {
  Scene* a = MakeScene("A.scene", {"chair", "lamp"});
  // Not preloadable: started without the line.
  PropertySet* own = &a->FindAgentInfo(Symbol("A.scene"))->mAgentSceneProps;
  const bool no = false;
  own->SetKeyValue<bool>(Symbol("Scene Preloadable"), &no, true);
  Scene::SetPendingOpen("A.scene", "");
  Scene::ProcessRequests();
  for (const std::string& line : TakeLines()) EXPECT_EQ(line.find("Preloading"), std::string::npos) << line;

  Agent* chair = Agent::FindAgent(Symbol("chair"));
  a->QueueAgentDeletion(chair);
  a->QueueAgentDeletion(chair);
  EXPECT_EQ(a->mAgentsToDelete.mSize, 1);
  Scene::ProcessRequests();
  EXPECT_EQ(Agent::FindAgent(Symbol("chair")), nullptr);
  EXPECT_EQ(a->FindAgentInfo(Symbol("chair")), nullptr);

  // A preloadable scene reports its preload with the cache's frame.
  const bool yes = true;
  own->SetKeyValue<bool>(Symbol("Scene Preloadable"), &yes, true);
  Scene::SetPendingOpen("A.scene", "");
  Scene::ProcessRequests();
  EXPECT_TRUE(
      mConsole.Has("Preloading Scene 'A.scene' on frame " + std::to_string(ObjCacheMgr::GetFrameNumber()) + "...\n"));
  EXPECT_TRUE(a->mbRenderObjectsPrepared);

  a->mbShuttingDown = true;
  mConsole.Clear();
  a->QueueAgentDeletion(Agent::FindAgent(Symbol("lamp")));
  EXPECT_EQ(TakeLines(), Lines{"Unable to delete agent; scene is shutting down.\n"});
  EXPECT_EQ(a->mAgentsToDelete.mSize, 0);
  a->mbShuttingDown = false;
}

TEST_F(SceneLifecycle, ClosingEverySceneFollowsTheHookOrder) {
  SceneHooks& hooks = Scene::Hooks();
  bool version2 = false;
  Lines calls;
  hooks.mDeleteAllActingStatus = [&] { calls.push_back("acting"); };
  hooks.mIsDialogSystemVersion2 = [&] { return version2; };
  hooks.mResetDlgManager = [&] { calls.push_back("dlg reset"); };
  hooks.mResetDialogUI = [&] { calls.push_back("dialog ui"); };
  hooks.mClearDialogInstances = [&] { calls.push_back("dialog instances"); };
  hooks.mPurgeUnreferencedControllers = [&] { calls.push_back("purge"); };
  MakeScene("A.scene");
  MakeScene("B.scene");
  Scene::SetPendingOpen("A.scene", "");
  Scene::AddPendingAdd("B.scene", "");
  Scene::ProcessRequests();
  calls.clear();
  Scene::CloseAllScenes();
  EXPECT_EQ(calls, (Lines{"acting", "dialog ui", "dialog instances", "purge", "purge"}));
  calls.clear();
  version2 = true;
  Scene::CloseAllScenes();
  EXPECT_EQ(calls, (Lines{"acting", "dlg reset"}));
  hooks = SceneHooks(); // they note into this test's record
}

TEST_F(SceneLifecycle, CloseAllFromInsideTheStepWaitsForTheStepToEnd) {
  MakeScene("A.scene", {"one", "two", "three"});
  // From a set-up callback: the step goes on over live agents, then the
  // scenes close.
  ASSERT_EQ(Run("function Setup(agent) SceneRemoveAll() end"), "");
  ScriptManager::AddAgentSetupCallback(ScriptManager::RefFunction("Setup"));
  Scene::SetPendingOpen("A.scene", "");
  Scene::ProcessRequests();
  EXPECT_EQ(Scene::GetFirstOpenScene(), nullptr);
  EXPECT_EQ(Agent::FindAgent(Symbol("two")), nullptr);

  // Outside any walk it closes at once.
  ASSERT_EQ(Run("function Setup(agent) end"), "");
  Scene::SetPendingOpen("A.scene", "");
  Scene::ProcessRequests();
  ASSERT_EQ(Run("SceneRemoveAll()"), "");
  EXPECT_EQ(Scene::GetFirstOpenScene(), nullptr);
}

// The start-up calls and hooks of the step run in no walk: a close-all they
// ask for happens there and then. The hook after the call finds its scene
// closed, and a scene the same step adds afterwards stays open.
TEST_F(SceneLifecycle, CloseAllFromAStartupCallClosesAtOnce) {
  MakeScene("A.scene", {"one"});
  MakeScene("B.scene");
  ASSERT_EQ(Run("function Close() SceneRemoveAll() end\n"
                "function EngineOnSceneOpenFinished(scene) print('open ', SceneIsActive(scene)) end\n"
                "function EngineOnSceneAddFinished(scene) print('added ', SceneIsActive(scene)) end\n"),
            "");
  Scene::SetPendingOpen("A.scene", "Close()");
  Scene::AddPendingAdd("B.scene", "");
  Scene::ProcessRequests();
  EXPECT_EQ(Output(), (Lines{"open false\n", "added true\n"}));
  EXPECT_FALSE(IsOpen("A.scene"));
  EXPECT_TRUE(IsOpen("B.scene"));
  EXPECT_EQ(Agent::FindAgent(Symbol("one")), nullptr);
}

// A destroy callback that closes every scene while a shutdown walks the
// agent infos (here the script's own close-all) waits for that shutdown:
// run inside it, it would destroy the transient infos the walk goes on to.
TEST_F(SceneLifecycle, CloseAllFromADestroyCallbackWaitsForTheShutdown) {
  Scene* a = MakeScene("A.scene", {"one"});
  Scene::SetPendingOpen("A.scene", "");
  Scene::ProcessRequests();
  for (const char* name : {"visitor", "guest"})
    ASSERT_TRUE(a->CreateAgent(name, Handle<PropertySet>(), Vector3(), Quaternion::Identity, true));
  Output();
  ASSERT_EQ(Run("closes = 0\n"
                "AgentAddOnDestroyCallback('one', function() closes = closes + 1 SceneRemoveAll() end)\n"
                "SceneRemoveAll() print('closes ', closes)"),
            "");
  EXPECT_EQ(Output(), (Lines{"closes 1\n"}));
  EXPECT_EQ(Scene::GetFirstOpenScene(), nullptr);
  EXPECT_EQ(a->GetAgentList().GetCount(), 2);
  for (const char* name : {"A.scene", "one", "visitor", "guest"})
    EXPECT_EQ(Agent::FindAgent(Symbol(name)), nullptr) << name;
  // From a queued deletion in the step: the step's walk ends first.
  Scene::SetPendingOpen("A.scene", "");
  Scene::ProcessRequests();
  ASSERT_EQ(Run("AgentAddOnDestroyCallback('one', function() SceneRemoveAll() end) AgentDestroy('one')"), "");
  Scene::ProcessRequests();
  EXPECT_EQ(Scene::GetFirstOpenScene(), nullptr);
  EXPECT_EQ(a->FindAgentInfo(Symbol("one")), nullptr);
}

} // namespace
