#pragma once
#include "Platform/Window/MessageQueue.h"
#include "core/Rect.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {
class HeadlessInput;
}

// The application shell: the desktop services around the game body, the
// main loop around the engine's frame step, the message pump with its
// message filters and idle handlers, pausing, and the system cursor.
// Main thread only.
class Application {
public:
  class MessageFilter {
  public:
    virtual ~MessageFilter() = default;
    // True consumes the message.
    virtual bool PreTranslateMessage(const plat::Message& message) = 0;
  };
  class IdleHandler {
  public:
    virtual ~IdleHandler() = default;
    virtual void OnIdle() = 0;
  };

  static void AddMessageFilter(MessageFilter* filter);
  static void RemoveMessageFilter(MessageFilter* filter);
  static void AddIdleHandler(IdleHandler* handler);
  // Leaves a null entry, so a handler may remove itself during its call.
  static void RemoveIdleHandler(IdleHandler* handler);

  // Runs frames until the window-closed flag is set. A headless run's
  // scripted input gets its turn before each pump; with a frame limit
  // (GetHeadlessFrameLimit) the window is closed after that many frames.
  static void Run();
  // Empties the message queue once.
  static void PumpMessages();

  static void SetPaused(bool pause);
  static bool IsPaused() { return sbPaused; }
  static void SetWindowClosed() { sbWindowClosed = true; }
  static void ClearWindowClosed() { sbWindowClosed = false; }
  static bool IsWindowClosed() { return sbWindowClosed; }
  static void SetApplicationActive(bool active) { sbApplicationActive = active; }
  static bool IsApplicationActive() { return sbApplicationActive; }
  // Forces the system cursor to the given state; the recorded state.
  static bool SetSystemCursorVisible(bool show);
  static bool IsSystemCursorShown() { return sbSystemCursorShown; }

  // The frame step the main loop calls; GameEngine::Loop unless a test
  // replaces it.
  using FrameStep = bool (*)();
  static void SetFrameStep(FrameStep step) { spFrameStep = step; }

  // The scripted input a headless run plays (null: none); it becomes the
  // message queue's source.
  static void SetHeadlessInput(std::unique_ptr<plat::HeadlessInput> input);
  static plat::HeadlessInput* GetHeadlessInput();

  // Back to the start state (tests).
  static void Reset();

private:
  static void ForceSystemCursor(bool show);
  static void UpdateSystemCursor();

  static inline bool sbWindowClosed = false;
  static inline bool sbPaused = false;
  static inline bool sbApplicationActive = false;
  static inline bool sbSystemCursorShown = true;
  static inline FrameStep spFrameStep = nullptr;
  static inline std::vector<MessageFilter*> sFilters;
  static inline std::vector<IdleHandler*> sIdleHandlers;
};

bool InitApplicationServices();
void ShutdownApplicationServices();
bool AreApplicationServicesStarted();
// The game body: services, window, main loop, scenes closed; the process
// result (0, or 1 when the services cannot start or there is no engine).
int RunGameBody();
// The game window's client rectangle (GetClientRect; all 0 first).
Rect& GetGameWindowRect(Rect& rect);
const char* GetGameModulePath();
