// The "dlg" script functions that run, stop and wait for dialogs, through a
// real script state and the dialog manager, over "dlgcalls.dlog" (written
// by dlgtool from data/dlgcalls.txt): its chain "main-chain" in the folder
// "Main" runs start -> text -> hold (a wait that never ends) -> end (a
// marker); the choices node "ask" has the choice "yes" heading the chain
// "yes-text". Each object's id is the Symbol of "dlgcalls.dlog/<name>".
// The queries read "dlgquery.dlog" (data/dlgquery.txt).
#include "DlgScriptTestKit.h"
#include "language/LanguageDB.h"
#include "language/LanguageRes.h"

#include <string>
#include <vector>

namespace {

using dlgscripttest::DlgScriptFunctionTest;

// The "dlg_id: " text of an object of the test dialog.
std::string DlgCallsIdText(const char* name) { return dlgscripttest::DlgIdText("dlgcalls", name); }

// DlgRun's object references: ids and names of nodes and children, found
// or not, and the dialog named with and without its extension or by its
// resource table. A run that starts at "hold" (or reaches it) is still
// running after a frame; one that starts at "end" is over.
TEST_F(DlgScriptFunctionTest, RunStartsAtTheNamedNodeOrChild) {
  ASSERT_EQ(Run("dlgTable = nil"), "");
  ASSERT_NE(ScriptManager::PushHandle(L, Handle<Dlg>(String("dlgcalls.dlog"))), 0);
  lua_setglobal(L, "dlgTable");
  struct Case {
    std::string call;
    bool starts;
    bool runningAfterFrame;
  };
  const std::vector<Case> cases = {
      {"DlgRun('dlgcalls', '" + DlgCallsIdText("hold") + "')", true, true},
      {"DlgRun('dlgcalls', '" + DlgCallsIdText("end") + "')", true, false},
      // Upper case is no id prefix: a name no object has.
      {"DlgRun('dlgcalls', 'DLG_ID: " + DlgCallsIdText("hold").substr(8) + "')", false, false},
      {"DlgRun('dlgcalls', 'start')", true, true},
      {"DlgRun('dlgcalls.dlog', 'HOLD')", true, true},
      {"DlgRun(dlgTable, 'hold')", true, true},
      // A node's child by name and by id: its chain runs (a text, then the
      // end of the chain).
      {"DlgRun('dlgcalls', 'yes')", true, false},
      {"DlgRun('dlgcalls', '" + DlgCallsIdText("yes") + "')", true, false},
      // A folder's child is not found by name, and by id it names no node.
      {"DlgRun('dlgcalls', 'main-chain')", false, false},
      {"DlgRun('dlgcalls', '" + DlgCallsIdText("main-chain") + "')", false, false},
      {"DlgRun('dlgcalls', 'nosuch')", false, false},
      {"DlgRun('nosuch', 'hold')", false, false},
      {"DlgRun('dlgcalls')", false, false},
      {"DlgRun('dlgcalls', {})", false, false},
      {"DlgRun({}, 'hold')", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    ASSERT_EQ(Run("id = " + c.call), "");
    const int id = std::stoi(Eval("id"));
    if (!c.starts) {
      EXPECT_EQ(id, -1);
      continue;
    }
    EXPECT_GT(id, 0);
    EXPECT_EQ(Eval("DlgIsRunning(id)"), "true");
    Frame();
    EXPECT_EQ(Eval("DlgIsRunning(id)"), c.runningAfterFrame ? "true" : "false");
    ASSERT_EQ(Run("DlgStop(id)"), "");
    EXPECT_EQ(Eval("DlgIsRunning(id)"), "false");
  }
}

// Two nodes under one name: the run starts at the one registered first.
TEST_F(DlgScriptFunctionTest, RunTakesTheFirstNodeOfASharedName) {
  Handle<Dlg> dlg(String("dlgcalls.dlog"));
  ASSERT_NE(dlg.GetObject(), nullptr);
  Dlg& object = *dlg.GetObject();
  DlgNode* hold = object.FindNodeByName(Symbol("hold"));
  DlgNode* end = object.FindNodeByName(Symbol("end"));
  ASSERT_TRUE(hold && end);
  for (bool holdFirst : {true, false}) {
    SCOPED_TRACE(holdFirst ? "hold first" : "end first");
    DCArray<Ptr<DlgNode>>& shared = object.mNodesByName[DlgObjID(Symbol("twin"))];
    shared.Clear();
    shared.Append(Ptr<DlgNode>(holdFirst ? hold : end));
    shared.Append(Ptr<DlgNode>(holdFirst ? end : hold));
    ASSERT_EQ(Run("id = DlgRun('dlgcalls', 'twin')"), "");
    Frame();
    EXPECT_EQ(Eval("DlgIsRunning(id)"), holdFirst ? "true" : "false");
    ASSERT_EQ(Run("DlgStop(id)"), "");
  }
  object.mNodesByName.erase(DlgObjID(Symbol("twin")));
}

// Waiting: DlgRunAndWait returns nothing, and its thread goes on once the
// run has ended, at once, inside the run's end (still running, before the
// dialog-end callbacks); DlgWait on an id that names no instance returns
// at once;
// DlgStop wakes the waiting threads unless asked (with exactly two
// arguments) not to call the end callbacks.
TEST_F(DlgScriptFunctionTest, WaitsEndWithTheRunOrItsStop) {
  // Waits yield only once start-up has made the scratch buffer.
  { TempBuffer dlgScratch(16); }
  ASSERT_TRUE(ThreadTempBuffer::IsAllocated());
  ASSERT_EQ(Run("ThreadStart(function() results = select('#', DlgRunAndWait('dlgcalls', 'end')) ended = true end)"),
            "");
  EXPECT_EQ(Eval("ended"), "nil");
  Frame();
  Frame();
  EXPECT_EQ(Eval("ended"), "true");
  EXPECT_EQ(Eval("results"), "0");

  ASSERT_EQ(Run("order = {} function OnEnd() order[#order + 1] = 'end' end DlgAddCallbackDialogEnd('OnEnd')"), "");
  ASSERT_EQ(Run("ThreadStart(function() local id = DlgRun('dlgcalls', 'end') DlgWait(id) "
                "order[#order + 1] = 'woke, running ' .. tostring(DlgIsRunning(id)) end)"),
            "");
  Frame();
  EXPECT_EQ(Eval("table.concat(order, ', ')"), "woke, running true, end");

  ASSERT_EQ(Run("ThreadStart(function() DlgWait(12345) unknown = true end)"), "");
  EXPECT_EQ(Eval("unknown"), "true");

  struct Case {
    const char* stop;
    bool wakes;
  };
  for (const Case& c : {Case{"DlgStop(id)", true}, Case{"DlgStop(id, false)", false}, Case{"DlgStop(id, true)", true},
                        Case{"DlgStop(id, false, 1)", true}, Case{"DlgStop(id, nil)", false}}) {
    SCOPED_TRACE(c.stop);
    ASSERT_EQ(Run("woke = false id = DlgRun('dlgcalls', 'hold')"), "");
    ASSERT_EQ(Run("ThreadStart(function() DlgWait(id) woke = true end)"), "");
    Frame();
    EXPECT_EQ(Eval("woke"), "false");
    ASSERT_EQ(Run(c.stop), "");
    EXPECT_EQ(Eval("DlgIsRunning(id)"), "false");
    Frame();
    EXPECT_EQ(Eval("woke"), c.wakes ? "true" : "false");
  }
}

// Pause keeps the instance in the set; ids that are not numbers name no
// instance; a run stopped after its node completes ends with it.
TEST_F(DlgScriptFunctionTest, PauseResumeAndOddIds) {
  ASSERT_EQ(Run("id = DlgRun('dlgcalls', 'hold')"), "");
  ASSERT_EQ(Run("DlgPause(id)"), "");
  Frame();
  EXPECT_EQ(Eval("DlgIsRunning(id)"), "true");
  EXPECT_EQ(Eval("DlgIsRunning(id + 0.75)"), "true"); // truncated
  ASSERT_EQ(Run("DlgResume(id)"), "");
  Frame();
  EXPECT_EQ(Eval("DlgIsRunning(id)"), "true");
  for (const char* odd : {"nil", "'x'", "{}", "0/0", "2^31", "-1"})
    EXPECT_EQ(Eval(std::string("DlgIsRunning(") + odd + ")"), "false") << odd;
  for (const char* call : {"DlgPause('x')", "DlgResume(-1)", "DlgStopAfterNodeCompletes(99)", "DlgStop(0/0)"})
    EXPECT_EQ(Run(call), "") << call;
  EXPECT_EQ(Eval("DlgIsRunning(id)"), "true");
  ASSERT_EQ(Run("DlgStop(id)"), "");
}

// The switches and the remap, which need no running dialog.
TEST_F(DlgScriptFunctionTest, SwitchesAndTheExchangeChoreAgentRemap) {
  auto remapText = [] {
    std::string out;
    for (const auto& [from, to] : DlgNodeExchange::GetChoreAgentRemap())
      out += std::string(from.c_str()) + ">" + to.c_str() + " ";
    return out;
  };
  struct Case {
    const char* call;
    const char* remap;
  };
  for (const Case& c :
       {Case{"DlgSetExchangeChoreAgentRemap('a', 'b', 'c', 'd')", "a>b c>d "},
        Case{"DlgSetExchangeChoreAgentRemap('a', 'b', 'a', 'c')", "a>c "},
        Case{"DlgSetExchangeChoreAgentRemap('x', 'y', 'z')", ""},
        Case{"DlgSetExchangeChoreAgentRemap('x', 'y')", "x>y "}, Case{"DlgSetExchangeChoreAgentRemap()", ""},
        Case{"DlgSetExchangeChoreAgentRemap(1, {}, 'k', nil)", "1> k> "},
        Case{"DlgClearExchangeChoreAgentRemap()", ""}}) {
    DlgNodeExchange::GetChoreAgentRemap()["old"] = String("entry");
    ASSERT_EQ(Run(c.call), "") << c.call;
    EXPECT_EQ(remapText(), c.remap) << c.call;
  }

  EXPECT_EQ(Eval("DlgIs20SystemEnabled()"), "true");
  EXPECT_EQ(Eval("select('#', DlgSetTrace(1, 'x', {}))"), "0");
  EXPECT_EQ(lua_gettop(L), 0);

  ASSERT_EQ(Run("DlgSetScriptNodeBlockingDefault(1)"), "");
  EXPECT_TRUE(GetScriptNodeBlockingDefault());
  ASSERT_EQ(Run("DlgSetScriptNodeBlockingDefault()"), "");
  EXPECT_FALSE(GetScriptNodeBlockingDefault());

  EXPECT_EQ(DlgManager::GetManager()->muBehaviorFlags & 1u, 0u);
  ASSERT_EQ(Run("DlgSetBehaviorAllowEndlessLangAliasChain()"), "");
  EXPECT_EQ(DlgManager::GetManager()->muBehaviorFlags & 1u, 1u);

  Handle<PropertySet> state = DlgManager::GetStateProps();
  ASSERT_NE(state.GetObject(), nullptr);
  const int one = 1;
  state.GetObject()->SetKeyValue(Symbol("seen"), &one, true);
  ASSERT_EQ(Run("DlgClearRuntimeState()"), "");
  EXPECT_FALSE(state.GetObject()->ExistKey(Symbol("seen"), false));
}

// Without a manager the functions that need one return nothing; the rest
// work.
TEST_F(DlgScriptFunctionTest, WithoutAManagerOnlyTheSwitchesWork) {
  DlgManager::Shutdown();
  ResetDialogSystemVersionCache();
  for (const char* call : {"DlgRun('dlgcalls', 'hold')", "DlgIsRunning(1)", "DlgWait(1)", "DlgStop(1)", "DlgPause(1)",
                           "DlgResume(1)", "DlgStopAfterNodeCompletes(1)", "DlgSetBehaviorAllowEndlessLangAliasChain()",
                           "DlgRunAndWait('dlgcalls', 'hold')"})
    EXPECT_EQ(Eval(std::string("select('#', ") + call + ")"), "0") << call;
  EXPECT_EQ(Eval("DlgIs20SystemEnabled()"), "false");
  ASSERT_EQ(Run("DlgSetExchangeChoreAgentRemap('a', 'b')"), "");
  EXPECT_EQ(DlgNodeExchange::GetChoreAgentRemap().size(), 1u);
  mConsole.Clear();
  ASSERT_EQ(Run("DlgEnable20System() DlgEnable20System()"), "");
  EXPECT_EQ(Eval("DlgIs20SystemEnabled()"), "true");
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"Dialog 2.0 Enabled\n"});
  EXPECT_EQ(DlgManager::GetManager(), nullptr);
}

// The node reference table: the id's text, then the dialog's resource
// table, which DlgRun takes back as its dialog.
TEST_F(DlgScriptFunctionTest, NodeReferenceTableRoundTrips) {
  PushDlgNodeRef(L, DlgObjID(Symbol("dlgcalls.dlog/hold")), Handle<Dlg>(String("dlgcalls.dlog")));
  lua_setglobal(L, "ref");
  EXPECT_EQ(Eval("ref['Node ID']"), DlgCallsIdText("hold"));
  ASSERT_EQ(Run("id = DlgRun(ref.Dlog, ref['Node ID'])"), "");
  EXPECT_GT(std::stoi(Eval("id")), 0);
  ASSERT_EQ(Run("DlgStop(id)"), "");
  PushDlgNodeRef(L, DlgObjID(Symbol("x")), Handle<Dlg>());
  lua_setglobal(L, "ref");
  EXPECT_EQ(Eval("ref.Dlog"), "nil");
  EXPECT_EQ(lua_gettop(L), 0);
}

// ---------------------------------------------------------------- queries

// Every object name of "dlgquery.dlog" (data/dlgquery.txt).
const std::vector<std::string>& DlgQueryNames() {
  static const std::vector<std::string> sNames = {"start",    "text",    "hold",  "end",  "ask",        "yes",
                                                  "yes-text", "yes-end", "after", "talk", "main-chain", "side-chain"};
  return sNames;
}

std::string DlgQueryIdText(const std::string& name) {
  return "dlg_id: " + std::to_string(Symbol(("dlgquery.dlog/" + name).c_str()).GetCRC());
}

class DlgQueryFunctionTest : public DlgScriptFunctionTest {
protected:
  void SetUp() override {
    DlgScriptFunctionTest::SetUp();
    ASSERT_NE(Query().GetObject(), nullptr);
    // One text per call: how many values, then each; a node reference as
    // "ref:" and its id, a list as {...}. Ids come back as names.
    ASSERT_EQ(Run(R"(
function show(...)
  local out = {}
  local function one(v)
    if type(v) ~= 'table' then return tostring(v) end
    if v['Node ID'] then return 'ref:' .. v['Node ID'] .. (type(v.Dlog) == 'table' and '' or '/no dialog') end
    local items = {}
    for _, x in ipairs(v) do items[#items + 1] = one(x) end
    return '{' .. table.concat(items, ',') .. '}'
  end
  for i = 1, select('#', ...) do out[#out + 1] = one((select(i, ...))) end
  return select('#', ...) .. ':' .. table.concat(out, ' ')
end)"),
              "");
  }
  Handle<Dlg> Query() { return Handle<Dlg>(String("dlgquery.dlog")); }
  DlgNode* QueryNode(const char* name) { return Query().GetObject()->FindNodeByName(Symbol(name)); }
  // The call's values through show(), the dialog's ids as their names.
  std::string Show(const std::string& call) {
    std::string text = Eval("show(" + call + ")");
    for (const std::string& name : DlgQueryNames()) {
      const std::string id = DlgQueryIdText(name);
      for (size_t at = text.find(id); at != std::string::npos; at = text.find(id)) text.replace(at, id.size(), name);
    }
    return text;
  }
  // A call's text with "<name>" standing for that object's id text.
  static std::string WithIds(std::string call) {
    for (const std::string& name : DlgQueryNames()) {
      const std::string mark = "<" + name + ">";
      for (size_t at = call.find(mark); at != std::string::npos; at = call.find(mark))
        call.replace(at, mark.size(), DlgQueryIdText(name));
    }
    return call;
  }
  // The execution count the global dialog state holds for the object.
  int Executions(const char* name) {
    const Ptr<DlgContext> state = new DlgContext(Query(), DlgContext::kModeRun, nullptr, nullptr);
    return state->GetExecutionCount(DlgObjID(Symbol((std::string("dlgquery.dlog/") + name).c_str())));
  }
};

// The resource queries, the look-aheads and the editing functions over one
// dialog, as a table of calls and what show() makes of their values.
TEST_F(DlgQueryFunctionTest, QueriesAnswerFromTheDialog) {
  DlgNode* text = QueryNode("text");
  ASSERT_NE(text, nullptr);
  const String calm("calm");
  text->mDlgObjectProps.GetProps(1)->SetKeyValue<String>(Symbol("Mood"), &calm, true);
  QueryNode("after")->mVisCond.mScriptVisCond = "false";
  struct Case {
    const char* call;
    const char* shown;
  } cases[] = {
      {"DlgGetNodeName('dlgquery', 'text')", "0:"},
      {"DlgGetNodeName()", "0:"},
      {"DlgGetTextNodeText('dlgquery', 'text')", "1:Hello there."},
      {"DlgGetTextNodeText('dlgquery', 'talk')", "1:"},
      {"DlgGetTextNodeText('dlgquery', 'yes')", "1:"},
      {"DlgGetTextNodeText('nosuch', 'text')", "1:"},
      {"DlgGetExchangeNodeSpeakerNames('dlgquery', 'talk')", "1:{Alice,Bob}"},
      {"DlgGetExchangeNodeSpeakerNames('dlgquery', 'text')", "1:{}"},
      {"DlgGetExchangeNodeSpeakerNames('dlgquery', 'side-chain')", "1:{}"},
      // No line of the exchange is voiced yet: the empty table, then nil.
      {"DlgGetExchangeNodeSpeakers('dlgquery', 'talk')", "2:{} nil"},
      {"DlgGetExchangeNodeSpeakers('dlgquery', 'text')", "1:nil"},
      {"DlgNodeGetNextNode('dlgquery', 'text')", "1:ref:hold"},
      {"DlgNodeGetNextNode('dlgquery', 'end')", "1:nil"},
      {"DlgNodeGetNextNode('dlgquery', '<main-chain>')", "1:ref:start"},
      {"DlgNodeGetNextNode('dlgquery', 'yes')", "1:ref:yes-text"},
      {"DlgNodeGetNextNode('nosuch', 'text')", "1:nil"},
      {"DlgGetChainHeadNodes('dlgquery')", "1:{start,talk}"},
      {"DlgGetChainHeadNodes('dlgquery', 'SIDE')", "1:{talk}"},
      {"DlgGetChainHeadNodes('dlgquery', 'none')", "1:{}"},
      {"DlgGetChainHeadNodes('nosuch')", "0:"},
      {"DlgGetObjUserPropsValue('dlgquery', 'text', 'Mood')", "1:calm"},
      {"DlgGetObjUserPropsValue('dlgquery', 'text', 'Other')", "1:nil"},
      {"DlgGetObjUserPropsValue('dlgquery', 'hold', 'Mood')", "1:nil"},
      {"DlgGetObjUserPropsValue('dlgquery', 'nosuch', 'Mood')", "1:nil"},
      {"DlgIsObjVisible('dlgquery', 'text')", "1:true"},
      {"DlgIsObjVisible('dlgquery', 'after')", "1:false"},
      {"DlgIsObjVisible('dlgquery', '<main-chain>')", "1:false"},
      {"DlgIsObjVisible('dlgquery', 'nosuch')", "1:false"},
      {"DlgIsObjVisible('dlgquery', 'yes')", "1:true"},
      {"DlgIsObjVisible('dlgquery', 'seq-elem')", "1:true"},
      {"DlgIsObjVisible('dlgquery', 'par-elem')", "1:true"},
      {"DlgEvaluateToNode('dlgquery', 'yes', 'marker')", "1:ref:yes-end"},
      {"DlgEvaluateToNode('dlgquery', 'yes-text', 'MARKER')", "1:ref:yes-end"},
      {"DlgEvaluateToNode('dlgquery', 'yes-text', 'exchange')", "1:nil"},
      {"DlgEvaluateToNode('dlgquery', 'yes-text', 'bogus')", "1:nil"},
      {"DlgEvaluateToNode('dlgquery', '<main-chain>', 'start')", "1:nil"},
      {"DlgCollectNodesOfType('dlgquery', 'yes', 'marker')", "1:{ref:yes-end}"},
      {"DlgCollectNodesOfType('dlgquery', 'yes', 'text')", "1:{ref:yes-text}"},
      {"DlgCollectNodesOfType('dlgquery', 'yes', 'bogus')", "1:nil"},
      {"DlgCollectNodesOfType('dlgquery', '<main-chain>', 'start')", "1:nil"},
      {"DlgObjectLeadsToUnplayedNode('marker', 'dlgquery', 'yes-text', 0)", "1:true"},
      {"DlgObjectLeadsToUnplayedNode('marker', 'dlgquery', 'yes', 0.4)", "1:true"},
      {"DlgObjectLeadsToUnplayedNode('marker', 'dlgquery', 'yes-text', -1)", "1:false"},
      {"DlgObjectLeadsToUnplayedNode('bogus', 'dlgquery', 'yes-text', 0)", "1:false"},
      {"DlgObjectLeadsToUnplayedNode('exchange', 'dlgquery', 'yes-text', 0)", "1:false"},
      {"DlgObjectLeadsToUnplayedNode('start', 'dlgquery', '<main-chain>', 0)", "1:false"},
      // The editing functions change nothing and answer false or nil.
      {"DlgSetNodeName('dlgquery', 'text', 'renamed')", "1:false"},
      {"DlgGetTextNodeText('dlgquery', 'renamed')", "1:"},
      {"DlgTextNodeSetText('dlgquery', 'text', 'Changed.')", "1:nil"},
      {"DlgGetTextNodeText('dlgquery', 'text')", "1:Hello there."},
      {"DlgSetObjUserPropsValue('dlgquery', 'text', 'Mood', 'angry')", "1:false"},
      {"DlgGetObjUserPropsValue('dlgquery', 'text', 'Mood')", "1:calm"},
      {"DlgAddNode('dlgquery', 'text', 'new', 'hold')", "1:nil"},
      {"DlgInsertNode('dlgquery', 'text', 'text')", "1:nil"},
      {"DlgSetJumpData('dlgquery', 'text', 'a', 'b')", "1:false"},
      {"DlgSetChore('dlgquery', 'text', 'a.chore')", "1:false"},
      {"DlgNodeSetBoolRuleVisibility('dlgquery', 'text', 'a', 'b', true)", "1:false"},
      {"DlgNodeSetIntRuleVisibility('dlgquery', 'text', 'a', 'b', 3)", "1:false"},
      {"DlgNodeSetFloatRuleVisibility('dlgquery', 'text', 'a', 'b', 0.5)", "1:false"},
      {"DlgSetScriptText('dlgquery', 'text', 'x')", "1:false"},
      {"DlgAddExchangeText('dlgquery', 'talk', 'Bob', 'More.')", "1:false"},
      {"DlgSetTimeCondition('dlgquery', 'hold', 2)", "1:false"},
      {"DlgSetSequenceNodeData('dlgquery', 'text', 'a', 'b')", "1:false"},
      {"DlgSetNodeName()", "1:false"},
      {"DlgGetExchangeNodeSpeakerNames('dlgquery', 'talk')", "1:{Alice,Bob}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(WithIds(c.call)), c.shown) << c.call;
  EXPECT_EQ(Query().GetObject()->FindNodeByName(Symbol("renamed")), nullptr);
  EXPECT_EQ(lua_gettop(L), 0);
}

// Speakers of voiced lines only, one per line in entry order; a silent
// line is left out even when voiced.
TEST_F(DlgQueryFunctionTest, ExchangeSpeakersListVoicedLinesThatAreNotSilent) {
  auto* talk = dynamic_cast<DlgNodeExchange*>(QueryNode("talk"));
  ASSERT_NE(talk, nullptr);
  DCArray<int32_t> lines;
  ASSERT_EQ(talk->GetEntryIndices(DlgNodeExchange::Entry::eLine, lines), 3);
  const uint32_t flags[3] = {LanguageRes::eIsVoiced, LanguageRes::eIsVoiced,
                             LanguageRes::eIsVoiced | LanguageRes::eIsSilent};
  for (int i = 0; i < 3; ++i) {
    LanguageDB* db = nullptr;
    LanguageRes* entry = LanguageDB::FindLanguageResGlobal(talk->GetLine(lines[i])->mLangResProxy.mID, &db, true);
    ASSERT_NE(entry, nullptr) << i;
    entry->mFlags.mFlags = int32_t(flags[i]);
  }
  EXPECT_EQ(Show("DlgGetExchangeNodeSpeakers('dlgquery', 'talk')"), "1:{Bob,Alice}");
  EXPECT_EQ(Show("DlgGetExchangeNodeSpeakerNames('dlgquery', 'talk')"), "1:{Alice,Bob}");
}

// The record flag makes the walk count executions as a run would.
TEST_F(DlgQueryFunctionTest, EvaluateToNodeRecordsOnlyWhenAsked) {
  const int before = Executions("yes-text");
  EXPECT_EQ(Show("DlgEvaluateToNode('dlgquery', 'yes-text', 'marker', false)"), "1:ref:yes-end");
  EXPECT_EQ(Executions("yes-text"), before);
  EXPECT_EQ(Show("DlgEvaluateToNode('dlgquery', 'yes-text', 'marker', true)"), "1:ref:yes-end");
  EXPECT_EQ(Executions("yes-text"), before + 1);
  EXPECT_EQ(Show("DlgCollectNodesOfType('dlgquery', 'yes-text', 'marker', 1)"), "1:{ref:yes-end}");
  EXPECT_EQ(Executions("yes-text"), before + 2);
  // Once the marker has run, it is played.
  EXPECT_EQ(Show("DlgObjectLeadsToUnplayedNode('marker', 'dlgquery', 'yes-text', 0)"), "1:false");
}

// A run's node and dialog, which DlgRun takes back; the controller of a
// run at a node that plays none and at an exchange; unknown ids.
TEST_F(DlgQueryFunctionTest, RunningQueriesReportTheActiveNode) {
  ASSERT_EQ(Run("id = DlgRun('dlgquery', 'start')"), "");
  Frame();
  EXPECT_EQ(Show("DlgGetCurrentNode(id)"), "1:hold");
  EXPECT_EQ(Eval("type(DlgGetCurrentDialog(id))"), "table");
  ASSERT_EQ(Run("again = DlgRun(DlgGetCurrentDialog(id), DlgGetCurrentNode(id))"), "");
  EXPECT_GT(std::stoi(Eval("again")), 0);
  Frame();
  EXPECT_EQ(Show("DlgGetCurrentNode(again)"), "1:hold");
  EXPECT_EQ(Show("DlgGetCurPlaybackController(id)"), "1:nil");
  // An exchange without a chore plays its generated one in a controller.
  ASSERT_EQ(Run("talk = DlgRun('dlgquery', 'talk')"), "");
  Frame();
  EXPECT_EQ(Show("DlgGetCurrentNode(talk)"), "1:talk");
  EXPECT_EQ(Eval("type(DlgGetCurPlaybackController(talk))"), "table");
  ASSERT_EQ(Run("DlgStop(talk)"), "");
  ASSERT_EQ(Run("DlgStop(id) DlgStop(again)"), "");
  for (const char* call : {"DlgGetCurrentNode(id)", "DlgGetCurrentDialog(id)", "DlgGetCurPlaybackController(id)",
                           "DlgGetCurrentNode('x')", "DlgGetCurrentDialog()"})
    EXPECT_EQ(Show(call), "1:nil") << call;
}

// Without a manager the run queries and the look-aheads give their empty
// results; the resource queries still answer.
TEST_F(DlgQueryFunctionTest, WithoutAManagerTheLookAheadsFindNothing) {
  DlgManager::Shutdown();
  ResetDialogSystemVersionCache();
  struct Case {
    const char* call;
    const char* shown;
  } cases[] = {
      {"DlgGetCurrentNode(1)", "1:nil"},
      {"DlgIsObjVisible('dlgquery', 'text')", "1:false"},
      {"DlgEvaluateToNode('dlgquery', 'yes', 'marker')", "1:nil"},
      {"DlgCollectNodesOfType('dlgquery', 'yes', 'marker')", "1:nil"},
      {"DlgObjectLeadsToUnplayedNode('marker', 'dlgquery', 'yes-text', 0)", "1:false"},
      {"DlgNodeGetNextNode('dlgquery', 'text')", "1:ref:hold"},
      {"DlgGetTextNodeText('dlgquery', 'text')", "1:Hello there."},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(c.call), c.shown) << c.call;
}

// DlgAddNode reads no object, so it leaves an unloaded dialog unloaded;
// DlgInsertNode looks its object up, which loads the dialog.
TEST_F(DlgQueryFunctionTest, OnlyTheEditingFunctionsThatLookUpAnObjectLoadTheDialog) {
  Handle<Dlg> calls(String("dlgcalls.dlog"));
  ASSERT_FALSE(calls.IsLoaded());
  EXPECT_EQ(Show("DlgAddNode('dlgcalls', 'a', 'b', 'c')"), "1:nil");
  EXPECT_FALSE(calls.IsLoaded());
  EXPECT_EQ(Show("DlgInsertNode('dlgcalls', 'hold', 'c')"), "1:nil");
  EXPECT_TRUE(calls.IsLoaded());
}

} // namespace
