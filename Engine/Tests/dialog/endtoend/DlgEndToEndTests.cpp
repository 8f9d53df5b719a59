// A dialog played end to end: "tavern_night.dlog" (dlgtool, from
// data/tavern_night.txt) run three times by data/tavern_night.lua through
// the "dlg" script functions, one frame every 1/30 s of a fake clock. The
// transcript (the script's lines and the console's warnings, frame by
// frame) and the dialog state after each run equal
// data/tavern_night.expected, written by hand from how the runtime is meant
// to behave, never taken from a run.
#include "../script/DlgScriptTestKit.h"
#include "Platform/Time/Clock.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/controller/PlaybackController.h"
#include "core/Timer.h"
#include "dialog/runtime/DlgContext.h"
#include "dialog/runtime/DlgInstanceTypes.h"
#include "meta/IntrinsicMeta.h"
#include "scene/GameLogic.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every object of the dialog that the transcript names.
const char* const kNightNames[] = {"start",    "greeting",   "menu",       "hold",        "before",       "before-mark",
                                   "after",    "after-wait", "first",      "first-text",  "first-script", "first-back",
                                   "second",   "gate",       "barred",     "barred-text", "open",         "open-text",
                                   "together", "quick",      "quick-wait", "slow",        "slow-wait",    "rooms",
                                   "room1",    "room1-text", "room2",      "room2-text",  "room3",        "room3-text",
                                   "leave",    "third",      "third-text", "third-exit"};

uint64_t NightId(const std::string& name) { return Symbol(("tavern_night.dlog/" + name).c_str()).GetCRC(); }

std::string NightHex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

std::string NightReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The script-function tests' world (their data folder is this test's: the
// build names it), with a fake clock, playback controllers and the game
// logic the conditional's rule reads.
class DlgEndToEndTest : public dlgscripttest::DlgScriptFunctionTest {
protected:
  void SetUp() override {
    plat::SetClockSource(&mClock);
    CycleTimer::ResetForTesting();
    mClock.mTimeStampCounter = 1000;
    mClock.mPerformanceCounter = 1000;
    CycleTimer::Calibrate();
    DlgScriptFunctionTest::SetUp();
    DescribeDlgStoredClasses();
    RegisterIntrinsicMetaOperations();
    RegisterIntrinsicArithmetic();
    InstallPlaybackControllerHooks();
    GameLogic::Initialize();
    const int closed = 0;
    GameLogic::GetPropertySet()->GetObject()->SetKeyValue<int>(Symbol("night_gate"), &closed, true);
    // The game's choice-presentation set (no keys needed here).
    PropertySet::FindOrCreate(String("module_dlg_choice_presentation.prop"));
    // The state set counts as runtime state, as the engine's own does.
    DlgManager::GetStateProps().GetObject()->mPropertyFlags.mFlags |= PropertySet::kPropRuntime;
    std::string names = "NightName = {";
    for (const char* name : kNightNames)
      names += "[\"dlg_id: " + std::to_string(NightId(name)) + "\"] = \"" + name + "\", ";
    ASSERT_EQ(Run(names + "}"), "");
    mConsole.Clear();
  }
  void TearDown() override {
    GameLogic::Shutdown();
    DlgScriptFunctionTest::TearDown();
    PlaybackController::PurgeUnreferenced();
    plat::SetClockSource(nullptr);
    FrameClock::ResetForTesting();
    CycleTimer::ResetForTesting();
  }

  // The console so far as transcript lines: the script's prints as they
  // are, the warnings and errors (level 0, no channel) marked as such.
  void TakeConsole() {
    std::string printed, warned;
    auto flush = [&] {
      std::istringstream lines(warned);
      for (std::string line; std::getline(lines, line);) mTranscript += "console: " + line + "\n";
      warned.clear();
    };
    for (const scenetest::ConsoleCapture::Line& line : mConsole.Lines()) {
      if (line.channel == "ScriptOutput") {
        flush();
        mTranscript += line.text;
      } else if (line.level == 0 && line.channel.empty()) {
        warned += line.text;
      }
    }
    flush();
    mConsole.Clear();
  }
  // One frame: 1/30 s passes, the controllers advance, the dialogs step,
  // the script threads step, then the script looks at the run.
  void Frame(int n) {
    constexpr uint64_t kFrameTicks = 33333333; // ns, the fake counters' unit
    mClock.mTimeStampCounter += kFrameTicks;
    mClock.mPerformanceCounter += kFrameTicks;
    PlaybackController::AdvanceAll(1.0f / 30.0f, 1.0f / 30.0f);
    DlgManager::GetManager()->PeriodicCall();
    ScriptManager::StepThreads(1.0f / 30.0f);
    ASSERT_EQ(Run("NightFrame(" + std::to_string(n) + ")"), "");
    TakeConsole();
  }
  // Runs the dialog from its start until it has ended (at most 40 frames).
  void PlayRun(const std::string& label) {
    ASSERT_EQ(Run("NightStart(\"" + label + "\")"), "");
    TakeConsole();
    for (int n = 1; n <= 40 && Eval("tostring(DlgIsRunning(night.run))") == "true"; ++n) Frame(n);
    TakeState(label);
  }
  // The dialog state: the execution counts by name, then every other key
  // by its symbol's value with its value.
  void TakeState(const std::string& label) {
    mTranscript += "state after " + label + ":\n";
    PropertySet* state = DlgManager::GetStateProps().GetObject();
    ASSERT_NE(state, nullptr);
    std::map<uint64_t, std::string> names;
    for (const char* name : kNightNames) names[NightId(name)] = name;
    Set<Symbol> keys;
    state->GetKeys(keys, false);
    std::vector<std::string> rows;
    for (const Symbol& key : keys) {
      std::string value = "?";
      if (const auto* counts = state->GetKeyValuePtr<DlgContext::ExecutionCountMap>(key, false)) {
        std::vector<std::string> entries;
        for (const auto& [id, count] : *counts) {
          const auto name = names.find(id.mID.GetCRC());
          entries.push_back((name == names.end() ? NightHex(id.mID.GetCRC()) : name->second) + "=" +
                            std::to_string(count));
        }
        std::sort(entries.begin(), entries.end());
        value = "counts";
        for (const std::string& entry : entries) value += " " + entry;
      } else if (const bool* flag = state->GetKeyValuePtr<bool>(key, false)) {
        value = *flag ? "true" : "false";
      } else if (const int* number = state->GetKeyValuePtr<int>(key, false)) {
        value = std::to_string(*number);
      } else if (const DlgObjID* id = state->GetKeyValuePtr<DlgObjID>(key, false)) {
        const auto name = names.find(id->mID.GetCRC());
        value = name == names.end() ? NightHex(id->mID.GetCRC()) : name->second;
      } else if (const auto* elems =
                     state->GetKeyValuePtr<DCArray<DlgNodeInstanceSequence::ElemInstanceData>>(key, false)) {
        value = "elems";
        for (const auto& elem : *elems) {
          const auto name = names.find(elem.mElemID.mID.GetCRC());
          value += " " + (name == names.end() ? NightHex(elem.mElemID.mID.GetCRC()) : name->second) + ":" +
                   std::to_string(elem.miCurNumUsesRemaining);
        }
      }
      rows.push_back("  " + NightHex(key.GetCRC()) + " " + value);
    }
    std::sort(rows.begin(), rows.end());
    for (const std::string& row : rows) mTranscript += row + "\n";
  }

  plat::FakeClockSource mClock;
  std::string mTranscript;
};

TEST_F(DlgEndToEndTest, ThreeRunsOfTheNightDialogMatchTheHandWrittenTranscript) {
  ASSERT_EQ(Run(NightReadFile(std::string(DLG_NIGHT_SOURCE_DIR) + "/tavern_night.lua")), "");
  TakeConsole();
  PlayRun("run 1");
  PlayRun("run 2");
  ASSERT_EQ(Run("DlgClearRuntimeState() Say(\"cleared\")"), "");
  TakeConsole();
  PlayRun("run 3");
  const std::string expected = NightReadFile(std::string(DLG_NIGHT_SOURCE_DIR) + "/tavern_night.expected");
  EXPECT_EQ(mTranscript, expected);
  if (mTranscript != expected) std::fprintf(stderr, "---- transcript\n%s----\n", mTranscript.c_str());
}

} // namespace
