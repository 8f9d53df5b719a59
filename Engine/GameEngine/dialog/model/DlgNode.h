#pragma once
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "core/WeakPtr.h"
#include "dialog/model/DlgTypes.h"
#include "meta/Containers.h"
#include "meta/MetaBuilder.h"
#include "resource/Handle.h"

#include <cstdint>
#include <map>
#include <vector>

class DlgChildSet;
class DlgChild;
class DlgNode;
class DlgContext;
class DlgNodeInstance;
class DlgChildInstance;
class DlgConditionInstance;
class DlgCondition;

// Makes a new node of one kind, already post-loaded.
class DlgNodeFactory {
public:
  virtual ~DlgNodeFactory() = default;
  virtual void Create(Ptr<DlgNode>& out) const = 0;
};

// The record of one node kind. One static record per kind, completed when
// the kind registers; a node's GetClassInfo answers it whether registered
// or not.
struct DlgNodeClassInfo {
  Symbol mName;
  int32_t mType = 0;
  Flags mTypeFlags{};
  Ptr<DlgNodeFactory> mpFactory;
  DlgNode* mpPrototype = nullptr;

  // The registry, in registration order; it does not own the records.
  static DCArray<Ptr<DlgNodeClassInfo>>& GetRegistry();
  // The first registered record of that name or number; null when none.
  // FindByType keeps what it found in a cache.
  static Ptr<DlgNodeClassInfo> FindByName(Symbol name);
  static Ptr<DlgNodeClassInfo> FindByType(int32_t type);
  // Every entry null and the count 0; the storage stays.
  static void ClearRegistry();
};

// The record of one child kind.
struct DlgChildClassInfo {
  DlgChild* mpPrototype = nullptr;
  Symbol mName;
  int32_t mType = 0;
  int32_t mOwnerType = 0;

  static DCArray<Ptr<DlgChildClassInfo>>& GetRegistry();
  static Ptr<DlgChildClassInfo> FindByType(int32_t type);
  static void ClearRegistry();
};

// Fills both registries with the 17 node kinds and 6 child kinds, in the
// dialog system's start-up order. Registering again without clearing adds
// the kinds again.
void RegisterDlgClasses();
// Empties both registries (the records keep their contents).
void ClearDlgClassRegistries();
// Describes the dialog resource and every class a dialog file may name (its
// folder child, the node and child kinds, the three conditions), so that a
// reader finds each by its name's symbol.
void DescribeDlgStoredClasses();

// The creators of runtime instances, one per model class description,
// filled by the dialog runtime at start-up (it sits above the model). An
// absent creator makes nothing.
struct DlgInstanceFactories {
  using NodeCreator = void (*)(Ptr<DlgNodeInstance>& out, DlgNode& node, const Ptr<DlgContext>& parent,
                               const Handle<Dlg>& dlg);
  using ChildCreator = void (*)(Ptr<DlgChildInstance>& out, DlgChild& child, const Ptr<DlgContext>& parent,
                                const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& parentNode, const DlgObjID& childID);
  using ConditionCreator = DlgCondition::InstanceCreator;

  static DlgInstanceFactories& Get();
  // Forgets every creator.
  void Clear();

  std::map<MetaClassDescription*, NodeCreator> mNodeCreators;
  std::map<MetaClassDescription*, ChildCreator> mChildCreators;
  std::map<MetaClassDescription*, ConditionCreator> mConditionCreators;
};

// The base of every dialog node: its id and the parts every node carries,
// the links to the nodes before and after it, its name, flags and
// chain-context type, and the map of the child sets it owns (filled by the
// node kinds that have children, naming their own embedded sets).
//
// A copy copies every part and member but the map and the weak slot: the
// copy's own kind registers its own sets, so a copy never names another
// node's sets, and weak pointers to the source never reach the copy.
class DlgNode : public WeakPointerID,
                public DlgObjIDOwner,
                public DlgObjectPropsOwner,
                public DlgVisibilityConditionsOwner,
                public DlgStatePropKeyOwner,
                public TaskOwner {
public:
  static constexpr char kMetaTypeName[] = "class DlgNode";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // The type flags' bits (their values per kind are the kinds' own).
  static constexpr int32_t kFlagAction = 0x01;
  static constexpr int32_t kFlagData = 0x04;
  static constexpr int32_t kFlagHasChildSets = 0x20;
  // mFlags bit: the node starts a chain (mPrev names its chain head).
  static constexpr int32_t kFlagFirstInChain = 0x4;

  explicit DlgNode(int32_t chainContextType = 1);
  DlgNode(const DlgNode& other);
  DlgNode& operator=(const DlgNode&) = delete;
  ~DlgNode() override = default;

  MetaClassDescription* GetConcreteMetaClassDescription() const override = 0;
  // The fix-up of a newly made node: an unspecified chain-context type
  // follows the action or data flag (links too), then the property groups.
  virtual void PostLoad();
  // Serialize (20): the member walk, answered as done or failed.
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);
  // Appends the language resources the node holds; their count.
  virtual int CollectLangResIDs(std::vector<LanguageResProxy*>& out);
  // The node's runtime instance, made by the creator registered for its
  // class (out stays null without one).
  virtual void CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg);
  virtual const Flags& GetTypeFlags() const = 0;
  virtual int32_t GetType() const = 0;
  // The kind's record; the same record for every node of a kind.
  virtual Ptr<DlgNodeClassInfo> GetClassInfo() const = 0;
  // Appends the node's child sets; the array's new size (0 without sets).
  virtual int CollectChildSets(DCArray<Ptr<DlgChildSet>>& out);
  // The node's main child set, for the kinds that have one; null otherwise.
  virtual Ptr<DlgChildSet> GetChildSet() { return nullptr; }
  // The groups of the settings' map of the category that apply to a node
  // of this kind.
  void CollectPropGroups(int32_t category, Set<Handle<PropertySet>>& out) override;

  // Stores set under name, replacing an earlier entry of that name.
  void AddChildSet(Symbol name, Ptr<DlgChildSet> set) { mChildSets.Set(name, set); }
  // The set stored under name; null when there is none.
  Ptr<DlgChildSet> GetChildSetByName(Symbol name) {
    const Ptr<DlgChildSet>* set = mChildSets.FindValue(name);
    return set ? *set : Ptr<DlgChildSet>();
  }
  // The first child of that id over the sets in map order, with its set's
  // name and index; null, the empty name and -1 when none.
  Ptr<DlgChild> FindChild(const DlgObjID& id, Symbol& setName, int* index = nullptr);
  Ptr<DlgChild> FindChildByName(Symbol name);
  // Appends the own id when asked, then every child's; how many.
  int CollectIDs(DCArray<DlgObjID>& out, bool includeSelf);
  // Appends each child's link target that is not null, then mNext's; how
  // many.
  int CollectLinkedNodeIDs(DCArray<DlgObjID>& out);
  // mPrev's target when the node starts a chain, else the null id.
  DlgObjID GetChainHeadID() const;
  // Every child set once, in map order; the number of map entries.
  int AddChildSetsTo(DCArray<Ptr<DlgChildSet>>& out);
  // Every child once, sets in map order and children in set order; true
  // when a set had a child.
  bool AddChildrenTo(DCArray<Ptr<DlgChild>>& out);

  DlgNodeLink mPrev;
  DlgNodeLink mNext;
  // The node's child sets by name, in the order of the names' unsigned
  // 64-bit values; never stored. The map does not own the sets.
  Map<Symbol, Ptr<DlgChildSet>> mChildSets;
  Symbol mName;
  Flags mFlags{};
  int32_t mChainContextTypeID;
};

// The base of every child of a node: the head of its own chain, with a
// name and the parts every child carries.
class DlgChild : public DlgChainHead,
                 public DlgObjectPropsOwner,
                 public DlgVisibilityConditionsOwner,
                 public DlgStatePropKeyOwner {
public:
  static constexpr char kMetaTypeName[] = "class DlgChild";
  static void InitMetaClassDescription(MetaClassDescription& description);

  DlgChild() = default;
  DlgChild(const DlgChild& other) = default;
  DlgChild& operator=(const DlgChild&) = delete;
  ~DlgChild() override = default;

  MetaClassDescription* GetConcreteMetaClassDescription() const override = 0;
  // Renews the id when asked, then refreshes the property groups.
  virtual void PostLoad(bool renewID);
  virtual int32_t GetType() const = 0;
  virtual Ptr<DlgChildClassInfo> GetClassInfo() const = 0;
  // The child's runtime instance, made by the creator registered for its
  // class (out stays null without one).
  virtual void CreateInstance(Ptr<DlgChildInstance>& out, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                              const WeakPtr<DlgNode>& parentNode, const DlgObjID& childID);
  virtual const String& GetLabel() const = 0;
  void CollectPropGroups(int32_t category, Set<Handle<PropertySet>>& out) override;

  Symbol mName;
};

// An ordered list of children, which the set owns. Stored as the count,
// then per child the Symbol of its class name and its body; the stored name
// decides each child's class. A copy holds copies of the children of its
// own (made through each child's description): no child has two owners.
class DlgChildSet {
public:
  static constexpr char kMetaTypeName[] = "class DlgChildSet";
  static void InitMetaClassDescription(MetaClassDescription& description);

  DlgChildSet() = default;
  DlgChildSet(const DlgChildSet& other);
  DlgChildSet& operator=(const DlgChildSet&) = delete;
  virtual ~DlgChildSet() { DeleteChildren(); }
  // The description of the child class the set holds.
  virtual MetaClassDescription* GetChildDescription() const = 0;
  virtual MetaClassDescription* GetConcreteMetaClassDescription() const;

  // Takes a child made with new (or through a description).
  void Add(DlgChild* child) { mChildren.Append(child); }
  void DeleteChildren();
  Ptr<DlgChild> GetChild(int index) const;
  // The first child of that id and its index; null and -1 when none.
  Ptr<DlgChild> FindChild(const DlgObjID& id, int* index = nullptr) const;
  // The first child whose link leads to the node.
  Ptr<DlgChild> FindChildLinkingTo(const DlgObjID& nodeID) const;
  // Appends every child's id; the child count.
  int CollectChildIDs(DCArray<DlgObjID>& out) const;

  DCArray<Ptr<DlgChild>> mChildren;
};

// The overrides every node kind shares, from the kind's constants:
//   kType (its number), kTypeFlags, kRegisteredName; and its record,
//   factory and prototype.
template <class Node>
class DlgNodeKind : public DlgNode {
public:
  DlgNodeKind() = default;
  DlgNodeKind(const DlgNodeKind&) = default;

  MetaClassDescription* GetConcreteMetaClassDescription() const override { return GetMetaClassDescription<Node>(); }
  const Flags& GetTypeFlags() const override {
    static constexpr Flags kFlags{Node::kTypeFlags};
    return kFlags;
  }
  int32_t GetType() const override { return Node::kType; }
  Ptr<DlgNodeClassInfo> GetClassInfo() const override { return &Info(); }
  int CollectChildSets(DCArray<Ptr<DlgChildSet>>& out) override {
    if (!GetChildSet()) return 0;
    out.Append(GetChildSet());
    return out.mSize;
  }

  // The kind's record (empty until the kind is registered), factory and
  // prototype.
  static DlgNodeClassInfo& Info() {
    static DlgNodeClassInfo sInfo;
    return sInfo;
  }
  static Node& Prototype() {
    static Node sPrototype;
    return sPrototype;
  }
  class Factory final : public DlgNodeFactory {
  public:
    void Create(Ptr<DlgNode>& out) const override {
      Node* node = new Node();
      out = node;
      node->PostLoad();
    }
  };
  // Fills the record (the flags from a temporary node) and appends it.
  static void Register() {
    static Factory sFactory;
    DlgNodeClassInfo& info = Info();
    info.mName = Symbol(Node::kRegisteredName);
    info.mType = Node::kType;
    info.mpFactory = &sFactory;
    {
      Node temporary;
      info.mTypeFlags = temporary.GetTypeFlags();
    }
    info.mpPrototype = &Prototype();
    DlgNodeClassInfo::GetRegistry().Append(&info);
  }
};

// The same for the child kinds (kType, kRegisteredName, kLabel,
// kOwnerType).
template <class Child>
class DlgChildKind : public DlgChild {
public:
  MetaClassDescription* GetConcreteMetaClassDescription() const override { return GetMetaClassDescription<Child>(); }
  int32_t GetType() const override { return Child::kType; }
  Ptr<DlgChildClassInfo> GetClassInfo() const override { return &Info(); }
  const String& GetLabel() const override {
    static const String sLabel(Child::kLabel);
    return sLabel;
  }

  // The kind's record (empty until the kind is registered) and prototype.
  static DlgChildClassInfo& Info() {
    static DlgChildClassInfo sInfo;
    return sInfo;
  }
  static Child& Prototype() {
    static Child sPrototype;
    return sPrototype;
  }
  static void FillInfo() {
    Info() = DlgChildClassInfo{&Prototype(), Symbol(Child::kRegisteredName), Child::kType, Child::kOwnerType};
  }
  // Fills the record and appends it.
  static void Register() {
    FillInfo();
    DlgChildClassInfo::GetRegistry().Append(&Info());
  }
};

// A child set that holds children of one class; its description is the
// base alone.
template <class Set, class Child>
class DlgChildSetOf : public DlgChildSet {
public:
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[1]{};
    SetMetaMembers(d, sMembers, {MetaBaseMember<Set, DlgChildSet>("Baseclass_DlgChildSet")});
  }
  MetaClassDescription* GetChildDescription() const override { return GetMetaClassDescription<Child>(); }
  MetaClassDescription* GetConcreteMetaClassDescription() const override { return GetMetaClassDescription<Set>(); }
};

// A node together with its dialog (the dialog owns the node).
struct DlgNodeAndDlg {
  DlgNodeAndDlg() = default;
  DlgNodeAndDlg(Ptr<DlgNode> node, const Handle<Dlg>& dlg) : mpNode(node), mDlg(dlg) {}

  Ptr<DlgNode> mpNode;
  Handle<Dlg> mDlg;
};
