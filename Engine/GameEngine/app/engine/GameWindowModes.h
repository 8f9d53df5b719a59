#pragma once
#include "Platform/Window/MessageQueue.h"

#include <cstdint>

// The game window's message modes. The frame window does not interpret the
// messages it leaves: it hands each to the current mode, which turns mouse
// and keyboard messages into raw input events, switches the input mappers
// on and off and takes part in the render frame.
class CGameWinMessageMap {
public:
  virtual ~CGameWinMessageMap() = default;
  virtual void Enter() {}
  virtual void Leave() {}
  virtual void DrawOverlay() {}
  virtual void BeforeRender() {}
  virtual void AfterPresent() {}
  virtual int SpareHook1() { return 0; }
  virtual int SpareHook2() { return 0; }
  // True when the mode handled the message, with its result; message map
  // ids other than 0 are never handled.
  virtual bool ProcessWindowMessage(plat::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                                    int32_t& result, int mapId) = 0;
};

// The mode in which the game is played: input enabled, the system cursor
// hidden over the window, mouse and key messages queued as input events.
class GameWindow_PlayMode final : public CGameWinMessageMap {
public:
  void Enter() override;
  void Leave() override;
  void DrawOverlay() override;
  bool ProcessWindowMessage(plat::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                            int32_t& result, int mapId) override;
  // Drives each visible cursor's rollover and draws it as a textured square
  // inside the drawing rectangle (the viewport while letterboxed, else the
  // client area).
  static void DrawCursors();
};

// The mode of a system message that takes the input from the game: input
// disabled, key-ups swallowed, everything else left to the frame window.
class GameWindow_SystemMessageMode final : public CGameWinMessageMap {
public:
  void Enter() override;
  void Leave() override;
  bool ProcessWindowMessage(plat::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                            int32_t& result, int mapId) override;
};

// The dispatcher the game window owns: it forwards to one of its sub-modes
// (0 none, 1 play, 2 system message), the play mode at first.
class GameWindow_GameMode final : public CGameWinMessageMap {
public:
  static constexpr int kNone = 0, kPlay = 1, kSystemMessage = 2;

  GameWindow_GameMode();
  ~GameWindow_GameMode() override;
  GameWindow_GameMode(const GameWindow_GameMode&) = delete;
  GameWindow_GameMode& operator=(const GameWindow_GameMode&) = delete;

  void Enter() override;
  void Leave() override;
  void DrawOverlay() override;
  // Nothing: the sub-modes are not asked.
  void BeforeRender() override {}
  void AfterPresent() override;
  // The sub-mode's answer; without a sub-mode the current index.
  int SpareHook1() override;
  int SpareHook2() override;
  bool ProcessWindowMessage(plat::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                            int32_t& result, int mapId) override;

  // Leaves the old sub-mode and enters the new one, when the index changes.
  void SetMode(int index);
  int GetMode() const { return mMode; }
  CGameWinMessageMap* GetSubMode(int index) const;

private:
  CGameWinMessageMap* Current() const { return GetSubMode(mMode); }

  int32_t mMode = kPlay;
  CGameWinMessageMap* mpModes[3] = {};
};
