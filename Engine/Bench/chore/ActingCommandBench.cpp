// Parsing a warm eight-word acting command ("Ann look at Big Ann and then
// stop") through the command automaton, against a hand-written loop that
// splits the same text and makes the same per-word look-ups (the actor
// map, the agent names, the speaker's style guide) without the automaton.
#include "app/GameEngine.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/ActorAgentMapper.h"
#include "chore/acting/ActingCommand.h"
#include "chore/acting/StyleGuide.h"
#include "chore/acting/StyleGuideRef.h"
#include "core/ConsoleHook.h"
#include "core/Thread.h"
#include "meta/propertyset/PropertySet.h"
#include "scene/agent/Agent.h"

#include <benchmark/benchmark.h>

// The engine object's friend: puts the benchmark's engine object in place.
struct EngineLifecycle {
  static void Install(GameEngine* engine) { GameEngine::spEngine = engine; }
};

namespace {

const char kActingBenchCommand[] = "Ann look at Big Ann and then stop";

void ActingBenchQuiet(int, const char*, const char*) {}

// The cast, once per program: the actor Ann, her guide, the agent Big Ann.
void StartActingBench() {
  static const bool started = [] {
    InitMainThread();
    RegisterEngineTypes();
    SetConsoleHook(&ActingBenchQuiet);
    auto* engine = new GameEngine;
    auto* prefs = new PropertySet;
    engine->mhPreferences.SetObject(
        engine->mCacheMgr.AddCachedObject("prefs.prop", prefs, GetMetaClassDescription<PropertySet>()));
    EngineLifecycle::Install(engine);
    auto* map = new ActorAgentMapper;
    const String lamp = "lamp", mapName = "cast.aam";
    map->mActorAgentMap.SetKeyValue(Symbol("Ann"), &lamp, true);
    engine->mCacheMgr.AddCachedObject("cast.aam", map);
    prefs->SetKeyValue(Symbol("Actor to Agent Map"), &mapName, true);
    auto* guide = new StyleGuide;
    guide->CreatePaletteClass(true)->mName = "Happy";
    engine->mCacheMgr.AddCachedObject("Ann.style", guide);
    static Ptr<Agent> sBigAnn = Agent::Create("Big Ann", nullptr);
    return true;
  }();
  (void)started;
}

void BM_ActingCommandParse(benchmark::State& state) {
  StartActingBench();
  const String command = kActingBenchCommand, speaker = "Ann";
  for (auto _ : state) {
    ActingCommandSequence::Context context(command, speaker);
    benchmark::DoNotOptimize(context.mbValid);
  }
}
BENCHMARK(BM_ActingCommandParse);

// The peer: the same words and, for each, the look-ups the classifier
// makes before it can answer.
void BM_ActingCommandLookupLoop(benchmark::State& state) {
  StartActingBench();
  const String command = kActingBenchCommand, speaker = "Ann";
  for (auto _ : state) {
    int found = 0;
    const char* text = command.c_str();
    size_t start = 0;
    for (size_t i = 0; i <= command.size(); ++i) {
      if (i < command.size() && text[i] != ' ' && text[i] != ',') continue;
      if (i > start) {
        const String word(text + start, i - start);
        found += ActorAgentMapper::IsActor(word);
        found += Agent::FindAgent(Symbol(word)) != nullptr;
        Handle<StyleGuide> guide(speaker + ".style");
        const Handle<StyleGuide> replaced = StyleGuideMapper::GetOverride(guide);
        if (!replaced.IsEmpty()) guide = replaced;
        if (StyleGuide* loaded = guide.GetObject()) found += loaded->FindPaletteClass(word) != nullptr;
      }
      start = i + 1;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ActingCommandLookupLoop);

} // namespace
