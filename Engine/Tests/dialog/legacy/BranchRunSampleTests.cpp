// The sample game's staged branch dialog ("sample_branch.dlg", written by
// dlgtool branch from Sample/BranchDialogs/sample_branch.txt), loaded
// through the resource cache and played frame by frame. Its exchanges have
// no chores, so they play as timed text; the test ends each exchange as the
// timed text does when its lines are over.
#include "BranchRunKit.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"

namespace {

using branchruntest::BranchRunFixture;

class BranchRunSampleTest : public BranchRunFixture {
protected:
  BranchRunSampleTest() : mFolder(diskpath::ToEnginePath(std::string(SAMPLE_DATA_DIR) + "/"), true) {
    mFiles.AddSearchDirectory(&mFolder, false);
  }

  // The timed text of the instance's exchange is over.
  static void EndExchange(int32_t id) {
    DialogInstance* instance = DialogManager::GetDialogInstance(id);
    ASSERT_NE(instance, nullptr);
    instance->EndCurrentExchange();
  }

  FileSysBase mFiles;
  DirectoryWin32 mFolder;
};

TEST_F(BranchRunSampleTest, TheSampleDialogPlaysThroughItsBranches) {
  Handle<DialogResource> sample{String("sample_branch.dlg")};
  ASSERT_NE(sample.GetObject(), nullptr);
  const int32_t id = DialogManager::Run(sample, String("greeting"), String());
  ASSERT_GT(id, 0);
  struct Step {
    const char* select; // "" none
    const char* afterEnd;
    const char* afterFrame;
    const char* choices;
  } steps[] = {
      {"", "", "dlg+ #, branch+ #, item+ #, x+ #", ""},
      {"", "x- #", "item- #, choices #", "Ask Bye"},
      {"Ask", "item+ #, x+ #, x- #", "item- #, branch+ #, choices #", "Tell"},
      {"Tell", "item+ #, x+ #, x- #", "item- #, branch- #, choices #", "Ask Bye"},
      {"Bye", "item+ #, x+ #, x- #", "item- #, branch- #, dlg- #", ""},
  };
  bool first = true;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.afterFrame);
    if (*step.select) Select(id, step.select);
    if (!first) EndExchange(id);
    first = false;
    EXPECT_EQ(Log(), branchruntest::BranchRunLogOf(step.afterEnd, id));
    Frame();
    EXPECT_EQ(Log(), branchruntest::BranchRunLogOf(step.afterFrame, id));
    EXPECT_EQ(Choices(id), step.choices);
  }
  EXPECT_FALSE(DialogManager::IsAnyRunning());

  // The solo item plays by itself and ends; asked for by the resource's
  // name this time.
  const int32_t solo = DialogManager::RunByName(String("sample_branch.dlg"), String("Shout"), String());
  Frame();
  EndExchange(solo);
  Frame();
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("dlg+ #, item+ #, x+ #, x- #, item- #, dlg- #", solo));
}

} // namespace
