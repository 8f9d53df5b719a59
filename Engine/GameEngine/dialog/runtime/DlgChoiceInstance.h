#pragma once
// Choices at run time. A Choices node does not wait for the player: its
// instance publishes the choices that can be offered in the run's runtime
// property set and finishes. Scripts list them (DlgGetChoices) and select
// one (DlgSelectChoice satisfies its input condition); before each frame's
// update the manager applies the published choices whose conditions all
// hold, posting a go-to request to the chosen chain.
//
// The offer lives in two nested property sets of the run's runtime set,
// "dlg active instance choices" and "dlg pending instance choices": per
// Choices node, under the Symbol whose value is the node's id, a
// DCArray<Ptr<DlgChoiceInstance>> of its choices in offer order. Nothing
// fills the pending set; it is emptied and removed with the active one.
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "dialog/ids/DlgObjID.h"
#include "dialog/runtime/DlgConditionInstance.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>

class DlgChoice;
class DlgConditionSet;
class DlgNodeChoices;
class DlgChoiceInstance;

// The keys of the two nested choice sets in a run's runtime property set.
extern const Symbol kDlgActiveChoicesKey;  // "dlg active instance choices"
extern const Symbol kDlgPendingChoicesKey; // "dlg pending instance choices"

using DlgChoiceInstanceList = DCArray<Ptr<DlgChoiceInstance>>;

// The instance of one visit of a Choices node.
class DlgNodeInstanceChoices : public DlgNodeInstance {
public:
  using DlgNodeInstance::DlgNodeInstance;

  void Accept(const Ptr<DlgContextVisitor>& visitor) override;
  // A run publishes the visible choices and is done in its first step; a
  // look-ahead offers nothing.
  int32_t Update() override;
  // A new instance of the child of that id in "choices", "pre-choices" or
  // "post-choices" (in that order); null when no set holds it.
  void FindChildInstance(Ptr<DlgChildInstance>& out, const DlgObjID& childID) override;

  // The node, null when it is gone or of another kind.
  DlgNodeChoices* GetChoicesNode() const;
  // The ids of the choices whose instances are visible, in set order.
  void CollectVisibleChoices(DCArray<DlgObjID>& out);
  // Offers each visible choice whose chain reaches an action node, with
  // the presentation properties collected along it; calls the
  // choices-available callbacks once when an offered choice has an input.
  void PublishChoices(const DCArray<DlgObjID>& visible);

  // Takes every offered choice of the run whose conditions all hold: a
  // go-to request to its chain (after its pre-choice chain, followed by
  // its post-choice chain), and its node's offer is withdrawn.
  static void ApplyChoices(const Ptr<DlgInstance>& run);
};

// One offered choice: the running state of the choice's conditions and its
// child instance in the run.
class DlgChoiceInstance : public DlgConditionSetInstance, public DlgChildInstance {
public:
  static constexpr char kMetaTypeName[] = "class DlgChoiceInstance";
  static void InitMetaClassDescription(MetaClassDescription&) {}

  DlgChoiceInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node,
                    const DlgObjID& choiceID, DlgConditionSet* conditions);
  ~DlgChoiceInstance() override;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  // The offering node and the choice, looked up through the offering
  // instance's dialog; null when gone.
  DlgNodeChoices* GetChoicesNode() const;
  DlgChoice* GetChoice() const;
  // mUserProps becomes a copy of the keys of props.
  void SetUserProps(PropertySet* props);
  // The text of the first line of the first Exchange node a look-ahead
  // from the choice reaches; empty when none.
  String GetFirstLineText();

  DlgObjID mNodeID;
  DlgObjID mChoiceID;
  PropertySet mUserProps;
  Ptr<DlgNodeInstanceChoices> mpChoicesInstance;
};

// The offered choices of the run: node keys in key order, each node's
// choices in offer order.
void DlgGetActiveChoices(const Ptr<DlgContext>& run, DlgChoiceInstanceList& out);
// Empties both choice sets and calls the choices-changed callbacks.
void DlgCancelChoices(const Ptr<DlgContext>& run);
// Removes both choice sets (the end of a run).
void DlgRemoveAllChoices(const Ptr<DlgContext>& run);

// The choice-set operations.
PropertySet* DlgGetChoiceSet(const Ptr<DlgContext>& run, const Symbol& setKey);
void DlgClearChoiceSet(const Ptr<DlgContext>& run, const Symbol& setKey);
void DlgRemoveChoiceSet(const Ptr<DlgContext>& run, const Symbol& setKey);
DlgChoiceInstanceList* DlgGetChoiceList(PropertySet& set, const Symbol& nodeKey);
void DlgRemoveChoiceList(PropertySet& set, const Symbol& nodeKey);
void DlgRemoveNodeChoices(const Ptr<DlgContext>& run, const DlgObjID& nodeID, const Symbol& setKey);
void DlgAddChoiceInstance(const Ptr<DlgChoiceInstance>& choice, const Symbol& setKey);
