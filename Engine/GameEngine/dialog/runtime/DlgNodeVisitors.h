#pragma once
#include "core/DCArray.h"
#include "core/FunctionBase.h"
#include "dialog/model/DlgTypes.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>

class DlgNode;

// What node callbacks receive: the node an instance runs and the
// instance's id (-1 for none).
struct DlgNodeAndInstanceID {
  static constexpr char kMetaTypeName[] = "class DlgNodeAndInstanceID";
  static void InitMetaClassDescription(MetaClassDescription& description);

  DlgNodeAndInstanceID() = default;
  DlgNodeAndInstanceID(const DlgNodeAndInstanceID&) = default;
  DlgNodeAndInstanceID& operator=(const DlgNodeAndInstanceID&) = default;
  ~DlgNodeAndInstanceID() { mpNode = nullptr; }

  DlgNode* mpNode = nullptr;
  int32_t mInstanceID = -1;
};

// Calls every callback of its list for each node the run enters.
class DlgVisitorNodeCallback : public DlgContextVisitor {
public:
  void VisitInstance(const Ptr<DlgInstance>& instance) override;
  void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override;

  CallbackList mCallbacks;
};

// Records each node the run enters that passes the criteria. Stopping at
// the first match retires the found node's instance and posts a found
// request, which ends the look-ahead; a node visited before that takes
// effect is recorded too.
class DlgVisitorNodeFinderCrit : public DlgContextVisitor {
public:
  explicit DlgVisitorNodeFinderCrit(bool stopAtFirst = true) : mbStopAtFirst(stopAtFirst) {}
  void VisitInstance(const Ptr<DlgInstance>& instance) override;
  void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override;

  DlgNodeCriteria mCriteria;
  DCArray<DlgObjIDAndDlg> mFound;
  bool mbStopAtFirst = true;
};

// Merges the object properties of one category (1, 2 or 4; any other
// collects nothing) of every node and child the run enters; with keys in
// mKeyFilter, only those keys. A key met again takes the later value.
class DlgVisitorPropCollector : public DlgContextVisitor {
public:
  DlgVisitorPropCollector();
  void VisitInstance(const Ptr<DlgInstance>& instance) override;
  void VisitChildInstance(const Ptr<DlgChildInstance>& instance) override;
  void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override;
  void MergeProps(PropertySet* source);

  PropertySet mCollectedProps;
  PropertySet mKeyFilter;
  Handle<PropertySet> mhKeyFilter;
  int32_t mPropsCategory = 0;
};

// Finds the first node of class Node that a look-ahead enters: keeps it
// and its dialog, retires its instance and posts a found request, so the
// look-ahead stops there before the node plays.
template <class Node>
class DlgVisitorNodeFinder : public DlgContextVisitor {
public:
  void VisitInstance(const Ptr<DlgInstance>&) override { ++mVisitCount; }
  void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override {
    ++mVisitCount;
    auto* node = dynamic_cast<Node*>(instance->GetNode().Get());
    if (!node) return;
    mpFoundNode = node;
    mhFoundDlg = instance->GetDlg();
    instance->mbStopRequested = true;
    if (DlgRequestQueue* queue = instance->GetRequestQueue())
      queue->Push(DlgRequest::kFoundNode, DlgRequest::kFoundPriority);
  }

  Node* mpFoundNode = nullptr;
  Handle<Dlg> mhFoundDlg;
};

template <class Node>
class DlgVisitorNodeFinderFactory : public DlgContextVisitorFactory {
public:
  void Create(Ptr<DlgContextVisitor>& out) const override { out = new DlgVisitorNodeFinder<Node>(); }
  static const DlgVisitorNodeFinderFactory& Instance() {
    static const DlgVisitorNodeFinderFactory sFactory;
    return sFactory;
  }
};

class DlgVisitorNodeCallbackFactory : public DlgContextVisitorFactory {
public:
  void Create(Ptr<DlgContextVisitor>& out) const override;
  static const DlgVisitorNodeCallbackFactory& Instance();
};

class DlgVisitorNodeFinderCritFactory : public DlgContextVisitorFactory {
public:
  void Create(Ptr<DlgContextVisitor>& out) const override;
  static const DlgVisitorNodeFinderCritFactory& Instance();
};

class DlgVisitorPropCollectorFactory : public DlgContextVisitorFactory {
public:
  void Create(Ptr<DlgContextVisitor>& out) const override;
  static const DlgVisitorPropCollectorFactory& Instance();
};
