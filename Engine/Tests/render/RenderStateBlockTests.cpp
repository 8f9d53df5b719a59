// The packed render-state block: its layout, defaults, blend modes, effect
// features, the layout hash, and Apply's difference rule on the device.
#include "RenderDeviceTestKit.h"
#include "support/TestSupport.h"

#include <cstdlib>

using namespace rendertest;
using RS = Z7RenderStateBlock;

namespace {

class RenderStateBlockTest : public RenderDeviceTest {};

// The layout assertions pin each field's word, shift and mask; kSrcBlend at shift 28 with width 4
// ends exactly at bit 32, so kDestBlend must open word 1 at shift 0.
TEST_F(RenderStateBlockTest, LayoutAndDefaults) {
  // 28 + 4 fits word 0; 32 + 4 does not.
  EXPECT_EQ(RS::Layout(RS::kSrcBlend).mWord, 0u);
  EXPECT_EQ(RS::Layout(RS::kSrcBlend).mShift, 28u);
  EXPECT_EQ(RS::Layout(RS::kDestBlend).mWord, 1u);
  EXPECT_EQ(RS::Layout(RS::kDestBlend).mShift, 0u);
  EXPECT_EQ(RS::Layout(RS::kStencilFunc).mWord, 2u);
  EXPECT_EQ(RS::Layout(RS::kStencilWriteMask).mShift, 19u);
  // An 8-bit field at bits 16 to 23 of its word.
  EXPECT_EQ(RS::Layout(RS::kAlphaRef).mMask, 0xFFu << 16);

  // Every row reads its field back out of the packed default block.
  const RS& d = RS::Default();
  const struct {
    int field;
    uint32_t value;
  } defaults[] = {{RS::kMarker, 1},    {RS::kZEnable, 1},           {RS::kZWriteEnable, 0}, {RS::kZFunc, 4},
                  {RS::kCullMode, 2},  {RS::kAlphaBlendEnable, 0},  {RS::kBlendOp, 1},      {RS::kSrcBlend, 2},
                  {RS::kDestBlend, 1}, {RS::kColorWriteEnable, 15}, {RS::kAlphaFunc, 1},    {RS::kBlendOpAlpha, 0}};
  // Streaming the field index into the message names the row that failed.
  for (const auto& c : defaults) EXPECT_EQ(RS::GetField(d, c.field), c.value) << c.field;

  // The sampler word: U and V wrap, filtering on, at the stated bits.
  EXPECT_EQ(Z7SamplerStateBlock::Default().mData, 0x111u);
  // SetField also works on a bare sampler word, starting from zero so only the written bit shows.
  uint32_t word = 0;
  Z7SamplerStateBlock::SetField(word, Z7SamplerStateBlock::kSRGB, 1);
  EXPECT_EQ(word, 1u << 13);
  // 0xFFFF with its 0xF0 bits replaced by those of the zero second word gives 0xFF0F.
  EXPECT_EQ(Z7SamplerStateBlock::Merge(0xFFFFu, 0x0u, 0xF0u), 0xFF0Fu);
}

TEST_F(RenderStateBlockTest, BlendModesAndEffectFeatures) {
  using d3d::D3DBLEND_DESTCOLOR;
  using d3d::D3DBLEND_INVSRCALPHA;
  using d3d::D3DBLEND_INVSRCCOLOR;
  using d3d::D3DBLEND_ONE;
  using d3d::D3DBLEND_SRCALPHA;
  using d3d::D3DBLEND_ZERO;
  // The columns are alpha-test enable, alpha-blend enable, blend op, source and destination
  // factors, alpha function, alpha reference and effect features.
  const struct {
    int mode;
    bool hasAlpha;
    uint32_t test, blend, op, src, dest, func, ref, features;
  } cases[] = {
      // Unchanged fields keep the default (blend op 1, one/zero, func 1, ref 0).
      {RenderDevice::kBlendNormal, false, 0, 0, 1, D3DBLEND_ONE, D3DBLEND_ZERO, 1, 0, 0},
      {RenderDevice::kBlendNormal, true, 0, 1, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, 0, 0x80000},
      {RenderDevice::kBlendAlpha, false, 0, 1, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, 0, 0x80000},
      {RenderDevice::kBlendAlphaAlphaTest, false, 1, 1, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 5, 127, 0x80000},
      {RenderDevice::kBlendAlphaTest, false, 1, 0, 1, D3DBLEND_ONE, D3DBLEND_ZERO, 5, 127, 0x80000},
      {RenderDevice::kBlendAlphaTest, true, 1, 1, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 5, 127, 0x80000},
      {RenderDevice::kBlendInvAlphaTest, false, 1, 0, 1, D3DBLEND_ONE, D3DBLEND_ZERO, 2, 128, 0x80000},
      {RenderDevice::kBlendAdd, false, 0, 1, 1, D3DBLEND_ONE, D3DBLEND_ONE, 1, 0, 0x20000},
      {RenderDevice::kBlendAdd, true, 0, 1, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 1, 0, 0x80000},
      {RenderDevice::kBlendMultiply, false, 0, 1, 1, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 1, 0, 0x20000},
      {RenderDevice::kBlendInvMultiply, false, 0, 1, 1, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 1, 0, 0x20000},
      {RenderDevice::kBlendAlphaSubtract, false, 0, 1, 3, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 1, 0, 0x80000},
      {42, false, 0, 0, 1, D3DBLEND_ONE, D3DBLEND_ZERO, 1, 0, 0},
  };
  // Each case starts from a fresh default block, so fields the mode leaves alone show their
  // defaults, and the unknown mode 42 leaves the whole block at defaults with no features.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.hasAlpha ? " alpha" : ""));
    RS b = RS::Default();
    // hasAlpha turns kBlendNormal into source-alpha blending and changes kBlendAdd's source factor
    // from ONE to SRCALPHA.
    RS::SetBlendMode(b, c.mode, c.hasAlpha);
    EXPECT_EQ((std::vector<uint32_t>{RS::GetField(b, RS::kAlphaTestEnable), RS::GetField(b, RS::kAlphaBlendEnable),
                                     RS::GetField(b, RS::kBlendOp), RS::GetField(b, RS::kSrcBlend),
                                     RS::GetField(b, RS::kDestBlend), RS::GetField(b, RS::kAlphaFunc),
                                     RS::GetField(b, RS::kAlphaRef)}),
              (std::vector<uint32_t>{c.test, c.blend, c.op, c.src, c.dest, c.func, c.ref}));
    EXPECT_EQ(RS::GetEffectFeatures(b), c.features);
  }
}

// Oracles: python3's float32 bits of the depth bias, and its FNV-1 over the
// widths.
TEST_F(RenderStateBlockTest, DepthBiasBitsAndLayoutHash) {
  // Prints the little-endian float32 bits of 9.6e-7 as an unsigned integer.
  auto bias = testsupport::RunPython({"-c", "import struct; print(struct.unpack('<I', struct.pack('<f', 9.6e-7))[0])"});
  ASSERT_EQ(bias.exitCode, 0);
  // A 32-bit FNV-1 loop over 27 field widths: multiply by the FNV prime, mask to 32 bits, then XOR
  // each width.
  auto hash = testsupport::RunPython({"-c",
                                      "h = 0x811c9dc5\n"
                                      "for w in [1,1,1,1,4,2,1,1,4,8,1,3,4,4,4,1,3,4,4,1,3,3,3,3,8,8,8]:\n"
                                      "    h = ((h * 16777619) & 0xFFFFFFFF) ^ w\n"
                                      "print(h)"});
  // Both scripts must succeed before their printed numbers are parsed.
  ASSERT_EQ(hash.exitCode, 0);
  uint32_t h = 0x811c9dc5u;
  // Seeded with the FNV offset basis, HashLayout folds the block's widths into h, so a changed
  // width or field order changes the result.
  RS::HashLayout(h);
  EXPECT_EQ(h, uint32_t(std::strtoul(hash.out.c_str(), nullptr, 10)));

  ASSERT_TRUE(Create());
  RS b = RS::Default();
  // A depth-bias field of 1 must reach the device as the float bits of 9.6e-7.
  RS::SetField(b, RS::kDepthBias, 1);
  d3d::GetRecorder().calls.clear();
  RS::Apply(b);
  uint32_t sent = 0;
  Device()->GetRenderState(d3d::D3DRS_DEPTHBIAS, &sent);
  EXPECT_EQ(sent, uint32_t(std::strtoul(bias.out.c_str(), nullptr, 10)));
}

TEST_F(RenderStateBlockTest, ApplySendsDifferencesOnly) {
  ASSERT_TRUE(Create());
  d3d::GetRecorder().calls.clear();
  // The first apply after a creation sends all 25 states, in order.
  RS::Apply(RS::Default());
  // Each call is recorded as "state value".
  const std::vector<std::string> all = RenderStateCalls();
  EXPECT_EQ(all, (std::vector<std::string>{"7 1",  "23 4", "14 0", "27 0",  "171 1", "19 2",  "20 1",  "168 15", "22 2",
                                           "15 0", "25 1", "24 0", "206 0", "209 0", "207 0", "208 0", "52 0",   "53 1",
                                           "54 1", "55 1", "56 1", "57 0",  "58 0",  "59 0",  "195 0"}));
  // The third frame statistic counts the states sent, 25 here.
  EXPECT_EQ(RenderDevice::GetFrameStats()[2], 25);
  // A second apply sends nothing.
  d3d::GetRecorder().calls.clear();
  // The cached block equals the one applied, so no state differs.
  RS::Apply(RS::Default());
  EXPECT_TRUE(RenderStateCalls().empty());
  // The cull mirror swaps CW and CCW; "none" stays.
  const struct {
    uint32_t cull, mirror;
    const char* sent;
  } culls[] = {{2, 1, "22 3"}, {3, 1, "22 2"}, {1, 1, "22 1"}, {3, 0, "22 3"}};
  // Keeps the final block so the apply after recreation compares against a cleared cache, not
  // against defaults.
  RS last = RS::Default();
  for (const auto& c : culls) {
    RS b = RS::Default();
    RS::SetField(b, RS::kCullMode, c.cull);
    RS::SetField(b, RS::kCullMirror, c.mirror);
    d3d::GetRecorder().calls.clear();
    RS::Apply(b);
    EXPECT_EQ(RenderStateCalls(), (std::vector<std::string>{c.sent})) << c.cull << " " << c.mirror;
    last = b;
  }
  // A reset forgets the cache: everything again.
  ASSERT_TRUE(Create());
  d3d::GetRecorder().calls.clear();
  RS::Apply(last);
  // The last block differs from the default only in cull mode, yet all 25 states go out.
  EXPECT_EQ(RenderStateCalls().size(), 25u);
}

} // namespace
