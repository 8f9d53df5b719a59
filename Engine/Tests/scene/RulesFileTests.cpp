// ".rules" files: the engine against the independent writer and reader in
// Engine/Tests/oracles/rules_stream.py (the fix-up of groups that mix items
// and nested groups, the rules' state sets), and the staged sample's rule
// set that scenetool wrote.
#include "SceneTestKit.h"
#include "meta/MetaStream.h"
#include "scene/Rules.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using scenetest::SceneFileTest;
using testsupport::RunPython;

struct RulesFixture {
  std::string mBytes, mCanonical;
  std::vector<std::pair<std::string, std::string>> mRules; // name, state set
  std::vector<std::string> mFixing;
};

std::map<std::string, RulesFixture> LoadRulesFixtures() {
  auto py = RunPython({"Engine/Tests/oracles/rules_stream.py", "write-all"});
  EXPECT_EQ(py.exitCode, 0) << py.out;
  std::map<std::string, RulesFixture> out;
  std::istringstream lines(py.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string kind, name, rest;
    in >> kind >> name;
    std::getline(in >> std::ws, rest);
    RulesFixture& f = out[name];
    if (kind == "FIXTURE") f.mBytes = metatest::FromHex(rest);
    if (kind == "CANONICAL") f.mCanonical = metatest::FromHex(rest);
    if (kind == "FIXING") f.mFixing.push_back(rest + "\n");
    if (kind == "RULE") {
      const size_t tab = rest.find('\t');
      f.mRules.emplace_back(rest.substr(0, tab), rest.substr(tab + 1));
    }
  }
  return out;
}

using testsupport::Hex;

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class RulesFiles : public SceneFileTest {};

TEST_F(RulesFiles, TheEngineReadsTheOracleAndTheOracleReadsTheEngine) {
  std::map<std::string, RulesFixture> fixtures = LoadRulesFixtures();
  ASSERT_EQ(fixtures.size(), 3u);
  std::string written;
  for (auto& [name, fixture] : fixtures) {
    SCOPED_TRACE(name);
    WriteFile(name + ".rules", fixture.mBytes);
    mConsole.Clear();
    Handle<Rules> handle(String((name + ".rules").c_str()));
    Rules* rules = handle.GetObject();
    ASSERT_NE(rules, nullptr);
    // The fix-up lines, in rule order.
    std::vector<std::string> fixing = TakeLines();
    std::erase_if(fixing, [](const std::string& line) { return line.rfind("Fixing ", 0) != 0; });
    EXPECT_EQ(fixing, fixture.mFixing);
    ASSERT_EQ(rules->mRuleMap.size(), fixture.mRules.size());
    for (const auto& [ruleName, stateName] : fixture.mRules) {
      SCOPED_TRACE(ruleName);
      auto it = rules->mRuleMap.find(String(ruleName.c_str()));
      ASSERT_NE(it, rules->mRuleMap.end());
      Rule* rule = it->second;
      // The state set is a resource named by the file and the rule, never
      // a path (the cache keeps names in lower case), and starts with
      // "Inactive" false.
      EXPECT_EQ(std::string(rule->mhStateProps.GetObjectName().c_str()), Lower(stateName));
      PropertySet* state = rule->mhStateProps.GetObject();
      ASSERT_NE(state, nullptr);
      bool inactive = true;
      EXPECT_TRUE(state->GetKeyValue(Symbol("Inactive"), inactive, 0));
      EXPECT_FALSE(inactive);
      EXPECT_TRUE(rule->IsActive());
    }
    const std::string back = WriteRootToBytes(rules, GetMetaClassDescription<Rules>());
    // The oracle's writer and the engine's agree to the byte.
    EXPECT_EQ(Hex(back), Hex(fixture.mCanonical));
    written += name + " " + Hex(back) + "\n";
  }
  auto check = RunPython({"Engine/Tests/oracles/rules_stream.py", "check-all"}, {}, written);
  EXPECT_EQ(check.out, "doors ok\nempty ok\nmixed ok\n");

  // A rule read again while its state set is cached keeps its state; the
  // state set is shared by name.
  Handle<Rules> doorsHandle(String("doors.rules"));
  Rule* open = doorsHandle.GetObject()->mRuleMap[String("Open the door")];
  open->SetInactive();
  PropertySet* openState = open->mhStateProps.GetObject();
  ASSERT_TRUE(doorsHandle.GetHandleObjectInfo()->Unload());
  Rules* again = doorsHandle.GetObject();
  ASSERT_NE(again, nullptr);
  Rule* reread = again->mRuleMap[String("Open the door")];
  EXPECT_EQ(reread->mhStateProps.GetObject(), openState);
  EXPECT_FALSE(reread->IsActive());
  EXPECT_FALSE(reread->TestConditions());
  EXPECT_TRUE(again->mRuleMap[String("Nested")]->IsActive());
}

// The staged "Sample.rules" (scenetool from Sample/Rules/Sample.txt): one
// run-once rule adding 1 to the game logic's score; the engine writes it
// back byte for byte.
class SampleRules : public SceneFileTest {
protected:
  std::string DataFolder() override { return SAMPLE_DATA_DIR; }
};

TEST_F(SampleRules, LoadsAndWritesBackAsScenetoolWroteIt) {
  Rules* rules = Handle<Rules>(String("Sample.rules")).GetObject();
  ASSERT_NE(rules, nullptr);
  ASSERT_EQ(rules->mRuleMap.size(), 1u);
  Rule* rule = rules->mRuleMap.begin()->second;
  EXPECT_EQ(std::string(rule->mName.c_str()), "Add a point");
  EXPECT_EQ(rule->mFlags.mFlags, 0x23u);
  EXPECT_TRUE(rule->mConditions.IsEmpty());
  LogicGroup::LogicItem* item = rule->mActions.FindItem(LogicGroup::GameLogicItemName());
  ASSERT_NE(item, nullptr);
  int32_t add = -1;
  EXPECT_TRUE(item->GetKeyValue<int>(Symbol("score"), add, 0));
  EXPECT_EQ(add, 1);
  EXPECT_EQ(item->mKeyActionList.at(Symbol("score")), 1);
  EXPECT_EQ(std::string(rule->mhStateProps.GetObjectName().c_str()), "sample:  add a point");

  std::ifstream staged(std::string(SAMPLE_DATA_DIR) + "/Sample.rules", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(staged)), {});
  EXPECT_EQ(Hex(WriteRootToBytes(rules, GetMetaClassDescription<Rules>())), Hex(bytes));
}

} // namespace
