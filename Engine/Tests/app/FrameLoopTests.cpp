// The frame loop and the render frame: the order of a frame's steps, the
// render delay and its guards, the post-update call, both frame counters of
// the cache, and the static objects a frame relies on.
#include "AppTestKit.h"
#include "Platform/Audio/Fmod.h"
#include "animation/controller/PlaybackController.h"
#include "app/EngineStatics.h"
#include "app/SteamPlatform.h"
#include "app/SystemMessages.h"
#include "core/Periodic.h"
#include "core/runtime/Callbacks.h"
#include "core/runtime/PerfCounter.h"
#include "render/device/Z7EffectSkinningInterface.h"
#include "render/objects/RenderScenes.h"
#include "resource/ObjCacheMgr.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <tuple>

namespace {

using namespace apptest;
using Step = std::tuple<FrameStage, int, int>;

std::vector<Step>& Trace() {
  static std::vector<Step> trace;
  return trace;
}

constexpr FrameStage L = FrameStage::kLoop;
constexpr FrameStage R = FrameStage::kRenderFrame;

// The render frame's steps 1 to n, then 16 when it ends there.
std::vector<Step> RenderSteps(int last, bool thenSixteen = false) {
  std::vector<Step> out;
  for (int i = 1; i <= last; ++i) out.push_back({R, i, 0});
  if (thenSixteen) out.push_back({R, 16, 0});
  return out;
}

// A loop pass: the steps before 8, then (with a positive delta) 8.1 to 8.26
// with a drawn render frame inside the last, then 9.1 to 9.3 and 10.
std::vector<Step> LoopSteps(std::vector<int> head, bool positive) {
  std::vector<Step> out;
  for (int step : head) out.push_back({L, step, 0});
  if (positive) {
    for (int sub = 1; sub <= 26; ++sub) out.push_back({L, 8, sub});
    for (const Step& step : RenderSteps(16)) out.push_back(step);
  }
  for (int sub = 1; sub <= 3; ++sub) out.push_back({L, 9, sub});
  out.push_back({L, 10, 0});
  return out;
}

// The frame driver's start shows in the test's call record; the probe
// runs there, where the scenes' render objects run (null: nothing).
void FrameLoopOnRenderScenes(std::function<void()> probe) {
  RenderScenesListeners().mOnFrame = [probe] {
    AppFixture::Note("RenderScenes");
    if (probe) probe();
  };
}

bool Has(const char* name) {
  for (PerfCounter* c = PerfCounter::GetAllCounters().GetHead(); c; c = c->mpNext)
    if (c->mName == name) return true;
  return false;
}

class FrameLoopTest : public ::testing::Test {
protected:
  void SetUp() override {
    ConnectRenderDeviceHooks();
    FrameLoopOnRenderScenes(nullptr);
    SetFrameStepListener([](FrameStage stage, int step, int sub) { Trace().push_back({stage, step, sub}); });
    Trace().clear();
    // Frame 3 applies "Windowed" again; stored as the device starts (full
    // screen), it changes nothing.
    mEngine.Put("Windowed", false);
    // The sound step shows as the library's update in the call record.
    SoundSystemInitialize();
    plat::fmod::standin::SetCallObserver([](const std::string& call) {
      if (call == "System::update") AppFixture::Note(call);
    });
  }
  void TearDown() override {
    plat::fmod::standin::Reset();
    SoundSystemShutdown();
    SetFrameStepListener(nullptr);
    RenderScenesListeners() = RenderScenesListener();
    ScriptManager::DestroyState();
  }
  GameWindow_WTL* MakeWindow() {
    auto* window = new GameWindow_WTL;
    RenderDevice::CreateDevice(window->GetHandle());
    window->Show(true);
    AppFixture::Pump();
    return window;
  }
  // One pass after ms milliseconds; the pass's trace.
  std::vector<Step> Pass(uint32_t ms, bool* result = nullptr) {
    mFixture.Advance(ms);
    Trace().clear();
    const bool more = GameEngine::Loop();
    if (result) *result = more;
    return Trace();
  }
  static int Count(const std::string& call) {
    return int(std::count(AppFixture::Calls().begin(), AppFixture::Calls().end(), call));
  }

  AppFixture mFixture;
  TestEngine mEngine;
};

TEST_F(FrameLoopTest, AFrameRunsItsStepsInOrder) {
  MakeWindow();
  bool more = false;
  // Frame 1: the splash screens; the counter is made on the first call.
  const bool firstCall = !Has("GameEngine::Loop");
  std::vector<int> head = {2, 3, 4, 6, 7};
  if (firstCall) head.insert(head.begin(), 1);
  EXPECT_EQ(Pass(16, &more), LoopSteps(head, true));
  EXPECT_TRUE(more);
  EXPECT_TRUE(Has("GameEngine::Loop"));
  EXPECT_EQ(Pass(16), LoopSteps({2, 3, 4, 7}, true));
  // Frame 3: "Windowed" applied again.
  EXPECT_EQ(Pass(16), LoopSteps({2, 3, 4, 5, 7}, true));
  EXPECT_EQ(Pass(16), LoopSteps({2, 3, 4, 7}, true));

  // The steps' own calls, in order, for one frame; a controller that
  // reached its end shows where the controllers' pass runs.
  AppFixture::Calls().clear();
  Ptr<PlaybackController> ending(new PlaybackController);
  ending->SetFlag(PlaybackController::kEndReached);
  ending->mEndCallbacks.PushBack(
      new Function1<PlaybackController>(+[](PlaybackController*) { AppFixture::Note("PlaybackController end"); }));
  // Skinning rows computed before the frame's end are gone after it.
  ASSERT_NE(SkinningMatrixCache::FindOrCompute(SkinningCacheKey()), nullptr);
  Pass(16);
  EXPECT_TRUE(SkinningMatrixCache::IsEmpty());
  ending = nullptr;
  const std::vector<std::string> expected = {"PlaybackController end", "System::update", "D3D Clear",  "D3D BeginScene",
                                             "RenderScenes",           "D3D EndScene",   "D3D Present"};
  EXPECT_EQ(AppFixture::Calls(), expected);
  // The script step (8.8, between the save-game restore and the older
  // dialogs) made the script state.
  EXPECT_NE(ScriptManager::GetState(), nullptr);
  // The Steam step starts a client asked for in an earlier frame.
  StartSteam();
  EXPECT_FALSE(IsSteamRunning());
  Pass(16);
  EXPECT_TRUE(IsSteamRunning());
  ResetSteamForTesting();
}

// A per-frame object made before the first frame gets its call in it; the
// counters are in the list before any frame.
TEST_F(FrameLoopTest, StaticObjectsExistBeforeTheFirstFrame) {
  EnsureEngineStatics();
  for (const char* name : {"Rendering", "clearZBufferStat", "presentStat"}) EXPECT_TRUE(Has(name)) << name;
  struct Counter : Periodic {
    int calls = 0;
    void PeriodicCall() override { ++calls; }
  } perFrame;
  MakeWindow();
  Pass(0);
  EXPECT_EQ(perFrame.calls, 0);
  Pass(16);
  EXPECT_EQ(perFrame.calls, 1);
  // A system message waits for the end of the frame, whatever the delta.
  static int delivered;
  delivered = 0;
  PendingSystemMessages::Get().Add([] { ++delivered; });
  Pass(0);
  EXPECT_EQ(delivered, 1);
}

TEST_F(FrameLoopTest, TheLoopsEdgeCases) {
  MakeWindow();
  for (int frame = 1; frame <= 3; ++frame) Pass(16);
  // "EnginePostUpdate", once defined, counts its calls in "posts".
  auto posts = [] {
    lua_State* L = ScriptManager::GetState();
    lua_getfield(L, LUA_GLOBALSINDEX, "posts");
    const int n = int(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return n;
  };
  struct Case {
    const char* what;
    std::function<void()> before;
    uint32_t ms;
    bool scripts; // the script step ran
    int posts;    // "EnginePostUpdate" calls so far
    std::vector<std::string> present, absent;
  } cases[] = {
      {"a frame of 0 ms advances controllers and keeps house, nothing else",
       nullptr,
       0,
       false,
       0,
       {},
       {"System::update", "D3D Clear", "D3D Present"}},
      {"a frame longer than 5 s counts as 0", nullptr, 6000, false, 0, {}, {}},
      {"rendering disabled: the world runs, nothing is presented",
       [] { GameEngine::SetRenderEnabled(false); },
       16,
       true,
       0,
       {"System::update"},
       {"D3D Clear", "D3D Present"}},
      {"a pending reset is still carried out",
       [] { RenderDevice::ToggleWindowed(false); },
       16,
       true,
       0,
       {"D3D Reset"},
       {"D3D Clear"}},
      {"the post-update flag without the script function calls nothing",
       [] {
         GameEngine::SetRenderEnabled(true);
         GameEngine::SetDoPostUpdateScriptCall(true);
       },
       16,
       true,
       0,
       {"D3D Present"},
       {}},
      {"with the function it is called",
       [] {
         ASSERT_EQ(luaL_dostring(ScriptManager::GetState(), "function EnginePostUpdate() posts = (posts or 0) + 1 end"),
                   0);
       },
       16,
       true,
       1,
       {},
       {}},
      {"the flag off: not called", [] { GameEngine::SetDoPostUpdateScriptCall(false); }, 16, true, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) c.before();
    AppFixture::Calls().clear();
    // The controllers' pass runs whatever the delta: it deletes the
    // unreferenced.
    new PlaybackController;
    const std::vector<Step> trace = Pass(c.ms);
    EXPECT_EQ(PlaybackController::All().GetCount(), 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), Step{L, 8, 8}), c.scripts ? 1 : 0);
    ASSERT_NE(ScriptManager::GetState(), nullptr);
    EXPECT_EQ(posts(), c.posts);
    for (const std::string& call : c.present) EXPECT_EQ(Count(call), 1) << call;
    for (const std::string& call : c.absent) EXPECT_EQ(Count(call), 0) << call;
  }
  EXPECT_EQ(GameEngine::GetDoPostUpdateScriptCall(), false);
  EXPECT_TRUE(GameEngine::IsRendering());

  // The loop answers false once the window is hidden or gone.
  bool more = true;
  Pass(16, &more);
  EXPECT_TRUE(more);
  GameWindow_PC::Get()->Show(false);
  Pass(16, &more);
  EXPECT_FALSE(more);
  GameWindow_PC::Get()->Show(true);
  AppFixture::Pump();
  Pass(16, &more);
  EXPECT_TRUE(more);
  GameWindow_WTL::DestroyFrameWindow();
  Pass(16, &more);
  EXPECT_FALSE(more);
}

TEST_F(FrameLoopTest, WindowedAbsentOnFrameThreeMeansWindowed) {
  const struct {
    const char* what;
    int stored; // -1: absent
    bool windowed;
  } cases[] = {{"absent", -1, true}, {"false", 0, false}, {"true", 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameClock::ResetForTesting();
    RenderDeviceTesting::ResetState(); // full screen
    plat::d3d9::ResetStandIn();
    mEngine.Prefs()->RemoveKey(Symbol("Windowed"), true);
    if (c.stored >= 0) mEngine.Put("Windowed", c.stored == 1);
    Pass(16);
    Pass(16);
    EXPECT_FALSE(RenderDevice::IsWindowed());
    Pass(16);
    EXPECT_EQ(RenderDevice::IsWindowed(), c.windowed);
  }
}

TEST_F(FrameLoopTest, TheRenderFramesGuards) {
  // No window: nothing drawn, the delay still ends.
  GameEngine::RaiseRenderDelay(0);
  Trace().clear();
  EXPECT_FALSE(GameEngine::RenderFrame());
  EXPECT_EQ(Trace(), RenderSteps(7, true));

  MakeWindow();
  // A delay of 3: three frames skipped, each taking one; the fourth drawn.
  GameEngine::RaiseRenderDelay(3);
  for (int left = 2; left >= 0; --left) {
    Trace().clear();
    AppFixture::Calls().clear();
    EXPECT_FALSE(GameEngine::RenderFrame());
    EXPECT_EQ(Trace(), RenderSteps(5));
    EXPECT_EQ(GameEngine::GetRenderDelay(), left);
    EXPECT_EQ(Count("D3D Clear"), 0);
  }
  EXPECT_TRUE(GameEngine::RenderFrame());

  // Several requesters in one frame: the largest, not the sum.
  GameEngine::RaiseRenderDelay(1);
  GameEngine::RaiseRenderDelay(4);
  GameEngine::RaiseRenderDelay(2);
  EXPECT_EQ(GameEngine::GetRenderDelay(), 4);
  EXPECT_FALSE(GameEngine::IsRendering());
  GameEngine::SetRenderDelay(0);

  // A nested call (a script's "Render" inside the frame) changes nothing.
  bool nested = true;
  FrameLoopOnRenderScenes([&] {
    GameEngine::RaiseRenderDelay(0);
    nested = GameEngine::RenderFrame();
  });
  AppFixture::Calls().clear();
  Trace().clear();
  EXPECT_TRUE(GameEngine::RenderFrame());
  EXPECT_FALSE(nested);
  EXPECT_EQ(Count("D3D Clear"), 1);
  EXPECT_EQ(Count("D3D Present"), 1);
  std::vector<Step> expected = RenderSteps(11);
  for (const Step& step : RenderSteps(6)) expected.push_back(step);
  for (int i = 12; i <= 16; ++i) expected.push_back({R, i, 0});
  EXPECT_EQ(Trace(), expected);

  // A delay raised while drawing: not presented, and the delay ends with
  // the frame.
  FrameLoopOnRenderScenes([] { GameEngine::RaiseRenderDelay(2); });
  AppFixture::Calls().clear();
  EXPECT_FALSE(GameEngine::RenderFrame());
  EXPECT_EQ(Count("D3D EndScene"), 1);
  EXPECT_EQ(Count("D3D Present"), 0);
  EXPECT_EQ(GameEngine::GetRenderDelay(), 0);
}

// The frame number advances once per pass, the cache frame number once per
// drawn frame and per reset present.
TEST_F(FrameLoopTest, BothCacheCounters) {
  MakeWindow();
  const struct {
    const char* what;
    std::function<void()> before;
    uint32_t ms;
    int cacheFrames;
  } cases[] = {
      {"a drawn frame", nullptr, 16, 1},
      {"a frame of 0 ms", nullptr, 0, 0},
      {"a delayed frame", [] { GameEngine::RaiseRenderDelay(1); }, 16, 0},
      {"a reset", [] { RenderDevice::ToggleWindowed(false); }, 16, 1},
      {"rendering disabled", [] { GameEngine::SetRenderEnabled(false); }, 16, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) c.before();
    const int32_t frame = ObjCacheMgr::GetFrameNumber();
    const int32_t cacheFrame = ObjCacheMgr::GetCacheFrameNumber();
    Pass(c.ms);
    EXPECT_EQ(ObjCacheMgr::GetFrameNumber(), frame + 1);
    EXPECT_EQ(ObjCacheMgr::GetCacheFrameNumber(), cacheFrame + c.cacheFrames);
  }
}

// The cache's loading call reads and writes the loop's render delay.
TEST_F(FrameLoopTest, TheCachesLoadingCallRaisesTheRenderDelay) {
  ObjCacheMgr::Hooks().mGetRenderSkipCount = [] { return int(GameEngine::GetRenderDelay()); };
  ObjCacheMgr::Hooks().mSetRenderSkipCount = [](int frames) { GameEngine::SetRenderDelay(frames); };
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  ASSERT_NE(cache, nullptr);
  cache->SetLoadingCall("ShowLoading()");
  EXPECT_EQ(GameEngine::GetRenderDelay(), 4);
  ObjCacheMgr::Hooks().mGetRenderSkipCount = nullptr;
  ObjCacheMgr::Hooks().mSetRenderSkipCount = nullptr;
}

} // namespace
