/*
 * Implements the dialog-run visitors declared alongside, each of which counts every visit before
 * acting on the node or child an instance runs. The callback visitor hands each entered node,
 * paired with its instance id, to its callback list. The criteria finder records the nodes that
 * match and, when set to stop at the first, retires the instance and queues a found request. The
 * property collector merges one category of object properties into a single set. Each factory
 * creates a fresh visitor and is reached through a function-local static instance.
 */
#include "dialog/runtime/DlgNodeVisitors.h"

#include "dialog/model/DlgNode.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "meta/MetaBuilder.h"

// Empty body: the type adds nothing of its own to its meta description.
void DlgNodeAndInstanceID::InitMetaClassDescription(MetaClassDescription&) {}

void DlgVisitorNodeCallback::VisitInstance(const Ptr<DlgInstance>&) { ++mVisitCount; }

void DlgVisitorNodeCallback::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) {
  ++mVisitCount;
  DlgNode* node = instance->GetNode().Get();
  // An instance without a node still counts as a visit but reaches no callback.
  if (!node) return;
  DlgNodeAndInstanceID value;
  value.mpNode = node;
  value.mInstanceID = instance->miUniqueID;
  // The value is a stack local, so the pointer handed to the callbacks is valid only during this
  // call.
  mCallbacks.CallAll(&value, GetMetaClassDescription<DlgNodeAndInstanceID>());
}

void DlgVisitorNodeFinderCrit::VisitInstance(const Ptr<DlgInstance>&) { ++mVisitCount; }

void DlgVisitorNodeFinderCrit::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) {
  ++mVisitCount;
  DlgNode* node = instance->GetNode().Get();
  // The criteria are tested only for instances that run a node; a failing node is simply not
  // recorded.
  if (!node || !mCriteria.Test(node)) return;
  mFound.Append(DlgObjIDAndDlg(node->GetID(), instance->GetDlg()));
  // Without stop-at-first every match is appended and the walk carries on.
  if (!mbStopAtFirst) return;
  // The flag is set even when there is no request queue; only the found request depends on the
  // queue.
  instance->mbStopRequested = true;
  if (DlgRequestQueue* queue = instance->GetRequestQueue())
    queue->Push(DlgRequest::kFoundNode, DlgRequest::kFoundPriority);
}

// Points the handle at this collector's own filter set, so MergeProps can pass the filter by
// handle.
DlgVisitorPropCollector::DlgVisitorPropCollector() { mhKeyFilter = Handle<PropertySet>(mKeyFilter.GetHandleToSelf()); }

void DlgVisitorPropCollector::VisitInstance(const Ptr<DlgInstance>&) { ++mVisitCount; }

void DlgVisitorPropCollector::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) {
  ++mVisitCount;
  DlgNode* node = instance->GetNode().Get();
  if (node && node->mDlgObjectProps.HasProps(mPropsCategory))
    MergeProps(node->mDlgObjectProps.GetProps(mPropsCategory).Get());
}

void DlgVisitorPropCollector::VisitChildInstance(const Ptr<DlgChildInstance>& instance) {
  ++mVisitCount;
  Ptr<DlgChild> child = instance->GetChild();
  if (child && child->mDlgObjectProps.HasProps(mPropsCategory))
    MergeProps(child->mDlgObjectProps.GetProps(mPropsCategory).Get());
}

void DlgVisitorPropCollector::MergeProps(PropertySet* source) {
  if (!source) return;
  // The filter is passed only when it holds at least one key; an empty filter is replaced by the
  // empty handle.
  const bool filtered = mKeyFilter.GetNumKeys(false) > 0;
  mCollectedProps.ImportKeyValues(source, false, true,
                                  filtered ? static_cast<const HandleBase&>(mhKeyFilter) : HandleBase::EmptyHandle());
}

void DlgVisitorNodeCallbackFactory::Create(Ptr<DlgContextVisitor>& out) const { out = new DlgVisitorNodeCallback(); }
void DlgVisitorNodeFinderCritFactory::Create(Ptr<DlgContextVisitor>& out) const {
  // Collectors made by this factory always stop at the first match.
  out = new DlgVisitorNodeFinderCrit(true);
}
void DlgVisitorPropCollectorFactory::Create(Ptr<DlgContextVisitor>& out) const { out = new DlgVisitorPropCollector(); }

const DlgVisitorNodeCallbackFactory& DlgVisitorNodeCallbackFactory::Instance() {
  // A function-local static is built once on first call, and C++11 makes that first construction
  // thread-safe.
  static const DlgVisitorNodeCallbackFactory sFactory;
  return sFactory;
}
const DlgVisitorNodeFinderCritFactory& DlgVisitorNodeFinderCritFactory::Instance() {
  static const DlgVisitorNodeFinderCritFactory sFactory;
  return sFactory;
}
const DlgVisitorPropCollectorFactory& DlgVisitorPropCollectorFactory::Instance() {
  static const DlgVisitorPropCollectorFactory sFactory;
  return sFactory;
}
