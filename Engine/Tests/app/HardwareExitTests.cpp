/*
 * Checks that the engine hands out one hardware-exit reset object, unrequested at first, which a
 * request through its base type marks as requested.
 */
#include "app/GameEngine.h"

#include <gtest/gtest.h>

namespace {

TEST(HardwareExit, OneResetRequest) {
  GameEngine::HardwareExitReset* reset = GameEngine::GetHardwareExitReset();
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(GameEngine::GetHardwareExitReset(), reset);
  EXPECT_FALSE(reset->IsRequested());
  GameEngine::HardwareExit* asBase = reset;
  asBase->Request();
  EXPECT_TRUE(reset->IsRequested());
}

} // namespace
