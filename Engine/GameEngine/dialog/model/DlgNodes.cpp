/*
 * Builds the reflection descriptions of the dialog node and child kinds, along with the choices
 * node's child-set order and its presentation property set. Each InitMetaClassDescription fills
 * function-local static arrays sized exactly to its rows and ORs the shared 0x8 type flag. The
 * member rows fix the order in which fields are stored and read, with the DlgNode or DlgChild part
 * given as a named base row. Every enum table here lists its names from the highest value to the
 * lowest. The script-node blocking default is a function-local static that the free functions read
 * and write.
 */
#include "dialog/model/DlgNodes.h"

#include "app/EngineKeys.h"
#include "app/GameEngine.h"
#include "meta/MetaBuilder.h"

namespace {

// Every node and child kind carries type flag 0x8.
constexpr uint32_t kNodeDialogObjectFlag = 0x8;

// The row for the DlgNode part, under the name Baseclass_DlgNode that every node description here
// uses; its position among the rows is where the base part is stored.
template <class Node>
MetaMemberRow NodeBase() {
  return MetaBaseMember<Node, DlgNode>("Baseclass_DlgNode");
}

// The same for the DlgChild part of the child kinds, named Baseclass_DlgChild.
template <class Child>
MetaMemberRow ChildBase() {
  return MetaBaseMember<Child, DlgChild>("Baseclass_DlgChild");
}

// Kinds whose description is their base alone.
template <class T, class Base>
void DescribeBaseOnly(MetaClassDescription& d, MetaMemberDescription (&records)[1], const char* name, uint32_t flags) {
  // The records parameter is an array of exactly one, so a kind described this way has its base
  // row and nothing else; the flags are OR-ed in, leaving bits already set alone.
  d.mFlags |= flags;
  SetMetaMembers(d, records, {MetaBaseMember<T, Base>(name)});
}

constexpr uint32_t kEnum = MetaFlag_EnumMember;

} // namespace

// A function-local static, false on first call; the returned reference lets
// SetScriptNodeBlockingDefault write through it. DlgNodeScript's constructor reads it once, so a
// change reaches only script nodes made afterwards, and a copied node keeps its source's
// mbBlocking.
bool& DlgNodeScript::BlockingDefault() {
  static bool blocking = false;
  return blocking;
}

void SetScriptNodeBlockingDefault(bool blocking) { DlgNodeScript::BlockingDefault() = blocking; }

bool GetScriptNodeBlockingDefault() { return DlgNodeScript::BlockingDefault(); }

// Start stores its DlgNode part, then m_outputIndex.
void DlgNodeStart::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  d.mFlags |= kNodeDialogObjectFlag;
  SetMetaMembers(d, sMembers, {NodeBase<DlgNodeStart>(), META_MEMBER(DlgNodeStart, m_outputIndex)});
}

void DlgNodeExit::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  DescribeBaseOnly<DlgNodeExit, DlgNode>(d, sMembers, "Baseclass_DlgNode", kNodeDialogObjectFlag);
}

void DlgNodeMarker::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[1]{};
  DescribeBaseOnly<DlgNodeMarker, DlgNode>(d, sMembers, "Baseclass_DlgNode", kNodeDialogObjectFlag);
  // Marker and Notes both answer operation kMetaOperation4 with MetaOperation_AnswerDone; no other
  // description here installs that operation.
  InstallMetaOperations(d, sOps, {{kMetaOperation4, MetaOperation_AnswerDone}});
}

void DlgNodeNotes::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[1]{};
  d.mFlags |= kNodeDialogObjectFlag;
  SetMetaMembers(d, sMembers, {NodeBase<DlgNodeNotes>(), META_MEMBER(DlgNodeNotes, mNoteText, 0x20)});
  InstallMetaOperations(d, sOps, {{kMetaOperation4, MetaOperation_AnswerDone}});
}

void DlgNodeText::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  d.mFlags |= kNodeDialogObjectFlag;
  // Text stores its language-resource proxy after the DlgNode part; CollectLangResIDs hands out
  // that same member.
  SetMetaMembers(d, sMembers, {NodeBase<DlgNodeText>(), META_MEMBER(DlgNodeText, mLangResProxy, 0x20)});
}

void DlgNodeScript::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  d.mFlags |= kNodeDialogObjectFlag;
  // The rows give the stored order: DlgNode part, script text, mbBlocking, then
  // mbExecuteOnInstanceRetire. Reordering them changes the layout every stored script node is read
  // with.
  SetMetaMembers(d, sMembers,
                 {NodeBase<DlgNodeScript>(), META_MEMBER(DlgNodeScript, mScriptText, 0x20),
                  META_MEMBER(DlgNodeScript, mbBlocking), META_MEMBER(DlgNodeScript, mbExecuteOnInstanceRetire)});
}

void DlgNodeLogic::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  d.mFlags |= kNodeDialogObjectFlag;
  // The rule is stored as a single member after the DlgNode part.
  SetMetaMembers(d, sMembers, {NodeBase<DlgNodeLogic>(), META_MEMBER(DlgNodeLogic, mRule)});
}

void DlgNodeWait::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  d.mFlags |= kNodeDialogObjectFlag;
  // The DlgNode part is stored before the condition set, following the class's base order;
  // DlgChoice below does the reverse.
  SetMetaMembers(d, sMembers,
                 {NodeBase<DlgNodeWait>(), MetaBaseMember<DlgNodeWait, DlgConditionSet>("Baseclass_DlgConditionSet")});
}

void DlgNodeCancelChoices::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  d.mFlags |= kNodeDialogObjectFlag;
  SetMetaMembers(d, sMembers,
                 {NodeBase<DlgNodeCancelChoices>(), META_MEMBER(DlgNodeCancelChoices, mCancelGroup, 0x20)});
}

void DlgNodeChore::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  static constinit MetaOperationDescription sOps[1]{};
  d.mFlags |= kNodeDialogObjectFlag;
  // The node's own members come before its DlgNode part.
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(DlgNodeChore, mChore), META_MEMBER(DlgNodeChore, mPriority),
                  META_MEMBER(DlgNodeChore, mLooping), NodeBase<DlgNodeChore>()});
  // Serialize for the chore node goes through DlgNode::MetaOperation_Serialize rather than the
  // default; no other kind here installs a Serialize.
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, DlgNode::MetaOperation_Serialize}});
}

void DlgNodeIdle::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaEnumDescription sTime[2]{};
  static constinit MetaEnumDescription sStyle[2]{};
  static constinit MetaMemberDescription sMembers[7]{};
  d.mFlags |= kNodeDialogObjectFlag;
  // Time and style get separate tables of the same two names, so each enum member points at its
  // own description; both list eOverride (2) before eUseDefaults (1).
  MetaEnumDescription* time = SetMetaEnumValues(sTime, {{"eOverride", eOverride}, {"eUseDefaults", eUseDefaults}});
  MetaEnumDescription* style = SetMetaEnumValues(sStyle, {{"eOverride", eOverride}, {"eUseDefaults", eUseDefaults}});
  SetMetaMembers(
      d, sMembers,
      {NodeBase<DlgNodeIdle>(), META_MEMBER(DlgNodeIdle, mhIdle),
       META_MEMBER(DlgNodeIdle, mOverrideOptionTime, kEnum, time),
       META_MEMBER(DlgNodeIdle, mOverrideOptionStyle, kEnum, style), META_MEMBER(DlgNodeIdle, mTransitionTimeOverride),
       META_MEMBER(DlgNodeIdle, mTransitionStyleOverride, 0x20), META_MEMBER(DlgNodeIdle, mIdleSlot, 0x20)});
}

void DlgNodeJump::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaEnumDescription sTarget[2]{};
  static constinit MetaEnumDescription sBehavior[3]{};
  static constinit MetaEnumDescription sVisibility[3]{};
  static constinit MetaMemberDescription sMembers[7]{};
  d.mFlags |= kNodeDialogObjectFlag;
  // Three tables for the three enum members, each array sized to its name list: 2, 3 and 3.
  MetaEnumDescription* target = SetMetaEnumValues(sTarget, {{"eToParent", eToParent}, {"eToName", eToName}});
  MetaEnumDescription* behavior = SetMetaEnumValues(
      sBehavior,
      {{"eReturn", eReturn}, {"eJumpExecuteAndReturn", eJumpExecuteAndReturn}, {"eJumpAndExecute", eJumpAndExecute}});
  MetaEnumDescription* visibility = SetMetaEnumValues(
      sVisibility,
      {{"eReturn", eReturn}, {"eObeyVisibility", eObeyVisibility}, {"eIgnoreVisibility", eIgnoreVisibility}});
  SetMetaMembers(
      d, sMembers,
      {NodeBase<DlgNodeJump>(), META_MEMBER(DlgNodeJump, mJumpToLink, 0x20), META_MEMBER(DlgNodeJump, mJumpToName),
       META_MEMBER(DlgNodeJump, mJumpTargetClass, kEnum, target),
       META_MEMBER(DlgNodeJump, mJumpBehavior, kEnum, behavior),
       META_MEMBER(DlgNodeJump, mVisibilityBehavior, kEnum, visibility), META_MEMBER(DlgNodeJump, mhJumpToDlg)});
}

void DlgConditionalCase::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  // A case, like the pre-choice, post-choice, parallel-element and folder children, is described
  // by its DlgChild part alone.
  DescribeBaseOnly<DlgConditionalCase, DlgChild>(d, sMembers, "Baseclass_DlgChild", kNodeDialogObjectFlag);
}

void DlgNodeConditional::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  d.mFlags |= kNodeDialogObjectFlag;
  SetMetaMembers(d, sMembers, {NodeBase<DlgNodeConditional>(), META_MEMBER(DlgNodeConditional, mCases, 0x20)});
}

void DlgNodeSequence::Element::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaEnumDescription sRepeat[8]{};
  static constinit MetaEnumDescription sPosition[3]{};
  static constinit MetaMemberDescription sMembers[3]{};
  d.mFlags |= kNodeDialogObjectFlag;
  // The eight repeat names run from eMaxPlusOne (8) down to eIndefinitely (1).
  MetaEnumDescription* repeat = SetMetaEnumValues(sRepeat, {{"eMaxPlusOne", eMaxPlusOne},
                                                            {"eSix", eSix},
                                                            {"eFive", eFive},
                                                            {"eFour", eFour},
                                                            {"eThree", eThree},
                                                            {"eTwo", eTwo},
                                                            {"eOne", eOne},
                                                            {"eIndefinitely", eIndefinitely}});
  MetaEnumDescription* position =
      SetMetaEnumValues(sPosition, {{"eLast", eLast}, {"eFirst", eFirst}, {"eUnspecified", eUnspecified}});
  // An element stores its DlgChild part, then mRepeat, then mPlayPosition.
  SetMetaMembers(d, sMembers,
                 {ChildBase<Element>(), META_MEMBER(Element, mRepeat, kEnum, repeat),
                  META_MEMBER(Element, mPlayPosition, kEnum, position)});
}

void DlgNodeSequence::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaEnumDescription sPlayback[2]{};
  static constinit MetaEnumDescription sLifetime[3]{};
  static constinit MetaMemberDescription sMembers[5]{};
  d.mFlags |= kNodeDialogObjectFlag;
  // Both tables put the higher value first: eShuffle 2 before eSequential 1, and the lifetime
  // names as 3, 2, 1.
  MetaEnumDescription* playback = SetMetaEnumValues(sPlayback, {{"eShuffle", eShuffle}, {"eSequential", eSequential}});
  MetaEnumDescription* lifetime =
      SetMetaEnumValues(sLifetime, {{"eSingleSequenceRepeatFinal", eSingleSequenceRepeatFinal},
                                    {"eSingleSequence", eSingleSequence},
                                    {"eLooping", eLooping}});
  // The element set comes before the two modes, which the class declares
  // first.
  SetMetaMembers(d, sMembers,
                 {NodeBase<DlgNodeSequence>(), META_MEMBER(DlgNodeSequence, mElements, 0x20),
                  META_MEMBER(DlgNodeSequence, mPlaybackMode, kEnum, playback),
                  META_MEMBER(DlgNodeSequence, mLifetimeMode, kEnum, lifetime),
                  META_MEMBER(DlgNodeSequence, mElemUseCriteria, 0x20)});
}

void DlgNodeParallel::PElement::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  DescribeBaseOnly<PElement, DlgChild>(d, sMembers, "Baseclass_DlgChild", kNodeDialogObjectFlag);
}

void DlgNodeParallel::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  d.mFlags |= kNodeDialogObjectFlag;
  SetMetaMembers(d, sMembers,
                 {NodeBase<DlgNodeParallel>(), META_MEMBER(DlgNodeParallel, mPElements, 0x20),
                  META_MEMBER(DlgNodeParallel, mElemUseCriteria, 0x20)});
}

void DlgChoice::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  d.mFlags |= kNodeDialogObjectFlag;
  // The child part is stored first, although the conditions are the first
  // base.
  SetMetaMembers(d, sMembers,
                 {ChildBase<DlgChoice>(), MetaBaseMember<DlgChoice, DlgConditionSet>("Baseclass_DlgConditionSet")});
}

void DlgChoicesChildPre::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  DescribeBaseOnly<DlgChoicesChildPre, DlgChild>(d, sMembers, "Baseclass_DlgChild", kNodeDialogObjectFlag);
}

void DlgChoicesChildPost::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  DescribeBaseOnly<DlgChoicesChildPost, DlgChild>(d, sMembers, "Baseclass_DlgChild", kNodeDialogObjectFlag);
}

void DlgFolderChild::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  // The folder child is described like the other base-only child kinds.
  DescribeBaseOnly<DlgFolderChild, DlgChild>(d, sMembers, "Baseclass_DlgChild", kNodeDialogObjectFlag);
}

void DlgNodeChoices::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  d.mFlags |= kNodeDialogObjectFlag;
  // The stored order is choices, pre-choices, post-choices, which differs from the order
  // CollectChildSets hands out.
  SetMetaMembers(d, sMembers,
                 {NodeBase<DlgNodeChoices>(), META_MEMBER(DlgNodeChoices, mChoices, 0x20),
                  META_MEMBER(DlgNodeChoices, mPreChoice, 0x20), META_MEMBER(DlgNodeChoices, mPostChoice, 0x20)});
}

// Appends to whatever the caller already holds: with two sets already in out, the three appended
// make 5, and 5 is returned.
int DlgNodeChoices::CollectChildSets(DCArray<Ptr<DlgChildSet>>& out) {
  out.Append(&mPreChoice);
  out.Append(&mChoices);
  out.Append(&mPostChoice);
  return out.mSize;
}

Ptr<DlgChoicesChildPre> DlgNodeChoices::GetPreChoice() const {
  // GetChild(0) of the pre-choice set; the cast narrows to the child kind that
  // DlgChildSetChoicesChildPre is declared over.
  return static_cast<DlgChoicesChildPre*>(mPreChoice.GetChild(0).Get());
}

Ptr<DlgChoicesChildPost> DlgNodeChoices::GetPostChoice() const {
  return static_cast<DlgChoicesChildPost*>(mPostChoice.GetChild(0).Get());
}

// A fresh handle by name on each call; its GetObject is null while the set cannot be loaded, which
// OnChoicePresentationPropsChanged checks.
Handle<PropertySet> DlgNodeChoices::GetChoicePresentationProps() {
  return Handle<PropertySet>(String("module_dlg_choice_presentation.prop"));
}

// Each missing piece returns before anything changes: no preferences, no value under the key, a
// chosen set that does not load, or no presentation set.
void DlgNodeChoices::OnChoicePresentationPropsChanged() {
  Handle<PropertySet>* prefsHandle = GameEngine::GetPreferences();
  PropertySet* prefs = prefsHandle ? prefsHandle->GetObject() : nullptr;
  if (!prefs) return;
  Handle<PropertySet> chosen;
  if (!prefs->GetKeyValue<Handle<PropertySet>>(kKeyChoicePresentationProperties, chosen, 1)) return;
  if (!chosen.GetObject()) return;
  const Handle<PropertySet> presentation = GetChoicePresentationProps();
  PropertySet* set = presentation.GetObject();
  if (!set) return;
  // The chosen set is checked before the parents are cleared, so a preference naming an unloadable
  // set leaves the old parent in place. Clearing first makes the chosen set the only parent rather
  // than one of several.
  set->ClearParents();
  set->AddParent(chosen, false);
}
