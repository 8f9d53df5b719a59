// The render device's creation over adapter profiles, its preference
// settings and callbacks, and its failures.
#include "RenderDeviceTestKit.h"
#include "core/DCArray.h"
#include "render/device/Z7EffectManager.h"

#include <functional>

using namespace rendertest;
using plat::d3d9::D3DCREATE_FPU_PRESERVE;
using plat::d3d9::D3DCREATE_MIXED_VERTEXPROCESSING;
using plat::d3d9::D3DCREATE_SOFTWARE_VERTEXPROCESSING;

namespace {

// Compared for an exact match with a console line, so its trailing newline is part of the text.
const char kSoftwareLine[] = "Display adapter does not support vertex shaders. Using software processing.\n";

TEST_F(RenderDeviceTest, CreationOverProfiles) {
  // Each row gives a profile and setup, then the shader levels, the emulation and software flags,
  // the behaviour flags and the render quality level that creation must yield.
  const struct {
    const char* profile;
    bool forceSoftware;
    int processors;
    uint32_t vs, ps;
    bool emulated, software;
    uint32_t flags;
    int quality;
  } cases[] = {
      {"sm3", false, 4, 3, 3, false, false, D3DCREATE_MIXED_VERTEXPROCESSING, 5},
      {"sm3", false, 1, 3, 3, false, false, D3DCREATE_MIXED_VERTEXPROCESSING, 4},
      // The preference keeps the mixed flags, then switches to software.
      {"sm3", true, 4, 3, 3, false, true, D3DCREATE_MIXED_VERTEXPROCESSING, 5},
      {"sm2", false, 4, 2, 2, false, false, D3DCREATE_MIXED_VERTEXPROCESSING, 5},
      {"sm1", false, 4, 1, 1, false, false, D3DCREATE_MIXED_VERTEXPROCESSING, 5},
      // Pixel shaders 2.0 only: vertex shaders emulated at that level.
      {"no-vs", false, 4, 2, 2, true, true, D3DCREATE_SOFTWARE_VERTEXPROCESSING, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + (c.forceSoftware ? " forced" : "") + " " + std::to_string(c.processors));
    RenderDeviceTesting::ResetState();
    // Device state and the headless Direct3D are both reset, so each profile is chosen and created
    // from scratch.
    d3d::ResetStandIn();
    ASSERT_TRUE(d3d::SelectProfile(c.profile));
    RenderDeviceTesting::SetProcessorCount(c.processors);
    Put<bool>("Force software vertex processing", c.forceSoftware);
    mConsole.Clear();
    ASSERT_TRUE(Create());
    EXPECT_EQ(RenderDevice::GetVertexShaderLevel(), c.vs);
    EXPECT_EQ(RenderDevice::GetPixelShaderLevel(), c.ps);
    EXPECT_EQ(RenderDevice::AreVertexShadersEmulated(), c.emulated);
    EXPECT_EQ(RenderDevice::IsSoftwareVertexProcessing(), c.software);
    EXPECT_EQ(Device()->GetSoftwareVertexProcessing(), c.software);
    // FPU_PRESERVE is expected on top of each row's vertex processing flag.
    EXPECT_EQ(Device()->BehaviourFlags(), c.flags | D3DCREATE_FPU_PRESERVE);
    // The software line must show up exactly in the cases where software processing ends up on,
    // and nowhere else.
    EXPECT_EQ(Logged(kSoftwareLine), c.software);
    EXPECT_EQ(RenderDevice::GetRenderQualityLevel(), c.quality);
    EXPECT_EQ(Z7EffectManager::GetCurQualityLevel(), c.quality);
    EXPECT_TRUE(RenderDevice::IsReady());
  }
  // Pixel shaders 1.1 are refused, and the Direct3D object goes.
  RenderDeviceTesting::ResetState();
  d3d::ResetStandIn();
  d3d::SelectProfile("ps11");
  mConsole.Clear();
  EXPECT_FALSE(Create());
  // Matched character for character, including its spacing and trailing newline, against the
  // "Render" channel.
  EXPECT_TRUE(mConsole.Has("WARNING: Can't use new renderign system -  PS version < 1.2 \n", "Render"));
  EXPECT_EQ(d3d::Unknown::LiveCount(), 0);
}

// Each scripted failure code must show up by name in the console line; any code not in the list
// logs as "Unknown error".
TEST_F(RenderDeviceTest, CreateDeviceFailuresLogTheirCode) {
  const struct {
    d3d::HRESULT hr;
    const char* ending;
  } cases[] = {{d3d::D3DERR_DEVICELOST, "D3DERR_DEVICELOST)\n"},
               {d3d::D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY)\n"},
               {d3d::D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE)\n"},
               {d3d::D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL)\n"},
               {d3d::E_FAIL, "Unknown error)\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    mConsole.Clear();
    // Scripts the next CreateDevice call to fail with this case's code.
    d3d::ScriptFailure("CreateDevice", 1, c.hr);
    EXPECT_FALSE(Create());
    EXPECT_TRUE(Logged(std::string("Failed to create D3D device! (") + c.ending));
    // After a failed creation the device counts as neither created nor ready.
    EXPECT_FALSE(RenderDevice::IsCreated());
    EXPECT_FALSE(RenderDevice::IsReady());
  }
  // The Direct3D object stayed; the next creation takes it.
  EXPECT_EQ(d3d::GetRecorder().counts["Direct3DCreate9"], 1u);
  EXPECT_TRUE(Create());
  RenderDeviceTesting::ResetState();
  // A display mode that cannot be read releases the Direct3D object.
  d3d::ScriptFailure("GetAdapterDisplayMode", 1, d3d::D3DERR_INVALIDCALL);
  EXPECT_FALSE(Create());
  EXPECT_EQ(d3d::Unknown::LiveCount(), 0);
}

TEST_F(RenderDeviceTest, AdapterFeaturesChooseFormatsFiltersAndEncodings) {
  // sRGB needs "Gamma Correct" and sRGB reads of every listed format.
  const bool on = true;
  // "Gamma Correct" lives in rendering_system.prop, not in the preferences.
  RenderingSettings()->SetKeyValue<bool>(Symbol("Gamma Correct"), &on, true);
  ASSERT_TRUE(Create());
  EXPECT_TRUE(RenderDevice::IsSRGBInUse());
  EXPECT_EQ(RenderDevice::GetBumpmapFormat(), d3d::D3DFMT_X8L8V8U8);
  EXPECT_EQ(RenderDevice::GetMinFilter(), d3d::D3DTEXF_ANISOTROPIC);
  EXPECT_EQ(RenderDevice::GetMipFilter(), d3d::D3DTEXF_LINEAR);
  uint32_t anisotropy = 0;
  Device()->GetSamplerState(15, d3d::D3DSAMP_MAXANISOTROPY, &anisotropy);
  EXPECT_EQ(anisotropy, 4u);
  std::vector<int32_t> encodings;
  // The encodings of seven vertex element kinds, checked as one list so a single shift shows up in
  // one comparison.
  for (int i = 0; i < 7; ++i) encodings.push_back(RenderDevice::GetVertexEncoding(i));
  EXPECT_EQ(encodings, (std::vector<int32_t>{0, 1, 4, 3, 4, 5, 1}));

  RenderDeviceTesting::ResetState();
  // The profile is edited in place, so the creation that follows sees each of these changes.
  d3d::Profile& p = d3d::CurrentProfile();
  // A single listed format losing sRGB reads is enough to turn sRGB off.
  p.formats[d3d::D3DFMT_DXT5].srgbRead = false;
  // With X8L8V8U8 removed, the bump format falls back to L6V5U5.
  p.formats.erase(d3d::D3DFMT_X8L8V8U8);
  p.caps.MaxAnisotropy = 2;
  // The minification filter stays anisotropic; without the linear mip cap, mipmaps fall back to
  // point sampling.
  p.caps.TextureFilterCaps &= ~d3d::D3DPTFILTERCAPS_MAGFANISOTROPIC & ~d3d::D3DPTFILTERCAPS_MIPFLINEAR;
  // Without USHORT4N, encoding 5 falls back to 1.
  p.caps.DeclTypes &= ~d3d::D3DDTCAPS_USHORT4N;
  ASSERT_TRUE(Create());
  EXPECT_FALSE(RenderDevice::IsSRGBInUse());
  EXPECT_EQ(RenderDevice::GetBumpmapFormat(), d3d::D3DFMT_L6V5U5);
  EXPECT_EQ(RenderDevice::GetMinFilter(), d3d::D3DTEXF_ANISOTROPIC);
  EXPECT_EQ(RenderDevice::GetMagFilter(), d3d::D3DTEXF_LINEAR);
  EXPECT_EQ(RenderDevice::GetMipFilter(), d3d::D3DTEXF_POINT);
  Device()->GetSamplerState(0, d3d::D3DSAMP_MAXANISOTROPY, &anisotropy);
  EXPECT_EQ(anisotropy, 2u);
  EXPECT_EQ(RenderDevice::GetVertexEncoding(5), 1);

  // Bump formats in their order, the capability deciding among them.
  RenderDeviceTesting::ResetState();
  // Without the luminance bump op, V8U8 is chosen; once plain bump mapping is gone too, the choice
  // ends at X8R8G8B8.
  d3d::CurrentProfile().caps.TextureOpCaps &= ~d3d::D3DTEXOPCAPS_BUMPENVMAPLUMINANCE;
  ASSERT_TRUE(Create());
  EXPECT_EQ(RenderDevice::GetBumpmapFormat(), d3d::D3DFMT_V8U8);
  RenderDeviceTesting::ResetState();
  d3d::CurrentProfile().caps.TextureOpCaps &= ~d3d::D3DTEXOPCAPS_BUMPENVMAP;
  ASSERT_TRUE(Create());
  EXPECT_EQ(RenderDevice::GetBumpmapFormat(), d3d::D3DFMT_X8R8G8B8);
  // Below shader level 3 no anisotropy, and no shorts below level 2.
  RenderDeviceTesting::ResetState();
  d3d::SelectProfile("sm1");
  // The counts are cleared, so the zero below covers only this creation.
  d3d::GetRecorder().counts.clear();
  ASSERT_TRUE(Create());
  EXPECT_EQ(RenderDevice::GetMinFilter(), d3d::D3DTEXF_LINEAR);
  EXPECT_EQ(d3d::GetRecorder().counts["SetSamplerState"], 0u);
  // At shader level 1 encoding 2 is 1, where it is 4 on the default profile.
  EXPECT_EQ(RenderDevice::GetVertexEncoding(2), 1);
}

TEST_F(RenderDeviceTest, FullscreenSizeAndMultisampling) {
  Put<Vector2>("Fullscreen Size", Vector2(1024.0f, 768.0f));
  ASSERT_TRUE(Create());
  EXPECT_EQ(Device()->Parameters().BackBufferWidth, 1024u);
  // A listed fullscreen size logs no unsupported-display line.
  EXPECT_FALSE(mConsole.Has("Display does not support"));
  EXPECT_EQ(Device()->Parameters().MultiSampleType, d3d::D3DMULTISAMPLE_NONE);
  EXPECT_EQ(RenderDevice::GetMultisampleLevel(), 0);

  // An unlisted size takes the closest mode (later modes win ties), the
  // window size goes back to 800 x 450, and both keys are written.
  RenderDeviceTesting::ResetState();
  d3d::Profile& p = d3d::CurrentProfile();
  // For 1240x760, both 1280x720 and 1200x800 are 40 away in each dimension, so they tie; 1200x800
  // comes later in the list and is chosen.
  p.modes = {{1280, 720, 60, d3d::D3DFMT_X8R8G8B8},
             {1280, 1024, 60, d3d::D3DFMT_X8R8G8B8},
             {1366, 768, 60, d3d::D3DFMT_X8R8G8B8},
             {1200, 800, 60, d3d::D3DFMT_X8R8G8B8},
             {1200, 700, 60, d3d::D3DFMT_X8R8G8B8}};
  Put<Vector2>("Fullscreen Size", Vector2(1240.0f, 760.0f));
  Put<Vector2>("Window Size", Vector2(640.0f, 480.0f));
  mConsole.Clear();
  ASSERT_TRUE(Create());
  // Without effect binaries the quality probe reports each index it tries
  // (level 5 starts at index 1).
  EXPECT_EQ(TakeLines(),
            (std::vector<std::string>{"Display does not support 1240x760 in fullscreen.\n", "Switching to 1200x800.\n",
                                      "sBackbufferWidth=1200,sBackbufferHeight=800,\n",
                                      "Failed to load effect NormalMap3Lights_SKN_BMP_SCM_DTL_DBMP_Q3.z7fxb\n",
                                      "Failed to load effect NormalMap3Lights_SKN_BMP_SCM_DTL_DBMP_Q2.z7fxb\n",
                                      "Failed to load effect NormalMap3Lights_SKN_BMP_ENV_DTL_Q1.z7fxb\n",
                                      "Setup Bumpmap Lookup: \"\"\n"}));
  // The chosen mode is written back to the preferences in place of the size that was asked for.
  EXPECT_TRUE(Get<Vector2>("Fullscreen Size").IsEquivalent(Vector2(1200.0f, 800.0f)));
  EXPECT_TRUE(Get<Vector2>("Window Size").IsEquivalent(Vector2(800.0f, 450.0f)));

  // Anti-aliasing: -1 is level 1 (the non-maskable type, quality 0).
  const struct {
    int quality;
    uint32_t type, sampleQuality;
    int level;
  } aa[] = {{0, 0, 0, 0}, {-1, 1, 0, 1}, {3, 1, 2, 3}, {9, 1, 3, 4}};
  for (const auto& c : aa) {
    SCOPED_TRACE(c.quality);
    RenderDeviceTesting::ResetState();
    Put<int>("Fullscreen anti-aliasing quality", c.quality);
    ASSERT_TRUE(Create());
    EXPECT_EQ(Device()->Parameters().MultiSampleType, c.type);
    EXPECT_EQ(Device()->Parameters().MultiSampleQuality, c.sampleQuality);
    EXPECT_EQ(RenderDevice::GetMultisampleLevel(), c.level);
  }
  // Without the non-maskable type, each supported masked type is taken
  // until one is reached with `level` types taken before it.
  const struct {
    int quality;
    uint32_t type;
  } masked[] = {{1, 4}, {2, 8}, {5, 8}};
  for (const auto& c : masked) {
    SCOPED_TRACE(c.quality);
    RenderDeviceTesting::ResetState();
    // Only masked types 2, 4 and 8 are offered here, with no non-maskable type.
    d3d::CurrentProfile().multisample = {{2, 1}, {4, 1}, {8, 1}};
    Put<int>("Fullscreen anti-aliasing quality", c.quality);
    ASSERT_TRUE(Create());
    EXPECT_EQ(Device()->Parameters().MultiSampleType, c.type);
    // Whichever masked type is chosen, the reported level stays 1.
    EXPECT_EQ(RenderDevice::GetMultisampleLevel(), 1);
  }
}

TEST_F(RenderDeviceTest, PreferenceCallbacks) {
  Put<Color>("Background Color", Color(0.25f, 0.5f, 0.75f, 1.0f));
  Put<int>("FX anti-aliasing Type", 2);
  Put<int>("Texture Quality", 1);
  ASSERT_TRUE(Create());
  // The four registered first took the stored values; alpha stays 0.
  const Color clear = RenderDevice::GetClearColor();
  EXPECT_EQ(clear.r, 0.25f);
  EXPECT_EQ(clear.b, 0.75f);
  EXPECT_EQ(clear.a, 0.0f);
  EXPECT_EQ(RenderDevice::GetFXAntiAliasingType(), 2);
  EXPECT_EQ(RenderDevice::GetTextureQuality(), 1);

  // Anti-aliasing quality is clamped at -1 and written back; a reset follows.
  Put<int>("Fullscreen anti-aliasing quality", -5);
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(Get<int>("Fullscreen anti-aliasing quality"), -1);
  EXPECT_TRUE(RenderDevice::IsResetPending());
  // The return value is not checked; only the pending flag is cleared by the reset.
  Create(); // the reset
  EXPECT_FALSE(RenderDevice::IsResetPending());

  // A size within 1e-6 changes nothing.
  Put<Vector2>("Fullscreen Size", Vector2(1024.0005f, 768.0f));
  PropertySet::FlushPendingCallbacks();
  EXPECT_FALSE(RenderDevice::IsResetPending());
  // A real change to the size marks a reset as pending and stores the new size straight away.
  Put<Vector2>("Fullscreen Size", Vector2(1280.0f, 720.0f));
  PropertySet::FlushPendingCallbacks();
  EXPECT_TRUE(RenderDevice::IsResetPending());
  EXPECT_TRUE(RenderDevice::GetFullscreenSize().IsEquivalent(Vector2(1280.0f, 720.0f)));

  // "Windowed" toggles only on a change.
  Put<bool>("Windowed", true);
  PropertySet::FlushPendingCallbacks();
  EXPECT_TRUE(RenderDevice::IsWindowed());

  // Texture quality set to its value unloads nothing.
  mConsole.Clear();
  // The unload line must not appear when the quality is set to the value it already has.
  Put<int>("Texture Quality", 1);
  PropertySet::FlushPendingCallbacks();
  EXPECT_FALSE(mConsole.Has("UnloadAllOfType"));
  Put<int>("Texture Quality", 0);
  // Lowering the quality unloads cached objects, and the cache reports that on the console.
  PropertySet::FlushPendingCallbacks();
  EXPECT_TRUE(mConsole.Has("ObjCacheMgr::UnloadAllOfType : Unloaded"));

  // A second device registers the callbacks again without duplicates.
  RenderDevice::Shutdown();
  ASSERT_TRUE(Create());
  const struct {
    const char* key;
    std::function<bool(const char*)> remove;
  } keys[] = {
      {"FX anti-aliasing",
       [&](const char* k) {
         return mpPrefs->RemoveKeyCallback(Symbol(k), Function1<bool>(&RenderDevice::OnFXAntiAliasingChanged));
       }},
      {"Windowed",
       [&](const char* k) {
         return mpPrefs->RemoveKeyCallback(Symbol(k), Function1<bool>(&RenderDevice::OnWindowedChanged));
       }},
      {"Fullscreen Size",
       [&](const char* k) {
         return mpPrefs->RemoveKeyCallback(Symbol(k), Function1<Vector2>(&RenderDevice::OnFullscreenSizeChanged));
       }},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    EXPECT_TRUE(k.remove(k.key));
    EXPECT_FALSE(k.remove(k.key));
  }
}

TEST_F(RenderDeviceTest, DisplayResolutionsAreUnique) {
  ASSERT_TRUE(Create());
  // A second 800x600 mode at another refresh rate is added after creation; the list still holds
  // seven resolutions, so duplicates are merged.
  d3d::CurrentProfile().modes.push_back({800, 600, 75, d3d::D3DFMT_X8R8G8B8});
  DCArray<Vector2> list;
  RenderDevice::GetDisplayResolutions(list);
  EXPECT_EQ(list.GetSize(), 7);
  EXPECT_TRUE(RenderDevice::IsFullscreenModeSupported(1280, 720));
  // Support means an exact match: 1280x721 is refused while 1280x720 is accepted.
  EXPECT_FALSE(RenderDevice::IsFullscreenModeSupported(1280, 721));
}

// After shutdown nothing of the stand-in lives, and the listener heard the
// creation.
TEST_F(RenderDeviceTest, ShutdownLeavesNothingAndListenersHear) {
  std::string created;
  int resets = 0;
  RenderDevice::Hooks().mOnCreated = [&](int32_t w, int32_t h, bool windowed, bool srgb, uint32_t vs, uint32_t ps,
                                         int32_t level) {
    created = std::to_string(w) + "x" + std::to_string(h) + (windowed ? " windowed" : " fullscreen") + " sRGB " +
              std::to_string(srgb) + " vs " + std::to_string(vs) + " ps " + std::to_string(ps) + " level " +
              std::to_string(level);
  };
  RenderDevice::Hooks().mOnReset = [&] { ++resets; };
  ASSERT_TRUE(Create());
  // Without preferences the device is created at 1024x768 in fullscreen, without sRGB, at shader
  // level 3 and quality level 5.
  EXPECT_EQ(created, "1024x768 fullscreen sRGB 0 vs 3 ps 3 level 5");
  // A second Create on a live device is a reset, so the reset hook fires once.
  ASSERT_TRUE(Create());
  EXPECT_EQ(resets, 1);
  // A render target still pushed at shutdown must not keep any Direct3D object alive.
  RenderDevice::PushRenderTarget();
  EXPECT_TRUE(RenderDevice::Shutdown());
  EXPECT_FALSE(RenderDevice::IsCreated());
  EXPECT_EQ(d3d::Unknown::LiveCount(), 0);
}

} // namespace
