#pragma once
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/Heap.h"
#include "core/Long32.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/WeakPtr.h"
#include "dialog/ids/DlgHandle.h"
#include "dialog/ids/DlgObjID.h"
#include "meta/Containers.h"
#include "meta/EnumWrapper.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"
#include "scene/Rules.h"

#include <cstdint>
#include <new>
#include <vector>

class DlgNode;
class LanguageResProxy;
class DlgConditionInstance;

// The id-carrying base and the other parts every node and child is made
// of (task owner, links and chain heads, visibility conditions, object
// properties, state keys), conditions and condition sets, and node criteria,
// with their descriptions; and the dialog types that the type registration
// names before the dialog work builds them. The ids themselves are in
// dialog/ids/DlgObjID.h; the node, child and child-set bases in
// dialog/model/DlgNode.h, the kinds in dialog/model/DlgNodes.h.

// The base of every dialog object that has an id.
class DlgObjIDOwner {
public:
  static constexpr char kMetaTypeName[] = "class DlgObjIDOwner";
  static void InitMetaClassDescription(MetaClassDescription& description);

  DlgObjIDOwner() = default;
  explicit DlgObjIDOwner(const DlgObjID& id) : mDlgObjID(id) {}
  DlgObjIDOwner(const DlgObjIDOwner&) = default;
  DlgObjIDOwner& operator=(const DlgObjIDOwner&) = default;
  virtual ~DlgObjIDOwner() = default;
  virtual MetaClassDescription* GetConcreteMetaClassDescription() const;
  DlgObjID& GetID() { return mDlgObjID; }
  const DlgObjID& GetID() const { return mDlgObjID; }
  void RenewID() { mDlgObjID.Renew(); }
  static int MetaOperation_RenewIDs(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                    void* userData);
  // The whole object this part belongs to (a node, a child, a condition).
  void* GetWholeObject() { return dynamic_cast<void*>(this); }

  DlgObjID mDlgObjID;
};

// An id together with the dialog that holds it.
struct DlgObjIDAndDlg {
  static constexpr char kMetaTypeName[] = "class DlgObjIDAndDlg";
  static void InitMetaClassDescription(MetaClassDescription& description);

  DlgObjIDAndDlg() = default;
  DlgObjIDAndDlg(const DlgObjID& id, const Handle<Dlg>& dlg) : mID(id), mDlg(dlg) {}

  DlgObjID mID;
  Handle<Dlg> mDlg;
};

// The key under which the runtime keeps an object's state in the dialog
// state set: the id's 64-bit value taken as a symbol, continued over the
// suffix, so it is the symbol of the id's text followed by the suffix.
inline Symbol MakeDlgStateKey(const DlgObjID& id, const char* suffix) { return Symbol(id.mID).Concat(suffix); }

// Makes a copy of a polymorphic object through its own class's description
// (the object's concrete type, found through Base's description) in a heap
// block, and answers its Base part; null, nothing kept, when the class
// cannot be copied that way.
template <class Base>
Base* CopyThroughDescription(const Base* source) {
  if (!source) return nullptr;
  MetaClassDescription* baseType = GetMetaClassDescription<Base>();
  void* object = const_cast<Base*>(source);
  MetaClassDescription* type = baseType;
  type->CastToConcrete(&object, &type);
  if (!type->mpFunctions || !type->mpFunctions->CopyConstruct) return nullptr;
  // The memory of new, as the owner's delete frees it.
  void* copy = ::operator new(type->mInstanceSize, std::nothrow);
  if (!copy) return nullptr;
  type->CopyConstruct(copy, object);
  if (void* base = type->CastToBaseClass(copy, baseType)) return static_cast<Base*>(base);
  type->Destroy(copy);
  ::operator delete(copy);
  return nullptr;
}

// Lists of polymorphic objects that the list owns (children of a set,
// conditions of a set): a copy appends copies of the source's objects made
// through their descriptions; deleting deletes each object and empties the
// list.
template <class Base>
void CopyOwnedList(DCArray<Ptr<Base>>& to, const DCArray<Ptr<Base>>& from) {
  for (const Ptr<Base>& object : from)
    if (Base* copy = CopyThroughDescription(object.Get())) to.Append(copy);
}
template <class Base>
void DeleteOwnedList(DCArray<Ptr<Base>>& list) {
  for (Ptr<Base>& object : list) delete object.Get();
  list.Clear();
}

// Runs operation id on a polymorphic object as its concrete class (that
// class's handler, else the id's default).
template <class Base>
int PerformOnConcrete(Base* object, int id, void* userData) {
  if (!object) return eMetaOpNotHandled;
  void* concrete = object;
  MetaClassDescription* type = GetMetaClassDescription<Base>();
  type->CastToConcrete(&concrete, &type);
  return PerformMetaOperation(concrete, type, nullptr, id, userData);
}

// A list of polymorphic objects that the list owns, in a stream: the count,
// then per object the Symbol of its class's name and its body (the class's
// Serialize, else member by member). Reading appends objects of the stored
// classes, made through their descriptions; a class the program does not
// know, or one that cannot be made or is not a Base, sets the stream's
// error flag and ends the read. False when the read ended early or a body
// failed (a body that failed is still appended: the list owns it).
template <class Base>
bool SerializeClassList(DCArray<Ptr<Base>>& list, MetaStream& stream) {
  MetaClassDescription* baseType = GetMetaClassDescription<Base>();
  MetaClassDescription* symbolType = GetMetaClassDescription<Symbol>();
  if (stream.IsWriting()) {
    meta_container::WriteCount(stream, size_t(list.mSize));
    bool ok = true;
    for (Ptr<Base>& element : list) {
      void* object = element.Get();
      MetaClassDescription* type = baseType;
      type->CastToConcrete(&object, &type);
      Symbol name(type->mTypeHash);
      PerformMetaOperation(&name, symbolType, nullptr, eMetaOperation_Serialize, &stream);
      if (PerformMetaOperation(object, type, nullptr, eMetaOperation_Serialize, &stream) == eMetaOpFailed) ok = false;
    }
    return ok;
  }
  const int32_t n = meta_container::ReadCount(stream, symbolType);
  if (n < 0) return false;
  for (int32_t i = 0; i < n; ++i) {
    Symbol name;
    if (PerformMetaOperation(&name, symbolType, nullptr, eMetaOperation_Serialize, &stream) == eMetaOpFailed ||
        stream.HasError()) {
      stream.SetError();
      return false;
    }
    MetaClassDescription* type = MetaClassDescription::FindBySymbol(name);
    void* object = type ? type->New() : nullptr;
    Base* base = object ? static_cast<Base*>(type->CastToBaseClass(object, baseType)) : nullptr;
    if (!base) {
      if (object) type->Delete(object);
      stream.SetError();
      return false;
    }
    list.Append(base);
    if (PerformMetaOperation(object, type, nullptr, eMetaOperation_Serialize, &stream) == eMetaOpFailed) return false;
  }
  return true;
}

// The base that gives dialogs, folders and nodes a task number. Stored, and
// copied; nothing here reads it.
class TaskOwner {
public:
  static constexpr char kMetaTypeName[] = "class TaskOwner";
  static void InitMetaClassDescription(MetaClassDescription& description);

  TaskOwner() = default;
  TaskOwner(const TaskOwner&) = default;
  TaskOwner& operator=(const TaskOwner&) = default;
  virtual ~TaskOwner() = default;

  ULong32 mTaskID{0};
};

// A link to a node by the node's id (the null id: to nowhere), with the
// chain-context type the linked chain must satisfy (1 unspecified, 2
// action, 3 data). Renewing ids never changes where a link leads.
class DlgNodeLink : public DlgObjIDOwner {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeLink";
  static void InitMetaClassDescription(MetaClassDescription& description);

  DlgNodeLink() = default;
  DlgNodeLink(const DlgObjID& target, int32_t requiredType) : DlgObjIDOwner(target), mRequiredCCType(requiredType) {}
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  int32_t mRequiredCCType = 1;
};

// Where a chain starts: an id of its own and a link to the chain's first
// node. Every child of a node is one.
class DlgChainHead : public DlgObjIDOwner {
public:
  static constexpr char kMetaTypeName[] = "class DlgChainHead";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // The null id, renewed to the zero id when asked.
  explicit DlgChainHead(bool renewID = false) {
    if (renewID) mDlgObjID.Renew();
  }
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  DlgNodeLink mLink;
};

// The look-ahead test of a visibility condition: node types to look for
// (bit t-1 for type t; 0 for no test) and the evaluations it may spend
// (-999: no limit).
struct DlgDownstreamVisibilityConditions {
  static constexpr char kMetaTypeName[] = "class DlgDownstreamVisibilityConditions";
  static void InitMetaClassDescription(MetaClassDescription& description);

  Flags mNodeTypeFlags{};
  int32_t mMaxNumNodeEvals = -999;
};

// Whether a node or child may be entered or offered. The visibility rule
// exists only while mFlags bit 0 is set; the object owns it, and a copy
// owns a copy of its own (and no weak slot of the source's).
class DlgVisibilityConditions : public WeakPointerID {
public:
  static constexpr char kMetaTypeName[] = "class DlgVisibilityConditions";
  static void InitMetaClassDescription(MetaClassDescription& description);
  static constexpr int32_t kFlagHasRule = 0x1;

  DlgVisibilityConditions() = default;
  DlgVisibilityConditions(const DlgVisibilityConditions& other);
  DlgVisibilityConditions& operator=(const DlgVisibilityConditions& other);
  ~DlgVisibilityConditions() override { delete mpRule; }

  // The rule, made first when absent: on the game-logic set, with flag
  // value 2 cleared and 4 set; bit 0 is then set.
  Rule* GetRule();
  // Bit 0 set and, when nonEmpty asks, a rule that is not empty.
  bool HasRule(bool nonEmpty) const;

  Rule* mpRule = nullptr;
  Flags mFlags{};
  DlgDownstreamVisibilityConditions mDownstreamVisCond;
  bool mbDiesOff = false;
  String mScriptVisCond;
};

// The part of nodes and children that holds their visibility conditions.
class DlgVisibilityConditionsOwner {
public:
  static constexpr char kMetaTypeName[] = "class DlgVisibilityConditionsOwner";
  static void InitMetaClassDescription(MetaClassDescription& description);

  DlgVisibilityConditions mVisCond;
};

class DlgObjectPropsOwner;

// Up to three property sets of author data per object: categories 1
// (user), 2 (production) and 4, the category number being its flag bit. A
// set exists exactly while its bit is set; the object owns its sets and a
// copy holds sets of its own with the same keys and values.
class DlgObjectProps {
public:
  static constexpr char kMetaTypeName[] = "class DlgObjectProps";
  static void InitMetaClassDescription(MetaClassDescription& description);
  static constexpr int32_t kCategories[3] = {1, 2, 4};

  DlgObjectProps() = default;
  DlgObjectProps(const DlgObjectProps& other);
  DlgObjectProps& operator=(const DlgObjectProps& other);
  ~DlgObjectProps() { DeleteAll(); }

  // False for a number other than 1, 2 and 4.
  bool HasProps(int32_t category) const;
  // The category's set, made empty when absent; null for another number.
  Ptr<PropertySet> GetProps(int32_t category);
  void DeleteProps(int32_t category);
  void DeleteAll();
  // The category's set gets exactly the parents owner reports (made only
  // when there is a parent to attach).
  void RefreshParents(int32_t category, DlgObjectPropsOwner& owner);
  // Appends every LanguageResProxy value the sets see (own keys, then the
  // parents'), categories 1, 2 and 4 in order.
  void CollectLanguageResources(std::vector<LanguageResProxy*>& out);

  PropertySet*& Slot(int32_t category);
  PropertySet* mpUserProps = nullptr;
  PropertySet* mpProductionProps = nullptr;
  PropertySet* mpToolProps = nullptr;
  Flags mFlags{};
};

// The part of nodes and children that holds their object properties.
class DlgObjectPropsOwner {
public:
  static constexpr char kMetaTypeName[] = "class DlgObjectPropsOwner";
  static void InitMetaClassDescription(MetaClassDescription& description);

  DlgObjectPropsOwner() = default;
  DlgObjectPropsOwner(const DlgObjectPropsOwner&) = default;
  DlgObjectPropsOwner& operator=(const DlgObjectPropsOwner&) = default;
  virtual ~DlgObjectPropsOwner() = default;

  // Inserts the property sets that are to be the parents of the owner's
  // sets of the category (the groups of the dialog system settings).
  virtual void CollectPropGroups(int32_t category, Set<Handle<PropertySet>>& out) = 0;
  // The parents of categories 1, then 2.
  void RefreshParents();

  DlgObjectProps mDlgObjectProps;
};

// The part of nodes and children under whose keys the runtime keeps their
// state: key id to the key's symbol in the dialog state set; never stored.
// Deleting a node or child through it deletes the whole object.
class DlgStatePropKeyOwner {
public:
  // The "died off" key of visibility.
  static constexpr int32_t kDiedOffKeyID = 256;

  DlgStatePropKeyOwner() = default;
  DlgStatePropKeyOwner(const DlgStatePropKeyOwner&) = default;
  DlgStatePropKeyOwner& operator=(const DlgStatePropKeyOwner&) = default;
  virtual ~DlgStatePropKeyOwner() = default;

  // The key of index becomes the owner's id continued over the suffix,
  // unless the index has a key already.
  void AddStateKey(const DlgObjID& owner, int32_t index, const String& suffix) {
    if (!mStateKeys.FindValue(index)) mStateKeys.Set(index, MakeDlgStateKey(owner, suffix.c_str()));
  }
  // The empty symbol when the index has no key.
  Symbol GetStateKey(int32_t index) const {
    const Symbol* key = mStateKeys.FindValue(index);
    return key ? *key : Symbol();
  }
  // Takes every stored key out of the set.
  void RemoveStateKeys(PropertySet* props) const {
    if (!props) return;
    for (const auto& entry : mStateKeys) props->RemoveKey(entry.second, true);
  }

  Map<int32_t, Symbol> mStateKeys;
};

// A condition of a dialog node or child. A copy starts without a weak
// slot of its own (weak pointers name one object).
class DlgCondition : public WeakPointerID, public DlgObjIDOwner {
public:
  static constexpr char kMetaTypeName[] = "class DlgCondition";
  static void InitMetaClassDescription(MetaClassDescription& description);

  MetaClassDescription* GetConcreteMetaClassDescription() const override = 0;
  // A new instance of the runtime class that evaluates this condition,
  // through the creator registered for its class; null without one. The
  // caller owns it.
  DlgConditionInstance* CreateInstance();
  // The creator registered for its class; null without one.
  using InstanceCreator = DlgConditionInstance* (*)(DlgCondition& condition);
  InstanceCreator FindInstanceCreator();
};

// A condition that holds for a time, or indefinitely.
class DlgConditionTime : public DlgCondition {
public:
  static constexpr char kMetaTypeName[] = "class DlgConditionTime";
  static void InitMetaClassDescription(MetaClassDescription& description);
  enum : int32_t { eTimed = 1, eIndefinitely = 2 };

  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  int32_t mDurationClass = eTimed;
  float mSeconds = 1.0f;
};

// A condition that passes once the game signals its input.
class DlgConditionInput : public DlgCondition {
public:
  static constexpr char kMetaTypeName[] = "class DlgConditionInput";
  static void InitMetaClassDescription(MetaClassDescription& description);

  MetaClassDescription* GetConcreteMetaClassDescription() const override;
};

// A condition that passes when its game-logic rule's conditions hold.
class DlgConditionRule : public DlgCondition {
public:
  static constexpr char kMetaTypeName[] = "class DlgConditionRule";
  static void InitMetaClassDescription(MetaClassDescription& description);

  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  Rule mRule;
};

// Conditions that must all pass. The set owns them; a copy holds copies of
// its own (made through each condition's description), so no condition has
// two owners. Stored as the count, then per condition the Symbol of its
// class name and its body.
class DlgConditionSet {
public:
  static constexpr char kMetaTypeName[] = "class DlgConditionSet";
  static void InitMetaClassDescription(MetaClassDescription& description);

  DlgConditionSet() = default;
  DlgConditionSet(const DlgConditionSet& other);
  DlgConditionSet& operator=(const DlgConditionSet&) = delete;
  virtual ~DlgConditionSet() { DeleteAll(); }
  virtual MetaClassDescription* GetConcreteMetaClassDescription() const;
  void* GetWholeObject() { return dynamic_cast<void*>(this); }

  // Takes a condition made with new (or through a description).
  void Add(DlgCondition* condition) { mConditions.Append(condition); }
  void DeleteAll();

  DCArray<Ptr<DlgCondition>> mConditions;
};

// Which object classes a node's criteria admit.
struct DlgNodeCriteria {
  static constexpr char kMetaTypeName[] = "class DlgNodeCriteria";
  static void InitMetaClassDescription(MetaClassDescription& description);

  struct EnumTestT : EnumBase {
    static constexpr char kMetaTypeName[] = "class DlgNodeCriteria::EnumTestT";
    static constexpr char kEnumShortName[] = "EnumTestT";
    static constexpr MetaEnumRow kEnumValues[] = {{"eRequired", 1}, {"eForbidden", 2}};
    static void InitMetaClassDescription(MetaClassDescription& d) { BuildEnumWrapper<EnumTestT>(d); }
    int32_t mVal;
  };
  struct EnumThresholdT : EnumBase {
    static constexpr char kMetaTypeName[] = "class DlgNodeCriteria::EnumThresholdT";
    static constexpr char kEnumShortName[] = "EnumThresholdT";
    static constexpr MetaEnumRow kEnumValues[] = {{"eAny", 1}, {"eAll", 2}};
    static void InitMetaClassDescription(MetaClassDescription& d) { BuildEnumWrapper<EnumThresholdT>(d); }
    int32_t mVal;
  };
  struct EnumDefaultResultT : EnumBase {
    static constexpr char kMetaTypeName[] = "class DlgNodeCriteria::EnumDefaultResultT";
    static constexpr char kEnumShortName[] = "EnumDefaultResultT";
    static constexpr MetaEnumRow kEnumValues[] = {{"eDefaultToPass", 1}, {"eDefaultToNotPass", 2}};
    static void InitMetaClassDescription(MetaClassDescription& d) { BuildEnumWrapper<EnumDefaultResultT>(d); }
    int32_t mVal;
  };

  static constexpr int32_t eRequired = 1;
  static constexpr int32_t eForbidden = 2;
  static constexpr int32_t eAny = 1;
  static constexpr int32_t eAll = 2;
  static constexpr int32_t eDefaultToPass = 1;
  static constexpr int32_t eDefaultToNotPass = 2;

  // Whether the node passes, judged by its type number and its type's flag
  // word; a null node never passes. Values outside the named ones are kept
  // as stored and decide as "never met" or "never passes".
  bool Test(const DlgNode* node) const;
  // Inserts the type number once.
  void AddClassID(int32_t type) { mClassIDs.insert(type); }
  // No flags and no type numbers; the four choices stay.
  void Clear();
  // Empties out, then inserts the type number of every registered node
  // kind whose prototype passes, in registry order.
  void CollectMatchingNodeTypes(Set<int>& out) const;

  EnumTestT mTestType{{}, eRequired};
  EnumThresholdT mFlagsThreshold{{}, eAny};
  EnumThresholdT mCriteriaThreshold{{}, eAny};
  EnumDefaultResultT mDefaultResult{{}, eDefaultToNotPass};
  Flags mClassFlags{};
  Set<int> mClassIDs;
};
