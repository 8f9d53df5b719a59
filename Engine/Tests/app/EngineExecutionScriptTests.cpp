// The engine area's functions that run script text, print, inspect values
// and hook scripts into the engine's shutdown and frame loop.
#include "EngineScriptTestKit.h"
#include "animation/AnimationMixer.h"
#include "animation/values/ScriptEnum.h"
#include "app/GameEngine.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/propertyset/PropertySet.h"
#include "script/LUAFunction.h"

namespace {

using apptest::EngineScriptTest;

class EngineExecutionFunctions : public EngineScriptTest {
protected:
  // Each reset undoes an engine-wide setting these tests change from script (the post-update flag,
  // the shutdown callback name, the boot script, the current script name), so none of them carries
  // over into the next test.
  void TearDown() override {
    GameEngine::SetDoPostUpdateScriptCall(false);
    SetShutdownCallback("");
    ScriptManager::SetBootScript(String(), false);
    ScriptManager::SetCurrentScriptName(String());
    EngineScriptTest::TearDown();
  }
  // One captured console line; the defaulted == lets a whole vector of lines be compared in a
  // single EXPECT_EQ.
  struct Line {
    int level;
    std::string channel, text;
    bool operator==(const Line&) const = default;
  };
  std::vector<Line> Printed(const std::string& code) {
    // The capture is cleared first, so the result holds only the lines this code printed.
    mConsole.Clear();
    EXPECT_EQ(Run(code), "") << code;
    std::vector<Line> lines;
    for (const auto& line : mConsole.Lines()) lines.push_back({line.level, line.channel, line.text});
    return lines;
  }
};

TEST_F(EngineExecutionFunctions, PrintChoosesLevelAndChannel) {
  // Read from the cases: an all-capital 'BREAK' adds a "USER BREAK" line on ScriptError before the
  // text, and lower case does not. The second argument is the level, so 1.8 gives level 1. A true
  // third argument picks ScriptError. With a fourth argument, level 0 and ScriptOutput are used.
  // No argument, or a table, prints nothing.
  const struct {
    const char* call;
    std::vector<Line> lines;
  } cases[] = {
      {"Print('BREAK')", {{0, "ScriptError", "USER BREAK\n"}, {0, "ScriptOutput", "BREAK\n"}}},
      {"Print('break')", {{0, "ScriptOutput", "break\n"}}},
      {"Print('t', 2)", {{2, "ScriptOutput", "t\n"}}},
      {"Print('t', 1.8, true)", {{1, "ScriptError", "t\n"}}},
      {"Print('t', 1, false)", {{1, "ScriptOutput", "t\n"}}},
      {"Print('t', 1, true, 4)", {{0, "ScriptOutput", "t\n"}}},
      {"Print(12)", {{0, "ScriptOutput", "12\n"}}},
      {"Print()", {}},
      {"Print({}, 2)", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Printed(c.call), c.lines) << c.call;
}

TEST_F(EngineExecutionFunctions, DoStringAnswersTexts) {
  // The returned number 1 comes back as the text "1", and every returned value is a string.
  EXPECT_EQ(Results("DoString('return 1, \"a\"')"), "s:1 s:a");
  EXPECT_EQ(Results("DoString('x = 5')"), "");
  EXPECT_EQ(Results("x"), "n:5");
  mConsole.Clear();
  // A chunk that fails to compile answers the text FAILED and logs the command on ScriptOutput.
  EXPECT_EQ(Results("DoString('return (')"), "s:FAILED");
  EXPECT_TRUE(mConsole.Has("Command \"return (\" failed to compile.\n", "ScriptOutput"));
}

TEST_F(EngineExecutionFunctions, TypeNamesAndScriptObjects) {
  Handle<PropertySet> set = PropertySet::FindOrCreate("typed.prop");
  // The handle is pushed as a script value and stored in the global 'set', so the cases can reach
  // it.
  ScriptManager::PushHandle(L, set);
  lua_setglobal(L, "set");
  // The variable is static so its address outlives the test body; only the address is used, as a
  // light userdata.
  static int sAnything;
  lua_pushlightuserdata(L, &sAnything);
  lua_setglobal(L, "light");
  const struct {
    const char* call;
    const char* result;
  } cases[] = {
      {"TypeName(nil)", "s:nil"},
      {"TypeName(true)", "s:boolean"},
      {"TypeName(1)", "s:number"},
      {"TypeName('a')", "s:string"},
      {"TypeName(print)", "s:function"},
      {"TypeName(coroutine.create(function() end))", "s:thread"},
      {"TypeName({})", "s:table"},
      {"TypeName(set)", "s:Handle<PropertySet>"},
      {"TypeName(light)", "s:lightuserdata"},
      {"TypeName()", "s:"},
      {"IsScriptObject(set), IsScriptObject({}), IsScriptObject(1)", "true false false"},
      {"ValidateZ7Object(set)", "true"},
      {"ValidateZ7Object({})", "false"},
      {"SymbolToString('name')", "s:"},
      {"GarbageCollect(1, 'b')", "n:1 s:b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Results(c.call), c.result) << c.call;
  // The second TypeName() call checks the error line that the missing argument logs, with the
  // capture cleared first so only that call's output is seen.
  mConsole.Clear();
  EXPECT_EQ(Results("TypeName()"), "s:");
  EXPECT_TRUE(mConsole.Has(": Parameter at index 1 is not a valid Z7 object! (no table)\n", "ScriptError"));
}

TEST_F(EngineExecutionFunctions, ScriptNamesAndBootRequests) {
  EXPECT_EQ(Run("ScriptManagerSetCurrentScriptName('level.lua')"), "");
  // The extra argument comes back ahead of the name, so the call returns its arguments followed by
  // the current name.
  EXPECT_EQ(Results("ScriptManagerGetCurrentScriptName(7)"), "n:7 s:level.lua");
  EXPECT_EQ(Run("LoadScript('next.lua')"), "");
  EXPECT_EQ(std::string(ScriptManager::GetBootScript().c_str()), "next.lua");
  // An empty name clears the boot script.
  EXPECT_EQ(Run("LoadScript('')"), "");
  EXPECT_TRUE(ScriptManager::GetBootScript().empty());
  // A name no script of the game's folders can have leaves the scripts
  // running, and says so.
  struct Case {
    const char* call;
    const char* line;
  } refused[] = {
      {"LoadScript('/etc/x.lua')", "LoadScript: \"/etc/x.lua\" is an absolute path; the scripts go on\n"},
      {"LoadScript('next.lua\\0x')", "LoadScript: \"next.lua\\0x\" holds a NUL byte; the scripts go on\n"},
      {"LoadScript('../next.lua')", "LoadScript: \"../next.lua\" holds a \"..\" folder; the scripts go on\n"},
      // The restart would drop the scripts for a file the game cannot have.
      {"LoadScript('next\\n.lua')", "LoadScript: \"next\\n.lua\" holds a control character; the scripts go on\n"},
  };
  // Each refused name leaves the boot script empty and logs its reason on ScriptError.
  for (const Case& c : refused) {
    mConsole.Clear();
    EXPECT_EQ(Run(c.call), "") << c.call;
    EXPECT_TRUE(ScriptManager::GetBootScript().empty()) << c.call;
    EXPECT_TRUE(mConsole.Has(c.line, "ScriptError")) << c.call;
  }
}

TEST_F(EngineExecutionFunctions, ShutdownAndPostUpdateHooks) {
  EXPECT_EQ(Run("calls, posts = '', 0 "
                "function first() calls = calls .. 'first ' end "
                "function second() calls = calls .. 'second ' end "
                "function EnginePostUpdate() posts = posts + 1 end "
                "RegisterShutdownCallback('first') RegisterShutdownCallback('second')"),
            "");
  // Registering 'second' replaced 'first', so only the latest name runs.
  CallShutdownCallback();
  EXPECT_EQ(Results("calls"), "s:second ");

  // The first call comes before the flag is set and the last one after it is cleared; only the two
  // calls in between run EnginePostUpdate, so posts ends at 2.
  GameEngine::CallPostUpdateScript();
  EXPECT_EQ(Run("SetDoPostUpdateScriptCall(true)"), "");
  GameEngine::CallPostUpdateScript();
  GameEngine::CallPostUpdateScript();
  EXPECT_EQ(Run("SetDoPostUpdateScriptCall(false)"), "");
  GameEngine::CallPostUpdateScript();
  EXPECT_EQ(Results("posts"), "n:2");
}

TEST_F(EngineExecutionFunctions, ScriptEnumerationsKeepTheirFirstValues) {
  // A second ScriptEnumSetValues for 'Mood' keeps the first values, so 'other' is not added. The
  // number 3 is stored as the name "3".
  EXPECT_EQ(Run("ScriptEnumSetValues('Mood', 'calm', 'angry', 3) ScriptEnumSetValues('Mood', 'other')"), "");
  MetaClassDescription* d = MetaClassDescription::FindBySymbol(Symbol("ScriptEnum:Mood"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetTypeName(), String("ScriptEnum:Mood"));
  EXPECT_EQ(d->mInstanceSize, sizeof(ScriptEnum));
  EXPECT_EQ(d->mFlags & 0xfff, 0x60cu);
  ASSERT_NE(d->mpMembers, nullptr);
  EXPECT_STREQ(d->mpMembers->mpName, "mCurValue");
  EXPECT_EQ(d->mpMembers->GetMemberType(), GetMetaClassDescription<String>());
  std::string values;
  for (MetaEnumDescription* e = d->mpMembers->mpEnumValues; e; e = e->mpNext) values += std::string(e->mpName) + " ";
  EXPECT_EQ(values, "calm angry 3 ");

  ScriptEnum a, b;
  String text("angry");
  // FromString stores the text as given in mCurValue.
  EXPECT_EQ(PerformMetaOperation(&a, d, nullptr, eMetaOperation_FromString, &text), eMetaOpDone);
  EXPECT_EQ(std::string(a.mCurValue.c_str()), "angry");
  b.mCurValue = "Angry";
  // The record starts unequal and points at the other operand.
  EquivalenceRecord same{false, &b};
  PerformMetaOperation(&a, d, nullptr, eMetaOperation_Equivalence, &same);
  // Equivalence is case-sensitive: "Angry" and "angry" differ.
  EXPECT_FALSE(same.mbEqual);
  b.mCurValue = "angry";
  PerformMetaOperation(&a, d, nullptr, eMetaOperation_Equivalence, &same);
  EXPECT_TRUE(same.mbEqual);
  String out;
  PerformMetaOperation(&b, d, nullptr, eMetaOperation_ToString, &out);
  EXPECT_EQ(std::string(out.c_str()), "angry");

  // Both the enumeration and ScriptEnum itself are animatable, each
  // operation once however often enumerations are defined.
  EXPECT_EQ(Run("ScriptEnumSetValues('Tone', 'angry')"), "");
  MetaClassDescription* tone = MetaClassDescription::FindBySymbol(Symbol("ScriptEnum:Tone"));
  ASSERT_NE(tone, nullptr);
  // Defining 'Tone' must not add a second copy of any operation to ScriptEnum's own list, so each
  // operation id is counted once per type.
  for (MetaClassDescription* type : {d, tone, GetMetaClassDescription<ScriptEnum>()}) {
    SCOPED_TRACE(type->mpRawTypeName);
    EXPECT_TRUE(type->mFlags & MetaFlag_TextValue);
    for (int id : {eMetaOperation_Equivalence, eMetaOperation_ToString, eMetaOperation_FromString,
                   eMetaOperation_CreateAnimMixer, eMetaOperation_CreateComputedValue}) {
      int nodes = 0;
      for (MetaOperationDescription* op = type->mpOperations; op; op = op->mpNext) nodes += op->mId == id;
      EXPECT_EQ(nodes, 1) << id;
    }
    // Every type's mixer is built over the ScriptEnum description. The caller owns it, so it is
    // deleted here.
    CreateAnimMixerInfo mixer;
    PerformMetaOperation(nullptr, type, nullptr, eMetaOperation_CreateAnimMixer, &mixer);
    ASSERT_NE(mixer.mpMixer, nullptr);
    EXPECT_EQ(mixer.mpMixer->GetValueDescription(), GetMetaClassDescription<ScriptEnum>());
    delete mixer.mpMixer;
  }
  // Equal texts are equal whichever enumerations they belong to.
  PerformMetaOperation(&a, tone, nullptr, eMetaOperation_Equivalence, &same);
  EXPECT_TRUE(same.mbEqual);
}

} // namespace
