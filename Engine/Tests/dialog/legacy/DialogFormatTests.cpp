// The ".dlg" stored form against the Python writer
// (Engine/Tests/oracles/dlg_writer.py): files read to the expected tree and
// written back byte for byte; the changes saving makes.
#include "dialog/legacy/BranchDialogTestKit.h"
#include "meta/MetaTestSupport.h"
#include "scene/Rules.h"
#include "support/TestSupport.h"

#include <map>
#include <sstream>

namespace {

using branchdialogtest::BranchDialogFixture;

// The writer script runs once, on first use. Its output is parsed as whitespace-separated name and
// hex pairs into raw bytes, and later calls return a copy of the stored map.
std::map<std::string, std::string> DlgFixtures() {
  static const std::map<std::string, std::string> fixtures = [] {
    auto py = testsupport::RunPython({"Engine/Tests/oracles/dlg_writer.py", "write-all"});
    EXPECT_EQ(py.exitCode, 0) << py.out;
    std::map<std::string, std::string> out;
    std::istringstream lines(py.out);
    for (std::string name, hex; lines >> name >> hex;) out[name] = testsupport::FromHex(hex);
    return out;
  }();
  return fixtures;
}

class DialogFormatTest : public BranchDialogFixture {
protected:
  // Reads a fixture into res; the reader answers done.
  void ReadFixture(const char* name, DialogResource& res) {
    // operator[] on the copy yields an empty string for an unknown name, and the next assertion
    // catches that.
    const std::string bytes = DlgFixtures()[name];
    ASSERT_FALSE(bytes.empty()) << name;
    metatest::ReadOutcome outcome = metatest::ReadRoot(bytes, res);
    ASSERT_TRUE(outcome.mHeader) << name;
    EXPECT_EQ(outcome.mResult, 1) << name;
    // The position must equal the size, so the reader has consumed every byte.
    EXPECT_EQ(outcome.mPosition, int64_t(bytes.size())) << name;
  }
};

TEST_F(DialogFormatTest, FixturesReadBackAndWriteByteEqual) {
  for (const char* name : {"empty", "one-dialog", "order", "every"}) {
    DialogResource res;
    ReadFixture(name, res);
    // Comparing hex strings makes a mismatch print as readable text.
    EXPECT_EQ(testsupport::Hex(metatest::WriteRoot(res)), testsupport::Hex(DlgFixtures()[name])) << name;
  }
}

TEST_F(DialogFormatTest, EveryMemberReadsIntoTheTree) {
  DialogResource res;
  ReadFixture("every", res);
  EXPECT_EQ(res.miNextChoreID, 12);
  EXPECT_EQ(res.mProjectID, 77);
  EXPECT_EQ(res.mResourcePath, "Dialogs\\town");
  EXPECT_EQ(res.mTaskID, 0xDEADBEEFu);
  Ptr<DialogDialog> town = res.FindDialog(String("town"));
  ASSERT_TRUE(town);
  EXPECT_EQ(town->mUID, 1000u);
  EXPECT_EQ(town->mhBackgroundChore.GetObjectName(), "town_bg.chore");
  EXPECT_EQ(town->mDescriptiveName, "the town square");
  EXPECT_EQ(town->mFlags.mFlags, 0x30);
  // A stored empty list is read as an empty list object, which is not the same as having none.
  ASSERT_NE(town->GetStyleGuides(), nullptr);
  EXPECT_EQ(town->GetStyleGuides()->mSize, 0);

  Ptr<DialogBranch> start = town->GetStartBranch();
  ASSERT_TRUE(start);
  EXPECT_EQ(start->mDependentVisBranch, "Other");
  EXPECT_FALSE(start->mPersistBGChore);
  EXPECT_EQ(start->mExitScript, "leave()");
  // Parent links follow the unique ids.
  EXPECT_EQ(start->GetParent().Get(), static_cast<DialogBase*>(town.Get()));

  Ptr<DialogItem> ask = start->FindItem(DialogBranch::kItems, String("Ask"));
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->mDispTextProxy.mLangID, 40);
  EXPECT_EQ(ask->mPlaybackMode.mVal, 3);
  EXPECT_EQ(ask->mBranchLink, "Details");
  EXPECT_FALSE(ask->mbSpoken);
  EXPECT_TRUE(ask->mbFallbackModeOn);
  EXPECT_EQ(ask->mFallbackInput, 3);
  EXPECT_TRUE(ask->mbCutscene);
  EXPECT_EQ(ask->mhTexture.GetObjectName(), "face.d3dtx");
  EXPECT_EQ(ask->mUserData.mCrc64, 0x1234567890ABCDEFull);
  ASSERT_NE(ask->FindRule(), nullptr);
  EXPECT_FALSE(ask->FindRule()->IsEmpty());
  ASSERT_NE(ask->GetStyleGuides(), nullptr);
  ASSERT_EQ(ask->GetStyleGuides()->mSize, 2);
  EXPECT_EQ((*ask->GetStyleGuides())[1].mPaletteClassGroupUID, 2);
  EXPECT_EQ((*ask->GetStyleGuides())[1].mPalettesUsed.mSize, 3);

  Ptr<DialogExchange> exchange = ask->GetExchange(0);
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->GetNumLines(), 2);
  EXPECT_EQ(exchange->GetLine(1)->mLangResProxy.mLangID, 43);
  EXPECT_EQ(exchange->GetLine(1)->GetParent().Get(), static_cast<DialogBase*>(exchange.Get()));
  EXPECT_EQ(exchange->mhChore.GetObjectName(), "ask.chore");
  ASSERT_NE(exchange->mNotes.GetNote(1), nullptr);
  EXPECT_EQ(exchange->mNotes.GetNote(1)->mEntries.mSize, 1);
  // False here searches without the playable test.
  EXPECT_EQ(res.FindSoloItem(String("shout"), false)->mUID, 1005u);
  EXPECT_EQ(res.FindText(String("Sign"))->mLangResProxy.mLangID, 44);
}

TEST_F(DialogFormatTest, ReadingFixesOldBranchesAndRepeatedIds) {
  DialogResource res;
  // Reading this fixture runs the single enter and exit upgrade on its old branch.
  ReadFixture("upgrade", res);
  Ptr<DialogBranch> branch = res.GetResBranch(1);
  ASSERT_TRUE(branch);
  EXPECT_EQ(Ids(branch->mEnterItems), (std::vector<int32_t>{3, 7}));
  EXPECT_EQ(Ids(branch->mExitItems), (std::vector<int32_t>{4}));
  EXPECT_EQ(branch->mEnterItemID, 0);
  EXPECT_EQ(branch->mExitItemID, 0);
  // The upgraded item is referenced now, so the purge keeps it.
  EXPECT_TRUE(res.GetResItem(7));

  DialogResource repeated;
  // This fixture stores two dialogs under the same id; the later record replaces the earlier one.
  ReadFixture("repeated-dialog", repeated);
  ASSERT_EQ(repeated.mResDialogs.size(), 1u);
  EXPECT_EQ(repeated.GetResDialog(1)->mName, "second");
}

TEST_F(DialogFormatTest, SavingDropsEmptyAndLineRulesAndMarksStyleGuideLists) {
  DialogResource res;
  ReadFixture("empty-rule", res);
  Ptr<DialogText> sign = res.GetResText(1);
  ASSERT_TRUE(sign);
  ASSERT_NE(sign->FindRule(), nullptr) << "read as stored";

  // A line with conditions, and an item with no list object.
  Ptr<DialogItem> solo = res.CreateSoloItem();
  Ptr<DialogLine> line = solo->AddNewExchange()->AddLine();
  // This line's rule is not empty, yet saving still drops it.
  line->GetRule()->mConditions.mItems[String("Game Logic")];
  // Writing changes the live tree: rules are dropped, their flags cleared, and each element's
  // style-guide marker is set from whether it has a list object.
  const std::string saved = metatest::WriteRoot(res);
  EXPECT_EQ(sign->FindRule(), nullptr);
  EXPECT_EQ(sign->mFlags.mFlags & DialogBase::kFlagHasRule, 0);
  EXPECT_EQ(line->FindRule(), nullptr);
  EXPECT_EQ(line->mFlags.mFlags & DialogBase::kFlagHasRule, 0);
  EXPECT_TRUE(sign->mbHasStyleGuides);
  EXPECT_FALSE(solo->mbHasStyleGuides);

  // Read back: no rules, the text's empty list, the item's none.
  DialogResource back;
  metatest::ReadRoot(saved, back);
  ASSERT_TRUE(back.FindText(String("Sign")));
  EXPECT_EQ(back.FindText(String("Sign"))->FindRule(), nullptr);
  ASSERT_NE(back.FindText(String("Sign"))->GetStyleGuides(), nullptr);
  EXPECT_EQ(back.GetSoloItem(0)->GetStyleGuides(), nullptr);
  EXPECT_EQ(back.GetSoloItem(0)->GetExchange(0)->GetLine(0)->FindRule(), nullptr);
}

TEST_F(DialogFormatTest, ReadingAnElementWithoutARuleDropsTheRuleHeld) {
  DialogText plain(&mRes, String("Plain"));
  const std::string bytes = metatest::WriteRoot(plain);
  DialogText held(&mRes, String("Held"));
  // The held rule is made non-empty, so dropping it on read is not just the removal of an empty
  // rule.
  held.GetRule()->mConditions.mItems[String("Game Logic")];
  EXPECT_EQ(metatest::ReadRoot(bytes, held).mResult, 1);
  EXPECT_EQ(held.FindRule(), nullptr);
  EXPECT_EQ(held.mFlags.mFlags & DialogBase::kFlagHasRule, 0);
  // A rule made later starts empty.
  EXPECT_TRUE(held.GetRule()->IsEmpty());
}

TEST_F(DialogFormatTest, ShortFilesKeepWhatWasReadAndNeverCrash) {
  const std::string bytes = DlgFixtures()["every"];
  // Cuts start at 8 bytes and step by 7, so reads stop at many different points inside the
  // records; the read result is ignored.
  for (size_t cut = 8; cut < bytes.size(); cut += 7) {
    DialogResource res;
    metatest::ReadRoot(bytes.substr(0, cut), res);
    // Whatever was read is consistent enough to walk and write again.
    res.PurgeUnreferencedElements();
    metatest::WriteRoot(res);
  }
}

} // namespace
