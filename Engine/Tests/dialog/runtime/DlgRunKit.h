#pragma once
// Dialog runs under a real dialog manager: dialogs built node by node in
// the cache, the manager made the way start-up makes it, test node kinds
// for what the built kinds cannot show (a node that posts go-to requests,
// one that asks the manager to stop runs), and the begin calls the node
// callbacks report.
#include "DlgRuntimeTestKit.h"
#include "core/runtime/Callbacks.h"
#include "dialog/model/DlgNodeChoices.h"
#include "dialog/runtime/DlgExecutor.h"
#include "dialog/runtime/DlgInstance.h"
#include "dialog/runtime/DlgManager.h"

#include <functional>
#include <string>
#include <vector>

namespace dlgrttest {

// A Notes node stands for a node kind whose step the test writes.
class ScriptedInstance : public DlgNodeInstanceNotes {
public:
  using DlgNodeInstanceNotes::DlgNodeInstanceNotes;
  // What every scripted instance does at its step; it answers the step.
  static std::function<int32_t(ScriptedInstance&)>& Step() {
    static std::function<int32_t(ScriptedInstance&)> sStep;
    return sStep;
  }
  int32_t Update() override {
    VisitOnce();
    mState = Step() ? Step()(*this) : kStateDone;
    return mState;
  }
};

// The end-callback calls of runs, in order (the instance ids).
inline std::vector<int>& RunEnds() {
  static std::vector<int> sEnds;
  return sEnds;
}
inline void NoteRunEnd(int id) { RunEnds().push_back(id); }

class DlgRunTest : public DlgRuntimeTest {
protected:
  void SetUp() override {
    DlgRuntimeTest::SetUp();
    RunEnds().clear();
    ScriptedInstance::Step() = nullptr;
    // Start-up makes the manager only under dialog system 2.
    EnableDialogSystemVersion2();
    DlgManager::Initialize();
    mManager = DlgManager::GetManager();
    ASSERT_NE(mManager, nullptr);
    auto& creators = DlgInstanceFactories::Get();
    creators.mNodeCreators[GetMetaClassDescription<DlgNodeNotes>()] =
        [](Ptr<DlgNodeInstance>& out, DlgNode& node, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
          out = new ScriptedInstance(parent, dlg, WeakPtr<DlgNode>(&node));
          out->RefreshVisibilityConditions();
        };
    creators.mNodeCreators[GetMetaClassDescription<DlgNodeChoices>()] =
        [](Ptr<DlgNodeInstance>& out, DlgNode& node, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
          out = new StepInstance<DlgNodeInstanceChoices>(parent, dlg, WeakPtr<DlgNode>(&node));
          out->RefreshVisibilityConditions();
        };
    creators.mChildCreators[GetMetaClassDescription<DlgChoice>()] =
        [](Ptr<DlgChildInstance>& out, DlgChild&, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
           const WeakPtr<DlgNode>& parentNode, const DlgObjID& childID) {
          out = new DlgChildInstance(parent, dlg, parentNode, childID);
          out->InitVisibilityConditions();
        };
    Run("begins = {} function OnNodeBegin(d, id, inst, n) begins[#begins + 1] = id end");
    DlgSetNodeBeginCallback(DlgNodeInstance::kAnyNodeType, String("OnNodeBegin"));
    mConsole.Clear();
  }
  void TearDown() override {
    ScriptedInstance::Step() = nullptr;
    DlgManager::Shutdown();
    ResetDialogSystemVersionCache();
    DlgInstanceFactories::Get().mNodeCreators.clear();
    DlgInstanceFactories::Get().mChildCreators.clear();
    DlgRuntimeTest::TearDown();
  }

  DlgObjID Id(const std::string& name) const { return DlgObjID(Symbol(name.c_str())); }
  // Appends a node of the kind under the name; Chain links the names in
  // order.
  template <class Kind>
  Kind* Add(const Handle<Dlg>& dlg, const std::string& name) {
    Kind* node = new Kind();
    node->mDlgObjID = Id(name);
    node->mName = Symbol(name.c_str());
    dlg.GetObject()->mNodes.Append(Ptr<DlgNode>(node));
    dlg.GetObject()->RegisterNode(Ptr<DlgNode>(node));
    return node;
  }
  void Chain(const Handle<Dlg>& dlg, const std::vector<std::string>& names) {
    for (size_t i = 0; i + 1 < names.size(); ++i) {
      dlg.GetObject()->FindNode(Id(names[i]))->mNext.mDlgObjID = Id(names[i + 1]);
      dlg.GetObject()->FindNode(Id(names[i + 1]))->mPrev.mDlgObjID = Id(names[i]);
    }
  }
  // A choice of the choices node whose chain starts at first.
  DlgChoice* AddChoice(DlgNodeChoices* choices, const std::string& name, const std::string& first) {
    auto* choice = new DlgChoice();
    choice->mDlgObjID = Id(name);
    choice->mName = Symbol(name.c_str());
    choice->mLink.mDlgObjID = Id(first);
    choices->mChoices.Add(choice);
    return choice;
  }

  // A run of the manager at the node: its instance id, its end callbacks
  // noted in RunEnds.
  int32_t Start(const Handle<Dlg>& dlg, const std::string& node, bool stepNow = false,
                int32_t mode = DlgContext::kModeRun) {
    const Ptr<DlgContext> root = new DlgContext(dlg, mode, nullptr, &mState);
    const int32_t id = mManager->Run(root, Id(node), stepNow);
    if (const Ptr<DlgInstance> instance = mManager->FindInstance(id))
      instance->mEndCallbacks.PushBack(new Function1<int>(&NoteRunEnd));
    return id;
  }
  // The names of the nodes whose begin callbacks ran so far, then forgets
  // them.
  std::vector<std::string> Begins(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    const int count = std::stoi(Eval("#begins"));
    for (int i = 1; i <= count; ++i) {
      const std::string id = Eval("begins[" + std::to_string(i) + "]");
      std::string found = "?";
      for (const std::string& name : names) {
        char text[48];
        std::snprintf(text, sizeof text, "dlg_id: %llu", static_cast<unsigned long long>(Id(name).mID.GetCRC()));
        if (id == text) found = name;
      }
      out.push_back(found);
    }
    Run("begins = {}");
    return out;
  }
  // The built node instances (Choices, Conditional, Cancel Choices and
  // their children's among them) in place of this kit's stand-ins; the
  // scripted Notes stays.
  void UseBuiltNodeInstances() {
    auto& creators = DlgInstanceFactories::Get().mNodeCreators;
    const auto notes = creators[GetMetaClassDescription<DlgNodeNotes>()];
    RegisterDlgNodeInstanceCreators();
    creators[GetMetaClassDescription<DlgNodeNotes>()] = notes;
  }
  // Gives the input the Wait node instance waits for; false when the
  // instance is no Wait with an input.
  static bool ReceiveWaitInput(const Ptr<DlgNodeInstance>& node) {
    auto* wait = dynamic_cast<DlgNodeInstanceWait*>(node.Get());
    int32_t input = -1;
    if (!wait || !wait->GetInputInstanceID(input)) return false;
    DlgConditionInstanceInput::SetInputReceived(input, true);
    return true;
  }
  // Posts a go-to request on the run of the instance.
  static void PostGoTo(DlgContext& context, const Handle<Dlg>& dlg, const DlgObjID& target,
                       const DCArray<DlgObjIDAndDlg>* pending = nullptr) {
    DlgRequest* request = context.GetRequestQueue()->Push(DlgRequest::kGoToNode, DlgRequest::kGoToPriority);
    request->mArgs.SetKeyValue<DlgObjID>(Symbol("jump to node id"), &target, true);
    request->mArgs.SetKeyValue<Handle<Dlg>>(Symbol("jump to node dlg"), &dlg, true);
    if (pending) request->mArgs.SetKeyValue<DCArray<DlgObjIDAndDlg>>(Symbol("pending nodes post jump"), pending, true);
  }

  DlgManager* mManager = nullptr;
};

} // namespace dlgrttest
