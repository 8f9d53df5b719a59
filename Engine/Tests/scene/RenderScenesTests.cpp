// The frame render driver on the headless device: the buckets each frame
// renders (stage, target, clears, passes, instances, finish) against the
// stage table, the flag word the render objects receive, the motion-blur
// hold and the camera motion check, and the viewports' gathering and
// rectangles.
#include "../render/FakeAfterEffectNodes.h"
#include "Platform/Time/Clock.h"
#include "RenderScenesKit.h"
#include "core/Timer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace scenetest;

TEST_F(RenderScenesTest, StagesFollowTheTable) {
  ASSERT_TRUE(CreateDevice());
  Scene* scene = OpenDriverRoom();
  // Full effects: the glow is queued, so the stages draw into the table;
  // the flag word asks for passes 0, 1, 3, 8, 9, 14, 16 and 17.
  std::vector<std::string> glow;
  {
    rendertest::FakeAfterEffectNodes nodes;
    EXPECT_EQ(Frame(), (std::vector<std::string>{"1 @23 CD 0 n1 fin", "3 @28 C- 1 n1 fin", "4 @0 C- 3,9,14 n3 fin",
                                                 "7 @6 C- 8,16,17 n3 fin"}));
    glow = nodes.mRendered;
  }
  EXPECT_EQ(Object().mFlags, 0x4009u | 0x2u | 0x30100u | 0x200u);
  EXPECT_EQ(mMarks[1], Color(0.0f, 0.0f, 0.0f, 0.0f));
  const Color background = RenderDevice::GetClearColor();
  EXPECT_EQ(mMarks[2], Color(background.r, background.g, background.b, 1.0f));
  // The glow tree drew into the back buffer.
  EXPECT_EQ(glow, std::vector<std::string>{"29 main"});

  // Sorted alpha with the fog colour, 2D shadows and dim selection in
  // place of the glow.
  scene->mbSortedAlpha = true;
  scene->mFogColor = Color(0.25f, 0.5f, 0.75f, 1.0f);
  scene->mb2DShadowEnabled = true;
  SetDimAmount(0.5f);
  EXPECT_EQ(Frame(), (std::vector<std::string>{"1 @23 CD 0 n1 fin", "3 @28 C- 1 n1 fin", "4 @0 C- 3,9,14 n3 fin",
                                               "5 @22 C- 6,7 n2 fin", "6 @7 C- 19 n1 fin", "7 @6 C- 18 n1 fin"}));
  EXPECT_EQ(Object().mFlags, 0x4009u | 0x2u | 0x80000u | 0x40000u | 0xC0u | 0x200u);
  EXPECT_EQ(mMarks[3], Color(0.25f, 0.5f, 0.75f, 0.0f));
  EXPECT_EQ(mMarks[4], Color(1.0f, 1.0f, 1.0f, 0.0f));
  EXPECT_EQ(mMarks[5], background);
  SetDimAmount(0.0f);
  scene->mbSortedAlpha = false;
  scene->mb2DShadowEnabled = false;

  // Effect quality 1: no post-effects path, nothing queued, so stage 1
  // and 4 draw into the back buffer and stage 3 has nothing to draw.
  Z7EffectManagerTesting::SetQuality(1, 0);
  EXPECT_EQ(Frame(), (std::vector<std::string>{"1 @-1 CD 0 n1 fin", "4 @-1 C- 3,9,14 n3 fin"}));
  EXPECT_EQ(Object().mFlags, 0x4209u);

  // Stage 2 follows the camera's own switch, whatever the feature bit.
  Z7EffectManagerTesting::SetQuality(0, 0);
  SetKey(AgentNamed("cam"), "FX Motion Blur Enabled", true);
  std::vector<std::string> buckets = Frame();
  ASSERT_GE(buckets.size(), 3u);
  EXPECT_EQ(buckets[1], "2 @32 C- 4,5 n0 fin");
}

TEST_F(RenderScenesTest, MultisamplingDrawsStageOneIntoTheMainTarget) {
  ASSERT_TRUE(CreateDevice(4));
  OpenDriverRoom();
  const std::vector<std::string> buckets = Frame();
  ASSERT_FALSE(buckets.empty());
  EXPECT_EQ(buckets[0], "1 @0 CD 0 n1 fin");
}

TEST_F(RenderScenesTest, CartoonTakesThePreviousFramesSwitchAndTheMode) {
  ASSERT_TRUE(CreateDevice());
  Scene* scene = OpenDriverRoom();
  scene->mFXCartoonActive = true;
  Frame(); // the set-up copies the switch for the next frame's word
  const uint32_t cartoonBits = 0x7E00000;
  const struct {
    int mode;
    std::vector<std::string> head, tail;
    uint32_t bits;
  } rows[] = {
      {0, {"0 @19 C- 23 n1 fin"}, {"8 @21 C- 22 n1 fin", "9 @21 -D 21 n1 fin"}, cartoonBits},
      {1, {"0 @19 C- 23 n1 fin"}, {"8 @21 C- 22 n1 fin", "9 @21 -D 21 n1 fin"}, cartoonBits},
      {2, {"0 @19 C- 25 n1 fin", "0 @19 -- 26 n1 fin"}, {}, cartoonBits},
      {3, {}, {}, 0x1000000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("mode " + std::to_string(row.mode));
    Z7EffectManagerTesting::SetQuality(0, row.mode);
    const std::vector<std::string> buckets = Frame();
    EXPECT_EQ(Object().mFlags & 0x7E00000u, row.bits);
    ASSERT_GE(buckets.size(), row.head.size() + row.tail.size());
    EXPECT_EQ(std::vector<std::string>(buckets.begin(), buckets.begin() + long(row.head.size())), row.head);
    EXPECT_EQ(std::vector<std::string>(buckets.end() - long(row.tail.size()), buckets.end()), row.tail);
    // Stage 4 adds pass 24 with cartoon in every mode.
    bool stage4 = false;
    for (const std::string& b : buckets)
      if (b.rfind("4 ", 0) == 0) stage4 = b.find("3,9,14,24 ") != std::string::npos;
    EXPECT_TRUE(stage4);
    if (row.mode == 0) {
      const Color background = RenderDevice::GetClearColor();
      EXPECT_EQ(mMarks[0], Color(background.r, background.g, background.b, 0.5f));
    }
    if (row.mode == 2) {
      EXPECT_EQ(mMarks[0].a, 0.0f);
    }
  }
}

TEST_F(RenderScenesTest, ViewportsFollowTheirSceneAndTheLastFinishes) {
  ASSERT_TRUE(CreateDevice());
  Scene* scene = OpenDriverRoom();
  RenderObject_Viewport first(scene), second(scene), hidden(scene);
  for (RenderObject_Viewport* v : {&first, &second, &hidden}) v->SetCamera("cam");
  first.mViewportSize = second.mViewportSize = Vector2(0.5f, 0.5f);
  second.mViewportOrigin = Vector2(0.5f, 0.5f);
  Agent* box = AgentNamed("box");
  hidden.SetAgent(box);
  box->SetVisible(false); // hides the viewport and the object it would draw
  const std::vector<std::string> buckets = Frame();
  EXPECT_EQ(buckets,
            (std::vector<std::string>{"1 @23 CD 0 n0", "1 @23 CD 0 n0 vp", "1 @23 CD 0 n0 vp fin", "4 @0 C- 3,9,14 n0",
                                      "4 @0 C- 3,9,14 n0 vp", "4 @0 C- 3,9,14 n0 vp fin", "7 @6 C- 8,16,17 n0",
                                      "7 @6 C- 8,16,17 n0 vp", "7 @6 C- 8,16,17 n0 vp fin"}));
  box->SetVisible(true);
  hidden.SetAgent(nullptr);
  second.SetCamera("nobody"); // no such agent: gathers nothing
  mBuckets.clear();
  EXPECT_TRUE(RenderScenes());
  EXPECT_EQ(Object().mViewportFlags, Object().mFlags);
  EXPECT_EQ(first.mPassLists.GetCount(0), 1);
  EXPECT_EQ(second.mPassLists.GetCount(0), 0);
  // Glow passes come from the scene's own lists, also for a viewport.
  EXPECT_EQ(mBuckets.back(), "7 @6 C- 8,16,17 n3 vp fin");
  for (Scene* s = Scene::GetFirstOpenScene(); s; s = s->GetNextOpenScene()) s->ClearRenderPassLists();
  RenderFrameHeap().DestroyObjects();
  EXPECT_EQ(first.mPassLists.GetCount(0), 0);
}

TEST_F(RenderScenesTest, DirectScenesAndNoDevice) {
  ASSERT_TRUE(CreateDevice());
  Scene* scene = OpenDriverRoom();
  scene->mbAfterEffectEnabled = false;
  RenderObject_Viewport view(scene);
  view.SetCamera("cam");
  // Without after effects only passes 0, 3 and 14, into the back buffer;
  // the first scene clears colour and depth, its viewport colour.
  EXPECT_EQ(Frame(), (std::vector<std::string>{"D @-1 CD 0,3,14 n3 fin", "D @-1 CD 0,3,14 n3 vp fin"}));
  EXPECT_EQ(Object().mFlags, 0x420Bu);

  // Behind a scene drawn through the stages nothing clears depth.
  Scene* front = MakeScene("Front.scene", {});
  Scene::AddPendingAdd("Front.scene", "");
  Scene::ProcessRequests();
  front->mbAfterEffectEnabled = true;
  std::vector<std::string> buckets = Frame();
  ASSERT_GE(buckets.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(buckets.end() - 2, buckets.end()),
            (std::vector<std::string>{"D @-1 -- 0,3,14 n3 fin", "D @-1 C- 0,3,14 n3 vp fin"}));

  // No device: every scene is skipped, and the frame still succeeds.
  RenderDeviceTesting::ResetState();
  EXPECT_TRUE(Frame().empty());
}

TEST_F(RenderScenesTest, MotionBlurHoldsForTenFramesAfterACut) {
  ASSERT_TRUE(CreateDevice());
  OpenDriverRoom();
  // The template's thresholds stay on: the cut itself must not count as a
  // turn in the frame after it.
  ASSERT_TRUE(CameraOf("cam")->GetFXMotionBlurRotationThresholdEnabled());
  SetKey(AgentNamed("cam"), "FX Motion Blur Enabled", true);
  for (int frame = 1; frame <= 12; ++frame) {
    Frame();
    EXPECT_EQ(GetRenderScenesState().mMotionBlurHold, std::max(0, 11 - frame)) << frame;
    // Feature bit 0x200 (passes 4 and 5) is back from the eleventh frame.
    EXPECT_EQ((Object().mFlags & 0x30u) != 0, frame >= 11) << frame;
  }
  // The delay switch holds it again and is written back false.
  SetKey(AgentNamed("cam"), "FX Delay Motion Blur", true);
  EXPECT_FALSE(CheckViewCameraMotion());
  PropertySet::FlushPendingCallbacks();
  bool delay = true;
  AgentNamed("cam")->GetAgentProps().GetObject()->GetKeyValue<bool>(Symbol("FX Delay Motion Blur"), delay, 1);
  EXPECT_FALSE(delay);
  EXPECT_TRUE(CheckViewCameraMotion());
}

TEST_F(RenderScenesTest, CameraMotionThresholds) {
  plat::SteppedClockSource clock;
  plat::SetClockSource(&clock);
  FrameClock::ResetForTesting();
  OpenDriverRoom();
  Agent* cam = AgentNamed("cam");
  Node* node = cam->GetNode();
  // One frame of 1/30 s (the clamp keeps 33 ms).
  auto step = [&clock] {
    clock.Advance(33);
    FrameClock::Update();
  };
  step();
  EXPECT_FALSE(CheckViewCameraMotion()); // a new camera
  EXPECT_TRUE(CheckViewCameraMotion());

  SetKey(cam, "FX Motion Blur Movement Threshold Enabled", true);
  SetKey(cam, "FX Motion Blur Movement Threshold", 1.0f);
  node->SetLocalPosition(Vector3(0.5f, 0.0f, 0.0f));
  EXPECT_TRUE(CheckViewCameraMotion());
  node->SetLocalPosition(Vector3(2.0f, 0.0f, 0.0f));
  EXPECT_FALSE(CheckViewCameraMotion());
  SetKey(cam, "FX Motion Blur Movement Threshold Enabled", false);

  // A turn per 1/30 s against 1 - cos(threshold); 200 degrees acts as 180
  // and a negative threshold as its absolute value.
  SetKey(cam, "FX Motion Blur Rotation Threshold Enabled", true);
  const struct {
    float threshold, turn;
    bool still;
  } rows[] = {{10.0f, 5.0f, true},   {10.0f, 20.0f, false},   {-10.0f, 5.0f, true}, {-10.0f, 20.0f, false},
              {200.0f, 80.0f, true}, {200.0f, 100.0f, false}, {360.0f, 80.0f, true}};
  float heading = 0.0f;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.threshold) + " " + std::to_string(row.turn));
    SetKey(cam, "FX Motion Blur Rotation Threshold", row.threshold);
    CheckViewCameraMotion(); // remembers the current direction
    heading += row.turn;
    const float half = heading * 3.14159265f / 360.0f;
    node->SetLocalQuaternion(Quaternion(0.0f, std::sin(half), 0.0f, std::cos(half)));
    step();
    EXPECT_EQ(CheckViewCameraMotion(), row.still);
  }
  plat::SetClockSource(nullptr);
  FrameClock::ResetForTesting();
}

TEST_F(RenderScenesTest, ViewportRectangleFromTheBackBuffer) {
  ASSERT_TRUE(CreateDevice());
  RenderObject_Viewport view(nullptr);
  view.mViewportOrigin = view.mViewportSize = Vector2(0.5f, 0.5f);
  RenderViewport r;
  view.GetViewport(r);
  EXPECT_EQ(std::vector<int32_t>({r.mX, r.mY, r.mWidth, r.mHeight}), (std::vector<int32_t>{400, 300, 400, 300}));
  EXPECT_EQ(r.mMinZ, 0.0f);
  EXPECT_EQ(r.mMaxZ, 1.0f);
  // A letterboxed 2:1 picture in the 800 x 600 back buffer.
  RenderDevice::SetAspectRatio(2.0f);
  RenderDevice::ForceLetterbox();
  view.mViewportOrigin = Vector2(0.0f, 0.0f);
  view.mViewportSize = Vector2(1.0f, 1.0f);
  view.GetViewport(r);
  EXPECT_EQ(std::vector<int32_t>({r.mX, r.mY, r.mWidth, r.mHeight}), (std::vector<int32_t>{0, 100, 800, 400}));
  // The corner is added before the truncation: 100 - 0.6 is pixel 99.
  view.mViewportOrigin = Vector2(-0.0015f, -0.0015f);
  view.GetViewport(r);
  EXPECT_EQ(std::vector<int32_t>({r.mX, r.mY}), (std::vector<int32_t>{-1, 99}));
  view.mbViewportRelative = false;
  view.mViewportOrigin = Vector2(10.9f, 20.2f);
  view.mViewportSize = Vector2(std::nanf(""), 30.7f);
  view.GetViewport(r);
  EXPECT_EQ(std::vector<int32_t>({r.mX, r.mY, r.mWidth, r.mHeight}), (std::vector<int32_t>{10, 20, 0, 30}));
}

} // namespace
