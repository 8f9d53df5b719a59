#pragma once
// The render device. So far the headless stand-in (RenderDeviceStandIn.cpp):
// it records its calls, keeps the state the frame loop and the game window
// read (windowed flag, reset request, viewport flag, scene bracket, window
// and full-screen sizes), presents to the headless display, and succeeds
// unless made to fail.
#include "core/Color.h"
#include "core/Rect.h"
#include "core/String.h"
#include "core/Vector.h"

#include <cstdint>
#include <functional>

class PropertySet;

// What the device needs of the engine above it, filled at start-up. Empty
// members do nothing: no preferences, no window.
struct RenderDeviceHooks {
  // The engine's preferences (loaded), or null.
  std::function<PropertySet*()> mPreferences;
  // The game window's presentation styles and its stored position.
  std::function<void()> mApplyWindowedStyles;
  std::function<void()> mApplyFullscreenStyles;
  std::function<void()> mRestoreWindowPosition;
  // The game window's client area; false without a window.
  std::function<bool(Rect&)> mGetClientRect;
  // Once the device exists: every camera takes the new screen into its
  // planes (Camera::UpdateAllProjections).
  std::function<void()> mUpdateAllProjections;
};

class RenderDevice {
public:
  static RenderDeviceHooks& Hooks();

  // Reads "Windowed", "Window Size" and "Fullscreen Size"; full screen
  // applies the full-screen styles; then the window goes back to its stored
  // position.
  static bool CreateDevice(uintptr_t windowHandle);
  static void Shutdown();
  static bool IsCreated();

  // ---- the frame
  static void ResetFrameStats();
  // Clears target, depth and stencil.
  static void ClearAll();
  // Sets the viewport to the window's display area once per frame: false
  // when already set this frame or without a device.
  static bool SetWindowViewport();
  static void ResetWindowViewportFlag();
  static void BeginScene();
  static void EndScene();
  // Presents to the display, or carries out a pending reset.
  static void Present();
  static bool IsResetPending();
  // Per-frame statistics reset by ResetFrameStats; the stand-in counts
  // its clears in the first.
  static const int32_t* GetFrameStats();

  // ---- window mode and sizes
  static bool IsWindowed();
  // Toggles only when the value differs from the current state.
  static void SetWindowed(bool windowed);
  // Flips the state; with store and preferences writes "Windowed"; when
  // now windowed applies the windowed styles; requests a reset.
  static void ToggleWindowed(bool store);
  // Writes "Window Size" and takes the size (a reset follows).
  static void SetScreenSize(const Vector2& size);
  static Vector2 GetWindowSize();
  static Vector2 GetFullscreenSize();
  // The current viewport: the game window's client area.
  static Rect GetViewport();
  // The letterbox switch: off at start; once on (16:9) it stays on.
  static bool IsLetterboxed();
  static void ForceLetterbox();
  // The game's target viewport: the whole back buffer (the client area
  // here), or its largest centred 16:9 part while letterboxed.
  static Rect ComputeTargetViewport();

  // Draws a textured square over the frame (a cursor): x and y its corner
  // in pixels from the drawing rectangle's lower-left corner. The stand-in
  // records the texture's name and the square.
  static void DrawTexturedSquare(const String& textureName, float x, float y, float size, const Color& color);

  // Lists every file named "kzg_splash*.*" of the file system, in name
  // order, as the splash screens it would show.
  static void ShowSplashScreens();
};

// The stand-in's switches for tests.
struct RenderDeviceStandIn {
  // Makes CreateDevice fail (or succeed again).
  static void FailCreateDevice(bool fail);
  // Back to the start state: no device, full screen, nothing pending.
  static void Reset();
  // A viewport other than the client area (null: the client area again).
  static void SetViewport(const Rect* viewport);
  static bool IsSceneBegun();
  static uint32_t GetPresentCount();
};
