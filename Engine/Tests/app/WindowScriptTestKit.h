#pragma once
// A script state with the engine area's functions over a test engine and a
// headless game window, for the binding areas that act on the window, its
// cursor or its device.
#include "AppTestKit.h"
#include "EngineScriptTestKit.h"
#include "app/engine/GameWindow.h"
#include "render/device/RenderDevice.h"

#include <string>

namespace apptest {

class WindowScriptTest : public EngineScriptTest {
protected:
  void TearDown() override {
    GameWindow_WTL::DestroyFrameWindow();
    EngineScriptTest::TearDown();
  }
  // A shown window of the given "Window Size", its first messages handled.
  GameWindow_WTL* MakeWindow(float width = 800.0f, float height = 600.0f) {
    mEngine.Put("Window Size", Vector2(width, height));
    RenderDevice::OnWindowedChanged(true);
    auto* window = new GameWindow_WTL;
    window->Show(true);
    AppFixture::Pump();
    return window;
  }
  // The script errors reported since the last call, joined.
  std::string Errors() {
    std::string out;
    for (const std::string& line : Lines("ScriptError")) out += line;
    mConsole.Clear();
    return out;
  }

  AppFixture mFixture;
  TestEngine mEngine;
};

} // namespace apptest
