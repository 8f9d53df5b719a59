// The instances of the nodes that do little while a dialog runs: Start,
// Text and Marker count the visit and move on; Wait holds the run until its
// conditions hold.
#include "dialog/model/DlgNodeChoices.h"
#include "dialog/model/DlgNodeExchange.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/runtime/DlgInstanceTypes.h"

namespace {
// Every call ends in the done state, so these kinds never answer busy: the visit, the first-visit
// count and the state change all happen in the one call.
int32_t DlgBasicPassThrough(DlgNodeInstance& instance) {
  instance.VisitOnce();
  instance.CountFirstVisit();
  instance.mState = DlgNodeInstance::kStateDone;
  return instance.mState;
}

// The Wait node is itself the condition set its instance evaluates; any other node type gives
// null, which is what the condition-set base is then built with.
DlgConditionSet* DlgBasicWaitConditions(const WeakPtr<DlgNode>& node) {
  auto* wait = dynamic_cast<DlgNodeWait*>(node.Get());
  return wait ? static_cast<DlgConditionSet*>(wait) : nullptr;
}

// A plain child instance, for the children whose instances add nothing.
template <class Instance>
void DlgBasicCreateChild(Ptr<DlgChildInstance>& out, DlgChild&, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                         const WeakPtr<DlgNode>& parentNode, const DlgObjID& childID) {
  // Stored in out before the set-up call, so the new instance is already held by a Ptr while its
  // visibility conditions are set up.
  Instance* instance = new Instance(parent, dlg, parentNode, childID);
  out = instance;
  instance->InitVisibilityConditions();
}

void DlgBasicCreateChoice(Ptr<DlgChildInstance>& out, DlgChild& child, const Ptr<DlgContext>& parent,
                          const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& parentNode, const DlgObjID& childID) {
  // Null when the child is not a DlgChoice, and that null is then passed on as the choice
  // instance's conditions.
  auto* choice = dynamic_cast<DlgChoice*>(&child);
  DlgChoiceInstance* instance = new DlgChoiceInstance(parent, dlg, parentNode, childID, choice);
  out = instance;
  instance->InitVisibilityConditions();
}

// The node creator used for every node type registered below: it builds the instance around a weak
// pointer to the model node, hands it to out, then runs the set-up the header asks for right after
// creation.
template <class Instance>
void DlgBasicCreate(Ptr<DlgNodeInstance>& out, DlgNode& node, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
  Instance* instance = new Instance(parent, dlg, WeakPtr<DlgNode>(&node));
  out = instance;
  instance->RefreshVisibilityConditions();
}
} // namespace

int32_t DlgNodeInstanceStart::Update() { return DlgBasicPassThrough(*this); }

int32_t DlgNodeInstanceText::Update() { return DlgBasicPassThrough(*this); }

int32_t DlgNodeInstanceMarker::Update() { return DlgBasicPassThrough(*this); }

DlgNodeInstanceWait::DlgNodeInstanceWait(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                         const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(parent, dlg, node), DlgConditionSetInstance(DlgBasicWaitConditions(node)) {
  mState = kStateNew;
}

DlgNodeInstanceWait::~DlgNodeInstanceWait() = default;

Pool& DlgNodeInstanceWait::GetPool() { return DeclareClassPool<DlgNodeInstanceWait>("DlgNodeInstanceWait", 128, 128); }

// Example in a run: the first call finds state 1, counts the visit and moves to 2; if the
// conditions fail it answers 2, and a later call whose conditions hold answers 3.
int32_t DlgNodeInstanceWait::Update() {
  if (BeginStep()) return mState;
  // A look-ahead never waits: it counts the visit and answers done at once, so an evaluation can
  // pass beyond the Wait node.
  if (mMode != kModeRun) {
    CountFirstVisit();
    mState = kStateDone;
    return mState;
  }
  // Only the first step of a run counts the visit; later calls find the busy state and skip it.
  if (mState == kStateNew) {
    CountFirstVisit();
    mState = kStateBusy;
  }
  // Once done (or in any state other than busy), the conditions are not evaluated again.
  if (mState != kStateBusy) return mState;
  WarnIfExtraInputs();
  if (Evaluate(this)) mState = kStateDone;
  return mState;
}

// Maps each model class's meta description to the function that makes its runtime instance;
// assigning a key twice would keep the last function.
void RegisterDlgNodeInstanceCreators() {
  auto& creators = DlgInstanceFactories::Get().mNodeCreators;
  creators[GetMetaClassDescription<DlgNodeStart>()] = &DlgBasicCreate<DlgNodeInstanceStart>;
  creators[GetMetaClassDescription<DlgNodeText>()] = &DlgBasicCreate<DlgNodeInstanceText>;
  creators[GetMetaClassDescription<DlgNodeMarker>()] = &DlgBasicCreate<DlgNodeInstanceMarker>;
  creators[GetMetaClassDescription<DlgNodeWait>()] = &DlgBasicCreate<DlgNodeInstanceWait>;
  creators[GetMetaClassDescription<DlgNodeExit>()] = &DlgBasicCreate<DlgNodeInstanceExit>;
  creators[GetMetaClassDescription<DlgNodeNotes>()] = &DlgBasicCreate<DlgNodeInstanceNotes>;
  creators[GetMetaClassDescription<DlgNodeIdle>()] = &DlgBasicCreate<DlgNodeInstanceIdle>;
  creators[GetMetaClassDescription<DlgNodeLogic>()] = &DlgBasicCreate<DlgNodeInstanceLogic>;
  creators[GetMetaClassDescription<DlgNodeScript>()] = &DlgBasicCreate<DlgNodeInstanceScript>;
  creators[GetMetaClassDescription<DlgNodeJump>()] = &DlgBasicCreate<DlgNodeInstanceJump>;
  creators[GetMetaClassDescription<DlgNodeChore>()] = &DlgBasicCreate<DlgNodeInstanceChore>;
  creators[GetMetaClassDescription<DlgNodeExchange>()] = &DlgBasicCreate<DlgNodeInstanceExchange>;
  creators[GetMetaClassDescription<DlgNodeChoices>()] = &DlgBasicCreate<DlgNodeInstanceChoices>;
  creators[GetMetaClassDescription<DlgNodeConditional>()] = &DlgBasicCreate<DlgNodeInstanceConditional>;
  creators[GetMetaClassDescription<DlgNodeCancelChoices>()] = &DlgBasicCreate<DlgNodeInstanceCancelChoices>;
  // Child creators: pre- and post-choice children get plain child instances, while choices, cases
  // and sequence or parallel elements get their own instance types.
  auto& children = DlgInstanceFactories::Get().mChildCreators;
  children[GetMetaClassDescription<DlgChoice>()] = &DlgBasicCreateChoice;
  children[GetMetaClassDescription<DlgChoicesChildPre>()] = &DlgBasicCreateChild<DlgChildInstance>;
  children[GetMetaClassDescription<DlgChoicesChildPost>()] = &DlgBasicCreateChild<DlgChildInstance>;
  children[GetMetaClassDescription<DlgConditionalCase>()] = &DlgBasicCreateChild<DlgConditionalCaseInstance>;
  children[GetMetaClassDescription<DlgNodeSequence::Element>()] =
      &DlgBasicCreateChild<DlgNodeInstanceSequence::ElemInstance>;
  children[GetMetaClassDescription<DlgNodeParallel::PElement>()] =
      &DlgBasicCreateChild<DlgNodeInstanceParallel::ElemInstance>;
  creators[GetMetaClassDescription<DlgNodeSequence>()] = &DlgBasicCreate<DlgNodeInstanceSequence>;
  creators[GetMetaClassDescription<DlgNodeParallel>()] = &DlgBasicCreate<DlgNodeInstanceParallel>;
}
