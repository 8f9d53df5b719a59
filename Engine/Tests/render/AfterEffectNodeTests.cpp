// After-effect tree nodes on the headless device: which target each pass of
// an effect draws into (the draws' bound surface), the ping-pong of a
// double-buffered output, producers drawn once per frame, the input
// switches of the blur passes, and trees that cannot be built.
#include "EffectTestKit.h"
#include "RenderDeviceTestKit.h"
#include "core/LinearHeap.h"
#include "render/device/AfterEffects.h"
#include "render/device/RenderHooks.h"
#include "render/device/RenderPassInfo.h"
#include "render/device/RenderTargetTable.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7RenderTarget.h"
#include "render/objects/AfterEffectNode.h"

#include <span>

using namespace rendertest;
using namespace effecttest;

namespace {

class AfterEffectNodeTest : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    Put<bool>("Windowed", true);
    Put<Vector2>("Window Size", Vector2(64.0f, 32.0f));
    ASSERT_TRUE(Create());
    ASSERT_TRUE(RenderDevice::BeginScene()); // the device draws only inside the scene
    Z7EffectManagerTesting::SetQuality(0, 0);
    ClearAfterEffectList(RenderPassInfo::GetList());
    RenderTargetTable::ClearWrittenFlags();
    InstallAfterEffectNodeHooks();
    d3d::GetRecorder().forward = [this](const char* operation) {
      if (std::string(operation) == "DrawPrimitive") mSwitchesAtDraw.push_back(RenderTargetTable::Substitutions()[0]);
    };
  }
  void TearDown() override {
    d3d::GetRecorder().forward = nullptr;
    RenderDevice::EndScene();
    ClearAfterEffectQueues();
    RenderTargetTable::ReleaseAll();
    for (bool& s : std::span(RenderTargetTable::Substitutions(), RenderTargetTable::kSubstitutionCount)) s = false;
    RenderDevice::Shutdown();
    ClearAfterEffectTrees();
    RenderFrameHeap().DestroyObjects();
    RenderDeviceTest::TearDown();
  }
  // A pass record whose effect has n passes (in each variant the draw may
  // resolve to).
  RenderPassInfo* MakePassInfo(int32_t id, std::vector<int32_t> inputs, int32_t output, int passes, bool flip = true) {
    RenderPassInfo* info = RenderPassInfo::Create(id);
    for (int32_t input : inputs) info->AddInput(input);
    info->AddOutput(output);
    info->mbPingPong = flip;
    auto* binary = new Z7EffectBinary(id, 0, 0);
    for (uint32_t variance : {0u, 0x1000u, 0x2000u, 0x4000u})
      binary->AddData(
          MakeVariant(variance, std::vector<Z7EffectBinaryDataCg::Pass>(size_t(passes), MakePass(kVS20, kPS20))));
    HandleObjectInfo* owner = mCache.AddCachedObject(("fx" + std::to_string(++mMade) + ".z7fxb").c_str(), binary);
    owner->SetPurgeable(false);
    info->mhEffect = Handle<Z7EffectBinary>(owner);
    info->mCachedEffectQuality = Z7EffectManager::GetCurQualityIndex();
    return info;
  }
  // The surface a target draws into.
  static const void* Surface(Z7RenderTarget* target) {
    d3d::Surface* s = nullptr;
    if (!target || !target->mTexture.mpD3DTexture) return nullptr;
    target->mTexture.mpD3DTexture->GetSurfaceLevel(0, &s);
    if (s) s->Release();
    return s;
  }
  // Each draw's target: "back", "primary" or "second" of the entry.
  std::vector<std::string> DrawTargets(const void* primary, const void* second) {
    std::vector<std::string> out;
    for (const auto& draw : d3d::GetRecorder().draws) {
      if (draw.renderTarget0 == RenderDevice::GetBackBufferSurface()) out.push_back("back");
      else if (draw.renderTarget0 == primary) out.push_back("primary");
      else if (draw.renderTarget0 == second) out.push_back("second");
      else out.push_back("other");
    }
    return out;
  }
  // Renders the node, noting the output entry's targets as they are bound.
  std::vector<std::string> RenderAndTrace(AfterEffectNode& node, int32_t out, bool toScreen) {
    RenderTargetTable::EnsureTarget(out);
    d3d::GetRecorder().draws.clear();
    d3d::GetRecorder().calls.clear();
    mSwitchesAtDraw.clear();
    // The second target is given back to the pool after the passes, and the
    // next acquire of its size finds it again: take it now to know it.
    RenderTargetEntry& entry = RenderTargetTable::GetEntry(out);
    Z7RenderTarget* second = Z7RenderTarget::Acquire(entry.mWidth, entry.mHeight, 1);
    Z7RenderTarget::Release(second);
    EXPECT_TRUE(node.Render(toScreen));
    return DrawTargets(Surface(entry.mpTarget), Surface(second));
  }
  int ColourClears() {
    int n = 0;
    for (const std::string& call : d3d::GetRecorder().calls) n += call.rfind("Clear T", 0) == 0;
    return n;
  }

  std::vector<bool> mSwitchesAtDraw;
  int mMade = 0;
};

TEST_F(AfterEffectNodeTest, PassesPingPongAndEndSingleBuffered) {
  const struct {
    int passes;
    bool flip, toScreen;
    std::vector<std::string> targets;
    int clears;
  } cases[] = {
      {1, true, false, {"primary"}, 1},
      {2, true, false, {"second", "primary"}, 2},
      {3, true, false, {"primary", "second", "primary"}, 3},
      // Without flipping (the anti-aliasing) the passes accumulate in one
      // target, cleared only before the first.
      {3, false, false, {"primary", "primary", "primary"}, 1},
      // To the screen: the final pass, or every pass without flipping.
      {2, true, true, {"second", "back"}, 2},
      {2, false, true, {"back", "back"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.passes) + " flip " + std::to_string(c.flip) + " screen " +
                 std::to_string(c.toScreen));
    RenderTargetTable::ClearWrittenFlags();
    RenderPassInfo* info = MakePassInfo(33, {0}, 2, c.passes, c.flip);
    ASSERT_EQ(info->GetPassCount(), c.passes);
    AfterEffectNode node(info);
    ASSERT_TRUE(node.Build());
    EXPECT_EQ(RenderAndTrace(node, 2, c.toScreen), c.targets);
    EXPECT_EQ(ColourClears(), c.clears);
    const RenderTargetEntry& entry = RenderTargetTable::GetEntry(2);
    EXPECT_EQ(entry.mpSecond, nullptr);
    EXPECT_TRUE(entry.mbWritten);
    EXPECT_TRUE(info->HasUsedOutput());
  }
}

TEST_F(AfterEffectNodeTest, ProducersAreBuiltOnceDrawnOnceAndMustExist) {
  // The scene's own layers and 35 need no producer.
  RenderPassInfo* reader = MakePassInfo(66, {0, 23, 35}, 0, 1);
  AfterEffectNode plain(reader);
  ASSERT_TRUE(plain.Build());
  EXPECT_TRUE(plain.mChildren.empty());
  EXPECT_TRUE(plain.WritesTarget0());

  // Two trees read one producer: it draws for the first only.
  RenderPassInfo* producer = MakePassInfo(32, {0, 35}, 1, 1);
  RenderPassInfo* first = MakePassInfo(29, {0, 1}, 0, 1);
  RenderPassInfo* second = MakePassInfo(30, {23, 1}, 3, 1);
  AfterEffectNode a(first), b(second);
  ASSERT_TRUE(a.Build() && b.Build());
  ASSERT_EQ(a.mChildren.size(), 1u);
  EXPECT_EQ(a.mChildren[0]->mpEffect, producer);
  EXPECT_FALSE(b.WritesTarget0());
  d3d::GetRecorder().draws.clear();
  EXPECT_TRUE(a.Render(false));
  EXPECT_TRUE(b.Render(false));
  EXPECT_EQ(d3d::GetRecorder().draws.size(), 3u);

  // A missing producer fails the build; the device's hook then makes no
  // tree.
  RenderPassInfo* orphan = MakePassInfo(45, {0, 9}, 20, 1);
  AfterEffectNode broken(orphan);
  EXPECT_FALSE(broken.Build());
  EXPECT_EQ(RenderDevice::Hooks().mCreateAfterEffectNode(*orphan), nullptr);
  // A chain that loops ends at the depth limit instead of recursing on.
  RenderPassInfo* loop = MakePassInfo(47, {14}, 14, 1);
  AfterEffectNode looped(loop);
  EXPECT_FALSE(looped.Build());
}

TEST_F(AfterEffectNodeTest, TheGlowTreeSetsItsBlurSwitchOnPassZeroOnly) {
  RenderPassInfo* blur = MakePassInfo(32, {0, 35}, 1, 2);
  AfterEffectNode node(blur);
  ASSERT_TRUE(node.Build());
  AfterEffects().mCurrentPass = AfterEffectPass::kGlow;
  RenderAndTrace(node, 1, false);
  EXPECT_EQ(mSwitchesAtDraw, (std::vector<bool>{true, false}));
  // Under another root the switch stays off.
  AfterEffects().mCurrentPass = AfterEffectPass::kDepthOfField;
  RenderTargetTable::ClearWrittenFlags();
  RenderAndTrace(node, 1, false);
  EXPECT_EQ(mSwitchesAtDraw, (std::vector<bool>{false, false}));
}

} // namespace
