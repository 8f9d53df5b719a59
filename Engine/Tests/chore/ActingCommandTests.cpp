// Acting commands: every form of the command language against a small
// cast (the actor Ann, her style guides and the agent Big Ann), the map's
// warnings when it is missing, the parameter readers and the number
// scanner against the C library's.
#include "ChoreTestKit.h"
#include "chore/acting/ActingCommand.h"
#include "language/LanguageHooks.h"
#include "scene/agent/Agent.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

std::string CommandParams(const ActingCommandSequence::Context& context) {
  std::string all;
  for (const auto& [key, value] : context.mParams) all += std::string(key.c_str()) + "=" + value.c_str() + ";";
  return all;
}

} // namespace

class ActingCommands : public choretest::ChoreFixture {
protected:
  ActingCommands() {
    auto* map = new ActorAgentMapper;
    const String lamp = "lamp";
    map->mActorAgentMap.SetKeyValue(Symbol("Ann"), &lamp, true);
    mCache().AddCachedObject("cast.aam", map);
    mEngine.Put<String>("Actor to Agent Map", String("cast.aam"));
    AddCommandGuide("Ann.style", "Happy", "Glad");
    AddCommandGuide("Ann-sad.style", "Blue", "Low");
    // Speakers whose names hold dots or a folder of their own, and one
    // whose guide name would leave the game's folders.
    AddCommandGuide("Ann..b.style", "Happy", "Glad");
    AddCommandGuide("x\\Ann.style", "Happy", "Glad");
    AddCommandGuide("..\\Ann.style", "Happy", "Glad");
    mBigAnn = Agent::Create("Big Ann", nullptr);
    mOldTom = Agent::Create("Old Tom", nullptr);
    ClearLines();
  }
  ~ActingCommands() override {
    Agent::Delete(mBigAnn);
    Agent::Delete(mOldTom);
  }

  static void AddCommandGuide(const char* name, const char* className, const char* alternate) {
    auto* guide = new StyleGuide;
    ActingPaletteClass* c = guide->CreatePaletteClass(true);
    c->mName = className;
    c->GetAlternateNames().Append(String(alternate));
    mCache().AddCachedObject(name, guide);
  }

  Ptr<Agent> mBigAnn, mOldTom;
};

TEST_F(ActingCommands, EveryFormParsesIntoItsContext) {
  const std::string longCommand = "stop" + std::string(589, ',') + " acting"; // 600 characters
  struct Case {
    std::string command;
    const char* speaker;
    bool valid;
    int mode, type;
    const char* params;
    const char* actor;
  } cases[] = {
      {"look at Ann", "", true, 1, 0, "looktarget=ANN;", ""},
      {"look towards ann", "", true, 1, 0, "looktarget=ANN;", ""},
      {"look", "", false, 1, 0, "", ""},
      {"look at cam", "", true, 1, 0, "looktarget=cam;", ""},
      {"look at Cam", "", false, 1, 0, "", ""}, // literal words are exact
      // A word that moves on its own wins over a longer name.
      {"look at Big Ann", "", true, 1, 0, "looktarget=ANN;", ""},
      {"Ann look at Old Tom", "", true, 1, 0, "looktarget=Old Tom;", "ANN"},
      {"stop", "", true, 3, 1, "", ""},
      {"stop looking", "", true, 1, 1, "", ""},
      {"stop look at Ann", "", true, 1, 1, "looktarget=ANN;", ""},
      {"stop 5", "", true, 3, 1, "", ""},
      {"stop act", "", true, 0, 1, "", ""},
      {"act", "", false, 0, 0, "", ""},
      {"very", "", false, 3, 0, "natlangmod=very;", ""},
      {"pause 2", "", true, 3, 2, "pausetime=2;", ""},
      {"pause", "", true, 3, 2, "", ""},
      {"Pause 2", "", false, 3, 0, "", ""},
      {"immediately", "", true, 3, 2, "pausetime=0;", ""},
      {"s 3.5", "", true, 3, 3, "linelength=3.5;", ""},
      {"silent, 0", "", true, 3, 3, "linelength=0;", ""},
      {"alias 7", "", true, 3, 4, "aliasid=7;", ""},
      {"alias", "", false, 3, 4, "", ""},
      {"", "", false, 3, 0, "", ""},
      {"very happy", "Ann", true, 0, 0, "natlangmod=very;palclass=Happy;", "Ann"},
      {"VERY happy", "Ann", true, 0, 0, "natlangmod=very;palclass=Happy;", "Ann"},
      {"glad", "Ann", true, 0, 0, "palclass=Happy;", "Ann"},
      {"act slightly glad", "Ann", true, 0, 0, "natlangmod=slightly;palclass=Happy;", "Ann"},
      {"sad-blue", "Ann", true, 0, 0, "palclass=sad-blue;", "Ann"},
      {"Ann happy", "", true, 0, 0, "palclass=Happy;", "ANN"},
      {"happy", "", false, 3, 0, "", ""},
      {"happy", "Bob", false, 3, 0, "", "Bob"},
      // A guide name inside the game's folders is looked up as it stands;
      // one that would leave them never reaches the file search.
      {"happy", "Ann..b", true, 0, 0, "palclass=Happy;", "Ann..b"},
      {"happy", "x\\Ann", true, 0, 0, "palclass=Happy;", "x\\Ann"},
      {"happy", "..\\Ann", false, 3, 0, "", "..\\Ann"},
      // The whole text is read, however long.
      {longCommand, "", true, 0, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.substr(0, 40) + " / " + c.speaker);
    ActingCommandSequence::Context context(String(c.command.c_str()), String(c.speaker));
    EXPECT_EQ(context.mbValid, c.valid);
    EXPECT_EQ(context.mMode, c.mode);
    EXPECT_EQ(context.mType, c.type);
    EXPECT_EQ(CommandParams(context), c.params);
    EXPECT_EQ(context.mActor, c.actor);
  }
  EXPECT_EQ(LinesStarting("warning: actor"), ""); // the map loads
}

TEST_F(ActingCommands, AMissingMapWarnsOncePerClassifiedWord) {
  mEngine.Prefs()->RemoveKey(Symbol("Actor to Agent Map"), true);
  ClearLines();
  ActingCommandSequence::Context context(String("pause 2"), String());
  EXPECT_TRUE(context.mbValid);
  EXPECT_EQ(CountStarting("warning: actor agent map not specified in prefs"), 2);
  EXPECT_EQ(CountStarting("warning: unable to open actor agent map"), 2);
}

TEST_F(ActingCommands, ParametersReadAsNumbersAndText) {
  struct Case {
    const char* text;
    float f;
    int32_t i;
    uint32_t u;
  } cases[] = {
      {"2", 2.0f, 2, 2u},
      {"3.5", 3.5f, 3, 3u},
      {"-1", -1.0f, -1, 0u}, // a negative count reads as none
      {"x", 0.0f, 0, 0u},
      {"99999999999", 99999999999.0f, 2147483647, 4294967295u},
      {"-99999999999", -99999999999.0f, -2147483647 - 1, 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ActingCommandSequence::Context context;
    context.mParams[String("pausetime")] = String(c.text);
    float f = 7.0f;
    int32_t i = 7;
    uint32_t u = 7;
    String s;
    EXPECT_TRUE(context.GetFloatParam("pausetime", f));
    EXPECT_TRUE(context.GetIntParam("pausetime", i));
    EXPECT_TRUE(context.GetUIntParam("pausetime", u));
    EXPECT_TRUE(context.GetStringParam("pausetime", s));
    EXPECT_EQ(f, c.f);
    EXPECT_EQ(i, c.i);
    EXPECT_EQ(u, c.u);
    EXPECT_EQ(s, c.text);
    EXPECT_FALSE(context.GetFloatParam("linelength", f));
    EXPECT_FALSE(context.GetIntParam("linelength", i));
    EXPECT_FALSE(context.GetUIntParam("linelength", u));
    EXPECT_FALSE(context.GetStringParam("linelength", s));
  }
}

// The scanner reads what the C library reads, except the forms it leaves
// out on purpose.
TEST(ActingCommandNumbers, TheScannerAgreesWithStrtofOnDecimals) {
  for (const char* text : {"0", "1", "-2.5", "+.5", "3.", "1e5", "-7.25E-3", "12abc", "1e", "1e+", "  4", "0.1",
                           "123456789012345678901234567890", "1e40", "1e-50", "3.14159265358979", "00012.5000"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ScanActingFloat(text), std::strtof(text, nullptr));
  }
  for (const char* text : {"inf", "-INF", "nan", "0x10", "x1", "", "-", "."}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ScanActingFloat(text), 0.0f);
  }
}

// The language layer reads what a silent line's section says through its
// hook: whether it is a silent command, taken whole, with parameters, and
// its length.
TEST_F(ActingCommands, SilentLineLengthsReachTheLanguageLayer) {
  GameEngine::SetupPreferences();
  const auto& parse = GetLanguageHooks().parseLineLength;
  ASSERT_TRUE(parse);
  struct Case {
    const char* section;
    const char* speaker;
    bool silent, accepted, params;
    float length;
  };
  const Case cases[] = {
      {"s 2.5", "", true, true, true, 2.5f},      {"silent 2.5", "Ann", true, true, true, 2.5f},
      {"s", "", true, true, false, 0.0f},         {"silent", "Ann", true, true, false, 0.0f},
      {"s 0", "", true, true, true, 0.0f},        {"s -1", "", true, true, true, -1.0f},
      {"pause 3", "", false, true, true, 0.0f},   {"very happy", "Ann", false, true, true, 0.0f},
      {"look at", "", false, false, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    const ActingLineLength got = parse(String(c.section), String(c.speaker));
    EXPECT_EQ(got.mbSilent, c.silent);
    EXPECT_EQ(got.mbAccepted, c.accepted);
    EXPECT_EQ(got.mbHasParams, c.params);
    EXPECT_EQ(got.mLineLength, c.length);
  }
}

// The context as the dialog code stores it: its described members in
// order, written and read back whole inside a command sequence; the
// reference slot is the process's own and stays out.
TEST_F(ActingCommands, ContextsStoreTheirDescribedMembers) {
  EXPECT_EQ(metatest::MemberNames(GetMetaClassDescription<ActingCommandSequence::Context>()),
            "mParams mActor mMode mType mbValid mDialogInt mDialogFloat mStartFraction ");
  ActingCommandSequence written;
  written.mContexts.Append(ActingCommandSequence::Context(String("Ann look at Big Ann"), String("Ann")));
  written.mContexts.Append(ActingCommandSequence::Context(String("pause 2"), String("Ann")));
  written.mContexts[1].mDialogInt = 7;
  written.mContexts[1].mDialogFloat = 0.5f;
  written.mContexts[1].mStartFraction = 0.25f;
  written.mContexts[1].mpDialogRef = &written;

  ActingCommandSequence read;
  EXPECT_EQ(metatest::ReadRoot(metatest::WriteRoot(written), read).mResult, eMetaOpDone);
  ASSERT_EQ(read.mContexts.mSize, 2);
  for (int32_t i = 0; i < 2; ++i) {
    const ActingCommandSequence::Context &a = written.mContexts[i], &b = read.mContexts[i];
    EXPECT_EQ(CommandParams(b), CommandParams(a));
    EXPECT_EQ(b.mActor, a.mActor);
    EXPECT_EQ(b.mMode, a.mMode);
    EXPECT_EQ(b.mType, a.mType);
    EXPECT_EQ(b.mbValid, a.mbValid);
    EXPECT_EQ(b.mDialogInt, a.mDialogInt);
    EXPECT_EQ(b.mDialogFloat, a.mDialogFloat);
    EXPECT_EQ(b.mStartFraction, a.mStartFraction);
    EXPECT_EQ(b.mpDialogRef, nullptr);
  }
  EXPECT_EQ(CommandParams(read.mContexts[0]), "looktarget=ANN;");
  EXPECT_EQ(read.mContexts[1].mType, ActingCommandSequence::Context::eTypePause);
}
