// The authoring operations of a dialog resource: duplicating and removing
// top-level elements, the language-line bookkeeping of one resource and of
// every dialog resource of the game, the line records, and the dialog
// tools' default preferences. The game's running paths call none of them.
#include "core/ConsoleHook.h"
#include "dialog/legacy/data/DialogResource.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageResource.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/propertyset/PropertySetFile.h"
#include "resource/io/FileSysBase.h"

namespace {

// The copy's name: the source's, else the source's followed by the first
// number that no element of the list has (found is the list's look-up).
template <class Find>
String DuplicateElementName(const String& sourceName, Find&& found) {
  String name = sourceName;
  // Each try is the source name plus n, never the last try plus n: with "Intro" and "Intro1"
  // taken, n=1 gives "Intro1", which is taken, and n=2 gives "Intro2", which is returned.
  for (int32_t n = 1; found(name); ++n) name = sourceName + String(n);
  return name;
}

// A bool preference; a missing set or key counts as true.
bool DuplicatePostfixWanted(const char* key) {
  bool wanted = true;
  if (PropertySet* prefs = DialogPreferencesSet()) prefs->GetKeyValue<bool>(Symbol(key), wanted, 1);
  return wanted;
}

// Every dialog resource the file system lists, loaded; those that do not
// load are passed over.
template <class F>
void ForEachGameDialogResource(F&& f) {
  FileSysBase* files = FileSysBase::Get();
  if (!files) return;
  FileNameSet names;
  files->CollectResourceNames(names, String("*.*"));
  for (const String& name : names) {
    // The mask takes every resource name; only those with a dlg extension, in any letter case, go
    // on to load.
    if (!name.Extension().EqualsNoCase("dlg")) continue;
    const Handle<DialogResource> handle(name);
    if (DialogResource* resource = handle.IsEmpty() ? nullptr : handle.GetObject()) f(name, *resource);
  }
}

} // namespace

// ---- duplication

Ptr<DialogDialog> DialogResource::DuplicateDialog(const DialogDialog& source) {
  // Dialog copies are always renamed, with no preference read. The name is picked before the clone
  // joins the list, so a source name that is free in this resource is kept as is.
  const String name = DuplicateElementName(source.mName, [this](const String& n) { return bool(FindDialog(n)); });
  Ptr<DialogDialog> clone;
  // CloneResDialog's result joins mDialogs and the clone comes back through the pointer, which is
  // why the name is set only afterwards.
  mDialogs.Append(CloneResDialog(source, &clone));
  clone->mName = name;
  return clone;
}

Ptr<DialogItem> DialogResource::DuplicateSoloItem(const DialogItem& source) {
  // With the preference off, the copy keeps the source's exact name, so two solo items share it
  // and name look-ups such as RemoveSoloItem reach only the one FindSoloItem returns.
  const String name =
      DuplicatePostfixWanted("Dialog - Postfix Solo Items")
          ? DuplicateElementName(source.mName, [this](const String& n) { return bool(FindSoloItem(n, false)); })
          : source.mName;
  Ptr<DialogItem> clone;
  mSoloItems.Append(CloneResItem(source, &clone));
  clone->mName = name;
  return clone;
}

Ptr<DialogText> DialogResource::DuplicateText(const DialogText& source) {
  const String name = DuplicatePostfixWanted("Dialog - Postfix Text Items")
                          ? DuplicateElementName(source.mName, [this](const String& n) { return bool(FindText(n)); })
                          : source.mName;
  Ptr<DialogText> clone;
  mTexts.Append(CloneResText(source, &clone));
  clone->mName = name;
  return clone;
}

// ---- removal of top-level elements

void DialogResource::RemoveDialog(const String& name) {
  // An unknown name is ignored. The found element's id, not its name, goes to RemoveResDialog, so
  // only one element goes even when names repeat.
  if (Ptr<DialogDialog> dialog = FindDialog(name)) RemoveResDialog(GetResDialogID(dialog.Get()));
}

void DialogResource::RemoveDialogByUID(uint32_t uid) {
  if (Ptr<DialogDialog> dialog = FindDialogByUID(uid)) RemoveResDialog(GetResDialogID(dialog.Get()));
}

void DialogResource::RemoveSoloItem(const String& name) {
  if (Ptr<DialogItem> item = FindSoloItem(name, false)) RemoveResItem(GetResItemID(item.Get()));
}

void DialogResource::RemoveSoloItemByUID(uint32_t uid) {
  if (Ptr<DialogItem> item = FindItemByUID(uid)) RemoveResItem(GetResItemID(item.Get()));
}

void DialogResource::RemoveText(const String& name) {
  Ptr<DialogText> text = FindText(name);
  if (!text) return;
  const int32_t id = GetResTextID(text.Get());
  // Only one entry of mTexts is taken out, the last one holding the id, and the top-level list is
  // updated before RemoveResText(id) removes the element.
  for (int32_t i = mTexts.mSize - 1; i >= 0; --i)
    if (mTexts.mpStorage[i] == id) {
      DialogIdList::RemoveAt(mTexts, i);
      break;
    }
  RemoveResText(id);
}

void DialogResource::DeleteAllElements() {
  // Every element goes, so children are not removed one by one.
  auto drop = [](auto& map) {
    // Each element is deleted through its raw pointer before the map is cleared, so no entry
    // outlives its object.
    for (auto& [id, element] : map) delete element.Get();
    map.clear();
  };
  drop(mResDialogs);
  drop(mResBranches);
  drop(mResItems);
  drop(mResExchanges);
  drop(mResLines);
  drop(mResTexts);
}

Ptr<DialogDialog> DialogResource::FindDialogByTaskID(uint32_t taskID) const {
  // A linear scan in map order: with two dialogs of one task id, the first one met is returned.
  // Null entries are skipped, and an empty Ptr means none was found.
  for (const auto& [id, dialog] : mResDialogs)
    if (dialog && dialog->mTaskID == taskID) return dialog;
  return Ptr<DialogDialog>();
}

Ptr<DialogItem> DialogResource::FindItemByTaskID(uint32_t taskID) const {
  for (const auto& [id, item] : mResItems)
    if (item && item->mTaskID == taskID) return item;
  return Ptr<DialogItem>();
}

// ---- language-resource ids

void DialogResource::CollectLanguageResourceIDs(DArray<int32_t>& ids, bool skipOwn) {
  // Each element's ids are gathered apart, then merged without repeats, and ids already in the
  // list are kept: with ids {5} and an element giving 5, 7, 7, the list becomes {5, 7}.
  ForEachElement([&ids, skipOwn](DialogBase& element) {
    DArray<int32_t> own;
    element.CollectLangResIDs(own, skipOwn, false);
    for (int32_t i = 0; i < own.mSize; ++i)
      if (!DialogIdList::Contains(ids, own.mpStorage[i])) ids.Append(own.mpStorage[i]);
  });
}

void DialogResource::CountLanguageResourceUses(DialogLangResCounts& counts) {
  // counts is added to and never reset, so the game-wide count can pass one map through every
  // resource.
  ForEachElement([&counts](DialogBase& element) { element.CountLangResIDs(counts, false, false); });
}

int32_t DialogResource::GetLanguageResourceUseCount(int32_t id) {
  int32_t total = 0;
  // Each map gets a fresh count, and only the entry for id is added to the total: id 12, used
  // twice among lines and once among texts, gives 3.
  auto count = [&](auto& map) {
    DialogLangResCounts counts;
    for (auto& [key, element] : map)
      if (element) element->CountLangResIDs(counts, false, false);
    auto found = counts.find(uint32_t(id));
    if (found != counts.end()) total += found->second;
  };
  count(mResDialogs);
  count(mResBranches);
  count(mResItems);
  count(mResExchanges);
  count(mResLines);
  count(mResTexts);
  return total;
}

// Every language-line proxy member of the resource's elements.
template <class F>
static void ForEachDialogLangResProxy(DialogResource& resource, F&& f) {
  // CollectTypedAll gathers pointers to every LanguageResourceProxy the resource holds; with no
  // results, nothing is called.
  CollectTypedInfo info(GetMetaClassDescription<LanguageResourceProxy>());
  resource.CollectTypedAll(info);
  if (!info.mpResults) return;
  for (int32_t i = 0; i < info.mpResults->mSize; ++i)
    f(*static_cast<LanguageResourceProxy*>(info.mpResults->mpStorage[i]));
}

void DialogResource::ReplaceLanguageResourceID(int32_t oldID, int32_t newID) {
  ForEachDialogLangResProxy(*this, [oldID, newID](LanguageResourceProxy& proxy) {
    // Only exact matches change: with proxies 7, 9 and 7, replacing 7 by 12 gives 12, 9 and 12.
    if (proxy.mLangID == oldID) proxy.mLangID = newID;
  });
}

void DialogResource::DetachLanguageResources() {
  ForEachDialogLangResProxy(*this, [](LanguageResourceProxy& proxy) { proxy.DetachFromDB(); });
}

bool DialogResource::ShareAllLanguageResources() {
  DArray<int32_t> ids;
  CollectLanguageResourceIDs(ids, false);
  const Handle<LanguageDatabase> handle = LanguageDatabase::GetGameLangDB();
  LanguageDatabase* database = handle.IsEmpty() ? nullptr : handle.GetObject();
  if (!database) {
    ConsoleHookPrint(0, nullptr, "DialogResource::ShareAllLanguageResources Error, unable to open language database\n");
    return false;
  }
  for (int32_t i = 0; i < ids.mSize; ++i) {
    if (LanguageResource* line = database->FindLanguageResource(ids.mpStorage[i])) {
      line->SetShared(true);
      continue;
    }
    // An id the database does not hold is only warned about: the other ids are still marked and
    // the result stays true.
    ConsoleHookPrint(
        0, nullptr,
        ("Warning, bad Language Resource ID: " + String(ids.mpStorage[i]) + " found in ShareAllLanguageResources\n")
            .c_str());
  }
  return true;
}

void DialogResource::CollectAllDialogLanguageResourceIDs(DArray<int32_t>& ids, bool skipOwn) {
  // One list gathers the ids of all dialog resources, each id once across the game, since each
  // resource merges against what earlier ones added.
  ForEachGameDialogResource(
      [&ids, skipOwn](const String&, DialogResource& resource) { resource.CollectLanguageResourceIDs(ids, skipOwn); });
}

void DialogResource::CountAllDialogLanguageResourceUses(DialogLangResCounts& counts) {
  ForEachGameDialogResource(
      [&counts](const String&, DialogResource& resource) { resource.CountLanguageResourceUses(counts); });
}

void DialogResource::MapDialogLanguageResourceIDs(Map<String, DArray<int32_t>>& ids, bool skipOwn) {
  ForEachGameDialogResource([&ids, skipOwn](const String& name, DialogResource& resource) {
    // Each loaded resource's entry is emptied before filling, so a repeated call replaces the
    // entry rather than extending it; keys of resources not loaded this time are left as they
    // were.
    DArray<int32_t>& entry = ids[name];
    entry.Clear();
    resource.CollectLanguageResourceIDs(entry, skipOwn);
  });
}

// ---- listings

void DialogResource::CollectExchangeChoreNames(Set<String>& names) {
  for (const auto& [id, exchange] : mResExchanges)
    if (exchange && !exchange->mhChore.IsEmpty()) names.insert(exchange->mhChore.GetObjectName());
}

void DialogResource::CollectLineRecords(DCArray<String>& records, const Flags* options) {
  // Records are numbered from 10 in steps of 10, and a line whose record comes out empty takes no
  // number: lines giving A, an empty record and B are numbered 10 and 20.
  int32_t number = 10;
  auto item = [&](DialogItem& each) {
    ForEachDialogChild(this, each.mExchanges, &DialogResource::GetResExchange, [&](DialogExchange& exchange) {
      for (int32_t i = 0; i < exchange.GetNumLines(); ++i) {
        Ptr<DialogLine> line = exchange.GetLine(i);
        if (!line) continue;
        String record;
        line->BuildRecord(record, number, 6, options);
        if (record.empty()) continue;
        records.Append(record);
        number += 10;
      }
    });
  };
  // The order is each dialog's branches, each branch's enter, middle and exit items, then each
  // item's exchanges and lines; solo items follow, numbered on from the dialogs.
  ForEachDialogChild(this, mDialogs, &DialogResource::GetResDialog, [&](DialogDialog& dialog) {
    ForEachDialogChild(this, dialog.mBranches, &DialogResource::GetResBranch, [&](DialogBranch& branch) {
      for (const DArray<int32_t>* items : {&branch.mEnterItems, &branch.mItems, &branch.mExitItems})
        ForEachDialogChild(this, *items, &DialogResource::GetResItem, item);
    });
  });
  ForEachDialogChild(this, mSoloItems, &DialogResource::GetResItem, item);
}

void DialogResource::ApplyStyleChangeToAll(const Handle<StyleGuide>& changed, int32_t change) {
  // Actor style overrides are updated first, then the change is passed down through dialogs and
  // solo items; texts are not visited here.
  UpdateAllActorStyleOverrides();
  ForEachDialogChild(this, mDialogs, &DialogResource::GetResDialog,
                     [&](DialogDialog& dialog) { dialog.PropagateStyleChange(changed, change, false); });
  ForEachDialogChild(this, mSoloItems, &DialogResource::GetResItem,
                     [&](DialogItem& item) { item.PropagateStyleChange(changed, change, false); });
}

// ---- the dialog tools' preferences

bool DialogResource::CreateDefaultDialogToolPrefs() {
  return WritePropertySetFile(FileSysBase::eToolDirectory, "Preferences\\", "tool_dialog.prop", [](PropertySet& prefs) {
    DialogItem::EnumPlaybackMode mode;
    mode.mVal = 0; // "sequential_looping"
    const bool yes = true, no = false;
    prefs.SetKeyValue<DialogItem::EnumPlaybackMode>(Symbol("Default Item Playback Mode"), &mode, true);
    prefs.SetKeyValue<bool>(Symbol("Default Branch Background Chore Persist Across Jumps"), &yes, true);
    // These two keys are the ones DuplicatePostfixWanted reads; they are written true, the same as
    // its default when the file or key is missing.
    prefs.SetKeyValue<bool>(Symbol("Dialog - Postfix Solo Items"), &yes, true);
    prefs.SetKeyValue<bool>(Symbol("Dialog - Postfix Text Items"), &yes, true);
    prefs.SetKeyValue<bool>(Symbol("Cut/Paste Between Editors Warning On"), &yes, true);
    prefs.SetKeyValue<bool>(Symbol("Suppress post-localization edit warning"), &no, true);
  });
}
