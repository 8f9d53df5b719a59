#pragma once
// Dialogs and their branches: a dialog holds an ordered list of branches, a
// branch three ordered lists of items (enter items, items, exit items).
#include "dialog/legacy/data/DialogBase.h"

class DialogBranch;
class DialogItem;

class DialogDialog : public DialogBase {
public:
  static constexpr char kMetaTypeName[] = "class DialogDialog";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // For reading: the kind and the resource come from the reader.
  DialogDialog() = default;
  // Kind 4 and a first branch named "START".
  explicit DialogDialog(DialogResource* resource, const String& name = String());
  // Takes the source's resource, then copies as assignment does.
  DialogDialog(const DialogDialog& source) : DialogBase(source.GetResource()) { *this = source; }
  DialogDialog& operator=(const DialogDialog& source);

  Handle<PropertySet> GetDefaultProps() override;
  void RemoveChildren() override;
  void CollectLangResIDs(DArray<int32_t>& ids, bool skipOwn, bool recurse) override;
  void CountLangResIDs(DialogLangResCounts& counts, bool skipOwn, bool recurse) override;
  String GetName(bool) override { return mName; }
  void PropagateStyleChange(const Handle<StyleGuide>& changed, int32_t change, bool rebuild) override;
  void UpdateStyleOverrides(const DialogStyleOverrides& inherited) override;
  bool HasValidUIDs() override;
  bool MoveChild(int32_t childID, bool towardsFront) override;
  int32_t GetID() override;
  void LinkChildren() override;
  MetaClassDescription* GetMetaClassDescription() override;

  bool ContainsBranchID(int32_t id) const { return DialogIdList::Contains(mBranches, id); }
  Ptr<DialogBranch> GetBranch(int32_t index) const;
  int32_t IndexOfBranch(const DialogBranch* branch) const;
  Ptr<DialogBranch> FindBranch(const String& name) const;
  // The first branch named "start" in any letter case.
  Ptr<DialogBranch> GetStartBranch() const;
  bool RemoveBranchAt(int32_t index);
  bool RemoveLastBranch();
  bool RemoveBranch(const DialogBranch* branch);
  bool MoveBranch(const DialogBranch* branch, bool towardsFront);
  // Named "branch " + the first free number among this dialog's branches.
  Ptr<DialogBranch> AddNewBranch();
  // A copy named after the source, numbered while a sibling has the name.
  Ptr<DialogBranch> AddBranchCopy(const DialogBranch* source);

  String mName;
  DArray<int32_t> mBranches;
};

class DialogBranch : public DialogBase {
public:
  static constexpr char kMetaTypeName[] = "class DialogBranch";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // The three item lists, by the numbers GetItemListKind answers.
  enum ItemList : int32_t { kEnterItems = 0, kExitItems = 1, kItems = 2 };

  DialogBranch() = default;
  // Kind 3; mPersistBGChore from the preference "Default Branch Background
  // Chore Persist Across Jumps", true without it.
  explicit DialogBranch(DialogResource* resource, const String& name = String());
  // Takes the source's resource, then copies as assignment does.
  DialogBranch(const DialogBranch& source) : DialogBase(source.GetResource()) { *this = source; }
  DialogBranch& operator=(const DialogBranch& source);

  Handle<PropertySet> GetDefaultProps() override;
  void RemoveChildren() override;
  void CollectLangResIDs(DArray<int32_t>& ids, bool skipOwn, bool recurse) override;
  void CountLangResIDs(DialogLangResCounts& counts, bool skipOwn, bool recurse) override;
  String GetName(bool) override { return mName; }
  void PropagateStyleChange(const Handle<StyleGuide>& changed, int32_t change, bool rebuild) override;
  void UpdateStyleOverrides(const DialogStyleOverrides& inherited) override;
  bool HasValidUIDs() override;
  bool MoveChild(int32_t childID, bool towardsFront) override;
  int32_t GetID() override;
  void LinkChildren() override;
  MetaClassDescription* GetMetaClassDescription() override;

  DArray<int32_t>& List(ItemList list);
  const DArray<int32_t>& List(ItemList list) const;
  Ptr<DialogItem> GetItem(ItemList list, int32_t index) const;
  int32_t IndexOfItem(ItemList list, const DialogItem* item) const;
  Ptr<DialogItem> FindItem(ItemList list, const String& name) const;
  bool RemoveItemAt(ItemList list, int32_t index);
  bool RemoveLastItem(ItemList list);
  bool RemoveItem(ItemList list, const DialogItem* item);
  bool RemoveItemAnywhere(const DialogItem* item);
  bool ContainsItemID(int32_t id) const;
  // kEnterItems, kExitItems, else kItems (also for an item in no list).
  ItemList GetItemListKind(const DialogItem* item) const;
  bool MoveItem(const DialogItem* item, bool towardsFront);
  Ptr<DialogItem> AddNewItem();
  Ptr<DialogItem> AddNewEnterItem();
  Ptr<DialogItem> AddNewExitItem();
  // Null, changing nothing, for a null source or a kind outside 0-2.
  Ptr<DialogItem> AddItemCopy(const DialogItem* source, int32_t list);
  // Files of older versions hold one enter and one exit item: reading moves
  // them into the lists (once) and clears them.
  void UpgradeSingleEnterExitItems();

  String mName;
  DArray<int32_t> mItems;
  int32_t mEnterItemID = 0;
  int32_t mExitItemID = 0;
  DArray<int32_t> mEnterItems;
  DArray<int32_t> mExitItems;
  String mEnterScript;
  String mExitScript;
  bool mPersistBGChore = true;

private:
  Ptr<DialogItem> AddNewItemTo(ItemList list, const char* prefix);
};
