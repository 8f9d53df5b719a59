// The render binding area through a real script state: the frame loop's
// switches and delay, quality levels per adapter, screen sizes, display
// modes, the shadow quality and the full-screen picture's refusals.
#include "Platform/Direct3D/D3D9.h"
#include "WindowScriptTestKit.h"
#include "app/GameEngine.h"
#include "app/engine/RenderScriptFunctions.h"
#include "render/device/AfterEffects.h"
#include "render/device/RenderDevice.h"
#include "render/device/Z7Texture.h"
#include "resource/io/FileSysBase.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/AfterEffect.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace apptest;

class RenderFunctions : public WindowScriptTest {
protected:
  void SetUp() override {
    WindowScriptTest::SetUp();
    RegisterRenderScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eRender).mpFirst);
    ConnectRenderDeviceHooks();
  }
  void TearDown() override {
    RenderDevice::Shutdown();
    GameWindow_WTL::DestroyFrameWindow();
    plat::d3d9::SelectProfile("sm3");
    GameEngine::SetRenderDelay(0);
    GameEngine::SetRenderEnabled(true);
    WindowScriptTest::TearDown();
  }
  void StartDevice(const char* profile) {
    plat::d3d9::SelectProfile(profile);
    ASSERT_TRUE(RenderDevice::CreateDevice(GameWindow::GetGameWindow()->GetHandle()));
  }
};

TEST_F(RenderFunctions, ShadowQualityDelayAndRenderingSwitch) {
  // The script's 0..2 is stored turned round; numbers that are no int count
  // as 0.
  const struct {
    const char* argument;
    int32_t stored;
  } shadows[] = {{"-3", 2}, {"1", 1}, {"7", 0}, {"2.9", 0}, {"0/0", 2}, {"1e30", 2}, {"'x'", 2}, {"{}", 2}};
  for (const auto& c : shadows) {
    RenderDevice::SetShadowQuality(-1);
    EXPECT_EQ(Results(std::string("RenderSetFXShadowsRenderingQuality(") + c.argument + ")"), "") << c.argument;
    EXPECT_EQ(RenderDevice::GetShadowQuality(), c.stored) << c.argument;
  }
  // The render delay only grows; rendering waits for it to run out.
  EXPECT_EQ(Results("RenderIsRendering()"), "true");
  EXPECT_EQ(Results("RenderDelay(5)"), "");
  EXPECT_EQ(Results("RenderDelay(3)"), "");
  EXPECT_EQ(GameEngine::GetRenderDelay(), 5);
  EXPECT_EQ(Results("RenderIsRendering()"), "false");
  EXPECT_EQ(Results("RenderDelay(1e30)"), "");
  EXPECT_EQ(GameEngine::GetRenderDelay(), 5);
  GameEngine::SetRenderDelay(0);
  EXPECT_EQ(Results("RenderIsRendering()"), "true");
  EXPECT_EQ(Results("RenderEnable(false)"), "");
  EXPECT_EQ(Results("RenderIsRendering()"), "false");
  EXPECT_EQ(Results("RenderEnable(true)"), "");
  // Render and RenderReset answer their arguments.
  EXPECT_EQ(Results("RenderReset(1, 'a')"), "n:1 s:a");
  for (const char* call :
       {"RenderSetRebootTexture('x')", "ScreenShot('shot')", "RenderLightmaps(true)",
        "RenderSetFXToonRenderingQuality(2)", "RenderSetIphoneEmulation(1)", "ResetShaderEmulation()"})
    EXPECT_EQ(Results(call), "") << call;
  EXPECT_EQ(Results("RenderGetGamma()"), "n:0.5");
  EXPECT_EQ(Results("RenderSetGamma(0.75)"), "");
  EXPECT_EQ(Results("RenderGetGamma()"), "n:0.75");
  EXPECT_EQ(Results("RenderAfterEffectsOnOff(false)"), "");
  EXPECT_FALSE(AfterEffects().mbEnabled);
  EXPECT_EQ(Results("RenderAfterEffectsOnOff(true)"), "");
  EXPECT_EQ(Results("RenderUseLightsRadiusForDistances(true)"), "");
  EXPECT_TRUE(GetUseLightsRadiusForDistances());
  EXPECT_EQ(Errors(), "");
}

// ScreenShot takes no picture, so no name is worth a word: not a plain
// one, not one that could never be a file of the game's folders, and no
// file appears under any of them.
TEST_F(RenderFunctions, ScreenShotWritesAndPrintsNothing) {
  FileSysBase files; // a file system to ask, were a name checked
  testsupport::TempDir folder;
  const std::string inside = folder.Path() + "/shot.bmp";
  for (const std::string& name : {std::string("shot.bmp"), std::string("C:\\shots\\shot.bmp"), inside,
                                  std::string("..\\shot.bmp"), std::string("")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Results("ScreenShot([[" + name + "]])"), "");
    EXPECT_EQ(AllTexts(), std::vector<std::string>{});
  }
  EXPECT_EQ(Results("ScreenShot(5)"), "");
  EXPECT_EQ(AllTexts(), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(RenderFunctions, QualityLevelsFollowThePixelShaders) {
  // Before any device: pixel level 0, an empty table.
  RenderDeviceTesting::ResetState();
  EXPECT_EQ(Results("#RenderGetQualityLevels()"), "n:0");
  MakeWindow();
  const struct {
    const char* profile;
    const char* levels;
  } profiles[] = {{"sm3", "n:1 n:2 n:3 n:4 n:5 n:6 n:7 n:8 n:9"}, {"sm2", "n:1 n:2 n:3 n:4 n:5 n:6"}};
  for (const auto& p : profiles) {
    SCOPED_TRACE(p.profile);
    StartDevice(p.profile);
    EXPECT_EQ(Results("unpack(RenderGetQualityLevels())"), p.levels);
    RenderDevice::Shutdown();
  }
  EXPECT_EQ(Results("RenderSetCurQualityLevel(2)"), "true");
}

TEST_F(RenderFunctions, ScreenSizesAndDisplayModesNeedTheWindow) {
  // No window: no test passes and no size changes.
  EXPECT_EQ(Results("TestResolution(800, 600)"), "false");
  const Vector2 before = RenderDevice::GetWindowSize();
  EXPECT_EQ(Results("RenderSetScreenSize(1024, 768)"), "");
  EXPECT_EQ(RenderDevice::GetWindowSize(), before);
  // No display mode: no result at all.
  plat::d3d9::CurrentProfile().modes.clear();
  EXPECT_EQ(Results("RenderGetDisplayResolutions()"), "");
  plat::d3d9::SelectProfile("sm3");

  MakeWindow();
  StartDevice("sm3");
  EXPECT_EQ(Results("RenderSetScreenSize(1024.7, 768)"), "");
  EXPECT_EQ(RenderDevice::GetWindowSize(), Vector2(1024.0f, 768.0f));
  EXPECT_EQ(RenderDevice::GetFullscreenSize(), Vector2(1024.0f, 768.0f));
  EXPECT_TRUE(RenderDevice::IsResetPending());
  // The next present resets the device; the window's client area follows
  // the new back buffer.
  RenderDevice::Present();
  AppFixture::Pump();
  EXPECT_FALSE(RenderDevice::IsResetPending());
  Rect client;
  GameWindow::GetGameWindow()->GetClientRect(client);
  EXPECT_EQ(client.Width(), 1024);
  EXPECT_EQ(client.Height(), 768);
  const auto& mode = plat::d3d9::CurrentProfile().modes.front();
  EXPECT_EQ(Results("TestResolution(" + std::to_string(mode.Width) + ", " + std::to_string(mode.Height) + ")"), "true");
  EXPECT_EQ(Results("TestResolution(3, 5)"), "false");
  EXPECT_EQ(Point("RenderGetDisplayResolutions()[1]"),
            "n:" + std::to_string(mode.Width) + " n:" + std::to_string(mode.Height) + " nil");
  int32_t w = 0, h = 0;
  RenderDevice::GetBackbufferSize(w, h);
  EXPECT_EQ(Point("RenderGetScreenResolution()"), "n:" + std::to_string(w) + " n:" + std::to_string(h) + " nil");
  EXPECT_EQ(Results("RenderForce_16_by_9_AspectRatio(false)"), "");
  EXPECT_TRUE(RenderDevice::IsLetterboxed());
  EXPECT_EQ(Errors(), "");
}

TEST_F(RenderFunctions, FullscreenTextureIsRefusedInsideASceneAndWithoutTexture) {
  MakeWindow();
  StartDevice("sm3");
  ObjCacheMgr::GetInstance()->AddCachedObject(String("photo.d3dtx"), new Z7Texture);
  auto presents = [] { return plat::d3d9::GetRecorder().counts["Present"]; };
  const uint64_t start = presents();
  // Inside a scene: nothing.
  ASSERT_TRUE(RenderDevice::BeginScene());
  EXPECT_EQ(Results("RenderFullscreenTexture('photo.d3dtx')"), "");
  RenderDevice::EndScene();
  EXPECT_EQ(presents(), start);
  // A texture that is not there: nothing; one that is: one frame.
  EXPECT_EQ(Results("RenderFullscreenTexture('missing.d3dtx')"), "");
  EXPECT_EQ(presents(), start);
  EXPECT_EQ(Results("RenderFullscreenTexture('photo.d3dtx', true)"), "");
  EXPECT_EQ(presents(), start + 1);
  EXPECT_FALSE(RenderDevice::IsInScene());
}

TEST_F(RenderFunctions, AgentSelectableFlagIsTheAfterEffectsOwn) {
  Scene scene;
  scene.SetName("hall");
  Ptr<Agent> agent = Agent::Create("screen", &scene);
  // Without the after effect nothing is made.
  EXPECT_EQ(Results("RenderSetAgentSelectableAE('screen', true)"), "");
  EXPECT_EQ(agent->GetNode()->GetObjData<AfterEffect>(Symbol(), false), nullptr);
  auto* effect = new AfterEffect;
  agent->GetNode()->AddObjData(effect, Symbol());
  EXPECT_EQ(Results("RenderSetAgentSelectableAE('screen', true)"), "");
  EXPECT_TRUE(effect->mSelectable);
  EXPECT_EQ(Results("RenderSetAgentSelectableAE('screen', false)"), "");
  EXPECT_FALSE(effect->mSelectable);
  EXPECT_EQ(Results("RenderSetAgentSelectableAE('nobody', true)"), "");
  Agent::Delete(agent);
}

} // namespace
