// The game window (its frame window, preferences and styles), its message
// modes, pending system messages and the system HUD.
#include "AppTestKit.h"
#include "app/SystemMessages.h"
#include "app/engine/GameWindowModes.h"
#include "app/engine/SceneHookSetup.h"
#include "app/input/InputMapper.h"
#include "core/Rect.h"
#include "core/Vector.h"
#include "meta/MetaTestSupport.h"
#include "scene/modules/Camera.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace apptest;

// Each test gets its own AppFixture and TestEngine as members, and values a test wants the window
// to read are Put into mEngine before the window is built.
class GameWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ConnectRenderDeviceHooks();
    RenderDevice::OnWindowedChanged(true); // the client area is the window's own
  }
  // The resize test installs a camera environment, and clearing it here keeps it out of the next
  // test.
  void TearDown() override { Camera::SetEnvironment(nullptr); }

  // A frame window shown and active, its activation delivered.
  GameWindow_WTL* MakeWindow() {
    // The window registers itself on construction, as the first test's GetGameWindow check shows,
    // so the pointer is not deleted here. Tests end it with DestroyFrameWindow or with a close
    // message.
    auto* window = new GameWindow_WTL;
    window->Show(true);
    AppFixture::Pump();
    // Clearing after the pump keeps any events raised by showing and activating out of each test's
    // Queued() result.
    ClearRecords();
    return window;
  }
  static void Send(GameWindow_WTL* window, uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) {
    // Send delivers through the queue before returning, so a row can check the message's effects
    // right away. The close test instead Posts and then Pumps.
    plat::MessageQueue::Get().Send({window->GetHandle(), message, wParam, lParam});
  }
  // The raw-event queue starts afresh.
  static void ClearRecords() { InputMapper::ClearQueue(); }
  // The raw events queued since the records were cleared: code, state, x,
  // y, agent or "-", controller.
  static std::vector<std::string> Queued() {
    std::vector<std::string> out;
    // Each event becomes one line. The controller prints as -1 for window messages and as the
    // cursor id for raw mice, as the expectations below show.
    for (const InputMapper::RawEvent& e : InputMapper::GetQueuedEvents()) {
      char text[160];
      std::snprintf(text, sizeof text, "%d %d %g %g %s %d", e.mKey, e.mType, double(e.mX), double(e.mY),
                    e.mAgent.Get() ? "agent" : "-", e.mController);
      out.push_back(text);
    }
    return out;
  }

  AppFixture mFixture;
  TestEngine mEngine;
};

// ---- the frame window

TEST_F(GameWindowTest, ConstructionSizesFromThePreferencesAndKeepsThePlace) {
  mEngine.Put("Window Size", Vector2(1024.0f, 768.0f));
  mEngine.Put("Game Window Name", String("Sample Title"));
  auto* window = new GameWindow_WTL;
  // Constructing is enough to register the game window; Show is not needed for it.
  EXPECT_EQ(GameWindow::GetGameWindow(), window);
  EXPECT_EQ(window->GetStoredClientRect(), (Rect{0, 0, 1024, 768}));
  plat::WinPoint corner;
  window->GetPosition(corner);
  EXPECT_EQ(corner, (plat::WinPoint{30, 30}));
  EXPECT_EQ(plat::GetWindowText(window->GetHandle()), "Sample Title");
  EXPECT_FALSE(plat::IsWindowVisible(window->GetHandle()));
  // Before any move the extended style is exactly topmost. The moves test shows a user move clears
  // it.
  EXPECT_EQ(plat::GetWindowExStyle(window->GetHandle()), plat::kWsExTopmost);
  EXPECT_TRUE(window->GetBigIcon().IsDefault()); // no "Vestrel.ico"
  // The play mode is current: input on, the system cursor hidden.
  EXPECT_TRUE(InputMapper::IsInputEnabled());
  EXPECT_FALSE(window->GetShowSystemCursor());
  // Showing it says nothing on the console.
  ::testing::internal::CaptureStderr();
  window->Show(true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(plat::IsWindowVisible(window->GetHandle()));
  // Destroying the frame window clears both the game-window and the frame-window registrations, so
  // later code starts without a window.
  GameWindow_WTL::DestroyFrameWindow();
  EXPECT_EQ(GameWindow::GetGameWindow(), nullptr);
  EXPECT_EQ(GameWindow_WTL::GetFrameWindow(), nullptr);
}

// Without a usable "Window Size" (the game's window defaults missing or
// damaged) the client area takes the render device's window size, 800 x 450,
// not 0 x 0, where no click would land.
TEST_F(GameWindowTest, WithoutAUsableWindowSizeTheClientAreaTakesTheDevicesSize) {
  const struct {
    const char* what;
    bool given;
    Vector2 size;
  } cases[] = {{"missing", false, {}},
               {"empty", true, {0.0f, 0.0f}},
               {"negative", true, {-640.0f, 360.0f}},
               {"not a number", true, {std::nanf(""), 360.0f}},
               {"beyond a size message", true, {640.0f, 1e10f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The "missing" row comes first, so nothing has been Put yet; each later row overwrites the
    // previous size.
    if (c.given) mEngine.Put("Window Size", c.size);
    // Each row builds and destroys its own window, so every row's size is read at construction.
    auto* window = MakeWindow();
    EXPECT_EQ(window->GetStoredClientRect(), (Rect{0, 0, 800, 450}));
    GameWindow_WTL::DestroyFrameWindow();
  }
}

TEST_F(GameWindowTest, AnEmptyClientAreaNormalisesToZero) {
  auto* window = MakeWindow();
  // Pixel conversion divides by the client width and height (400 / 800 = 0.5 in the conversions
  // test). A zero area is therefore the case where both conversions must give 0.
  window->SetClientSize(0, 0);
  ASSERT_EQ(window->GetStoredClientRect(), (Rect{0, 0, 0, 0}));
  // The outputs start at 1 so that a result of zero shows the conversion wrote them.
  float x = 1.0f, y = 1.0f;
  PixelsToNormalized(10, 10, x, y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  int32_t px = 1, py = 1;
  NormalizedToWindowPixels(0.5f, 0.5f, px, py);
  EXPECT_EQ(px, 0);
  EXPECT_EQ(py, 0);
}

TEST_F(GameWindowTest, SystemKeysActivationAndPowerNotices) {
  auto* window = MakeWindow();
  const struct {
    const char* what;
    uint32_t message;
    uint64_t wParam;
    bool paused, quit, windowed;
    int renderDelay;
  } cases[] = {
      {"Alt+Enter toggles full screen", plat::kMsgSysKeyDown, 13, false, false, false, 0},
      {"and back", plat::kMsgSysKeyDown, 13, false, false, true, 0},
      {"Alt+F4 posts the quit", plat::kMsgSysKeyDown, 115, false, true, true, 0},
      {"another system key does nothing", plat::kMsgSysKeyDown, 65, false, false, true, 0},
      {"deactivation pauses", plat::kMsgActivateApp, 0, true, false, true, 0},
      {"activation resumes", plat::kMsgActivateApp, 1, false, false, true, 4},
      {"a suspend notice pauses while active", plat::kMsgPowerBroadcast, plat::kPbtApmSuspend, true, false, true, 0},
      {"a resume notice resumes", plat::kMsgPowerBroadcast, plat::kPbtApmResumeSuspend, false, false, true, 4},
      {"another notice does nothing", plat::kMsgPowerBroadcast, 10, false, false, true, 0},
  };
  // Rows share one window and run in order. The full-screen toggle from the first row still holds
  // in the second, which toggles back, and the pause from deactivation lasts until the activation
  // row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the queue and the render delay first lets each row see only the quit and the delay
    // its own message produced.
    plat::MessageQueue::Get().Clear();
    GameEngine::SetRenderDelay(0);
    Send(window, c.message, c.wParam);
    EXPECT_EQ(Application::IsPaused(), c.paused);
    EXPECT_EQ(RenderDevice::IsWindowed(), c.windowed);
    EXPECT_EQ(GameEngine::GetRenderDelay(), c.renderDelay);
    plat::Message quit;
    // Peek looks at the head of a queue cleared for this row, so a quit found there came from this
    // row's message.
    const bool posted = plat::MessageQueue::Get().Peek(quit) && quit.message == plat::kMsgQuit;
    EXPECT_EQ(posted, c.quit);
    if (posted) {
      // The quit posted for Alt+F4 carries wParam 1.
      EXPECT_EQ(quit.wParam, 1u);
    }
  }
  bool windowed = false;
  ASSERT_TRUE(mEngine.Get("Windowed", windowed)); // the toggle stores it
  EXPECT_TRUE(windowed);
  // A plain Enter goes to the mode: a key event.
  ClearRecords();
  Send(window, plat::kMsgKeyDown, 13, 1);
  // The line reads key 13, state 0, position 0, 0, no agent and controller -1.
  EXPECT_EQ(Queued(), (std::vector<std::string>{"13 0 0 0 - -1"}));
}

TEST_F(GameWindowTest, MovesAndSizesByTheUserAreStored) {
  mEngine.Put("Window Size", Vector2(800.0f, 450.0f));
  auto* window = MakeWindow();
  const plat::WindowHandle h = window->GetHandle();
  // A move: only the position is stored.
  plat::SetWindowPos(h, plat::ZOrder::kUnchanged, 100, 120, 0, 0, plat::kSwpNoSize);
  // kSwpNoSize moves without resizing, so the exit notice stores only a new position. Right and
  // bottom are stored as 0, and the device size stays 800 x 450.
  Send(window, plat::kMsgExitSizeMove);
  Rect position;
  ASSERT_TRUE(mEngine.Get("Game Window Position", position));
  EXPECT_EQ(position, (Rect{100, 120, 0, 0}));
  EXPECT_TRUE(RenderDevice::GetWindowSize().IsEquivalent(Vector2(800.0f, 450.0f)));
  // A border drag: the new client size becomes "Window Size".
  const plat::WinRect outer = plat::AdjustWindowRect({0, 0, 640, 360}, plat::GetWindowStyle(h));
  // AdjustWindowRect grows the wanted 640 x 360 client rectangle by the frame of the current
  // style, so after this resize the client area measures exactly 640 x 360.
  plat::SetWindowPos(h, plat::ZOrder::kUnchanged, 0, 0, outer.Width(), outer.Height(), plat::kSwpNoMove);
  Send(window, plat::kMsgExitSizeMove);
  Vector2 size;
  ASSERT_TRUE(mEngine.Get("Window Size", size));
  EXPECT_EQ(size.x, 640.0f);
  EXPECT_EQ(size.y, 360.0f);
  EXPECT_TRUE(RenderDevice::GetWindowSize().IsEquivalent(Vector2(640.0f, 360.0f)));
  // A changed client size also marks a render-device reset as pending.
  EXPECT_TRUE(RenderDevice::IsResetPending());
  // The stored position comes back.
  window->SetPosition(5, 6);
  // Moving to (5, 6) first shows that the restore reads the stored rectangle rather than leaving
  // the window where it is.
  window->RestoreWindowPosition();
  plat::WinPoint corner;
  window->GetPosition(corner);
  EXPECT_EQ(corner, (plat::WinPoint{100, 120}));
  EXPECT_EQ(plat::GetWindowExStyle(h) & plat::kWsExTopmost, 0u); // a move leaves the topmost band
}

TEST_F(GameWindowTest, AResizeGivesCamerasSidePlanesOfTheNewAspect) {
  auto* window = MakeWindow();
  InstallCameraEnvironment();
  // Sizing to 400 x 300 before the camera exists gives the 4:3 aspect used in the expected angles
  // below.
  window->SetClientSize(400, 300);
  Camera camera;
  camera.SetFieldOfView(60.0f);
  // The size message stores the rectangle before the cameras read it.
  window->SetClientSize(320, 200);
  // v is the 60-degree field of view divided by the earlier aspect 400 / 300 = 1.3333334, turned
  // into radians. h widens v by the new aspect 320 / 200 = 1.6.
  const float v = 60.0f / 1.3333334f * 0.017453292f, h = v * 1.6f;
  const Vector3 left = camera.GetViewPlanes()[Camera::eLeft].normal;
  // The left plane's normal is expected at x = -cos(h / 2) and z = sin(h / 2), and the top plane's
  // y at -cos(v / 2).
  EXPECT_NEAR(left.x, -std::cos(h / 2), 1e-6);
  EXPECT_NEAR(left.z, std::sin(h / 2), 1e-6);
  const Vector3 top = camera.GetViewPlanes()[Camera::eTop].normal;
  EXPECT_NEAR(top.y, -std::cos(v / 2), 1e-6);
}

TEST_F(GameWindowTest, CursorConfinementAndTheCloseNotice) {
  auto* window = MakeWindow();
  window->SetCursorClipRect(1, 2, 3, 4);
  plat::WinRect clip;
  ASSERT_TRUE(plat::GetClipCursor(clip));
  EXPECT_EQ(clip, (plat::WinRect{1, 2, 3, 4}));
  // Unconfining removes the clip. Confining again clips to the window's outer rectangle, not to
  // the earlier 1, 2, 3, 4.
  window->ConfineCursor(false);
  EXPECT_FALSE(plat::GetClipCursor(clip));
  window->ConfineCursor(true);
  plat::WinRect outer;
  plat::GetWindowRect(window->GetHandle(), outer);
  ASSERT_TRUE(plat::GetClipCursor(clip));
  EXPECT_EQ(clip, outer);
  // A close: the window-closed flag, no window any more, the native one gone.
  plat::MessageQueue::Get().Post({window->GetHandle(), plat::kMsgClose, 0, 0});
  // The close is posted and pumped, so it arrives through the ordinary dispatch.
  AppFixture::Pump();
  EXPECT_TRUE(Application::IsWindowClosed());
  EXPECT_EQ(GameWindow::GetGameWindow(), nullptr);
  // A handle of 0 shows the native window is gone while the C++ object still exists.
  EXPECT_EQ(window->GetHandle(), 0u);
  EXPECT_EQ(GameWindow_WTL::GetFrameWindow(), window); // until it is destroyed
}

// ---- the window interface

TEST_F(GameWindowTest, ConversionsAgreeWithSinglePrecisionArithmetic) {
  mEngine.Put("Window Size", Vector2(800.0f, 450.0f));
  MakeWindow();
  // The pixel rows cover the centre, both corners, a point outside the client area and an uneven
  // point. The fraction rows include values past 1 and below 0.
  const std::vector<std::pair<int, int>> pixels = {{400, 225}, {0, 0}, {799, 449}, {-5, 1000}, {123, 77}};
  const std::vector<std::pair<float, float>> fractions = {
      {0.5f, 0.5f}, {0.999f, 0.999f}, {0.0f, 1.0f}, {0.3333333f, 0.6666667f}, {1.5f, -0.25f}};
  // float.fromhex of the exact single values, products in single precision.
  std::ostringstream oracle;
  oracle << "import numpy as np\nf=np.float32\n";
  // There is one print per pixel pair, written in the order the loop below reads them back.
  for (auto [x, y] : pixels) oracle << "print('%.9g %.9g' % (f(" << x << ")/f(800), f(" << y << ")/f(450)))\n";
  oracle << std::hexfloat;
  for (auto [x, y] : fractions)
    oracle << "print('%d %d' % (int(f(800)*f(float.fromhex('" << x << "'))), int(f(450)*f(float.fromhex('" << y
           << "')))))\n";
  // This needs a Python with numpy. A non-zero exit fails with the script's output.
  auto r = testsupport::RunPython({"-c", oracle.str()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::istringstream lines(r.out);
  for (auto [x, y] : pixels) {
    float nx = 0, ny = 0;
    PixelsToNormalized(x, y, nx, ny);
    float ex = 0, ey = 0;
    // Values are read in print order: the five pixel lines first, then the five fraction lines.
    lines >> ex >> ey;
    EXPECT_EQ(nx, ex) << x;
    EXPECT_EQ(ny, ey) << y;
  }
  for (auto [x, y] : fractions) {
    int32_t px = 0, py = 0;
    // The oracle's int() truncates toward zero, so the engine's results must truncate as well, not
    // round.
    NormalizedToWindowPixels(x, y, px, py);
    int ex = 0, ey = 0;
    lines >> ex >> ey;
    EXPECT_EQ(px, ex) << x;
    EXPECT_EQ(py, ey) << y;
  }
  int32_t px = 0, py = 0;
  // 0.999 × 800 = 799.2 and 0.999 × 450 = 449.55 both truncate, so the last pixel is 799, 449 and
  // not 800, 450.
  NormalizedToWindowPixels(0.999f, 0.999f, px, py);
  EXPECT_EQ(px, 799);
  EXPECT_EQ(py, 449);
  // Past the integers and NaN: the x86 conversion's 0x80000000.
  NormalizedToWindowPixels(1e30f, std::nanf(""), px, py);
  EXPECT_EQ(px, INT32_MIN);
  EXPECT_EQ(py, INT32_MIN);
  // 2684354.5 × 450 is exactly 1207959525, but single-precision values near 2^30 are 128 apart.
  // The product therefore becomes 1207959552 before conversion, while -1e30 is past the integers
  // and gives INT32_MIN.
  NormalizedToWindowPixels(-1e30f, 2684354.5f, px, py);
  EXPECT_EQ(px, INT32_MIN);
  EXPECT_EQ(py, 1207959552);
}

TEST_F(GameWindowTest, TheWindowInterfaceEdgeCases) {
  // No window: zeros and no agent.
  int32_t px = 1, py = 1;
  // With no window built yet the conversion has no client area and yields zeros, and picking finds
  // no agent.
  NormalizedToWindowPixels(0.5f, 0.5f, px, py);
  EXPECT_EQ(px, 0);
  EXPECT_EQ(py, 0);
  EXPECT_EQ(GetAgentAtScreenPos(1, 1, true).Get(), nullptr);

  mEngine.Put("Window Size", Vector2(800.0f, 450.0f));
  auto* window = MakeWindow();
  // With no "Game Window Name" Put, the window still carries a fixed title.
  EXPECT_EQ(window->GetWindowTitle(), "Quillon Games");
  // Another application active, then ours: nothing to pick either way.
  plat::ActivateApplication(window->GetHandle(), false);
  EXPECT_EQ(GetAgentAtScreenPos(1, 1, true).Get(), nullptr);
  plat::ActivateApplication(window->GetHandle(), true);
  EXPECT_EQ(GetAgentAtScreenPos(1, 1, true).Get(), nullptr);

  // Saved then restored: the same corner; right and bottom stored as 0.
  window->SetPosition(40, 50);
  // Saving writes "Game Window Position". Moving to (0, 0) before restoring proves the restore
  // reads it back.
  window->SaveWindowPosition();
  window->SetPosition(0, 0);
  window->RestoreWindowPosition();
  plat::WinPoint corner;
  window->GetPosition(corner);
  EXPECT_EQ(corner, (plat::WinPoint{40, 50}));
  Rect stored;
  ASSERT_TRUE(mEngine.Get("Game Window Position", stored));
  EXPECT_EQ(stored, (Rect{40, 50, 0, 0}));

  // One cursor without multiple cursors: id 0 moves the system cursor.
  EXPECT_EQ(window->GetCursorCount(), 1);
  window->SetCursorPos(0, 10, 20);
  plat::WinPoint client;
  window->GetCursorPos(client, 0);
  EXPECT_EQ(client, (plat::WinPoint{10, 20}));
  window->SetCursorPos(3, 99, 99); // no such cursor
  window->GetCursorPos(client, 0);
  EXPECT_EQ(client, (plat::WinPoint{10, 20}));
  // Asking for a cursor that does not exist leaves the point at (0, 0).
  window->GetCursorPos(client, 1);
  EXPECT_EQ(client, (plat::WinPoint{0, 0}));
  // The pad cursor stands for cursor 0 while the sticks move it.
  GamePad::SetJoystickEnabled(false);
  window->GetCursorPos(client, 0);
  EXPECT_EQ(client, (plat::WinPoint{10, 20})); // the move above also set it
  // Multiple cursors: one per raw mouse, by its cursor id.
  GamePad::SetJoystickEnabled(true);
  Cursor::SetMultipleEnabled(true);
  // The first mouse takes the pointer's place (10, 20) and cursor 0, the
  // second starts at the centre with cursor 1.
  plat::ActivateApplication(window->GetHandle(), true);
  for (uint64_t device : {11, 12}) {
    plat::RawInputPacket packet;
    packet.mDevice = device;
    // ReadRawInput is called directly with each packet's handle, without a WM_INPUT message.
    RawInput::ReadRawInput(plat::AddRawInputPacket(packet));
  }
  EXPECT_EQ(window->GetCursorCount(), 2);
  // Cursor ids follow the order in which the mice first appeared. Index 2 is past the two records
  // and gives -1.
  EXPECT_EQ(window->GetCursorId(1), 1);
  EXPECT_EQ(window->GetCursorId(2), -1);
  EXPECT_EQ(window->FindCursorIndex(1), 1);
  // Cursor 1 moves on its own, while cursor 0 keeps (10, 20).
  window->SetCursorPos(1, 30, 40);
  window->GetCursorPos(client, 1);
  EXPECT_EQ(client, (plat::WinPoint{30, 40}));
  window->GetCursorPos(client, 0);
  EXPECT_EQ(client, (plat::WinPoint{10, 20}));

  // Full screen: the client area is the device's full-screen size.
  RenderDevice::ToggleWindowed(false);
  Rect area;
  EXPECT_EQ(GetGameWindowRect(area), (Rect{0, 0, 1024, 768}));
  RenderDevice::ToggleWindowed(false);
  EXPECT_EQ(GetGameWindowRect(area), (Rect{0, 0, 800, 450}));
}

TEST_F(GameWindowTest, StylesAreWrittenOnlyWhenABitChanges) {
  auto* window = MakeWindow();
  const plat::WindowHandle h = window->GetHandle();
  window->ApplyWindowedStyles();
  // The first windowed call may write. The count taken after it is the base for the checks below.
  const int writes = plat::GetStyleWriteCount(h);
  EXPECT_EQ(plat::GetWindowStyle(h), plat::kWsBorder | plat::kWsSysMenu | plat::kWsMinimizeBox);
  EXPECT_EQ(plat::GetWindowExStyle(h), plat::kWsExAppWindow | plat::kWsExWindowEdge);
  window->ApplyWindowedStyles(); // already windowed: nothing written
  EXPECT_EQ(plat::GetStyleWriteCount(h), writes);
  window->ApplyFullscreenStyles();
  EXPECT_EQ(plat::GetWindowStyle(h), plat::kWsPopup | plat::kWsSysMenu);
  EXPECT_EQ(plat::GetWindowExStyle(h), plat::kWsExTopmost);
  // Going full screen writes two values, the style and the extended style; the repeated call
  // writes neither.
  EXPECT_EQ(plat::GetStyleWriteCount(h), writes + 2);
  window->ApplyFullscreenStyles();
  EXPECT_EQ(plat::GetStyleWriteCount(h), writes + 2);
  // Without a border bit set, both caption bits are set.
  plat::SetWindowStyle(h, plat::kWsPopup);
  // From a bare popup style the result is caption plus minimize box, not the border and
  // system-menu bits set earlier.
  window->ApplyWindowedStyles();
  EXPECT_EQ(plat::GetWindowStyle(h), plat::kWsCaption | plat::kWsMinimizeBox);
}

// ---- the message modes

TEST_F(GameWindowTest, ThePlayModeQueuesInputEvents) {
  mEngine.Put("Window Size", Vector2(800.0f, 450.0f));
  // A cursor object at 600, 225 gives the left-down row its 0.75, 0.5 (600 / 800, 225 / 450).
  Cursor::CreateDefault();
  Cursor::GetFirst()->SetPosition(600, 225);
  auto* window = MakeWindow();
  // The system pointer goes to screen (0, 0) first. Cursor 0 then sits at client (200, 90), which
  // the later mouse rows report as 0.25, 0.2 (200 / 800, 90 / 450).
  plat::SetCursorPos(0, 0);
  window->SetCursorPos(0, 200, 90); // cursor 0 in client pixels
  // With this bit set the repeat row is still handled but queues nothing, while the release with
  // the same bit queues state 1.
  const int64_t repeat = plat::kKeyPreviousStateBit;
  const struct {
    const char* what;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    std::vector<std::string> queued;
    bool handled;
  } cases[] = {
      {"a key down", plat::kMsgKeyDown, 32, 1, {"32 0 0 0 - -1"}, true},
      {"its repeats", plat::kMsgKeyDown, 32, 1 | repeat, {}, true},
      {"its release", plat::kMsgKeyUp, 32, 1 | repeat, {"32 1 0 0 - -1"}, true},
      {"a key without a code", plat::kMsgKeyDown, 7, 1, {"0 0 0 0 - -1"}, true},
      {"223 is 192", plat::kMsgKeyDown, 223, 1, {"192 0 0 0 - -1"}, true},
      {"a move", plat::kMsgMouseMove, 0, plat::MakeLParam(400, 225), {"784 0 0.5 0.5 - -1"}, true},
      {"left down at the cursor object", plat::kMsgLButtonDown, 1, 0, {"768 0 0.75 0.5 - -1"}, true},
      {"left up", plat::kMsgLButtonUp, 0, 0, {"768 1 0.25 0.2 - -1"}, true},
      {"double click", plat::kMsgLButtonDblClk, 1, 0, {"772 1 0.25 0.2 - -1"}, true},
      {"right", plat::kMsgRButtonDown, 2, 0, {"769 0 0.25 0.2 - -1"}, true},
      {"middle up", plat::kMsgMButtonUp, 0, 0, {"770 1 0.25 0.2 - -1"}, true},
      {"wheel away", plat::kMsgMouseWheel, uint64_t(120) << 16, 0, {"801 1 0.25 0.2 - -1"}, true},
      {"wheel toward", plat::kMsgMouseWheel, uint64_t(uint16_t(-120)) << 16, 0, {"802 1 0.25 0.2 - -1"}, true},
      {"leaving", plat::kMsgMouseLeave, 0, 0, {"784 1 0 0 - -1"}, true},
      {"a message it does not know", plat::kMsgSize + 1000, 0, 0, {}, false},
  };
  // Each row calls the current mode directly, so the handled flag and result come straight from
  // it. The result is 1 exactly when the row is handled.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearRecords();
    int32_t result = 0;
    const bool handled =
        window->GetCurrentMode()->ProcessWindowMessage(window->GetHandle(), c.message, c.wParam, c.lParam, result, 0);
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(result, c.handled ? 1 : 0);
    EXPECT_EQ(Queued(), c.queued);
  }
  EXPECT_TRUE(window->GetShowSystemCursor()); // the leave shows it again
  int32_t result = 0;
  // The same key down with a last argument of 1 instead of 0 is not handled.
  EXPECT_FALSE(
      window->GetCurrentMode()->ProcessWindowMessage(window->GetHandle(), plat::kMsgKeyDown, 32, 1, result, 1));

  // Multiple cursors: ordinary mouse messages queue nothing.
  Cursor::SetMultipleEnabled(true);
  ClearRecords();
  // With multiple cursors on, these messages are still handled but queue nothing.
  for (uint32_t message : {plat::kMsgMouseMove, plat::kMsgLButtonDown, plat::kMsgLButtonUp, plat::kMsgRButtonDown,
                           plat::kMsgMouseWheel, plat::kMsgMouseLeave, plat::kMsgInput})
    EXPECT_TRUE(window->GetCurrentMode()->ProcessWindowMessage(window->GetHandle(), message, 0, 0, result, 0));
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(RawInput::GetRawMouseCount(), 0); // WM_INPUT without a packet
}

TEST_F(GameWindowTest, TheSystemMessageModeTakesTheInputAway) {
  auto* window = MakeWindow();
  GameWindow_GameMode* modes = window->GetGameMode();
  modes->SetMode(GameWindow_GameMode::kSystemMessage);
  EXPECT_FALSE(InputMapper::IsInputEnabled());
  EXPECT_TRUE(window->GetShowSystemCursor()); // the play mode left
  ClearRecords();
  // Messages sent through the window now reach the system-message mode, which queues nothing for
  // them.
  Send(window, plat::kMsgKeyDown, 32, 1);
  Send(window, plat::kMsgMouseMove, 0, plat::MakeLParam(1, 1));
  int32_t result = 0;
  // This mode handles a key up with last argument 0, but not a key down, nor a key up with last
  // argument 2.
  EXPECT_TRUE(modes->ProcessWindowMessage(window->GetHandle(), plat::kMsgKeyUp, 32, 0, result, 0));
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(modes->ProcessWindowMessage(window->GetHandle(), plat::kMsgKeyDown, 32, 0, result, 0));
  EXPECT_FALSE(modes->ProcessWindowMessage(window->GetHandle(), plat::kMsgKeyUp, 32, 0, result, 2));
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(modes->SpareHook1(), 0);
  modes->SetMode(GameWindow_GameMode::kPlay);
  EXPECT_TRUE(InputMapper::IsInputEnabled());
  // After kNone nothing is handled, not even the key up the system-message mode took.
  modes->SetMode(GameWindow_GameMode::kNone);
  EXPECT_EQ(modes->SpareHook2(), GameWindow_GameMode::kNone);
  EXPECT_FALSE(modes->ProcessWindowMessage(window->GetHandle(), plat::kMsgKeyUp, 32, 0, result, 0));
}

// ---- pending system messages and the system HUD

std::vector<int>& Ran() {
  // It is a function-local static so the captureless lambdas handed to Add can reach it.
  static std::vector<int> ran;
  return ran;
}

TEST(PendingSystemMessages, RunInOrderOncePerPassAddedOnesIncluded) {
  PendingSystemMessages& messages = PendingSystemMessages::Get();
  messages.Update(); // nothing queued
  Ran().clear();
  // Add returns an id. Consecutive adds give consecutive ids, starting at 1 or more.
  const int first = messages.Add([] { Ran().push_back(1); });
  const int second = messages.Add([] {
    Ran().push_back(2);
    // A message added while Update runs is run in the same pass, after those queued before it.
    PendingSystemMessages::Get().Add([] { Ran().push_back(3); });
  });
  EXPECT_EQ(second, first + 1);
  EXPECT_GE(first, 1);
  messages.Update();
  EXPECT_EQ(Ran(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(messages.GetQueuedCount(), 0);
  // A second pass runs nothing: each message runs once and leaves the queue.
  messages.Update();
  EXPECT_EQ(Ran().size(), 3u);
  // The HUD cannot activate here, Activate reports false, and setting a background texture only
  // has to return.
  EXPECT_FALSE(SystemHUD::Get().CanActivate());
  EXPECT_FALSE(SystemHUD::Get().Activate());
  SystemHUD::Get().SetBackgroundTexture("hud.d3dtx");
}

} // namespace

// ---- raw mice

class RawMouseTest : public GameWindowTest {
protected:
  // The 800 x 600 client area makes every raw-mouse fraction below a division by 800 and 600.
  // Multiple cursors are on so that packets move records.
  void SetUp() override {
    GameWindowTest::SetUp();
    mEngine.Put("Window Size", Vector2(800.0f, 600.0f));
    mpWindow = MakeWindow();
    Cursor::CreateDefault();
    Cursor::SetMultipleEnabled(true);
    // The pointer starts at client (100, 50), where the first mouse's record begins.
    PointerAt(100, 50);
  }
  void PointerAt(int32_t x, int32_t y) {
    plat::WinPoint p{x, y};
    // SetCursorPos takes screen coordinates, hence the conversion from client coordinates.
    mpWindow->ClientToScreen(p);
    plat::SetCursorPos(p.x, p.y);
  }
  plat::WinPoint PointerInClient() const {
    plat::WinPoint p = plat::GetCursorPos();
    mpWindow->ScreenToClient(p);
    return p;
  }
  // One mouse packet through the play mode's WM_INPUT.
  void Packet(uint64_t device, int32_t dx, int32_t dy, uint16_t buttons = 0, int16_t wheel = 0) {
    plat::RawInputPacket packet;
    packet.mDevice = device;
    packet.mLastX = dx;
    packet.mLastY = dy;
    packet.mButtonFlags = buttons;
    // The signed wheel delta travels in the unsigned button-data field, so -120 is stored as its
    // 16-bit two's-complement pattern.
    packet.mButtonData = uint16_t(wheel);
    // The packet's handle travels in lParam, where WM_INPUT carries it.
    Send(mpWindow, plat::kMsgInput, 0, int64_t(plat::AddRawInputPacket(packet)));
  }
  std::string Pos(int index) {
    float x = 0, y = 0;
    RawInput::GetRawMousePos(index, x, y);
    // Positions are truncated to whole pixels for comparison.
    return std::to_string(int(x)) + "," + std::to_string(int(y));
  }
  GameWindow_WTL* mpWindow = nullptr;
};

TEST_F(RawMouseTest, EachMouseDrivesItsOwnRecordAndCursor) {
  // The first packet captures: the record takes the pointer's place, the
  // pointer goes to the centre and hides.
  Packet(11, 5, 5);
  ASSERT_EQ(RawInput::GetRawMouseCount(), 1);
  EXPECT_TRUE(RawInput::IsCapturing());
  // The first packet's motion (5, 5) is not added: the record starts exactly at the pointer's 100,
  // 50.
  EXPECT_EQ(Pos(0), "100,50");
  // Capturing parks the pointer at the centre of the 800 x 600 client area.
  EXPECT_EQ(PointerInClient(), (plat::WinPoint{400, 300}));
  EXPECT_FALSE(mpWindow->GetShowSystemCursor());
  EXPECT_FALSE(Application::IsSystemCursorShown());
  // Then motion adds up; a second mouse starts at the centre with cursor 1
  // and queues no motion until it moves.
  Packet(11, 5, -10);
  Packet(12, 0, 0);
  // 100 + 5 and 50 - 10 give 105, 40, so only the second packet's motion counted.
  EXPECT_EQ(Pos(0), "105,40");
  EXPECT_EQ(Pos(1), "400,300");
  EXPECT_EQ(RawInput::GetRawMouseCursorId(0), 0);
  EXPECT_EQ(RawInput::GetRawMouseCursorId(1), 1);
  EXPECT_EQ(Cursor::GetCount(), 2);
  ClearRecords();
  RawInput::UpdateRawMouseMotion();
  // Only mouse 0 moved: 105 / 800 = 0.13125 and 40 / 600 = 0.0666667, with its cursor id 0 as the
  // controller.
  EXPECT_EQ(Queued(), (std::vector<std::string>{"784 0 0.13125 0.0666667 - 0"}));
  ClearRecords();
  RawInput::UpdateRawMouseMotion(); // moved nothing since
  Packet(12, 40, 30);
  RawInput::UpdateRawMouseMotion();
  // Mouse 1 moves from the centre: (400 + 40) / 800 = 0.55 and (300 + 30) / 600 = 0.55, with
  // controller 1.
  EXPECT_EQ(Queued(), (std::vector<std::string>{"784 0 0.55 0.55 - 1"}));
  // A third mouse with only two cursor objects adds a third; one with a
  // spare cursor object takes it.
  Packet(13, 0, 0);
  EXPECT_EQ(Cursor::GetCount(), 3);
  EXPECT_EQ(RawInput::GetRawMouseCursorId(2), 2);
  // This gives two spare cursor objects, ids 3 and 4. Mouse 14 takes id 3 and the count stays at
  // 5.
  Cursor::Create();
  Cursor::Create();
  Packet(14, 0, 0);
  EXPECT_EQ(Cursor::GetCount(), 5);
  EXPECT_EQ(RawInput::GetRawMouseCursorId(3), 3);
  // With the switch off nothing moves.
  Cursor::SetMultipleEnabled(false);
  ClearRecords();
  Packet(12, 1, 1);
  RawInput::UpdateRawMouseMotion();
  EXPECT_TRUE(Queued().empty());
}

TEST_F(RawMouseTest, LeavingTheWindowHandsTheMouseBack) {
  Packet(11, 0, 0);
  Packet(11, 350, 0); // to (450, 50)
  ASSERT_TRUE(RawInput::IsCapturing());
  // 450 + 400 = 850 is past the 800-pixel width, so capture ends. The pointer appears at the
  // unclamped 850, 50, while the record is held to the edge at 800.
  Packet(11, 400, 0); // past the right edge at (850, 50)
  EXPECT_FALSE(RawInput::IsCapturing());
  EXPECT_EQ(PointerInClient(), (plat::WinPoint{850, 50}));
  EXPECT_TRUE(mpWindow->GetShowSystemCursor());
  EXPECT_TRUE(Application::IsSystemCursorShown());
  EXPECT_EQ(Pos(0), "800,50");
  // Not capturing: a packet counts only while the pointer is inside the
  // active, uncaptured window.
  Packet(11, -10, 0);
  EXPECT_FALSE(RawInput::IsCapturing());
  // The pointer is still outside at 850, so the packet was dropped and the record stays at 800,
  // 50.
  EXPECT_EQ(Pos(0), "800,50");
  PointerAt(799, 599);
  // The pointer is inside, but with the application inactive nothing is captured.
  plat::ActivateApplication(mpWindow->GetHandle(), false);
  AppFixture::Pump();
  Packet(11, 0, 0);
  EXPECT_FALSE(RawInput::IsCapturing());
  plat::ActivateApplication(mpWindow->GetHandle(), true);
  AppFixture::Pump();
  // The application is active, but the window holds mouse capture, so there is still no raw
  // capture.
  plat::SetCapture(mpWindow->GetHandle());
  Packet(11, 0, 0);
  EXPECT_FALSE(RawInput::IsCapturing());
  plat::ReleaseCapture();
  // With capture released every condition holds, and the record takes the pointer's 799, 599.
  Packet(11, 0, 0);
  EXPECT_TRUE(RawInput::IsCapturing());
  EXPECT_EQ(Pos(0), "799,599");
}

TEST_F(RawMouseTest, ButtonsWheelAndOtherPackets) {
  // Capturing at the pointer's 100, 50 fixes every event at 100 / 800 = 0.125 and 50 / 600 =
  // 0.0833333, with controller 0.
  Packet(11, 0, 0);
  ClearRecords();
  // Each row: button flags, wheel data, swapped; the events they queue.
  const struct {
    uint16_t flags;
    int16_t wheel;
    bool swapped;
    std::vector<std::string> events;
  } cases[] = {
      {0x0001, 0, false, {"768 0 0.125 0.0833333 - 0"}},
      {0x0001 | 0x0008, 0, true, {"769 0 0.125 0.0833333 - 0", "768 1 0.125 0.0833333 - 0"}},
      {0x0002 | 0x0004, 0, false, {"768 1 0.125 0.0833333 - 0", "769 0 0.125 0.0833333 - 0"}},
      {0x0010 | 0x0020, 0, false, {"770 0 0.125 0.0833333 - 0", "770 1 0.125 0.0833333 - 0"}},
      {0x0040 | 0x0200, 0, false, {"771 0 0.125 0.0833333 - 0", "771 1 0.125 0.0833333 - 0"}},
      {0x0100 | 0x0080, 0, false, {"771 0 0.125 0.0833333 - 0", "771 1 0.125 0.0833333 - 0"}},
      {0x0400, 120, false, {"801 1 0.125 0.0833333 - 0"}},
      {0x0400, -120, false, {"802 1 0.125 0.0833333 - 0"}},
      {0, 0, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    // Swapping is set per row and reset after the loop, so the packets that follow see unswapped
    // buttons.
    plat::SetSwapMouseButtons(c.swapped);
    Packet(11, 0, 0, c.flags, c.wheel);
    EXPECT_EQ(Queued(), c.events);
    ClearRecords();
  }
  plat::SetSwapMouseButtons(false);
  // A packet of another device, and one that cannot be read.
  plat::RawInputPacket keyboard;
  // A keyboard packet is passed over by the mouse handling and adds no mouse record.
  keyboard.mType = plat::kRawTypeKeyboard;
  keyboard.mDevice = 20;
  keyboard.mButtonFlags = 1;
  Send(mpWindow, plat::kMsgInput, 0, int64_t(plat::AddRawInputPacket(keyboard)));
  // Capture starts after the keyboard packet, so the single expected line comes from the
  // unreadable one, logged at level 0.
  metatest::ConsoleCapture console;
  Send(mpWindow, plat::kMsgInput, 0, int64_t(plat::AddUnreadableRawInput()));
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(RawInput::GetRawMouseCount(), 1);
  ASSERT_EQ(console.Lines().size(), 1u);
  EXPECT_EQ(console.Lines()[0].text, "ERROR: GetRawInputData() failed!\n");
  EXPECT_EQ(console.Lines()[0].level, 0);
}

TEST_F(RawMouseTest, RegistrationAndItsFailure) {
  metatest::ConsoleCapture console;
  // The first call registers once and logs its own name at level 2.
  RawInput::Initialize();
  EXPECT_EQ(plat::GetRawInputRegistrationCount(), 1);
  // With registration error 87 set, the second call logs its name again plus the error with its
  // code, and the count stays 1.
  plat::SetRawInputRegistrationError(87);
  RawInput::Initialize();
  EXPECT_EQ(plat::GetRawInputRegistrationCount(), 1);
  std::vector<std::string> texts;
  for (const auto& line : console.Lines()) texts.push_back(std::to_string(line.level) + " " + line.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"2 RawInput::Initialize()\n", "2 RawInput::Initialize()\n",
                                             "0 ERROR: RegisterRawInputDevices failed! Code:87\n"}));
  // Positions set from outside are held to the client area.
  Packet(11, 0, 0);
  // -4 is raised to 0, and 700 is lowered to the 600-pixel height.
  RawInput::SetRawMousePos(0, -4, 700);
  EXPECT_EQ(Pos(0), "0,600");
  // Pos starts from 0, 0, so an index without a record reads "0,0".
  RawInput::SetRawMousePos(3, 1, 1); // none: nothing
  EXPECT_EQ(Pos(3), "0,0");
  // A negative index has no cursor id and gives -1.
  EXPECT_EQ(RawInput::GetRawMouseCursorId(-1), -1);
}
