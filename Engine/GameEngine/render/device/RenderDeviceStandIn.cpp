#include "core/StandInCalls.h"
#include "render/device/RenderDevice.h"
#include "resource/io/FileSysBase.h"

#include <cstdio>
#include <string>

using standin::Record;

// The quads and splash screens are the immediate-draw work's; until then
// they record what they would show.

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
