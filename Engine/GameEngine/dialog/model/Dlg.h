#pragma once
// The dialog resource (".dlog"): its folders and nodes, the id maps that
// find nodes and the owners of children, the lookups and walks over the
// graph, its language databases and the global list of dialogs.
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/runtime/Callbacks.h"
#include "dialog/ids/DlgHandle.h"
#include "dialog/model/DlgNode.h"
#include "dialog/model/DlgNodeChoices.h"
#include "language/LanguageDB.h"
#include "resource/DependencyLoader.h"
#include "resource/Handle.h"

#include <cstdint>
#include <unordered_map>

// A named set of folder children, each the head of one top-level chain.
class DlgFolder : public DlgObjIDOwner, public DlgChildSetOf<DlgFolder, DlgFolderChild>, public TaskOwner {
public:
  static constexpr char kMetaTypeName[] = "class DlgFolder";
  static void InitMetaClassDescription(MetaClassDescription& description);

  DlgFolder() = default;
  DlgFolder(const DlgFolder& other) = default;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  Symbol mName;
};

class Dlg : public DlgObjIDOwner, public TaskOwner, public ListNode<Dlg, 0> {
public:
  // The members and operations of the description ("dlog", the dialog
  // flag), which RegisterDescription completes: the engine's type
  // registration calls it, and so does every new dialog.
  static void InitMetaClassDescription(MetaClassDescription& description);
  static void RegisterDescription();
  // mFlags bit: the texts live in a language database of their own per
  // language.
  static constexpr int32_t kFlagLocalizedDB = 0x4;

  using NodeMap = std::unordered_map<DlgObjID, DlgNode*, DlgObjIDHash>;
  using NameMap = std::unordered_map<DlgObjID, DCArray<Ptr<DlgNode>>, DlgObjIDHash>;
  using OwnerMap = std::unordered_map<DlgObjID, DlgObjID, DlgObjIDHash>;

  Dlg();
  Dlg(const Dlg&) = delete;
  Dlg& operator=(const Dlg&) = delete;
  ~Dlg() override;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  // Every live dialog, in construction order.
  static LinkedList<Dlg, 0>& GetList();

  // Lookups: null or the null id when nothing matches; none loads anything.
  DlgNode* FindNode(const DlgObjID& id) const;
  DlgNode* FindNodeByName(Symbol name) const;
  DlgFolder* GetFolder(int index) const { return mFolders[index].Get(); }
  DlgFolder* FindFolder(const DlgObjID& id, int* index = nullptr) const;
  DlgFolder* FindFolderByName(const String& name, int* index = nullptr) const;
  DlgFolder* FindFolderOfChild(const DlgObjID& childID) const;
  DlgFolder* FindFolderLinkingTo(const DlgObjID& nodeID) const;
  Ptr<DlgChild> FindNodeChildByName(Symbol name) const;
  bool FindChildOwner(const DlgObjID& childID, DlgNode** node, DlgFolder** folder) const;
  DlgObjID ResolveObjID(const DlgObjID& childID) const;
  Ptr<DlgChild> FindChild(const DlgObjID& childID) const;
  Ptr<DlgChild> FindChainHeadChild(const DlgObjID& id) const;
  Ptr<DlgChild> FindChildLinkingTo(const DlgObjID& nodeID) const;
  DlgObjID GetPrevID(const DlgObjID& nodeID) const;
  DlgObjID GetNextID(const DlgObjID& id) const;
  MetaClassDescription* GetObjectDescription(const DlgObjID& id) const;
  bool ContainsID(const DlgObjID& id) const;
  DlgNode* FindInChain(const DlgObjID& target, const DlgObjID& start, const DlgObjID& stop) const;
  DlgNode* FindInChildChain(const DlgObjID& target, const Ptr<DlgChild>& child, const DlgObjID& stop) const;
  // The first node of the chain that hangs from a folder, climbing out of
  // the chains of node children; null (with the console line) on a broken
  // chain.
  DlgNode* FindChainFirstNode(const DlgObjID& id) const;

  // Registration and upkeep.
  void RegisterNode(Ptr<DlgNode> node);
  void SetChildOwner(const DlgObjID& childID, const DlgObjID& ownerID) { mChildOwners[childID] = ownerID; }
  void RebuildChildOwners();
  void ClearChildOwners() { mChildOwners.clear(); }
  // Empties the maps, deletes every node and folder; with clearLangDB also
  // clears the language database GetLanguageDB answers.
  void Clear(bool clearLangDB);
  void RefreshObjectProps();

  // Walks. Each visit calls every callback of the list with the id.
  void VisitDownstream(const DlgObjID& start, CallbackList& callbacks);
  void VisitTree(const DlgObjID& id, CallbackList& callbacks);
  int32_t ClassifyDownstream(const DlgObjID& nodeID);
  int32_t ClassifyDownstreamOf(const DlgObjID& id);
  void CollectNodesOfType(DCArray<Ptr<DlgNode>>& out, int32_t type);
  void CollectNodeIDsOfType(Set<DlgObjID, DlgObjIDLess>& out, int32_t type) const;
  void CollectChildIDsOf(const DlgObjID& nodeID, Set<DlgObjID, DlgObjIDLess>& out) const;
  // Mode 1 follows chains, 3 descends into children, 2 does both.
  void CollectIDs(const DlgObjID& id, DCArray<DlgObjID>& out, int32_t mode) const;
  // Depth-first search from the path's last id (or from the dialog when
  // empty): true with the path ending at the target, false with the path
  // as it was.
  bool FindPath(DCArray<DlgObjID>& path, const DlgObjID& target) const;
  void CollectLanguageResourceIDs(Set<uint32_t>& out);
  // One console line for the object, indented by mPrintDepth tabs.
  void PrintObject(const DlgObjID& id);

  // Language databases and the list.
  LanguageDB* GetLanguageDB();
  bool IsAvailable();
  static bool IsAvailable(const Ptr<Dlg>& dlg) { return dlg && dlg->IsAvailable(); }
  static Dlg* FindByLanguageDB(const LanguageDB* database);
  static Handle<Dlg> FindLoadedByID(const DlgObjID& id);
  void UpdateLocalizedLanguageDB(const String& language);
  // The language layer's two dialog slots (a handle's database, a
  // database's dialog); start-up fills them.
  static void InstallLanguageHooks();

  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);
  static int MetaOperation_CollectTyped(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                        void* userData);
  static int MetaOperation_SetObjectName(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                         void* userData);
  static int MetaOperation_ObjectState(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                       void* userData);

  DCArray<Ptr<DlgNode>> mNodes;
  DCArray<Ptr<DlgFolder>> mFolders;
  NameMap mNodesByName{11};
  NodeMap mNodesByID{11};
  OwnerMap mChildOwners{11};
  String mName;
  int32_t mVersion = 1;
  int32_t mChronology = 0;
  DlgObjID mDefFolderID;
  LanguageDB mLangDB;
  Handle<LanguageDB> mhLocalizedLangDB;
  Flags mFlags{};
  DependencyLoader<1> mDependencies;
  ULong32 mProjectID;
  String mResourcePath;
  // Traversal state: not reentrant for one dialog.
  int32_t mClassifyResult = 1;
  DCArray<Ptr<DlgNode>>* mpCollectedNodes = nullptr;
  int32_t mCollectType = 20;
  int32_t mPrintDepth = 0;

private:
  // The visit callbacks of the dialog's own walks.
  void NoteNodeKind(DlgObjID id);
  void CollectNodeIfType(DlgObjID id);
  // The first node of a child's chain (its link target); null when none.
  DlgNode* FirstNodeOfChild(const DlgChild& child) const { return FindNode(child.mLink.mDlgObjID); }
};

// The change callback of "Game Language": every dialog of the list with
// kFlagLocalizedDB follows the language.
void OnGameLanguageChangedDlg(const String& language);
// Refreshes the object properties of every cached dialog.
void RefreshAllDialogObjectProps();
