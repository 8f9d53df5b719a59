#pragma once
// The dialog runtime's test world: a script state for node callbacks and
// visibility scripts, the condition instance creators, a dialog state set
// flagged as runtime state, and node instances of every kind with the
// base step protocol.
#include "../../scene/SceneTestKit.h"
#include "../../script/ScriptRunKit.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/runtime/DlgConditionInstance.h"
#include "dialog/runtime/DlgContext.h"
#include "dialog/runtime/DlgInstanceTypes.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "script/ScriptManager.h"

#include <string>
#include <vector>

namespace dlgrttest {

// A node instance of one kind that steps as every kind begins: shows
// itself to the visitors, retires on a stop request, else is done.
template <class Kind>
class StepInstance : public Kind {
public:
  using Kind::Kind;
  int32_t Update() override {
    this->VisitOnce();
    this->RetireIfStopRequested();
    if (this->mState == DlgNodeInstance::kStateRetired) return this->mState;
    this->mState = DlgNodeInstance::kStateDone;
    return this->mState;
  }
  void OnStop() override { ++mStops; }
  int mStops = 0;
};

class DlgRuntimeTest : public scenetest::SceneTest {
protected:
  void SetUp() override {
    SceneTest::SetUp();
    Dlg::RegisterDescription();
    ScriptManager::SetBootScript(String(), false);
    ASSERT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
    RegisterDlgConditionInstanceCreators();
    DlgClearAllCallbacks();
    mState.mPropertyFlags.mFlags |= PropertySet::kPropRuntime;
    mConsole.Clear();
  }
  void TearDown() override {
    DlgClearAllCallbacks();
    DlgInstanceFactories::Get().mConditionCreators.clear();
    ScriptManager::DestroyState();
    SceneTest::TearDown();
  }

  // A dialog the cache holds under the name.
  Handle<Dlg> MakeDlg(const char* name) { return Handle<Dlg>(mCache.AddCachedObject(String(name), new Dlg())); }
  // A root context over the test's state set and generator.
  Ptr<DlgContext> Root(const Handle<Dlg>& dlg = Handle<Dlg>(), int32_t mode = DlgContext::kModeRun) {
    return new DlgContext(dlg, mode, &mGenerator, &mState);
  }
  // An instance of the kind on the node, set up as the node's factory
  // would.
  template <class Kind>
  Ptr<StepInstance<Kind>> Typed(const Ptr<DlgContext>& parent, DlgNode* node) {
    Ptr<StepInstance<Kind>> instance = new StepInstance<Kind>(parent, Handle<Dlg>(), WeakPtr<DlgNode>(node));
    instance->RefreshVisibilityConditions();
    return instance;
  }
  template <class Kind>
  Ptr<DlgNodeInstance> Instance(const Ptr<DlgContext>& parent, DlgNode* node) {
    return Ptr<DlgNodeInstance>(Typed<Kind>(parent, node).Get());
  }
  std::string Run(const std::string& code) { return scripttest::RunScript(L, code); }
  std::string Eval(const std::string& expression) { return scripttest::EvalScript(L, expression); }
  // The console texts so far (every channel), then forgets them.
  std::vector<std::string> Texts() { return TakeLines(); }

  PropertySet mState;
  UID::Generator mGenerator;
  lua_State* L = nullptr;
};

} // namespace dlgrttest
