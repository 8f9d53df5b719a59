#pragma once
// The render binding area: rendering on and off, render delays, quality,
// screen size and aspect ratio, after-effect switches, display modes and a
// full-screen picture.
void RegisterRenderScriptFunctions();

// RenderUseLightsRadiusForDistances's flag (stored; nothing reads it).
bool GetUseLightsRadiusForDistances();
