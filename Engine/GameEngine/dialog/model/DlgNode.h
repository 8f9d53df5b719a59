#pragma once
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "core/WeakPtr.h"
#include "dialog/model/DlgTypes.h"
#include "meta/Containers.h"

#include <cstdint>

class DlgChildSet;

// The record of one node kind: its registered name and type number (the
// registries, factories and prototypes are the dialog work's). One static
// record per kind; a node's GetClassInfo answers it.
struct DlgNodeClassInfo {
  Symbol mName;
  int32_t mType;
};

// The record of one child kind: its registered name and type number.
struct DlgChildClassInfo {
  Symbol mName;
  int32_t mType;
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
  virtual const Flags& GetTypeFlags() const = 0;
  virtual int32_t GetType() const = 0;
  // The kind's record; the same record for every node of a kind.
  virtual Ptr<DlgNodeClassInfo> GetClassInfo() const = 0;
  // The node's main child set, for the kinds that have one; null otherwise.
  virtual Ptr<DlgChildSet> GetChildSet() { return nullptr; }

  // Stores set under name, replacing an earlier entry of that name.
  void AddChildSet(Symbol name, Ptr<DlgChildSet> set) { mChildSets.Set(name, set); }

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
  virtual int32_t GetType() const = 0;
  virtual Ptr<DlgChildClassInfo> GetClassInfo() const = 0;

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

  DCArray<Ptr<DlgChild>> mChildren;
};

// The overrides every node kind shares, from the kind's constants:
//   kType (its number), kTypeFlags, kRegisteredName.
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
  Ptr<DlgNodeClassInfo> GetClassInfo() const override {
    static constinit DlgNodeClassInfo sInfo{MakeSymbol(Node::kRegisteredName), Node::kType};
    return &sInfo;
  }
};

// The same for the child kinds.
template <class Child>
class DlgChildKind : public DlgChild {
public:
  MetaClassDescription* GetConcreteMetaClassDescription() const override { return GetMetaClassDescription<Child>(); }
  int32_t GetType() const override { return Child::kType; }
  Ptr<DlgChildClassInfo> GetClassInfo() const override {
    static constinit DlgChildClassInfo sInfo{MakeSymbol(Child::kRegisteredName), Child::kType};
    return &sInfo;
  }
};

// A child set that holds children of one class; its description is the
// base alone.
template <class Set, class Child>
class DlgChildSetOf : public DlgChildSet {
public:
  MetaClassDescription* GetChildDescription() const override { return GetMetaClassDescription<Child>(); }
  MetaClassDescription* GetConcreteMetaClassDescription() const override { return GetMetaClassDescription<Set>(); }
};
