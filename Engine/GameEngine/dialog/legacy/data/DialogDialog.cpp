/*
 * Keeps the dialog tree as IDs: a DialogDialog lists branch IDs, and a DialogBranch lists item IDs
 * in three lists. The DialogResource returned by GetResource owns the objects, and it resolves,
 * creates, clones and removes them. Recursive calls go from a dialog to its branches and from a
 * branch to its items: language IDs, style changes and overrides, UID checks and parent linking.
 * Without a resource, adds return null and assignment clones no children. Assignment first takes
 * the target's own children out of its resource, then clones the source's children into it and
 * sets their parent UID to the target.
 */
#include "dialog/legacy/data/DialogDialog.h"

#include "app/EngineKeys.h"
#include "dialog/legacy/data/DialogResource.h"

// ---- DialogDialog

DialogDialog::DialogDialog(DialogResource* resource, const String& name) : DialogBase(resource), mName(name) {
  mDialogElemType = kDialog;
  // AddNewBranch first names it "branch " plus a number, and that name is overwritten so
  // GetStartBranch, which matches "start" in any case, finds it. Without a resource no branch is
  // made and the dialog starts empty.
  if (Ptr<DialogBranch> start = AddNewBranch()) start->mName = "START";
}

DialogDialog& DialogDialog::operator=(const DialogDialog& source) {
  // Without this check, RemoveChildren would delete the very branches the loop is about to clone.
  if (this == &source) return *this;
  // Runs first so the target's old branches are taken out of its resource before mBranches is
  // refilled; the copy constructor reaches here too, after taking the source's resource.
  RemoveChildren();
  CopyBaseFrom(source);
  mName = source.mName;
  DialogResource* from = source.GetResource();
  DialogResource* to = GetResource();
  // With either resource missing, the target ends with no branches, though its name and base part
  // are already copied.
  if (!from || !to) return *this;
  for (int32_t i = 0; i < source.mBranches.mSize; ++i) {
    // Source IDs that no longer resolve in the source's resource are skipped, so the copy can have
    // fewer branches than the source.
    Ptr<DialogBranch> child = from->GetResBranch(source.mBranches.mpStorage[i]);
    if (!child) continue;
    Ptr<DialogBranch> clone;
    mBranches.Append(to->CloneResBranch(*child, &clone));
    // The ID appended is the one the target resource gave the clone, and the clone's parent UID
    // now points at this dialog.
    clone->mParentUID = int32_t(mUID);
  }
  return *this;
}

Handle<PropertySet> DialogDialog::GetDefaultProps() { return DialogElementDefaultProps(DefaultDialogDialogProps()); }

// Each ID that PopEach hands over is removed from the resource when there is one.
void DialogDialog::RemoveChildren() {
  DialogResource* resource = GetResource();
  DialogIdList::PopEach(mBranches, [resource](int32_t id) {
    if (resource) resource->RemoveResBranch(id);
  });
}

void DialogDialog::CollectLangResIDs(DArray<int32_t>& ids, bool skipOwn, bool recurse) {
  // Nothing of the dialog itself is collected; skipOwn is only passed down to branches, and
  // recurse false yields nothing.
  if (!recurse) return;
  ForEachDialogChild(GetResource(), mBranches, &DialogResource::GetResBranch,
                     [&](DialogBranch& branch) { branch.CollectLangResIDs(ids, skipOwn, recurse); });
}

void DialogDialog::CountLangResIDs(DialogLangResCounts& counts, bool skipOwn, bool recurse) {
  if (!recurse) return;
  ForEachDialogChild(GetResource(), mBranches, &DialogResource::GetResBranch,
                     [&](DialogBranch& branch) { branch.CountLangResIDs(counts, skipOwn, recurse); });
}

void DialogDialog::PropagateStyleChange(const Handle<StyleGuide>& changed, int32_t change, bool rebuild) {
  // Only this level gets the caller's rebuild flag; branches, and through them their items, are
  // called with false.
  DialogBase::PropagateStyleChange(changed, change, rebuild);
  ForEachDialogChild(GetResource(), mBranches, &DialogResource::GetResBranch,
                     [&](DialogBranch& branch) { branch.PropagateStyleChange(changed, change, false); });
}

void DialogDialog::UpdateStyleOverrides(const DialogStyleOverrides& inherited) {
  DialogStyleOverrides local;
  // With style guides, UpdateActorStyleOverrides writes a merged set into local and the branches
  // inherit that; without them, the branches get the inherited set unchanged.
  if (GetStyleGuides()) UpdateActorStyleOverrides(inherited, local);
  else local = inherited;
  ForEachDialogChild(GetResource(), mBranches, &DialogResource::GetResBranch,
                     [&](DialogBranch& branch) { branch.UpdateStyleOverrides(local); });
}

bool DialogDialog::HasValidUIDs() {
  bool valid = mUID != 0;
  ForEachDialogChild(GetResource(), mBranches, &DialogResource::GetResBranch,
                     [&](DialogBranch& branch) { valid = branch.HasValidUIDs() && valid; });
  return valid;
}

bool DialogDialog::MoveChild(int32_t childID, bool towardsFront) {
  // Answers true whenever the ID is in this dialog and a resource exists, whether or not
  // MoveBranch actually shifted it.
  if (!ContainsBranchID(childID) || !GetResource()) return false;
  MoveBranch(GetResource()->GetResBranch(childID).Get(), towardsFront);
  return true;
}

// 0 when there is no resource.
int32_t DialogDialog::GetID() { return GetResource() ? GetResource()->GetResDialogID(this) : 0; }

void DialogDialog::LinkChildren() {
  ForEachDialogChild(GetResource(), mBranches, &DialogResource::GetResBranch, [&](DialogBranch& branch) {
    // Sets each branch's parent UID to this dialog, then the branch links its own items the same
    // way.
    branch.mParentUID = int32_t(mUID);
    branch.LinkChildren();
  });
}

Ptr<DialogBranch> DialogDialog::GetBranch(int32_t index) const {
  return DialogChildAt(GetResource(), mBranches, index, &DialogResource::GetResBranch);
}

int32_t DialogDialog::IndexOfBranch(const DialogBranch* branch) const {
  return DialogChildIndex(GetResource(), mBranches, branch, &DialogResource::GetResBranch);
}

// Case-insensitive; the first match in list order wins, and IDs that no longer resolve are
// skipped.
Ptr<DialogBranch> DialogDialog::FindBranch(const String& name) const {
  for (int32_t i = 0; i < mBranches.mSize; ++i)
    if (Ptr<DialogBranch> branch = GetBranch(i); branch && branch->mName.EqualsNoCase(name)) return branch;
  return Ptr<DialogBranch>();
}

Ptr<DialogBranch> DialogDialog::GetStartBranch() const { return FindBranch(String("start")); }

bool DialogDialog::RemoveBranchAt(int32_t index) {
  return DialogRemoveChildAt(GetResource(), mBranches, index, &DialogResource::RemoveResBranch);
}

bool DialogDialog::RemoveLastBranch() { return RemoveBranchAt(mBranches.mSize - 1); }

bool DialogDialog::RemoveBranch(const DialogBranch* branch) {
  // IndexOfBranch answers a negative index for a branch not in this dialog, and then nothing is
  // removed.
  const int32_t index = IndexOfBranch(branch);
  return index >= 0 && RemoveBranchAt(index);
}

bool DialogDialog::MoveBranch(const DialogBranch* branch, bool towardsFront) {
  return DialogIdList::MoveAt(mBranches, IndexOfBranch(branch), towardsFront);
}

Ptr<DialogBranch> DialogDialog::AddNewBranch() {
  DialogResource* resource = GetResource();
  if (!resource) return Ptr<DialogBranch>();
  // Sibling names are gathered from the current list, so the new branch is not among them. The ID
  // is appended only after the name and parent UID are set.
  DCArray<Ptr<DialogBranch>> siblings;
  for (int32_t i = 0; i < mBranches.mSize; ++i) siblings.Append(GetBranch(i));
  const String name = MakeUniqueElementName(siblings, "branch ");
  Ptr<DialogBranch> branch;
  // CreateResBranch gives both the ID stored in mBranches and, through the pointer, the new
  // object.
  const int32_t id = resource->CreateResBranch(&branch);
  branch->mName = name;
  branch->mParentUID = int32_t(mUID);
  mBranches.Append(id);
  return branch;
}

Ptr<DialogBranch> DialogDialog::AddBranchCopy(const DialogBranch* source) {
  if (!source) return Ptr<DialogBranch>();
  String name = source->mName;
  // Example: copying "Intro" when "Intro" and "Intro1" exist: n=1 tries "Intro1", which is taken;
  // n=2 tries "Intro2", which is free. The number is always added to the source's name, never to
  // the last try.
  for (int32_t n = 1; FindBranch(name); ++n) name = source->mName + String(n);
  Ptr<DialogBranch> copy = AddNewBranch();
  if (!copy) return copy;
  *copy = *source;
  // Assignment copied the source's name over the new branch's, so the unique name is set again.
  copy->mName = name;
  return copy;
}

// ---- DialogBranch

DialogBranch::DialogBranch(DialogResource* resource, const String& name) : DialogBase(resource), mName(name) {
  mDialogElemType = kBranch;
  mPersistBGChore = true;
  if (PropertySet* prefs = DialogPreferencesSet()) {
    bool persist = true;
    // mPersistBGChore stays true unless GetKeyValue reports that it found the preference.
    if (prefs->GetKeyValue<bool>(Symbol(DefaultBranchBackgroundChorePersistKey()), persist, 1))
      mPersistBGChore = persist;
  }
}

DialogBranch& DialogBranch::operator=(const DialogBranch& source) {
  if (this == &source) return *this;
  RemoveChildren();
  CopyBaseFrom(source);
  mName = source.mName;
  mEnterScript = source.mEnterScript;
  mExitScript = source.mExitScript;
  mPersistBGChore = source.mPersistBGChore;
  DialogResource* from = source.GetResource();
  DialogResource* to = GetResource();
  if (!from || !to) return *this;
  // Items keep their list: an enter item of the source becomes an enter item of the copy, and each
  // clone is reparented to this branch.
  for (ItemList list : {kEnterItems, kExitItems, kItems}) {
    const DArray<int32_t>& ids = source.List(list);
    for (int32_t i = 0; i < ids.mSize; ++i) {
      Ptr<DialogItem> child = from->GetResItem(ids.mpStorage[i]);
      if (!child) continue;
      Ptr<DialogItem> clone;
      List(list).Append(to->CloneResItem(*child, &clone));
      clone->mParentUID = int32_t(mUID);
    }
  }
  return *this;
}

DArray<int32_t>& DialogBranch::List(ItemList list) {
  // Any value other than kEnterItems or kExitItems selects mItems.
  return list == kEnterItems ? mEnterItems : list == kExitItems ? mExitItems : mItems;
}

const DArray<int32_t>& DialogBranch::List(ItemList list) const {
  return list == kEnterItems ? mEnterItems : list == kExitItems ? mExitItems : mItems;
}

Handle<PropertySet> DialogBranch::GetDefaultProps() { return DialogElementDefaultProps(DefaultDialogBranchProps()); }

void DialogBranch::RemoveChildren() {
  DialogResource* resource = GetResource();
  // Empties all three lists, removing each item from the resource when there is one.
  for (ItemList list : {kItems, kEnterItems, kExitItems})
    DialogIdList::PopEach(List(list), [resource](int32_t id) {
      if (resource) resource->RemoveResItem(id);
    });
}

// Enter items, exit items, then items: the order every walk over a
// branch's children takes.
#define DIALOG_BRANCH_CHILDREN(call)                      \
  for (ItemList list : {kEnterItems, kExitItems, kItems}) \
  ForEachDialogChild(GetResource(), List(list), &DialogResource::GetResItem, [&](DialogItem& item) { call; })

void DialogBranch::CollectLangResIDs(DArray<int32_t>& ids, bool skipOwn, bool recurse) {
  if (!recurse) return;
  DIALOG_BRANCH_CHILDREN(item.CollectLangResIDs(ids, skipOwn, recurse));
}

void DialogBranch::CountLangResIDs(DialogLangResCounts& counts, bool skipOwn, bool recurse) {
  if (!recurse) return;
  DIALOG_BRANCH_CHILDREN(item.CountLangResIDs(counts, skipOwn, recurse));
}

void DialogBranch::PropagateStyleChange(const Handle<StyleGuide>& changed, int32_t change, bool rebuild) {
  DialogBase::PropagateStyleChange(changed, change, rebuild);
  DIALOG_BRANCH_CHILDREN(item.PropagateStyleChange(changed, change, false));
}

void DialogBranch::UpdateStyleOverrides(const DialogStyleOverrides& inherited) {
  DialogStyleOverrides local;
  if (GetStyleGuides()) UpdateActorStyleOverrides(inherited, local);
  else local = inherited;
  DIALOG_BRANCH_CHILDREN(item.UpdateStyleOverrides(local));
}

bool DialogBranch::HasValidUIDs() {
  bool valid = mUID != 0;
  DIALOG_BRANCH_CHILDREN(valid = item.HasValidUIDs() && valid);
  return valid;
}

#undef DIALOG_BRANCH_CHILDREN

bool DialogBranch::MoveChild(int32_t childID, bool towardsFront) {
  // The ID may sit in any of the three lists, and MoveItem finds which. As with the dialog, true
  // means the item belongs here, not that it moved.
  if (!ContainsItemID(childID) || !GetResource()) return false;
  MoveItem(GetResource()->GetResItem(childID).Get(), towardsFront);
  return true;
}

int32_t DialogBranch::GetID() { return GetResource() ? GetResource()->GetResBranchID(this) : 0; }

void DialogBranch::LinkChildren() {
  // Sets each item's parent UID to this branch in all three lists and lets the item link its own
  // children.
  for (ItemList list : {kItems, kEnterItems, kExitItems})
    ForEachDialogChild(GetResource(), List(list), &DialogResource::GetResItem, [&](DialogItem& item) {
      item.mParentUID = int32_t(mUID);
      item.LinkChildren();
    });
}

Ptr<DialogItem> DialogBranch::GetItem(ItemList list, int32_t index) const {
  return DialogChildAt(GetResource(), List(list), index, &DialogResource::GetResItem);
}

int32_t DialogBranch::IndexOfItem(ItemList list, const DialogItem* item) const {
  return DialogChildIndex(GetResource(), List(list), item, &DialogResource::GetResItem);
}

Ptr<DialogItem> DialogBranch::FindItem(ItemList list, const String& name) const {
  // Searches only the given list, case-insensitively, first match wins.
  for (int32_t i = 0; i < List(list).mSize; ++i)
    if (Ptr<DialogItem> item = GetItem(list, i); item && item->mName.EqualsNoCase(name)) return item;
  return Ptr<DialogItem>();
}

bool DialogBranch::RemoveItemAt(ItemList list, int32_t index) {
  return DialogRemoveChildAt(GetResource(), List(list), index, &DialogResource::RemoveResItem);
}

bool DialogBranch::RemoveLastItem(ItemList list) { return RemoveItemAt(list, List(list).mSize - 1); }

bool DialogBranch::RemoveItem(ItemList list, const DialogItem* item) {
  const int32_t index = IndexOfItem(list, item);
  return index >= 0 && RemoveItemAt(list, index);
}

bool DialogBranch::RemoveItemAnywhere(const DialogItem* item) {
  // Checks items, enter items and exit items in that order, removing from the first list that
  // holds the item; false when none does.
  for (ItemList list : {kItems, kEnterItems, kExitItems})
    if (IndexOfItem(list, item) >= 0) return RemoveItem(list, item);
  return false;
}

bool DialogBranch::ContainsItemID(int32_t id) const {
  return DialogIdList::Contains(mItems, id) || DialogIdList::Contains(mEnterItems, id) ||
         DialogIdList::Contains(mExitItems, id);
}

DialogBranch::ItemList DialogBranch::GetItemListKind(const DialogItem* item) const {
  if (IndexOfItem(kEnterItems, item) >= 0) return kEnterItems;
  if (IndexOfItem(kExitItems, item) >= 0) return kExitItems;
  return kItems;
}

bool DialogBranch::MoveItem(const DialogItem* item, bool towardsFront) {
  // Lists without the item give MoveAt index -1; the first list where MoveAt reports a move ends
  // the search.
  for (ItemList list : {kItems, kEnterItems, kExitItems})
    if (DialogIdList::MoveAt(List(list), IndexOfItem(list, item), towardsFront)) return true;
  return false;
}

Ptr<DialogItem> DialogBranch::AddNewItemTo(ItemList list, const char* prefix) {
  DialogResource* resource = GetResource();
  if (!resource) return Ptr<DialogItem>();
  Ptr<DialogItem> item;
  const int32_t id = resource->CreateResItem(&item);
  DCArray<Ptr<DialogItem>> siblings;
  // The item is created first, but its ID is appended last, so it is not among these siblings.
  // Names are unique only within the target list; AddItemCopy checks all three.
  for (int32_t i = 0; i < List(list).mSize; ++i) siblings.Append(GetItem(list, i));
  item->mName = MakeUniqueElementName(siblings, prefix);
  item->mParentUID = int32_t(mUID);
  List(list).Append(id);
  return item;
}

Ptr<DialogItem> DialogBranch::AddNewItem() { return AddNewItemTo(kItems, "item "); }
Ptr<DialogItem> DialogBranch::AddNewEnterItem() { return AddNewItemTo(kEnterItems, "Enter "); }
Ptr<DialogItem> DialogBranch::AddNewExitItem() { return AddNewItemTo(kExitItems, "Exit "); }

Ptr<DialogItem> DialogBranch::AddItemCopy(const DialogItem* source, int32_t list) {
  // list is a plain int so values outside 0..2 are turned away before anything is created.
  if (!source || list < kEnterItems || list > kItems) return Ptr<DialogItem>();
  String name = source->mName;
  // Unlike AddNewItemTo, the name is checked against all three lists: copying "Greet" when an exit
  // item is already named "Greet" gives "Greet1".
  for (int32_t n = 1; FindItem(kItems, name) || FindItem(kEnterItems, name) || FindItem(kExitItems, name); ++n)
    name = source->mName + String(n);
  Ptr<DialogItem> copy = list == kEnterItems ? AddNewEnterItem() : list == kExitItems ? AddNewExitItem() : AddNewItem();
  if (!copy) return copy;
  *copy = *source;
  // Assignment copied the source's name, so the unique name is set again.
  copy->mName = name;
  return copy;
}

void DialogBranch::UpgradeSingleEnterExitItems() {
  // A nonzero legacy ID is appended only if the list lacks it, and both legacy fields are zeroed,
  // so a second call changes nothing.
  if (mEnterItemID != 0 && !DialogIdList::Contains(mEnterItems, mEnterItemID)) mEnterItems.Append(mEnterItemID);
  mEnterItemID = 0;
  if (mExitItemID != 0 && !DialogIdList::Contains(mExitItems, mExitItemID)) mExitItems.Append(mExitItemID);
  mExitItemID = 0;
}
