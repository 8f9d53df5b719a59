#pragma once
#include "core/Pool.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/model/DlgTypes.h"
#include "dialog/runtime/DlgChoiceInstance.h"
#include "dialog/runtime/DlgChorePlayers.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "dialog/runtime/DlgNodeInstanceConditional.h"
#include "dialog/runtime/DlgNodeInstanceFlow.h"
#include "meta/MetaBuilder.h"

#include <cstdint>
#include <memory>
#include <vector>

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
  // Waits are the nodes runs stand in, stepped every frame: pooled, as the
  // runs are.
  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }
  void Accept(const Ptr<DlgContextVisitor>& visitor) override;
  int32_t Update() override;
  void Pause() override { PauseAll(); }
  void Resume() override { ResumeAll(); }
};

// Fills the model's node-instance creators with the kinds whose runtime is
// built (Start, Text, Wait, Marker, Choices, Conditional, Cancel Choices,
// Chore, Exchange, Sequence, Parallel, Exit, Notes, Idle, Logic, Script,
// Jump so far), and the child-instance creators of the Choices node's three
// child kinds, the conditional's case and the Sequence and Parallel
// elements.
void RegisterDlgNodeInstanceCreators();

// Plays one element of a Sequence node per visit, in the authored or a
// shuffled order, each element as often in a row as its repeat count says;
// where it stands lives in the run's dialog state, so the next visit (in
// this run or a later one, or after a saved game) goes on from there. The
// organizer part runs the element's chain as a nested run.
class DlgNodeInstanceSequence : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
  struct ElemInstanceData {
    static constexpr char kMetaTypeName[] = "class DlgNodeInstanceSequence::ElemInstanceData";
    static void InitMetaClassDescription(MetaClassDescription& d) {
      static constinit MetaMemberDescription sMembers[2]{};
      SetMetaMembers(d, sMembers,
                     {META_MEMBER(ElemInstanceData, mElemID), META_MEMBER(ElemInstanceData, miCurNumUsesRemaining)});
    }

    DlgObjID mElemID;
    // Uses left in this cycle; -1 for unlimited.
    int32_t miCurNumUsesRemaining = 0;
  };

  // One element for one cycle.
  class ElemInstance : public DlgChildInstance {
  public:
    // A new element: its uses from the element's repeat count.
    ElemInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node,
                 const DlgObjID& elemID);
    // A restored element.
    ElemInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node,
                 const ElemInstanceData& data);
    DlgNodeSequence::Element* GetElement() const;
    // The element exists, is visible and has a use left.
    bool IsPlayable();

    ElemInstanceData mData;
  };

  // The state keys' indices (3 is not used).
  static constexpr int32_t kKeyCompleteCycles = 1;
  static constexpr int32_t kKeyCurElemIndex = 2;
  static constexpr int32_t kKeyFinished = 4;
  static constexpr int32_t kKeyFinalShuffle = 5;
  static constexpr int32_t kKeyElemData = 6;
  static constexpr int32_t kKeyElemUsesInCycle = 7;

  DlgNodeInstanceSequence(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node);
  ~DlgNodeInstanceSequence() override;

  void Accept(const Ptr<DlgContextVisitor>& visitor) override;
  // Resets the position, then loads the saved state (or starts a cycle)
  // and moves onto a playable element.
  void RefreshVisibilityConditions() override;
  int32_t Update() override;
  void GetActiveInstance(Ptr<DlgNodeInstance>& out) override;
  void FindChildInstance(Ptr<DlgChildInstance>& out, const DlgObjID& childID) override;
  void Stop() override;
  void GetSubInstance(Ptr<DlgInstance>& out) override;
  // The element a look-ahead would play; may move the position and save it.
  bool GetNextChildID(DlgObjID& out) override;
  void LoadState() override;
  void SaveState() override;
  bool HasSavedState() override;
  void InitStateKeys() override;
  // Invisible, too, once a single sequence has run out.
  bool IsVisible(DlgStatePropKeyOwner& keys, const Ptr<DlgContext>& run) override;
  // The organizer's choice in the run's mode.
  DlgObjID SelectChild(DlgObjID& startID, DlgObjID& childID, bool visit, bool noteExecuted, Handle<Dlg>* dlg) override;
  // Modes 1 and 3 consume a use of the element chosen; mode 2 only
  // positions on a playable element.
  DlgObjID SelectChildInMode(DlgObjID& startID, int32_t mode, DlgObjID& childID, bool visit, bool noteExecuted,
                             Handle<Dlg>* dlg);

  bool AdvanceCurrentElem();
  bool ConsumeCurrentElem(bool noteExecuted);
  Ptr<ElemInstance> GetCurrentElem() const;
  bool IsCurrentElemPlayable();
  void BuildElemOrder();
  void RestartCycle();
  void InitState();
  void ClearElemInstances();
  bool IsStoredOrderInvalid();
  bool StoredElemsMatchNode();
  DlgNodeSequence* GetSequenceNode() const;

  int32_t miCurElemIndex = 0;
  int32_t miCompleteCycles = 0;
  bool mbFinished = false;
  int32_t miElemUsesInCycle = 0;
  DlgObjID mFinalShuffleElemID;
  // The elements of the current cycle in play order.
  DCArray<Ptr<ElemInstance>> mElemInstances;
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
    using DlgChildInstance::IsVisible;

    ElemInstanceData mData;
  };

  DlgNodeInstanceParallel(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node);
  ~DlgNodeInstanceParallel() override;
  // Stepped every frame with its nested runs, which come from pools in the
  // order they were made: pooled too, its executors lie in the same order,
  // where the heap would scatter them.
  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }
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
  // One per element instance, same order; made together once the visible
  // elements are known.
  DlgExecutorArray mExecutors;
};
