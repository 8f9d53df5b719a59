// The frame loop and the render frame: one frame of the whole engine, each
// per-frame service stepped in a fixed order, so later steps see what
// earlier ones did in the same frame (scripts run after input was
// dispatched and before agents, animation and rendering), with the pending
// property-set callbacks flushed at six fixed points.
#include "Platform/Debug/FrameTrace.h"
#include "animation/agents/AnimationManager.h"
#include "animation/agents/Mover.h"
#include "animation/controller/PlaybackController.h"
#include "app/EngineKeys.h"
#include "app/GameEngine.h"
#include "app/SteamPlatform.h"
#include "app/SystemMessages.h"
#include "app/engine/GameWindow.h"
#include "app/input/InputMapper.h"
#include "app/savegame/SaveGame.h"
#include "chore/ChoreInst.h"
#include "core/FrameHooks.h"
#include "core/LinearHeap.h"
#include "core/Periodic.h"
#include "core/Pool.h"
#include "core/Timer.h"
#include "core/runtime/PerfCounter.h"
#include "dialog/legacy/DialogManager.h"
#include "navigation/agents/WalkAnimator.h"
#include "online/SyncFs.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderResources.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/RenderStatics.h"
#include "render/device/Z7EffectManager.h"
#include "render/objects/RenderScenes.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/FileSysBase.h"
#include "scene/Scene.h"
#include "scene/SceneTypes.h"
#include "scene/agent/Agent.h"
#include "scene/modules/Trigger.h"
#include "scene/navcam/NavCam.h"
#include "script/ScriptManager.h"
#include "sound/MoviePlayer.h"
#include "sound/SoundSystem.h"

#include <algorithm>

namespace {

// The loop's state (main thread only).
bool gRenderEnabled = true;
// Frames still to skip drawing. RenderFrame counts it down once per skipped call, and a frame that
// reaches the window sets it back to 0.
int32_t gRenderDelay = 0;
// Nesting depth of RenderFrame. It is 1 only while a frame draws, so a nested call leaves at once.
int32_t gRenderDepth = 0;
// Lets CallPostUpdateScript run the script's post-update function; it is off until
// SetDoPostUpdateScriptCall turns it on.
bool gPostUpdateCall = false;
// Receives (stage, step, sub-step) just before each numbered step, for tracing a frame that stalls
// or crashes. Null means no listener.
FrameStepListener gFrameListener = nullptr;

void Report(FrameStage stage, int step, int subStep = 0) {
  if (gFrameListener) gFrameListener(stage, step, subStep);
}
void LoopStep(int step, int subStep = 0) { Report(FrameStage::kLoop, step, subStep); }
void RenderStep(int step) { Report(FrameStage::kRenderFrame, step); }

// Reports step 8 with its sub-step before flushing, so the flush points are numbered among the
// update sub-steps.
void Flush(int subStep) {
  LoopStep(8, subStep);
  PropertySet::FlushPendingCallbacks();
}

// The profiling counter of the loop, made on its first call.
PerfCounter* gLoopCounter = nullptr;

} // namespace

void SetFrameStepListener(FrameStepListener listener) { gFrameListener = listener; }

// Only ever raises the delay, so a shorter request cannot cut short a longer pending one.
void GameEngine::RaiseRenderDelay(int32_t frames) { gRenderDelay = std::max(gRenderDelay, frames); }
int32_t GameEngine::GetRenderDelay() { return gRenderDelay; }
void GameEngine::SetRenderDelay(int32_t frames) { gRenderDelay = frames; }
void GameEngine::SetRenderEnabled(bool enabled) { gRenderEnabled = enabled; }
// Rendering counts as on only when it is enabled and no delay frames remain.
bool GameEngine::IsRendering() { return gRenderEnabled && gRenderDelay <= 0; }
void GameEngine::SetDoPostUpdateScriptCall(bool on) { gPostUpdateCall = on; }
bool GameEngine::GetDoPostUpdateScriptCall() { return gPostUpdateCall; }

void GameEngine::CallPostUpdateScript() {
  const String& name = EnginePostUpdateFunction();
  // Needs both the flag and a global function of that name; otherwise nothing runs.
  if (gPostUpdateCall && ScriptManager::HasFunction(name)) ScriptManager::CallGlobalFunction(name);
}

bool GameEngine::Loop() {
  // Only the first call reports step 1 and builds the static counter.
  if (!gLoopCounter) {
    LoopStep(1);
    static PerfCounter sCounter("GameEngine::Loop");
    gLoopCounter = &sCounter;
  }
  LoopStep(2);
  // The result is discarded; the call is made every frame for its effect on the timer.
  CycleTimer::GetSecondsPerCycle(); // counts towards the timer's recalibration
  LoopStep(3);
  FrameClock::Update();
  const float delta = FrameClock::GetFrameTime();
  const float unscaledDelta = FrameClock::GetMeasuredFrameTime();
  const uint32_t frame = FrameClock::GetFrameCount();
  plat::frametrace::SetFrame(frame);
  LoopStep(4);
  ObjCacheMgr::AdvanceFrameNumber();
  // The windowed preference is applied once, on frame 3. If the preferences or the key are
  // missing, the window stays windowed.
  if (frame == 3) {
    if (Handle<PropertySet>* handle = GetPreferences()) {
      if (PropertySet* prefs = handle->GetObject()) {
        LoopStep(5);
        bool windowed = true;
        prefs->GetKeyValue<bool>(kRenderPrefWindowed, windowed, 1);
        RenderDevice::OnWindowedChanged(windowed);
      }
    }
  }
  // Frames 0 and 1 show the splash screens.
  if (frame <= 1) {
    LoopStep(6);
    RenderDevice::ShowSplashScreens();
  }
  LoopStep(7);
  // Controllers advance every frame, before the gate below, even when the frame's time is zero.
  PlaybackController::AdvanceAll(delta, unscaledDelta);

  // A frame with zero, negative or NaN time skips every update and the render, but still runs the
  // housekeeping that follows.
  if (delta > 0.0f) { // a NaN is not
    LoopStep(8, 1);
    SoundSystemUpdate();
    Flush(2);
    LoopStep(8, 3);
    InputMapper::ProcessEvents();
    Flush(4);
    LoopStep(8, 5);
    Scene::ProcessRequests();
    LoopStep(8, 6);
    Agent::ProcessPendingSetup();
    LoopStep(8, 7);
    SaveGame::ProcessPendingRestore();
    LoopStep(8, 8);
    // Scripts see this frame's input, scene requests, agent setup and any restored save, because
    // those steps ran first.
    ScriptManager::Update(delta);
    Flush(9);
    LoopStep(8, 10);
    DialogManager::Update();
    Flush(11);
    LoopStep(8, 12);
    ChoreInst::UpdateAll();
    LoopStep(8, 13);
    // Every target but the skeleton poses, which their readers bring up to
    // date.
    AnimationManager::UpdateAll(~AnimationManager::kTargetSkeleton);
    Flush(14);
    LoopStep(8, 15);
    NavCam::PeriodicCall();
    LoopStep(8, 16);
    Mover::UpdateAll(delta);
    LoopStep(8, 17);
    Trigger::UpdateAll();
    LoopStep(8, 18);
    Periodic::CallAll();
    LoopStep(8, 19);
    MoviePlayer::UpdateAll();
    LoopStep(8, 20);
    WalkAnimator::UpdateAll();
    LoopStep(8, 21);
    CallPostUpdateScript();
    Flush(22);
    LoopStep(8, 23);
    if (FileSysBase* fs = FileSysBase::Get()) fs->ProcessCompletedAsyncRequests();
    LoopStep(8, 24);
    SyncFs::Manager::Get().Update();
    LoopStep(8, 25);
    SteamFrameStep();
    LoopStep(8, 26);
    // Its result is ignored; a frame that is skipped or delayed does not change the loop's own
    // result.
    RenderFrame();
  }

  LoopStep(9, 1);
  // Messages, cache, pools and the end-of-frame hook run on every frame, updated or not.
  PendingSystemMessages::Get().Update();
  LoopStep(9, 2);
  if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance()) cache->Update();
  LoopStep(9, 3);
  Pool::TrimAll();
  EndFrameHook();

  LoopStep(10);
  GameWindow* window = GameWindow::GetGameWindow();
  const plat::WindowHandle handle = window ? window->GetHandle() : 0;
  // True only while a game window exists with a nonzero handle that is visible.
  return handle != 0 && plat::IsWindowVisible(handle);
}

// Returns true when the frame was presented, or when a pending device reset was presented. It
// returns false when rendering is disabled, delayed, re-entered, or there is no window.
bool GameEngine::RenderFrame() {
  RenderStep(1);
  RenderDevice::ResetFrameStats();
  RenderStep(2);
  // Hidden scenes build no render objects this frame.
  for (Scene* scene = Scene::GetFirstOpenScene(); scene; scene = scene->GetNextOpenScene())
    if (!scene->IsHidden()) scene->PrepareRenderObjects();
  RenderStep(3);
  if (RenderDevice::IsResetPending()) {
    // The present carries the reset out; nothing is drawn.
    ObjCacheMgr::AdvanceCacheFrameNumber();
    RenderDevice::Present();
    return true;
  }
  RenderStep(4);
  if (!gRenderEnabled) return false;
  RenderStep(5);
  // Example: a delay of 2 makes the next two calls return false, and the third draws.
  if (gRenderDelay > 0) {
    --gRenderDelay;
    return false;
  }
  RenderStep(6);
  // A nested call backs out its increment and draws nothing.
  if (gRenderDepth++ != 0) {
    --gRenderDepth;
    return false;
  }
  bool presented = false;
  RenderStep(7);
  if (GameWindow* window = GameWindow::GetGameWindow()) {
    RenderStep(8);
    RenderDevice::ClearAll();
    RenderStep(9);
    if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance()) cache->ApplyPendingLoadingCall();
    RenderStep(10);
    RenderDevice::BeginScene();
    RenderStep(11);
    Z7EffectManager::FrameUpdate();
    window->BeforeRender();
    RenderScenes();
    RenderStep(12);
    // The overlay is drawn with the default render state, and only when the window viewport can be
    // set.
    if (RenderDevice::SetWindowViewport()) {
      Z7RenderStateBlock::Apply(Z7RenderStateBlock::Default());
      window->DrawOverlay();
      RenderDevice::ResetWindowViewportFlag();
    }
    RenderStep(13);
    ObjCacheMgr::AdvanceCacheFrameNumber();
    RenderDevice::EndScene();
    RenderStep(14);
    // A delay raised while this frame drew skips this present. The delay is then cleared below, so
    // the present is lost only for this frame.
    if (gRenderDelay == 0) {
      RenderDevice::Present();
      window->AfterPresent();
      presented = true;
    }
    RenderStep(15);
    // Per-frame render data is released after the present, and only when a window existed.
    ClearSkinningMatrixCache();
    for (Scene* scene = Scene::GetFirstOpenScene(); scene; scene = scene->GetNextOpenScene())
      scene->ClearRenderPassLists();
    RenderFrameHeap().DestroyObjects();
  }
  RenderStep(16);
  --gRenderDepth;
  gRenderDelay = 0;
  return presented;
}
