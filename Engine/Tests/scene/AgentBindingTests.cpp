// The agent binding area through the script host: each table row a call,
// its results and the console lines it prints.
#include "SceneLifecycleKit.h"

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class AgentBindings : public scenetest::SceneLifecycleTest {
protected:
  void SetUp() override {
    SceneLifecycleTest::SetUp();
    MakeScene("Room.scene", {"hero", "lamp"});
    Scene::SetPendingOpen("Room.scene", "");
    Scene::ProcessRequests();
    mConsole.Clear();
  }
  // The results of a script expression list, joined by commas ("" for
  // none); the console lines it printed go to mLines.
  std::string Eval(const std::string& expression) {
    mConsole.Clear();
    DCArray<String> results = ScriptManager::ExecuteNoThread(String(("return " + expression).c_str()));
    std::string out;
    for (int i = 0; i < results.mSize; ++i) out += (i ? "," : "") + std::string(results[i].c_str());
    mLines.clear();
    for (const scenetest::ConsoleCapture::Line& line : mConsole.Lines())
      if (line.channel != "ScriptOutput") mLines.push_back(line.channel + "|" + line.text);
    mConsole.Clear();
    return out;
  }
  Lines mLines;
};

TEST_F(AgentBindings, HasNodeAsksTheSkeletonJointLookUp) {
  std::vector<std::string> asked;
  Scene::Hooks().mFindSkeletonJoint = [&](Agent& agent, Symbol joint) -> Node* {
    asked.push_back(agent.GetName().c_str());
    return joint == Symbol("wrist") ? agent.GetNode() : nullptr;
  };
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"AgentHasNode('hero', 'wrist')", "true"},  {"AgentHasNode('hero', 'WRIST')", "true"},
      {"AgentHasNode('hero', 'ankle')", "false"}, {"AgentHasNode('hero', '')", "false"},
      {"AgentHasNode('hero')", "false"},          {"AgentHasNode('nobody', 'wrist')", "false"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.call), c.result) << c.call;
  EXPECT_EQ(asked, (Lines{"hero", "hero", "hero"}));
  Scene::Hooks().mFindSkeletonJoint = nullptr;
  EXPECT_EQ(Eval("AgentHasNode('hero', 'wrist')"), "false");
}

} // namespace
