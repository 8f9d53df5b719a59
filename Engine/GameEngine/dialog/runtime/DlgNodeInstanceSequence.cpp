// The Sequence node's instance: which element a visit plays, the cycles
// (in the authored order or shuffled), the elements' uses, and the state
// that keeps the position in the run's dialog state between visits and
// runs. The chosen element's chain runs through the organizer part.
#include "chore/ChoreInst.h"
#include "core/ConsoleHook.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/runtime/DlgExecutor.h"
#include "dialog/runtime/DlgInstanceTypes.h"
#include "meta/propertyset/PropertySet.h"
#include "scriptvm/ScriptVMLibs.h"

#include <vector>

namespace {

using DlgSeqElement = DlgNodeSequence::Element;
using DlgSeqData = DlgNodeInstanceSequence::ElemInstanceData;

// The uses an element starts a cycle with: unlimited (-1) for
// eIndefinitely, 1 to 6 for eOne to eSix. A count outside that range names
// no number of uses: such an element is never playable.
int32_t DlgSeqUsesOf(int32_t repeat) {
  if (repeat == DlgSeqElement::eIndefinitely) return -1;
  // The mapping needs eOne to eSix to be consecutive values in the enum.
  if (repeat >= DlgSeqElement::eOne && repeat <= DlgSeqElement::eSix) return repeat - 1;
  return 0;
}

DlgSeqElement* DlgSeqElementOf(const WeakPtr<DlgNode>& node, const DlgObjID& id) {
  // Null when the node is not a Sequence or the id names no Element.
  auto* sequence = dynamic_cast<DlgNodeSequence*>(node.Get());
  if (!sequence) return nullptr;
  return dynamic_cast<DlgSeqElement*>(sequence->mElements.FindChild(id).Get());
}

} // namespace

// ---------------------------------------------------------------- elements

DlgNodeInstanceSequence::ElemInstance::ElemInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                                    const WeakPtr<DlgNode>& node, const DlgObjID& elemID)
    : DlgChildInstance(parent, dlg, node, elemID) {
  mData.mElemID = elemID;
  // A new instance starts with its element's full uses. If the element is missing, mData keeps its
  // default count.
  if (DlgSeqElement* element = GetElement()) mData.miCurNumUsesRemaining = DlgSeqUsesOf(element->mRepeat);
}

DlgNodeInstanceSequence::ElemInstance::ElemInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                                    const WeakPtr<DlgNode>& node, const ElemInstanceData& data)
    : DlgChildInstance(parent, dlg, node, data.mElemID), mData(data) {}

DlgNodeSequence::Element* DlgNodeInstanceSequence::ElemInstance::GetElement() const {
  // The element is looked up through the parent node on each call, so an edited or removed element
  // shows at once.
  return DlgSeqElementOf(mpParentNode, mData.mElemID);
}

bool DlgNodeInstanceSequence::ElemInstance::IsPlayable() {
  DlgSeqElement* element = GetElement();
  if (!element || !DlgVisibilityConditionsOwnerInstance::IsVisible(*element, Ptr<DlgContext>(this))) return false;
  // With 2 uses left, or -1, a visible element plays; with 0 it is skipped.
  return mData.miCurNumUsesRemaining > 0 || mData.miCurNumUsesRemaining == -1;
}

// ---------------------------------------------------------------- instance

DlgNodeInstanceSequence::DlgNodeInstanceSequence(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                                 const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(parent, dlg, node) {}

DlgNodeInstanceSequence::~DlgNodeInstanceSequence() {
  // The nested run is a context of this instance: it goes first.
  mExecutor.RemoveAllInstances();
  ClearElemInstances();
}

DlgNodeSequence* DlgNodeInstanceSequence::GetSequenceNode() const {
  return dynamic_cast<DlgNodeSequence*>(mpNode.Get());
}

void DlgNodeInstanceSequence::RefreshVisibilityConditions() {
  DlgNodeInstance::RefreshVisibilityConditions();
  // Position and counters are reset first; when saved state exists, LoadState then overwrites
  // them.
  mState = kStateNew;
  miCurElemIndex = 0;
  mbFinished = false;
  miCompleteCycles = 0;
  miElemUsesInCycle = 0;
  mFinalShuffleElemID = DlgObjID();
  // The keys must be registered before InitState's GetStateKey calls read them.
  InitStateKeys();
  InitState();
}

void DlgNodeInstanceSequence::InitStateKeys() {
  DlgNodeSequence* node = GetSequenceNode();
  if (!node) return;
  static const struct {
    int32_t mIndex;
    const char* mSuffix;
  } kKeys[] = {{kKeyCompleteCycles, "complete cycles"},
               {kKeyCurElemIndex, "cur elem index"},
               {kKeyFinished, "finished"},
               {kKeyFinalShuffle, "final shuffle"},
               {kKeyElemData, "elem data"},
               {kKeyElemUsesInCycle, "elem uses in cycle"}};
  for (const auto& key : kKeys) node->AddStateKey(node->GetID(), key.mIndex, String(key.mSuffix));
}

void DlgNodeInstanceSequence::InitState() {
  if (HasSavedState()) LoadState();
  else RestartCycle();
  DlgObjID startID;
  DlgObjID childID;
  // An evaluate-mode selection moves the position to a playable element without consuming a use;
  // SaveState then stores the result.
  SelectChildInMode(startID, kModeEvaluate, childID, false, false, nullptr);
  SaveState();
}

bool DlgNodeInstanceSequence::HasSavedState() {
  DlgNodeSequence* node = GetSequenceNode();
  PropertySet* props = GetInstanceProps();
  // The complete-cycles key alone stands for the whole saved state.
  return node && props && props->ExistKey(node->GetStateKey(kKeyCompleteCycles), true);
}

void DlgNodeInstanceSequence::SaveState() {
  DlgNodeSequence* node = GetSequenceNode();
  PropertySet* props = GetInstanceProps();
  if (!node || !props) return;
  props->SetKeyValue<int32_t>(node->GetStateKey(kKeyCompleteCycles), &miCompleteCycles, true);
  props->SetKeyValue<int32_t>(node->GetStateKey(kKeyCurElemIndex), &miCurElemIndex, true);
  props->SetKeyValue<bool>(node->GetStateKey(kKeyFinished), &mbFinished, true);
  props->SetKeyValue<DlgObjID>(node->GetStateKey(kKeyFinalShuffle), &mFinalShuffleElemID, true);
  props->SetKeyValue<int32_t>(node->GetStateKey(kKeyElemUsesInCycle), &miElemUsesInCycle, true);
  DCArray<DlgSeqData> data;
  // Element data is stored in the current play order, so a reload restores both the shuffle and
  // each element's remaining uses.
  for (int i = 0; i < mElemInstances.GetSize(); ++i) data.Append(mElemInstances[i]->mData);
  props->SetKeyValue<DCArray<DlgSeqData>>(node->GetStateKey(kKeyElemData), &data, true);
}

void DlgNodeInstanceSequence::LoadState() {
  DlgNodeSequence* node = GetSequenceNode();
  PropertySet* props = GetInstanceProps();
  if (!node || !props) return;
  props->GetKeyValue<int32_t>(node->GetStateKey(kKeyCompleteCycles), miCompleteCycles, 1);
  props->GetKeyValue<int32_t>(node->GetStateKey(kKeyCurElemIndex), miCurElemIndex, 1);
  props->GetKeyValue<bool>(node->GetStateKey(kKeyFinished), mbFinished, 1);
  props->GetKeyValue<DlgObjID>(node->GetStateKey(kKeyFinalShuffle), mFinalShuffleElemID, 1);
  props->GetKeyValue<int32_t>(node->GetStateKey(kKeyElemUsesInCycle), miElemUsesInCycle, 1);
  ClearElemInstances();
  // Without the element data the list stays empty: the next position query
  // warns and starts a new cycle.
  const auto* data = props->GetKeyValuePtr<DCArray<DlgSeqData>>(node->GetStateKey(kKeyElemData), true);
  if (!data) return;
  // The stored array is copied before new instances are built from it.
  const DCArray<DlgSeqData> stored = *data;
  for (int i = 0; i < stored.mSize; ++i) {
    Ptr<ElemInstance> element = new ElemInstance(Ptr<DlgContext>(this), Handle<Dlg>(), mpNode, stored[i]);
    element->InitVisibilityConditions();
    mElemInstances.Append(element);
  }
  // RestartCycle rebuilds the order but keeps the cycle count and the final shuffle id just
  // loaded.
  if (IsStoredOrderInvalid() || !StoredElemsMatchNode()) RestartCycle();
}

bool DlgNodeInstanceSequence::IsStoredOrderInvalid() {
  DlgNodeSequence* node = GetSequenceNode();
  const int count = mElemInstances.GetSize();
  for (int i = 0; i < count; ++i) {
    DlgSeqElement* element = mElemInstances[i]->GetElement();
    if (!element) return true;
    const bool repeatFinal =
        i == count - 1 && node && node->mLifetimeMode == DlgNodeSequence::eSingleSequenceRepeatFinal;
    // Only the last element of a repeat-final sequence may hold unlimited uses without being
    // authored as indefinite; that is what BuildElemOrder gives it.
    if (mElemInstances[i]->mData.miCurNumUsesRemaining == -1 && element->mRepeat != DlgSeqElement::eIndefinitely &&
        !repeatFinal)
      return true;
  }
  return false;
}

bool DlgNodeInstanceSequence::StoredElemsMatchNode() {
  DlgNodeSequence* node = GetSequenceNode();
  if (!node) return true;
  // Counts and ids must match, but the order is not compared, so a saved shuffle survives.
  if (node->mElements.mChildren.GetSize() != mElemInstances.GetSize()) return false;
  for (int i = 0; i < mElemInstances.GetSize(); ++i)
    if (!node->mElements.FindChild(mElemInstances[i]->mData.mElemID)) return false;
  return true;
}

void DlgNodeInstanceSequence::ClearElemInstances() { mElemInstances.Clear(); }

void DlgNodeInstanceSequence::FindChildInstance(Ptr<DlgChildInstance>& out, const DlgObjID& childID) {
  out.Clear();
  if (!mpNode.Get()) return;
  auto* element = new ElemInstance(Ptr<DlgContext>(this), Handle<Dlg>(), mpNode, childID);
  out = element;
  element->InitVisibilityConditions();
}

void DlgNodeInstanceSequence::BuildElemOrder() {
  DlgNodeSequence* node = GetSequenceNode();
  if (!node) return;
  DCArray<Ptr<ElemInstance>> first;
  DCArray<Ptr<ElemInstance>> middle;
  DCArray<Ptr<ElemInstance>> last;
  for (int i = 0; i < node->mElements.mChildren.GetSize(); ++i) {
    auto* element = dynamic_cast<DlgSeqElement*>(node->mElements.GetChild(i).Get());
    if (!element) continue;
    Ptr<DlgChildInstance> made;
    FindChildInstance(made, element->GetID());
    const Ptr<ElemInstance> instance(static_cast<ElemInstance*>(made.Get()));
    if (!instance) continue;
    // Elements are split by play position, each group keeping its authored order.
    if (element->mPlayPosition == DlgSeqElement::eFirst) first.Append(instance);
    else if (element->mPlayPosition == DlgSeqElement::eLast) last.Append(instance);
    else middle.Append(instance);
  }
  for (int i = 0; i < first.GetSize(); ++i) mElemInstances.Append(first[i]);
  if (node->mPlaybackMode == DlgNodeSequence::eSequential) {
    for (int i = 0; i < middle.GetSize(); ++i) mElemInstances.Append(middle[i]);
  } else if (node->mPlaybackMode == DlgNodeSequence::eShuffle && middle.GetSize() > 0) {
    // The middle never starts with the element that ended the previous
    // shuffle, while there is another to start with.
    bool avoid = middle.GetSize() >= 2 && mFinalShuffleElemID != DlgObjID();
    std::vector<Ptr<ElemInstance>> left(middle.mpStorage, middle.mpStorage + middle.mSize);
    while (!left.empty()) {
      const int32_t n = int32_t(left.size());
      // k lies in [0, n) and picks from the elements not yet placed.
      const int32_t k = ChooseRandomIndex(n, svm::RuntimeRandom());
      if (avoid && left[size_t(k)]->mData.mElemID == mFinalShuffleElemID) {
        // Every element left carries the id (duplicate ids in a bad
        // file): drawing again could never end.
        bool other = false;
        for (const Ptr<ElemInstance>& candidate : left)
          if (candidate->mData.mElemID != mFinalShuffleElemID) other = true;
        if (other) continue;
      }
      // Only the first middle pick is constrained. With B ending the previous shuffle and A, B, C
      // in the middle, a first draw of B is drawn again, and later draws take anything.
      avoid = false;
      mElemInstances.Append(left[size_t(k)]);
      left.erase(left.begin() + k);
    }
    // The middle's last element is recorded, since the last group is appended only afterwards.
    mFinalShuffleElemID = mElemInstances[mElemInstances.GetSize() - 1]->mData.mElemID;
  }
  for (int i = 0; i < last.GetSize(); ++i) mElemInstances.Append(last[i]);
  // In repeat-final mode the final element of the whole order gets unlimited uses, so after the
  // others are spent it keeps playing.
  if (node->mLifetimeMode == DlgNodeSequence::eSingleSequenceRepeatFinal && mElemInstances.GetSize() > 0)
    mElemInstances[mElemInstances.GetSize() - 1]->mData.miCurNumUsesRemaining = -1;
  miCurElemIndex = 0;
}

void DlgNodeInstanceSequence::RestartCycle() {
  // Only the order, the position and the uses in the cycle are reset; the complete-cycle count and
  // the final shuffle id carry over.
  ClearElemInstances();
  BuildElemOrder();
  miElemUsesInCycle = 0;
  SaveState();
}

Ptr<DlgNodeInstanceSequence::ElemInstance> DlgNodeInstanceSequence::GetCurrentElem() const {
  // Null when finished or when the index is outside the list, for example when a load found no
  // element data.
  if (mbFinished || miCurElemIndex < 0 || miCurElemIndex >= mElemInstances.mSize) return nullptr;
  return mElemInstances[miCurElemIndex];
}

bool DlgNodeInstanceSequence::IsCurrentElemPlayable() {
  const Ptr<ElemInstance> current = GetCurrentElem();
  return current && current->IsPlayable();
}

bool DlgNodeInstanceSequence::AdvanceCurrentElem() {
  DlgNodeSequence* node = GetSequenceNode();
  if (!node || node->mElements.mChildren.GetSize() == 0) return false;
  // From an invalid position a new cycle is built. If its first element can play, it is kept
  // without moving on.
  if (!GetCurrentElem()) {
    ConsoleHookPrint(0, nullptr,
                     "Warning, DlgNodeInstanceSequence::AdvanceCurrentElem called when the current element instance "
                     "is invalid.  Resetting...\n");
    RestartCycle();
    const Ptr<ElemInstance> current = GetCurrentElem();
    if (!current) return false;
    if (current->IsPlayable()) return true;
  }
  // At most two rebuilds per call. With every element hidden, the index runs past the end, the
  // cycle is rebuilt, runs past again and is rebuilt once more, and the call returns false.
  int restarts = 0;
  ++miCurElemIndex;
  while (restarts <= 1) {
    if (miCurElemIndex < mElemInstances.GetSize()) {
      if (mElemInstances[miCurElemIndex]->IsPlayable()) return true;
      ++miCurElemIndex;
      continue;
    }
    // A pass counts as a complete cycle only when some element was used in it.
    if (miElemUsesInCycle > 0) ++miCompleteCycles;
    if (node->mLifetimeMode == DlgNodeSequence::eSingleSequence) {
      // A finished single sequence answers no element from then on and is hidden by IsVisible.
      mbFinished = true;
      miCurElemIndex = 0;
      return false;
    }
    RestartCycle();
    ++restarts;
  }
  return false;
}

bool DlgNodeInstanceSequence::ConsumeCurrentElem(bool noteExecuted) {
  const Ptr<ElemInstance> current = GetCurrentElem();
  DlgSeqElement* element = current ? current->GetElement() : nullptr;
  if (!element) return false;
  // The count is changed in place in the instance's data, which SaveState then stores.
  int32_t& uses = current->mData.miCurNumUsesRemaining;
  bool remain = true;
  // With 1 use left the count goes to 0 and the die-off is noted; 3 becomes 2 and nothing is
  // noted. -1 is never noted, and 0 consumes nothing.
  if (uses > 0) remain = --uses > 0;
  else if (uses != -1) return false;
  if (!remain && noteExecuted) current->NoteExecuted(*element, Ptr<DlgContext>(current.Get()));
  ++miElemUsesInCycle;
  return true;
}

DlgObjID DlgNodeInstanceSequence::SelectChildInMode(DlgObjID& startID, int32_t mode, DlgObjID& childID, bool visit,
                                                    bool noteExecuted, Handle<Dlg>* dlg) {
  // Only a run or evaluate-and-record consumes uses; a plain look-ahead may still move the
  // position.
  const bool record = mode == kModeRun || mode == kModeEvaluateAndRecord;
  childID = DlgObjID();
  startID = DlgObjID();
  // A finished sequence selects nothing and leaves dlg untouched.
  if (mbFinished) return startID;
  if (dlg) *dlg = GetDlg();
  bool ok = IsCurrentElemPlayable();
  if (!ok) {
    ok = AdvanceCurrentElem();
    SaveState();
  }
  if (ok) {
    const Ptr<ElemInstance> current = GetCurrentElem();
    if (DlgSeqElement* element = current ? current->GetElement() : nullptr) {
      if (visit) current->Visit();
      // startID may be null when the element's link is empty, while childID is still set.
      startID = element->mLink.GetID();
      childID = element->GetID();
    }
  }
  if (record) {
    if (ok) {
      ConsumeCurrentElem(noteExecuted);
      // After a use, the position moves ahead so that the next query already points at a playable
      // element.
      if (!IsCurrentElemPlayable()) AdvanceCurrentElem();
    }
    // While recording, the state is saved even when no element could play.
    SaveState();
  }
  return startID;
}

DlgObjID DlgNodeInstanceSequence::SelectChild(DlgObjID& startID, DlgObjID& childID, bool visit, bool noteExecuted,
                                              Handle<Dlg>* dlg) {
  // The instance's own mode decides whether the choice consumes a use.
  return SelectChildInMode(startID, mMode, childID, visit, noteExecuted, dlg);
}

bool DlgNodeInstanceSequence::GetNextChildID(DlgObjID& out) {
  DlgObjID startID;
  // True only when the chosen element links to a node; out receives the element id either way.
  return SelectChildInMode(startID, kModeEvaluate, out, false, false, nullptr) != DlgObjID();
}

bool DlgNodeInstanceSequence::IsVisible(DlgStatePropKeyOwner& keys, const Ptr<DlgContext>& run) {
  // A finished sequence is hidden whatever its conditions say.
  return DlgVisibilityConditionsOwnerInstance::IsVisible(keys, run) && !mbFinished;
}

int32_t DlgNodeInstanceSequence::Update() {
  VisitOnceIfVisible();
  RetireIfStopRequested();
  if (mState == kStateRetired) return mState;
  return DlgNodeInstanceOrganizer::Update(Ptr<DlgNodeInstance>(this));
}

void DlgNodeInstanceSequence::GetActiveInstance(Ptr<DlgNodeInstance>& out) {
  out.Clear();
  const Ptr<DlgInstance> nested = mExecutor.GetSoleInstance();
  // With no sole nested run, or no current node in it, out stays cleared.
  const Ptr<DlgNodeInstance> current = nested ? nested->GetCurrentNodeInstance() : Ptr<DlgNodeInstance>();
  if (current) current->GetActiveInstance(out);
}

void DlgNodeInstanceSequence::Stop() {
  // The nested run is stopped before OnStop is called.
  mExecutor.StopAll();
  OnStop();
}

void DlgNodeInstanceSequence::GetSubInstance(Ptr<DlgInstance>& out) { out = mExecutor.GetSoleInstance(); }
