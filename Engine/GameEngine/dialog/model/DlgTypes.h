#pragma once
#include "core/Flags.h"
#include "core/Set.h"
#include "core/Symbol.h"
#include "core/WeakPtr.h"
#include "dialog/ids/DlgObjID.h"
#include "meta/EnumWrapper.h"
#include "meta/PendingType.h"

#include <cstdint>

// The id-carrying base, conditions and node criteria, with their
// descriptions; and the node, child and folder types that the type
// registration names before the dialog work builds them. The ids themselves
// are in dialog/ids/DlgObjID.h.

// The base of every dialog object that has an id.
class DlgObjIDOwner {
public:
  static constexpr char kMetaTypeName[] = "class DlgObjIDOwner";
  static void InitMetaClassDescription(MetaClassDescription& description);

  DlgObjIDOwner() = default;
  DlgObjIDOwner(const DlgObjIDOwner&) = default;
  DlgObjIDOwner& operator=(const DlgObjIDOwner&) = default;
  virtual ~DlgObjIDOwner() = default;
  virtual MetaClassDescription* GetConcreteMetaClassDescription() const;
  static int MetaOperation_RenewIDs(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                    void* userData);

  DlgObjID mDlgObjID;
};

// A condition of a dialog node or child. A copy starts without a weak
// slot of its own (weak pointers name one object).
class DlgCondition : public WeakPointerID, public DlgObjIDOwner {
public:
  static constexpr char kMetaTypeName[] = "class DlgCondition";
  static void InitMetaClassDescription(MetaClassDescription& description);

  MetaClassDescription* GetConcreteMetaClassDescription() const override = 0;
};

// A condition that holds for a time, or indefinitely.
class DlgConditionTime : public DlgCondition {
public:
  static constexpr char kMetaTypeName[] = "class DlgConditionTime";
  static void InitMetaClassDescription(MetaClassDescription& description);
  enum : int32_t { eTimed = 1, eIndefinitely = 2 };

  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  int32_t mDurationClass = eTimed;
  float mSeconds = 0.0f;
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

  EnumTestT mTestType{};
  EnumThresholdT mFlagsThreshold{};
  EnumThresholdT mCriteriaThreshold{};
  EnumDefaultResultT mDefaultResult{};
  Flags mClassFlags{};
  Set<int> mClassIDs;
};

#define DLG_PENDING(Name)                     \
  class Name {                                \
  public:                                     \
    ENGINE_PENDING_META_TYPE("class " #Name); \
  }
DLG_PENDING(Dlg);
DLG_PENDING(DlgChoice);
DLG_PENDING(DlgChoicesChildPre);
DLG_PENDING(DlgChoicesChildPost);
DLG_PENDING(DlgConditionalCase);
DLG_PENDING(DlgConditionInput);
DLG_PENDING(DlgConditionRule);
DLG_PENDING(DlgFolderChild);
DLG_PENDING(DlgNodeChoices);
DLG_PENDING(DlgNodeConditional);
DLG_PENDING(DlgNodeChore);
DLG_PENDING(DlgNodeExit);
DLG_PENDING(DlgNodeIdle);
DLG_PENDING(DlgNodeJump);
DLG_PENDING(DlgNodeLogic);
DLG_PENDING(DlgNodeNotes);
DLG_PENDING(DlgObjectProps);
DLG_PENDING(DlgNodeScript);
DLG_PENDING(DlgNodeStart);
DLG_PENDING(DlgNodeText);
DLG_PENDING(DlgNodeWait);
DLG_PENDING(DlgNodeMarker);
DLG_PENDING(DlgNodeCancelChoices);
#undef DLG_PENDING
class DlgNodeSequence {
public:
  ENGINE_PENDING_META_TYPE("class DlgNodeSequence");
  struct Element {
    ENGINE_PENDING_META_TYPE("class DlgNodeSequence::Element");
  };
};
class DlgNodeParallel {
public:
  ENGINE_PENDING_META_TYPE("class DlgNodeParallel");
  struct PElement {
    ENGINE_PENDING_META_TYPE("class DlgNodeParallel::PElement");
  };
};
