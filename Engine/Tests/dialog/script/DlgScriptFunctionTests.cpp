// The "dlg" script functions that run, stop and wait for dialogs, through a
// real script state and the dialog manager, over "dlgcalls.dlog" (written
// by dlgtool from data/dlgcalls.txt): its chain "main-chain" in the folder
// "Main" runs start -> text -> hold (a wait that never ends) -> end (a
// marker); the choices node "ask" has the choice "yes" heading the chain
// "yes-text". Each object's id is the Symbol of "dlgcalls.dlog/<name>".
#include "DlgScriptTestKit.h"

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
// run has ended; DlgWait on an id that names no instance returns at once;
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

} // namespace
