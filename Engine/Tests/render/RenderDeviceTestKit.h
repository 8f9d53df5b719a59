/*
 * Builds each render test's world on the headless Direct3D: a call recorder, reset device state
 * and a fixed processor count, and a preferences PropertySet kept in an object cache and returned
 * by the device's preferences hook. SetUp must run before Create, since device creation reads
 * preferences through that hook. TearDown resets the device first and then checks that no Direct3D
 * object is still alive. The helpers read and write preference keys and filter the recorded call
 * log and console lines.
 */
#pragma once
// A render device on the headless Direct3D, with preferences in a cache and
// the console captured.
#include "../resource/FileTestSupport.h"
#include "Platform/Direct3D/D3D9.h"
#include "core/Thread.h"
#include "meta/propertyset/PropertySet.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderStateTypes.h"
#include "resource/ObjCacheMgr.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace rendertest {

namespace d3d = plat::d3d9;

class RenderDeviceTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    GetMetaClassDescription<Vector2>();
    GetMetaClassDescription<Color>();
    // Resetting the headless Direct3D first means profiles, scripted failures and counts left by
    // the last test are cleared before any device state is set up.
    d3d::ResetStandIn();
    // The tests read what the device did: its calls, draws and uploads.
    d3d::GetRecorder().logCalls = true;
    d3d::GetRecorder().recordDraws = true;
    // Zero processors set in TearDown would leave a later test on a different path, so four is set
    // here explicitly.
    RenderDeviceTesting::ResetState();
    RenderDeviceTesting::SetProcessorCount(4);
    Z7RenderStateBlock::InitLayout();
    Z7SamplerStateBlock::InitLayout();
    mpPrefs = new PropertySet;
    // Making the set not purgeable keeps the cache from unloading it while the device holds
    // callbacks on its keys.
    mCache.AddCachedObject("prefs.prop", mpPrefs, GetMetaClassDescription<PropertySet>())->SetPurgeable(false);
    RenderDevice::Hooks() = RenderHooks();
    // The hooks are reset to their defaults before the preferences hook is set, so a hook left by
    // another test never runs.
    RenderDevice::Hooks().mPreferences = [this] { return mpPrefs; };
  }
  void TearDown() override {
    // The device is reset before the live count is checked, so every Direct3D object it held has
    // been released by then.
    RenderDeviceTesting::ResetState();
    RenderDeviceTesting::SetProcessorCount(0);
    RenderDevice::Hooks() = RenderHooks();
    EXPECT_EQ(d3d::Unknown::LiveCount(), 0) << "a stand-in object outlived the device";
    // Flushing the queued key callbacks here keeps them from firing into the next test.
    PropertySet::FlushPendingCallbacks();
    d3d::ResetStandIn();
  }

  // "rendering_system.prop" with its keys.
  PropertySet* RenderingSettings() {
    // Created only on first use, so tests that never ask for these settings see no such file in
    // the cache.
    if (!mpSettings) {
      mpSettings = new PropertySet;
      mCache.AddCachedObject("rendering_system.prop", mpSettings, GetMetaClassDescription<PropertySet>())
          ->SetPurgeable(false);
    }
    return mpSettings;
  }
  template <class T>
  void Put(const char* key, const T& value) {
    mpPrefs->SetKeyValue<T>(Symbol(key), &value, true);
  }
  template <class T>
  T Get(const char* key, T fallback = T()) {
    // The value is read into fallback, which is then returned, so a missing key gives back the
    // caller's default.
    mpPrefs->GetKeyValue<T>(Symbol(key), fallback, 1);
    return fallback;
  }
  // Calling this again while a device exists performs a reset rather than a fresh creation.
  bool Create() { return RenderDevice::CreateDevice(7); }
  d3d::Device* Device() { return RenderDevice::GetD3DDevice(); }
  // The console's texts so far, then forgotten.
  std::vector<std::string> TakeLines() {
    std::vector<std::string> out;
    for (const auto& line : mConsole.Lines()) out.push_back(line.text);
    mConsole.Clear();
    return out;
  }
  bool Logged(const std::string& text) {
    for (const auto& line : mConsole.Lines())
      if (line.text == text) return true;
    return false;
  }
  // The device's SetRenderState calls since the recorder was cleared.
  static std::vector<std::string> RenderStateCalls() {
    std::vector<std::string> out;
    for (const std::string& call : d3d::GetRecorder().calls)
      if (call.rfind("SetRenderState ", 0) == 0) out.push_back(call.substr(15));
    return out;
  }

  ObjCacheMgr mCache;
  PropertySet* mpPrefs = nullptr;
  PropertySet* mpSettings = nullptr;
  filetest::ConsoleCapture mConsole;
};

} // namespace rendertest
