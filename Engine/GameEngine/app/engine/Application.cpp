/*
 * Runs the game's main loop and message pump around the engine's frame step, and starts and stops
 * the desktop services that loop needs. RunGameBody starts the services, shows the window and
 * calls Run. Each pass of Run does a frame step (skipped while paused), platform updates, a cursor
 * sync, a yield or a wait, scripted headless input, a message pump and the idle handlers. It
 * repeats until a quit message sets the closed flag. Filters and idle handlers live in static
 * vectors that the pump and the loop walk, and two file flags make repeated start or shutdown
 * calls do nothing.
 */
#include "app/engine/Application.h"

#include "Platform/MessageBox/MessageBox.h"
#include "Platform/Window/AppServices.h"
#include "Platform/Window/HeadlessDisplay.h"
#include "Platform/Window/HeadlessInput.h"
#include "animation/controller/PlaybackController.h"
#include "app/GameEngine.h"
#include "app/ProcessState.h"
#include "app/engine/GameWindow.h"
#include "app/engine/Lifecycle.h"
#include "app/engine/PlatformCalls.h"
#include "app/input/Cursor.h"
#include "core/ConsoleHook.h"
#include "core/Timer.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Scene.h"
#include "sound/MoviePlayer.h"
#include "sound/SoundSystem.h"

#include <algorithm>

namespace {
// Set only by an init that runs to the end and cleared by shutdown; while set, a further init
// returns true without calling any service.
bool gServicesStarted = false;
// Starts false, so the first shutdown runs even if no init happened; once set, shutdowns return at
// once until an init completes.
bool gServicesShutDown = false;

// A function-local static, so the input is built on the first call rather than during static
// initialisation; Reset and SetHeadlessInput(nullptr) destroy it.
std::unique_ptr<plat::HeadlessInput>& HeadlessInputSlot() {
  static std::unique_ptr<plat::HeadlessInput> input;
  return input;
}
} // namespace

void Application::SetHeadlessInput(std::unique_ptr<plat::HeadlessInput> input) {
  HeadlessInputSlot() = std::move(input);
  // The move assignment destroys any previous input; Attach runs only for a non-null new one.
  if (HeadlessInputSlot()) HeadlessInputSlot()->Attach();
}

plat::HeadlessInput* Application::GetHeadlessInput() { return HeadlessInputSlot().get(); }

// There is no duplicate check: a filter added twice is asked twice and needs two removals, since
// RemoveMessageFilter erases only the first match.
void Application::AddMessageFilter(MessageFilter* filter) { sFilters.push_back(filter); }
void Application::RemoveMessageFilter(MessageFilter* filter) {
  auto it = std::find(sFilters.begin(), sFilters.end(), filter);
  if (it != sFilters.end()) sFilters.erase(it);
}
void Application::AddIdleHandler(IdleHandler* handler) { sIdleHandlers.push_back(handler); }
void Application::RemoveIdleHandler(IdleHandler* handler) {
  auto it = std::find(sIdleHandlers.begin(), sIdleHandlers.end(), handler);
  // Run's index loop stays valid because the vector never shrinks mid-pass; Run erases the nulls
  // after every handler has had its turn.
  if (it != sIdleHandlers.end()) *it = nullptr;
}

void Application::Reset() {
  HeadlessInputSlot().reset();
  sbWindowClosed = false;
  sbPaused = false;
  sbApplicationActive = false;
  // Only the recorded flag goes back to shown; the platform cursor itself is not forced here.
  sbSystemCursorShown = true;
  spFrameStep = nullptr;
  sFilters.clear();
  sIdleHandlers.clear();
}

// Each loop calls plat::ShowCursor until its returned count crosses 0. Showing repeats until a
// call returns 0 or more, so from -2 it takes two calls (-1, then 0). Hiding repeats until a call
// returns 0 or less.
void Application::ForceSystemCursor(bool show) {
  if (show) {
    while (plat::ShowCursor(true) < 0) {
    }
  } else {
    while (plat::ShowCursor(false) > 0) {
    }
  }
}

bool Application::SetSystemCursorVisible(bool show) {
  // The flag is recorded before forcing, so UpdateSystemCursor compares against the new state and
  // does not force it again; the return is always the argument.
  sbSystemCursorShown = show;
  ForceSystemCursor(show);
  return sbSystemCursorShown;
}

void Application::UpdateSystemCursor() {
  // The system cursor is shown unless the window is active and engine cursor 0 exists inside 0..1
  // on both axes, in which case the window's setting decides. For example, a position of (1.2,
  // 0.5) shows it. The platform is called only when the wanted state differs from the recorded
  // one.
  bool show = true;
  GameWindow* window = GameWindow::GetGameWindow();
  if (window && window->IsActive()) {
    float x = 0, y = 0;
    Cursor::GetNormalizedPosition(0, x, y);
    if (Cursor::GetCursor(0) && x >= 0 && x <= 1 && y >= 0 && y <= 1) show = window->GetShowSystemCursor();
  }
  if (show != sbSystemCursorShown) {
    sbSystemCursorShown = show;
    ForceSystemCursor(show);
  }
}

void Application::Run() {
  // Cleared first so that a second run after an earlier quit loops again.
  sbWindowClosed = false;
  plat::MessageQueue& queue = plat::MessageQueue::Get();
  const uint32_t frameLimit = GetHeadlessFrameLimit();
  uint32_t frames = 0;
  while (!sbWindowClosed) {
    if (!sbPaused) {
      const bool more = spFrameStep ? spFrameStep() : GameEngine::Loop();
      // A false step or a restart only posts a quit; the rest of this pass still runs, and the
      // pump sees the quit and sets the closed flag.
      if (!more || IsRestartRequested()) queue.PostQuit(1);
      // The safety cap of a headless run.
      if (frameLimit && ++frames == frameLimit) {
        // A limit of 0 skips the check. Only unpaused passes count, and the equality fires once,
        // so the close is posted once, and only when a window exists.
        ConsoleHookPrintf(0, nullptr, "Headless window: closing after %u frames.\n", unsigned(frames));
        if (GameWindow* window = GameWindow::GetGameWindow()) queue.Post({window->GetHandle(), plat::kMsgClose, 0, 0});
      }
    }
    platformcalls::Update();
    GameEngine::HandleHardwareExit(false);
    UpdateSystemCursor();
    GameWindow* window = GameWindow::GetGameWindow();
    plat::HeadlessDisplay::EndPass();
    // An active window or application only yields, so frames keep running; otherwise the thread
    // blocks until some message arrives.
    if ((window && window->IsActive()) || sbApplicationActive) plat::YieldThread();
    else queue.WaitMessage();
    // Scripted input due by this frame count is queued just before the pump, so it is dispatched
    // in the same pass.
    if (plat::HeadlessInput* input = GetHeadlessInput()) input->PostDue(FrameClock::GetFrameCount());
    PumpMessages();
    // The count is read again after each call: a handler may add others.
    for (size_t i = 0; i < sIdleHandlers.size(); ++i)
      if (IdleHandler* handler = sIdleHandlers[i]) handler->OnIdle();
    // Drops the entries that RemoveIdleHandler nulled during the pass.
    std::erase(sIdleHandlers, nullptr);
  }
}

void Application::PumpMessages() {
  plat::MessageQueue& queue = plat::MessageQueue::Get();
  plat::Message message;
  while (queue.Peek(message)) {
    const bool keyDown = message.message == plat::kMsgKeyDown || message.message == plat::kMsgSysKeyDown;
    if (keyDown && (message.lParam & plat::kKeyPreviousStateBit)) continue; // an automatic repeat
    bool consumed = false;
    // Filters are asked newest first; the first to return true stops the walk, and the message is
    // then not dispatched.
    for (size_t i = sFilters.size(); i-- > 0 && !consumed;) consumed = sFilters[i]->PreTranslateMessage(message);
    if (!consumed) queue.Dispatch(message);
    // The quit message itself is filtered or dispatched before the pump stops; anything queued
    // after it waits for the next pump.
    if (message.message == plat::kMsgQuit) {
      sbWindowClosed = true;
      return;
    }
  }
}

void Application::SetPaused(bool pause) {
  // Calling with the current state does nothing, so pause and resume steps never run twice in a
  // row.
  if (pause == sbPaused) return;
  sbPaused = pause;
  if (pause) {
    MoviePlayer::PauseAll(true);
    SetAllSoundsPaused(true);
    SetMasterMute(true);
    return;
  }
  // Resume undoes the pause steps, then recalibrates the cycle timer and restarts the cache's
  // loading timers.
  MoviePlayer::PauseAll(false);
  SetAllSoundsPaused(false);
  PlaybackController::SetRootFlags(0x100000);
  SetMasterMute(false);
  CycleTimer::Calibrate();
  if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance()) cache->RestartLoadingTimers();
  // The first frames after a resume are not drawn.
  GameEngine::RaiseRenderDelay(4);
}

bool InitApplicationServices() {
  // The closed flag is cleared even when the services already run, so every call readies the main
  // loop. A failed access check returns false with the timer period, COM and controls already
  // started and the started flag still false, so a later call repeats those steps.
  Application::ClearWindowClosed();
  plat::AppServices& services = plat::AppServices::Get();
  if (gServicesStarted) return true;
  services.TimeBeginPeriod(1);
  services.CoInitialize();
  services.InitCommonControls();
  if (!platformcalls::CheckAccessAllowed()) return false;
  services.InitCommonControls();
  services.ModuleInit();
  services.RegisterControlHosting();
  services.AddMessageLoop();
  gServicesStarted = true;
  gServicesShutDown = false;
  return true;
}

void ShutdownApplicationServices() {
  if (gServicesShutDown) return;
  plat::AppServices& services = plat::AppServices::Get();
  // The timer period is always ended; on a restart the message loop, module and COM stay up for
  // the next body.
  services.TimeEndPeriod(1);
  if (!IsRestartRequested()) {
    if (services.ModuleHoldsLoops()) {
      services.RemoveMessageLoop();
      services.ModuleTerm();
    }
    services.CoUninitialize();
  }
  gServicesStarted = false;
  gServicesShutDown = true;
}

bool AreApplicationServicesStarted() { return gServicesStarted; }

int RunGameBody() {
  if (!InitApplicationServices()) {
    plat::StderrMessageBox().Show("Quillon Games", "The application failed to intialize.");
    return 1;
  }
  if (GameWindow_PC* window = GameWindow_PC::Get()) window->Show(true);
  // Returns 1 without running the loop when there is no engine; the services stay started.
  if (!GameEngine::Get()) return 1;
  Application::Run();
  Scene::CloseAllScenes();
  if (!IsRestartRequested()) {
    // On a restart the headless input and frame window are kept for the next body.
    Application::SetHeadlessInput(nullptr);
    GameWindow_WTL::DestroyFrameWindow();
  }
  return 0;
}

Rect& GetGameWindowRect(Rect& rect) {
  // Zeroed first, so without a window the caller gets an all-zero rectangle.
  rect = Rect();
  if (GameWindow* window = GameWindow::GetGameWindow()) window->GetClientRect(rect);
  return rect;
}

const char* GetGameModulePath() { return GetExecutablePath(); }
