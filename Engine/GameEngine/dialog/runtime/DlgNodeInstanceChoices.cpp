// The Choices node at run time: publishing the offer, taking the choices
// whose conditions hold, and withdrawing offers.
#include "core/runtime/Callbacks.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNodeChoices.h"
#include "dialog/model/DlgNodeExchange.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/runtime/DlgChoiceInstance.h"
#include "dialog/runtime/DlgExecutor.h"
#include "dialog/runtime/DlgInstance.h"
#include "dialog/runtime/DlgManager.h"
#include "dialog/runtime/DlgNodeVisitors.h"

const Symbol kDlgActiveChoicesKey("dlg active instance choices");
const Symbol kDlgPendingChoicesKey("dlg pending instance choices");

namespace {
const Symbol kDlgChoicesSetName("choices");
const Symbol kDlgChoicesPreSetName("pre-choices");
const Symbol kDlgChoicesPostSetName("post-choices");
const Symbol kDlgChoicesJumpNodeKey("jump to node id");
const Symbol kDlgChoicesJumpDlgKey("jump to node dlg");
const Symbol kDlgChoicesPendingNodesKey("pending nodes post jump");

// Moves on with every choice added to a list of a choice set (the only
// change to a list that keeps the sets' keys).
uint64_t gDlgChoiceOfferChanges = 1;

// The Symbol a node's list is kept under: the id's own 64-bit value.
Symbol DlgChoicesNodeKey(const DlgObjID& nodeID) { return nodeID.mID; }

// The list a key of a choice set holds; null for a value of another type.
DlgChoiceInstanceList* DlgChoicesListOf(PropertySet::KeyInfo& info) {
  if (info.mValue.GetDescription() != GetMetaClassDescription<DlgChoiceInstanceList>()) return nullptr;
  return static_cast<DlgChoiceInstanceList*>(info.mValue.GetValuePtr());
}

// The nested set under the key when the run has it; never made here.
PropertySet* DlgChoicesFindSet(const Ptr<DlgContext>& run, const Symbol& setKey) {
  PropertySet* props = run ? run->GetRuntimeProps() : nullptr;
  return props ? props->GetKeyValuePtr<PropertySet>(setKey, false) : nullptr;
}

// A look-ahead context: a copy of the instance's context that evaluates.
Ptr<DlgContext> DlgChoicesEvaluateCopy(const DlgContext& from) {
  Ptr<DlgContext> copy = new DlgContext(from);
  copy->mMode = DlgContext::kModeEvaluate;
  return copy;
}

// Whether the choice's chain reaches an action node.
const DlgNodeCriteria& DlgChoicesActionCriteria() {
  static const DlgNodeCriteria sCriteria = [] {
    DlgNodeCriteria criteria = DlgNodeTypeCriteria();
    criteria.mClassFlags.mFlags = DlgNode::kFlagAction;
    return criteria;
  }();
  return sCriteria;
}

// The presentation look-ahead walks the chain up to a Jump.
const DlgNodeCriteria& DlgChoicesJumpCriteria() {
  static const DlgNodeCriteria sCriteria = [] {
    DlgNodeCriteria criteria = DlgNodeTypeCriteria();
    criteria.AddClassID(DlgNodeJump::kType);
    return criteria;
  }();
  return sCriteria;
}

// The first node of the chain the child heads, when the dialog has it.
bool DlgChoicesLinksToNode(DlgChild* child, const Handle<Dlg>& dlg) {
  Dlg* dialog = dlg.GetObject();
  return child && dialog && dialog->FindNode(child->mLink.mDlgObjID);
}

// The pre- or post-choice child's instance, made through a new instance of
// the Choices node in the run, when it is visible; else null.
Ptr<DlgChildInstance> DlgChoicesFrameInstance(DlgNodeChoices& node, DlgChild* child, const Ptr<DlgContext>& run) {
  Ptr<DlgChildInstance> instance;
  Ptr<DlgNodeInstance> nodeInstance;
  node.CreateInstance(nodeInstance, run, Handle<Dlg>());
  if (!nodeInstance) return instance;
  nodeInstance->FindChildInstance(instance, child->GetID());
  if (instance && !instance->IsVisible(*child, Ptr<DlgContext>(instance.Get()))) instance.Clear();
  return instance;
}

// Takes one choice: the request to its chain, framed by the visible pre-
// and post-choice chains.
void DlgChoicesTake(DlgChoiceInstance& choiceInstance, DlgChoice& choice, const Ptr<DlgContext>& run) {
  choiceInstance.Visit();
  choiceInstance.NoteExecuted(choice, run);
  DlgRequestQueue* queue = run->GetRequestQueue();
  if (!queue) return;
  DlgRequest* request = queue->Push(DlgRequest::kGoToNode, DlgRequest::kGoToPriority);
  const Handle<Dlg> dlg = choiceInstance.GetDlg();
  DlgObjID target = choice.mLink.mDlgObjID;
  DCArray<DlgObjIDAndDlg> pending;
  if (DlgNodeChoices* node = choiceInstance.GetChoicesNode()) {
    const Ptr<DlgChoicesChildPre> pre = node->GetPreChoice();
    if (DlgChoicesLinksToNode(pre.Get(), dlg)) {
      if (const Ptr<DlgChildInstance> frame = DlgChoicesFrameInstance(*node, pre.Get(), run)) {
        target = pre->mLink.mDlgObjID;
        pending.Append(DlgObjIDAndDlg(choice.mLink.mDlgObjID, dlg));
        frame->Visit();
        frame->NoteExecuted(*pre, run);
      }
    }
    const Ptr<DlgChoicesChildPost> post = node->GetPostChoice();
    if (DlgChoicesLinksToNode(post.Get(), dlg)) {
      if (const Ptr<DlgChildInstance> frame = DlgChoicesFrameInstance(*node, post.Get(), run)) {
        pending.Append(DlgObjIDAndDlg(post->mLink.mDlgObjID, dlg));
        frame->Visit();
        frame->NoteExecuted(*post, run);
      }
    }
  }
  request->mArgs.SetKeyValue<DlgObjID>(kDlgChoicesJumpNodeKey, &target, true);
  request->mArgs.SetKeyValue<Handle<Dlg>>(kDlgChoicesJumpDlgKey, &dlg, true);
  if (pending.mSize > 0)
    request->mArgs.SetKeyValue<DCArray<DlgObjIDAndDlg>>(kDlgChoicesPendingNodesKey, &pending, true);
}
} // namespace

// ------------------------------------------------------- the node instance

int32_t DlgNodeInstanceChoices::Update() {
  VisitOnceIfVisible();
  RetireIfStopRequested();
  if (mState == kStateRetired) return mState;
  DlgNode* node = mpNode.Get();
  if (mMode != kModeRun) {
    if (mMode == kModeEvaluateAndRecord && mState == kStateNew && node) IncrementExecutionCount(node->GetID());
    mState = kStateDone;
    return mState;
  }
  if (mState != kStateNew) return mState;
  if (node) {
    IncrementExecutionCount(node->GetID());
    const Ptr<DlgContext> self(this);
    DlgRemoveNodeChoices(self, node->GetID(), kDlgActiveChoicesKey);
    DlgRemoveNodeChoices(self, node->GetID(), kDlgPendingChoicesKey);
  }
  DCArray<DlgObjID> visible;
  CollectVisibleChoices(visible);
  PublishChoices(visible);
  mState = kStateDone;
  return mState;
}

DlgNodeChoices* DlgNodeInstanceChoices::GetChoicesNode() const { return dynamic_cast<DlgNodeChoices*>(mpNode.Get()); }

void DlgNodeInstanceChoices::FindChildInstance(Ptr<DlgChildInstance>& out, const DlgObjID& childID) {
  out.Clear();
  DlgNode* node = mpNode.Get();
  if (!node) return;
  for (const Symbol& name : {kDlgChoicesSetName, kDlgChoicesPreSetName, kDlgChoicesPostSetName}) {
    const Ptr<DlgChildSet> set = node->GetChildSetByName(name);
    const Ptr<DlgChild> child = set ? set->FindChild(childID) : Ptr<DlgChild>();
    if (!child) continue;
    child->CreateInstance(out, Ptr<DlgContext>(this), Handle<Dlg>(), WeakPtr<DlgNode>(node), childID);
    return;
  }
}

void DlgNodeInstanceChoices::CollectVisibleChoices(DCArray<DlgObjID>& out) {
  out.Clear();
  DlgNode* node = mpNode.Get();
  const Ptr<DlgChildSet> set = node ? node->GetChildSetByName(kDlgChoicesSetName) : Ptr<DlgChildSet>();
  if (!set) return;
  // A copy: a visibility script may edit the dialog.
  const DCArray<Ptr<DlgChild>> children = set->mChildren;
  for (const Ptr<DlgChild>& child : children) {
    auto* choice = dynamic_cast<DlgChoice*>(child.Get());
    if (!choice) continue;
    Ptr<DlgChildInstance> instance;
    FindChildInstance(instance, choice->GetID());
    if (instance && instance->IsVisible(*choice, Ptr<DlgContext>(instance.Get()))) out.Append(choice->GetID());
  }
}

void DlgNodeInstanceChoices::PublishChoices(const DCArray<DlgObjID>& visible) {
  DlgNodeChoices* node = GetChoicesNode();
  if (!node) return;
  const Ptr<DlgChildSet> set = node->GetChildSetByName(kDlgChoicesSetName);
  if (!set) return;
  // A game without the presentation set filters nothing, and says nothing.
  const Handle<PropertySet> presentation = DlgNodeChoices::GetChoicePresentationProps();
  HandleObjectInfo* presentationInfo = presentation.GetHandleObjectInfo();
  PropertySet* presentationKeys =
      presentationInfo && presentationInfo->IsAvailable() ? presentation.GetObject() : nullptr;
  bool selectable = false;
  for (const DlgObjID& id : visible) {
    const Ptr<DlgChild> child = set->FindChild(id);
    auto* choice = dynamic_cast<DlgChoice*>(child.Get());
    if (!choice) continue;
    DlgNodeAndDlg action;
    DlgExecutor::EvaluateToNodeFromNode(action, DlgChoicesEvaluateCopy(*this), Handle<Dlg>(),
                                        DlgChoicesActionCriteria(), choice->mLink.mDlgObjID, false);
    const Ptr<DlgContext> propsContext = DlgChoicesEvaluateCopy(*this);
    const Ptr<DlgContextVisitor> visitor = propsContext->AddVisitor(DlgVisitorPropCollectorFactory::Instance());
    auto* collector = dynamic_cast<DlgVisitorPropCollector*>(visitor.Get());
    if (collector) {
      collector->mPropsCategory = 1;
      if (presentationKeys)
        collector->mKeyFilter.ImportKeyValues(presentationKeys, true, false, HandleBase::EmptyHandle());
    }
    DlgNodeAndDlg jump;
    DlgExecutor::EvaluateToNodeFromChild(jump, propsContext, Handle<Dlg>(), DlgChoicesJumpCriteria(), node->GetID(),
                                         choice->GetID(), false);
    if (!action.mpNode) continue;
    const Ptr<DlgChoiceInstance> offered =
        new DlgChoiceInstance(Ptr<DlgContext>(this), Handle<Dlg>(), WeakPtr<DlgNode>(node), choice->GetID(), choice);
    offered->InitVisibilityConditions();
    offered->mpChoicesInstance = this;
    offered->mNodeID = node->GetID();
    offered->mChoiceID = choice->GetID();
    if (collector) offered->SetUserProps(&collector->mCollectedProps);
    DlgAddChoiceInstance(offered, kDlgActiveChoicesKey);
    int32_t inputID = 0;
    if (offered->GetInputInstanceID(inputID)) selectable = true;
  }
  if (selectable) Callbacks::Call(GetDlgChoicesAvailableCallbacks(), int(miUniqueID));
}

void DlgNodeInstanceChoices::ApplyChoices(const Ptr<DlgInstance>& instance) {
  // Every frame, for every run: the active set is made when missing, the
  // pending set (never filled) when nothing is on offer, and both are found
  // through the run's cache until a property set changes. A run whose offer
  // waits on inputs alone is passed over until an input or the offer
  // changes.
  if (!instance) return;
  DlgInstance::ChoiceSetCache& cache = instance->mChoiceSets;
  // A holder keeps its set for life (made here on first use): while it is
  // the one cached, so is the set, and the holder need not be read.
  DlgContext::SharedProps* holder = instance->mpRuntimeProps.Get();
  if (!holder) return;
  if (holder != cache.mpHolder) instance->GetRuntimeProps();
  // All read before anything is looked at: a change made during the look
  // is seen next time.
  const uint64_t epoch = PropertySet::GetLookupEpoch();
  const uint64_t inputs = DlgConditionInstanceInput::GetChangeCount();
  const uint64_t offers = gDlgChoiceOfferChanges;
  const bool cached = cache.mEpoch == epoch && cache.mpHolder == holder;
  if (cached &&
      (cache.mbNothingOffered || (cache.mbQuiet && cache.muQuietInputs == inputs && cache.muQuietOffers == offers)))
    return;
  const Ptr<DlgContext> run(instance.Get());
  if (!cached) {
    cache.mEpoch = epoch;
    cache.mpHolder = holder;
    cache.mbQuiet = false;
    cache.mbNothingOffered = false;
    cache.mpActive = DlgGetChoiceSet(run, kDlgActiveChoicesKey);
    cache.mbHasPending = DlgChoicesFindSet(run, kDlgPendingChoicesKey) != nullptr;
  }
  PropertySet* active = cache.mpActive;
  if (!active) return;
  if (active->mKeyMap.empty()) {
    if (!cache.mbHasPending) DlgGetChoiceSet(run, kDlgPendingChoicesKey);
    // Both sets there and nothing on offer: an offer makes a key, which
    // moves the epoch, so there is nothing to look at until it moves.
    else cache.mbNothingOffered = true;
    return;
  }
  DCArray<Symbol> taken;
  bool quiet = true;
  for (PropertySet::KeyInfo& info : active->mKeyMap) {
    DlgChoiceInstanceList* list = DlgChoicesListOf(info);
    if (!list) continue;
    for (int i = 0; i < list->mSize; ++i) {
      DlgChoiceInstance* met = (*list)[i].Get();
      if (!met) continue;
      quiet = quiet && met->HasInputsOnly();
      if (!met->Evaluate(run.Get())) continue;
      quiet = false;
      // Held: taking it may release the list.
      const Ptr<DlgChoiceInstance> choice(met);
      if (taken.mSize == 0 || !(taken[taken.mSize - 1] == info.mKeyName)) taken.Append(info.mKeyName);
      if (DlgChoice* model = choice->GetChoice()) DlgChoicesTake(*choice, *model, run);
    }
  }
  if (quiet) {
    cache.mbQuiet = true;
    cache.muQuietInputs = inputs;
    cache.muQuietOffers = offers;
    return;
  }
  for (const Symbol& key : taken) {
    // Taking a choice can run scripts (visibility of the framing children),
    // which may have withdrawn the offer already: look the sets up again.
    if (PropertySet* set = DlgChoicesFindSet(run, kDlgActiveChoicesKey)) DlgRemoveChoiceList(*set, key);
    if (PropertySet* set = DlgGetChoiceSet(run, kDlgPendingChoicesKey)) DlgRemoveChoiceList(*set, key);
  }
}

// --------------------------------------------------------- choice instance

DlgChoiceInstance::DlgChoiceInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                     const WeakPtr<DlgNode>& node, const DlgObjID& choiceID,
                                     DlgConditionSet* conditions)
    : DlgConditionSetInstance(conditions), DlgChildInstance(parent, dlg, node, choiceID), mChoiceID(choiceID) {
  if (DlgNode* model = node.Get()) mNodeID = model->GetID();
}

DlgChoiceInstance::~DlgChoiceInstance() { mpChoicesInstance.Clear(); }

MetaClassDescription* DlgChoiceInstance::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<DlgChoiceInstance>();
}

DlgNodeChoices* DlgChoiceInstance::GetChoicesNode() const {
  if (!mpChoicesInstance) return nullptr;
  Dlg* dialog = mpChoicesInstance->GetDlg().GetObject();
  return dialog ? dynamic_cast<DlgNodeChoices*>(dialog->FindNode(mNodeID)) : nullptr;
}

DlgChoice* DlgChoiceInstance::GetChoice() const {
  DlgNodeChoices* node = GetChoicesNode();
  return node ? dynamic_cast<DlgChoice*>(node->mChoices.FindChild(mChoiceID).Get()) : nullptr;
}

void DlgChoiceInstance::SetUserProps(PropertySet* props) {
  mUserProps.ClearKeys(false);
  if (props) mUserProps.ImportKeyValues(props, false, false, HandleBase::EmptyHandle());
}

String DlgChoiceInstance::GetFirstLineText() {
  DlgChoice* choice = GetChoice();
  DlgNodeChoices* node = GetChoicesNode();
  if (!choice || !node) return String();
  const Handle<Dlg> dlg = mpChoicesInstance->GetDlg();
  const Ptr<DlgContext> root = new DlgContext(dlg, kModeRun, DlgManager::GetManager(), nullptr);
  DlgExecutor local;
  DlgExecutor& executor = DlgManager::GetManager() ? *DlgManager::GetManager() : local;
  const DlgNodeAndDlg found = executor.FindFirstExchange(root, Handle<Dlg>(), node->GetID(), choice->GetID(), false);
  auto* exchange = dynamic_cast<DlgNodeExchange*>(found.mpNode.Get());
  if (!exchange) return String();
  DCArray<int32_t> lines;
  if (exchange->GetEntryIndices(DlgNodeExchange::Entry::eLine, lines) == 0) return String();
  const Ptr<DlgLine> line = exchange->GetLine(lines[0]);
  return line ? line->mLangResProxy.GetText(true, false) : String();
}

// ------------------------------------------------------------- choice sets

PropertySet* DlgGetChoiceSet(const Ptr<DlgContext>& run, const Symbol& setKey) {
  PropertySet* props = run ? run->GetRuntimeProps() : nullptr;
  if (!props) return nullptr;
  if (PropertySet* set = props->GetKeyValuePtr<PropertySet>(setKey, false)) return set;
  props->CreateKey(setKey, GetMetaClassDescription<PropertySet>());
  return props->GetKeyValuePtr<PropertySet>(setKey, false);
}

void DlgClearChoiceSet(const Ptr<DlgContext>& run, const Symbol& setKey) {
  if (PropertySet* set = DlgChoicesFindSet(run, setKey)) set->ClearKeys(false);
}

void DlgRemoveChoiceSet(const Ptr<DlgContext>& run, const Symbol& setKey) {
  PropertySet* set = DlgChoicesFindSet(run, setKey);
  if (!set) return;
  DCArray<Symbol> keys;
  for (const PropertySet::KeyInfo& info : set->mKeyMap) keys.Append(info.mKeyName);
  for (const Symbol& key : keys) DlgRemoveChoiceList(*set, key);
  run->GetRuntimeProps()->RemoveKey(setKey, true);
}

DlgChoiceInstanceList* DlgGetChoiceList(PropertySet& set, const Symbol& nodeKey) {
  if (DlgChoiceInstanceList* list = set.GetKeyValuePtr<DlgChoiceInstanceList>(nodeKey, false)) return list;
  set.CreateKey(nodeKey, GetMetaClassDescription<DlgChoiceInstanceList>());
  return set.GetKeyValuePtr<DlgChoiceInstanceList>(nodeKey, false);
}

void DlgRemoveChoiceList(PropertySet& set, const Symbol& nodeKey) {
  DlgChoiceInstanceList* list = set.GetKeyValuePtr<DlgChoiceInstanceList>(nodeKey, false);
  if (!list) return;
  // Released before the key goes: a choice's release may release the
  // last hold on other choice instances.
  list->Clear();
  set.RemoveKey(nodeKey, true);
}

void DlgRemoveNodeChoices(const Ptr<DlgContext>& run, const DlgObjID& nodeID, const Symbol& setKey) {
  if (PropertySet* set = DlgChoicesFindSet(run, setKey)) DlgRemoveChoiceList(*set, DlgChoicesNodeKey(nodeID));
}

void DlgAddChoiceInstance(const Ptr<DlgChoiceInstance>& choice, const Symbol& setKey) {
  if (!choice || !choice->mpChoicesInstance || !choice->GetChoicesNode()) return;
  PropertySet* set = DlgGetChoiceSet(Ptr<DlgContext>(choice->mpChoicesInstance.Get()), setKey);
  if (!set) return;
  if (DlgChoiceInstanceList* list = DlgGetChoiceList(*set, DlgChoicesNodeKey(choice->mNodeID))) {
    list->Append(choice);
    ++gDlgChoiceOfferChanges;
  }
}

void DlgGetActiveChoices(const Ptr<DlgContext>& run, DlgChoiceInstanceList& out) {
  out.Clear();
  PropertySet* set = DlgChoicesFindSet(run, kDlgActiveChoicesKey);
  if (!set) return;
  for (PropertySet::KeyInfo& info : set->mKeyMap)
    if (const DlgChoiceInstanceList* list = DlgChoicesListOf(info))
      for (const Ptr<DlgChoiceInstance>& choice : *list) out.Append(choice);
}

void DlgCancelChoices(const Ptr<DlgContext>& run) {
  DlgClearChoiceSet(run, kDlgActiveChoicesKey);
  DlgClearChoiceSet(run, kDlgPendingChoicesKey);
  if (run) Callbacks::Call(GetDlgChoicesChangedCallbacks(), int(run->miUniqueID));
}

void DlgRemoveAllChoices(const Ptr<DlgContext>& run) {
  DlgRemoveChoiceSet(run, kDlgActiveChoicesKey);
  DlgRemoveChoiceSet(run, kDlgPendingChoicesKey);
}
