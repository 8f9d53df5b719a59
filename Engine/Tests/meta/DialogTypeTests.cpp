// The dialog node, child and child-set kinds as the reflection layer holds
// them: names, numbers, flags and child sets; stored orders and value
// names; defaults; copies that own what they hold; deletion through any
// part; stored forms of nodes, child sets and condition sets, with the
// refusals of classes a reader cannot make.
#include "MetaTestSupport.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Heap.h"
#include "core/Thread.h"
#include "dialog/model/DlgNodes.h"
#include "meta/MetaDefaultOperations.h"
#include "resource/ObjCacheMgr.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// Each test starts with the main thread set up, the engine types registered and then the dialog
// classes registered, so every node and child kind below has its description and class record
// before the test touches it.
class DialogTypes : public ::testing::Test {
protected:
  // The kinds' records name them once the dialog system has registered
  // them.
  void SetUp() override {
    InitMainThread();
    RegisterEngineTypes();
    RegisterDlgClasses();
  }
  // Clearing the dialog class registries after each test means the next test's SetUp registers
  // them anew rather than finding records left by an earlier test.
  void TearDown() override { ClearDlgClassRegistries(); }
};

// Creates a T through its reflection description rather than with new, so the object can later be
// released by the same description's Delete, which Free does.
template <class T>
T* Make() {
  return static_cast<T*>(GetMetaClassDescription<T>()->New());
}

// Releases an object through its description's Delete; pair it with Make so that creation and
// release go through the same description.
template <class T>
void Free(T* object) {
  GetMetaClassDescription<T>()->Delete(object);
}

using metatest::MemberNames;

// Finds the member by name and requires the enum-member flag, then walks the member's linked list
// of value descriptions and returns the first name whose value matches. It returns null if the
// member is missing, is not an enum member, or has no such value, and the caller turns each of
// these into a failed assertion.
const char* ValueName(MetaClassDescription* type, const char* member, int32_t value) {
  MetaMemberDescription* m = type->FindMember(member);
  if (!m || !(m->mFlags & MetaFlag_EnumMember)) return nullptr;
  for (MetaEnumDescription* e = m->mpEnumValues; e; e = e->mpNext)
    if (e->mValue == value) return e->mpName;
  return nullptr;
}

TEST_F(DialogTypes, NodeKindsReportTheirNamesNumbersFlagsAndSets) {
  // Each row gives a kind's description getter, the name and type number its class record must
  // carry, the type flags its node reports, and the member that holds its single child set.
  struct Case {
    MetaClassDescription* (*mpType)();
    const char* mpName;
    int32_t mType;
    int32_t mFlags;
    const char* mpSetMember; // the member GetChildSet answers, or null
  };
  const Case cases[] = {
      {GetMetaClassDescription<DlgNodeConditional>, "Conditional", 2, 0x62, "mCases"},
      {GetMetaClassDescription<DlgNodeChore>, "Chore", 3, 0x01, nullptr},
      {GetMetaClassDescription<DlgNodeExchange>, "Exchange", 4, 0x51, nullptr},
      {GetMetaClassDescription<DlgNodeExit>, "Exit", 5, 0x01, nullptr},
      {GetMetaClassDescription<DlgNodeIdle>, "Idle", 6, 0x01, nullptr},
      {GetMetaClassDescription<DlgNodeJump>, "Jump", 7, 0x02, nullptr},
      {GetMetaClassDescription<DlgNodeLogic>, "Logic", 8, 0x01, nullptr},
      {GetMetaClassDescription<DlgNodeScript>, "Script", 9, 0x01, nullptr},
      {GetMetaClassDescription<DlgNodeSequence>, "Sequence", 10, 0x62, "mElements"},
      {GetMetaClassDescription<DlgNodeStart>, "Start", 11, 0x42, nullptr},
      {GetMetaClassDescription<DlgNodeText>, "Text", 12, 0x54, nullptr},
      {GetMetaClassDescription<DlgNodeWait>, "Wait", 13, 0x01, nullptr},
      {GetMetaClassDescription<DlgNodeNotes>, "Notes", 14, 0x48, nullptr},
      {GetMetaClassDescription<DlgNodeCancelChoices>, "Cancel Choices", 15, 0x01, nullptr},
      {GetMetaClassDescription<DlgNodeParallel>, "Parallel", 16, 0x62, "mPElements"},
      {GetMetaClassDescription<DlgNodeMarker>, "Marker", 17, 0x01, nullptr},
  };
  for (const Case& c : cases) {
    MetaClassDescription* type = c.mpType();
    SCOPED_TRACE(type->mpRawTypeName);
    // Every node kind's description must carry bit 0x8 in its flags, and each child kind's
    // description is checked for the same bit further down.
    EXPECT_EQ(type->mFlags & 0x8u, 0x8u);
    // Made through the description and seen through the node base, as a
    // dialog reader sees it.
    void* object = type->New();
    ASSERT_NE(object, nullptr);
    // The node part may sit at an offset inside the object, so the pointer is moved to the DlgNode
    // part through the description rather than cast straight from void*; GetWholeObject then has
    // to map it back to the address New returned.
    auto* node = static_cast<DlgNode*>(type->CastToBaseClass(object, GetMetaClassDescription<DlgNode>()));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetConcreteMetaClassDescription(), type);
    EXPECT_EQ(node->GetType(), c.mType);
    EXPECT_EQ(node->GetTypeFlags().mFlags, c.mFlags);
    EXPECT_EQ(node->GetClassInfo()->mName, Symbol(c.mpName));
    EXPECT_EQ(node->GetClassInfo()->mType, c.mType);
    // A freshly made node of any kind starts with chain context type 1.
    EXPECT_EQ(node->mChainContextTypeID, 1);
    EXPECT_EQ(node->GetWholeObject(), object);
    // For the three kinds that own a set, the answer must be the address of that member inside
    // this object, found from the member's stored offset. For all other kinds it must be null,
    // with an empty set map.
    void* set = node->GetChildSet().Get();
    if (c.mpSetMember) {
      MetaMemberDescription* m = type->FindMember(c.mpSetMember);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(set, static_cast<char*>(object) + m->mOffset);
      // The set map of a set-owning kind holds exactly one entry, and it points at the same set
      // that GetChildSet answers.
      ASSERT_EQ(node->mChildSets.size(), 1u);
      EXPECT_EQ(node->mChildSets.begin()->second.Get(), set);
    } else {
      EXPECT_EQ(set, nullptr);
      EXPECT_TRUE(node->mChildSets.empty());
    }
    // Two nodes of a kind share one record.
    void* other = type->New();
    auto* otherNode = static_cast<DlgNode*>(type->CastToBaseClass(other, GetMetaClassDescription<DlgNode>()));
    EXPECT_EQ(otherNode->GetClassInfo().Get(), node->GetClassInfo().Get());
    type->Delete(other);
    type->Delete(object);
  }
  // This node is a temporary, and its record name must equal the lower-case symbol, while the
  // table row above compares the same name with "Cancel Choices". Both spellings must therefore
  // give symbols equal to the record's name.
  EXPECT_EQ(DlgNodeCancelChoices().GetClassInfo()->mName, MakeSymbol("cancel choices"));
}

TEST_F(DialogTypes, ChildKindsAndTheirSets) {
  struct Case {
    // The children and sets are raw heap objects made in the table. Each child is handed to its
    // set by Add, and deleting the set is the only release either of them gets.
    DlgChild* mpChild;
    DlgChildSet* mpSet;
    const char* mpName;
    int32_t mType;
  };
  const Case cases[] = {
      {new DlgConditionalCase, new DlgChildSetConditionalCase, "Case", 104},
      {new DlgNodeSequence::Element, new DlgNodeSequence::DlgChildSetElement, "Element", 103},
      {new DlgNodeParallel::PElement, new DlgNodeParallel::DlgChildSetElement, "PElement", 107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mpName);
    EXPECT_EQ(c.mpChild->GetType(), c.mType);
    EXPECT_EQ(c.mpChild->GetClassInfo()->mName, Symbol(c.mpName));
    EXPECT_EQ(c.mpChild->GetClassInfo()->mType, c.mType);
    EXPECT_EQ(c.mpChild->GetConcreteMetaClassDescription()->mFlags & 0x8u, 0x8u);
    // A set answers its child class and its own description.
    EXPECT_EQ(c.mpSet->GetChildDescription(), c.mpChild->GetConcreteMetaClassDescription());
    // MemberNames joins the described member names with a trailing space after each one, so a set
    // class that stores only its base class gives exactly one name and one space.
    EXPECT_EQ(MemberNames(c.mpSet->GetConcreteMetaClassDescription()), "Baseclass_DlgChildSet ");
    c.mpSet->Add(c.mpChild);
    delete c.mpSet;
  }
  // A conditional case stores nothing beyond its child base, while a sequence element stores
  // mRepeat and then mPlayPosition after the base.
  EXPECT_EQ(MemberNames(GetMetaClassDescription<DlgConditionalCase>()), "Baseclass_DlgChild ");
  EXPECT_EQ(MemberNames(GetMetaClassDescription<DlgNodeSequence::Element>()),
            "Baseclass_DlgChild mRepeat mPlayPosition ");
}

TEST_F(DialogTypes, StoredOrdersAndValueNames) {
  // MemberNames follows the description's member order, which is the stored order. The node base
  // is not always first: a chore node stores it last, an exchange node third, and a sequence node
  // first.
  EXPECT_EQ(MemberNames(GetMetaClassDescription<DlgNodeChore>()), "mChore mPriority mLooping Baseclass_DlgNode ");
  EXPECT_EQ(MemberNames(GetMetaClassDescription<DlgNodeExchange>()), "mPriority mhChore Baseclass_DlgNode mEntries ");
  EXPECT_EQ(MemberNames(GetMetaClassDescription<DlgNodeSequence>()),
            "Baseclass_DlgNode mElements mPlaybackMode mLifetimeMode mElemUseCriteria ");
  EXPECT_EQ(MemberNames(GetMetaClassDescription<DlgConditionInput>()), "Baseclass_DlgCondition ");
  // The type name is the bare class name, with nothing added before or after it.
  EXPECT_EQ(GetMetaClassDescription<DlgConditionInput>()->GetTypeName(), "DlgConditionInput");

  struct Case {
    MetaClassDescription* (*mpType)();
    const char* mpMember;
    int32_t mValue;
    const char* mpName;
  };
  // Each row names a member, a raw value and the value name it must map to. Both jump behaviour
  // members map 3 to "eReturn", and the sample template instance maps 0 to "eTangentUnknown".
  const Case cases[] = {
      {GetMetaClassDescription<DlgNodeJump>, "mJumpBehavior", 3, "eReturn"},
      {GetMetaClassDescription<DlgNodeJump>, "mVisibilityBehavior", 3, "eReturn"},
      {GetMetaClassDescription<DlgNodeJump>, "mVisibilityBehavior", 2, "eObeyVisibility"},
      {GetMetaClassDescription<DlgNodeJump>, "mJumpTargetClass", 2, "eToParent"},
      {GetMetaClassDescription<DlgNodeIdle>, "mOverrideOptionStyle", 2, "eOverride"},
      {GetMetaClassDescription<DlgNodeSequence>, "mLifetimeMode", 3, "eSingleSequenceRepeatFinal"},
      {GetMetaClassDescription<DlgNodeSequence>, "mPlaybackMode", 2, "eShuffle"},
      {GetMetaClassDescription<DlgNodeSequence::Element>, "mRepeat", 8, "eMaxPlusOne"},
      {GetMetaClassDescription<DlgNodeSequence::Element>, "mPlayPosition", 1, "eUnspecified"},
      {GetMetaClassDescription<KeyframedValueSample<Handle<Chore>>>, "mTangentMode", 4, "eTangentFlat"},
      {GetMetaClassDescription<KeyframedValueSample<Handle<Chore>>>, "mTangentMode", 0, "eTangentUnknown"},
  };
  for (const Case& c : cases) {
    const char* name = ValueName(c.mpType(), c.mpMember, c.mValue);
    // A null name stops this row, and the member name is printed so that the failing row can be
    // found.
    ASSERT_NE(name, nullptr) << c.mpMember;
    EXPECT_STREQ(name, c.mpName);
  }
}

TEST_F(DialogTypes, NewNodesAndChildrenHoldTheirDefaults) {
  DlgNodeSequence sequence;
  EXPECT_EQ(sequence.mPlaybackMode, DlgNodeSequence::eSequential);
  EXPECT_EQ(sequence.mLifetimeMode, DlgNodeSequence::eSingleSequenceRepeatFinal);
  // A sequence registers its one child set under the key "elements" when it is constructed; a
  // parallel node registers "pelements" the same way.
  ASSERT_EQ(sequence.mChildSets.size(), 1u);
  EXPECT_EQ(sequence.mChildSets.begin()->first, Symbol("elements"));
  DlgNodeSequence::Element element;
  EXPECT_EQ(element.mRepeat, DlgNodeSequence::Element::eOne);
  EXPECT_EQ(element.mPlayPosition, DlgNodeSequence::Element::eUnspecified);
  // The element's id starts equal to a default-constructed DlgObjID, the same default a jump
  // link's target id has.
  EXPECT_EQ(element.mDlgObjID, DlgObjID());
  DlgNodeIdle idle;
  EXPECT_EQ(idle.mTransitionTimeOverride, 0.25f);
  EXPECT_EQ(idle.mTransitionStyleOverride, 4);
  EXPECT_EQ(idle.mIdleSlot, 1);
  EXPECT_EQ(idle.mOverrideOptionTime, DlgNodeIdle::eUseDefaults);
  DlgNodeJump jump;
  EXPECT_EQ(jump.mJumpToLink.mDlgObjID, DlgObjID());
  EXPECT_EQ(jump.mJumpToLink.mRequiredCCType, 1);
  EXPECT_EQ(jump.mJumpBehavior, DlgNodeJump::eJumpAndExecute);
  EXPECT_EQ(DlgNodeExchange().mPriority, 9900.0f);
  EXPECT_EQ(DlgNodeStart().m_outputIndex, 10000);
  EXPECT_EQ(DlgNodeCancelChoices().mCancelGroup, 1);
  EXPECT_EQ(DlgNodeChore().mPriority, 100);
  EXPECT_EQ(DlgNodeParallel().mChildSets.begin()->first, Symbol("pelements"));
  EXPECT_EQ(DlgDownstreamVisibilityConditions().mMaxNumNodeEvals, -999);
  EXPECT_EQ(DlgChainHead(true).mDlgObjID.mID.GetCRC(), 0u);
  EXPECT_EQ(DlgChainHead(false).mDlgObjID, DlgObjID());
  // The script nodes take the blocking default of the moment they are made.
  EXPECT_FALSE(DlgNodeScript().mbBlocking);
  DlgNodeScript::BlockingDefault() = true;
  EXPECT_TRUE(DlgNodeScript().mbBlocking);
  // The blocking default is a process-wide value returned by reference, so it is set back to false
  // before the test ends and does not leak into later script nodes or later tests.
  DlgNodeScript::BlockingDefault() = false;
}

// Builds a conditional case with the given id and name and with a link target id of the id plus "
// target". For example, Case("a", "a") links to "a target", which the id-renewal test expects to
// survive. The raw pointer is meant to be handed to a set's Add, which takes it.
DlgConditionalCase* Case(const char* id, const char* name) {
  auto* c = new DlgConditionalCase;
  c->mDlgObjID.mID = Symbol(id);
  c->mName = Symbol(name);
  c->mLink.mDlgObjID.mID = Symbol((std::string(id) + " target").c_str());
  return c;
}

// A copy made through the description owns copies of the children and
// names its own set; both nodes are then destroyed (a shared child would be
// freed twice, which the sanitizer reports).
TEST_F(DialogTypes, ACopiedNodeOwnsItsChildren) {
  // The node is made through its description so that the description's Delete can free it later,
  // at the same time as the copy.
  auto* node = Make<DlgNodeConditional>();
  node->mName = Symbol("branch");
  for (const char* id : {"a", "b", "c"}) node->mCases.Add(Case(id, id));
  // Taking a weak pointer gives the source a weak slot. The copy must start without one, and
  // deleting the source must clear this weak pointer.
  WeakPtr<DlgNodeConditional> weak(node);
  ASSERT_NE(node->mpWeakPointerSlot, nullptr);

  MetaClassDescription* type = GetMetaClassDescription<DlgNodeConditional>();
  // The copy is built in place, in raw Heap memory of the node's size, by the description's
  // CopyConstruct. It is later handed to the same description's Delete, like the New-made source.
  auto* copy = static_cast<DlgNodeConditional*>(Heap::Alloc(sizeof(DlgNodeConditional)));
  type->CopyConstruct(copy, node);
  EXPECT_EQ(copy->mpWeakPointerSlot, nullptr);
  EXPECT_EQ(copy->mName, Symbol("branch"));
  ASSERT_EQ(copy->mCases.mChildren.mSize, 3);
  for (int i = 0; i < 3; ++i) {
    // Each copied child is a separate object that holds the same id and the same link target,
    // which makes this a deep copy of the set.
    EXPECT_NE(copy->mCases.mChildren[i].Get(), node->mCases.mChildren[i].Get());
    EXPECT_EQ(copy->mCases.mChildren[i]->mDlgObjID, node->mCases.mChildren[i]->mDlgObjID);
    EXPECT_EQ(copy->mCases.mChildren[i]->mLink.mDlgObjID, node->mCases.mChildren[i]->mLink.mDlgObjID);
  }
  // Both the child-set answer and the set map must point into the copy's own mCases; a plain
  // memberwise copy would leave them naming the source's set.
  EXPECT_EQ(copy->GetChildSet().Get(), &copy->mCases);
  EXPECT_EQ(copy->mChildSets.begin()->second.Get(), &copy->mCases);
  type->Delete(node);
  EXPECT_EQ(weak.Get(), nullptr);
  // The source has already been deleted at this point, so reading the copy's third child shows
  // that the copy never shared the source's children.
  EXPECT_EQ(copy->mCases.mChildren[2]->mName, Symbol("c"));
  type->Delete(copy);
}

TEST_F(DialogTypes, ACopiedLogicNodeHoldsItsOwnRule) {
  auto* node = Make<DlgNodeLogic>();
  // The rule's name and its condition set's name are set so that the copy can be seen to carry
  // both, and then to change its own name without touching the source.
  node->mRule.mName = "shared?";
  node->mRule.mConditions.mName = "conditions";
  auto* copy = static_cast<DlgNodeLogic*>(Heap::Alloc(sizeof(DlgNodeLogic)));
  GetMetaClassDescription<DlgNodeLogic>()->CopyConstruct(copy, node);
  EXPECT_NE(&copy->mRule, &node->mRule);
  EXPECT_EQ(copy->mRule.mConditions.mName, "conditions");
  copy->mRule.mName = "own";
  EXPECT_EQ(node->mRule.mName, "shared?");
  // Both objects are released through the description, just as they were made: the source by Make
  // and the copy by CopyConstruct.
  Free(node);
  Free(copy);

  // The condition sets copy their conditions, rules included.
  DlgNodeWait wait;
  auto* rule = new DlgConditionRule;
  rule->mRule.mName = "rule";
  // Add takes the raw condition, and the wait node releases it when it is destroyed; the same
  // holds for the input condition below.
  wait.Add(rule);
  wait.Add(new DlgConditionInput);
  DlgNodeWait waitCopy(wait);
  ASSERT_EQ(waitCopy.mConditions.mSize, 2);
  EXPECT_NE(waitCopy.mConditions[0].Get(), wait.mConditions[0].Get());
  // The copied condition keeps its concrete class, a rule rather than the condition base, and
  // keeps the rule's name.
  EXPECT_EQ(waitCopy.mConditions[0]->GetConcreteMetaClassDescription(), GetMetaClassDescription<DlgConditionRule>());
  EXPECT_EQ(static_cast<DlgConditionRule*>(waitCopy.mConditions[0].Get())->mRule.mName, "rule");
  // Seen through its condition-set base, the copy still reports the start of the whole wait node.
  EXPECT_EQ(static_cast<DlgConditionSet&>(waitCopy).GetWholeObject(), static_cast<void*>(&waitCopy));
}

TEST_F(DialogTypes, DeletingThroughAnyPartFreesTheWholeNode) {
  // The heap byte count is taken before anything is made and must come back to exactly this value,
  // so a leaked element or a partial free shows up as a difference.
  const uint64_t before = Heap::GetAllocatedBytes();
  DlgNodeSequence* node = Make<DlgNodeSequence>();
  node->mElements.Add(new DlgNodeSequence::Element);
  DlgStatePropKeyOwner* statePart = node;
  // The state-key part sits at a different address from the node, so deleting through it frees the
  // whole node, with its element, only if destruction reaches the full object.
  EXPECT_NE(static_cast<void*>(statePart), static_cast<void*>(node));
  delete statePart;
  EXPECT_EQ(Heap::GetAllocatedBytes(), before);

  // A parallel child is deleted through its property-owner base, and a wait node through its
  // condition-set base, whose GetWholeObject maps back to the node's start.
  auto* child = new DlgNodeParallel::PElement;
  DlgObjectPropsOwner* propsPart = child;
  delete propsPart;
  DlgNodeWait* wait = Make<DlgNodeWait>();
  DlgConditionSet* conditionPart = wait;
  EXPECT_EQ(conditionPart->GetWholeObject(), static_cast<void*>(wait));
  delete conditionPart;
  EXPECT_EQ(Heap::GetAllocatedBytes(), before);
}

TEST_F(DialogTypes, RenewingIdsReachesChildrenButNotLinks) {
  DlgNodeConditional node;
  node.mDlgObjID.mID = Symbol("node");
  node.mPrev.mDlgObjID.mID = Symbol("before");
  node.mCases.Add(Case("a", "a"));
  // The id-clearing operation runs through the node's description with no user data. It clears the
  // node's own id and its children's ids, but leaves the ids held in links, both the node's
  // previous link and each case's link target.
  EXPECT_EQ(PerformMetaOperation(&node, GetMetaClassDescription<DlgNodeConditional>(), nullptr,
                                 eMetaOperation_ClearDlgObjIDs, nullptr),
            eMetaOpDone);
  EXPECT_EQ(node.mDlgObjID.mID.GetCRC(), 0u);
  EXPECT_EQ(node.mPrev.mDlgObjID.mID, Symbol("before"));
  EXPECT_EQ(node.mCases.mChildren[0]->mDlgObjID.mID.GetCRC(), 0u);
  EXPECT_EQ(node.mCases.mChildren[0]->mLink.mDlgObjID.mID, Symbol("a target"));
}

template <class T>
std::unique_ptr<T, void (*)(T*)> RoundTrip(T& in) {
  // The output object is made through the description and owned with Free<T> as the deleter, so it
  // is released through the same description whatever the test does with it.
  std::unique_ptr<T, void (*)(T*)> out(Make<T>(), Free<T>);
  const std::string bytes = metatest::WriteRoot(in);
  const metatest::ReadOutcome read = metatest::ReadRoot(bytes, *out);
  EXPECT_EQ(read.mResult, eMetaOpDone) << GetMetaClassDescription<T>()->mpRawTypeName;
  EXPECT_EQ(read.mFlags & MetaStream::kFlagError, 0u);
  // The read must consume every written byte; a reader that stopped early would leave the position
  // short even when it reports done.
  EXPECT_EQ(read.mPosition, int64_t(bytes.size()));
  return out;
}

// Sets every node-base field to a value other than its default, so that ExpectNode after a round
// trip proves each one was stored. The name "chore", for example, gives the id "chore id".
void FillNode(DlgNode& node, const char* name) {
  node.mDlgObjID.mID = Symbol((std::string(name) + " id").c_str());
  node.mName = Symbol(name);
  node.mFlags.mFlags = 0x4;
  node.mPrev = DlgNodeLink(DlgObjID{Symbol("prev")}, 2);
  node.mNext = DlgNodeLink(DlgObjID{Symbol("next")}, 3);
  node.mChainContextTypeID = 2;
  node.mTaskID = 7u;
  node.mVisCond.mbDiesOff = true;
  node.mVisCond.mScriptVisCond = "return x";
  node.mVisCond.mDownstreamVisCond.mNodeTypeFlags.mFlags = 0x10;
}

void ExpectNode(const DlgNode& node, const char* name) {
  EXPECT_EQ(node.mDlgObjID.mID, Symbol((std::string(name) + " id").c_str()));
  EXPECT_EQ(node.mName, Symbol(name));
  EXPECT_EQ(node.mFlags.mFlags, 0x4);
  EXPECT_EQ(node.mPrev.mDlgObjID.mID, Symbol("prev"));
  EXPECT_EQ(node.mPrev.mRequiredCCType, 2);
  EXPECT_EQ(node.mNext.mRequiredCCType, 3);
  EXPECT_EQ(node.mChainContextTypeID, 2);
  EXPECT_EQ(node.mTaskID, 7u);
  EXPECT_TRUE(node.mVisCond.mbDiesOff);
  EXPECT_EQ(node.mVisCond.mScriptVisCond, "return x");
  EXPECT_EQ(node.mVisCond.mDownstreamVisCond.mNodeTypeFlags.mFlags, 0x10);
}

TEST_F(DialogTypes, EveryKindSurvivesAPlainStream) {
  ObjCacheMgr cache; // handle names read back get records
  {
    DlgNodeChore in;
    FillNode(in, "chore");
    // The handle is built from a resource name only; that name must come back through the cache
    // created at the top of the test.
    in.mChore = Handle<Chore>(String("wave.chore"));
    in.mPriority = 42;
    in.mLooping = true;
    auto out = RoundTrip(in);
    ExpectNode(*out, "chore");
    EXPECT_EQ(out->mChore.GetObjectName(), "wave.chore");
    EXPECT_EQ(out->mPriority, 42);
    EXPECT_TRUE(out->mLooping);
  }
  {
    DlgNodeExchange in;
    FillNode(in, "exchange");
    in.mPriority = 12.5f;
    // Each entry is appended as an id and a type, and the second entry's type is compared as a
    // plain int after reading.
    in.mEntries.Append({3, DlgNodeExchange::Entry::eLine});
    in.mEntries.Append({1, DlgNodeExchange::Entry::eNote});
    auto out = RoundTrip(in);
    ExpectNode(*out, "exchange");
    EXPECT_EQ(out->mPriority, 12.5f);
    ASSERT_EQ(out->mEntries.mSize, 2);
    EXPECT_EQ(out->mEntries[1].mID, 1);
    EXPECT_EQ(out->mEntries[1].mType, int32_t(DlgNodeExchange::Entry::eNote));
  }
  {
    DlgNodeJump in;
    FillNode(in, "jump");
    in.mJumpToLink = DlgNodeLink(DlgObjID{Symbol("far")}, 3);
    in.mJumpToName = Symbol("far away");
    in.mJumpTargetClass = DlgNodeJump::eToParent;
    in.mJumpBehavior = DlgNodeJump::eReturn;
    in.mVisibilityBehavior = DlgNodeJump::eObeyVisibility;
    in.mhJumpToDlg = Handle<Dlg>(String("other.dlog"));
    auto out = RoundTrip(in);
    ExpectNode(*out, "jump");
    EXPECT_EQ(out->mJumpToLink.mDlgObjID.mID, Symbol("far"));
    EXPECT_EQ(out->mJumpToLink.mRequiredCCType, 3);
    EXPECT_EQ(out->mJumpToName, Symbol("far away"));
    EXPECT_EQ(out->mJumpTargetClass, DlgNodeJump::eToParent);
    EXPECT_EQ(out->mJumpBehavior, DlgNodeJump::eReturn);
    EXPECT_EQ(out->mVisibilityBehavior, DlgNodeJump::eObeyVisibility);
    EXPECT_EQ(out->mhJumpToDlg.GetObjectName(), "other.dlog");
  }
  {
    DlgNodeIdle in;
    in.mhIdle = Handle<Chore>(String("idle.chore"));
    in.mOverrideOptionTime = DlgNodeIdle::eOverride;
    in.mTransitionTimeOverride = 2.0f;
    in.mTransitionStyleOverride = 1;
    in.mIdleSlot = 3;
    auto out = RoundTrip(in);
    EXPECT_EQ(out->mhIdle.GetObjectName(), "idle.chore");
    EXPECT_EQ(out->mOverrideOptionTime, DlgNodeIdle::eOverride);
    // mOverrideOptionStyle was never set, so it must read back as its default, eUseDefaults.
    EXPECT_EQ(out->mOverrideOptionStyle, DlgNodeIdle::eUseDefaults);
    EXPECT_EQ(out->mTransitionTimeOverride, 2.0f);
    EXPECT_EQ(out->mTransitionStyleOverride, 1);
    EXPECT_EQ(out->mIdleSlot, 3);
  }
  {
    DlgNodeScript in;
    in.mScriptText = "print(1)";
    in.mbBlocking = true;
    in.mbExecuteOnInstanceRetire = true;
    auto out = RoundTrip(in);
    EXPECT_EQ(out->mScriptText, "print(1)");
    EXPECT_TRUE(out->mbBlocking);
    EXPECT_TRUE(out->mbExecuteOnInstanceRetire);
    DlgNodeNotes notes;
    notes.mNoteText = "remember";
    EXPECT_EQ(RoundTrip(notes)->mNoteText, "remember");
    DlgNodeStart start;
    start.m_outputIndex = 3;
    EXPECT_EQ(RoundTrip(start)->m_outputIndex, 3);
    DlgNodeCancelChoices cancel;
    cancel.mCancelGroup = 5;
    EXPECT_EQ(RoundTrip(cancel)->mCancelGroup, 5);
    DlgNodeLogic logic;
    logic.mRule.mName = "logic rule";
    EXPECT_EQ(RoundTrip(logic)->mRule.mName, "logic rule");
  }
  {
    // Nodes that store only their node part.
    DlgNodeExit exit;
    FillNode(exit, "exit");
    ExpectNode(*RoundTrip(exit), "exit");
    DlgNodeMarker marker;
    FillNode(marker, "marker");
    ExpectNode(*RoundTrip(marker), "marker");
    DlgNodeText text;
    FillNode(text, "text");
    ExpectNode(*RoundTrip(text), "text");
  }
  {
    // The conditions of mixed classes must read back in the same order, each one as its own class
    // with its own fields.
    DlgNodeWait in;
    FillNode(in, "wait");
    auto* time = new DlgConditionTime;
    time->mDlgObjID.mID = Symbol("time");
    time->mSeconds = 3.0f;
    in.Add(time);
    in.Add(new DlgConditionInput);
    auto* rule = new DlgConditionRule;
    rule->mRule.mName = "cond";
    in.Add(rule);
    auto out = RoundTrip(in);
    ExpectNode(*out, "wait");
    ASSERT_EQ(out->mConditions.mSize, 3);
    EXPECT_EQ(out->mConditions[0]->GetConcreteMetaClassDescription(), GetMetaClassDescription<DlgConditionTime>());
    EXPECT_EQ(static_cast<DlgConditionTime*>(out->mConditions[0].Get())->mSeconds, 3.0f);
    EXPECT_EQ(out->mConditions[0]->mDlgObjID.mID, Symbol("time"));
    EXPECT_EQ(out->mConditions[1]->GetConcreteMetaClassDescription(), GetMetaClassDescription<DlgConditionInput>());
    EXPECT_EQ(static_cast<DlgConditionRule*>(out->mConditions[2].Get())->mRule.mName, "cond");
  }
  {
    // A set holds children of any class, and reads them back by class.
    DlgNodeConditional in;
    FillNode(in, "conditional");
    in.mCases.Add(Case("one", "first"));
    // The child set stores each child's class with it. A sequence element placed in a
    // conditional's case set therefore reads back as an element, which the dynamic_cast confirms.
    auto* element = new DlgNodeSequence::Element;
    element->mRepeat = DlgNodeSequence::Element::eFour;
    element->mPlayPosition = DlgNodeSequence::Element::eLast;
    element->mDlgObjID.mID = Symbol("two");
    in.mCases.Add(element);
    auto out = RoundTrip(in);
    ExpectNode(*out, "conditional");
    ASSERT_EQ(out->mCases.mChildren.mSize, 2);
    EXPECT_EQ(out->mCases.mChildren[0]->GetType(), 104);
    EXPECT_EQ(out->mCases.mChildren[0]->mName, Symbol("first"));
    EXPECT_EQ(out->mCases.mChildren[0]->mLink.mDlgObjID.mID, Symbol("one target"));
    auto* readElement = dynamic_cast<DlgNodeSequence::Element*>(out->mCases.mChildren[1].Get());
    ASSERT_NE(readElement, nullptr);
    EXPECT_EQ(readElement->mRepeat, DlgNodeSequence::Element::eFour);
    EXPECT_EQ(readElement->mPlayPosition, DlgNodeSequence::Element::eLast);
    EXPECT_EQ(readElement->mDlgObjID.mID, Symbol("two"));
  }
  {
    DlgNodeSequence in;
    in.mPlaybackMode = DlgNodeSequence::eShuffle;
    in.mLifetimeMode = DlgNodeSequence::eLooping;
    // The use criteria's class-id set and, for the parallel node, the criteria's default result
    // are stored within the node.
    in.mElemUseCriteria.mClassIDs.insert(4);
    in.mElements.Add(new DlgNodeSequence::Element);
    auto out = RoundTrip(in);
    EXPECT_EQ(out->mPlaybackMode, DlgNodeSequence::eShuffle);
    EXPECT_EQ(out->mLifetimeMode, DlgNodeSequence::eLooping);
    EXPECT_EQ(out->mElemUseCriteria.mClassIDs.count(4), 1u);
    EXPECT_EQ(out->mElements.mChildren.mSize, 1);
    DlgNodeParallel parallel;
    parallel.mPElements.Add(new DlgNodeParallel::PElement);
    parallel.mPElements.Add(new DlgNodeParallel::PElement);
    parallel.mElemUseCriteria.mDefaultResult.mVal = 1;
    auto readParallel = RoundTrip(parallel);
    EXPECT_EQ(readParallel->mPElements.mChildren.mSize, 2);
    EXPECT_EQ(readParallel->mElemUseCriteria.mDefaultResult.mVal, 1);
  }
}

// A child or condition list naming a class the reader cannot make (unknown,
// abstract, or of another family) ends with the stream's error flag; what
// was made is owned or freed, never leaked (the sanitizer's leak check).
TEST_F(DialogTypes, ClassesAReaderCannotMakeAreRefused) {
  DlgNodeConditional good;
  good.mCases.Add(Case("kept", "kept"));
  good.mCases.Add(Case("second", "second"));
  // Only the set itself is written, so that the stream holds the two children's class hashes and
  // nothing else of the node.
  const std::string stream = metatest::WriteRoot(good.mCases);
  for (const char* replacement : {"NoSuchChildClass", "DlgChild", "DlgNodeExit"}) {
    SCOPED_TRACE(replacement);
    std::string bad = stream;
    // A child's class is stored as a 64-bit hash. The replacement is the CRC of another class
    // name, copied over the original bytes in host byte order.
    const uint64_t from = GetMetaClassDescription<DlgConditionalCase>()->mTypeHash;
    const uint64_t to = Symbol(replacement).GetCRC();
    // The second child's class name.
    const size_t at = bad.rfind(std::string(reinterpret_cast<const char*>(&from), 8));
    ASSERT_NE(at, std::string::npos);
    bad.replace(at, 8, std::string(reinterpret_cast<const char*>(&to), 8));
    // A fresh set is used for each replacement, so that the count of children read reflects only
    // this stream.
    DlgChildSetConditionalCase read;
    // The set is read through its base member, whose failure the member
    // walk reports by the error flag.
    const metatest::ReadOutcome r = metatest::ReadRoot(bad, read);
    EXPECT_NE(r.mFlags & MetaStream::kFlagError, 0u);
    // The child read before the bad class stays in the set, and the child whose class could not be
    // made is not added.
    ASSERT_EQ(read.mChildren.mSize, 1);
    EXPECT_EQ(read.mChildren[0]->mName, Symbol("kept"));
  }

  // A condition set that is read replaces what it held.
  DlgConditionSet conditions;
  conditions.Add(new DlgConditionInput);
  DlgConditionSet stored;
  stored.Add(new DlgConditionTime);
  stored.Add(new DlgConditionTime);
  // Reading two time conditions into a set that held one input condition leaves two conditions,
  // not three, and the first is now a time condition.
  EXPECT_EQ(metatest::ReadRoot(metatest::WriteRoot(stored), conditions).mResult, eMetaOpDone);
  ASSERT_EQ(conditions.mConditions.mSize, 2);
  EXPECT_EQ(conditions.mConditions[0]->GetConcreteMetaClassDescription(), GetMetaClassDescription<DlgConditionTime>());
}

} // namespace
