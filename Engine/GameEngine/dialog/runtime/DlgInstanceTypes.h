#pragma once
#include "dialog/model/DlgTypes.h"
#include "dialog/runtime/DlgChoiceInstance.h"
#include "dialog/runtime/DlgChorePlayers.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "dialog/runtime/DlgNodeInstanceConditional.h"
#include "dialog/runtime/DlgNodeInstanceFlow.h"
#include "meta/MetaBuilder.h"

#include <cstdint>

// The instance classes of the 17 node kinds. Each shows itself to a
// visitor through the operation of its kind; their steps come with the
// kinds' own runtime, so here they are abstract.
#define DLG_NODE_INSTANCE_KIND(Kind)                             \
  class Kind : public DlgNodeInstance {                          \
  public:                                                        \
    using DlgNodeInstance::DlgNodeInstance;                      \
    void Accept(const Ptr<DlgContextVisitor>& visitor) override; \
  };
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
// built (Start, Text, Wait, Marker, Choices, Conditional, Cancel Choices,
// Chore, Exchange, Exit, Notes, Idle, Logic, Script, Jump so far), and the
// child-instance creators of the Choices node's three child kinds and of
// the conditional's case.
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

class DlgNodeInstanceParallel : public DlgNodeInstance {
public:
  using DlgNodeInstance::DlgNodeInstance;
  void Accept(const Ptr<DlgContextVisitor>& visitor) override;

  struct ElemInstanceData {
    static constexpr char kMetaTypeName[] = "class DlgNodeInstanceParallel::ElemInstanceData";
    static void InitMetaClassDescription(MetaClassDescription& d) {
      static constinit MetaMemberDescription sMembers[1]{};
      SetMetaMembers(d, sMembers, {META_MEMBER(ElemInstanceData, mElemID)});
    }

    DlgObjID mElemID;
  };
};
