// The engine area's system-overlay, exit, reset and network-status
// functions.
#include "EngineScriptTestKit.h"
#include "app/GameEngine.h"
#include "app/ProcessState.h"

namespace {

using apptest::EngineScriptTest;

// Fixture for the engine area's exit, reset and system-overlay script functions; its TearDown
// undoes the process-wide reset and exit state that these tests change, so later tests start from
// the same values.
class EngineExitFunctions : public EngineScriptTest {
protected:
  // Each test leaves shared state behind: the reset code, user bits 0 to 7 and any hardware exit
  // still pending. Resetting them here keeps the order of tests from mattering.
  void TearDown() override {
    SetResetCode(kInitialResetCode, true);
    for (uint32_t i = 0; i < 8; ++i) SetResetUserBit(i, false);
    GameEngine::HandleHardwareExit(true); // forgets a pending request
    EngineScriptTest::TearDown();
  }
};

TEST_F(EngineExitFunctions, FixedAnswersOfThisPlatform) {
  // Results prints each returned value in turn: booleans bare, numbers with "n:" and strings with
  // "s:", so "s:" is an empty string.
  EXPECT_EQ(Results("ActivateSystemHUD(), CanActivateSystemHUD(), NetworkErrorOccurred(), NetworkGetLastErrorText()"),
            "false false false s:");
  // The call hands its two arguments back unchanged.
  EXPECT_EQ(Results("SetSystemInterruptionDelayTimeToDefault(1, 'x')"), "n:1 s:x");
  EXPECT_EQ(Results("ScreenBurnInProtectionEnable(true)"), "");
  EXPECT_EQ(Results("PointerEnable(true, 2)"), "");
  // Both calls return nothing to the script; their effect shows only through
  // IsSystemInterruptionEnabled.
  EXPECT_EQ(Run("SystemInterruptionEnable(false)"), "");
  EXPECT_FALSE(IsSystemInterruptionEnabled());
  EXPECT_EQ(Run("SystemInterruptionEnable(true)"), "");
  EXPECT_TRUE(IsSystemInterruptionEnabled());
}

// The cases run in order on shared state. Bit 3 set in the second case is cleared by the fourth,
// so 3.9 must address bit 3 (truncated), not bit 4. Indices 8 and -1 are ignored by the setter and
// read as false. ResetSystemHardware moves the code from n:1 to n:2.
TEST_F(EngineExitFunctions, UserBitsAndResetCode) {
  const struct {
    const char* script;
    const char* expression;
    const char* expected;
  } cases[] = {
      {"", "GetResetCode()", "n:1"},
      {"SetResetUserBit(3, true)", "GetResetUserBit(3), GetResetUserBit(2)", "true false"},
      {"SetResetUserBit(8, true) SetResetUserBit(-1, true)", "GetResetUserBit(8), GetResetUserBit(-1)", "false false"},
      {"SetResetUserBit(3.9, false)", "GetResetUserBit(3)", "false"},
      {"ResetSystemHardware()", "GetResetCode()", "n:2"},
  };
  const uint32_t before = GetResetCode();
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.script), "");
    EXPECT_EQ(Results(c.expression), c.expected) << c.script;
  }
  // Only the bits outside kResetReasonBits are compared, because the reset in the last case
  // changed the reason part.
  EXPECT_EQ(GetResetCode() & ~kResetReasonBits, before & ~kResetReasonBits);
}

// Two suspends nest, bringing the manual exit's enable count to -1. While any suspend is held,
// HandleHardwareExit(false) leaves the reset request pending. Only the second release lets the
// handler take it, after which the power exit's count is 1.
TEST_F(EngineExitFunctions, SuspendedExitsHoldAResetUntilReleased) {
  GameEngine::HardwareExitReset* reset = GameEngine::GetHardwareExitReset();
  EXPECT_EQ(Run("SuspendSystemExits(true) SuspendSystemExits(true) ResetSystemHardware()"), "");
  EXPECT_EQ(GameEngine::GetHardwareExitManual()->GetEnableCount(), -1);
  EXPECT_TRUE(reset->IsRequested());
  GameEngine::HandleHardwareExit(false);
  EXPECT_TRUE(reset->IsRequested());
  EXPECT_EQ(Run("SuspendSystemExits(false)"), "");
  GameEngine::HandleHardwareExit(false);
  EXPECT_TRUE(reset->IsRequested());
  EXPECT_EQ(Run("SuspendSystemExits(false)"), "");
  GameEngine::HandleHardwareExit(false);
  EXPECT_FALSE(reset->IsRequested());
  EXPECT_EQ(GameEngine::GetHardwareExitPower()->GetEnableCount(), 1);
}

} // namespace
