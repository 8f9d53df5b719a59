#include "app/GameEngine.h"

namespace {
// Constant-initialised: they exist before any code can ask for them.
constinit GameEngine::HardwareExitReset gHardwareExitReset;
constinit GameEngine::HardwareExitPower gHardwareExitPower;
constinit GameEngine::HardwareExitChannel gHardwareExitChannel;
constinit GameEngine::HardwareExitDataScreen gHardwareExitDataScreen;
constinit GameEngine::HardwareExitManual gHardwareExitManual;
} // namespace

GameEngine::HardwareExitReset* GameEngine::GetHardwareExitReset() { return &gHardwareExitReset; }
