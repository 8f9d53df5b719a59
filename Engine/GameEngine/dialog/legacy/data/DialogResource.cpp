/*
 * Keeps every element of one dialog file in six maps keyed by int ids, and keeps the top-level
 * order in three id lists (mDialogs, mSoloItems, mTexts) that point into those maps. Look-ups by
 * name or position walk those lists, while look-ups by unique id scan whole maps. New and cloned
 * elements get a counter-chosen id and are stored before anything else can claim that id. Removal
 * takes an element out of its map before its children are removed, so cascades that reach it again
 * stop. The purge runs one stage per kind, each stage judged against the parents that survived the
 * stage before.
 */
#include "dialog/legacy/data/DialogResource.h"

#include "core/runtime/TextMarkup.h"
#include "render/objects/RenderObjectText.h"

#include <unordered_set>
#include <vector>

namespace {

using DialogPurgeIdSet = std::unordered_set<int32_t>;

// Duplicate ids collapse into one set entry, so a child named by several parents is counted once.
void AddDialogIds(DialogPurgeIdSet& set, const DArray<int32_t>& ids) {
  for (int32_t i = 0; i < ids.mSize; ++i) set.insert(ids.mpStorage[i]);
}

} // namespace

DialogResource::~DialogResource() { DeleteAllElements(); }

// Returns false and changes nothing for an index outside the list, for example index 3 of a list
// of size 3.
bool DialogRemoveChildAt(DialogResource* resource, DArray<int32_t>& ids, int32_t index,
                         void (DialogResource::*remove)(int32_t)) {
  if (index < 0 || index >= ids.mSize) return false;
  // The id is read before RemoveAt shifts the list, since afterwards this index names the next
  // entry.
  const int32_t id = ids.mpStorage[index];
  DialogIdList::RemoveAt(ids, index);
  // With a null resource only the list changes; with RemoveResItem as remove, the id also leaves
  // mSoloItems.
  if (resource) (resource->*remove)(id);
  return true;
}

// ---- look-ups

Ptr<DialogBase> DialogResource::FindElementByUID(uint32_t uid) const {
  // Each FindXByUID scans a whole map, so a miss costs a scan of all six maps, and the first
  // matching kind wins.
  if (Ptr<DialogDialog> found = FindDialogByUID(uid)) return found.Get();
  if (Ptr<DialogBranch> found = FindBranchByUID(uid)) return found.Get();
  if (Ptr<DialogItem> found = FindItemByUID(uid)) return found.Get();
  if (Ptr<DialogExchange> found = FindExchangeByUID(uid)) return found.Get();
  if (Ptr<DialogLine> found = FindLineByUID(uid)) return found.Get();
  if (Ptr<DialogText> found = FindTextByUID(uid)) return found.Get();
  return Ptr<DialogBase>();
}

Ptr<DialogDialog> DialogResource::FindDialog(const String& name) const {
  // Walks list order rather than map order, so with duplicate names the first listed dialog wins.
  for (int32_t i = 0; i < mDialogs.mSize; ++i)
    if (Ptr<DialogDialog> dialog = GetResDialog(mDialogs.mpStorage[i]); dialog && dialog->mName.EqualsNoCase(name))
      return dialog;
  return Ptr<DialogDialog>();
}

Ptr<DialogItem> DialogResource::FindSoloItem(const String& name, bool playableOnly) const {
  for (int32_t i = 0; i < mSoloItems.mSize; ++i) {
    Ptr<DialogItem> item = GetResItem(mSoloItems.mpStorage[i]);
    // DialogItemCanPlay is only consulted once the name already matches.
    if (item && item->mName.EqualsNoCase(name) && (!playableOnly || DialogItemCanPlay(*item))) return item;
  }
  return Ptr<DialogItem>();
}

Ptr<DialogText> DialogResource::FindText(const String& name) const {
  for (int32_t i = 0; i < mTexts.mSize; ++i)
    if (Ptr<DialogText> text = GetResText(mTexts.mpStorage[i]); text && text->mName.EqualsNoCase(name)) return text;
  return Ptr<DialogText>();
}

void DialogResource::InstallTextSource() {
  // The hook reports false and leaves text untouched when the handle holds no resource or no text
  // has that name.
  RenderObject_Text::SourceHooks().mDialogText = [](const Handle<DialogResource>& dialog, const String& name,
                                                    String& text) {
    DialogResource* resource = dialog.GetObject();
    Ptr<DialogText> found = resource ? resource->FindText(name) : Ptr<DialogText>();
    if (!found) return false;
    text = found->mLangResProxy.GetText(true);
    StripBracketedText(text);
    return true;
  };
}

Ptr<DialogDialog> DialogResource::GetDialog(int32_t index) const {
  // Null also comes back when the listed id names no element.
  return index >= 0 && index < mDialogs.mSize ? GetResDialog(mDialogs.mpStorage[index]) : Ptr<DialogDialog>();
}

Ptr<DialogItem> DialogResource::GetSoloItem(int32_t index) const {
  return index >= 0 && index < mSoloItems.mSize ? GetResItem(mSoloItems.mpStorage[index]) : Ptr<DialogItem>();
}

Ptr<DialogText> DialogResource::GetText(int32_t index) const {
  return index >= 0 && index < mTexts.mSize ? GetResText(mTexts.mpStorage[index]) : Ptr<DialogText>();
}

void DialogResource::UpdateAllActorStyleOverrides() {
  // Dialogs and solo items in list order each get a default-constructed DialogStyleOverrides; ids
  // naming no element are skipped.
  for (int32_t i = 0; i < mDialogs.mSize; ++i)
    if (Ptr<DialogDialog> dialog = GetDialog(i)) dialog->UpdateStyleOverrides(DialogStyleOverrides());
  for (int32_t i = 0; i < mSoloItems.mSize; ++i)
    if (Ptr<DialogItem> item = GetSoloItem(i)) item->UpdateStyleOverrides(DialogStyleOverrides());
}

// ---- ids

template <class T>
int32_t DialogResource::NewID(int32_t& counter, const Map<int32_t, Ptr<T>>& map) {
  while (map.FindValue(counter)) counter = counter == 0x7FFFFFFF ? 1 : counter + 1;
  // The counter stays on the id it returns, so the caller must store that id before asking again,
  // or it gets the same id twice. Example: counter 5 with 5 and 6 held returns 7; with 7 then
  // stored, the next call returns 8. Ids never come out as 0 or negative.
  return counter;
}

int32_t DialogResource::NewChoreID() {
  // No map is checked: the counter starts at 1, so the first chore id is 2.
  miNextChoreID = miNextChoreID == 0x7FFFFFFF ? 1 : miNextChoreID + 1;
  return miNextChoreID;
}

// ---- making elements

template <class T>
int32_t DialogResource::Store(Map<int32_t, Ptr<T>>& map, int32_t id, T* element, Ptr<T>* out) {
  // Set replaces whatever pointer the map held under this id.
  map.Set(id, Ptr<T>(element));
  if (out) *out = element;
  return id;
}

int32_t DialogResource::CreateResDialog(Ptr<DialogDialog>* out) {
  const int32_t id = NewDialogID();
  // The new dialog makes its start branch, which takes a branch id only.
  return Store(mResDialogs, id, new DialogDialog(this), out);
}

int32_t DialogResource::CreateResBranch(Ptr<DialogBranch>* out) {
  return Store(mResBranches, NewBranchID(), new DialogBranch(this), out);
}

int32_t DialogResource::CreateResItem(Ptr<DialogItem>* out) {
  return Store(mResItems, NewItemID(), new DialogItem(this), out);
}

int32_t DialogResource::CreateNamedResItem(const String& name, Ptr<DialogItem>* out) {
  return Store(mResItems, NewItemID(), new DialogItem(this, name), out);
}

int32_t DialogResource::CreateResExchange(Ptr<DialogExchange>* out) {
  return Store(mResExchanges, NewExchangeID(), new DialogExchange(this), out);
}

int32_t DialogResource::CreateResLine(Ptr<DialogLine>* out) {
  return Store(mResLines, NewLineID(), new DialogLine(this), out);
}

int32_t DialogResource::CreateResText(const String& name, Ptr<DialogText>* out) {
  return Store(mResTexts, NewTextID(), new DialogText(this, name), out);
}

Ptr<DialogDialog> DialogResource::CreateDialog() {
  DCArray<Ptr<DialogDialog>> dialogs;
  for (int32_t i = 0; i < mDialogs.mSize; ++i) dialogs.Append(GetDialog(i));
  // The name is chosen from the listed dialogs before the new one exists. The dialog is named
  // afterwards because CreateResDialog takes no name, unlike items and texts.
  const String name = MakeUniqueElementName(dialogs, "dialog ");
  Ptr<DialogDialog> dialog;
  mDialogs.Append(CreateResDialog(&dialog));
  dialog->mName = name;
  return dialog;
}

Ptr<DialogItem> DialogResource::CreateSoloItem() {
  DCArray<Ptr<DialogItem>> items;
  for (int32_t i = 0; i < mSoloItems.mSize; ++i) items.Append(GetSoloItem(i));
  Ptr<DialogItem> item;
  mSoloItems.Append(CreateNamedResItem(MakeUniqueElementName(items, "item "), &item));
  return item;
}

Ptr<DialogText> DialogResource::CreateText() {
  DCArray<Ptr<DialogText>> texts;
  for (int32_t i = 0; i < mTexts.mSize; ++i) texts.Append(GetText(i));
  Ptr<DialogText> text;
  mTexts.Append(CreateResText(MakeUniqueElementName(texts, "text "), &text));
  return text;
}

// A clone is made for this resource first and stored, then assigned: the
// assignment clones the source's children through this resource in turn.
template <class T, class Make>
static int32_t CloneDialogElement(Map<int32_t, Ptr<T>>& map, int32_t id, const T& source, Ptr<T>* out, Make make) {
  T* clone = make();
  // Storing before the assignment matters: a nested clone of the same kind made during the
  // assignment would otherwise get this same id, because NewID only skips ids already in the map.
  map.Set(id, Ptr<T>(clone));
  *clone = source;
  if (out) *out = clone;
  return id;
}

int32_t DialogResource::CloneResDialog(const DialogDialog& source, Ptr<DialogDialog>* out) {
  // The id is taken before the clone exists, and the make lambda builds the element for this
  // resource rather than for the source's.
  const int32_t id = NewDialogID();
  return CloneDialogElement(mResDialogs, id, source, out, [this] { return new DialogDialog(this); });
}

int32_t DialogResource::CloneResBranch(const DialogBranch& source, Ptr<DialogBranch>* out) {
  const int32_t id = NewBranchID();
  return CloneDialogElement(mResBranches, id, source, out, [this] { return new DialogBranch(this); });
}

int32_t DialogResource::CloneResItem(const DialogItem& source, Ptr<DialogItem>* out) {
  const int32_t id = NewItemID();
  return CloneDialogElement(mResItems, id, source, out, [this] { return new DialogItem(this); });
}

int32_t DialogResource::CloneResExchange(const DialogExchange& source, Ptr<DialogExchange>* out) {
  const int32_t id = NewExchangeID();
  return CloneDialogElement(mResExchanges, id, source, out, [this] { return new DialogExchange(this); });
}

int32_t DialogResource::CloneResLine(const DialogLine& source, Ptr<DialogLine>* out) {
  const int32_t id = NewLineID();
  return CloneDialogElement(mResLines, id, source, out, [this] { return new DialogLine(this); });
}

int32_t DialogResource::CloneResText(const DialogText& source, Ptr<DialogText>* out) {
  const int32_t id = NewTextID();
  return CloneDialogElement(mResTexts, id, source, out, [this] { return new DialogText(this); });
}

// ---- removal

template <class T>
void DialogResource::Remove(Map<int32_t, Ptr<T>>& map, int32_t id) {
  // The entry is erased before RemoveChildren, so a cascade that comes back to this id finds it
  // gone. The element is deleted only after its children are removed.
  auto it = map.find(id);
  // A cascade may ask again for a child two parents shared.
  if (it == map.end()) return;
  T* element = it->second.Get();
  map.erase(it);
  // A null entry is simply dropped.
  if (!element) return;
  element->RemoveChildren();
  delete element;
}

void DialogResource::RemoveResDialog(int32_t id) {
  Remove(mResDialogs, id);
  // The id leaves the top-level list everywhere it appears, not only its first occurrence.
  DialogIdList::RemoveEvery(mDialogs, id);
}

// Branches, exchanges and lines have no top-level list, so only their map entry goes.
void DialogResource::RemoveResBranch(int32_t id) { Remove(mResBranches, id); }

void DialogResource::RemoveResItem(int32_t id) {
  Remove(mResItems, id);
  DialogIdList::RemoveEvery(mSoloItems, id);
}

void DialogResource::RemoveResExchange(int32_t id) { Remove(mResExchanges, id); }

void DialogResource::RemoveResLine(int32_t id) { Remove(mResLines, id); }

void DialogResource::RemoveResText(int32_t id) {
  Remove(mResTexts, id);
  DialogIdList::RemoveEvery(mTexts, id);
}

void DialogResource::PurgeUnreferencedElements() {
  // Each stage collects its candidates first (ascending ids), against the
  // ids its parents name when the stage begins, then removes them.
  const String from = String(" from resource ") + mName + "\n";
  // Candidates are gathered before any removal, since removals erase from the map the loop would
  // otherwise still be walking.
  auto purge = [&](auto& map, const DialogPurgeIdSet& referenced, auto&& remove, auto&& message) {
    std::vector<int32_t> candidates;
    for (const auto& [id, element] : map)
      if (!referenced.count(id)) candidates.push_back(id);
    for (int32_t id : candidates) {
      // An earlier removal of this stage may have cascaded to it.
      auto* found = map.FindValue(id);
      if (!found) continue;
      // A null entry is removed without a message.
      if (*found) DialogSystemMessage(message(**found) + from);
      remove(id);
    }
  };

  DialogPurgeIdSet referenced;
  // Only mDialogs keeps a dialog. For example, dialog 4 missing from the list is removed here, and
  // its branch 9, unless the cascade already took it, is then named by no surviving dialog and
  // goes in the next stage.
  AddDialogIds(referenced, mDialogs);
  purge(
      mResDialogs, referenced, [this](int32_t id) { RemoveResDialog(id); },
      [](DialogDialog& dialog) { return "Removing unreferenced dialog " + dialog.mName; });

  referenced.clear();
  for (const auto& [id, dialog] : mResDialogs)
    if (dialog) AddDialogIds(referenced, dialog->mBranches);
  purge(
      mResBranches, referenced, [this](int32_t id) { RemoveResBranch(id); },
      [](DialogBranch& branch) { return "Removing unreferenced dialog branch " + branch.mName; });

  referenced.clear();
  // A solo item counts as referenced just like an item named by a branch's item, enter-item or
  // exit-item lists.
  AddDialogIds(referenced, mSoloItems);
  for (const auto& [id, branch] : mResBranches)
    if (branch) {
      AddDialogIds(referenced, branch->mItems);
      AddDialogIds(referenced, branch->mEnterItems);
      AddDialogIds(referenced, branch->mExitItems);
    }
  purge(
      mResItems, referenced, [this](int32_t id) { RemoveResItem(id); },
      [](DialogItem& item) { return "Removing unreferenced dialog item " + item.mName; });

  referenced.clear();
  for (const auto& [id, item] : mResItems)
    if (item) AddDialogIds(referenced, item->mExchanges);
  purge(
      mResExchanges, referenced, [this](int32_t id) { RemoveResExchange(id); },
      [](DialogExchange&) { return String("Removing unreferenced dialog exchange"); });

  referenced.clear();
  for (const auto& [id, exchange] : mResExchanges)
    if (exchange)
      for (int32_t i = 0; i < exchange->mElems.mSize; ++i)
        if (exchange->mElems.mpStorage[i].mType == DialogExchange::ExchangeElem::kLine)
          referenced.insert(exchange->mElems.mpStorage[i].mID);
  purge(
      mResLines, referenced, [this](int32_t id) { RemoveResLine(id); },
      [](DialogLine& line) { return "Removing unreferenced dialog line " + line.mLangResProxy.GetText(true); });

  referenced.clear();
  // Texts have no parents here, so only mTexts keeps them.
  AddDialogIds(referenced, mTexts);
  purge(
      mResTexts, referenced, [this](int32_t id) { RemoveResText(id); },
      [](DialogText& text) { return "Removing unreferenced text " + text.mName; });
}

// ---- order of the top-level lists

bool DialogResource::MoveDialog(const DialogDialog* dialog, bool towardsFront) {
  const int32_t id = GetResDialogID(dialog);
  // 0 is KeyOf's answer for an element not in the map, so an unknown element returns false before
  // the list is searched.
  return id != 0 && DialogIdList::MoveAt(mDialogs, DialogIdList::IndexOf(mDialogs, id), towardsFront);
}

bool DialogResource::MoveSoloItem(const DialogItem* item, bool towardsFront) {
  const int32_t id = GetResItemID(item);
  return id != 0 && DialogIdList::MoveAt(mSoloItems, DialogIdList::IndexOf(mSoloItems, id), towardsFront);
}

bool DialogResource::MoveText(const DialogText* text, bool towardsFront) {
  const int32_t id = GetResTextID(text);
  return id != 0 && DialogIdList::MoveAt(mTexts, DialogIdList::IndexOf(mTexts, id), towardsFront);
}

bool DialogResource::MoveElementByUID(uint32_t uid, bool towardsFront) {
  // Only dialogs, solo items and texts have top-level lists, so a uid of any other kind gives
  // false.
  if (Ptr<DialogDialog> dialog = FindDialogByUID(uid)) return MoveDialog(dialog.Get(), towardsFront);
  if (Ptr<DialogItem> item = FindItemByUID(uid)) return MoveSoloItem(item.Get(), towardsFront);
  if (Ptr<DialogText> text = FindTextByUID(uid)) return MoveText(text.Get(), towardsFront);
  return false;
}

void DialogResource::LinkAllChildren() {
  // Starts only from listed dialogs and solo items, skipping list ids that name no element.
  for (int32_t i = 0; i < mDialogs.mSize; ++i)
    if (Ptr<DialogDialog> dialog = GetDialog(i)) dialog->LinkChildren();
  for (int32_t i = 0; i < mSoloItems.mSize; ++i)
    if (Ptr<DialogItem> item = GetSoloItem(i)) item->LinkChildren();
}
