// The render binding area: scripts switch rendering on and off, delay it,
// choose quality, screen size and aspect ratio, switch after effects,
// query display modes and put a picture over the whole screen. It drives
// the frame loop's render frame and the render device, so it sits with the
// frame loop.
#include "app/engine/RenderScriptFunctions.h"

#include "app/GameEngine.h"
#include "app/engine/EngineScriptArgs.h"
#include "app/engine/GameWindow.h"
#include "core/DCArray.h"
#include "render/device/AfterEffects.h"
#include "render/device/RenderDevice.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7Texture.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/AfterEffect.h"
#include "script/ScriptManager.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace enginescript;

// Set only by RenderUseLightsRadiusForDistances and read through GetUseLightsRadiusForDistances;
// it starts false.
bool gUseLightsRadiusForDistances = false;
// Set and cleared around the draw in RenderFullscreenTexture, so a call made while one is drawing
// returns at once.
bool gFullscreenTextureRunning = false;

// A script number as an int: one that is not finite or lies outside int's
// range has no defined truncation and counts as 0.
int RenderIntArg(lua_State* L, int index) {
  // lua_tonumber gives 0 for a value it cannot convert. Examples: 3.9 gives 3, -3.9 gives -3,
  // 2147483648 gives 0, and -2147483648 is kept.
  const double number = lua_tonumber(L, index);
  if (!std::isfinite(number) || number >= 2147483648.0 || number < -2147483648.0) return 0;
  return static_cast<int>(number);
}

bool HasGameWindow() { return GameWindow::GetGameWindow() != nullptr; }

// Renders one frame and hands every argument back unchanged; the result count is the stack height.
int ScriptRender(lua_State* L) {
  GameEngine::RenderFrame();
  return lua_gettop(L);
}

int ScriptRenderReset(lua_State* L) {
  RenderDevice::EvictManagedResources();
  return lua_gettop(L);
}

int ScriptRenderIsRendering(lua_State* L) {
  // Clearing the stack first makes the pushed value the only result.
  lua_settop(L, 0);
  return PushBoolean(L, GameEngine::IsRendering());
}

int ScriptRenderLightmaps(lua_State* L) {
  (void)BoolArg(L, 1);
  return Ignore(L);
}

int ScriptRenderGetQualityLevel(lua_State* L) {
  lua_settop(L, 0);
  lua_pushinteger(L, RenderDevice::GetMultisampleLevel());
  return 1;
}

int ScriptRenderSetQualityLevel(lua_State* L) {
  const int quality = RenderIntArg(L, 1);
  lua_settop(L, 0);
  RenderDevice::OnFullscreenAAQualityChanged(quality);
  return 0;
}

// Without a game window the arguments are read and nothing changes. Otherwise the window size and
// the fullscreen size both get the same vector, window size first.
int ScriptRenderSetScreenSize(lua_State* L) {
  const int width = RenderIntArg(L, 1), height = RenderIntArg(L, 2);
  lua_settop(L, 0);
  if (!HasGameWindow()) return 0;
  Vector2 size{float(width), float(height)};
  RenderDevice::OnWindowSizeChanged(size);
  RenderDevice::OnFullscreenSizeChanged(&size);
  return 0;
}

// False without a game window, whatever the size.
int ScriptTestResolution(lua_State* L) {
  const int width = RenderIntArg(L, 1), height = RenderIntArg(L, 2);
  lua_settop(L, 0);
  return PushBoolean(L, HasGameWindow() && RenderDevice::IsFullscreenModeSupported(width, height));
}

// min(shader level, 3) × 3 entries valued 1..n: shader level 2 gives {1..6}, 5 gives {1..9}, and 0
// gives an empty table.
int ScriptRenderGetQualityLevels(lua_State* L) {
  lua_settop(L, 0);
  const int levels = int(std::min<uint32_t>(RenderDevice::GetPixelShaderLevel(), 3u)) * 3;
  lua_createtable(L, levels, 0);
  for (int i = 1; i <= levels; ++i) {
    lua_pushinteger(L, i);
    lua_rawseti(L, -2, i);
  }
  return 1;
}

int ScriptRenderGetCurQualityLevel(lua_State* L) {
  lua_settop(L, 0);
  lua_pushinteger(L, Z7EffectManager::GetCurQualityLevel());
  return 1;
}

int ScriptRenderUseLightsRadiusForDistances(lua_State* L) {
  gUseLightsRadiusForDistances = BoolArg(L, 1);
  return Ignore(L);
}

// The script always gets true, whatever the manager did with the level.
int ScriptRenderSetCurQualityLevel(lua_State* L) {
  const int level = RenderIntArg(L, 1);
  lua_settop(L, 0);
  Z7EffectManager::SetCurQualityLevel(level);
  return PushBoolean(L, true);
}

int ScriptRenderSetSelectDimAmountAE(lua_State* L) {
  const float amount = float(lua_tonumber(L, 1));
  lua_settop(L, 0);
  SetDimAmount(amount);
  return 0;
}

int ScriptRenderForce16By9(lua_State* L) {
  // The flag is read and not used: every call turns letterboxing on.
  (void)BoolArg(L, 1);
  lua_settop(L, 0);
  RenderDevice::ForceLetterbox();
  RenderDevice::SetAspectRatio(RenderDevice::Get16By9());
  return 0;
}

// The backbuffer size in pixels, as a Vector2.
int ScriptRenderGetScreenResolution(lua_State* L) {
  lua_settop(L, 0);
  int32_t width = 0, height = 0;
  RenderDevice::GetBackbufferSize(width, height);
  return ScriptManager::PushVector2(L, Vector2(float(width), float(height)));
}

int ScriptRenderGetAspectRatio(lua_State* L) {
  lua_settop(L, 0);
  return PushNumber(L, RenderDevice::GetAspectRatio());
}

int ScriptRenderSetAspectRatio(lua_State* L) {
  const float aspect = float(lua_tonumber(L, 1));
  lua_settop(L, 0);
  RenderDevice::SetAspectRatio(aspect);
  return 0;
}

int ScriptRenderSetFXToonRenderingQuality(lua_State* L) {
  (void)RenderIntArg(L, 1);
  return Ignore(L);
}

int ScriptRenderAfterEffectsOnOff(lua_State* L) {
  const bool on = BoolArg(L, 1);
  lua_settop(L, 0);
  AfterEffects().mbEnabled = on;
  return 0;
}

int ScriptRenderSetGamma(lua_State* L) {
  const float gamma = float(lua_tonumber(L, 1));
  lua_settop(L, 0);
  RenderDevice::SetGammaValue(gamma);
  return 0;
}

int ScriptRenderGetGamma(lua_State* L) {
  lua_settop(L, 0);
  return PushNumber(L, RenderDevice::GetGammaValue());
}

// The frame count goes through RenderIntArg, so a non-number or out-of-range value passes 0.
int ScriptRenderDelay(lua_State* L) {
  const int frames = RenderIntArg(L, 1);
  lua_settop(L, 0);
  GameEngine::RaiseRenderDelay(frames);
  return 0;
}

// With no modes the script gets nothing rather than an empty table; otherwise a 1-based array of
// Vector2.
int ScriptRenderGetDisplayResolutions(lua_State* L) {
  lua_settop(L, 0);
  DCArray<Vector2> modes;
  RenderDevice::GetDisplayResolutions(modes);
  if (modes.GetSize() <= 0) return 0;
  lua_createtable(L, modes.GetSize(), 0);
  for (int i = 0; i < modes.GetSize(); ++i) {
    ScriptManager::PushVector2(L, modes[i]);
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

// The scale is inverted after clamping: script 0 gives device 2, 1 gives 1, 2 gives 0; 5 is
// clamped to 2 and gives 0, and -1 is clamped to 0 and gives 2.
int ScriptRenderSetFXShadowsRenderingQuality(lua_State* L) {
  const int quality = std::clamp(RenderIntArg(L, 1), 0, 2);
  lua_settop(L, 0);
  RenderDevice::SetShadowQuality(2 - quality);
  return 0;
}

int ScriptScreenShot(lua_State* L) {
  (void)StringArg(L, 1);
  return Ignore(L);
}

// Draws the texture once, outside the frame loop. It is skipped without a game window, while a
// scene is open, during a draw already running, or for an empty handle.
int ScriptRenderFullscreenTexture(lua_State* L) {
  Handle<Z7Texture> handle = ScriptManager::GetHandle<Z7Texture>(L, 1);
  (void)BoolArg(L, 2);
  lua_settop(L, 0);
  if (!HasGameWindow() || RenderDevice::IsInScene() || gFullscreenTextureRunning) return 0;
  Z7Texture* texture = handle.GetObject();
  if (!texture) return 0;
  gFullscreenTextureRunning = true;
  // EndScene and Present follow every successful BeginScene, even when the viewport could not be
  // set; the viewport flag is reset only after it was set.
  if (RenderDevice::BeginScene()) {
    if (RenderDevice::SetWindowViewport()) {
      RenderDevice::ClearAll();
      RenderDevice::DrawFullScreenTexture(texture, Color(1.0f, 1.0f, 1.0f, 1.0f), true, false);
      RenderDevice::ResetWindowViewportFlag();
    }
    RenderDevice::EndScene();
    RenderDevice::Present();
  }
  gFullscreenTextureRunning = false;
  return 0;
}

// A nil agent, a missing node or a node without an AfterEffect leaves everything unchanged.
int ScriptRenderSetAgentSelectableAE(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const bool on = BoolArg(L, 2);
  lua_settop(L, 0);
  Node* node = agent ? agent->GetNode() : nullptr;
  if (AfterEffect* effect = node ? node->GetObjData<AfterEffect>(Symbol(), false) : nullptr) effect->SetSelectable(on);
  return 0;
}

} // namespace

bool GetUseLightsRadiusForDistances() { return gUseLightsRadiusForDistances; }

// The static table lasts for the whole program. Each row gives the script name, its handler and
// its signature text; rows bound to Ignore accept their arguments and do nothing.
void RegisterRenderScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"Render", ScriptRender, "any... -> its arguments"},
      {"RenderReset", ScriptRenderReset, "any... -> its arguments"},
      {"RenderSetRebootTexture", Ignore, "any... -> nothing"},
      {"RenderEnable", SetFromBool<&GameEngine::SetRenderEnabled>, "on: boolean -> nothing"},
      {"RenderIsRendering", ScriptRenderIsRendering, "none -> boolean"},
      {"RenderLightmaps", ScriptRenderLightmaps, "on: boolean -> nothing"},
      {"RenderGetQualityLevel", ScriptRenderGetQualityLevel, "none -> integer"},
      {"RenderSetQualityLevel", ScriptRenderSetQualityLevel, "quality: integer -> nothing"},
      {"RenderSetScreenSize", ScriptRenderSetScreenSize, "width: integer, height: integer -> nothing"},
      {"TestResolution", ScriptTestResolution, "width: integer, height: integer -> boolean"},
      {"RenderGetQualityLevels", ScriptRenderGetQualityLevels, "none -> table of integers"},
      {"RenderGetCurQualityLevel", ScriptRenderGetCurQualityLevel, "none -> integer"},
      {"RenderUseLightsRadiusForDistances", ScriptRenderUseLightsRadiusForDistances, "on: boolean -> nothing"},
      {"RenderSetCurQualityLevel", ScriptRenderSetCurQualityLevel, "level: integer -> true"},
      {"RenderSetIphoneEmulation", Ignore, "any... -> nothing"},
      {"ResetShaderEmulation", Ignore, "any... -> nothing"},
      {"RenderSetSelectDimAmountAE", ScriptRenderSetSelectDimAmountAE, "amount: number -> nothing"},
      {"RenderForce_16_by_9_AspectRatio", ScriptRenderForce16By9, "on: boolean -> nothing"},
      {"RenderGetScreenResolution", ScriptRenderGetScreenResolution, "none -> Vector2"},
      {"RenderGetAspectRatio", ScriptRenderGetAspectRatio, "none -> number"},
      {"RenderSetAspectRatio", ScriptRenderSetAspectRatio, "aspect ratio: number -> nothing"},
      {"RenderSetFXToonRenderingQuality", ScriptRenderSetFXToonRenderingQuality, "quality: integer -> nothing"},
      {"RenderAfterEffectsOnOff", ScriptRenderAfterEffectsOnOff, "on: boolean -> nothing"},
      {"RenderSetGamma", ScriptRenderSetGamma, "gamma: number -> nothing"},
      {"RenderGetGamma", ScriptRenderGetGamma, "none -> number"},
      {"RenderDelay", ScriptRenderDelay, "frames: integer -> nothing"},
      {"RenderGetDisplayResolutions", ScriptRenderGetDisplayResolutions, "none -> table of Vector2, or nothing"},
      {"RenderSetFXShadowsRenderingQuality", ScriptRenderSetFXShadowsRenderingQuality,
       "quality: integer (0 to 2) -> nothing"},
      {"ScreenShot", ScriptScreenShot, "file name: text -> nothing"},
      {"RenderFullscreenTexture", ScriptRenderFullscreenTexture, "texture [, flag: boolean] -> nothing"},
      {"RenderSetAgentSelectableAE", ScriptRenderSetAgentSelectableAE, "agent, on: boolean -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eRender, sFunctions);
}
