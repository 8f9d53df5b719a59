#pragma once
// An engine object with an empty in-memory preference set, a clock the test
// steps and a display that never waits, for tests of the frame loop and the
// game window without a whole start-up.
#include "Platform/RawInput/RawInput.h"
#include "Platform/Time/Clock.h"
#include "Platform/Window/HeadlessDisplay.h"
#include "Platform/Window/MessageQueue.h"
#include "Platform/Window/NativeWindow.h"
#include "app/GameEngine.h"
#include "app/engine/Application.h"
#include "app/engine/GameWindow.h"
#include "app/engine/RawInput.h"
#include "app/input/Cursor.h"
#include "app/input/GamePad.h"
#include "app/input/InputMapper.h"
#include "core/Timer.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaTypes.h"
#include "render/device/RenderDevice.h"

#include <set>
#include <string>
#include <vector>

// The engine object's friend: puts a test's engine object in place.
struct EngineLifecycle {
  static void Install(GameEngine* engine) { GameEngine::spEngine = engine; }
};

namespace apptest {

class TestEngine {
public:
  TestEngine() {
    RegisterIntrinsicMetaOperations();
    mpEngine = new GameEngine;
    auto* prefs = new PropertySet;
    HandleObjectInfo* info =
        mpEngine->mCacheMgr.AddCachedObject("prefs.prop", prefs, GetMetaClassDescription<PropertySet>());
    mpEngine->mhPreferences.SetObject(info);
    EngineLifecycle::Install(mpEngine);
  }
  ~TestEngine() {
    EngineLifecycle::Install(nullptr);
    delete mpEngine;
  }
  TestEngine(const TestEngine&) = delete;
  TestEngine& operator=(const TestEngine&) = delete;

  PropertySet* Prefs() const { return mpEngine->mhPreferences.GetObject(); }
  template <class T>
  void Put(const char* key, const T& value) {
    Prefs()->SetKeyValue<T>(Symbol(key), &value, true);
  }
  template <class T>
  bool Get(const char* key, T& value) {
    return Prefs()->GetKeyValue<T>(Symbol(key), value, 1);
  }

private:
  GameEngine* mpEngine;
};

// Clean state for the window system, the shell, the stand-ins and the clocks
// before and after a test; the frame clock reads a clock the test steps.
class AppFixture {
public:
  AppFixture() { Clean(); }
  ~AppFixture() {
    GameWindow_WTL::DestroyFrameWindow();
    Clean();
    plat::SetClockSource(nullptr);
    plat::HeadlessDisplay::SetSteppedClock(nullptr);
  }
  AppFixture(const AppFixture&) = delete;
  AppFixture& operator=(const AppFixture&) = delete;

  // Advances the frame clock's milliseconds.
  void Advance(uint32_t milliseconds) { mClock.mMilliseconds += milliseconds; }
  // Delivers every queued message.
  static void Pump() {
    plat::Message m;
    while (plat::MessageQueue::Get().Peek(m)) plat::MessageQueue::Get().Dispatch(m);
  }
  // The test's record of calls, in order: the device's frame calls ("D3D
  // Clear", "D3D Present" ...) and what the test's own hooks note.
  static std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
  }
  static void Note(const std::string& call) { Calls().push_back(call); }

  plat::FakeClockSource mClock;
  plat::SteppedClockSource mDisplayClock; // what the display advances

private:
  void Clean() {
    plat::ResetDesktop();
    plat::MessageQueue::Get().Clear();
    plat::MessageQueue::Get().SetSource(nullptr);
    Application::Reset();
    Cursor::DestroyAll();
    Cursor::SetMultipleEnabled(false);
    RawInput::ResetForTesting();
    plat::ResetRawInput();
    ConnectCursorHooks();
    InputMapper::Hooks() = InputMapperHooks(); // start-up fills them
    GamePad::ResetForTesting();
    RenderDeviceTesting::ResetState();
    plat::d3d9::ResetStandIn();
    // The device's frame calls join the call record, in order with the
    // test's own.
    plat::d3d9::GetRecorder().forward = [](const char* operation) {
      static const std::set<std::string> kFrameCalls = {"Clear", "BeginScene", "EndScene", "Present", "Reset"};
      if (kFrameCalls.count(operation)) Note(std::string("D3D ") + operation);
    };
    DisconnectRenderDeviceHooks();
    GameEngine::SetRenderDelay(0);
    GameEngine::SetRenderEnabled(true);
    GameEngine::SetDoPostUpdateScriptCall(false);
    SetFrameStepListener(nullptr);
    Calls().clear();
    plat::SetClockSource(&mClock);
    plat::HeadlessDisplay::SetSteppedClock(&mDisplayClock);
    FrameClock::ResetForTesting();
  }
};

} // namespace apptest
