#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {
class KeyState;
class Process;
} // namespace plat

// The application main's cycles: initialise, run the game body, shut down,
// again while a restart is requested. The process result.
int RunEngineCycles(const char* commandText);
// RunEngineCycles, then the immediate exit; never returns.
[[noreturn]] void ApplicationMain(const char* commandText);
// Flushes the console, stdout and stderr and ends the process at once,
// without static destructors or exit handlers.
[[noreturn]] void ExitImmediately(int code);

// Frames after which the headless game window is closed (0: never): a
// safety cap of a headless run.
void SetHeadlessFrameLimit(uint32_t frames);
uint32_t GetHeadlessFrameLimit();
// The scripted input of a headless run (plat::HeadlessInput), read when the
// game window is made; empty or null: none. A relative path starts at the
// folder the engine was started in (plat::StartFolder), though the file
// layer has moved the working directory by then; messages name it as given.
void SetHeadlessInputPath(const char* path);

// The window and device step of initialisation.
void CreateGameWindowAndDevice();
// The full-contribution table: 512 floats of 1.0.
const float* GetUnitFloatTable();

// Makes the platform object at its initialisation step; CreatePlatform
// unless a test gives its own maker (one with stand-in services).
void SetPlatformFactory(void (*factory)());
// The process whose lock keeps one copy of a game on its user folder; main
// gives its own. Without one (tests) no copy is kept out and
// OwnsUserFolder stays false.
void SetProcess(plat::Process* process);
// Whether this copy holds its user folder's lock, so no other copy can be
// writing there. Where it has no user folder it can use, the lock it holds
// is its data folder's, and there is nothing of a user folder to sweep.
bool OwnsUserFolder();
// Files in the user folder that are not the player's (the settings store's
// where the user folder is the company folder): a start-up sweep leaves
// their temporaries to their own writers, who may be writing them now.
const std::vector<std::string>& OthersFilesInUserFolder();
// Where initialisation reads the safe-start key (SPACE) before the platform
// object exists; the delivered keys (plat::DeliveredKeyState) unless a
// test gives a fake.
void SetSafeStartKeyState(plat::KeyState* keys);
