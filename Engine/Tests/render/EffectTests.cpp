// The effect system: the catalogue's normalisation, names, quality levels
// and hash (against Engine/Tests/oracles/z7fxb.py, which transcribes the
// tables), the shader-parameter registry, z7fxb files both ways (the
// oracle reads the engine's), the manager and variant cache, and effects
// made on the headless device.
#include "../meta/MetaTestSupport.h"
#include "EffectTestKit.h"
#include "RenderDeviceTestKit.h"
#include "render/device/FnvHash.h"
#include "render/device/RenderDeviceState.h"
#include "render/device/RenderViews.h"
#include "render/device/Z7Effect.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7EffectMatricesInterface.h"
#include "render/device/Z7EffectParameterRegistry.h"
#include "render/device/Z7Texture.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace rendertest;
using namespace effecttest;
using Registry = Z7EffectParameterRegistry;
using testsupport::RunPython;

// ------------------------------------------------------------------ catalogue

TEST(EffectCatalogue, NormalisationAndNames) {
  struct Case {
    int32_t effect, quality;
    uint32_t features, variance, wantFeatures, wantVariance;
    const char* file; // the binary's name for the normalised features, or null
  };
  const Case cases[] = {
      {0, 0, 0x1FF, 0, 0x67, 0, "NormalMap3Lights_SKN_BMP_SCM_SSS_DTL_Q4"},
      {0, 0, 0xDF, 0, 0xD7, 0, "NormalMap3Lights_SKN_BMP_ENV_SCM_DTL_DBMP_Q4"},
      {0, 1, 0xDF, 0, 0xC7, 0, "NormalMap3Lights_SKN_BMP_SCM_DTL_DBMP_Q3"},
      {0, 2, 0xDF, 0, 0xC7, 0, "NormalMap3Lights_SKN_BMP_SCM_DTL_DBMP_Q2"},
      {0, 3, 0xDF, 0, 0x53, 0, "NormalMap3Lights_SKN_BMP_ENV_DTL_Q1"},
      {0, 0, 0x3, 0, 0x3, 0, "NormalMap3Lights_SKN_BMP_Q4"},
      // Fog with alpha fog gains "_A".
      {1, 0, 0, 0x30000, 0, 0xB0000, nullptr},
      // Alpha fog without fog goes.
      {1, 0, 0, 0x20000, 0, 0, nullptr},
      // Effect 0's 0x10 survives at index 0 only.
      {0, 0, 0, 0x10, 0, 0x10, nullptr},
      {0, 1, 0, 0x10, 0, 0, nullptr},
      {0, 3, 0, 0x10, 0, 0, nullptr},
      // 0x20 with 0x2 keeps 0x20 and drops 0x8, 0x10 and 0x80.
      {0, 1, 0xFA, 0, 0x62, 0, nullptr},
      // 0x2 in the variance needs 0x8 and drops 0x4 of the features (also
      // when it goes itself); 0x1 needs 0x4.
      {0, 0, 0x4, 0xA, 0, 0xA, nullptr},
      {0, 0, 0x4, 0x3, 0, 0, nullptr},
      {0, 0, 0x4, 0x5, 0x4, 0x5, nullptr},
      // Index 3 drops 0x4 and 0x80 of the features and 0x2 of the variance.
      {0, 3, 0xC6, 0xA, 0x42, 0x8, nullptr},
      // Masked by the effect's allowed bits.
      {3, 0, 0xFF, 0xFFFFFFFF, 0, 0, "Text_Q4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.effect) + "/" + std::to_string(c.quality) + "/" + std::to_string(c.features));
    uint32_t f = c.features, v = c.variance;
    Z7EffectManager::NormalizeFeatures(c.effect, c.quality, f, v);
    EXPECT_EQ(f, c.wantFeatures);
    EXPECT_EQ(v, c.wantVariance);
    if (c.file) {
      EXPECT_EQ(
          std::string(Z7EffectManager::MakeEffectName(Z7EffectManager::GetEffectName(c.effect), f, c.quality).c_str()),
          c.file);
    }
  }
  EXPECT_EQ(std::string(Z7EffectManager::MakeEffectName("FX_FXAA", 0, 2).c_str()), "FX_FXAA_Q2");
  EXPECT_EQ(std::string(Z7EffectManager::MakeEffectName("X", 0x1FF, 7).c_str()),
            "X_SKN_BMP_ENV_SCM_LGT_SSS_DTL_DBMP_OUT");
  String variance("V");
  Z7EffectManager::AppendVarianceSuffixes(variance, 0x10 | 0x1 | 0x4000 | 0x8000 | 0x80000);
  EXPECT_EQ(std::string(variance.c_str()), "V_VNDL_LQ_LQ_A_AO");
  EXPECT_EQ(std::string(Z7EffectManager::GetTechniqueName(2)), "DefaultTechnique_Medium2");
  EXPECT_EQ(std::string(Z7EffectManager::GetTechniqueName(4)), "Unknown");
  EXPECT_EQ(Z7EffectManager::GetEntry(eEffect_FX_FXAA).mHighestQuality, 2);
  EXPECT_EQ(std::string(Z7EffectManager::GetEffectName(eEffect_DebugMipUsage_Tool)), "DebugMipUsage_Tool");

  // Variance validity: at most one of each group.
  EXPECT_TRUE(Z7EffectManager::IsValidVariance(0, 0, 0, 0x20 | 0x200000 | 0x1000));
  EXPECT_FALSE(Z7EffectManager::IsValidVariance(0, 0, 0, 0x20 | 0x800));
  EXPECT_FALSE(Z7EffectManager::IsValidVariance(0, 0, 0, 0x400000 | 0x800000));
  EXPECT_FALSE(Z7EffectManager::IsValidVariance(0, 0, 0, 0x2000 | 0x4000));
  EXPECT_TRUE(Z7EffectManager::IsNormalizedFeatures(0, 0, 0xD7));
  EXPECT_FALSE(Z7EffectManager::IsNormalizedFeatures(0, 0, 0xDF));
  uint32_t f = 0xD7, v = 0x30000;
  EXPECT_FALSE(Z7EffectManager::NormalizeIfValid(0, 0, f, v)); // the variance gains 0x80000
  v = 0xB0000;
  EXPECT_TRUE(Z7EffectManager::NormalizeIfValid(0, 0, f, v));
  EXPECT_EQ(v, 0xB0000u);
}

TEST(EffectCatalogue, QualityLevelsWithoutBinariesKeepTheIndex) {
  struct Case {
    int32_t level, afterEffects;
  };
  for (const Case c :
       {Case{9, 0}, Case{8, 1}, Case{7, 1}, Case{6, 0}, Case{5, 0}, Case{4, 2}, Case{1, 3}, Case{3, 3}}) {
    Z7EffectManager::SetCurQualityLevel(c.level);
    EXPECT_EQ(Z7EffectManager::GetCurQualityLevel(), c.level);
    EXPECT_EQ(Z7EffectManager::GetAfterEffectQuality(), c.afterEffects);
  }
  // The system is down: no probe passes and the index stays.
  EXPECT_EQ(Z7EffectManager::GetCurQualityIndex(), 0);
  EXPECT_FALSE(Z7EffectManager::GetEffectAtQuality(0, 0xDF, 0).GetHandleObjectInfo());
}

TEST(EffectCatalogue, FnvStepsAndTheCatalogueHash) {
  uint32_t h = FnvHash::Begin();
  FnvHash::AddWord(h, 0x1234);
  EXPECT_EQ(h, 0x050C5D1Fu ^ 0x1234u);
  h = FnvHash::Begin();
  FnvHash::AddWord(h, 2);
  EXPECT_EQ(h, 0x050C5D1Du);
  h = FnvHash::Begin();
  FnvHash::AddFloat(h, 1.0f);
  uint32_t expected = FnvHash::Begin();
  FnvHash::AddWord(expected, 0x3F80);
  FnvHash::AddWord(expected, 0);
  EXPECT_EQ(h, expected);
  // Characters above 0x7F are signed.
  h = 0;
  FnvHash::AddString(h, "\xE9");
  EXPECT_EQ(h, 0xFFFFFFE9u);
  Z7RenderStateBlock::InitLayout();
  auto py = RunPython({"Engine/Tests/oracles/z7fxb.py", "hash"});
  ASSERT_EQ(py.exitCode, 0) << py.out;
  std::ostringstream hex;
  hex << std::hex;
  hex.width(8);
  hex.fill('0');
  hex << Z7EffectManager::ComputeCatalogueHash();
  EXPECT_EQ(hex.str() + "\n", py.out);
}

// ------------------------------------------------------------------ registry

TEST(EffectRegistry, SizesNamesSlotsAndRanges) {
  Registry::Initialize();
  EXPECT_EQ(Registry::GetParameterSize(228, 7), 1344);
  EXPECT_EQ(Registry::GetParameterSize(228, 0), 1056);
  EXPECT_EQ(Registry::GetParameterSize(228, 2), 66 * 16);
  for (int p = 0; p < 9; ++p) EXPECT_EQ(Registry::GetParameterSize(227, p), 128);
  EXPECT_EQ(Registry::GetParameterSize(49, 3), 64);
  EXPECT_EQ(Registry::GetParameterSize(107, 3), 4);
  EXPECT_EQ(Registry::GetRegisterCount(228, 7), 84);
  EXPECT_EQ(Registry::GetRegisterCount(6, 0), 1);
  EXPECT_EQ(GetMaxBonesPerPalette(), 22);
  EXPECT_EQ(GetMaxBonesPerPalette(7), 28);
  EXPECT_EQ(Registry::GetTypeRegisterBytes(Registry::kMatrix), 16);
  EXPECT_EQ(Registry::GetTypeSize(9), 0);

  EXPECT_EQ(Registry::FindParameter("Sampler_sDiffuseMap"), 107);
  EXPECT_EQ(Registry::FindParameter("sDiffuseMap"), 107);
  EXPECT_EQ(Registry::FindParameter("Sampler_sWorldMatrix"), -1);
  EXPECT_EQ(Registry::FindParameter("sWorldViewProjectionMatrixPrev"), -1);
  EXPECT_EQ(Registry::FindParameter("sWorldViewProjectionMatrixPrev "), 56);
  EXPECT_EQ(Registry::FindParameter("sLightDirShadow6ViewMatrix"), 71);
  EXPECT_EQ(Registry::FindParameter("sworldmatrix"), -1);
  EXPECT_EQ(Registry::FindParameter("sSkinningMatrices"), 228);

  for (int i : {165, 166})
    EXPECT_EQ(Registry::GetInterfaceSlots([&] {
                Z7EffectParameters s;
                s.SetBit(i);
                return s;
              }()),
              0u);
  Z7EffectParameters mixed;
  mixed.SetBit(49);
  mixed.SetBit(228);
  mixed.SetBit(118);
  EXPECT_EQ(Registry::GetInterfaceSlots(mixed), 0x83u);
  EXPECT_TRUE(Registry::GetSlotSet(5).Test(72));
  EXPECT_TRUE(Registry::GetSlotSet(0).Test(180));
  EXPECT_TRUE(Registry::GetFXAASet().Test(216));

  // A matrix at register 2 ends at 5, above a vector at 4; slot 2 is unused.
  int32_t registers[Registry::kCount];
  std::fill(std::begin(registers), std::end(registers), -1);
  registers[49] = 2;  // sWorldMatrix, matrix, slot 0
  registers[91] = 4;  // sCameraPosition, vector, slot 0
  registers[107] = 9; // a sampler: no registers
  Registry::Range r = Registry::ComputeRange(registers, 2, Registry::GetSlotSet(0));
  EXPECT_EQ(r.mStart, 2);
  EXPECT_EQ(r.mCount, 4);
  r = Registry::ComputeRange(registers, 2, Registry::GetSlotSet(2));
  EXPECT_EQ(r.mStart, 0);
  EXPECT_EQ(r.mCount, 0);
  registers[228] = 10;
  EXPECT_EQ(Registry::ComputeRange(registers, 2, Registry::GetSlotSet(1)).mCount, 66);
  EXPECT_EQ(Registry::ComputeRange(registers, 7, Registry::GetSlotSet(1)).mCount, 84);
  r = Registry::ComputeRange(registers, 2, Registry::GetSlotSet(3));
  EXPECT_EQ(r.mCount, 0); // slot 3 holds only the sampler here
}

// ------------------------------------------------------------------ with a device

class EffectTest : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    metatest::EnsureIntrinsics();
    GetMetaClassDescription<Z7EffectBinary>();
    GetMetaClassDescription<Z7EffectBinaryDataHlsl_D3D>();
    mpFolder = new DirectoryWin32(diskpath::ToEnginePath(mTemp.Path() + "/"), true);
    mFileSys.AddSearchDirectory(mpFolder, false);
    mFileSys.SetDirectory(FileSysBase::eGameDataDirectory, mpFolder);
  }
  void TearDown() override {
    RenderDevice::Shutdown();
    RenderDeviceTest::TearDown();
    delete mpFolder;
  }
  void StartDevice(const char* profile = "sm3") {
    d3d::SelectProfile(profile);
    ASSERT_TRUE(Create());
    mConsole.Clear();
  }
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(mTemp.Path() + "/" + name, std::ios::binary) << bytes;
  }
  // A binary of effect 0 with the given variants, stored under its name.
  void StoreBinary(const char* name, int32_t quality, std::vector<Z7EffectBinaryDataHlsl_D3D*> variants,
                   int32_t effect = 0, uint32_t features = 0xD7) {
    Z7EffectBinary b(effect, features, quality);
    for (auto* v : variants) b.AddData(v);
    WriteFile(name, WriteBytes(b));
  }
  // The probe's variant: one pass with the given shader versions.
  static Z7EffectBinaryDataHlsl_D3D* ProbeVariant(uint32_t vs, uint32_t ps) {
    return MakeVariant(Z7EffectManager::kProbeVariance, {MakePass(vs, ps)});
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const auto& l : mConsole.Lines()) out.push_back(l.text);
    return out;
  }
  int Count(const std::string& text) {
    const auto lines = Lines();
    return int(std::count(lines.begin(), lines.end(), text));
  }
  // The effect of the only variant of a binary made here.
  Z7HlslEffect_D3D* MakeEffect(Z7EffectBinary& binary, Z7EffectBinaryDataHlsl_D3D* variant) {
    binary.AddData(variant);
    return static_cast<Z7HlslEffect_D3D*>(binary.FindOrCreateEffect(variant->mVariance));
  }

  testsupport::TempDir mTemp;
  FileSysBase mFileSys;
  DirectoryWin32* mpFolder = nullptr;
};

TEST_F(EffectTest, BinariesWrittenByTheEngineReadBackAndTheOracleReadsThem) {
  StartDevice();
  Z7EffectBinary b(eEffect_NormalMap3Lights, 0xD7, 1);
  auto* v = MakeVariant(
      0x10001, {MakePass(kVS20, kPS20, {{49, 0}, {228, 8}}, {{107, 0}, {180, 3}}), MakePass(kVS11, 0, {{55, 4}})});
  v->mPasses[0].mVertexDecl.mStreamFlags = 0x7;
  v->mPasses[0].mNeededInterface = 0x5;
  v->mPasses[0].mParameters.SetBit(49);
  Z7RenderStateBlock::SetField(v->mPasses[1].mStateBlock, Z7RenderStateBlock::kCullMode, 2);
  Z7EffectBinaryDataCg::SamplerState sampler;
  sampler.mParameter = 109;
  sampler.mStateMask.mData = Z7SamplerStateBlock::FieldMask(Z7SamplerStateBlock::kAddressU);
  v->mSamplerState.Append(sampler);
  v->mParameters.SetBit(228);
  b.AddData(v);
  b.AddData(MakeVariant(0, {MakePass(kVS30, kPS30)}));
  b.mStateCrc = 7; // writing stamps the hash
  const std::string bytes = WriteBytes(b);
  EXPECT_EQ(uint32_t(b.mStateCrc), Z7EffectManager::ComputeCatalogueHash());

  Z7EffectBinary back;
  ASSERT_TRUE(ReadBytes(bytes, back));
  EXPECT_EQ(back.mEffectType, 0);
  EXPECT_EQ(uint32_t(back.mEffectFeatures), 0xD7u);
  EXPECT_EQ(back.mEffectTechnique, 1);
  EXPECT_EQ(back.mVersion, 1);
  ASSERT_EQ(back.GetData().GetCount(), 2);
  EXPECT_EQ(WriteBytes(back), bytes);
  // A copy carries compiled data of its own and writes the same file.
  Z7EffectBinary copy(back);
  EXPECT_EQ(copy.GetData().GetCount(), 2);
  EXPECT_NE(copy.GetData().GetHead(), back.GetData().GetHead());
  EXPECT_EQ(WriteBytes(copy), bytes);

  WriteFile("b.z7fxb", bytes);
  auto py = RunPython({"Engine/Tests/oracles/z7fxb.py", "dump", mTemp.Path() + "/b.z7fxb"});
  ASSERT_EQ(py.exitCode, 0) << py.out;
  std::ostringstream header;
  header << "header " << std::hex;
  header.width(8);
  header.fill('0');
  header << Z7EffectManager::ComputeCatalogueHash() << " 1 0 000000d7 1\nentries 2\n";
  EXPECT_EQ(py.out.rfind(header.str(), 0), 0u) << py.out;
  EXPECT_NE(py.out.find("entry Z7EffectBinaryDataHlsl_D3D platform 2 variance 00010001 passes 2"), std::string::npos)
      << py.out;
  EXPECT_NE(py.out.find("vparams [(49, 0), (228, 8)] pparams [(107, 0), (180, 3)]"), std::string::npos);
  EXPECT_NE(py.out.find("streams 7"), std::string::npos);
  EXPECT_NE(py.out.find("needed 5"), std::string::npos);
  EXPECT_NE(py.out.find("sampler 109 "), std::string::npos);
  EXPECT_NE(py.out.find("entry Z7EffectBinaryDataHlsl_D3D platform 2 variance 00000000 passes 1"), std::string::npos);

  // Any stored hash loads; a count of 0 loads an empty binary.
  std::string other = bytes;
  const size_t body = other.size() - (bytes.size() - 0);
  (void)body;
  Z7EffectBinary empty(3, 0, 0);
  const std::string none = WriteBytes(empty);
  Z7EffectBinary readNone;
  ASSERT_TRUE(ReadBytes(none, readNone));
  EXPECT_EQ(readNone.GetData().GetCount(), 0);
  EXPECT_EQ(readNone.FindOrCreateEffect(0), nullptr);
}

TEST_F(EffectTest, UnknownClassesAreSkippedWithOneLine) {
  StartDevice();
  // An entry whose class is unknown, then a valid one: the Cg class (which
  // reflection never makes) is written in place of the first.
  Z7EffectBinary b(eEffect_Text, 0, 0);
  auto* cg = new Z7EffectBinaryDataCg(2);
  cg->mVariance = 5;
  cg->mPasses.Append(MakePass(kVS20, kPS20));
  b.AddData(cg);
  b.AddData(MakeVariant(0, {MakePass(kVS20, kPS20)}));
  std::string bytes = WriteBytes(b);
  // Turn the Cg Symbol into one that names nothing.
  const uint64_t cgHash = Symbol("Z7EffectBinaryDataCg").GetCRC();
  // The last occurrence: the first is the class's entry in the header.
  const size_t at = bytes.rfind(std::string(reinterpret_cast<const char*>(&cgHash), 8));
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0x5A;
  // And a stored hash of anything.
  mConsole.Clear();
  Z7EffectBinary back;
  ASSERT_TRUE(ReadBytes(bytes, back));
  EXPECT_EQ(back.GetData().GetCount(), 1) << testing::PrintToString(Lines());
  EXPECT_EQ(Count("In Effect Text, Unrecognized Z7EffectData ''\n"), 1);
  EXPECT_NE(back.FindOrCreateEffect(0), nullptr);
  // A class that is not compiled data is no better than an unknown one.
  bytes = WriteBytes(b);
  const uint64_t textureHash = Symbol("Z7Texture").GetCRC();
  bytes.replace(bytes.rfind(std::string(reinterpret_cast<const char*>(&cgHash), 8)), 8,
                std::string(reinterpret_cast<const char*>(&textureHash), 8));
  mConsole.Clear();
  Z7EffectBinary third;
  ASSERT_TRUE(ReadBytes(bytes, third));
  EXPECT_EQ(third.GetData().GetCount(), 1);
  EXPECT_EQ(Count("In Effect Text, Unrecognized Z7EffectData ''\n"), 1);
}

TEST_F(EffectTest, TheManagerServesBinariesAndTheirVariantCache) {
  // Variances 0x3 and 0x1 both normalise to 0 for effect 0 at index 1.
  StoreBinary("NormalMap3Lights_SKN_BMP_SCM_DTL_DBMP_Q3.z7fxb", 1,
              {MakeVariant(0, {MakePass(kVS20, kPS20)}), MakeVariant(0xB0000, {MakePass(kVS20, kPS20)})});
  StoreBinary("Text_Q4.z7fxb", 0, {}, eEffect_Text, 0);
  StartDevice();
  // A missing file: one line per request, a null object.
  for (int i = 0; i < 2; ++i) {
    Handle<Z7EffectBinary> h = Z7EffectManager::GetEffectAtQuality(eEffect_Movie, 1, 0);
    EXPECT_EQ(h.GetObject(), nullptr);
  }
  EXPECT_EQ(Count("Failed to load effect Movie_SKN_Q4.z7fxb\n"), 2);
  EXPECT_FALSE(Z7EffectManager::GetEffectAtQuality(eEffect_FX_FXAA, 0, 3).GetHandleObjectInfo());

  mConsole.Clear();
  Handle<Z7EffectBinary> h = Z7EffectManager::GetEffectAtQuality(0, 0xDF, 1);
  Z7EffectBinary* b = h.GetObject();
  ASSERT_NE(b, nullptr) << testing::PrintToString(Lines());
  EXPECT_EQ(Count("Failed to load effect NormalMap3Lights_SKN_BMP_SCM_DTL_DBMP_Q3.z7fxb\n"), 0);
  Z7Effect* first = b->FindOrCreateEffect(0x3);
  Z7Effect* second = b->FindOrCreateEffect(0x1);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(b->GetEffects().GetCount(), 2);
  // The normalised word, once cached, answers every later raw word.
  Z7Effect* normal = b->FindOrCreateEffect(0);
  EXPECT_EQ(b->FindOrCreateEffect(0x201), normal);
  EXPECT_EQ(b->FindOrCreateEffect(0x3), first);
  EXPECT_EQ(b->GetEffects().GetCount(), 3);
  EXPECT_EQ(b->FindOrCreateEffect(0x10000), nullptr); // fog: no variant
  EXPECT_TRUE(normal->IsValid());

  // A device reset drops the effects; the next request makes them again.
  Z7RenderResource::NotifyDeviceLostAll();
  EXPECT_EQ(b->GetEffects().GetCount(), 0);
  EXPECT_EQ(b->GetCacheSize(), 0u);
  Z7Effect* again = b->FindOrCreateEffect(0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(b->GetEffects().GetCount(), 1);

  // A binary without compiled data loads again through its handle.
  Handle<Z7EffectBinary> text = Z7EffectManager::GetEffectAtQuality(eEffect_Text, 0, 0);
  ASSERT_NE(text.GetObject(), nullptr);
  EXPECT_EQ(text.GetObject()->GetData().GetCount(), 0);
  StoreBinary("Text_Q4.z7fxb", 0, {MakeVariant(0, {MakePass(kVS20, kPS20)})}, eEffect_Text, 0);
  Z7RenderResource::NotifyDeviceLostAll();
  ASSERT_NE(text.GetObject(), nullptr);
  EXPECT_EQ(text.GetObject()->GetData().GetCount(), 1);
}

TEST_F(EffectTest, TheQualityProbeSettlesOnWhatTheProfileRuns) {
  // Index 0 needs vs_3_0; indices 1 and 2 run on shader model 2.
  StoreBinary("NormalMap3Lights_SKN_BMP_ENV_SCM_DTL_DBMP_Q4.z7fxb", 0, {ProbeVariant(kVS30, kPS30)});
  StoreBinary("NormalMap3Lights_SKN_BMP_SCM_DTL_DBMP_Q3.z7fxb", 1, {ProbeVariant(kVS30, kPS30)}, 0, 0xC7);
  StoreBinary("NormalMap3Lights_SKN_BMP_SCM_DTL_DBMP_Q2.z7fxb", 2, {ProbeVariant(kVS20, kPS20)}, 0, 0xC7);
  StoreBinary("NormalMap3Lights_SKN_BMP_ENV_DTL_Q1.z7fxb", 3, {ProbeVariant(kVS11, kPS11)}, 0, 0x53);
  // Level 5 on "sm3" starts at index 1 and settles there.
  d3d::SelectProfile("sm3");
  ASSERT_TRUE(Create());
  EXPECT_EQ(Z7EffectManager::GetCurQualityLevel(), 5);
  EXPECT_EQ(Z7EffectManager::GetCurQualityIndex(), 1) << testing::PrintToString(Lines());
  EXPECT_EQ(Z7EffectManager::GetAfterEffectQuality(), 0);
  EXPECT_FALSE(mConsole.Has("Failed to load effect"));
  Z7EffectManager::SetCurQualityLevel(9);
  EXPECT_EQ(Z7EffectManager::GetCurQualityIndex(), 0);
  RenderDevice::Shutdown();
  RenderDeviceTesting::ResetState();

  // On "sm2" index 1's binary needs vs_3_0: the probe falls to index 2.
  d3d::SelectProfile("sm2");
  mConsole.Clear();
  ASSERT_TRUE(Create());
  EXPECT_EQ(Z7EffectManager::GetCurQualityIndex(), 2);
  EXPECT_EQ(Count("Shader compile failed\n"), 2);
  Z7EffectManager::SetCurQualityLevel(9); // index 0 fails too: index 2 stays
  EXPECT_EQ(Z7EffectManager::GetCurQualityIndex(), 2);
  EXPECT_TRUE(Z7EffectManager::IsQualitySupported(3));
  EXPECT_FALSE(Z7EffectManager::IsQualitySupported(1));
}

TEST_F(EffectTest, ShaderCreationRefusalsAndMissingShaders) {
  StartDevice("sm2");
  Z7EffectBinary b(0, 0, 0);
  Z7HlslEffect_D3D* e = MakeEffect(b, MakeVariant(0, {MakePass(kVS30, kPS20)}));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Lines(), std::vector<std::string>{"Shader compile failed\n"});
  EXPECT_EQ(e->GetPassCount(), 0);
  EXPECT_FALSE(e->IsValid());
  EXPECT_EQ(d3d::Unknown::LiveCount() > 0, true);

  mConsole.Clear();
  Z7EffectBinary b2(0, 0, 0);
  Z7HlslEffect_D3D* noPixel = MakeEffect(b2, MakeVariant(0, {MakePass(kVS20, 0)}));
  EXPECT_EQ(Lines(), std::vector<std::string>{"No pixel shader\n"});
  EXPECT_EQ(noPixel->GetPassCount(), 1);
  EXPECT_FALSE(noPixel->IsValid());

  // Bytecode the device must never see: cut before its end token, of an
  // odd length, of the wrong kind or of no known version.
  auto refused = [&](std::vector<uint8_t> bytes) {
    auto* v = MakeVariant(0, {MakePass(kVS20, kPS20)});
    v->mPasses[0].mVertexProgram.SetData(int32_t(bytes.size()), bytes.data());
    Z7EffectBinary own(0, 0, 0);
    mConsole.Clear();
    const uint64_t creations = d3d::GetRecorder().counts["CreateVertexShader"];
    Z7HlslEffect_D3D* effect = MakeEffect(own, v);
    EXPECT_EQ(Count("Shader compile failed\n"), 1);
    EXPECT_FALSE(effect->IsValid());
    EXPECT_EQ(d3d::GetRecorder().counts["CreateVertexShader"], creations);
  };
  refused({0x00, 0x02, 0xFE, 0xFF, 0x01, 0x00, 0x00, 0x02});       // no end token
  refused({0x00, 0x02, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}); // a length of 9
  refused({0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00});       // a pixel shader
  refused({0x00, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00});       // version 1.0
  refused({0x00, 0x04, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00});       // version 4.0
}

TEST_F(EffectTest, ConstantsGoThroughShadowsAndUploadOncePerSlot) {
  StartDevice();
  Z7EffectBinary b(0, 0, 0);
  // Pass 0: the vertex shader reads the world matrix (2-5) and the camera
  // (6); the pixel shader reads only the view matrix (10-13) and a sampler.
  Z7HlslEffect_D3D* e = MakeEffect(b, MakeVariant(0, {MakePass(kVS20, kPS20, {{49, 2}, {91, 6}, {228, 600}, {3, 511}},
                                                               {{51, 10}, {107, 3}, {300, 1}, {108, 16}})}));
  ASSERT_TRUE(e->IsValid());
  // The entries that reach past the shadows or the stages were left out,
  // without a word on the console.
  EXPECT_EQ(Lines(), std::vector<std::string>{});
  const auto& pass = e->GetPasses()[0];
  EXPECT_EQ(pass.mVertexRegisters[228], -1);
  EXPECT_EQ(pass.mVertexRegisters[3], 511);
  EXPECT_EQ(pass.mPixelRegisters[108], -1);
  EXPECT_EQ(pass.mVertexRanges[0].mStart, 2);
  EXPECT_EQ(pass.mVertexRanges[0].mCount, 5);
  EXPECT_EQ(pass.mPixelRanges[0].mStart, 10);
  EXPECT_EQ(pass.mPixelRanges[0].mCount, 4);

  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = float(i + 1);
  EXPECT_FALSE(e->SetMatrix(51, m)); // no current pass
  e->BeginPass(0);
  EXPECT_TRUE(e->SetMatrix(51, m)); // pixel only
  EXPECT_FALSE(e->SetFloat(50, 1.0f));
  EXPECT_TRUE(e->SetFloat(91, 2.5f));
  EXPECT_TRUE(e->SetMatrix(49, m));
  const auto& g = Z7HlslEffect_D3D::Global();
  EXPECT_EQ(g.mPixelShadow[10][0], 1.0f);
  EXPECT_EQ(g.mPixelShadow[13][3], 16.0f);
  EXPECT_EQ(g.mVertexShadow[6][3], 2.5f);
  d3d::GetRecorder().constantUploads.clear();
  e->BeginParameterBlock(0);
  e->EndParameterBlock(0);
  e->BeginParameterBlock(0); // nothing dirty: nothing sent
  e->EndParameterBlock(0);
  const auto& uploads = d3d::GetRecorder().constantUploads;
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_FALSE(uploads[0].pixel);
  EXPECT_EQ(uploads[0].start, 2u);
  EXPECT_EQ(uploads[0].values.size(), 20u);
  EXPECT_EQ(uploads[0].values[0], 1.0f);
  EXPECT_EQ(uploads[0].values[16], 2.5f);
  EXPECT_TRUE(uploads[1].pixel);
  EXPECT_EQ(uploads[1].start, 10u);
  EXPECT_EQ(uploads[1].values, std::vector<float>(m, m + 16));
  // A slot without registers in this pass sends nothing.
  e->SetFloat(91, 1.0f);
  e->BeginParameterBlock(2);
  e->EndParameterBlock(2);
  EXPECT_EQ(uploads.size(), 2u);
  // An array is kept inside the shadow.
  std::vector<float> rows(4 * 8, 7.0f);
  EXPECT_TRUE(e->SetVectorArray(3, 8, rows.data()));
  EXPECT_EQ(g.mVertexShadow[511][0], 7.0f);
  e->ClosePass();
  e->End();
}

TEST_F(EffectTest, FixedFunctionFogFollowsThePass) {
  StartDevice();
  Z7EffectBinary b(0, 0, 0);
  Z7HlslEffect_D3D* e = MakeEffect(b, MakeVariant(0x10000, {MakePass(kVS20, kPS20, {{180, 0}})}));
  const auto& pass = e->GetPasses()[0];
  EXPECT_TRUE(pass.mbFixedFunctionFog);
  EXPECT_TRUE(pass.mParameters.Test(180));
  EXPECT_EQ(pass.mNeededInterface & 0x5u, 0x5u);
  d3d::GetRecorder().calls.clear();
  e->BeginPass(0);
  const float colour[4] = {1.0f, 0.5f, 0.0f, 0.25f};
  EXPECT_TRUE(e->SetVector(180, colour));
  e->ClosePass();
  const auto states = RenderStateCalls();
  EXPECT_EQ(states, (std::vector<std::string>{"28 1", "34 " + std::to_string(0x3FFF7F00u), "28 0"}));
  // Neither shader reads the colour: the setter answers false, and the
  // device's fog colour is set all the same.
  Z7EffectBinary b3(0, 0, 0);
  Z7HlslEffect_D3D* fixedOnly = MakeEffect(b3, MakeVariant(0x10000, {MakePass(kVS20, kPS20)}));
  ASSERT_TRUE(fixedOnly->GetPasses()[0].mbFixedFunctionFog);
  d3d::GetRecorder().calls.clear();
  fixedOnly->BeginPass(0);
  EXPECT_FALSE(fixedOnly->SetVector(180, colour));
  fixedOnly->ClosePass();
  EXPECT_EQ(RenderStateCalls(), (std::vector<std::string>{"28 1", "34 " + std::to_string(0x3FFF7F00u), "28 0"}));
  // A pixel shader that reads the fog colour itself needs no fixed fog.
  Z7EffectBinary b2(0, 0, 0);
  Z7HlslEffect_D3D* own = MakeEffect(b2, MakeVariant(0x10000, {MakePass(kVS20, kPS20, {}, {{180, 0}})}));
  EXPECT_FALSE(own->GetPasses()[0].mbFixedFunctionFog);
}

TEST_F(EffectTest, SamplersAreBoundByDifference) {
  Put<bool>("Windowed", true);
  StartDevice();
  Z7EffectBinary b(0, 0, 0);
  auto* v = MakeVariant(0, {MakePass(kVS20, kPS20, {}, {{107, 0}, {109, 5}})});
  // The effect forces clamp on U for the normal map.
  Z7EffectBinaryDataCg::SamplerState forced;
  forced.mParameter = 109;
  forced.mStateBlock.mData = 0;
  forced.mStateMask.mData = Z7SamplerStateBlock::FieldMask(Z7SamplerStateBlock::kAddressU);
  v->mSamplerState.Append(forced);
  Z7EffectBinaryDataCg::SamplerState outside = forced;
  outside.mParameter = 50;
  v->mSamplerState.Append(outside);
  Z7HlslEffect_D3D* e = MakeEffect(b, v);
  EXPECT_EQ(e->GetSamplerMask(109), Z7SamplerStateBlock::FieldMask(Z7SamplerStateBlock::kAddressU));
  EXPECT_EQ(e->GetSamplerMask(107), 0u);
  Z7Texture a, c, empty;
  a.CreateEmpty(4, 4, false, false);
  c.CreateEmpty(4, 4, false, false);
  uint32_t word = c.mSamplerState.mData;
  Z7SamplerStateBlock::SetField(word, Z7SamplerStateBlock::kFilterOn, 0);
  c.mSamplerState.mData = word;
  auto samplerCalls = [] {
    std::vector<std::string> out;
    for (const std::string& call : d3d::GetRecorder().calls)
      if (call.rfind("SetSamplerState ", 0) == 0 || call == "SetTexture") out.push_back(call);
    d3d::GetRecorder().calls.clear();
    return out;
  };
  const bool srgb = RenderDevice::IsSRGBInUse();
  samplerCalls();
  e->BeginPass(0);
  EXPECT_TRUE(e->SetTexture(107, &a));
  // After (re)initialisation every field is sent.
  std::vector<std::string> first = samplerCalls();
  EXPECT_EQ(first.size(), 1u + 6u + (srgb ? 1u : 0u));
  EXPECT_TRUE(e->SetTexture(107, &a)); // the same texture: no call
  EXPECT_TRUE(samplerCalls().empty());
  e->SetTexture(107, &c); // only the filters differ
  const auto minf = std::to_string(d3d::D3DTEXF_POINT);
  EXPECT_EQ(samplerCalls(), (std::vector<std::string>{"SetTexture", "SetSamplerState 0 6 " + minf,
                                                      "SetSamplerState 0 7 " + minf, "SetSamplerState 0 5 " + minf}));
  e->SetTexture(107, nullptr); // unbinds
  EXPECT_EQ(samplerCalls(), std::vector<std::string>{"SetTexture"});
  e->SetTexture(107, &empty); // no Direct3D texture: unbinds too
  EXPECT_EQ(samplerCalls(), std::vector<std::string>{"SetTexture"});
  // The normal map at stage 5: U is forced to clamp.
  e->SetTexture(109, &a);
  const auto calls = samplerCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetSamplerState 5 1 " + std::to_string(d3d::D3DTADDRESS_CLAMP)),
            calls.end());
  EXPECT_EQ(e->GetUsedSamplers(), 0x21u);
  // End unbinds the used stages and forgets them.
  e->ClosePass();
  e->End();
  EXPECT_EQ(samplerCalls(), (std::vector<std::string>{"SetTexture", "SetTexture"}));
  EXPECT_EQ(Z7HlslEffect_D3D::Global().mStageState[5], Z7HlslEffect_D3D::kUnknownSamplerState);
  // A new device makes every state go out again.
  e->BeginPass(0);
  e->SetTexture(107, &c);
  samplerCalls();
  Z7EffectManager::MarkSamplerCacheStale();
  e->SetTexture(107, &c);
  EXPECT_EQ(samplerCalls().size(), 1u + 6u + (srgb ? 1u : 0u));
  e->ClosePass();
  e->End();
}

TEST_F(EffectTest, SRGBStatesOnlyInGammaCorrectMode) {
  for (bool gamma : {false, true}) {
    SCOPED_TRACE(gamma);
    RenderingSettings()->SetKeyValue<bool>(Symbol("Gamma Correct"), &gamma, true);
    StartDevice();
    ASSERT_EQ(RenderDevice::IsSRGBInUse(), gamma);
    Z7EffectBinary b(0, 0, 0);
    Z7HlslEffect_D3D* e = MakeEffect(b, MakeVariant(0, {MakePass(kVS20, kPS20, {}, {{107, 2}})}));
    Z7Texture t;
    t.CreateEmpty(4, 4, false, false);
    d3d::GetRecorder().calls.clear();
    Z7EffectManager::MarkSamplerCacheStale();
    e->BeginPass(0);
    e->SetTexture(107, &t);
    const auto& calls = d3d::GetRecorder().calls;
    const bool sent = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
                        return c.rfind("SetSamplerState 2 11 ", 0) == 0;
                      }) != calls.end();
    EXPECT_EQ(sent, gamma);
    e->ClosePass();
    e->End();
    RenderDevice::Shutdown();
    RenderDeviceTesting::ResetState();
  }
}

} // namespace

// ------------------------------------------------------------------ immediate draws

// Quads, full-screen textures, screen-space passes and splash screens on
// the recorder, with the "Text" effect stored as a binary of one pass.
class ImmediateDrawTest : public EffectTest {
protected:
  using Values = std::vector<float>;
  void SetUp() override {
    EffectTest::SetUp();
    const int wvp = Registry::FindParameter("sWorldViewProjectionMatrix");
    const int diffuse = Registry::FindParameter("sDiffuseMap");
    for (const char* name : {"Text_Q1.z7fxb", "Text_Q2.z7fxb", "Text_Q3.z7fxb", "Text_Q4.z7fxb"}) {
      std::vector<Z7EffectBinaryDataHlsl_D3D*> variants;
      for (uint32_t variance : {0u, 0x80000u}) {
        // A pass that leaves the render state to the instance.
        Z7EffectBinaryDataCg::Pass pass = MakePass(kVS20, kPS20, {{wvp, 0}}, {{diffuse, 0}});
        pass.mStateMask = Z7RenderStateBlock();
        variants.push_back(MakeVariant(variance, {pass}));
      }
      StoreBinary(name, 0, variants, eEffect_Text, 0);
    }
    StartDevice();
    Z7EffectManagerTesting::SetQuality(0, 0);
    RenderDevice::Hooks().mGetClientRect = [](Rect& r) {
      r = {0, 0, 640, 480};
      return true;
    };
    RenderDevice::Hooks().mCameraForProjection = [this](const Matrix4& projection) {
      mProjections.push_back(projection);
      return mpCamera;
    };
    RenderDevice::Hooks().mCameraView = [this](Camera* c, CameraRenderView& out) {
      if (c != mpCamera || mProjections.empty()) return false;
      out.mProjection = mProjections.back();
      return true;
    };
    d3d::GetRecorder().draws.clear();
    ASSERT_TRUE(RenderDevice::BeginScene()); // the frame's scene the callers draw in
  }
  void TearDown() override {
    if (RenderDevice::IsInScene()) RenderDevice::EndScene();
    mpTexture.reset(); // its device texture goes before the device
    EffectTest::TearDown();
  }
  Z7Texture* Texture() {
    if (!mpTexture) {
      mpTexture = std::make_unique<Z7Texture>();
      mpTexture->CreateEmpty(4, 4, false, false);
    }
    return mpTexture.get();
  }
  // The ortho off-centre LH matrix numpy builds from its planes.
  static Values NumpyOrtho(float l, float r, float b, float t) {
    const std::string code = R"(import sys
import numpy as np
l, r, b, t, n, f = (float(x) for x in sys.stdin.read().split())
M = np.array([[2/(r-l), 0, 0, 0], [0, 2/(t-b), 0, 0], [0, 0, 1/(f-n), 0], [(l+r)/(l-r), (t+b)/(b-t), n/(n-f), 1]])
print(' '.join(repr(float(v)) for v in M.ravel()))
)";
    std::ostringstream in;
    in << l << ' ' << r << ' ' << b << ' ' << t << " 0 1";
    auto py = RunPython({"-c", code}, {}, in.str());
    EXPECT_EQ(py.exitCode, 0) << py.out;
    std::istringstream row(py.out);
    Values v;
    float x;
    while (row >> x) v.push_back(x);
    return v;
  }
  static Values Flat(const Matrix4& m) { return Values(&m.m[0][0], &m.m[0][0] + 16); }
  static void Near(const Values& got, const Values& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-5f) << k;
  }

  std::vector<Matrix4> mProjections;
  CameraRenderView mCameraView;
  Camera* const mpCamera = reinterpret_cast<Camera*>(&mCameraView);
  std::unique_ptr<Z7Texture> mpTexture;
};

TEST_F(ImmediateDrawTest, TexturedQuadDrawsAFanInAPixelProjection) {
  RenderDevice::DrawTexturedQuad(Texture(), 640.0f, 480.0f, Vector3(10.0f, 20.0f, 0.0f), Vector3(32.0f, 16.0f, 1.0f),
                                 Color(1.0f, 1.0f, 1.0f, 1.0f), RenderDevice::kBlendAlpha);
  const auto& draws = d3d::GetRecorder().draws;
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].primitive, d3d::D3DPT_TRIANGLEFAN);
  EXPECT_EQ(draws[0].primitiveCount, 2u);
  EXPECT_EQ(draws[0].renderStates.at(d3d::D3DRS_CULLMODE), uint32_t(d3d::D3DCULL_NONE));
  EXPECT_EQ(draws[0].renderStates.at(d3d::D3DRS_ZENABLE), 0u);
  EXPECT_EQ(draws[0].renderStates.at(d3d::D3DRS_ZWRITEENABLE), 0u);
  EXPECT_EQ(draws[0].renderStates.at(d3d::D3DRS_ALPHABLENDENABLE), 1u);
  ASSERT_EQ(mProjections.size(), 1u);
  Near(Flat(mProjections[0]), NumpyOrtho(0, 640, 0, 480));
}

TEST_F(ImmediateDrawTest, FullScreenTextureKeeps16By9AndFlips) {
  RenderViewport v;
  v.mWidth = 640;
  v.mHeight = 480;
  v.mMaxZ = 1.0f;
  RenderDevice::SetD3DViewport(v);
  RenderDevice::DrawFullScreenTexture(Texture(), Color(1, 1, 1, 1), true, false);
  RenderDevice::DrawFullScreenTexture(Texture(), Color(1, 1, 1, 1), true, true);
  RenderDevice::DrawFullScreenTexture(Texture(), Color(1, 1, 1, 1), false, false);
  ASSERT_EQ(mProjections.size(), 3u);
  // 4:3: r = 0.75, so the projection spans 0.125 to 0.875.
  Near(Flat(mProjections[0]), NumpyOrtho(0.125f, 0.875f, 0, 1));
  Near(Flat(mProjections[1]), NumpyOrtho(0.125f, 0.875f, 1, 0));
  Near(Flat(mProjections[2]), NumpyOrtho(0, 1, 0, 1));
  EXPECT_EQ(d3d::GetRecorder().draws.size(), 3u);
  // A viewport without height keeps the whole image instead of dividing by
  // zero.
  v.mHeight = 0;
  RenderDevice::SetD3DViewport(v);
  RenderDevice::DrawFullScreenTexture(Texture(), Color(1, 1, 1, 1), true, false);
  Near(Flat(mProjections.back()), NumpyOrtho(0, 1, 0, 1));
}

TEST_F(ImmediateDrawTest, DimSelectionCoversItsRectangleBottomUp) {
  std::vector<std::pair<Vector3, Vector3>> quads;
  RenderDevice::Hooks().mOnTexturedQuad = [&](Z7Texture*, const Vector3& p, const Vector3& s, const Color&) {
    quads.push_back({p, s});
  };
  RenderDevice::DrawDimSelection(10.0f, 20.0f, 100.0f, 50.0f);
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].first, Vector3(10.0f, 410.0f, 0.0f));
  EXPECT_EQ(quads[0].second, Vector3(100.0f, 50.0f, 1.0f));
  // Outside the window: held to it.
  RenderDevice::DrawDimSelection(-5.0f, 900.0f, 10.0f, 10.0f);
  EXPECT_EQ(quads[1].first, Vector3(0.0f, -10.0f, 0.0f));
  // "DimSelection.d3dtx" is not there: nothing reaches the device.
  EXPECT_TRUE(d3d::GetRecorder().draws.empty());
  RenderDevice::DrawTexturedQuad(nullptr, 640.0f, 480.0f, Vector3(), Vector3(1.0f, 1.0f, 1.0f), Color(1, 1, 1, 1),
                                 RenderDevice::kBlendAlpha);
  RenderDevice::DrawFullScreenTexture(nullptr, Color(1, 1, 1, 1), true, false);
  EXPECT_TRUE(d3d::GetRecorder().draws.empty());
}

TEST_F(ImmediateDrawTest, ScreenSpaceEffectDrawsAllPassesOrOne) {
  Z7EffectAEScreenSpaceInterface screen;
  screen.ComputeStateHash();
  StoreBinary("screen.z7fxb", 0,
              {MakeVariant(0, {MakePass(kVS20, kPS20), MakePass(kVS20, kPS20)}),
               MakeVariant(screen.mVarianceBits, {MakePass(kVS20, kPS20), MakePass(kVS20, kPS20)})},
              eEffect_Text, 0);
  Handle<Z7EffectBinary> binary{String("screen.z7fxb")};
  ASSERT_NE(binary.GetObject(), nullptr);
  auto& draws = d3d::GetRecorder().draws;
  RenderDevice::DrawScreenSpaceEffect(binary, nullptr, -1, nullptr);
  EXPECT_EQ(draws.size(), 2u);
  RenderDevice::DrawScreenSpaceEffect(binary, nullptr, 1, nullptr);
  EXPECT_EQ(draws.size(), 3u);
  // Without a camera the identity projection's camera is asked for.
  ASSERT_FALSE(mProjections.empty());
  EXPECT_TRUE(mProjections.back().IsIdentity(1e-6f));
  // A missing effect draws nothing.
  RenderDevice::DrawScreenSpaceEffect(Handle<Z7EffectBinary>(), nullptr, -1, nullptr);
  EXPECT_EQ(draws.size(), 3u);
  // A template already resolved holds the shared null interface in its
  // matrices slot: that slot is not empty, so no camera is made for it.
  Z7RenderInst resolved;
  resolved.ResolveParameterInterfaces();
  const size_t asked = mProjections.size();
  RenderDevice::DrawScreenSpaceEffect(binary, nullptr, -1, &resolved);
  EXPECT_EQ(draws.size(), 5u);
  EXPECT_EQ(mProjections.size(), asked);
}

TEST_F(ImmediateDrawTest, SplashScreensShowInNameOrderForTheirTime) {
  // Two images (made in memory under their file names) and one that does
  // not load.
  for (const char* name : {"kzg_splash_b.d3dtx", "kzg_splash_a.d3dtx", "kzg_splash_c.d3dtx"}) WriteFile(name, "junk");
  mCache.AddCachedObject("kzg_splash_a.d3dtx", new Z7Texture, GetMetaClassDescription<Z7Texture>());
  mCache.AddCachedObject("kzg_splash_b.d3dtx", new Z7Texture, GetMetaClassDescription<Z7Texture>());
  double now = 0.0;
  RenderDeviceTesting::SetSplashClock([&] {
    now += 0.5;
    return now;
  });
  std::vector<std::string> shown;
  int presents = 0, offers = 0;
  RenderDevice::Hooks().mOnSplash = [&](const String& name) { shown.push_back(name.c_str()); };
  RenderDevice::Hooks().mOnPresent = [&] { ++presents; };
  RenderDevice::Hooks().mOfferHardwareExit = [&] { ++offers; };
  RenderDevice::EndScene(); // the frame loop shows them outside its frame
  RenderDevice::ShowSplashScreens();
  EXPECT_EQ(shown, (std::vector<std::string>{"kzg_splash_a.d3dtx", "kzg_splash_b.d3dtx"}));
  // Read at 0.5, then 1.0 .. 3.0: four frames of 0.5 s each image.
  EXPECT_EQ(presents, 8);
  EXPECT_EQ(offers, 8);
  EXPECT_EQ(d3d::GetRecorder().draws.size(), 8u);
  RenderDeviceTesting::SetSplashClock(nullptr);
}

TEST_F(ImmediateDrawTest, NoSplashImageReturnsAtOnce) {
  int reads = 0;
  RenderDeviceTesting::SetSplashClock([&] { return double(++reads); });
  RenderDevice::EndScene();
  RenderDevice::ShowSplashScreens();
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(d3d::GetRecorder().draws.empty());
  RenderDeviceTesting::SetSplashClock(nullptr);
}
