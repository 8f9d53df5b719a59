// The actor-to-agent map on the python writer's ".aam" files and the
// preference that names it: agents, actors, action actors and style guides
// with their warnings.
#include "ChoreTestKit.h"
#include "language/LanguageHooks.h"

#include <gtest/gtest.h>

namespace {

class ActorMap : public choretest::ChoreFixture {
protected:
  ActorMap() {
    Put("cast.aam", choretest::PythonFile("aam", "cast"));
    Put("parent.aam", choretest::PythonFile("aam", "parent"));
    Put("aam_parent.prop", choretest::PythonFile("aam", "parent-prop"));
    ActorAgentMapper::ResetStyleGuideIndex();
  }
  ~ActorMap() override { ActorAgentMapper::ResetStyleGuideIndex(); }
  void Use(const char* map) { mEngine.Put<String>("Actor to Agent Map", String(map)); }
};

TEST_F(ActorMap, LookupsAnswerWithThePartsWarnings) {
  Use("cast.aam");
  struct Case {
    const char* actor;
    const char* agent;
    const char* line; // printed, or empty
  } cases[] = {
      {"Ann", "lamp", ""},
      {"ANN", "lamp", ""}, // keys are symbols: letter case ignored
      {"Odd", "", ""},     // a value that is not a String
      {"Nobody", "", " warning: unable to find agent for actor: Nobody\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actor);
    ClearLines();
    EXPECT_EQ(ActorAgentMapper::GetAgentForActor(c.actor), c.agent);
    EXPECT_EQ(LinesStarting(" warning"), c.line);
  }
  EXPECT_TRUE(ActorAgentMapper::HasActor("ANN")); // the action actor Ann
  EXPECT_TRUE(ActorAgentMapper::HasActor("host"));
  EXPECT_FALSE(ActorAgentMapper::HasActor("Bob"));
  EXPECT_TRUE(ActorAgentMapper::IsActor("bob"));
  EXPECT_FALSE(ActorAgentMapper::IsActor("Host"));

  // The language layer reaches the map through its hook, which the
  // preference set-up fills.
  GameEngine::SetupPreferences();
  ASSERT_TRUE(GetLanguageHooks().agentForActor);
  EXPECT_EQ(GetLanguageHooks().agentForActor("Bob"), "chair");
}

TEST_F(ActorMap, AMissingOrUnloadableMapWarnsAndAnswersNothing) {
  ClearLines();
  EXPECT_EQ(ActorAgentMapper::GetAgentForActor("Ann"), "");
  EXPECT_EQ(LinesStarting("warning"),
            "warning: actor agent map not specified in prefs\nwarning: unable to open actor agent map: \n");
  Use("absent.aam");
  ClearLines();
  EXPECT_FALSE(ActorAgentMapper::IsActor("Ann"));
  EXPECT_FALSE(ActorAgentMapper::HasActor("Ann"));
  EXPECT_EQ(LinesStarting("warning"),
            "warning: unable to open actor agent map: absent.aam\n"
            "warning: unable to open actor agent map: absent.aam\n");
  // A damaged map: its reader names the file, and every lookup that finds
  // no map still says so, not only the first.
  const std::string cast = choretest::PythonFile("aam", "cast");
  Put("broken.aam", cast.substr(0, cast.size() / 2));
  Use("broken.aam");
  ClearLines();
  EXPECT_EQ(ActorAgentMapper::GetAgentForActor("Ann"), "");
  EXPECT_FALSE(ActorAgentMapper::IsActor("Ann"));
  EXPECT_FALSE(ActorAgentMapper::HasActor("Ann"));
  EXPECT_EQ(CountStarting("warning: unable to open actor agent map: broken.aam\n"), 3) << Lines();
  ClearLines();
  Set<Symbol> keys;
  ActorAgentMapper::GetActorAgentMap().GetKeys(keys, true);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(ActorAgentMapper::GetActorStyleGuide(Symbol("Ann")).IsEmpty());
  EXPECT_EQ(LinesStarting("warning"), "");
}

// A style guide named after the actor serves it when the actor is a key of
// the map or of its parents; the index is built once.
TEST_F(ActorMap, StyleGuidesFollowTheActorsName) {
  Use("parent.aam");
  Put("pat.style", "x");
  Put("own.style", "x");
  EXPECT_FALSE(ActorAgentMapper::IsActor("Pat")); // only the parent has it
  EXPECT_EQ(ActorAgentMapper::GetAgentForActor("Own"), "stool");
  EXPECT_EQ(ActorAgentMapper::GetActorStyleGuide(Symbol("Pat")).GetObjectName(), "pat.style");
  EXPECT_EQ(ActorAgentMapper::GetActorStyleGuide(Symbol("OWN")).GetObjectName(), "own.style");
  EXPECT_TRUE(ActorAgentMapper::GetActorStyleGuide(Symbol("Nobody")).IsEmpty());
  EXPECT_TRUE(ActorAgentMapper::GetActorStyleGuide(Symbol()).IsEmpty());
  // Added after the index was built: found only once the index is reset.
  Use("cast.aam");
  Put("ann.style", "x");
  EXPECT_TRUE(ActorAgentMapper::GetActorStyleGuide(Symbol("Ann")).IsEmpty());
  ActorAgentMapper::ResetStyleGuideIndex();
  ActorAgentBinding binding;
  binding.mActorName = Symbol("Ann");
  EXPECT_EQ(binding.GetStyleGuide().GetObjectName(), "ann.style");
}

} // namespace
