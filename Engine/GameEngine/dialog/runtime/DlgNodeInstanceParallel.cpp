// The Parallel node's instance: every visible element's chain runs as a
// nested run of its own, all started in the node's first step and stepped
// in the node's order every frame after it.
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/runtime/DlgExecutor.h"
#include "dialog/runtime/DlgInstanceTypes.h"

namespace {
// Null when the node is gone or is not a Parallel node.
DlgNodeParallel* DlgParallelNodeOf(const WeakPtr<DlgNode>& node) { return dynamic_cast<DlgNodeParallel*>(node.Get()); }
} // namespace

DlgNodeInstanceParallel::ElemInstance::ElemInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                                    const WeakPtr<DlgNode>& node, const DlgObjID& elemID)
    : DlgChildInstance(parent, dlg, node, elemID) {
  mData.mElemID = elemID;
}

bool DlgNodeInstanceParallel::ElemInstance::IsVisible() {
  const Ptr<DlgChild> child = GetChild();
  // An element whose child has been removed is never visible, so BuildElems leaves it out.
  if (!child) return false;
  return DlgVisibilityConditionsOwnerInstance::IsVisible(*child, Ptr<DlgContext>(this));
}

DlgNodeInstanceParallel::DlgNodeInstanceParallel(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                                 const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(parent, dlg, node) {}

Pool& DlgNodeInstanceParallel::GetPool() {
  return DeclareClassPool<DlgNodeInstanceParallel>("DlgNodeInstanceParallel", 64, 64);
}

DlgNodeInstanceParallel::~DlgNodeInstanceParallel() {
  // The executors go first: their runs are contexts of the element
  // instances.
  mExecutors.clear();
  mElemInstances.Clear();
}

void DlgNodeInstanceParallel::RefreshVisibilityConditions() {
  DlgNodeInstance::RefreshVisibilityConditions();
  // A refresh resets the node to new and rebuilds elements and executors, so every element starts
  // again on the next step.
  mState = kStateNew;
  mExecutors.clear();
  mElemInstances.Clear();
  BuildElems();
}

void DlgNodeInstanceParallel::BuildElems() {
  DlgNodeParallel* node = DlgParallelNodeOf(mpNode);
  if (!node) return;
  // Visibility is tested once, here. An element hidden at refresh gets no run, and index i of
  // mElemInstances always pairs with mExecutors[i].
  for (int i = 0; i < node->mPElements.mChildren.GetSize(); ++i) {
    const Ptr<DlgChild> element = node->mPElements.GetChild(i);
    if (!element) continue;
    Ptr<DlgChildInstance> made;
    FindChildInstance(made, element->GetID());
    auto* instance = static_cast<ElemInstance*>(made.Get());
    if (!instance || !instance->IsVisible()) continue;
    mElemInstances.Append(Ptr<ElemInstance>(instance));
  }
  // Side by side: every frame steps them one after the other.
  mExecutors.Make(size_t(mElemInstances.GetSize()));
}

void DlgNodeInstanceParallel::FindChildInstance(Ptr<DlgChildInstance>& out, const DlgObjID& childID) {
  out.Clear();
  if (!mpNode.Get()) return;
  auto* instance = new ElemInstance(Ptr<DlgContext>(this), Handle<Dlg>(), mpNode, childID);
  out = instance;
  instance->InitVisibilityConditions();
}

int32_t DlgNodeInstanceParallel::Update() {
  VisitOnceIfVisible();
  RetireIfStopRequested();
  if (mState == kStateRetired) return mState;
  const int n = mElemInstances.GetSize();
  DlgNode* node = mpNode.Get();
  if (mState == kStateNew) {
    // A look-ahead starts the element runs but does not count the node.
    if (node && mMode != kModeEvaluate) IncrementExecutionCount(node->GetID());
    for (int i = 0; i < n; ++i) {
      const Ptr<ElemInstance> element = mElemInstances[i];
      const Ptr<DlgChild> child = element->GetChild();
      // An empty chain names no node: Run starts nothing for it.
      const DlgObjID start = child ? child->mLink.GetID() : DlgObjID();
      // Each run's context is its own element instance, so the element's chain works under that
      // element.
      mExecutors[size_t(i)].Run(Ptr<DlgContext>(element.Get()), start, true);
    }
    // The node is busy even with no elements. Its next step sees n below 1 and finishes, so zero
    // elements take two steps.
    mState = kStateBusy;
    return mState;
  }
  int running = 0;
  // Every executor is stepped, even one already empty. The node ends only when the running total
  // of instances is zero.
  for (DlgExecutor& executor : mExecutors) {
    executor.Update();
    running += executor.GetInstanceCount();
  }
  if (n < 1 || running == 0) mState = kStateDone;
  return mState;
}

void DlgNodeInstanceParallel::Stop() {
  for (DlgExecutor& executor : mExecutors) executor.StopAll();
  OnStop();
}

void DlgNodeInstanceParallel::GetSubInstance(Ptr<DlgInstance>& out) {
  out.Clear();
  // Only the first element's sole nested run is reported.
  if (!mExecutors.empty()) out = mExecutors.front().GetSoleInstance();
}

bool DlgNodeInstanceParallel::EvaluateDownstream() {
  DlgNodeParallel* node = DlgParallelNodeOf(mpNode);
  if (!node) return false;
  const DlgDownstreamVisibilityConditions& conditions = node->mVisCond.mDownstreamVisCond;
  // One evaluation budget is shared: each call lowers it through the pointer, so later elements
  // and the fallback get what is left.
  int32_t budget = conditions.mMaxNumNodeEvals;
  const Ptr<DlgContext> self(this);
  bool reached = false;
  for (int i = 0; i < mElemInstances.GetSize(); ++i) {
    const Ptr<DlgChild> element = mElemInstances[i]->GetChild();
    if (!element) continue;
    Symbol setName;
    // Elements no longer found among the node's children are skipped.
    if (!node->FindChild(element->GetID(), setName)) continue;
    // Every element is tried, whatever the ones before it answered.
    if (DlgContext::EvaluateDownstream(conditions, self, &budget, node, element.Get())) reached = true;
  }
  if (reached) return true;
  // The node-wide check with no element runs only when no element reached a match.
  return DlgContext::EvaluateDownstream(conditions, self, &budget, node, nullptr);
}
