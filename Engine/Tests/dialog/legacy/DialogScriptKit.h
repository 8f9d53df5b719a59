#pragma once
// The "dialog" script functions under test: the branch-dialog runtime of
// BranchRunKit with a script state holding the dialog and thread functions,
// a frame that also steps the script threads, and "names(t)", a script
// helper that joins a table's values 1..n with "," ("nil" for nil).
#include "BranchRunKit.h"
#include "animation/PlaybackControllerSetup.h"
#include "core/TempBuffer.h"
#include "core/Thread.h"
#include "dialog/legacy/DialogScriptFunctions.h"
#include "dialog/legacy/TimedText.h"
#include "script/ThreadScriptFunctions.h"

#include <string>

namespace dialogscripttest {

class DialogScriptFixture : public branchruntest::BranchRunFixture {
protected:
  void SetUp() override {
    // A controller that ends releases its script object, as in the engine.
    InstallPlaybackControllerHooks();
    RegisterDialogScriptFunctions();
    RegisterThreadScriptFunctions();
    ScriptManager::SetBootScript(String(), false);
    ASSERT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
    // Waits yield only once start-up has made the main thread's scratch
    // buffer.
    InitMainThread();
    { TempBuffer dialogScriptScratch(16); }
    ASSERT_TRUE(ThreadTempBuffer::IsAllocated());
    ASSERT_EQ(Run("function names(t) if t == nil then return 'nil' end "
                  "local out = {} for i = 1, #t do out[i] = tostring(t[i]) end return table.concat(out, ',') end"),
              "");
    mConsole.Clear();
  }
  void TearDown() override {
    // The script callbacks hold references into the state: they go first.
    for (int i = 0; i < DialogUI::kEventCount; ++i) DialogUI::Callbacks(DialogUI::Event(i)).Clear();
    DialogUI::SetDlgTestCallback(String());
    // Script objects of controllers go before the controllers.
    ScriptManager::DestroyState();
    DialogManager::ClearInstances();
    DialogUI::Reset();
    DialogManager::Get().mChoreAgentRemap = Map<String, String>();
    *TimedText::GetOptions() = 0;
  }

  std::string Run(const std::string& code) { return scripttest::RunScript(L, code); }
  std::string Eval(const std::string& expression) { return scripttest::EvalScript(L, expression); }
  // A 16 ms frame: controllers, the dialog manager, then the script threads.
  void ScriptFrame() {
    Frame();
    ScriptManager::StepThreads(0.016f);
  }
  void ScriptFrames(int n) {
    for (int i = 0; i < n; ++i) ScriptFrame();
  }

  lua_State* L = nullptr;
};

} // namespace dialogscripttest
