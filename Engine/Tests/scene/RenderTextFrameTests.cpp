// A text object in a visible scene, end to end: the game window's render
// and text hook set-up in place, one frame of the render driver reaches the
// text's draw on the headless device.
#include "../render/EffectTestKit.h"
#include "RenderScenesKit.h"
#include "app/engine/GameWindow.h"
#include "render/device/Z7EffectBinary.h"
#include "render/objects/Font.h"
#include "render/objects/RenderObjectText.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace scenetest;
using namespace effecttest;

class RenderTextFrameTest : public RenderScenesTest {
protected:
  void SetUp() override {
    RenderScenesTest::SetUp();
    // A font of 256 glyphs 10 wide and 20 high on one page.
    auto* font = new Font;
    font->mHeight = 20.0f;
    for (int c = 0; c < 256; ++c) {
      Font::GlyphInfo g;
      g.mGlyph = TRect<float>{float(c) / 256.0f, float(c + 1) / 256.0f, 0.25f, 0.5f};
      g.mWidth = 10.0f;
      g.mHeight = 20.0f;
      font->mGlyphInfo.Append(g);
    }
    font->mTexturePages.Resize(1);
    mCache.AddCachedObject("frame.font", font)->SetPurgeable(false);
    // The text effect as the effect manager names it: one pass (the text
    // effect has no variants).
    auto* binary = new Z7EffectBinary(eEffect_Text, 0, 0);
    binary->AddData(MakeVariant(0, {MakePass(kVS20, kPS20)}));
    const String name = Z7EffectManager::MakeEffectName(Z7EffectManager::GetEffectName(eEffect_Text), 0, 0) + ".z7fxb";
    mCache.AddCachedObject(name.c_str(), binary)->SetPurgeable(false);
  }
  void TearDown() override {
    mpText.reset();
    GameWindow_WTL::DestroyFrameWindow();
    DisconnectRenderDeviceHooks();
    RenderScenesTest::TearDown();
  }
  // The game's hook set-up; the device still reads the test's preferences.
  void ConnectGameHooks() {
    ConnectRenderDeviceHooks();
    RenderDevice::Hooks().mPreferences = [this] { return mpPrefs; };
  }
  // A scene without after effects, its camera "cam" and the text "Hi" on
  // the agent "caption".
  Scene* OpenTextRoom() {
    Scene* scene = MakeScene("Caption.scene", {"caption"});
    Scene::AgentInfo* info = scene->AddAgentInfoDefault("cam", Set("module_camera.prop"));
    const bool push = true;
    info->mAgentSceneProps.SetKeyValue(Symbol("Camera Push"), &push, true);
    Scene::SetPendingOpen("Caption.scene", "");
    Scene::ProcessRequests();
    scene->mbAfterEffectEnabled = false;
    mpText = std::make_unique<RenderObject_Text>(scene);
    mpText->RenderObjectInterface::SetAgent(AgentNamed("caption"));
    mpText->SetFont(Handle<Font>(String("frame.font")));
    mpText->SetReferenceScreenSize(Vector2(800.0f, 600.0f));
    mpText->SetText("Hi");
    return scene;
  }
  // One frame inside the device's scene, as the render frame runs it; the
  // device calls it made.
  std::vector<std::string> DeviceFrame() {
    plat::d3d9::GetRecorder().calls.clear();
    plat::d3d9::GetRecorder().draws.clear();
    EXPECT_TRUE(RenderDevice::BeginScene());
    Frame();
    RenderDevice::EndScene();
    return plat::d3d9::GetRecorder().calls;
  }

  std::unique_ptr<RenderObject_Text> mpText;
};

TEST_F(RenderTextFrameTest, ATextInAVisibleSceneReachesItsDraw) {
  ASSERT_TRUE(CreateDevice());
  ConnectGameHooks();
  new GameWindow_WTL; // the text draws only while the game window exists
  OpenTextRoom();
  const std::vector<std::string> calls = DeviceFrame();
  // The direct bucket clears the back buffer, then draws the text: two
  // glyphs, two triangles each.
  EXPECT_EQ(mBuckets, (std::vector<std::string>{"D @-1 CD 0,3,14 n1 fin"}));
  const auto clear = std::find(calls.begin(), calls.end(), "Clear T");
  ASSERT_NE(clear, calls.end());
  // (an indexed draw is logged as the device's one draw call)
  EXPECT_NE(std::find(clear, calls.end(), "DrawPrimitive"), calls.end());
  ASSERT_EQ(plat::d3d9::GetRecorder().draws.size(), 1u);
  const plat::d3d9::DrawRecord& draw = plat::d3d9::GetRecorder().draws[0];
  EXPECT_TRUE(draw.indexed);
  EXPECT_EQ(draw.primitiveCount, 4u);
  EXPECT_EQ(draw.renderTarget0, RenderDevice::GetBackBufferSurface());

  // Without the game window the text gathers nothing, and nothing is drawn.
  GameWindow_WTL::DestroyFrameWindow();
  DeviceFrame();
  EXPECT_TRUE(plat::d3d9::GetRecorder().draws.empty());
}

} // namespace
