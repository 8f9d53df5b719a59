// Arbitrary bytes as an acting command and its speaker (the text before the
// first line feed is the speaker) against a small cast: the actor Ann, her
// style guide with the class Happy (alternate Glad) and the agent Big Ann.
// The parse ends with a context whatever the words; every parameter is
// then read in each form.
#include "QuietConsole.h"
#include "app/GameEngine.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/ActorAgentMapper.h"
#include "chore/acting/ActingCommand.h"
#include "chore/acting/StyleGuide.h"
#include "core/Thread.h"
#include "meta/propertyset/PropertySet.h"
#include "scene/agent/Agent.h"

#include <cstdint>

// The engine object's friend: puts the target's engine object in place.
struct EngineLifecycle {
  static void Install(GameEngine* engine) { GameEngine::spEngine = engine; }
};

namespace {

void SetUpActingCast() {
  InitMainThread();
  RegisterEngineTypes();
  QuietConsole();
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
  ActingPaletteClass* happy = guide->CreatePaletteClass(true);
  happy->mName = "Happy";
  happy->GetAlternateNames().Append(String("Glad"));
  engine->mCacheMgr.AddCachedObject("Ann.style", guide);
  static Ptr<Agent> sBigAnn = Agent::Create("Big Ann", nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (SetUpActingCast(), true);
  (void)ready;
  const char* text = reinterpret_cast<const char*>(data);
  size_t split = 0;
  while (split < size && text[split] != '\n') ++split;
  const String speaker = split < size ? String(text, split) : String();
  const String command = split < size ? String(text + split + 1, size - split - 1) : String(text, size);
  ActingCommandSequence::Context context(command, speaker);
  ActingCommandSequence::Context copy(context);
  for (const auto& [key, value] : copy.mParams) {
    float f = 0.0f;
    int32_t i = 0;
    uint32_t u = 0;
    String s;
    copy.GetFloatParam(key, f);
    copy.GetIntParam(key, i);
    copy.GetUIntParam(key, u);
    copy.GetStringParam(key, s);
  }
  ParseActingLineLength(command, speaker);
  return 0;
}
