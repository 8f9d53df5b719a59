// The draw pipeline: render-instance sort keys (against a Python
// transcription of the key layout), the pass sort (against Python's
// sorted), the drawing protocol of pass lists through a recording effect,
// the parameter-interface application, and instances drawn by a Direct3D
// effect against the headless device's recorder.
#include "EffectTestKit.h"
#include "RenderDeviceTestKit.h"
#include "core/Color.h"
#include "core/LinearHeap.h"
#include "core/Vector.h"
#include "meta/MetaOperation.h"
#include "render/device/FnvHash.h"
#include "render/device/RenderDeviceState.h"
#include "render/device/RenderStatics.h"
#include "render/device/Z7Effect.h"
#include "render/device/Z7EffectBinary.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/device/Z7VertexArray.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace rendertest;
using Lines = std::vector<std::string>;

// ------------------------------------------------------------------ keys and hashes

TEST(RenderInstKeys, MatchThePythonLayout) {
  // Each case holds the key's four inputs plus its depth-inversion flag.
  struct Case {
    int32_t group, layer, index;
    float depth;
    bool invert;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The cases cover clamping: layer ±40000, depth 2000, negative or NaN depth, index 5000000 and
  // index -3. Group 5 and group -1 cover wrapping, since the group is multiplied up to bit 62 and
  // reduced modulo 2^64.
  const std::vector<Case> cases = {
      {1, 0, 0, 0.0f, false},        {1, 0, 0, 0.0f, true},       {0, 40000, 0, 0.0f, false},
      {0, -40000, 0, 0.0f, false},   {2, 0, 0, 2000.0f, false},   {2, 0, 0, -5.0f, false},
      {3, 7, 0, nan, false},         {3, 7, 0, nan, true},        {0, 0, 5000000, 0.0f, false},
      {0, 0, -3, 0.0f, false},       {5, 0, 0, 0.0f, false},      {-1, -1, 1, 1.0f, false},
      {1, 12, 99, 123.456f, false},  {1, 12, 99, 123.456f, true}, {0, 32767, 4194303, 999.9999f, false},
      {2, -32768, 17, 0.001f, true}, {1, 3, 3, 500.0f, false},    {1, 3, 3, 1000.0f, true},
  };
  std::ostringstream input;
  // Nine significant digits round-trip every float, so Python reads back exactly the float32 that
  // MakeSortKey receives.
  input.precision(9);
  for (const Case& c : cases)
    input << c.group << ' ' << c.layer << ' ' << c.index << ' ' << (std::isnan(c.depth) ? std::string("nan") : [&] {
      char b[32];
      std::snprintf(b, sizeof b, "%.9g", double(c.depth));
      return std::string(b);
    }()) << ' ' << int(c.invert) << '\n';
  // The layout as the key's description gives it, single-precision quotient
  // and inversion, scaled in double and truncated.
  const std::string code = R"(import sys
import numpy as np
for line in sys.stdin:
    g, l, i, d, inv = line.split()
    g, l, i, inv = int(g), int(l), int(i), int(inv)
    d = np.float32(float(d))
    if not d > 0: d = np.float32(0)
    if d > 1000: d = np.float32(1000)
    d = np.float32(d / np.float32(1000))
    if inv: d = np.float32(np.float32(1) - d)
    depth = int(float(d) * 16777215.0)
    l = max(-32768, min(32767, l)) + 32768
    i = max(0, min(4194303, i))
    print((((g * 2**16 + l) * 2**24 + depth) * 2**22 + i) % 2**64)
)";
  // The cases go in on stdin, one key per line comes back, and on a non-zero exit the script's
  // output is shown.
  auto py = testsupport::RunPython({"-c", code}, {}, input.str());
  ASSERT_EQ(py.exitCode, 0) << py.out;
  std::istringstream out(py.out);
  for (const Case& c : cases) {
    uint64_t expected = 0;
    // Keys are read back in case order, so line n answers case n.
    ASSERT_TRUE(out >> expected);
    EXPECT_EQ(Z7RenderInst::MakeSortKey(c.group, c.layer, c.index, c.depth, c.invert), expected)
        << c.group << ' ' << c.layer << ' ' << c.index << ' ' << c.depth << ' ' << c.invert;
  }
  // The anchors, spelled out.
  EXPECT_EQ(Z7RenderInst::MakeSortKey(1, 0, 0, 0.0f, false), 0x6000000000000000ull);
  // Inverting depth 0 gives full depth 0xFFFFFF, which shifted left by 22 adds 0x3FFFFFC00000.
  EXPECT_EQ(Z7RenderInst::MakeSortKey(1, 0, 0, 0.0f, true), 0x60003FFFFFC00000ull);
  // Only the group's low 2 bits survive, so 5 lands on 1.
  EXPECT_EQ(Z7RenderInst::MakeSortKey(5, 0, 0, 0.0f, false), Z7RenderInst::MakeSortKey(1, 0, 0, 0.0f, false));
}

TEST(RenderInstKeys, FnvAnchors) {
  // For each tested word, adding it to a fresh hash gives the same constant xored with that word.
  for (uint32_t w : {0u, 1u, 0xFFFFFFFFu, 0x12345678u}) {
    uint32_t h = FnvHash::Begin();
    FnvHash::AddWord(h, w);
    EXPECT_EQ(h, 0x050C5D1Fu ^ w);
  }
  uint32_t h = FnvHash::Begin(), expected = FnvHash::Begin();
  // 1.0f is 0x3F800000, hashed as its high 16 bits first and then its low 16 bits.
  FnvHash::AddFloat(h, 1.0f);
  FnvHash::AddWord(expected, 0x3F80);
  FnvHash::AddWord(expected, 0x0000);
  EXPECT_EQ(h, expected);
  // A pointer: low half, then high half.
  const void* p = reinterpret_cast<const void*>(uintptr_t(0x1122334455667788ull));
  h = FnvHash::Begin();
  FnvHash::AddPointer(h, p);
  expected = FnvHash::Begin();
  FnvHash::AddWord(expected, 0x55667788u);
  FnvHash::AddWord(expected, 0x11223344u);
  EXPECT_EQ(h, expected);
}

// ------------------------------------------------------------------ a recording effect

// Logs the protocol calls; draws log the instance's sort key. Its
// DrawInstance applies the interfaces the way the Direct3D effect does.
class LogEffect : public Z7Effect {
public:
  LogEffect(std::string name, int passes, Lines& log)
      : Z7Effect(0, 0), mName(std::move(name)), mPasses(passes), mLog(log) {}
  // Both pass counts report the number given at construction.
  int CountPasses() override { return mPasses; }
  int GetPassCount() override { return mPasses; }
  void End() override { mLog.push_back(mName + ".End"); }
  void BeginPass(int pass) override { mLog.push_back(mName + ".Begin " + std::to_string(pass)); }
  void ClosePass() override { mLog.push_back(mName + ".Close"); }
  void BeginParameterBlock(int slot) override { mLog.push_back("block " + std::to_string(slot)); }
  bool IsValid() override { return true; }
  bool SetVector(int parameter, const float* v) override {
    mLog.push_back("vector " + std::to_string(parameter) + " " + Floats(v, 4));
    return true;
  }
  // The interfaces are applied before the draw is logged, so an interface's log line comes just
  // ahead of the draw that caused it.
  void DrawInstance(Z7RenderInst& instance, int) override {
    if (mbApply) ApplyParameterInterfaces(instance, mParameters, mNeeded);
    mLog.push_back(mName + ".Draw " + std::to_string(instance.mSortKey));
  }
  // Values are separated by single spaces with no leading space; {0.5, 0.25, 1, 0.5} gives "0.5
  // 0.25 1 0.5".
  static std::string Floats(const float* v, int n) {
    std::string out;
    char b[32];
    for (int i = 0; i < n; ++i) {
      std::snprintf(b, sizeof b, i ? " %.6g" : "%.6g", double(v[i]));
      out += b;
    }
    return out;
  }

  std::string mName;
  int mPasses;
  Lines& mLog;
  bool mbApply = false;
  Z7EffectParameters mParameters;
  // A bitmask of interface slots the effect uses, where bit n stands for slot n (see the interface
  // test).
  uint32_t mNeeded = 0;
};

// A block that logs its application, with the block it follows.
struct LogBlock : Z7EffectParameterInterface {
  LogBlock(std::string name, uint32_t hash, Lines& log, uint32_t variance = 0) : mName(std::move(name)), mLog(log) {
    mStateHash = hash;
    mVarianceBits = variance;
  }
  // The previous block is cast to LogBlock, so in these tests every block passed in must be a
  // LogBlock or null.
  void ApplyToEffect(Z7Effect&, const Z7EffectParameters&, const Z7EffectParameterInterface* previous) const override {
    const auto* p = static_cast<const LogBlock*>(previous);
    mLog.push_back("apply " + mName + " after " + (p ? p->mName : std::string("none")));
  }
  std::string mName;
  Lines& mLog;
};

class DrawPipelineTest : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    ASSERT_TRUE(Create());
    // The applied-slot record is static, so it is reset so that each test's "after" names start
    // from none.
    Z7Effect::Applied() = Z7Effect::AppliedSlots();
  }
  void TearDown() override {
    // Instances made by Z7RenderInst::Create are destroyed through the frame heap before the
    // device goes down.
    RenderFrameHeap().DestroyObjects();
    RenderDevice::Shutdown();
    RenderDeviceTest::TearDown();
  }
  Z7RenderInst* Inst(uint64_t key, Z7Effect* effect, Z7VertexArray* array = nullptr) {
    Z7RenderInst* inst = Z7RenderInst::Create();
    inst->mSortKey = key;
    inst->mpEffect = effect;
    inst->mpVertexArray = array;
    // Resolving after the effect is set fills empty slots with the null interface.
    inst->ResolveParameterInterfaces();
    return inst;
  }
  // The sort keys of a sorted pass, in order.
  std::vector<uint64_t> Order(int pass) {
    std::vector<uint64_t> keys;
    Z7RenderInst* const* sorted = mLists.GetSorted(pass);
    // An unsorted pass gives a null array, and then no keys are read.
    for (int32_t i = 0; sorted && i < mLists.GetCount(pass); ++i) keys.push_back(sorted[i]->mSortKey);
    return keys;
  }

  Z7RenderPassLists mLists;
  Lines mLog;
};

// ------------------------------------------------------------------ sorting

TEST_F(DrawPipelineTest, StateOrderMatchesPythonSorted) {
  // A fixed seed keeps the 1000 random instances the same on every run.
  std::mt19937 rng(54);
  LogEffect effects[4] = {{"a", 1, mLog}, {"b", 1, mLog}, {"c", 1, mLog}, {"d", 1, mLog}};
  Z7VertexArray arrays[3];
  std::vector<std::unique_ptr<Z7EffectParameterInterface>> blocks;
  // Keys of a narrow spread, and keys over the whole 64 bits: the sort
  // takes another way for each.
  const uint64_t wide[4] = {0, 1, 0x8000000000000005ull, ~0ull};
  for (const bool wideKeys : {false, true}) {
    SCOPED_TRACE(wideKeys ? "wide keys" : "narrow keys");
    mLists.Clear();
    std::ostringstream input;
    // Small spreads so that every field decides some pairs, and equal
    // tuples, which keep their order of addition (as Python's sort does).
    const int n = 1000;
    for (int i = 0; i < n; ++i) {
      Z7RenderInst* inst = Z7RenderInst::Create();
      // Narrow keys take one of four values, 0 to 3 shifted left by 32.
      inst->mSortKey = wideKeys ? wide[rng() % 4] : uint64_t(rng() % 4) << 32;
      inst->mpEffect = &effects[rng() % 4];
      for (int w = 0; w < 3; ++w) inst->mStateBlock.mData[w] = rng() % 2;
      inst->mpVertexArray = &arrays[rng() % 3];
      for (int s = 0; s < 8; ++s) {
        auto block = std::make_unique<Z7EffectParameterInterface>();
        block->mStateHash = rng() % 2;
        inst->mpInterfaces[s] = block.get();
        blocks.push_back(std::move(block));
      }
      // Slots 5 to 7 do not count: equal tuples there would tie.
      inst->mpInterfaces[5]->mStateHash = 0;
      // The row lists the number, key, effect, three state words, array and five hashes, in sort
      // priority. Python sorts on everything after the number, lexicographically and stably.
      input << i << ' ' << inst->mSortKey << ' ' << reinterpret_cast<uintptr_t>(inst->mpEffect);
      for (int w = 0; w < 3; ++w) input << ' ' << uint32_t(inst->mStateBlock.mData[w]);
      input << ' ' << reinterpret_cast<uintptr_t>(inst->mpVertexArray);
      for (int s = 0; s < 5; ++s) input << ' ' << inst->mpInterfaces[s]->mStateHash;
      input << '\n';
      mLists.AddInst(3, inst);
      // mMinVertex carries the instance's number here only so the sorted order can be read back.
      inst->mMinVertex = uint32_t(i); // the instance's number, to read the order back
    }
    mLists.SortPass(3);
    auto py = testsupport::RunPython({"-c",
                                      "import sys\nrows = [list(map(int, l.split())) for l in sys.stdin]\n"
                                      "print(' '.join(str(r[0]) for r in sorted(rows, key=lambda r: r[1:])))\n"},
                                     {}, input.str());
    ASSERT_EQ(py.exitCode, 0);
    std::string ours;
    Z7RenderInst* const* sorted = mLists.GetSorted(3);
    for (int i = 0; i < n; ++i) ours += (i ? " " : "") + std::to_string(sorted[i]->mMinVertex);
    EXPECT_EQ(ours + "\n", py.out);
    // The sorted array ends with the sentinel at position n.
    EXPECT_EQ(sorted[n], &mLists.GetSentinel());
  }
}

TEST_F(DrawPipelineTest, KeyOnlyPassesAndTiesBreakByEffectThenArray) {
  LogEffect low("low", 1, mLog), high("high", 1, mLog);
  // Effects are ranked by address, so the expected order does not depend on stack layout.
  LogEffect* first = std::less<LogEffect*>()(&low, &high) ? &low : &high;
  LogEffect* second = first == &low ? &high : &low;
  // Pass 0 by key even when effects alternate.
  for (uint64_t key : {5, 1, 4, 2, 3}) mLists.AddInst(0, Inst(key, key % 2 ? first : second));
  mLists.SortPass(0);
  EXPECT_EQ(Order(0), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
  // Keys over the whole 64 bits, and equal keys.
  mLists.Clear();
  for (uint64_t key : {~0ull, 0ull, 0x8000000000000000ull, 5ull, 0ull, ~0ull}) mLists.AddInst(0, Inst(key, first));
  mLists.SortPass(0);
  // Keys compare as unsigned: 0x8000000000000000 sorts after 5, and ~0 sorts last.
  EXPECT_EQ(Order(0), (std::vector<uint64_t>{0, 0, 5, 0x8000000000000000ull, ~0ull, ~0ull}));
  // Pass 14 keeps the order of addition unless alpha sort is on.
  for (uint64_t key : {3, 1, 2}) mLists.AddInst(14, Inst(key, first));
  // Pass 14 keeps the order of addition, 3, 1, 2, until automatic alpha sort is on.
  mLists.SortPass(14);
  EXPECT_EQ(Order(14), (std::vector<uint64_t>{3, 1, 2}));
  DeviceState().mbAutomaticAlphaSort = true;
  mLists.SortPass(14);
  EXPECT_EQ(Order(14), (std::vector<uint64_t>{1, 2, 3}));
  DeviceState().mbAutomaticAlphaSort = false;
  // Equal keys in pass 3: by effect, then by vertex array.
  Z7VertexArray arrays[2];
  Z7VertexArray* lowArray = std::less<Z7VertexArray*>()(&arrays[0], &arrays[1]) ? &arrays[0] : &arrays[1];
  Z7VertexArray* highArray = lowArray == &arrays[0] ? &arrays[1] : &arrays[0];
  Z7RenderInst* a = Inst(7, second, lowArray);
  Z7RenderInst* b = Inst(7, first, highArray);
  Z7RenderInst* c = Inst(7, first, lowArray);
  for (Z7RenderInst* i : {a, b, c}) mLists.AddInst(3, i);
  mLists.SortPass(3);
  Z7RenderInst* const* sorted = mLists.GetSorted(3);
  // With equal keys, c and b share the lower-addressed effect, and c's lower array puts it first.
  // a, with the other effect, comes last.
  EXPECT_EQ(sorted[0], c);
  EXPECT_EQ(sorted[1], b);
  EXPECT_EQ(sorted[2], a);
  // Pass 0 holds 6 instances, pass 3 holds 3 and pass 14 holds 3, for 12 in all.
  EXPECT_EQ(mLists.CountInstances(1u << 0 | 1u << 3 | 1u << 14), 12);
  // Twenty of equal key and state, already in order: as added.
  mLists.Clear();
  std::vector<Z7RenderInst*> equal;
  for (int i = 0; i < 20; ++i) {
    equal.push_back(Inst(7, first, lowArray));
    mLists.AddInst(3, equal.back());
  }
  mLists.SortPass(3);
  EXPECT_TRUE(std::equal(equal.begin(), equal.end(), mLists.GetSorted(3)));
  mLists.Clear();
  // Clear leaves every pass empty and unsorted.
  EXPECT_EQ(mLists.CountInstances(0x7FFFFFF), 0);
  EXPECT_EQ(mLists.GetSorted(3), nullptr);
}

// ------------------------------------------------------------------ drawing protocol

TEST_F(DrawPipelineTest, GroupsRunOncePerEffectPass) {
  // A group is drawn once for each pass of its effect, opened with Begin n, closed with Close, and
  // finished by End after its last pass.
  LogEffect two("two", 2, mLog), one("one", 1, mLog);
  for (uint64_t key : {1, 2, 3}) mLists.AddInst(3, Inst(key, &two));
  // An effect-less instance ends the group and is not drawn; the next
  // group starts after it.
  mLists.AddInst(3, Inst(4, nullptr));
  mLists.AddInst(3, Inst(5, &one));
  mLists.AddInst(3, Inst(6, &one));
  mLists.SortPasses(1u << 3);
  // Added after the sort: not drawn.
  mLists.AddInst(3, Inst(0, &one));
  // A non-default state is applied first, so the check after drawing shows that the sentinel
  // restored the default.
  Z7RenderStateBlock other = Z7RenderStateBlock::Default();
  Z7RenderStateBlock::SetField(other, Z7RenderStateBlock::kZEnable, 0);
  Z7RenderStateBlock::Apply(other);
  mLists.DrawPasses(1u << 3);
  EXPECT_EQ(mLog, (Lines{"two.Begin 0", "two.Draw 1", "two.Draw 2", "two.Draw 3", "two.Close", "two.Begin 1",
                         "two.Draw 1", "two.Draw 2", "two.Draw 3", "two.Close", "two.End", "one.Begin 0", "one.Draw 5",
                         "one.Draw 6", "one.Close", "one.End"}));
  // The sentinel put the default render state back.
  EXPECT_EQ(Z7RenderStateBlock::Cached(), Z7RenderStateBlock::Default());
  // An unsorted or empty pass draws nothing.
  mLog.clear();
  mLists.Clear();
  // Pass 4 has instances but was never sorted, and pass 5 is empty; neither logs anything.
  mLists.AddInst(4, Inst(1, &one));
  mLists.DrawPass(4);
  mLists.DrawPass(5);
  EXPECT_TRUE(mLog.empty());
}

// ------------------------------------------------------------------ interfaces

TEST_F(DrawPipelineTest, InterfacesApplyByNeedAndHash) {
  LogEffect e("e", 1, mLog);
  e.mbApply = true;
  // Needed bits follow the slots: 0x1 is slot 0, 0x4 is slot 2 and 0x10 is slot 4. Slot 3, the
  // textures, has bit 0x8, which is not set.
  e.mNeeded = 0x1 | 0x4 | 0x10; // matrices, material, lights; not textures
  LogBlock matrices("m", 11, mLog, 0x10000), material("mat", 5, mLog, 0x40000), textures("tex", 9, mLog);
  LogBlock otherMatrices("m2", 12, mLog);
  Z7RenderInst* a = Z7RenderInst::Create();
  a->mpEffect = &e;
  a->mSortKey = 1;
  a->mpInterfaces[0] = &matrices;
  a->mpInterfaces[2] = &material;
  a->mpInterfaces[3] = &textures;
  // The empty lights slot takes the null interface and adds no variance.
  EXPECT_EQ(a->ResolveParameterInterfaces(),
            Z7RenderStateBlock::GetEffectFeatures(a->mStateBlock) | 0x10000u | 0x40000u);
  EXPECT_EQ(a->mpInterfaces[4], &Z7EffectParameterInterface::NullInterface());
  EXPECT_EQ(Z7EffectParameterInterface::NullInterface().mStateHash, 0u);
  Z7RenderInst* b = Z7RenderInst::Create();
  *b = *a;
  b->mSortKey = 2;
  b->mpInterfaces[0] = &otherMatrices;
  // Both in one pass of a two-pass effect: the shared material goes once
  // per pass, the null lights never, the textures never (not needed).
  LogEffect twoPass("e", 2, mLog);
  twoPass.mbApply = true;
  twoPass.mNeeded = e.mNeeded;
  a->mpEffect = b->mpEffect = &twoPass;
  mLists.AddInst(0, a);
  mLists.AddInst(0, b);
  mLists.SortPass(0);
  mLists.DrawPass(0);
  // b's material has the same hash 5 as a's, so it is not applied again. Each pass starts again
  // from "none", so both passes log the same sequence.
  const Lines perPass = {
      "block 0",          "apply m after none", "block 2", "apply mat after none", "e.Draw 1", "block 0",
      "apply m2 after m", "e.Draw 2",           "e.Close"};
  Lines expected = {"e.Begin 0"};
  expected.insert(expected.end(), perPass.begin(), perPass.end());
  expected.push_back("e.Begin 1");
  expected.insert(expected.end(), perPass.begin(), perPass.end());
  expected.push_back("e.End");
  EXPECT_EQ(mLog, expected);
}

TEST_F(DrawPipelineTest, ColoursGoLinearOnlyInGammaCorrectMode) {
  LogEffect e("e", 1, mLog);
  const Color c(0.5f, 0.25f, 1.0f, 0.5f);
  // Colours are linearised with a 2.2 power only in sRGB mode and only when the last argument is
  // false.
  e.SetColor(7, c, false);
  DeviceState().mbSRGB = true;
  e.SetColor(7, c, false);
  e.SetColor(7, c, true);
  DeviceState().mbSRGB = false;
  e.SetVector3(8, Vector3(1.0f, 2.0f, 3.0f), 4.0f);
  // A null texture sets nothing, returns false and logs nothing.
  EXPECT_FALSE(e.SetTextureIfAny(9, nullptr));
  const std::string linear =
      LogEffect::Floats(std::vector<float>{std::pow(0.5f, 2.2f), std::pow(0.25f, 2.2f), 1.0f, 0.5f}.data(), 4);
  EXPECT_EQ(mLog,
            (Lines{"vector 7 0.5 0.25 1 0.5", "vector 7 " + linear, "vector 7 0.5 0.25 1 0.5", "vector 8 1 2 3 4"}));
}

TEST_F(DrawPipelineTest, BlendModeNames) {
  MetaClassDescription* type = GetMetaClassDescription<BlendMode>();
  BlendMode mode{};
  String text("Alpha Add");
  // Names match exactly; the lowercase "alpha" fails and leaves the value as it was.
  EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOperation_FromString, &text), eMetaOpDone);
  EXPECT_EQ(mode.mVal, RenderDevice::kBlendAlphaAdd);
  text = "Default";
  EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOperation_FromString, &text), eMetaOpDone);
  // "Default" reads as -1.
  EXPECT_EQ(mode.mVal, -1);
  text = "alpha";
  EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOperation_FromString, &text), eMetaOpFailed);
  EXPECT_EQ(mode.mVal, -1);
  EXPECT_TRUE(Logged("MetaOperation_FromString: BlendMode - Enum value \"alpha\" not found!\n"));
  mode.mVal = 9;
  String out;
  EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOperation_ToString, &out), eMetaOpDone);
  EXPECT_EQ(out, "Alpha Subtract");
  // 9 is the last named value, so 10 fails.
  mode.mVal = 10;
  EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOperation_ToString, &out), eMetaOpFailed);
  EXPECT_TRUE(Logged("MetaOperation_Totring: BlendMode - Value \"10\" not found!\n"));
  // "Default" draws as "Normal": blending off.
  Z7RenderStateBlock normal = Z7RenderStateBlock::Default(), byDefault = Z7RenderStateBlock::Default();
  Z7RenderStateBlock::SetBlendMode(normal, RenderDevice::kBlendNormal, false);
  Z7RenderStateBlock::SetBlendMode(byDefault, -1, false);
  EXPECT_EQ(normal, byDefault);
}

// ------------------------------------------------------------------ Direct3D draws

TEST_F(DrawPipelineTest, Direct3DDrawsBindArraysOnlyOnChange) {
  using namespace effecttest;
  Z7EffectBinary binary(0, 0, 0);
  auto pass0 = MakePass(kVS20, kPS20), pass1 = MakePass(kVS20, kPS20);
  // Pass 0 uses stream 0 only, while pass 1's flags 0x3 use streams 0 and 1.
  pass0.mVertexDecl.mStreamFlags = 0x1;
  pass1.mVertexDecl.mStreamFlags = 0x3;
  std::unique_ptr<Z7EffectBinaryDataHlsl_D3D> variant(MakeVariant(0, {pass0, pass1}));
  std::unique_ptr<Z7HlslEffect_D3D> effect(Z7HlslEffect_D3D::Create(*variant, binary));
  ASSERT_TRUE(effect->IsValid());
  Z7VertexBuffer positions, uvs;
  positions.SetAttributeFormat(0, 0, 3, eVTypeFloat);
  // Four positions of three floats, stride 12, and four UV pairs of two floats, stride 8.
  positions.Create(4, 12, Z7VertexBuffer::kPositions, 0);
  uvs.SetAttributeFormat(1, 0, 2, eVTypeFloat);
  uvs.Create(4, 8, Z7VertexBuffer::kTexCoords, 0);
  Z7IndexBuffer indices;
  indices.Create(6, Z7IndexBuffer::kFormat32, 0);
  Z7VertexArray indexed, plain;
  for (Z7VertexArray* a : {&indexed, &plain}) {
    a->SetVertexBuffer(&positions);
    a->SetVertexBuffer(&uvs);
  }
  indexed.SetIndexBuffer(&indices);

  Z7RenderInst* first = Inst(1, effect.get(), &indexed);
  first->AddDraw(d3d::D3DPT_TRIANGLELIST, 0, 2);
  // More than 16 bits of primitives: issued whole.
  first->AddDraw(d3d::D3DPT_TRIANGLESTRIP, 6, 70000);
  // The range 10 to 20 inclusive gives minIndex 10 and a vertex count of 20 - 10 + 1 = 11.
  first->SetVertexRange(10, 20);
  Z7RenderInst* second = Inst(2, effect.get(), &indexed);
  second->AddDraw(d3d::D3DPT_TRIANGLELIST, 3, 1);
  Z7RenderInst* third = Inst(3, effect.get(), &plain);
  third->AddDraw(d3d::D3DPT_TRIANGLEFAN, 9, 4);
  // Added out of order; the key sort draws first, second, then third.
  for (Z7RenderInst* i : {third, first, second}) mLists.AddInst(0, i);
  mLists.SortPass(0);
  ASSERT_TRUE(RenderDevice::BeginScene());
  auto& recorder = d3d::GetRecorder();
  recorder.draws.clear();
  recorder.counts.clear();
  mLists.DrawPass(0);
  RenderDevice::EndScene();

  struct Expect {
    int primitive;
    bool indexed;
    uint32_t start, count, minIndex, vertexCount;
  };
  // first's two draws come out in the reverse of the order they were added. second has no vertex
  // range, so it reports 0 and 0x10000.
  const Expect once[] = {{d3d::D3DPT_TRIANGLESTRIP, true, 6, 70000, 10, 11},
                         {d3d::D3DPT_TRIANGLELIST, true, 0, 2, 10, 11},
                         {d3d::D3DPT_TRIANGLELIST, true, 3, 1, 0, 0x10000},
                         {d3d::D3DPT_TRIANGLEFAN, false, 9, 4, 0, 0}};
  // Four draws per pass times two passes.
  ASSERT_EQ(recorder.draws.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    const Expect& e = once[i % 4];
    const d3d::DrawRecord& r = recorder.draws[i];
    EXPECT_EQ(int(r.primitive), e.primitive) << i;
    EXPECT_EQ(r.indexed, e.indexed) << i;
    EXPECT_EQ(r.start, e.start) << i;
    EXPECT_EQ(r.primitiveCount, e.count) << i;
    if (e.indexed) {
      EXPECT_EQ(r.minIndex, e.minIndex) << i;
      EXPECT_EQ(r.vertexCount, e.vertexCount) << i;
    }
    // The second pass binds both streams.
    EXPECT_EQ(r.streams[1] != nullptr, i >= 4) << i;
  }
  // Bound for the first and the third instance of each pass: the array
  // changes there, and the stream flags change with the pass.
  EXPECT_EQ(recorder.counts["SetVertexDeclaration"], 4u);
  EXPECT_EQ(recorder.counts["SetIndices"], 4u);
  // Pass 0 binds one stream at each of the two array changes, and pass 1 binds two streams at
  // each.
  EXPECT_EQ(recorder.counts["SetStreamSource"], 1u + 1u + 2u + 2u);
  // An instance without a vertex array is skipped, not read through (the
  // assertion speaks in debug builds only).
}

} // namespace
