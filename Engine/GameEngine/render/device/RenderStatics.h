#pragma once
#include "core/Color.h"
#include "core/Symbol.h"

// The render device's start-up values that are made of core types, each
// declared once here. The device work adds the rest (sampler and
// render-state defaults, the target table and stacks, the after-effect
// lists, the lookup-texture handles).

// Keys read from the render preferences when the device is created.
inline constexpr Symbol kRenderPrefGammaCorrect = MakeSymbol("Gamma Correct");
inline constexpr Symbol kRenderPrefForcedAlphaEnablesZWrites = MakeSymbol("Forced Alpha Enables Z Writes");
inline constexpr Symbol kRenderPrefLegacyLightLimits = MakeSymbol("Legacy Light Limits");
inline constexpr Symbol kRenderPrefAutomaticAlphaSort = MakeSymbol("Automatic Alpha Sort");
inline constexpr Symbol kRenderPrefExtendedSpecular = MakeSymbol("Extended Specular");
// Window-mode and size preferences the device reads and writes; the game
// window and the frame loop read them too.
inline constexpr Symbol kRenderPrefWindowed = MakeSymbol("Windowed");
inline constexpr Symbol kRenderPrefWindowSize = MakeSymbol("Window Size");
inline constexpr Symbol kRenderPrefFullscreenSize = MakeSymbol("Fullscreen Size");

// The name of the per-vertex-array effect data.
inline constexpr Symbol kVertexArrayEffectDataKey = MakeSymbol("Z7VertexArrayEffectData_D3D");

// Default colours of a scene's screen-space after-effects.
inline constexpr Color kAfterEffectDefaultRed = Color::Red;
inline constexpr Color kAfterEffectDefaultBlack = Color::Black;
