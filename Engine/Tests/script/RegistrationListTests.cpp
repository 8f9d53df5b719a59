// The registration list: every script function registered at start-up is
// listed in script_functions.txt under its binding area, and every function
// the host defines itself under "host"; no name is registered twice, and
// every listed name is a global function of each new state.
#include "ScriptTestKit.h"
#include "app/engine/AllScriptFunctions.h"
#include "support/TestSupport.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

// name -> area
std::map<std::string, std::string> ReadList() {
  std::ifstream file(testsupport::SourcePath("Engine/Tests/script/script_functions.txt"));
  EXPECT_TRUE(file.good());
  std::map<std::string, std::string> listed;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string area, name, extra;
    fields >> area >> name;
    EXPECT_FALSE(name.empty() || (fields >> extra)) << "not \"area name\": " << line;
    EXPECT_TRUE(area == "host" || FindScriptFunctionGroup(area.c_str())) << "no such binding area: " << line;
    EXPECT_TRUE(listed.emplace(name, area).second) << "listed twice: " << name;
  }
  return listed;
}

TEST(RegistrationList, EveryRegisteredFunctionIsListedOnceAndIsAGlobal) {
  scripttest::ConsoleCapture console;
  scripttest::StressEveryState();
  RegisterAllScriptFunctions();
  RegisterAllScriptFunctions(); // a second start-up adds nothing
  const std::map<std::string, std::string> listed = ReadList();

  std::set<std::string> registered;
  for (int area = 0; area < int(ScriptBindingArea::kCount); ++area) {
    const ScriptFunctionGroup& group = GetScriptFunctionGroup(ScriptBindingArea(area));
    for (const ScriptFunctionRegistration* r = group.mpFirst; r; r = r->mpNext) {
      EXPECT_TRUE(registered.insert(r->mpName).second) << "registered twice: " << r->mpName;
      auto it = listed.find(r->mpName);
      if (it == listed.end()) ADD_FAILURE() << "not listed: " << group.mpAreaName << " " << r->mpName;
      else EXPECT_EQ(it->second, group.mpAreaName) << r->mpName;
    }
  }
  // The host's own globals: those it names with their signatures.
  std::set<std::string> host;
  for (const ScriptManager::HostFunction& function : ScriptManager::GetHostFunctions()) host.insert(function.mpName);
  for (const auto& [name, area] : listed) {
    if (area == "host") EXPECT_TRUE(host.erase(name)) << "listed but not defined by the host: " << name;
    else EXPECT_TRUE(registered.count(name)) << "listed but not registered: " << area << " " << name;
  }
  for (const std::string& name : host) ADD_FAILURE() << "not listed: host " << name;

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "created" : "re-created");
    ASSERT_TRUE(ScriptManager::CreateState());
    for (const auto& [name, area] : listed) EXPECT_TRUE(ScriptManager::HasFunction(name.c_str())) << name;
  }
  ScriptManager::DestroyState();
  scripttest::ExpectScriptMemoryReturned();
  ScriptManager::Hooks().mStateCreated = nullptr;
}

} // namespace
