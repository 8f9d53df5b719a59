#pragma once
#include "dialog/model/DlgTypes.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "meta/MetaBuilder.h"

#include <cstdint>
#include <memory>
#include <vector>

// The instance classes of the 17 node kinds. Each shows itself to a
// visitor through the operation of its kind; their steps come with the
// kinds' own runtime, so here they are abstract.
#define DLG_NODE_INSTANCE_KIND(Kind)                             \
  class Kind : public DlgNodeInstance {                          \
  public:                                                        \
    using DlgNodeInstance::DlgNodeInstance;                      \
    void Accept(const Ptr<DlgContextVisitor>& visitor) override; \
  };
DLG_NODE_INSTANCE_KIND(DlgNodeInstanceCancelChoices)
DLG_NODE_INSTANCE_KIND(DlgNodeInstanceChoices)
DLG_NODE_INSTANCE_KIND(DlgNodeInstanceConditional)
DLG_NODE_INSTANCE_KIND(DlgNodeInstanceChore)
DLG_NODE_INSTANCE_KIND(DlgNodeInstanceExchange)
DLG_NODE_INSTANCE_KIND(DlgNodeInstanceExit)
DLG_NODE_INSTANCE_KIND(DlgNodeInstanceIdle)
DLG_NODE_INSTANCE_KIND(DlgNodeInstanceJump)
DLG_NODE_INSTANCE_KIND(DlgNodeInstanceLogic)
DLG_NODE_INSTANCE_KIND(DlgNodeInstanceNotes)
DLG_NODE_INSTANCE_KIND(DlgNodeInstanceScript)
#undef DLG_NODE_INSTANCE_KIND

// Start, Text and Marker: a run counts the visit and moves on in the same
// step.
#define DLG_NODE_INSTANCE_PASS_THROUGH(Kind)                     \
  class Kind : public DlgNodeInstance {                          \
  public:                                                        \
    using DlgNodeInstance::DlgNodeInstance;                      \
    void Accept(const Ptr<DlgContextVisitor>& visitor) override; \
    int32_t Update() override;                                   \
  };
DLG_NODE_INSTANCE_PASS_THROUGH(DlgNodeInstanceStart)
DLG_NODE_INSTANCE_PASS_THROUGH(DlgNodeInstanceText)
DLG_NODE_INSTANCE_PASS_THROUGH(DlgNodeInstanceMarker)
#undef DLG_NODE_INSTANCE_PASS_THROUGH

// Holds the run until every condition of the Wait node holds.
class DlgNodeInstanceWait : public DlgNodeInstance, public DlgConditionSetInstance {
public:
  DlgNodeInstanceWait(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node);
  ~DlgNodeInstanceWait() override;
  void Accept(const Ptr<DlgContextVisitor>& visitor) override;
  int32_t Update() override;
  void Pause() override { PauseAll(); }
  void Resume() override { ResumeAll(); }
};

// Fills the model's node-instance creators with the kinds whose runtime is
// built (Start, Text, Wait, Marker so far).
void RegisterDlgNodeInstanceCreators();

// The sequence and parallel instances, with the per-element records the
// reflection layer describes.
class DlgNodeInstanceSequence : public DlgNodeInstance {
public:
  using DlgNodeInstance::DlgNodeInstance;
  void Accept(const Ptr<DlgContextVisitor>& visitor) override;

  struct ElemInstanceData {
    static constexpr char kMetaTypeName[] = "class DlgNodeInstanceSequence::ElemInstanceData";
    static void InitMetaClassDescription(MetaClassDescription& d) {
      static constinit MetaMemberDescription sMembers[2]{};
      SetMetaMembers(d, sMembers,
                     {META_MEMBER(ElemInstanceData, mElemID), META_MEMBER(ElemInstanceData, miCurNumUsesRemaining)});
    }

    DlgObjID mElemID;
    int32_t miCurNumUsesRemaining = 0;
  };
};

class DlgExecutor;

// Plays every visible element of a Parallel node at once, each element's
// chain as a nested run in an executor of its own, and completes in the
// first step in which none of those runs is left.
class DlgNodeInstanceParallel : public DlgNodeInstance {
public:
  struct ElemInstanceData {
    static constexpr char kMetaTypeName[] = "class DlgNodeInstanceParallel::ElemInstanceData";
    static void InitMetaClassDescription(MetaClassDescription& d) {
      static constinit MetaMemberDescription sMembers[1]{};
      SetMetaMembers(d, sMembers, {META_MEMBER(ElemInstanceData, mElemID)});
    }

    DlgObjID mElemID;
  };

  // One element for one visit of the node.
  class ElemInstance : public DlgChildInstance {
  public:
    ElemInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node,
                 const DlgObjID& elemID);
    // The element's visibility with the element instance as the run.
    bool IsVisible();

    ElemInstanceData mData;
  };

  DlgNodeInstanceParallel(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node);
  ~DlgNodeInstanceParallel() override;
  void Accept(const Ptr<DlgContextVisitor>& visitor) override;
  // Builds the visible elements afresh, one executor each.
  void RefreshVisibilityConditions() override;
  int32_t Update() override;
  void FindChildInstance(Ptr<DlgChildInstance>& out, const DlgObjID& childID) override;
  // Ends every nested run at once.
  void Stop() override;
  void GetSubInstance(Ptr<DlgInstance>& out) override;
  // The node's downstream conditions tried from every element's chain (one
  // budget for all), then from the node's next node.
  bool EvaluateDownstream() override;
  void BuildElems();

  DCArray<Ptr<ElemInstance>> mElemInstances;
  // One per element instance, same order; owned.
  std::vector<std::unique_ptr<DlgExecutor>> mExecutors;
};

// Fills the model's node-instance creators with the Sequence and Parallel
// kinds (RegisterDlgNodeInstanceCreators calls it).
void RegisterDlgGroupInstanceCreators();
