#pragma once
// The acting runtime's world for its tests: an engine object with
// preferences (made before the scene fixture's cache), the playback,
// animation, chore and acting hooks, agents with property sets, a style
// guide with classes and groups in the cache, animations and chores, and
// a frame step.
#include "../app/AppTestKit.h"
#include "../scene/SceneLifecycleKit.h"
#include "animation/AnimationTypes.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/agents/AnimationManager.h"
#include "animation/agents/Style.h"
#include "animation/controller/PlaybackController.h"
#include "app/GameEngine.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/ActorAgentMapper.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/acting/PaletteClassStatus.h"
#include "chore/acting/StyleGuide.h"
#include "chore/acting/StyleModule.h"
#include "core/Periodic.h"
#include "core/Thread.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace actingtest {

using PaletteStatus = ActingPaletteClass::PaletteClassStatus;

// An engine object for the preferences, made before the scene fixture's
// cache so that cache stays the one resources are found in.
struct ActingEngineFirst {
  apptest::TestEngine mActingEngine;
};

class ActingRuntimeTest : protected ActingEngineFirst, public scenetest::SceneLifecycleTest {
protected:
  void SetUp() override {
    SceneLifecycleTest::SetUp();
    InitMainThread();
    RegisterEngineTypes();
    InstallPlaybackControllerHooks();
    InstallAnimationAgentHooks();
    InstallChoreHooks();
    InstallActingHooks();
    ResetActingStatusesForTest();
    StyleModule::ResetModesForTest();
    GetActingTransitionRule() = ActingTransitionRule();
    GetActingHooks() = ActingHooks();
    mStyleTemplate = PropertySet::FindOrCreate("module_style.prop");
    mConsole.Clear();
  }
  void TearDown() override {
    ResetActingStatusesForTest();
    for (Ptr<Agent>& a : mActingAgents) Agent::Delete(a);
    mActingAgents.clear();
    PlaybackController::KillAll();
    Style::Hooks() = StyleHooks();
    StyleModule::ResetModesForTest();
    GetActingTransitionRule() = ActingTransitionRule();
    SceneLifecycleTest::TearDown();
  }

  // An agent with a property set of its own (descending from the style
  // module's template when styled).
  Agent* MakeActingAgent(const char* name, bool styled = false) {
    mActingAgents.push_back(Agent::Create(name, nullptr));
    Agent* agent = mActingAgents.back().Get();
    Handle<PropertySet> props = PropertySet::FindOrCreate(String(name) + "_agent.prop");
    if (styled) props.GetObject()->AddParent(mStyleTemplate, false);
    agent->mhAgentProps = HandleLock<PropertySet>(props.GetHandleObjectInfo());
    return agent;
  }
  Animation* MakeAnimation(const char* name, float length) {
    auto* animation = new Animation();
    animation->mLength = length;
    mCache.AddCachedObject(name, animation);
    return animation;
  }
  // A chore whose one agent track is "DEFAULT".
  Chore* MakeDefaultChore(const char* name, float length) {
    auto* chore = new Chore();
    mCache.AddCachedObject(name, chore);
    chore->mName = name;
    chore->mLength = length;
    chore->AddAgent("DEFAULT");
    return chore;
  }
  // A guide in the cache: one class per entry, each with the groups
  // named (the first its default), every group idling on idle.
  StyleGuide* MakeGuide(const char* name, std::initializer_list<const char*> classes,
                        std::initializer_list<const char*> groups, const char* idle) {
    auto* guide = new StyleGuide;
    for (const char* className : classes) {
      ActingPaletteClass* c = guide->CreatePaletteClass(false);
      c->mName = className;
      bool first = true;
      for (const char* groupName : groups) {
        ActingPaletteGroup* group = first ? c->GetDefaultPaletteGroup() : c->AddPaletteGroup(groupName);
        group->mName = groupName;
        if (idle) group->mIdle.SetByName(idle);
        first = false;
      }
    }
    mCache.AddCachedObject(name, guide);
    return guide;
  }
  // The actor-to-agent map the preferences name: one actor played by one
  // agent.
  void UseActingCast(const char* actor, const char* agent) {
    auto* map = new ActorAgentMapper;
    const String agentName = agent;
    map->mActorAgentMap.SetKeyValue(Symbol(actor), &agentName, true);
    mCache.AddCachedObject("cast.aam", map);
    Pref<String>("Actor to Agent Map", String("cast.aam"));
  }
  template <class T>
  void Pref(const char* key, const T& value) {
    mActingEngine.Put<T>(key, value);
  }

  // One frame: the controllers advance, then the per-frame objects run.
  // Controllers made since the last frame advance in this one too (the
  // frame pass skips a new controller's first frame).
  static void Frame(float delta) {
    for (PlaybackController* c = PlaybackController::All().GetHead(); c; c = c->mpNext)
      c->ClearFlag(PlaybackController::kSkipNextAdvance);
    PlaybackController::AdvanceAll(delta, delta);
    Periodic::CallAll();
  }
  static PaletteStatus* Current(int kind, const char* agent) {
    Ptr<PaletteStatus> status;
    ActingPaletteClass::FindCurrentStatus(kind, agent, status);
    return status.Get();
  }
  static std::vector<PaletteStatus*> Statuses(int kind, const char* agent) {
    auto& map = ActingPaletteClass::GetStatusMap(kind);
    auto found = map.find(String(agent));
    return found == map.end() ? std::vector<PaletteStatus*>() : found->second;
  }

  Handle<PropertySet> mStyleTemplate;
  std::vector<Ptr<Agent>> mActingAgents;
};

} // namespace actingtest
