/*
 * Holds one constant-initialised handler per hardware-exit kind and routes requests through them:
 * HandleHardwareExit offers the event to the reset handler first and to the power handler only
 * when reset declined, while Handle gates Perform on the request, the in-progress flag and, unless
 * forced, the enable count.
 */
#include "app/GameEngine.h"
#include "app/Platform.h"

namespace {
// Constant-initialised: they exist before any code can ask for them.
constinit GameEngine::HardwareExitReset gHardwareExitReset;
constinit GameEngine::HardwareExitPower gHardwareExitPower;
constinit GameEngine::HardwareExitChannel gHardwareExitChannel;
constinit GameEngine::HardwareExitDataScreen gHardwareExitDataScreen;
constinit GameEngine::HardwareExitManual gHardwareExitManual;
} // namespace

GameEngine::HardwareExit::~HardwareExit() = default;

// A forced call skips only the enable check; with the starting count of 1, a single Enable(false)
// takes it to 0 and makes CanHandle false.
bool GameEngine::HardwareExit::Handle(bool force) {
  if (mbInProgress || !IsRequested()) return false;
  if (!force && !CanHandle()) return false;
  mbInProgress = true;
  if (!IsHandled()) MarkHandled();
  mbInProgress = false;
  Perform();
  return true;
}

// The platform's reset request (on this platform, a restart).
void GameEngine::HardwareExitReset::Perform() {
  // Cleared first, so later Handle calls return false until a new Request.
  mbRequested = false;
  if (Platform* platform = GetPlatform()) platform->OnHardwareReset();
}

GameEngine::HardwareExitReset* GameEngine::GetHardwareExitReset() { return &gHardwareExitReset; }
GameEngine::HardwareExitPower* GameEngine::GetHardwareExitPower() { return &gHardwareExitPower; }
GameEngine::HardwareExitChannel* GameEngine::GetHardwareExitChannel() { return &gHardwareExitChannel; }
GameEngine::HardwareExitDataScreen* GameEngine::GetHardwareExitDataScreen() { return &gHardwareExitDataScreen; }
GameEngine::HardwareExitManual* GameEngine::GetHardwareExitManual() { return &gHardwareExitManual; }

void GameEngine::HandleHardwareExit(bool force) {
  if (!gHardwareExitReset.Handle(force)) gHardwareExitPower.Handle(force);
}
