#pragma once
// The "dlg" script functions' test world: a real script state, the dialog
// manager made as start-up makes it, and the dialogs dlgtool writes from
// data/*.txt into the test's data folder. Each object's id is the Symbol of
// "<dialog>.dlog/<name>".
#include "../../scene/SceneTestKit.h"
#include "../../script/ScriptRunKit.h"
#include "core/TempBuffer.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNode.h"
#include "dialog/model/DlgNodeChoices.h"
#include "dialog/model/DlgNodeExchange.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/runtime/DlgInstance.h"
#include "dialog/runtime/DlgManager.h"
#include "dialog/runtime/DlgScriptFunctions.h"
#include "meta/propertyset/PropertySet.h"
#include "script/ScriptManager.h"
#include "script/ThreadScriptFunctions.h"

#include <string>
#include <vector>

namespace dlgscripttest {

// The "dlg_id: " text of an object of a test dialog.
inline std::string DlgIdText(const std::string& dialog, const char* name) {
  return "dlg_id: " + std::to_string(Symbol((dialog + ".dlog/" + name).c_str()).GetCRC());
}

class DlgScriptFunctionTest : public scenetest::SceneFileTest {
protected:
  std::string DataFolder() override { return DLG_SCRIPT_TEST_DATA_DIR; }
  void SetUp() override {
    SceneFileTest::SetUp();
    DescribeDlgStoredClasses();
    RegisterThreadScriptFunctions();
    RegisterDlgScriptFunctions();
    ScriptManager::SetBootScript(String(), false);
    ASSERT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
    EnableDialogSystemVersion2();
    DlgManager::Initialize();
    ASSERT_NE(DlgManager::GetManager(), nullptr);
    mConsole.Clear();
  }
  void TearDown() override {
    ScriptManager::DestroyState();
    DlgManager::Shutdown();
    ResetDialogSystemVersionCache();
    ScriptManager::Hooks().mFindDlgEndCallbacks = nullptr;
    ClearExchangeChoreAgentRemap();
    SetScriptNodeBlockingDefault(false);
    SceneFileTest::TearDown();
  }

  std::string Run(const std::string& code) { return scripttest::RunScript(L, code); }
  std::string Eval(const std::string& expression) { return scripttest::EvalScript(L, expression); }
  // One frame: the manager's step, then the script threads'.
  void Frame() {
    DlgManager::GetManager()->PeriodicCall();
    ScriptManager::StepThreads(0.1f);
  }

  lua_State* L = nullptr;
};

} // namespace dlgscripttest
