#include "Platform/Window/HeadlessDisplay.h"
#include "core/StandInCalls.h"
#include "meta/propertyset/PropertySet.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderStatics.h"
#include "resource/io/FileSysBase.h"

#include <cstdio>
#include <string>

using standin::Record;

namespace {

struct DeviceState {
  bool created = false;
  bool failCreate = false;
  bool windowed = false;
  bool resetPending = false;
  bool viewportSet = false;
  bool sceneBegun = false;
  int32_t frameStats[3] = {};
  Vector2 windowSize{800.0f, 450.0f};
  Vector2 fullscreenSize{1024.0f, 768.0f};
  uint32_t presents = 0;
  bool letterboxed = false;
  bool ownViewport = false; // a test's viewport in place of the client area
  Rect viewport;
};

DeviceState& State() {
  static DeviceState state;
  return state;
}

PropertySet* Preferences() {
  const auto& get = RenderDevice::Hooks().mPreferences;
  return get ? get() : nullptr;
}

void Call(const std::function<void()>& hook) {
  if (hook) hook();
}

} // namespace

RenderDeviceHooks& RenderDevice::Hooks() {
  static RenderDeviceHooks hooks;
  return hooks;
}

void RenderDeviceStandIn::FailCreateDevice(bool fail) { State().failCreate = fail; }

void RenderDeviceStandIn::Reset() {
  const bool failCreate = State().failCreate;
  State() = DeviceState();
  State().failCreate = failCreate;
}

void RenderDeviceStandIn::SetViewport(const Rect* viewport) {
  State().ownViewport = viewport != nullptr;
  State().viewport = viewport ? *viewport : Rect();
}

bool RenderDeviceStandIn::IsSceneBegun() { return State().sceneBegun; }
uint32_t RenderDeviceStandIn::GetPresentCount() { return State().presents; }

bool RenderDevice::CreateDevice(uintptr_t) {
  Record("RenderDevice::CreateDevice");
  DeviceState& s = State();
  if (PropertySet* prefs = Preferences()) {
    prefs->GetKeyValue<bool>(kRenderPrefWindowed, s.windowed, 1);
    prefs->GetKeyValue<Vector2>(kRenderPrefWindowSize, s.windowSize, 1);
    prefs->GetKeyValue<Vector2>(kRenderPrefFullscreenSize, s.fullscreenSize, 1);
  }
  s.created = !s.failCreate;
  if (!s.created) return false;
  if (!s.windowed) Call(Hooks().mApplyFullscreenStyles);
  s.resetPending = false;
  Call(Hooks().mRestoreWindowPosition);
  Call(Hooks().mUpdateAllProjections);
  return true;
}

void RenderDevice::Shutdown() {
  Record("RenderDevice::Shutdown");
  State().created = false;
}

bool RenderDevice::IsCreated() { return State().created; }

void RenderDevice::ResetFrameStats() {
  Record("RenderDevice::ResetFrameStats");
  for (int32_t& stat : State().frameStats) stat = 0;
}

void RenderDevice::ClearAll() {
  Record("RenderDevice::ClearAll");
  ++State().frameStats[0];
}

bool RenderDevice::SetWindowViewport() {
  Record("RenderDevice::SetWindowViewport");
  DeviceState& s = State();
  if (!s.created || s.viewportSet) return false;
  s.viewportSet = true;
  return true;
}

void RenderDevice::ResetWindowViewportFlag() {
  Record("RenderDevice::ResetWindowViewportFlag");
  State().viewportSet = false;
}

void RenderDevice::BeginScene() {
  Record("RenderDevice::BeginScene");
  State().sceneBegun = true;
}

void RenderDevice::EndScene() {
  Record("RenderDevice::EndScene");
  State().sceneBegun = false;
}

void RenderDevice::Present() {
  DeviceState& s = State();
  Record(s.resetPending ? "RenderDevice::Present reset" : "RenderDevice::Present");
  s.resetPending = false;
  ++s.presents;
  plat::HeadlessDisplay::Present();
}

bool RenderDevice::IsResetPending() { return State().resetPending; }
const int32_t* RenderDevice::GetFrameStats() { return State().frameStats; }
bool RenderDevice::IsWindowed() { return State().windowed; }

void RenderDevice::SetWindowed(bool windowed) {
  if (windowed != State().windowed) ToggleWindowed(true);
}

void RenderDevice::ToggleWindowed(bool store) {
  DeviceState& s = State();
  s.windowed = !s.windowed;
  Record(std::string("RenderDevice::ToggleWindowed ") + (s.windowed ? "windowed" : "full screen"));
  if (PropertySet* prefs = store ? Preferences() : nullptr)
    prefs->SetKeyValue<bool>(kRenderPrefWindowed, &s.windowed, true);
  if (s.windowed) Call(Hooks().mApplyWindowedStyles);
  s.resetPending = true;
}

void RenderDevice::SetScreenSize(const Vector2& size) {
  Record("RenderDevice::SetScreenSize");
  DeviceState& s = State();
  if (PropertySet* prefs = Preferences()) prefs->SetKeyValue<Vector2>(kRenderPrefWindowSize, &size, true);
  if (!size.IsEquivalent(s.windowSize)) {
    s.windowSize = size;
    s.resetPending = true;
  }
}

Vector2 RenderDevice::GetWindowSize() { return State().windowSize; }
Vector2 RenderDevice::GetFullscreenSize() { return State().fullscreenSize; }

Rect RenderDevice::GetViewport() {
  if (State().ownViewport) return State().viewport;
  Rect viewport;
  if (const auto& client = Hooks().mGetClientRect) client(viewport);
  return viewport;
}

bool RenderDevice::IsLetterboxed() { return State().letterboxed; }
void RenderDevice::ForceLetterbox() { State().letterboxed = true; }

Rect RenderDevice::ComputeTargetViewport() {
  Rect client;
  if (const auto& get = Hooks().mGetClientRect) get(client);
  Rect target{0, 0, client.Width(), client.Height()};
  if (!State().letterboxed || target.right <= 0 || target.bottom <= 0) return target;
  const int64_t w = target.right, h = target.bottom;
  if (w * 9 > h * 16) {
    const int32_t width = int32_t(h * 16 / 9);
    target.left = int32_t((w - width) / 2);
    target.right = target.left + width;
  } else {
    const int32_t height = int32_t(w * 9 / 16);
    target.top = int32_t((h - height) / 2);
    target.bottom = target.top + height;
  }
  return target;
}

void RenderDevice::ShowSplashScreens() {
  FileSysBase* fs = FileSysBase::Get();
  if (!fs) return;
  FileNameSet names;
  fs->CollectResourceNames(names, "kzg_splash*.*");
  for (const String& name : names) Record(std::string("ShowSplashScreens ") + name.c_str());
}

void RenderDevice::DrawTexturedSquare(const String& textureName, float x, float y, float size, const Color& color) {
  char square[160];
  std::snprintf(square, sizeof square, " %g %g %g %g %g %g %g", x, y, size, color.r, color.g, color.b, color.a);
  Record("RenderDevice::DrawTexturedSquare " + std::string(textureName.c_str()) + square);
}
