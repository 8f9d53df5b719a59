/*
 * Declares the node kinds other than Choices and Exchange, plus the conditional, sequence and
 * parallel child kinds with their typed child sets. Each kind carries its meta type name,
 * registered name, type number and type flags. Each child kind also has a label and an owner type
 * equal to the kType of the node that holds it (Case 2, Element 10, PElement 16). Across the node
 * kinds the numbers run from 1 to 17 without repeats, and child kinds start at 100.
 */
#pragma once
#include "chore/ChoreTypes.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "dialog/model/DlgNode.h"
#include "dialog/model/DlgNodeChoices.h"
#include "dialog/model/DlgNodeExchange.h"
#include "dialog/model/DlgTypes.h"
#include "language/LanguageTypes.h"
#include "resource/Handle.h"
#include "scene/Rules.h"

#include <cstdint>
#include <vector>

// The node kinds of the dialog graph (Choices in DlgNodeChoices.h), the
// three child kinds and their child sets, as the reflection layer makes,
// copies, stores and deletes them: their fields and defaults, type numbers,
// names and flags, and their main child sets.
//
// A node with children embeds its one child set and names it in its
// child-set map; a copy deep-copies the set and names its own.

class DlgNodeStart : public DlgNodeKind<DlgNodeStart> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeStart";
  static constexpr char kRegisteredName[] = "Start";
  static constexpr int32_t kType = 11;
  static constexpr int32_t kTypeFlags = 0x42;
  static void InitMetaClassDescription(MetaClassDescription& description);

  // A start node's output index is 10000 until set or read.
  int32_t m_outputIndex = 10000;
};

class DlgNodeExit : public DlgNodeKind<DlgNodeExit> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeExit";
  static constexpr char kRegisteredName[] = "Exit";
  static constexpr int32_t kType = 5;
  static constexpr int32_t kTypeFlags = 0x01;
  static void InitMetaClassDescription(MetaClassDescription& description);
};

class DlgNodeMarker : public DlgNodeKind<DlgNodeMarker> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeMarker";
  static constexpr char kRegisteredName[] = "Marker";
  static constexpr int32_t kType = 17;
  static constexpr int32_t kTypeFlags = 0x01;
  static void InitMetaClassDescription(MetaClassDescription& description);
};

class DlgNodeNotes : public DlgNodeKind<DlgNodeNotes> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeNotes";
  static constexpr char kRegisteredName[] = "Notes";
  static constexpr int32_t kType = 14;
  static constexpr int32_t kTypeFlags = 0x48;
  static void InitMetaClassDescription(MetaClassDescription& description);

  String mNoteText;
};

class DlgNodeText : public DlgNodeKind<DlgNodeText> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeText";
  static constexpr char kRegisteredName[] = "Text";
  static constexpr int32_t kType = 12;
  static constexpr int32_t kTypeFlags = 0x54;
  static void InitMetaClassDescription(MetaClassDescription& description);

  // The node's one line.
  int CollectLangResIDs(std::vector<LanguageResProxy*>& out) override {
    out.push_back(&mLangResProxy);
    return 1;
  }

  LanguageResProxy mLangResProxy;
};

class DlgNodeScript : public DlgNodeKind<DlgNodeScript> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeScript";
  static constexpr char kRegisteredName[] = "Script";
  static constexpr int32_t kType = 9;
  static constexpr int32_t kTypeFlags = 0x01;
  static void InitMetaClassDescription(MetaClassDescription& description);

  // What a new script node takes as mbBlocking; false at start.
  static bool& BlockingDefault();

  // mbBlocking has no default initializer, so both constructors set it: this one from
  // BlockingDefault() at construction, the defaulted copy from the source node.
  DlgNodeScript() : mbBlocking(BlockingDefault()) {}
  DlgNodeScript(const DlgNodeScript&) = default;

  String mScriptText;
  bool mbBlocking;
  bool mbExecuteOnInstanceRetire = false;
};

// The script-node blocking default, process-wide: set by the dialog script
// function, read by each new script node.
void SetScriptNodeBlockingDefault(bool blocking);
bool GetScriptNodeBlockingDefault();

class DlgNodeLogic : public DlgNodeKind<DlgNodeLogic> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeLogic";
  static constexpr char kRegisteredName[] = "Logic";
  static constexpr int32_t kType = 8;
  static constexpr int32_t kTypeFlags = 0x01;
  static void InitMetaClassDescription(MetaClassDescription& description);

  // A copy holds a copy of the rule (the rule's own copy), never the same
  // one.
  Rule mRule;
};

// Two bases, so the node is a DlgNode kind and a condition set at once; its description stores the
// DlgNode part first.
class DlgNodeWait : public DlgNodeKind<DlgNodeWait>, public DlgConditionSet {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeWait";
  static constexpr char kRegisteredName[] = "Wait";
  static constexpr int32_t kType = 13;
  static constexpr int32_t kTypeFlags = 0x01;
  static void InitMetaClassDescription(MetaClassDescription& description);

  DlgNodeWait() = default;
  DlgNodeWait(const DlgNodeWait&) = default;
  // Both bases answer the node's description and the whole node.
  MetaClassDescription* GetConcreteMetaClassDescription() const override {
    return GetMetaClassDescription<DlgNodeWait>();
  }
};

class DlgNodeCancelChoices : public DlgNodeKind<DlgNodeCancelChoices> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeCancelChoices";
  static constexpr char kRegisteredName[] = "Cancel Choices";
  static constexpr int32_t kType = 15;
  static constexpr int32_t kTypeFlags = 0x01;
  static void InitMetaClassDescription(MetaClassDescription& description);

  // A new cancel node targets group 1.
  int32_t mCancelGroup = 1;
};

class DlgNodeChore : public DlgNodeKind<DlgNodeChore> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeChore";
  static constexpr char kRegisteredName[] = "Chore";
  static constexpr int32_t kType = 3;
  static constexpr int32_t kTypeFlags = 0x01;
  static void InitMetaClassDescription(MetaClassDescription& description);

  Handle<Chore> mChore;
  // A chore node starts at priority 100 and not looping; an exchange's priority, by contrast, is a
  // float starting at 9900.0f.
  int32_t mPriority = 100;
  bool mLooping = false;
};

class DlgNodeIdle : public DlgNodeKind<DlgNodeIdle> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeIdle";
  static constexpr char kRegisteredName[] = "Idle";
  static constexpr int32_t kType = 6;
  static constexpr int32_t kTypeFlags = 0x01;
  static void InitMetaClassDescription(MetaClassDescription& description);

  // Both enums start at 1. Both option fields start at eUseDefaults, while the override fields
  // below already hold 0.25 and 4.
  enum : int32_t { eUseDefaults = 1, eOverride = 2 };

  Handle<Chore> mhIdle;
  float mTransitionTimeOverride = 0.25f;
  int32_t mTransitionStyleOverride = 4;
  int32_t mIdleSlot = 1;
  int32_t mOverrideOptionTime = eUseDefaults;
  int32_t mOverrideOptionStyle = eUseDefaults;
};

class DlgNodeJump : public DlgNodeKind<DlgNodeJump> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeJump";
  static constexpr char kRegisteredName[] = "Jump";
  static constexpr int32_t kType = 7;
  static constexpr int32_t kTypeFlags = 0x02;
  static void InitMetaClassDescription(MetaClassDescription& description);

  enum : int32_t { eToName = 1, eToParent = 2 };
  enum : int32_t { eJumpAndExecute = 1, eJumpExecuteAndReturn = 2, eReturn = 3 };
  enum : int32_t { eIgnoreVisibility = 1, eObeyVisibility = 2 };

  DlgNodeLink mJumpToLink;
  Symbol mJumpToName;
  // A new jump targets by name, jumps and executes, and ignores visibility: the value 1 of each
  // enum.
  int32_t mJumpTargetClass = eToName;
  int32_t mJumpBehavior = eJumpAndExecute;
  int32_t mVisibilityBehavior = eIgnoreVisibility;
  // Stored after the three modes, which sit between mJumpToName and this handle.
  Handle<Dlg> mhJumpToDlg;
};

// A case of a conditional node.
class DlgConditionalCase : public DlgChildKind<DlgConditionalCase> {
public:
  static constexpr char kMetaTypeName[] = "class DlgConditionalCase";
  static constexpr char kRegisteredName[] = "Case";
  static constexpr char kLabel[] = "Case:";
  static constexpr int32_t kType = 104;
  // 2 is DlgNodeConditional's kType.
  static constexpr int32_t kOwnerType = 2;
  static void InitMetaClassDescription(MetaClassDescription& description);
};

class DlgChildSetConditionalCase : public DlgChildSetOf<DlgChildSetConditionalCase, DlgConditionalCase> {
public:
  static constexpr char kMetaTypeName[] = "class DlgChildSetConditionalCase";
};

class DlgNodeConditional : public DlgNodeKind<DlgNodeConditional> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeConditional";
  static constexpr char kRegisteredName[] = "Conditional";
  static constexpr int32_t kType = 2;
  static constexpr int32_t kTypeFlags = 0x62;
  static void InitMetaClassDescription(MetaClassDescription& description);

  // Each constructor registers this object's own mCases, so the map names the set the node
  // actually embeds, a copy included.
  DlgNodeConditional() { AddChildSet(MakeSymbol("cases"), &mCases); }
  DlgNodeConditional(const DlgNodeConditional& other) : DlgNodeKind(other), mCases(other.mCases) {
    AddChildSet(MakeSymbol("cases"), &mCases);
  }
  // The map stops naming the set before the set goes.
  ~DlgNodeConditional() override { mChildSets.clear(); }
  // Hands out the embedded set, which lives only as long as the node.
  Ptr<DlgChildSet> GetChildSet() override { return &mCases; }

  DlgChildSetConditionalCase mCases;
};

class DlgNodeSequence : public DlgNodeKind<DlgNodeSequence> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeSequence";
  static constexpr char kRegisteredName[] = "Sequence";
  static constexpr int32_t kType = 10;
  static constexpr int32_t kTypeFlags = 0x62;
  static void InitMetaClassDescription(MetaClassDescription& description);

  enum : int32_t { eSequential = 1, eShuffle = 2 };
  enum : int32_t { eLooping = 1, eSingleSequence = 2, eSingleSequenceRepeatFinal = 3 };

  // One element of a sequence: how often it may play and where.
  class Element : public DlgChildKind<Element> {
  public:
    static constexpr char kMetaTypeName[] = "class DlgNodeSequence::Element";
    static constexpr char kRegisteredName[] = "Element";
    static constexpr char kLabel[] = "Element:";
    static constexpr int32_t kType = 103;
    // 10 is DlgNodeSequence's kType.
    static constexpr int32_t kOwnerType = 10;
    static void InitMetaClassDescription(MetaClassDescription& description);

    // eIndefinitely is 1 and each count follows in turn, so eOne is 2 and eMaxPlusOne is 8. A new
    // element has mRepeat eOne and no set position.
    enum : int32_t { eIndefinitely = 1, eOne, eTwo, eThree, eFour, eFive, eSix, eMaxPlusOne };
    enum : int32_t { eUnspecified = 1, eFirst = 2, eLast = 3 };

    int32_t mRepeat = eOne;
    int32_t mPlayPosition = eUnspecified;
  };

  class DlgChildSetElement : public DlgChildSetOf<DlgChildSetElement, Element> {
  public:
    static constexpr char kMetaTypeName[] = "class DlgNodeSequence::DlgChildSetElement";
  };

  DlgNodeSequence() { AddChildSet(MakeSymbol("elements"), &mElements); }
  // Copies both modes, the elements and the criteria in declaration order, then registers its own
  // mElements.
  DlgNodeSequence(const DlgNodeSequence& other)
      : DlgNodeKind(other),
        mPlaybackMode(other.mPlaybackMode),
        mLifetimeMode(other.mLifetimeMode),
        mElements(other.mElements),
        mElemUseCriteria(other.mElemUseCriteria) {
    AddChildSet(MakeSymbol("elements"), &mElements);
  }
  // Clears the map before mElements is destroyed, as the other nodes with children do.
  ~DlgNodeSequence() override { mChildSets.clear(); }
  Ptr<DlgChildSet> GetChildSet() override { return &mElements; }

  int32_t mPlaybackMode = eSequential;
  // A new sequence plays in order (eSequential, 1) with lifetime eSingleSequenceRepeatFinal (3).
  int32_t mLifetimeMode = eSingleSequenceRepeatFinal;
  DlgChildSetElement mElements;
  DlgNodeCriteria mElemUseCriteria;
};

class DlgNodeParallel : public DlgNodeKind<DlgNodeParallel> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeParallel";
  static constexpr char kRegisteredName[] = "Parallel";
  static constexpr int32_t kType = 16;
  static constexpr int32_t kTypeFlags = 0x62;
  static void InitMetaClassDescription(MetaClassDescription& description);

  // One element of a parallel node.
  class PElement : public DlgChildKind<PElement> {
  public:
    static constexpr char kMetaTypeName[] = "class DlgNodeParallel::PElement";
    static constexpr char kRegisteredName[] = "PElement";
    static constexpr char kLabel[] = "Element:";
    static constexpr int32_t kType = 107;
    // 16 is DlgNodeParallel's kType; the label is the same as the sequence element's.
    static constexpr int32_t kOwnerType = 16;
    static void InitMetaClassDescription(MetaClassDescription& description);
  };

  class DlgChildSetElement : public DlgChildSetOf<DlgChildSetElement, PElement> {
  public:
    static constexpr char kMetaTypeName[] = "class DlgNodeParallel::DlgChildSetElement";
  };

  DlgNodeParallel() { AddChildSet(MakeSymbol("pelements"), &mPElements); }
  // Copies the elements and their use criteria, then registers its own mPElements.
  DlgNodeParallel(const DlgNodeParallel& other)
      : DlgNodeKind(other), mPElements(other.mPElements), mElemUseCriteria(other.mElemUseCriteria) {
    AddChildSet(MakeSymbol("pelements"), &mPElements);
  }
  ~DlgNodeParallel() override { mChildSets.clear(); }
  Ptr<DlgChildSet> GetChildSet() override { return &mPElements; }

  DlgChildSetElement mPElements;
  // Stored after the element set, as in the sequence node.
  DlgNodeCriteria mElemUseCriteria;
};
