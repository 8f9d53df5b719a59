// The engine area's window-mode, viewport-conversion, walk-animator and
// look-at functions.
#include "WindowScriptTestKit.h"
#include "navigation/agents/WalkAnimator.h"

namespace {

using namespace apptest;

class EngineWindowFunctions : public WindowScriptTest {
protected:
  void SetUp() override {
    WindowScriptTest::SetUp();
    ConnectRenderDeviceHooks();
  }
};

// Switching to full screen stores "Windowed" as false; asking for the mode already in place makes
// no calls; going back to windowed restores the saved position 40, 50, even though the window had
// been moved to 0, 0.
TEST_F(EngineWindowFunctions, FullScreenSwitchesOnlyWhenTheModeDiffers) {
  auto* window = MakeWindow(640.0f, 480.0f);
  window->SetPosition(40, 50);
  window->SaveWindowPosition();

  EXPECT_EQ(Results("IsFullScreen()"), "false");
  EXPECT_EQ(Run("FullScreen()"), "");
  bool windowed = true;
  EXPECT_TRUE(mEngine.Get("Windowed", windowed));
  EXPECT_FALSE(windowed);
  EXPECT_EQ(Results("IsFullScreen()"), "true");

  AppFixture::Calls().clear();
  EXPECT_EQ(Run("FullScreen(true)"), "");
  EXPECT_TRUE(Results("IsFullScreen()") == "true" && AppFixture::Calls().empty());

  window->SetPosition(0, 0);
  EXPECT_EQ(Run("FullScreen(false)"), "");
  EXPECT_EQ(Results("IsFullScreen()"), "false");
  EXPECT_TRUE(mEngine.Get("Windowed", windowed));
  EXPECT_TRUE(windowed);
  plat::WinPoint corner;
  window->GetPosition(corner);
  EXPECT_EQ(corner, (plat::WinPoint{40, 50}));
}

// With no window every conversion answers nil; on a square 800 by 800 window they map each point
// to itself.
TEST_F(EngineWindowFunctions, ConversionsBetweenWindowAndViewport) {
  const char* conversions[] = {"DeviceToViewport", "ScreenToViewport", "ViewportToDevice", "ViewportToScreen"};
  for (const char* f : conversions) EXPECT_EQ(Point(std::string(f) + "{x = 0.5, y = 0.5}"), "nil") << f;
  EXPECT_EQ(Results("GetDeviceDimensions()"), "nil");

  MakeWindow(800.0f, 800.0f);
  EXPECT_EQ(Point("GetDeviceDimensions()"), "n:800 n:800 n:0");
  EXPECT_EQ(Point("GetViewportDimensions()"), "n:800 n:800 n:0");
  EXPECT_EQ(Point("DeviceToViewport{x = 0.25, y = 0.75}"), "n:0.25 n:0.75 n:0");
  EXPECT_EQ(Point("ViewportToScreen{x = 0.5, y = 0.5}"), "n:0.5 n:0.5 n:0");

  // Letterboxed, the viewport is the device's.
  ASSERT_TRUE(RenderDevice::CreateDevice(GameWindow::GetGameWindow()->GetHandle()));
  RenderDevice::ForceLetterbox();
  RenderViewport letterbox;
  letterbox.mWidth = 800;
  letterbox.mHeight = 600;
  letterbox.mY = 100;
  RenderDevice::SetD3DViewport(letterbox);
  // The viewport is 800 by 600 at y 100 in an 800 by 800 device, so device y 0.125 (100/800) is
  // viewport y 0, and viewport y 1 is device (100 + 600)/800 = 0.875.
  EXPECT_EQ(Point("GetViewportDimensions()"), "n:800 n:600 n:0");
  EXPECT_EQ(Point("DeviceToViewport{x = 0, y = 0.125}"), "n:0 n:0 n:0");
  EXPECT_EQ(Point("ScreenToViewport{x = 0.5, y = 0.5}"), "n:0.5 n:0.5 n:0");
  EXPECT_EQ(Point("ViewportToDevice{x = 1, y = 1}"), "n:1 n:0.875 n:0");
  // A point that is no table is read as (0, 0), after the reader's line.
  mConsole.Clear();
  // Read as (0, 0), the point maps to device y 100/800 = 0.125.
  EXPECT_EQ(Point("ViewportToDevice('no point')"), "n:0 n:0.125 n:0");
  EXPECT_TRUE(mConsole.Has(" Vector2 parameter is not a lua table!\n", "ScriptError"));

  // A viewport of zero height makes every conversion answer nil.
  RenderViewport empty = letterbox;
  empty.mHeight = 0;
  RenderDevice::SetD3DViewport(empty);
  for (const char* f : conversions) EXPECT_EQ(Point(std::string(f) + "{x = 0.5, y = 0.5}"), "nil") << f;
}

// For an unknown agent the velocity is 0, the look-at point is nil and the other calls answer
// nothing. WalkAnimatorUsePrioritiesVer2(1) answers 1, sets the two low option bits and moves the
// walk priorities from -599 to -549 and -548.
TEST_F(EngineWindowFunctions, WalkAnimatorsAndLookAtWithoutThem) {
  EXPECT_EQ(Results("AgentGetForwardAnimVelocity('nobody')"), "n:0");
  EXPECT_EQ(Results("AgentGetLookAtPosition('nobody')"), "nil");
  EXPECT_EQ(Results("AgentGetWalkAnimatorIdleController('nobody')"), "");
  EXPECT_EQ(Results("AgentGetWalkAnimatorForwardController('nobody')"), "");
  EXPECT_EQ(Results("AgentSetWalkAnimatorPrevPos('nobody', {x = 1, y = 2, z = 3})"), "");
  EXPECT_EQ(Results("WalkAnimatorUsePrioritiesVer2(1)"), "n:1");
  EXPECT_EQ(WalkAnimator::GetGlobalOptions() & 0x3u, 0x3u);
  EXPECT_EQ(WalkAnimator::GetWalkPriority(0), -549);
  EXPECT_EQ(WalkAnimator::GetWalkPriority(1), -548);
  // The options are one-way for the process; later tests start from the
  // defaults.
  WalkAnimator::ResetPrioritiesForTesting();
  EXPECT_EQ(WalkAnimator::GetWalkPriority(0), -599);
}

} // namespace
