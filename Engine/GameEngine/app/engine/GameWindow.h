#pragma once
#include "Platform/Window/MessageQueue.h"

#include <cstdint>

// The game window, headless: it has a handle, is active and visible, takes
// its messages from the in-process queue and draws nothing. When given a
// frame limit (the sample launcher's ENGINE_HEADLESS_FRAMES) it posts
// itself the close message after that many frames. The desktop window
// class replaces it.
class GameWindow : public plat::MessageTarget {
public:
  GameWindow();
  ~GameWindow() override;
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  // The current game window, or null (set by the constructor, cleared when
  // the window is closed or destroyed).
  static GameWindow* GetGameWindow() { return spGameWindow; }
  // Deletes the current window, if any.
  static void DestroyGameWindow();

  plat::WindowHandle GetWindowHandle() const { return mHandle; }
  bool IsActive() const { return mbActive; }
  bool IsVisible() const { return mbVisible; }
  void SetActive(bool active) { mbActive = active; }
  void Show(bool show) { mbVisible = show; }
  // The window's cursor-visibility flag: whether the system cursor shows
  // while cursor 0 lies inside the active window.
  bool GetCursorVisible() const { return mbCursorVisible; }
  void SetCursorVisible(bool visible) { mbCursorVisible = visible; }
  // Left, top, right, bottom in pixels.
  void GetDisplayRect(int32_t rect[4]) const;

  // Frames after which the window closes itself; 0 never.
  void SetFrameLimit(uint32_t frames) { mFrameLimit = frames; }
  // A frame was presented.
  void OnFramePresented();

  void OnMessage(const plat::Message& message) override;

private:
  static inline GameWindow* spGameWindow = nullptr;
  static inline plat::WindowHandle sNextHandle = 1;
  plat::WindowHandle mHandle;
  bool mbActive = true;
  bool mbVisible = false;
  bool mbCursorVisible = true;
  uint32_t mFrameLimit = 0;
  uint32_t mFrames = 0;
};

// The game window class the engine creates.
class GameWindow_WTL final : public GameWindow {};
