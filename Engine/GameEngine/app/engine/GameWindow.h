#pragma once
#include "Platform/Window/MessageQueue.h"
#include "Platform/Window/NativeWindow.h"
#include "core/Ptr.h"
#include "core/Rect.h"
#include "core/String.h"
#include "scene/agent/Agent.h"

#include <cstdint>

class CGameWinMessageMap;
class GameWindow_GameMode;
class Scene;

// The engine's platform-neutral view of the one game window: its client
// rectangle, the cursor positions inside it, pixels and normalised window
// coordinates, and the message mode that handles the window's messages now.
// Exactly one exists at a time, named by the global pointer GetGameWindow
// (set by the constructor, cleared by the destructor and when the native
// window is destroyed). Main thread only.
class GameWindow {
public:
  GameWindow();
  virtual ~GameWindow();
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  static GameWindow* GetGameWindow() { return spGameWindow; }

  // ---- the window interface (the base's behaviour)
  // Confines the system cursor to a screen rectangle: nothing.
  virtual void SetCursorClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  virtual void ConfineCursor(bool on);
  // The native window: none.
  virtual plat::WindowHandle GetHandle() const { return 0; }
  virtual bool IsActive() const { return true; }
  // The stored client rectangle.
  virtual void GetClientRect(Rect& out) const { out = mClientRect; }
  // Moves the pointer driving a cursor: queues a mouse move at that
  // position, with the cursor id as its controller index.
  virtual void SetCursorPos(int32_t cursorId, int32_t x, int32_t y);
  virtual int GetCursorCount() const = 0;
  // Client pixels of the pointer at a cursor index.
  virtual void GetCursorPos(plat::WinPoint& out, int index) const = 0;
  virtual int GetCursorId(int) const { return 0; }

  // ---- non-virtual
  void SetShowSystemCursor(bool show) { mbShowSystemCursor = show; }
  bool GetShowSystemCursor() const { return mbShowSystemCursor; }
  // The index whose cursor id is the given one (0 to GetCursorCount - 1),
  // or -1.
  int FindCursorIndex(int32_t cursorId) const;
  // GetCursorPos in normalised window coordinates.
  void GetCursorPosNormalized(float& x, float& y, int index) const;
  // The current message mode's operations; nothing without one.
  void Enter();
  void Leave();
  void DrawOverlay();
  void BeforeRender();
  void AfterPresent();
  int SpareHook1();
  int SpareHook2();
  CGameWinMessageMap* GetCurrentMode() const { return mpCurrentMode; }
  GameWindow_GameMode* GetGameMode() const { return mpOwnedMode; }
  // The native window is gone: the current mode is dropped, the owned mode
  // deleted and the global pointer cleared.
  void OnWindowDestroyed();

protected:
  CGameWinMessageMap* mpCurrentMode = nullptr;
  GameWindow_GameMode* mpOwnedMode = nullptr;
  Rect mClientRect;
  bool mbShowSystemCursor = true;

private:
  static inline GameWindow* spGameWindow = nullptr;
};

// The operations of a desktop window, over the native window GetHandle
// names, and the window's preferences.
class GameWindow_PC : public GameWindow {
public:
  static GameWindow_PC* Get() { return static_cast<GameWindow_PC*>(GetGameWindow()); }

  // With multiple cursors, one per raw mouse; otherwise 1.
  int GetCursorCount() const override;
  // With multiple cursors, the raw mouse's cursor id (-1 out of range);
  // otherwise 0.
  int GetCursorId(int index) const override;
  // Index 0 while the pad cursor is in use: the pad cursor; with multiple
  // cursors the raw mouse's position; otherwise index 0: the system cursor
  // in client pixels; else (0, 0).
  void GetCursorPos(plat::WinPoint& out, int index) const override;
  // Index 0 also takes the pad cursor; with multiple cursors the raw mouse
  // at the index takes the point; otherwise index 0 moves the system cursor.
  void SetCursorPos(int32_t cursorId, int32_t x, int32_t y) override;

  // The native window's outer rectangle on screen.
  virtual void GetWindowRect(Rect& out) const;
  // Shows (a non-zero show command) or hides the native window.
  virtual void Show(uint8_t showCommand);
  virtual bool Destroy() = 0;
  virtual void GetPosition(plat::WinPoint& out) const = 0;
  // -1 keeps a dimension.
  virtual bool SetClientSize(int32_t width, int32_t height) = 0;
  virtual void SetFocus() = 0;
  virtual bool SetPosition(int32_t x, int32_t y) = 0;
  virtual void SetTitle() = 0;
  virtual void SetCapture() {}
  virtual void SpareOperation(int) {}

  // Both corners of a client rectangle to screen pixels.
  void ClientRectToScreen(Rect& rect) const;
  void ClientToScreen(plat::WinPoint& point) const;
  void ScreenToClient(plat::WinPoint& point) const;
  plat::IconImage GetBigIcon() const;

  // "Game Window Position" from the preferences (parents searched): moves
  // the window's top-left corner there; nothing without preferences or key.
  void RestoreWindowPosition();
  // Stores "Game Window Position" = {left, top, 0, 0} of the window's
  // position, when there are preferences.
  void SaveWindowPosition();
  // "Game Window Name" from the preferences, else "Quillon Games".
  String GetWindowTitle() const;

  // The presentation styles; a style word is written only when a bit of it
  // changes.
  void ApplyWindowedStyles();
  void ApplyFullscreenStyles();
};

// The frame window: the native top-level window of the game. It is made at
// (30, 30)-(830, 480) titled "Game Window" with a thin border, system menu
// and minimise box, always on top, then sized to the preference "Window
// Size" and given the icon of "Vestrel.ico" when the search list holds a
// good one; shown by the game body. It handles its own messages (creation,
// destruction, close, moves and sizes, the full-screen toggle and Alt+F4,
// activation, power notices) and hands the rest to the current message mode.
class GameWindow_WTL final : public GameWindow_PC, public plat::MessageTarget {
public:
  GameWindow_WTL();
  ~GameWindow_WTL() override;

  // The frame window object, while one exists (the global pointer may
  // already be cleared when its native window is gone).
  static GameWindow_WTL* GetFrameWindow() { return spFrameWindow; }
  // Destroys the native window, when there is one, and the object.
  static void DestroyFrameWindow();

  void SetCursorClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void ConfineCursor(bool on) override;
  plat::WindowHandle GetHandle() const override { return mHandle; }
  bool IsActive() const override;
  // Windowed: the stored client rectangle; full screen: (0, 0) and the
  // device's full-screen size.
  void GetClientRect(Rect& out) const override;
  // With a native window: destroys it (the object remains); without one:
  // deletes this object.
  bool Destroy() override;
  void GetPosition(plat::WinPoint& out) const override;
  bool SetClientSize(int32_t width, int32_t height) override;
  void SetFocus() override;
  // Moves without resizing, redrawing or activating, out of the topmost band.
  bool SetPosition(int32_t x, int32_t y) override;
  void SetTitle() override;
  void SetCapture() override;

  // The stored client rectangle, whatever the window mode.
  const Rect& GetStoredClientRect() const { return mClientRect; }

  bool OnMessage(const plat::Message& message) override;

private:
  // The message map: true with result when the window or its mode handled
  // the message.
  bool ProcessMessage(const plat::Message& message, int32_t& result);
  void RefreshClientRect();
  void OnExitSizeMove();
  void LoadIcons();

  static inline GameWindow_WTL* spFrameWindow = nullptr;
  plat::WindowHandle mHandle = 0;
};

// ---- over the global game window (zeros, null or false without one)
// Pixels to normalised window coordinates: (0, 0) when the client area has
// no width or no height.
void PixelsToNormalized(int32_t x, int32_t y, float& nx, float& ny);
void PixelsToNormalized(float x, float y, float& nx, float& ny);
// Truncated toward zero.
void NormalizedToWindowPixels(float x, float y, int32_t& px, int32_t& py);
// The agent of the selectable under a client pixel; null unless the window
// is active.
Ptr<Agent> GetAgentAtScreenPos(int32_t x, int32_t y, bool selectableFilter, Scene* scene = nullptr);
// The agent under a cursor object; null when the cursor does not exist.
Ptr<Agent> GetAgentUnderCursor(int cursorIndex, bool selectableFilter);
// Whether the cursor lies on the agent's selectable.
bool IsCursorOverAgent(const Ptr<Agent>& agent, int cursorIndex);

// Fills and empties the render device's hooks with the game window and the
// preferences (initialisation and shutdown; tests).
void ConnectRenderDeviceHooks();
void DisconnectRenderDeviceHooks();
// Fills the cursors' hooks with the game window (they ask for the window
// at each call).
void ConnectCursorHooks();
// Fills input mapping's look at cursor object 0: its position as window
// fractions and the agent under its pixel (the selectable filter on).
void ConnectInputPickHook();
