// The editing operations of a dialog resource: duplication names, removal
// and order of top-level elements, the language-line bookkeeping of one
// resource and of every dialog resource the file system lists, the line
// records' numbering, the look-ups by task id and the style broadcast (the
// dialog tools' preference file is tested through dlgtool toolprefs).
#include "Platform/Locale/Locale.h"
#include "chore/acting/StyleGuide.h"
#include "dialog/legacy/BranchDialogTestKit.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageResource.h"
#include "resource/io/FileSysBase.h"
#include "support/TestSupport.h"

#include <string>
#include <vector>

namespace {

class DialogEditingTest : public branchdialogtest::BranchDialogFixture {
protected:
  DialogEditingTest() {
    plat::SetCharacterLocaleOverride([](const std::string&) { return true; });
  }
  ~DialogEditingTest() override {
    ReleaseGameLanguageDatabase();
    plat::SetCharacterLocaleOverride(nullptr);
  }

  LanguageDatabase* UseDatabase(std::initializer_list<int32_t> ids) {
    auto* database = new LanguageDatabase;
    for (int32_t id : ids) {
      database->mLanguageResources[id].SetID(id);
      database->mLanguageResources[id].mPrefix = "Ann";
      database->mLanguageResources[id].SetText(String("line ") + String(id));
    }
    ObjCacheMgr::GetInstance()->AddCachedObject(String("english.langdb"), database);
    OnGameLanguageDatabaseChanged(String("english.langdb"));
    return database;
  }

  static std::vector<std::string> Names(const DialogResource& res, const DArray<int32_t>& list, int kind) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.mSize; ++i) {
      const int32_t id = list.mpStorage[i];
      Ptr<DialogDialog> d = kind == 0 ? res.GetResDialog(id) : Ptr<DialogDialog>();
      Ptr<DialogItem> s = kind == 1 ? res.GetResItem(id) : Ptr<DialogItem>();
      Ptr<DialogText> t = kind == 2 ? res.GetResText(id) : Ptr<DialogText>();
      out.push_back(d ? d->mName.c_str() : s ? s->mName.c_str() : t ? t->mName.c_str() : "?");
    }
    return out;
  }
};

// Copies take the source's name and then the first free number after it;
// solo items and texts do so only while their preference is not false.
TEST_F(DialogEditingTest, DuplicatesTakeTheFirstFreeNumberedName) {
  Ptr<DialogDialog> source = FullDialog(mRes, "Talk");
  FullDialog(mRes, "TALK1");
  Ptr<DialogDialog> copy = mRes.DuplicateDialog(*source);
  EXPECT_EQ(std::string(copy->mName.c_str()), "Talk2");
  EXPECT_EQ(Names(mRes, mRes.mDialogs, 0), (std::vector<std::string>{"Talk", "TALK1", "Talk2"}));
  // The copy has children of its own.
  EXPECT_NE(copy->mBranches.mpStorage[0], source->mBranches.mpStorage[0]);

  Ptr<DialogItem> shout = mRes.CreateSoloItem();
  shout->mName = "Shout";
  mRes.DuplicateSoloItem(*shout); // no preference: numbered
  mEngine.Put("Dialog - Postfix Solo Items", false);
  Ptr<DialogItem> same = mRes.DuplicateSoloItem(*shout);
  EXPECT_EQ(Names(mRes, mRes.mSoloItems, 1), (std::vector<std::string>{"Shout", "Shout1", "Shout"}));
  EXPECT_EQ(mRes.FindSoloItem(String("shout"), false).Get(), shout.Get());
  EXPECT_NE(same.Get(), shout.Get());

  Ptr<DialogText> sign = mRes.CreateText();
  mEngine.Put("Dialog - Postfix Text Items", true);
  mRes.DuplicateText(*sign);
  mRes.DuplicateText(*sign);
  EXPECT_EQ(Names(mRes, mRes.mTexts, 2), (std::vector<std::string>{"text 1", "text 11", "text 12"}));
}

// Removal by name or unique id (nothing for a miss), the last occurrence
// of a text's id, and every element deleted with the lists kept.
TEST_F(DialogEditingTest, RemovalByNameAndUniqueId) {
  Ptr<DialogDialog> a = FullDialog(mRes, "A");
  Ptr<DialogDialog> b = FullDialog(mRes, "B");
  b->mUID = 77;
  Ptr<DialogItem> solo = mRes.CreateSoloItem();
  solo->mUID = 78;
  mRes.CreateSoloItem()->mName = "Keep";
  Ptr<DialogText> text = mRes.CreateText();
  const int32_t textID = mRes.mTexts.mpStorage[0];
  mRes.mTexts.Append(textID);
  mRes.CreateText();

  mRes.RemoveDialog(String("nothing"));
  mRes.RemoveDialogByUID(12345);
  EXPECT_EQ(mRes.mResDialogs.size(), 2u);
  mRes.RemoveDialog(String("a"));
  mRes.RemoveDialogByUID(77);
  EXPECT_TRUE(mRes.mResDialogs.empty());
  EXPECT_TRUE(mRes.mResBranches.empty());
  EXPECT_TRUE(mRes.mResLines.empty());
  mRes.RemoveSoloItemByUID(78);
  mRes.RemoveSoloItem(String("KEEP"));
  EXPECT_TRUE(mRes.mResItems.empty());
  mRes.RemoveText(String("Text 1"));
  EXPECT_EQ(Names(mRes, mRes.mTexts, 2), (std::vector<std::string>{"text 2"}));

  FullDialog(mRes, "C");
  mRes.DeleteAllElements();
  EXPECT_TRUE(mRes.mResDialogs.empty() && mRes.mResBranches.empty() && mRes.mResItems.empty() &&
              mRes.mResExchanges.empty() && mRes.mResLines.empty() && mRes.mResTexts.empty());
  EXPECT_EQ(mRes.mDialogs.mSize, 1);
}

// Ids collected once each, counted per use, replaced and detached in
// every proxy; sharing marks the database's entries, and reports a
// missing database.
TEST_F(DialogEditingTest, LanguageIdsAreCollectedCountedReplacedAndShared) {
  LanguageDatabase* database = UseDatabase({5, 6, 7});
  Ptr<DialogItem> item = mRes.CreateSoloItem();
  Ptr<DialogExchange> exchange = item->AddNewExchange();
  exchange->mDispTextProxy.mLangID = 6;
  exchange->AddLine()->mLangResProxy.mLangID = 5;
  exchange->AddLine()->mLangResProxy.mLangID = 5;
  exchange->AddLine()->mLangResProxy.mLangID = 9; // no entry: not collected
  mRes.CreateText()->mLangResProxy.mLangID = 5;
  mRes.CreateText()->mLangResProxy.mLangID = 7;

  DArray<int32_t> ids;
  ids.Append(7);
  mRes.CollectLanguageResourceIDs(ids, false);
  EXPECT_EQ(Ids(ids), (std::vector<int32_t>{7, 6, 5}));
  ids.Clear();
  mRes.CollectLanguageResourceIDs(ids, true);
  EXPECT_EQ(Ids(ids), (std::vector<int32_t>{5})); // the lines' ids only
  EXPECT_EQ(mRes.GetLanguageResourceUseCount(5), 3);
  EXPECT_EQ(mRes.GetLanguageResourceUseCount(9), 0);
  DialogLangResCounts counts;
  counts[6] = 10;
  mRes.CountLanguageResourceUses(counts);
  EXPECT_EQ(counts, (DialogLangResCounts{{5, 3}, {6, 11}, {7, 1}}));

  EXPECT_TRUE(mRes.ShareAllLanguageResources());
  for (int32_t id : {5, 6, 7}) EXPECT_TRUE(database->mLanguageResources[id].mShared) << id;

  mRes.ReplaceLanguageResourceID(5, 8);
  EXPECT_EQ(exchange->GetLine(0)->mLangResProxy.mLangID, 8);
  EXPECT_EQ(exchange->GetLine(1)->mLangResProxy.mLangID, 8);
  EXPECT_EQ(mRes.GetText(0)->mLangResProxy.mLangID, 8);
  EXPECT_EQ(exchange->mDispTextProxy.mLangID, 6);

  mRes.DetachLanguageResources();
  EXPECT_EQ(exchange->mDispTextProxy.mLangID, -1);
  EXPECT_EQ(std::string(exchange->mDispTextProxy.GetText(false).c_str()), "line 6");

  ReleaseGameLanguageDatabase();
  mConsole.Clear();
  EXPECT_FALSE(mRes.ShareAllLanguageResources());
  EXPECT_TRUE(mConsole.Has("DialogResource::ShareAllLanguageResources Error, unable to open language database\n"));
}

// Records numbered 10, 20, ... over dialogs, their branches' enter, item
// and exit lists, then the solo items; a line with an empty record takes
// no number; ids naming nothing are passed over.
TEST_F(DialogEditingTest, LineRecordsAreNumberedInTreeOrder) {
  UseDatabase({1, 2, 3, 4, 5});
  auto line = [&](Ptr<DialogItem> item, int32_t id) {
    Ptr<DialogLine> made = item->AddNewExchange()->AddLine();
    made->mLangResProxy.mLangID = id;
  };
  Ptr<DialogItem> solo = mRes.CreateSoloItem();
  line(solo, 5);
  Ptr<DialogDialog> dialog = mRes.CreateDialog();
  Ptr<DialogBranch> branch = dialog->GetStartBranch();
  line(branch->AddNewItem(), 3);
  Ptr<DialogItem> enter;
  branch->mEnterItems.Append(mRes.CreateResItem(&enter));
  line(enter, 2);
  Ptr<DialogItem> exit;
  branch->mExitItems.Append(mRes.CreateResItem(&exit));
  line(exit, 4);
  line(exit, 77); // no entry: kept, with an empty text
  branch->mItems.Append(999);
  mRes.mSoloItems.Append(998);
  mRes.mDialogs.Append(997);

  DCArray<String> records;
  mRes.CollectLineRecords(records, nullptr);
  std::vector<std::string> got;
  for (const String& r : records) got.push_back(r.c_str());
  EXPECT_EQ(got, (std::vector<std::string>{"2\ttown.dlg\tAnn\tline 2\t000010\tfalse",
                                           "3\ttown.dlg\tAnn\tline 3\t000020\tfalse",
                                           "4\ttown.dlg\tAnn\tline 4\t000030\tfalse", "77\ttown.dlg\t\t\t000040\tfalse",
                                           "5\ttown.dlg\tAnn\tline 5\t000050\tfalse"}));

  // Speakers the actor map does not list give empty records: no numbers.
  Flags mappedOnly{0x100};
  records.Clear();
  mRes.CollectLineRecords(records, &mappedOnly);
  EXPECT_EQ(records.mSize, 0);
}

// The walk over every dialog resource the file system lists: names by
// extension ignoring case, resources that do not load passed over, one
// map entry per resource (emptied first).
TEST_F(DialogEditingTest, AllDialogResourcesOfTheGameAreWalked) {
  UseDatabase({1, 2, 3});
  FileSysBase files;
  filetest::FakeDirectory data("\\data\\", {"one.dlg", "Two.DLG", "broken.dlg", "notes.txt"});
  files.AddSearchDirectory(&data, true);
  ObjCacheMgr& cache = *ObjCacheMgr::GetInstance();
  auto* one = new DialogResource;
  one->CreateText()->mLangResProxy.mLangID = 1;
  one->CreateText()->mLangResProxy.mLangID = 2;
  cache.AddCachedObject(String("one.dlg"), one);
  auto* two = new DialogResource;
  two->CreateText()->mLangResProxy.mLangID = 2;
  two->CreateText()->mLangResProxy.mLangID = 3;
  cache.AddCachedObject(String("Two.DLG"), two);

  DArray<int32_t> ids;
  DialogResource::CollectAllDialogLanguageResourceIDs(ids, false);
  std::vector<int32_t> sorted = Ids(ids);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int32_t>{1, 2, 3}));
  DialogLangResCounts counts;
  DialogResource::CountAllDialogLanguageResourceUses(counts);
  EXPECT_EQ(counts, (DialogLangResCounts{{1, 1}, {2, 2}, {3, 1}}));
  Map<String, DArray<int32_t>> byFile;
  byFile[String("one.dlg")].Append(42);
  DialogResource::MapDialogLanguageResourceIDs(byFile, false);
  std::vector<std::string> entries;
  for (const auto& [name, list] : byFile) {
    std::string entry = name.c_str();
    for (int32_t id : Ids(list)) entry += " " + std::to_string(id);
    entries.push_back(entry);
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"one.dlg 1 2", "two.dlg 2 3"}));
  files.RemoveDirectoryA(&data);
}

// Look-ups by task id (the first in ascending element id), the exchanges'
// chore names, and the style-change broadcast reaching every top-level
// dialog and solo item after the overrides are rebuilt.
TEST_F(DialogEditingTest, TaskIdsChoreNamesAndStyleChanges) {
  Ptr<DialogDialog> first = FullDialog(mRes, "First");
  Ptr<DialogDialog> second = FullDialog(mRes, "Second");
  first->mTaskID = 9;
  second->mTaskID = 9;
  Ptr<DialogItem> solo = mRes.CreateSoloItem();
  solo->mTaskID = 4;
  EXPECT_EQ(mRes.FindDialogByTaskID(9).Get(), first.Get());
  EXPECT_EQ(mRes.FindItemByTaskID(4).Get(), solo.Get());
  EXPECT_FALSE(mRes.FindItemByTaskID(5));

  solo->AddNewExchange()->mhChore = Handle<Chore>(String("shout.chore"));
  solo->AddNewExchange();
  Set<String> names;
  mRes.CollectExchangeChoreNames(names);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names.begin()->EqualsNoCase(String("shout.chore")));

  // An element's own style-guide reference reaches its descendants' tables.
  first->EnsureStyleGuides().Append(StyleGuideRef());
  first->EnsureStyleGuides()[0].mhStyleGuide = Handle<StyleGuide>(String("ann.style"));
  Ptr<DialogExchange> exchange = mRes.GetResExchange(1);
  ASSERT_TRUE(exchange);
  exchange->mStyleOverrides.clear();
  mRes.ApplyStyleChangeToAll(Handle<StyleGuide>(), 0);
  EXPECT_EQ(exchange->mStyleOverrides.size(), 1u);
}

} // namespace
