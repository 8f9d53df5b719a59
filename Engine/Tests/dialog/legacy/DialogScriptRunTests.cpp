// A script plays the sample's branch dialog ("sample_branch.dlg", staged by
// dlgtool branch) end to end through the "dialog" functions: all nine
// callbacks log their events, a script thread selects the first choice and
// waits with DialogContinueAndWait and DialogRunAndWait, the new-choice
// callback answers the later choices. The logged sequence is the runtime's
// event order for that path.
#include "DialogScriptKit.h"
#include "core/Periodic.h"
#include "dialog/runtime/DlgManager.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"

#include <string>

namespace {

class DialogScriptRunTest : public dialogscripttest::DialogScriptFixture {
protected:
  DialogScriptRunTest() : mSampleFolder(diskpath::ToEnginePath(std::string(SAMPLE_DATA_DIR) + "/"), true) {
    // The staged folder's "dialog_system_info.prop" selects dialog system
    // 2, under which the branch-dialog manager stands still: the version is
    // settled (1, no file) before the folder is searched.
    ResetDialogSystemVersionCache();
    EXPECT_FALSE(IsDialogSystemVersion2());
    mSampleFiles.AddSearchDirectory(&mSampleFolder, false);
  }
  ~DialogScriptRunTest() override { ResetDialogSystemVersionCache(); }
  // The script frame with the periodic calls (the dialog UI's and the timed
  // texts', which end the sample's line-less exchanges).
  void SampleFrame() {
    Frame();
    Periodic::CallAll();
    ScriptManager::StepThreads(0.016f);
  }

  FileSysBase mSampleFiles;
  DirectoryWin32 mSampleFolder;
};

constexpr const char* kDialogScriptRunScript = R"(
events = {}
function log(text) events[#events + 1] = text end
function OnChoices(id)
  local names = {}
  for i = 1, DialogGetNumChoices(id) do names[i] = DialogGetChoiceName(id, i) end
  log('choices ' .. table.concat(names, ' '))
  if names[1] == 'Tell' then
    DialogSelectChoice(id, 1)
  elseif asked then
    DialogSelectChoice(id, 2)
  end
end
for _, event in ipairs({'DlgBegin', 'DlgEnd', 'BranchBegin', 'BranchEnd', 'ItemBegin', 'ItemEnd',
                        'ExchangeBegin', 'ExchangeEnd'}) do
  _G['On' .. event] = function(id) log(event .. ' ' .. (id == runId and 'run' or id == soloId and 'solo' or id)) end
  _G['DialogUISet' .. event .. 'Callback']('On' .. event)
end
DialogUISetNewChoiceCallback('OnChoices')
ThreadStart(function()
  runId = DialogRun('sample_branch.dlg', 'Greeting')
  while DialogGetNumChoices(runId) < 1 do Yield() end
  log('thread selects ' .. DialogGetChoiceName(runId, 1))
  asked = true
  DialogSelectChoice(runId, 1)
  log('continue ' .. select('#', DialogContinueAndWait(runId, 'greeting')))
  soloId = -1
  log('waited, running ' .. tostring(DialogIsRunning(runId)))
  DialogRunAndWait('sample_branch.dlg', 'Shout')
  log('done')
end)
)";

TEST_F(DialogScriptRunTest, AScriptPlaysTheSampleDialogThroughItsCallbacksAndWaits) {
  ASSERT_NE(Handle<DialogResource>(String("sample_branch.dlg")).GetObject(), nullptr);
  ASSERT_EQ(Run(kDialogScriptRunScript), "");
  for (int frame = 0; frame < 200 && Eval("events[#events]") != "done"; ++frame) SampleFrame();
  // The solo run's id is not known to the script before its wait ends:
  // its events carry the number, which follows the dialog's.
  const std::string solo = std::to_string(std::stoi(Eval("runId")) + 1);
  ASSERT_EQ(Run("out = table.concat(events, ', ')"), "");
  // A waiting thread wakes inside the instance's end callbacks, before the
  // manager removes the instance and sends the dialog-end notification.
  EXPECT_EQ(Eval("out"),
            "DlgBegin run, BranchBegin run, ItemBegin run, ExchangeBegin run, ExchangeEnd run, "
            "ItemEnd run, choices Ask Bye, thread selects Ask, "
            "ItemBegin run, ExchangeBegin run, ExchangeEnd run, ItemEnd run, BranchBegin run, "
            "choices Tell, "
            "ItemBegin run, ExchangeBegin run, ExchangeEnd run, ItemEnd run, BranchEnd run, "
            "choices Ask Bye, "
            "ItemBegin run, ExchangeBegin run, ExchangeEnd run, ItemEnd run, BranchEnd run, "
            "continue 0, waited, running true, DlgEnd run, "
            "DlgBegin " +
                solo + ", ItemBegin " + solo + ", ExchangeBegin " + solo + ", ExchangeEnd " + solo + ", ItemEnd " +
                solo + ", done, DlgEnd " + solo);
  EXPECT_EQ(DialogLines(), "trying to run dialog twice\n");
}

} // namespace
