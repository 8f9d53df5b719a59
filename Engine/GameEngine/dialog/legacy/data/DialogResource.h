#pragma once
// The branch-dialog resource ("dlg"): it owns every element of one file in
// six maps keyed by element id, resolves ids, unique ids and names, removes
// elements with their children and purges what nothing references.
#include "core/Set.h"
#include "dialog/ids/DialogTypes.h"
#include "dialog/legacy/data/DialogDialog.h"
#include "dialog/legacy/data/DialogExchange.h"
#include "dialog/legacy/data/DialogItem.h"

class DialogResource;
struct CollectTypedInfo;

// Every child of an id list that resolves, in list order.
template <class T, class F>
void ForEachDialogChild(DialogResource* resource, const DArray<int32_t>& ids,
                        Ptr<T> (DialogResource::*resolve)(int32_t) const, F&& f);

// The child at index of an id list (null outside it or when the id names no
// element), the index of a child (-1 when absent), and the removal of the
// child at index (its id leaves the list, the resource removes it).
template <class T>
Ptr<T> DialogChildAt(DialogResource* resource, const DArray<int32_t>& ids, int32_t index,
                     Ptr<T> (DialogResource::*resolve)(int32_t) const);
template <class T>
int32_t DialogChildIndex(DialogResource* resource, const DArray<int32_t>& ids, const T* child,
                         Ptr<T> (DialogResource::*resolve)(int32_t) const);
bool DialogRemoveChildAt(DialogResource* resource, DArray<int32_t>& ids, int32_t index,
                         void (DialogResource::*remove)(int32_t));

class DialogResource {
public:
  static void InitMetaClassDescription(MetaClassDescription& description);
  // The members, then the element section (".dlg").
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);
  // Completes the description the layers below name (dialog/legacy/
  // DialogTypes.h); the engine's type registration calls it.
  static void RegisterDescription();
  // Lets text objects show a named text record: the record found by name
  // (case ignored), its language line refreshed from the database, its
  // bracketed and braced sections removed. The engine's start-up calls it.
  static void InstallTextSource();

  DialogResource() = default;
  DialogResource(const DialogResource&) = delete;
  DialogResource& operator=(const DialogResource&) = delete;
  ~DialogResource();

  // ---- look-ups: null (or 0 for the reverse ones) when nothing matches
  Ptr<DialogDialog> GetResDialog(int32_t id) const { return Lookup(mResDialogs, id); }
  Ptr<DialogBranch> GetResBranch(int32_t id) const { return Lookup(mResBranches, id); }
  Ptr<DialogItem> GetResItem(int32_t id) const { return Lookup(mResItems, id); }
  Ptr<DialogExchange> GetResExchange(int32_t id) const { return Lookup(mResExchanges, id); }
  Ptr<DialogLine> GetResLine(int32_t id) const { return Lookup(mResLines, id); }
  Ptr<DialogText> GetResText(int32_t id) const { return Lookup(mResTexts, id); }
  int32_t GetResDialogID(const DialogBase* element) const { return KeyOf(mResDialogs, element); }
  int32_t GetResBranchID(const DialogBase* element) const { return KeyOf(mResBranches, element); }
  int32_t GetResItemID(const DialogBase* element) const { return KeyOf(mResItems, element); }
  int32_t GetResExchangeID(const DialogBase* element) const { return KeyOf(mResExchanges, element); }
  int32_t GetResLineID(const DialogBase* element) const { return KeyOf(mResLines, element); }
  int32_t GetResTextID(const DialogBase* element) const { return KeyOf(mResTexts, element); }
  Ptr<DialogDialog> FindDialogByUID(uint32_t uid) const { return ByUID(mResDialogs, uid); }
  Ptr<DialogBranch> FindBranchByUID(uint32_t uid) const { return ByUID(mResBranches, uid); }
  Ptr<DialogItem> FindItemByUID(uint32_t uid) const { return ByUID(mResItems, uid); }
  Ptr<DialogExchange> FindExchangeByUID(uint32_t uid) const { return ByUID(mResExchanges, uid); }
  Ptr<DialogLine> FindLineByUID(uint32_t uid) const { return ByUID(mResLines, uid); }
  Ptr<DialogText> FindTextByUID(uint32_t uid) const { return ByUID(mResTexts, uid); }
  // Dialogs first, then branches, items, exchanges, lines, texts.
  Ptr<DialogBase> FindElementByUID(uint32_t uid) const;
  // By name in list order, ignoring case; list ids naming no element are
  // skipped. playableOnly passes over items that cannot play now.
  Ptr<DialogDialog> FindDialog(const String& name) const;
  Ptr<DialogItem> FindSoloItem(const String& name, bool playableOnly) const;
  Ptr<DialogText> FindText(const String& name) const;
  // By list position; null outside the list.
  Ptr<DialogDialog> GetDialog(int32_t index) const;
  Ptr<DialogItem> GetSoloItem(int32_t index) const;
  Ptr<DialogText> GetText(int32_t index) const;
  bool SanityCheck() const { return true; }
  void UpdateAllActorStyleOverrides();

  // ---- making elements: a fresh id of the kind, a new element for this
  // resource stored under it; the id, and the element through out
  int32_t CreateResDialog(Ptr<DialogDialog>* out = nullptr);
  int32_t CreateResBranch(Ptr<DialogBranch>* out = nullptr);
  int32_t CreateResItem(Ptr<DialogItem>* out = nullptr);
  int32_t CreateNamedResItem(const String& name, Ptr<DialogItem>* out = nullptr);
  int32_t CreateResExchange(Ptr<DialogExchange>* out = nullptr);
  int32_t CreateResLine(Ptr<DialogLine>* out = nullptr);
  int32_t CreateResText(const String& name, Ptr<DialogText>* out = nullptr);
  // Top-level elements under the first free "dialog ", "item ", "text "
  // name, appended to their lists.
  Ptr<DialogDialog> CreateDialog();
  Ptr<DialogItem> CreateSoloItem();
  Ptr<DialogText> CreateText();
  // A copy of an element of any resource under a fresh id of this one.
  int32_t CloneResDialog(const DialogDialog& source, Ptr<DialogDialog>* out = nullptr);
  int32_t CloneResBranch(const DialogBranch& source, Ptr<DialogBranch>* out = nullptr);
  int32_t CloneResItem(const DialogItem& source, Ptr<DialogItem>* out = nullptr);
  int32_t CloneResExchange(const DialogExchange& source, Ptr<DialogExchange>* out = nullptr);
  int32_t CloneResLine(const DialogLine& source, Ptr<DialogLine>* out = nullptr);
  int32_t CloneResText(const DialogText& source, Ptr<DialogText>* out = nullptr);

  // The next free id of each kind: the counter advances (from 2147483647
  // to 1) while its map holds it, and keeps the value handed out.
  int32_t NewDialogID() { return NewID(miNextDialogID, mResDialogs); }
  int32_t NewBranchID() { return NewID(miNextBranchID, mResBranches); }
  int32_t NewItemID() { return NewID(miNextItemID, mResItems); }
  int32_t NewExchangeID() { return NewID(miNextExchangeID, mResExchanges); }
  int32_t NewLineID() { return NewID(miNextLineID, mResLines); }
  int32_t NewTextID() { return NewID(miNextTextID, mResTexts); }
  // Advances first, then answers the counter.
  int32_t NewChoreID();

  // ---- removal: the element leaves its map, removes its children, and is
  // deleted; an id already gone does nothing
  void RemoveResDialog(int32_t id);
  void RemoveResBranch(int32_t id);
  void RemoveResItem(int32_t id);
  void RemoveResExchange(int32_t id);
  void RemoveResLine(int32_t id);
  void RemoveResText(int32_t id);
  // Removes, stage by stage (dialogs, branches, items, exchanges, lines,
  // texts), each element no list or parent of the stage above names, with
  // one console line per element the stage finds; cascades are silent.
  void PurgeUnreferencedElements();

  // Swap a top-level element's id with its neighbour in its list; false
  // when it is not listed or has no neighbour that way.
  bool MoveDialog(const DialogDialog* dialog, bool towardsFront);
  bool MoveSoloItem(const DialogItem* item, bool towardsFront);
  bool MoveText(const DialogText* text, bool towardsFront);
  // The first dialog, else solo item, else text with that unique id, moved.
  bool MoveElementByUID(uint32_t uid, bool towardsFront);

  // Copies of a top-level element appended to its list; the name gets the
  // first free number appended (solo items and texts only while their
  // "Dialog - Postfix ..." preference is not false).
  Ptr<DialogDialog> DuplicateDialog(const DialogDialog& source);
  Ptr<DialogItem> DuplicateSoloItem(const DialogItem& source);
  Ptr<DialogText> DuplicateText(const DialogText& source);
  // Removal of a top-level element found by name or unique id; nothing
  // happens when none is found.
  void RemoveDialog(const String& name);
  void RemoveDialogByUID(uint32_t uid);
  void RemoveSoloItem(const String& name);
  void RemoveSoloItemByUID(uint32_t uid);
  void RemoveText(const String& name);
  // Deletes every element (the id lists keep their ids).
  void DeleteAllElements();
  Ptr<DialogDialog> FindDialogByTaskID(uint32_t taskID) const;
  Ptr<DialogItem> FindItemByTaskID(uint32_t taskID) const;

  // ---- language-resource ids of every element of the six maps
  // Appends each id not held yet.
  void CollectLanguageResourceIDs(DArray<int32_t>& ids, bool skipOwn);
  void CountLanguageResourceUses(DialogLangResCounts& counts);
  int32_t GetLanguageResourceUseCount(int32_t id);
  void ReplaceLanguageResourceID(int32_t oldID, int32_t newID);
  void DetachLanguageResources();
  // Marks every used id's database entry shared; false without a game
  // language database.
  bool ShareAllLanguageResources();
  // The same over every dialog resource the file system lists (those that
  // do not load are skipped).
  static void CollectAllDialogLanguageResourceIDs(DArray<int32_t>& ids, bool skipOwn);
  static void CountAllDialogLanguageResourceUses(DialogLangResCounts& counts);
  static void MapDialogLanguageResourceIDs(Map<String, DArray<int32_t>>& ids, bool skipOwn);

  // The resource names of the exchanges' chores.
  void CollectExchangeChoreNames(Set<String>& names);
  // The recording records of every line, numbered 10, 20, ... (lines with
  // an empty record take no number).
  void CollectLineRecords(DCArray<String>& records, const Flags* options);
  // The CollectTyped operation over the own members, then every element.
  void CollectTypedAll(CollectTypedInfo& info);
  // Rebuilds the style overrides, then tells every top-level element.
  void ApplyStyleChangeToAll(const Handle<StyleGuide>& changed, int32_t change);
  // Writes the dialog tools' default "tool_dialog.prop" into the tool
  // folder's "Preferences"; true when it was written.
  static bool CreateDefaultDialogToolPrefs();

  // Each element of every kind as a DialogBase, kinds in order (dialogs,
  // branches, items, exchanges, lines, texts), ids ascending.
  template <class F>
  void ForEachElement(F&& f) {
    auto each = [&](auto& map) {
      for (auto& [id, element] : map)
        if (element) f(static_cast<DialogBase&>(*element));
    };
    each(mResDialogs);
    each(mResBranches);
    each(mResItems);
    each(mResExchanges);
    each(mResLines);
    each(mResTexts);
  }

  // Each top-level element's LinkChildren, setting every parent link.
  void LinkAllChildren();

  // The resource's name for messages: its file name.
  const String& GetName() const { return mName; }
  void SetName(const String& name) { mName = name; }

  Map<int32_t, Ptr<DialogDialog>> mResDialogs;
  Map<int32_t, Ptr<DialogBranch>> mResBranches;
  Map<int32_t, Ptr<DialogItem>> mResItems;
  Map<int32_t, Ptr<DialogExchange>> mResExchanges;
  Map<int32_t, Ptr<DialogLine>> mResLines;
  Map<int32_t, Ptr<DialogText>> mResTexts;
  int32_t miNextDialogID = 1;
  int32_t miNextBranchID = 1;
  int32_t miNextItemID = 1;
  int32_t miNextExchangeID = 1;
  int32_t miNextLineID = 1;
  int32_t miNextTextID = 1;
  int32_t miNextChoreID = 1;
  String mName; // not reflected
  uint32_t mTaskID = 0;
  int32_t mProjectID = -1;
  String mResourcePath;
  DArray<int32_t> mDialogs;
  DArray<int32_t> mSoloItems;
  DArray<int32_t> mTexts;

private:
  template <class T>
  static Ptr<T> Lookup(const Map<int32_t, Ptr<T>>& map, int32_t id) {
    const Ptr<T>* found = map.FindValue(id);
    return found ? *found : Ptr<T>();
  }
  template <class T>
  static int32_t KeyOf(const Map<int32_t, Ptr<T>>& map, const DialogBase* element) {
    if (!element) return 0;
    for (const auto& [id, held] : map)
      if (static_cast<const DialogBase*>(held.Get()) == element) return id;
    return 0;
  }
  template <class T>
  static Ptr<T> ByUID(const Map<int32_t, Ptr<T>>& map, uint32_t uid) {
    for (const auto& [id, held] : map)
      if (held && held->mUID == uid) return held;
    return Ptr<T>();
  }
  template <class T>
  static int32_t NewID(int32_t& counter, const Map<int32_t, Ptr<T>>& map);
  template <class T>
  static void Remove(Map<int32_t, Ptr<T>>& map, int32_t id);
  template <class T>
  int32_t Store(Map<int32_t, Ptr<T>>& map, int32_t id, T* element, Ptr<T>* out);
};

template <class T, class F>
void ForEachDialogChild(DialogResource* resource, const DArray<int32_t>& ids,
                        Ptr<T> (DialogResource::*resolve)(int32_t) const, F&& f) {
  if (!resource) return;
  for (int32_t i = 0; i < ids.mSize; ++i)
    if (Ptr<T> child = (resource->*resolve)(ids.mpStorage[i])) f(*child);
}

template <class T>
Ptr<T> DialogChildAt(DialogResource* resource, const DArray<int32_t>& ids, int32_t index,
                     Ptr<T> (DialogResource::*resolve)(int32_t) const) {
  if (!resource || index < 0 || index >= ids.mSize) return Ptr<T>();
  return (resource->*resolve)(ids.mpStorage[index]);
}

template <class T>
int32_t DialogChildIndex(DialogResource* resource, const DArray<int32_t>& ids, const T* child,
                         Ptr<T> (DialogResource::*resolve)(int32_t) const) {
  if (!child) return -1;
  for (int32_t i = 0; i < ids.mSize; ++i)
    if (DialogChildAt(resource, ids, i, resolve).Get() == child) return i;
  return -1;
}
