// The dialog elements: naming, the start branch, copies, moves, the
// enter/exit upgrade, display names, background chores, the dependent
// branch test, style overrides, rule names, the playback mode and the
// search for language proxies (CollectTyped).
#include "app/EngineKeys.h"
#include "chore/Chore.h"
#include "chore/acting/StyleGuide.h"
#include "dialog/legacy/BranchDialogTestKit.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "scene/Rules.h"

namespace {

using branchdialogtest::BranchDialogFixture;
using DialogElementTest = BranchDialogFixture;

TEST_F(DialogElementTest, NewChildrenTakeTheFirstFreeNumberOfTheirList) {
  Ptr<DialogDialog> dialog = mRes.CreateDialog();
  ASSERT_EQ(dialog->mBranches.mSize, 1);
  EXPECT_EQ(dialog->GetStartBranch()->mName, "START");
  // Renaming the start branch frees its default name; "branch 1" and "BRANCH 2" then both count as
  // taken, ignoring case, so the next new branch takes number 3.
  dialog->GetStartBranch()->mName = "branch 1";
  dialog->AddNewBranch()->mName = "BRANCH 2";
  EXPECT_EQ(dialog->AddNewBranch()->mName, "branch 3");
  // No branch is named start any more.
  EXPECT_FALSE(dialog->GetStartBranch());

  Ptr<DialogBranch> branch = dialog->GetBranch(0);
  // Names held in other lists do not count. "Enter 1" sits in the items list and "Enter 2" in the
  // exit list, yet the enter list still hands out 1 and then 2. The items list holds only "Enter
  // 1", so its default name "item 1" is free.
  branch->AddNewItem()->mName = "Enter 1";
  branch->AddNewExitItem()->mName = "Enter 2";
  EXPECT_EQ(branch->AddNewEnterItem()->mName, "Enter 1");
  EXPECT_EQ(branch->AddNewEnterItem()->mName, "Enter 2");
  EXPECT_EQ(branch->AddNewItem()->mName, "item 1");

  // Pasting: the source's name, then numbered directly while any list of
  // the branch holds it.
  Ptr<DialogItem> ask = branch->GetItem(DialogBranch::kItems, 1);
  ask->mName = "Ask";
  branch->AddNewExitItem()->mName = "Ask1";
  // Worked case: "Ask" is held by the items list and "Ask1" by the exit list, so the copy pasted
  // into the enter list takes "Ask2".
  Ptr<DialogItem> pasted = branch->AddItemCopy(ask.Get(), DialogBranch::kEnterItems);
  EXPECT_EQ(pasted->mName, "Ask2");
  EXPECT_EQ(branch->GetItemListKind(pasted.Get()), DialogBranch::kEnterItems);
  // A copy is refused, with no item returned, for list kind 3 and for a null source.
  EXPECT_FALSE(branch->AddItemCopy(ask.Get(), 3));
  EXPECT_FALSE(branch->AddItemCopy(nullptr, 0));

  // Two branches whose names differ from "start" in case only: the earlier.
  Ptr<DialogDialog> two = mRes.CreateDialog();
  two->AddNewBranch()->mName = "Start";
  // With both branches now matching "start" ignoring case, the one at index 0 wins.
  two->GetBranch(0)->mName = "sTaRt";
  EXPECT_EQ(two->GetStartBranch(), two->GetBranch(0));
}

TEST_F(DialogElementTest, CopiesCloneTheSubtreeIntoTheTargetResource) {
  Ptr<DialogDialog> source = FullDialog(mRes, "Greeting");
  Ptr<DialogItem> item = source->GetStartBranch()->GetItem(DialogBranch::kItems, 0);
  // The source's user data is set only to show that the copy does not carry it.
  item->mUserData = Symbol("source data");
  item->mBranchLink = "Details";
  item->mExitTrigger = 2;
  item->GetExchange(0)->AddNote();
  item->GetExchange(0)->AddLine()->mLangResProxy.mText = "second";

  DialogResource other;
  Ptr<DialogDialog> copy;
  // The clone is built inside `other`, so every new element belongs to that resource and gets that
  // resource's ids.
  other.CloneResDialog(*source, &copy);
  copy->mUID = 5;
  EXPECT_EQ(copy->mName, "Greeting");
  // The counts come from one branch, one item and one exchange holding two lines. The note adds no
  // line record and lives in the exchange's notes.
  EXPECT_EQ(other.mResBranches.size(), 1u);
  EXPECT_EQ(other.mResItems.size(), 1u);
  EXPECT_EQ(other.mResExchanges.size(), 1u);
  EXPECT_EQ(other.mResLines.size(), 2u);
  Ptr<DialogItem> copiedItem = copy->GetStartBranch()->GetItem(DialogBranch::kItems, 0);
  ASSERT_TRUE(copiedItem);
  EXPECT_EQ(copiedItem->GetResource(), &other);
  EXPECT_EQ(copiedItem->mBranchLink, "Details");
  EXPECT_EQ(copiedItem->mExitTrigger, 2);
  // User data comes back as a default Symbol in the clone.
  EXPECT_EQ(copiedItem->mUserData, Symbol());
  Ptr<DialogExchange> exchange = copiedItem->GetExchange(0);
  // Lines in their order with the note between, under the new ids.
  ASSERT_EQ(exchange->mElems.mSize, 3);
  EXPECT_EQ(exchange->mElems.mpStorage[1].mType, DialogExchange::ExchangeElem::kNote);
  EXPECT_EQ(exchange->GetLine(1)->mLangResProxy.mText, "second");
  EXPECT_EQ(exchange->mNotes.mNotes.size(), 1u);
  // The source is as it was.
  EXPECT_EQ(mRes.mResLines.size(), 2u);

  // Assigning an item keeps the target's user data and replaces its
  // exchanges.
  Ptr<DialogItem> target = other.CreateSoloItem();
  target->mUserData = Symbol("mine");
  target->AddNewExchange();
  *target = *item;
  EXPECT_EQ(target->mUserData, Symbol("mine"));
  EXPECT_EQ(target->mExchanges.mSize, 1);
  EXPECT_EQ(other.mResExchanges.size(), 2u);
}

TEST_F(DialogElementTest, MovesSwapNeighboursWithinOneList) {
  Ptr<DialogDialog> dialog = mRes.CreateDialog();
  Ptr<DialogBranch> first = dialog->GetBranch(0);
  Ptr<DialogBranch> second = dialog->AddNewBranch();
  second->mUID = 2;
  dialog->mUID = 1;
  // Parent links are built from the unique ids, so the ids must be set before this call, or
  // GetParent has nothing to follow.
  dialog->LinkChildren();
  EXPECT_EQ(second->GetParent().Get(), static_cast<DialogBase*>(dialog.Get()));

  EXPECT_TRUE(dialog->MoveChild(first->GetID(), true)) << "a child that cannot move still answers true";
  EXPECT_EQ(dialog->GetBranch(0), first);
  // The first branch is already at index 0, so MoveBranch reports that it could not move toward
  // the front.
  EXPECT_FALSE(dialog->MoveBranch(first.Get(), true));
  // An id that names no child answers false.
  EXPECT_FALSE(dialog->MoveChild(999, true));
  // Through the element: the parent moves it.
  EXPECT_TRUE(second->Move(true));
  // Move(true) took the second branch from index 1 to 0, so true means toward the front.
  EXPECT_EQ(dialog->GetBranch(0), second);

  // Items: an item at the end of one list cannot move on.
  Ptr<DialogItem> only = first->AddNewItem();
  // False moves toward the end; a lone item is already last.
  EXPECT_FALSE(first->MoveItem(only.Get(), false));
  Ptr<DialogItem> next = first->AddNewItem();
  // With a second item present, the two swap places.
  EXPECT_TRUE(first->MoveItem(only.Get(), false));
  EXPECT_EQ(first->GetItem(DialogBranch::kItems, 1), only);
  EXPECT_EQ(first->GetItem(DialogBranch::kItems, 0), next);

  // Lines and texts have no children: MoveChild answers true.
  Ptr<DialogLine> line;
  mRes.CreateResLine(&line);
  EXPECT_TRUE(line->MoveChild(1, true));
  EXPECT_FALSE(line->HasValidUIDs());
}

TEST_F(DialogElementTest, OldSingleEnterAndExitItemsMoveIntoTheLists) {
  DialogBranch branch;
  branch.mEnterItemID = 7;
  branch.mEnterItems.Append(3);
  branch.mExitItemID = 4;
  branch.mExitItems.Append(4);
  // Worked case: the old enter id 7 is appended after 3, giving {3, 7}. The old exit id 4 is
  // already in its list and is not added twice. Both single ids are then cleared to 0.
  branch.UpgradeSingleEnterExitItems();
  EXPECT_EQ(Ids(branch.mEnterItems), (std::vector<int32_t>{3, 7}));
  EXPECT_EQ(Ids(branch.mExitItems), (std::vector<int32_t>{4}));
  EXPECT_EQ(branch.mEnterItemID, 0);
  EXPECT_EQ(branch.mExitItemID, 0);
}

TEST_F(DialogElementTest, ItemDisplayNames) {
  struct Case {
    const char* name;
    const char* dispText;
    const char* exchangeText;
    const char* lineText;
    const char* expected;
  } cases[] = {
      {"Ask", "shown", "", "", "Ask"},
      {"Item 3", "shown", "", "", "shown"},
      {"Item 3", "", "from exchange", "from line", "from exchange"},
      {"ITEM 3", "", "", "from line", "from line"},
      {"intro item 12", "", "", "from line", "from line"},
      {"item 0", "shown", "", "", "item 0"},
      {"item x", "shown", "", "", "item x"},
      {"", "", "", "", ""},
      {"item 5", "", "", nullptr, "item 5"},
  };
  // By the cases: a name ending in "item" and a positive number counts as a default, ignoring
  // case. For such a name the item's shown text is used, then the exchange's, then the first
  // line's. "Ask", "item 0" and "item x" are kept as they are.
  for (const Case& c : cases) {
    Ptr<DialogItem> item = mRes.CreateSoloItem();
    item->mName = c.name;
    item->mDispTextProxy.mText = c.dispText;
    // A null line text means no exchange is made at all, so "item 5" has nothing to fall back on.
    if (c.lineText) {
      Ptr<DialogExchange> exchange = item->AddNewExchange();
      exchange->mDispTextProxy.mText = c.exchangeText;
      exchange->AddLine()->mLangResProxy.mText = c.lineText;
    }
    EXPECT_EQ(item->GetName(false), c.expected) << c.name;
  }
}

TEST_F(DialogElementTest, BackgroundChoreInheritsFromTheDirectParentOnly) {
  ObjCacheMgr& cache = *ObjCacheMgr::GetInstance();
  // Both chores go into the object cache so that the handles resolve by name.
  Handle<Chore> branchChore(cache.AddCachedObject(String("branch.chore"), new Chore()));
  Handle<Chore> dialogChore(cache.AddCachedObject(String("dialog.chore"), new Chore()));
  Ptr<DialogDialog> dialog = mRes.CreateDialog();
  dialog->mUID = 1;
  Ptr<DialogBranch> branch = dialog->GetBranch(0);
  branch->mUID = 2;
  Ptr<DialogItem> item = branch->AddNewItem();
  item->mUID = 3;
  dialog->LinkChildren();

  branch->mhBackgroundChore = branchChore;
  // True asks for the parent's chore when the element has none; false gives only the element's
  // own.
  EXPECT_EQ(item->GetBackgroundChore(true), branchChore);
  EXPECT_TRUE(item->GetBackgroundChore(false).IsEmpty());
  branch->mhBackgroundChore.Clear();
  dialog->mhBackgroundChore = dialogChore;
  // The dialog is the item's grandparent, so its chore is not reached; the branch, a direct child,
  // still gets it.
  EXPECT_TRUE(item->GetBackgroundChore(true).IsEmpty());
  EXPECT_EQ(branch->GetBackgroundChore(true), dialogChore);
}

TEST_F(DialogElementTest, DependentBranchNeedsAVisibleOrdinaryItem) {
  // The fake availability is the dependent-branch test itself, as the
  // item instance's is in part.
  SetDialogItemPlayableTest([](DialogItem& item) { return !item.mbCutscene && item.TestDependentVisBranch(); });
  Ptr<DialogDialog> dialog = mRes.CreateDialog();
  Ptr<DialogBranch> details = dialog->AddNewBranch();
  details->mName = "Details";
  Ptr<DialogItem> fallback = details->AddNewItem();
  fallback->mbFallbackModeOn = true;
  Ptr<DialogItem> asker = dialog->GetStartBranch()->AddNewItem();

  // An empty dependent-branch name passes.
  EXPECT_TRUE(asker->TestDependentVisBranch());
  // The branch name is matched ignoring case.
  asker->mDependentVisBranch = "DETAILS";
  EXPECT_FALSE(asker->TestDependentVisBranch()) << "the only visible item is a fallback";
  Ptr<DialogItem> hidden = details->AddNewItem();
  hidden->mbCutscene = true;
  // The cutscene item fails the installed playable test, so it does not count either.
  EXPECT_FALSE(asker->TestDependentVisBranch());
  details->AddNewItem();
  EXPECT_TRUE(asker->TestDependentVisBranch());
  asker->mDependentVisBranch = "Nowhere";
  // A name that matches no branch fails.
  EXPECT_FALSE(asker->TestDependentVisBranch());

  // An item that depends on its own branch reaches itself: false, no loop.
  Ptr<DialogItem> loop = details->AddNewItem();
  // The details list now holds only `loop`, so the only candidate is the asking item itself.
  details->mItems.Clear();
  details->mItems.Append(loop->GetID());
  loop->mDependentVisBranch = "details";
  EXPECT_FALSE(loop->TestDependentVisBranch());
}

TEST_F(DialogElementTest, OwnStyleGuidesWinOverInheritedOnesFirstPerActor) {
  ObjCacheMgr& cache = *ObjCacheMgr::GetInstance();
  // Each reference points at a style guide stored in the object cache under the given file name.
  auto reference = [&](const char* name) {
    StyleGuideRef ref;
    ref.mhStyleGuide = Handle<StyleGuide>(cache.AddCachedObject(String(name), new StyleGuide()));
    return ref;
  };
  // The actor key is taken from the file name without extension, lowercased, so both of these
  // belong to actor "bob".
  const StyleGuideRef bobUpper = reference("Bob.style");
  const StyleGuideRef bobLower = reference("bob.style");
  const StyleGuideRef inheritedA = reference("a.style");
  const StyleGuideRef inheritedB = reference("b_old.style");
  // "B.style" maps to actor "b" and so competes with the inherited "b" entry.
  const StyleGuideRef ownB = reference("B.style");

  Ptr<DialogItem> item = mRes.CreateSoloItem();
  item->mName = "Greet";
  item->EnsureStyleGuides().Append(bobUpper);
  item->EnsureStyleGuides().Append(bobLower);
  item->EnsureStyleGuides().Append(ownB);
  DialogStyleOverrides inherited, result;
  inherited.Set(String("a"), inheritedA);
  inherited.Set(String("b"), inheritedB);
  mConsole.Clear();
  item->UpdateActorStyleOverrides(inherited, result);
  EXPECT_EQ(DialogLines(),
            "DialogBase::UpdateActorStyleOverrides Warning: dialog element \"Greet\" has > 1 style "
            "guide reference for actor \"bob\"\n");
  // The three entries are "bob" (the first own reference), "a" (inherited only) and "b" (the own
  // guide over the inherited one).
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result.FindValue(String("bob"))->mhStyleGuide, bobUpper.mhStyleGuide);
  EXPECT_EQ(result.FindValue(String("a"))->mhStyleGuide, inheritedA.mhStyleGuide);
  EXPECT_EQ(result.FindValue(String("b"))->mhStyleGuide, ownB.mhStyleGuide);

  // An exchange keeps what the walk from the top hands it.
  Ptr<DialogExchange> exchange = item->AddNewExchange();
  // The walk gives the solo item nothing inherited, so the exchange holds just the item's own
  // actors, "bob" and "b".
  mRes.UpdateAllActorStyleOverrides();
  EXPECT_EQ(exchange->mStyleOverrides.size(), 2u);
}

TEST_F(DialogElementTest, RulesAreMadeOnDemandAndNamedAfterResourceAndElement) {
  Ptr<DialogText> sign = mRes.CreateText();
  sign->mName = "Sign";
  // FindRule only looks, while GetRule makes the rule once and returns the same object afterwards.
  EXPECT_EQ(sign->FindRule(), nullptr);
  Rule* rule = sign->GetRule();
  EXPECT_EQ(sign->GetRule(), rule);
  EXPECT_EQ(sign->mFlags.mFlags & DialogBase::kFlagHasRule, DialogBase::kFlagHasRule);
  EXPECT_EQ(rule->mFlags.mFlags & 0x4, 0x4);
  sign->NameRule();
  EXPECT_EQ(rule->mName, "") << "an empty rule has no name";
  // operator[] inserts an empty "Game Logic" condition entry, which is enough to make the rule
  // non-empty.
  rule->mConditions.mItems[String("Game Logic")];
  sign->NameRule();
  // The name is the resource's name, a colon and the element's name; the fixture's resource is
  // "town.dlg".
  EXPECT_EQ(rule->mName, "town.dlg:Sign");

  // A copy gets a rule of its own.
  Ptr<DialogText> copy;
  mRes.CloneResText(*sign, &copy);
  ASSERT_NE(copy->FindRule(), nullptr);
  EXPECT_NE(copy->FindRule(), rule);
  EXPECT_FALSE(copy->FindRule()->IsEmpty());
  // DeleteRule also clears the element's has-rule flag.
  sign->DeleteRule();
  EXPECT_EQ(sign->mFlags.mFlags & DialogBase::kFlagHasRule, 0);
}

TEST_F(DialogElementTest, PlaybackModeNamesAndTheirMessages) {
  MetaClassDescription* type = GetMetaClassDescription<DialogItem::EnumPlaybackMode>();
  DialogItem::EnumPlaybackMode mode;
  mode.mVal = 6;
  String text;
  // PerformMetaOperation answers 1 on success and 0 on failure.
  EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOperation_ToString, &text), 1);
  EXPECT_EQ(text, "first_then_shuffle_repeat_remaining");
  mode.mVal = 9;
  mConsole.Clear();
  // An unknown value answers 0 and logs its number.
  EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOperation_ToString, &text), 0);
  EXPECT_TRUE(mConsole.Has("MetaOperation_Totring: EnumPlaybackMode - Value \"9\" not found!\n"));
  String name("Sequential_Looping");
  // An unknown name answers 0, logs it and leaves the value at 9.
  EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOperation_FromString, &name), 0);
  EXPECT_EQ(mode.mVal, 9);
  EXPECT_TRUE(
      mConsole.Has("MetaOperation_FromString: EnumPlaybackMode - Enum value \"Sequential_Looping\" not found!\n"));
  name = "shuffle_die_off";
  EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOperation_FromString, &name), 1);
  EXPECT_EQ(mode.mVal, 5);

  // New items take the preference's mode; without it, 0.
  EXPECT_EQ(mRes.CreateSoloItem()->mPlaybackMode.mVal, 0);
  DialogItem::EnumPlaybackMode preferred;
  preferred.mVal = 3;
  // The preferred mode is read from the engine key when each item is created.
  mEngine.Put(DefaultItemPlaybackModeKey().c_str(), preferred);
  EXPECT_EQ(mRes.CreateSoloItem()->mPlaybackMode.mVal, 3);
  // Branches persist their background chore by default; the engine key can turn that off for new
  // branches.
  EXPECT_TRUE(mRes.CreateDialog()->GetBranch(0)->mPersistBGChore);
  mEngine.Put(DefaultBranchBackgroundChorePersistKey().c_str(), false);
  EXPECT_FALSE(mRes.CreateDialog()->GetBranch(0)->mPersistBGChore);
}

// CollectTyped (28) on an element finds its own language proxies; a
// dialog, branch or item adds its children's only when the request asks
// (flag bit 0), branches in the order items, enter items, exit items; an
// exchange always adds its lines'.
TEST_F(DialogElementTest, CollectTypedReachesChildElementsWhenAsked) {
  Ptr<DialogDialog> dialog = mRes.CreateDialog();
  Ptr<DialogBranch> branch = dialog->GetStartBranch();
  Ptr<DialogItem> enter = branch->AddNewEnterItem();
  Ptr<DialogItem> exit = branch->AddNewExitItem();
  Ptr<DialogItem> item = branch->AddNewItem();
  Ptr<DialogExchange> exchange = item->AddNewExchange();
  Ptr<DialogLine> first = exchange->AddLine();
  Ptr<DialogLine> second = exchange->AddLine();
  // The lambda runs CollectTyped for LanguageResourceProxy with the given flags and returns the
  // found addresses in the order they were added.
  auto collect = [](DialogBase& element, uint32_t flags) {
    CollectTypedInfo info(GetMetaClassDescription<LanguageResourceProxy>());
    info.mFlags = flags;
    PerformMetaOperation(element.GetObject(), element.GetMetaClassDescription(), nullptr, eMetaOperation_CollectTyped,
                         &info);
    return std::vector<void*>(info.mpResults->mpStorage, info.mpResults->mpStorage + info.mpResults->mSize);
  };
  // An exchange lists its own shown-text proxy first, then each line's proxy in line order.
  const std::vector<void*> exchangeOwn = {&exchange->mDispTextProxy, &first->mLangResProxy, &second->mLangResProxy};
  std::vector<void*> itemAll = {&item->mDispTextProxy};
  itemAll.insert(itemAll.end(), exchangeOwn.begin(), exchangeOwn.end());
  std::vector<void*> branchAll = itemAll;
  branchAll.push_back(&enter->mDispTextProxy);
  branchAll.push_back(&exit->mDispTextProxy);

  EXPECT_EQ(collect(*exchange, 0), exchangeOwn);
  EXPECT_EQ(collect(*item, 0), std::vector<void*>{&item->mDispTextProxy});
  EXPECT_EQ(collect(*item, DialogBase::kCollectChildElements), itemAll);
  // Branches and dialogs have no proxies of their own, so without the flag the result is empty.
  EXPECT_TRUE(collect(*branch, 0).empty());
  EXPECT_EQ(collect(*branch, DialogBase::kCollectChildElements), branchAll);
  EXPECT_TRUE(collect(*dialog, 0).empty());
  // The dialog has a single branch, so with the flag it finds exactly what that branch finds.
  EXPECT_EQ(collect(*dialog, DialogBase::kCollectChildElements), branchAll);
}

} // namespace
