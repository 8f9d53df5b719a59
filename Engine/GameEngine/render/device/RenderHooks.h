#pragma once
// What the render device needs of the engine above it (the preferences,
// the game window, the cameras), filled by those owners at start-up. An
// empty member does nothing and answers the headless default: no
// preferences, no window.
#include "core/Rect.h"

#include <cstdint>
#include <functional>

class PropertySet;

struct RenderHooks {
  // The engine's preferences (loaded), or null.
  std::function<PropertySet*()> mPreferences;
  // The game window's presentation styles.
  std::function<void()> mApplyWindowedStyles;
  std::function<void()> mApplyFullscreenStyles;
  // Moves the game window to its stored position ("Game Window Position")
  // and gives its client area the window size.
  std::function<void()> mRestoreWindowPosition;
  // The game window's display rectangle; false without a window.
  std::function<bool(Rect&)> mGetClientRect;
  // Brings the device window to the foreground.
  std::function<void(uintptr_t)> mSetForeground;
  // Every camera takes the new screen into its planes
  // (Camera::UpdateAllProjections).
  std::function<void()> mUpdateAllProjections;
  // The processors of the machine (plat::ProcessorCount() when empty).
  std::function<int()> mProcessorCount;

  // Listeners of the device's life, for traces: a creation (back-buffer
  // size, windowed, sRGB, shader levels, render quality level), a reset,
  // a present that reached the display.
  std::function<void(int32_t, int32_t, bool, bool, uint32_t, uint32_t, int32_t)> mOnCreated;
  std::function<void()> mOnReset;
  std::function<void()> mOnPresent;
  // The device and the Direct3D object are gone (RenderDevice::Shutdown).
  std::function<void()> mOnShutdown;
};
