// The dialog system switch read from "dialog_system_info.prop", turning it
// on, the node-type names and bits, and the manager's start-up and
// shutdown.
#include "../../scene/SceneTestKit.h"
#include "core/runtime/Callbacks.h"
#include "dialog/model/DlgNode.h"
#include "dialog/runtime/DlgManager.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "language/LanguageHooks.h"
#include "meta/MetaTestSupport.h"
#include "script/ScriptManager.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// SetUp and TearDown both shut the manager down, forget the cached version and reset the system
// hooks. Each test therefore starts with no manager and an unread version, and leaves none behind.
class DlgSwitch : public scenetest::SceneFileTest {
protected:
  void SetUp() override {
    SceneFileTest::SetUp();
    DlgManager::Shutdown();
    ResetDialogSystemVersionCache();
    GetDlgSystemHooks() = DlgSystemHooks();
  }
  void TearDown() override {
    DlgManager::Shutdown();
    ResetDialogSystemVersionCache();
    GetDlgSystemHooks() = DlgSystemHooks();
    SceneFileTest::TearDown();
  }
  // The file holds one int key, "Dialog System Version", which the version query reads.
  void WriteVersion(int version) {
    PropertySet info;
    info.SetKeyValue<int>(Symbol("Dialog System Version"), &version, true);
    WriteFile("dialog_system_info.prop", metatest::WriteRoot(info));
  }
};

// A manager exists after Initialize only when version 2 was read. Once answered, the version stays
// fixed even after the file changes and the resource cache is unloaded.
TEST_F(DlgSwitch, TheVersionIsReadOnceAndOnlyTwoMakesTheManager) {
  struct Case {
    const char* name;
    int written; // 0: no file
    bool version2;
  } cases[] = {{"no file", 0, false}, {"version 3", 3, false}, {"version 2", 2, true}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    // Forgetting the cached answer makes each case read the file afresh. The no-file case comes
    // first, so no earlier file is left for it to find.
    ResetDialogSystemVersionCache();
    if (cs.written) WriteVersion(cs.written);
    EXPECT_EQ(IsDialogSystemVersion2(), cs.version2);
    DlgManager::Initialize();
    EXPECT_EQ(DlgManager::GetManager() != nullptr, cs.version2);
    // The answer is cached: the file is not read again.
    WriteVersion(cs.version2 ? 1 : 2);
    // After unloading, a second read would have to load the file again and would add a console
    // line.
    mCache.UnloadAll();
    EXPECT_EQ(IsDialogSystemVersion2(), cs.version2);
    DlgManager::Shutdown();
    EXPECT_EQ(DlgManager::GetManager(), nullptr);
  }
  // Read once for each file written before the first question, never
  // after; nothing else is printed about it.
  EXPECT_EQ(metatest::CountLines(mConsole, "Loaded: dialog_system_info.prop"), 2);
  EXPECT_FALSE(mConsole.Has("Dialog System Version"));
}

// Across the three calls, only one line is printed and the language-database hook runs only once.
// The later EnableDialogSystem2(false) leaves version 2 in force.
TEST_F(DlgSwitch, EnablingPrintsOnceAndChoosesTheLanguageDatabasesAgain) {
  int selections = 0;
  GetDlgSystemHooks().mSelectLanguageDatabase = [&] { ++selections; };
  ASSERT_FALSE(IsDialogSystemVersion2());
  EnableDialogSystemVersion2();
  EnableDialogSystem2(true);
  EnableDialogSystem2(false);
  EXPECT_TRUE(IsDialogSystemVersion2());
  EXPECT_EQ(selections, 1);
  ASSERT_EQ(mConsole.Lines().size(), 1u);
  EXPECT_EQ(mConsole.Lines()[0].text, "Dialog 2.0 Enabled\n");
  EXPECT_EQ(mConsole.Lines()[0].level, 1);
  EXPECT_EQ(mConsole.Lines()[0].channel, "Dlg System");
  // It makes no manager.
  EXPECT_EQ(DlgManager::GetManager(), nullptr);
}

// Name lookup ignores case, as "PARALLEL" and "choices" show. An empty name or one with a trailing
// space gives 19. For the types 1, 5 and 17 checked here, the bit is 1 << (type - 1), and type 18
// gets no bit.
TEST_F(DlgSwitch, NodeTypeNamesAndBits) {
  struct Case {
    const char* name;
    int32_t type;
  } cases[] = {{"Cancel Choices", 15}, {"PARALLEL", 16}, {"", 19},      {"choices", 1},
               {"Marker", 17},         {"notes", 14},    {"start ", 19}};
  for (const Case& cs : cases) EXPECT_EQ(DlgNodeTypeFromName(String(cs.name)), cs.type) << cs.name;
  EnableDialogSystemVersion2();
  DlgManager::Initialize();
  for (const auto& [type, bit] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {5, 16}, {17, 65536}, {18, 0}})
    EXPECT_EQ(DlgNodeTypeBit(type), bit) << type;
}

// This does nothing; it only gives the end-callback list an entry for Shutdown to remove.
void DlgSwitchIgnore(int) {}

// Initialize builds the manager once: 17 node classes and 6 child classes are registered, and the
// manager heads the Periodic list. Shutdown empties the callbacks and both registries, and the
// alias-chain hook answers false again.
TEST_F(DlgSwitch, StartUpRegistersAndShutdownEmptiesOnce) {
  EnableDialogSystemVersion2();
  DlgManager::Initialize();
  DlgManager* manager = DlgManager::GetManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(manager->mbInitialized);
  EXPECT_EQ(manager->miPlaybackInstanceID, -1);
  EXPECT_EQ(manager->muFlags, 3u);
  EXPECT_EQ(DlgNodeClassInfo::GetRegistry().mSize, 17);
  EXPECT_EQ(DlgChildClassInfo::GetRegistry().mSize, 6);
  EXPECT_EQ(Periodic::GetList().GetHead(), static_cast<Periodic*>(manager));
  // A second call finds the manager and registers nothing again.
  DlgManager::Initialize();
  EXPECT_EQ(DlgManager::GetManager(), manager);
  EXPECT_EQ(DlgNodeClassInfo::GetRegistry().mSize, 17);
  // The dialog's waits and the language lookup reach it through the hooks.
  ASSERT_TRUE(ScriptManager::Hooks().mFindDlgEndCallbacks);
  EXPECT_EQ(ScriptManager::Hooks().mFindDlgEndCallbacks(1), nullptr);
  ASSERT_TRUE(GetLanguageHooks().allowEndlessAliasChains);
  EXPECT_FALSE(GetLanguageHooks().allowEndlessAliasChains());
  // Setting the flag on the live manager flips the hook's answer at once, so the hook reads the
  // flag on each call.
  manager->muBehaviorFlags |= DlgManager::kBehaviorEndlessLangAliasChain;
  EXPECT_TRUE(GetLanguageHooks().allowEndlessAliasChains());

  // One end callback and one begin callback are registered so that Shutdown has something of each
  // kind to clear.
  GetDlgDialogEndCallbacks().PushBack(new Function1<int>(&DlgSwitchIgnore));
  DlgSetNodeBeginCallback(3, String("OnChore"));
  DlgManager::Shutdown();
  EXPECT_EQ(DlgManager::GetManager(), nullptr);
  EXPECT_EQ(GetDlgDialogEndCallbacks().GetCount(), 0);
  EXPECT_TRUE(GetDlgNodeBeginCallbacks().empty());
  EXPECT_EQ(DlgNodeClassInfo::GetRegistry().mSize, 0);
  EXPECT_EQ(DlgChildClassInfo::GetRegistry().mSize, 0);
  EXPECT_FALSE(GetLanguageHooks().allowEndlessAliasChains());
  // A second Shutdown with no manager leaves things as they are.
  DlgManager::Shutdown();
  EXPECT_EQ(DlgManager::GetManager(), nullptr);
}

} // namespace
