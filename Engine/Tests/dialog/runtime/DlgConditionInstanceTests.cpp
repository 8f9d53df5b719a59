// Condition instances: visibility (rule, died off, script, each script's
// results taken from the reference interpreter running the same chunk),
// timed conditions on a fake clock under the time scales, input
// conditions and condition sets.
#include "DlgRuntimeTestKit.h"
#include "Platform/Time/Clock.h"
#include "core/Timer.h"
#include "meta/IntrinsicMeta.h"
#include "scene/GameLogic.h"
#include "scene/Scene.h"
#include "support/TestSupport.h"

#include <cctype>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using dlgrttest::DlgRuntimeTest;

class DlgConditions : public DlgRuntimeTest {
protected:
  void SetUp() override {
    DlgRuntimeTest::SetUp();
    RegisterIntrinsicMetaOperations();
    RegisterIntrinsicArithmetic();
    GameLogic::Initialize();
    const int five = 5;
    GameLogic::GetPropertySet()->GetObject()->SetKeyValue<int>(Symbol("n"), &five, true);
  }
  void TearDown() override {
    plat::SetClockSource(nullptr);
    FrameClock::ResetForTesting();
    CycleTimer::ResetForTesting();
    GameLogic::Shutdown();
    DlgRuntimeTest::TearDown();
  }
  // A rule whose one condition compares the game-logic key "n" with value.
  static void DlgCondRuleOn(Rule& rule, int value) {
    rule.SetRuntimeProps(*GameLogic::GetPropertySet());
    LogicGroup::LogicItem& item = rule.mConditions.mItems["a"];
    item.mName = LogicGroup::GameLogicItemName();
    item.SetKeyValue(Symbol("n"), &value, true);
  }
  // Advances the fake counters together (one tick a nanosecond), so the
  // cycle timer's calibration reads 1e-9 seconds a cycle.
  void DlgCondClockStart() {
    plat::SetClockSource(&mClock);
    CycleTimer::ResetForTesting();
    mClock.mTimeStampCounter = 1000;
    mClock.mPerformanceCounter = 1000;
    CycleTimer::Calibrate();
  }
  void DlgCondAdvance(double seconds) {
    const uint64_t ticks = uint64_t(seconds * 1e9 + 0.5);
    mClock.mTimeStampCounter += ticks;
    mClock.mPerformanceCounter += ticks;
  }
  // Real seconds until the instance first passes, evaluated every 0.1 s;
  // -1 when it has not passed by limit.
  double DlgCondFirstPass(DlgConditionInstance& instance, double limit) {
    for (int step = 1; step * 0.1 <= limit + 1e-9; ++step) {
      DlgCondAdvance(0.1);
      if (instance.Evaluate(nullptr)) return step * 0.1;
    }
    return -1.0;
  }

  plat::FakeClockSource mClock;
};

// Runs each chunk in the reference interpreter (x = 1) and answers each
// one's results as tostring texts, tab-separated; "FAILED" when it does
// not compile.
std::vector<std::string> DlgCondReferenceResults(const std::vector<std::string>& chunks) {
  const std::string program =
      "x = 1\n"
      "ran = 0\n"
      "local function pack(...) return select('#', ...), {...} end\n"
      "for line in io.lines() do\n"
      "  local chunk = line:gsub('..', function(h) return string.char(tonumber(h, 16)) end)\n"
      "  local f = loadstring(chunk)\n"
      "  if not f then print('FAILED') else\n"
      "    local n, r = pack(f())\n"
      "    local out = {}\n"
      "    for i = 1, n do out[i] = tostring(r[i]) end\n"
      "    print(table.concat(out, '\\t'))\n"
      "  end\n"
      "end\n";
  testsupport::TempDir dir;
  const std::string path = dir.Path() + "/oracle.lua";
  std::ofstream(path) << program;
  std::string input;
  for (const std::string& chunk : chunks) input += testsupport::Hex(chunk) + "\n";
  const auto run = testsupport::Run({"/usr/bin/lua5.1", path}, {}, input);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  std::vector<std::string> lines;
  std::istringstream stream(run.out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool DlgCondHides(const std::string& results) {
  std::istringstream stream(results);
  for (std::string text; std::getline(stream, text, '\t');) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (text == "false" || text == "nil") return true;
  }
  return false;
}

TEST_F(DlgConditions, VisibilityAnswersRuleDiedOffAndScriptInOrder) {
  ASSERT_EQ(Run("x = 1; ran = 0"), "");
  struct Case {
    const char* name;
    const char* script;
    const char* chunk; // what the script runs as; null when it does not run
    int rule;          // 0 none, else the value "n" must equal
    bool visible;
  } cases[] = {
      {"empty conditions", "", nullptr, 0, true},
      {"white space is not run", "  \n\t ", nullptr, 0, true},
      {"an expression is wrapped", "x == 2", "return x == 2\n", 0, false},
      {"a wrapped expression that holds", " x == 1 ", "return x == 1\n", 0, true},
      {"return inside an if runs unchanged", "if x == 2 then return true end", "if x == 2 then return true end", 0,
       true},
      {"NIL hides", "return 'NIL'", "return 'NIL'", 0, false},
      {"False hides", "return 'False'", "return 'False'", 0, false},
      {"0 does not hide", "return 0", "return 0", 0, true},
      {"true then false hides", "return true, false", "return true, false", 0, false},
      {"a compile error does not hide", "return )(", "return )(", 0, true},
      {"a failing rule hides a showing script", "return true", "return true", 6, false},
      {"a failing script hides a passing rule", "return nil", "return nil", 5, false},
      {"a passing rule alone", "", nullptr, 5, true},
      {"the script runs when already hidden", "ran = ran + 1 return true", "ran = ran + 1 return true", 6, false},
  };
  std::vector<std::string> chunks;
  for (const Case& c : cases)
    if (c.chunk) chunks.push_back(c.chunk);
  const std::vector<std::string> reference = DlgCondReferenceResults(chunks);
  ASSERT_EQ(reference.size(), chunks.size());

  size_t chunkIndex = 0;
  Ptr<DlgContext> run = Root();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DlgNodeText node;
    node.mVisCond.mScriptVisCond = String(c.script);
    if (c.rule) DlgCondRuleOn(*node.mVisCond.GetRule(), c.rule);
    Ptr<DlgNodeInstance> instance = Instance<DlgNodeInstanceText>(run, &node);
    Texts();
    EXPECT_EQ(instance->IsVisible(node, run), c.visible);
    if (c.chunk) {
      const std::string& results = reference[chunkIndex++];
      EXPECT_EQ(!DlgCondHides(results) && (!c.rule || c.rule == 5), c.visible) << "reference: " << results;
    }
    const std::vector<std::string> lines = Texts();
    if (std::string(c.script) == "return )(") {
      ASSERT_FALSE(lines.empty());
      EXPECT_NE(lines[0].find("failed to compile."), std::string::npos) << lines[0];
    }
  }
  EXPECT_EQ(Eval("ran"), "1");
}

TEST_F(DlgConditions, AnObjectThatDiesOffStaysHiddenForTheWholeStateSet) {
  DlgNodeText node;
  node.mDlgObjID = DlgObjID(Symbol("dies"));
  node.mVisCond.mbDiesOff = true;
  Ptr<DlgContext> run = Root();
  Ptr<DlgNodeInstance> first = Instance<DlgNodeInstanceText>(run, &node);
  Ptr<DlgNodeInstance> second = Instance<DlgNodeInstanceText>(run, &node);
  EXPECT_TRUE(first->IsVisible(node, run));
  EXPECT_FALSE(first->HasDiedOffState(node, run));
  first->NoteExecuted(node, run);
  EXPECT_TRUE(mState.ExistKey(Symbol("dies").Concat("vis died off"), false));
  EXPECT_FALSE(second->IsVisible(node, run));
  Ptr<DlgContext> later = Root();
  EXPECT_FALSE(Instance<DlgNodeInstanceText>(later, &node)->IsVisible(node, later));
  // Without dies-off, executing leaves no state.
  DlgNodeText plain;
  Ptr<DlgNodeInstance> third = Instance<DlgNodeInstanceText>(run, &plain);
  third->NoteExecuted(plain, run);
  EXPECT_FALSE(third->HasDiedOffState(plain, run));
}

TEST_F(DlgConditions, TimedConditionsCountScaledTimeWhileEvaluated) {
  DlgCondClockStart();
  DlgConditionTime timed;
  timed.mSeconds = 2.0f;
  {
    FrameClock::SetTimeScale(0.5f);
    DlgConditionInstanceTime instance(&timed);
    EXPECT_FALSE(instance.Evaluate(nullptr)) << "made inactive";
    instance.SetActive(true);
    const double at = DlgCondFirstPass(instance, 10.0);
    EXPECT_GT(at, 3.95);
    EXPECT_LT(at, 4.15);
  }
  auto* scene = new Scene();
  mCache.AddCachedObject(String("dlgrt.scene"), scene);
  scene->mTimeScale = 2.0f;
  scene->AddToOpenScenes();
  {
    DlgConditionInstanceTime instance(&timed);
    instance.SetActive(true);
    const double at = DlgCondFirstPass(instance, 10.0);
    EXPECT_GT(at, 1.95);
    EXPECT_LT(at, 2.15);
  }
  scene->RemoveFromOpenScenes();
  FrameClock::SetTimeScale(1.0f);
  {
    // A 10 s pause in the middle delays the pass by 10 s.
    DlgConditionInstanceTime instance(&timed);
    instance.SetActive(true);
    EXPECT_EQ(DlgCondFirstPass(instance, 1.0), -1.0);
    instance.Pause();
    EXPECT_EQ(DlgCondFirstPass(instance, 10.0), -1.0);
    instance.Resume();
    const double at = DlgCondFirstPass(instance, 5.0);
    EXPECT_GT(at, 0.95);
    EXPECT_LT(at, 1.15);
  }
  {
    // Each evaluation reads the clock: time passing between two
    // evaluations in one frame step counts at the second.
    DlgConditionInstanceTime instance(&timed);
    instance.SetActive(true);
    DlgCondAdvance(1.4);
    EXPECT_FALSE(instance.Evaluate(nullptr)) << "1.4 s";
    DlgCondAdvance(0.7);
    EXPECT_TRUE(instance.Evaluate(nullptr)) << "2.1 s";
  }
  {
    DlgConditionTime forever;
    forever.mDurationClass = DlgConditionTime::eIndefinitely;
    DlgConditionInstanceTime instance(&forever);
    instance.SetActive(true);
    EXPECT_EQ(DlgCondFirstPass(instance, 100.0), -1.0);
  }
}

class DlgCondSetInstance : public DlgConditionSetInstance {
public:
  using DlgConditionSetInstance::DlgConditionSetInstance;
  ~DlgCondSetInstance() override = default;
};

TEST_F(DlgConditions, InputsRulesAndSets) {
  DlgConditionSet empty;
  EXPECT_TRUE(DlgCondSetInstance(&empty).Evaluate(nullptr));
  EXPECT_TRUE(DlgCondSetInstance(nullptr).Evaluate(nullptr));

  // One input and a passing rule: passes once the input is received.
  DlgConditionSet set;
  set.Add(new DlgConditionInput());
  auto* rule = new DlgConditionRule();
  DlgCondRuleOn(rule->mRule, 5);
  set.Add(rule);
  int32_t id = 0;
  int32_t staleID = 0;
  {
    DlgCondSetInstance instance(&set);
    ASSERT_EQ(instance.mInstances.size(), 2u);
    ASSERT_TRUE(instance.GetInputInstanceID(id));
    EXPECT_TRUE(Texts().empty());
    EXPECT_FALSE(instance.Evaluate(nullptr));
    DlgConditionInstanceInput::SetInputReceived(id, true);
    EXPECT_TRUE(instance.Evaluate(nullptr));
    instance.mInstances[0]->SetActive(false);
    EXPECT_FALSE(instance.Evaluate(nullptr));
    staleID = id;
  }
  // A destroyed instance's id is ignored.
  DlgConditionInstanceInput::SetInputReceived(staleID, true);
  EXPECT_EQ(DlgConditionInstanceInput::GetReceivedMap().FindValue(staleID), nullptr);

  // A set of one input, asked again and again, sees its flag stored; an
  // instance whose entry went with another instance of its id (the
  // generator started over) answers false.
  {
    DlgConditionSet inputs;
    inputs.Add(new DlgConditionInput());
    DlgCondSetInstance first(&inputs);
    ASSERT_TRUE(first.GetInputInstanceID(id));
    EXPECT_FALSE(first.Evaluate(nullptr));
    EXPECT_FALSE(first.Evaluate(nullptr));
    DlgConditionInstanceInput::SetInputReceived(id, true);
    EXPECT_TRUE(first.Evaluate(nullptr));
    UID::Generator& generator = DlgConditionInstanceInput::GetGenerator();
    const int32_t next = generator.miNextUniqueID;
    generator.miNextUniqueID = id;
    { DlgCondSetInstance twin(&inputs); }
    generator.miNextUniqueID = next;
    EXPECT_FALSE(first.Evaluate(nullptr));
  }

  // A failing rule; two inputs warn and answer the last.
  DlgConditionSet two;
  two.Add(new DlgConditionInput());
  two.Add(new DlgConditionInput());
  auto* failing = new DlgConditionRule();
  DlgCondRuleOn(failing->mRule, 6);
  two.Add(failing);
  DlgCondSetInstance instance(&two);
  for (DlgConditionInstance* input : instance.mInstances)
    if (auto* in = dynamic_cast<DlgConditionInstanceInput*>(input))
      DlgConditionInstanceInput::SetInputReceived(in->miUniqueID, true);
  EXPECT_FALSE(instance.Evaluate(nullptr));
  ASSERT_TRUE(instance.GetInputInstanceID(id));
  EXPECT_EQ(id, static_cast<DlgConditionInstanceInput*>(instance.mInstances[1])->miUniqueID);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Warning, DlgConditionSetInstance has > 1 input instances...\n"});
  // A rule condition that is gone evaluates to false.
  DlgConditionInstanceRule orphan(nullptr);
  EXPECT_FALSE(orphan.Evaluate(nullptr));
}

int gDlgCondTimeMade = 0;

// A set keeps its conditions' order whichever of them it holds in place (its
// first time condition) and each counts its own time; a creator registered
// in place of the time one makes every time instance.
TEST_F(DlgConditions, SetsOfTimeConditions) {
  DlgCondClockStart();
  DlgConditionSet set;
  auto* shortWait = new DlgConditionTime();
  shortWait->mSeconds = 0.2f;
  auto* input = new DlgConditionInput();
  auto* longWait = new DlgConditionTime();
  longWait->mSeconds = 0.45f;
  set.Add(shortWait);
  set.Add(input);
  set.Add(longWait);
  {
    DlgCondSetInstance instance(&set);
    ASSERT_EQ(instance.mInstances.size(), 3u);
    const DlgCondition* order[] = {shortWait, input, longWait};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(instance.mInstances[i]->mpCondition.Get(), order[i]) << i;
    int32_t id = 0;
    ASSERT_TRUE(instance.GetInputInstanceID(id));
    DlgConditionInstanceInput::SetInputReceived(id, true);
    double passed = -1.0;
    for (int step = 1; step <= 10 && passed < 0.0; ++step) {
      DlgCondAdvance(0.1);
      if (instance.Evaluate(nullptr)) passed = step * 0.1;
    }
    EXPECT_NEAR(passed, 0.5, 1e-9);
  }
  gDlgCondTimeMade = 0;
  DlgInstanceFactories::Get().mConditionCreators[GetMetaClassDescription<DlgConditionTime>()] =
      [](DlgCondition& condition) -> DlgConditionInstance* {
    ++gDlgCondTimeMade;
    return new DlgConditionInstanceTime(&condition);
  };
  {
    DlgCondSetInstance instance(&set);
    EXPECT_EQ(instance.mInstances.size(), 3u);
    EXPECT_EQ(gDlgCondTimeMade, 2);
  }
}

} // namespace
