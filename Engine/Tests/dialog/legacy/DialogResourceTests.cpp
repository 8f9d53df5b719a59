// The dialog resource: id allocation, look-ups, removal and the purge of
// unreferenced elements.
#include "Platform/Locale/Locale.h"
#include "dialog/legacy/BranchDialogTestKit.h"
#include "language/LanguageDatabase.h"
#include "render/objects/RenderObjectText.h"

namespace {

using branchdialogtest::BranchDialogFixture;
using DialogResourceTest = BranchDialogFixture;

TEST_F(DialogResourceTest, IdsComeFromCountersThatSkipTakenKeysAndWrap) {
  EXPECT_EQ(mRes.miNextDialogID, 1);
  EXPECT_EQ(mRes.miNextChoreID, 1);
  EXPECT_EQ(mRes.mProjectID, -1);
  EXPECT_EQ(mRes.mTaskID, 0u);
  EXPECT_EQ(mRes.CreateResDialog(), 1);
  EXPECT_EQ(mRes.CreateResDialog(), 2);
  // Each new dialog made its start branch.
  EXPECT_EQ(mRes.mResBranches.size(), 2u);

  // The counter at the largest id, which is taken: the next id wraps to 1,
  // which is taken too, so 3 (the first free value after 1).
  mRes.miNextDialogID = 0x7FFFFFFF;
  mRes.mResDialogs.Set(0x7FFFFFFF, Ptr<DialogDialog>(new DialogDialog()));
  EXPECT_EQ(mRes.NewDialogID(), 3);

  // A counter on a free id hands it out and keeps it; storing an element
  // there makes the next allocation move past it.
  mRes.miNextItemID = 5;
  EXPECT_EQ(mRes.NewItemID(), 5);
  EXPECT_EQ(mRes.miNextItemID, 5);
  EXPECT_EQ(mRes.CreateResItem(), 5);
  EXPECT_EQ(mRes.CreateResItem(), 6);

  // The chore counter advances first and is tested against nothing.
  EXPECT_EQ(mRes.NewChoreID(), 2);
  mRes.miNextChoreID = 0x7FFFFFFF;
  EXPECT_EQ(mRes.NewChoreID(), 1);
}

TEST_F(DialogResourceTest, LookupsByNameUidAndPosition) {
  Ptr<DialogDialog> dialog = mRes.CreateDialog();
  dialog->mName = "Greeting";
  EXPECT_EQ(mRes.FindDialog(String("GREETING")), dialog);
  EXPECT_FALSE(mRes.FindDialog(String("Greet")));

  // A dialog and a branch share a unique id: the dialog is found first.
  dialog->mUID = 9;
  dialog->GetStartBranch()->mUID = 9;
  EXPECT_EQ(mRes.FindElementByUID(9).Get(), static_cast<DialogBase*>(dialog.Get()));
  EXPECT_EQ(mRes.FindBranchByUID(9), dialog->GetStartBranch());

  // List ids that name no element resolve to null and are passed over.
  mRes.mTexts.Append(77);
  Ptr<DialogText> sign = mRes.CreateText();
  sign->mName = "Sign";
  EXPECT_FALSE(mRes.GetText(0));
  EXPECT_EQ(mRes.GetText(1), sign);
  EXPECT_FALSE(mRes.GetText(2));
  EXPECT_EQ(mRes.FindText(String("sign")), sign);
  EXPECT_EQ(mRes.GetResTextID(sign.Get()), mRes.mTexts.mpStorage[1]);
  EXPECT_EQ(mRes.GetResTextID(dialog.Get()), 0);

  // Playable-only search skips a name match that cannot play.
  Ptr<DialogItem> first = mRes.CreateSoloItem();
  Ptr<DialogItem> second = mRes.CreateSoloItem();
  first->mName = second->mName = "Shout";
  first->mbCutscene = true;
  SetDialogItemPlayableTest([](DialogItem& item) { return !item.mbCutscene; });
  EXPECT_EQ(mRes.FindSoloItem(String("shout"), false), first);
  EXPECT_EQ(mRes.FindSoloItem(String("shout"), true), second);
}

TEST_F(DialogResourceTest, RemovalTakesChildrenAndEveryListOccurrence) {
  Ptr<DialogDialog> a = FullDialog(mRes, "A");
  Ptr<DialogDialog> b = mRes.CreateDialog();
  // b also names a's start branch.
  const int32_t shared = a->mBranches.mpStorage[0];
  b->mBranches.Append(shared);
  const int32_t aID = a->GetID();
  mRes.mDialogs.Append(aID);
  ASSERT_EQ(Ids(mRes.mDialogs), (std::vector<int32_t>{aID, b->GetID(), aID}));

  mRes.RemoveResDialog(aID);
  EXPECT_EQ(Ids(mRes.mDialogs), (std::vector<int32_t>{b->GetID()}));
  // The shared branch went with a, its item, exchange and line too; b keeps
  // a dangling id that resolves to null.
  EXPECT_FALSE(mRes.GetResBranch(shared));
  EXPECT_EQ(mRes.mResItems.size(), 0u);
  EXPECT_EQ(mRes.mResExchanges.size(), 0u);
  EXPECT_EQ(mRes.mResLines.size(), 0u);
  EXPECT_TRUE(b->ContainsBranchID(shared));
  EXPECT_FALSE(b->GetBranch(1));
  // Removing b walks its dangling id without harm; an id already gone does
  // nothing.
  mRes.RemoveResDialog(b->GetID());
  mRes.RemoveResBranch(shared);
  EXPECT_EQ(mRes.mResDialogs.size(), 0u);
  EXPECT_EQ(mRes.mResBranches.size(), 0u);
}

TEST_F(DialogResourceTest, PurgeRemovesWhatNothingReferencesWithOneLinePerFind) {
  Ptr<DialogDialog> kept = FullDialog(mRes, "Kept");
  Ptr<DialogDialog> lost = FullDialog(mRes, "Lost");
  DialogIdList::RemoveEvery(mRes.mDialogs, lost->GetID());
  Ptr<DialogItem> solo = mRes.CreateSoloItem();
  solo->mName = "Shout";
  Ptr<DialogItem> stray;
  mRes.CreateNamedResItem(String("Stray"), &stray);
  stray->AddNewExchange()->AddLine();
  Ptr<DialogExchange> nameless;
  mRes.CreateResExchange(&nameless);
  // A line named only by a note entry is not referenced.
  Ptr<DialogExchange> keptExchange = kept->GetStartBranch()->GetItem(DialogBranch::kItems, 0)->GetExchange(0);
  Ptr<DialogLine> noted;
  const int32_t notedID = mRes.CreateResLine(&noted);
  noted->mLangResProxy.mText = "Psst";
  keptExchange->mElems.Append(DialogExchange::ExchangeElem{notedID, DialogExchange::ExchangeElem::kNote});
  Ptr<DialogText> text;
  mRes.CreateResText(String("Loose"), &text);
  mConsole.Clear();

  mRes.PurgeUnreferencedElements();
  EXPECT_EQ(DialogLines(),
            "Removing unreferenced dialog Lost from resource town.dlg\n"
            "Removing unreferenced dialog item Stray from resource town.dlg\n"
            "Removing unreferenced dialog exchange from resource town.dlg\n"
            "Removing unreferenced dialog line Psst from resource town.dlg\n"
            "Removing unreferenced text Loose from resource town.dlg\n");
  // What stays: the kept dialog's tree and the solo item.
  EXPECT_EQ(mRes.mResDialogs.size(), 1u);
  EXPECT_EQ(mRes.mResBranches.size(), 1u);
  EXPECT_EQ(mRes.mResItems.size(), 2u);
  EXPECT_EQ(mRes.mResExchanges.size(), 1u);
  EXPECT_EQ(mRes.mResLines.size(), 1u);
  EXPECT_EQ(mRes.mResTexts.size(), 0u);
  EXPECT_EQ(mRes.FindSoloItem(String("Shout"), false), solo);
  EXPECT_EQ(keptExchange->GetLine(0)->mLangResProxy.mText, "Kept line");

  // A second purge finds nothing.
  mConsole.Clear();
  mRes.PurgeUnreferencedElements();
  EXPECT_EQ(DialogLines(), "");
}

TEST_F(DialogResourceTest, TopLevelOrderAndCreatedNames) {
  Ptr<DialogDialog> one = mRes.CreateDialog();
  Ptr<DialogDialog> two = mRes.CreateDialog();
  EXPECT_EQ(one->mName, "dialog 1");
  EXPECT_EQ(two->mName, "dialog 2");
  two->mName = "DIALOG 3";
  EXPECT_EQ(mRes.CreateDialog()->mName, "dialog 2");
  EXPECT_EQ(mRes.CreateDialog()->mName, "dialog 4");
  EXPECT_EQ(mRes.CreateSoloItem()->mName, "item 1");
  EXPECT_EQ(mRes.CreateText()->mName, "text 1");

  EXPECT_FALSE(mRes.MoveDialog(one.Get(), true));
  EXPECT_TRUE(mRes.MoveDialog(one.Get(), false));
  EXPECT_EQ(mRes.GetDialog(1), one);
  // A top-level element without parent moves through its unique id.
  one->mUID = 40;
  EXPECT_TRUE(one->Move(true));
  EXPECT_EQ(mRes.GetDialog(0), one);
  EXPECT_FALSE(mRes.MoveElementByUID(41, true));
}

// Text objects reach a named text record through the look-up start-up
// installs: found by name ignoring case, its line refreshed from the game
// database, its bracketed and braced sections removed; a name no record
// has leaves the text alone.
TEST_F(DialogResourceTest, TextObjectsShowNamedTextsThroughTheInstalledLookup) {
  plat::SetCharacterLocaleOverride([](const std::string&) { return true; });
  ObjCacheMgr& cache = *ObjCacheMgr::GetInstance();
  auto* db = new LanguageDatabase;
  db->mLanguageResources[7].SetID(7);
  db->mLanguageResources[7].SetText(String("[aside] Keep off {grins} the grass "));
  cache.AddCachedObject(String("english.langdb"), db);
  OnGameLanguageDatabaseChanged(String("english.langdb"));
  auto* signs = new DialogResource;
  Ptr<DialogText> sign = signs->CreateText();
  sign->mName = "Sign";
  sign->mLangResProxy.mLangID = 7;
  sign->mLangResProxy.mText = "stale";
  const Handle<DialogResource> handle(cache.AddCachedObject(String("signs.dlg"), signs));

  TextSourceHooks& hooks = RenderObject_Text::SourceHooks();
  const TextSourceHooks saved = hooks;
  DialogResource::InstallTextSource();
  String text = "as authored";
  EXPECT_FALSE(hooks.mDialogText(handle, String("Poster"), text));
  EXPECT_EQ(text, "as authored");
  ASSERT_TRUE(hooks.mDialogText(handle, String("SIGN"), text));
  EXPECT_EQ(text, "Keep off the grass");
  hooks = saved;
  ReleaseGameLanguageDatabase();
  plat::SetCharacterLocaleOverride(nullptr);
}

} // namespace
