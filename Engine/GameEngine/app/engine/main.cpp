#include "Platform/Debug/FrameTrace.h"
#include "Platform/Files/WorkingDirectory.h"
#include "Platform/Memory/PhysicalMemory.h"
#include "Platform/MessageBox/MessageBox.h"
#include "Platform/Process/Process.h"
#include "Platform/Time/Clock.h"
#include "Platform/Window/AppServices.h"
#include "Platform/Window/HeadlessDisplay.h"
#include "app/GameEngine.h"
#include "app/ProcessState.h"
#include "app/engine/Application.h"
#include "app/engine/EngineScriptFunctions.h"
#include "app/engine/Lifecycle.h"
#include "core/Timer.h"
#include "render/device/RenderDevice.h"
#include "render/device/Z7EffectManager.h"
#include "render/objects/RenderScenes.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMLibs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A headless frame count: 1 .. 2^32 - 1 in decimal digits and nothing else.
bool ParseFrameCount(const char* text, uint32_t& frames) {
  uint64_t value = 0;
  if (!*text) return false;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + uint64_t(*p - '0');
    if (value > UINT32_MAX) return false;
  }
  frames = uint32_t(value);
  return frames > 0;
}

// The frame count an environment variable gives: false, having said why,
// when it is set to anything else; frames stays 0 when it is not set.
bool FrameCountFromEnvironment(const char* name, uint32_t& frames) {
  const char* text = std::getenv(name);
  if (!text || ParseFrameCount(text, frames)) return true;
  std::fprintf(stderr, "%s must be a number of frames from 1 to 4294967295, not \"%s\".\n", name, text);
  return false;
}

// ENGINE_RENDER_TRACE: the device's creation with the effect quality the
// probe chose, the buckets of the first frame that draws any (stage,
// target, clears, passes, instances), and at its shutdown the presents,
// the resets and the Direct3D objects still alive.
void TraceRenderDevice() {
  static uint64_t presents = 0, resets = 0;
  RenderHooks& hooks = RenderDevice::Hooks();
  hooks.mOnCreated = [](int32_t w, int32_t h, bool windowed, bool srgb, uint32_t vs, uint32_t ps, int32_t level) {
    std::fprintf(stderr, "render: device %dx%d %s sRGB %d vs %u ps %u level %d\n", int(w), int(h),
                 windowed ? "windowed" : "fullscreen", srgb ? 1 : 0, unsigned(vs), unsigned(ps), int(level));
    std::fprintf(stderr, "render: effect quality index %d\n", int(Z7EffectManager::GetCurQualityIndex()));
  };
  hooks.mOnReset = [] { ++resets; };
  hooks.mOnSplash = [](const String& name) { std::fprintf(stderr, "render: splash %s\n", name.c_str()); };
  hooks.mOnPresent = [] { ++presents; };
  static uint64_t frames = 0, bucketFrame = 0;
  RenderScenesListener& driver = RenderScenesListeners();
  driver.mOnFrame = [] { ++frames; };
  driver.mOnBucket = [](const RenderBucketReport& r) {
    if (bucketFrame == 0) bucketFrame = frames;
    if (frames != bucketFrame) return;
    std::string passes;
    for (int pass = 0; pass < 32; ++pass)
      if (r.mPasses & (1u << pass)) passes += (passes.empty() ? "" : ",") + std::to_string(pass);
    const char* clears =
        r.mbClearColor ? (r.mbClearDepth ? "colour+depth" : "colour") : (r.mbClearDepth ? "depth" : "none");
    std::string stage = r.mStage == RenderBucketReport::kDirect ? "direct" : "stage " + std::to_string(r.mStage);
    std::string target =
        r.mTargetId == RenderBucketReport::kBackBuffer ? "back buffer" : "target " + std::to_string(r.mTargetId);
    std::fprintf(stderr, "render: bucket %s%s, %s, clear %s, passes %s, %d instances%s\n", stage.c_str(),
                 r.mpViewport ? " (viewport)" : "", target.c_str(), clears, passes.c_str(), int(r.mInstanceCount),
                 r.mbFinish ? ", finish" : "");
  };
  hooks.mOnShutdown = [] {
    std::fprintf(stderr, "render: %llu presents, %llu resets, %d live objects\n", (unsigned long long)presents,
                 (unsigned long long)resets, plat::d3d9::Unknown::LiveCount());
  };
}

// ENGINE_HEAP_TRACE=<n>: every n frames, the bytes the process's live
// allocations hold, for the soak test that finds memory a game keeps
// taking while it idles.
uint32_t gHeapTraceFrames = 0;

bool LoopWithHeapTrace() {
  static uint32_t frames = 0;
  const bool more = GameEngine::Loop();
  if (++frames % gHeapTraceFrames == 0)
    std::fprintf(stderr, "heap: frame %u, %llu bytes\n", unsigned(frames),
                 (unsigned long long)plat::LiveAllocatedBytes());
  return more;
}

} // namespace

// The program entry. The engine takes no command-line options: the
// arguments become the command text, which the application main clears
// before the game body runs.
int main(int argc, char** argv) {
  std::string commandText;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandText += ' ';
    commandText += argv[i];
  }

  // Taken before anything can move the working directory (making a disk
  // folder current does, from the start-up on): the paths the environment
  // names are relative to it.
  plat::StartFolder();
  plat::LinuxProcess process;
  const std::string path = process.ExecutablePath();
  // One copy per executable file name; a path without a folder skips it.
  // A copy that finds another running steps aside at once and quietly.
  const size_t slash = path.find_last_of("/\\");
  const std::string executableName = slash == std::string::npos ? std::string() : path.substr(slash + 1);
  if (slash != std::string::npos && process.LockSingleInstance(executableName) == plat::InstanceLock::kHeld) return 0;
  if (!plat::IsDirect3DPresent()) {
    plat::StderrMessageBox().Show("Quillon Games", "Please install Direct3D.\n");
    return 0;
  }

  // A headless run the launcher drives: the frame cap, and time that
  // advances one display refresh per pass, so every run comes out the same.
  uint32_t frames = 0;
  if (!FrameCountFromEnvironment("ENGINE_HEADLESS_FRAMES", frames)) return 1;
  if (frames) {
    SetHeadlessFrameLimit(frames);
    static plat::SteppedClockSource clock;
    plat::SetClockSource(&clock);
    plat::HeadlessDisplay::SetSteppedClock(&clock);
    // The readings taken before this one were the machine's: the cycle
    // timer's baseline, the scripts' stopwatch and the script collector's
    // last pass start again on the stepped clock, and os.clock counts its
    // seconds from here.
    CycleTimer::Calibrate();
    RestartStopwatch();
    ScriptManager::SetPolicyEnvironment(nullptr);
    svm::SetOsClockSource(
        [] { return double(plat::Milliseconds() - plat::SteppedClockSource::kStartMilliseconds) / 1000.0; });
  }
  // Every variable is read before initialisation claims the game's user
  // folder (app/engine/Lifecycle.h, SetProcess): a run that refuses one
  // leaves no trace there.
  if (!FrameCountFromEnvironment("ENGINE_HEAP_TRACE", gHeapTraceFrames)) return 1;
  if (const char* trace = std::getenv("ENGINE_FRAME_TRACE");
      trace && *trace && !plat::frametrace::Open(plat::FromStartFolder(trace).c_str())) {
    std::fprintf(stderr, "ENGINE_FRAME_TRACE: cannot append to \"%s\": %s\n", trace, std::strerror(errno));
    return 1;
  }
  SetProcess(&process);
  SetHeadlessInputPath(std::getenv("ENGINE_HEADLESS_INPUT"));
  if (std::getenv("ENGINE_RENDER_TRACE")) TraceRenderDevice();
  if (gHeapTraceFrames) Application::SetFrameStep(&LoopWithHeapTrace);
  SetExecutablePath(path.c_str());
  ApplicationMain(commandText.c_str());
}
