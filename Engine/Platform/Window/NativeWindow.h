#pragma once
#include "Platform/Window/MessageQueue.h"

#include <cstdint>
#include <string>

// The headless window system: top-level windows that keep what the engine
// asks of a desktop window (outer and client rectangles, style words,
// visibility, title, icons), the desktop's activation, keyboard focus,
// mouse capture, cursor position and clip rectangle, and the mouse-leave
// notification. Nothing is drawn. Changes send the window the messages the
// system would (creation, moves and sizes, destruction); activation posts
// them. The names and numbers are the Windows ones. Main thread only.
namespace plat {

struct WinPoint {
  int32_t x = 0, y = 0;
  friend bool operator==(const WinPoint&, const WinPoint&) = default;
};

struct WinRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  // Edges included.
  bool Contains(WinPoint p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
  friend bool operator==(const WinRect&, const WinRect&) = default;
};

// Window style bits.
constexpr uint32_t kWsPopup = 0x80000000u;
constexpr uint32_t kWsBorder = 0x00800000u;
constexpr uint32_t kWsDlgFrame = 0x00400000u;
constexpr uint32_t kWsCaption = kWsBorder | kWsDlgFrame;
constexpr uint32_t kWsSysMenu = 0x00080000u;
constexpr uint32_t kWsMinimizeBox = 0x00020000u;
// Extended style bits.
constexpr uint32_t kWsExTopmost = 0x00000008u;
constexpr uint32_t kWsExWindowEdge = 0x00000100u;
constexpr uint32_t kWsExAppWindow = 0x00040000u;

// Our own border metrics: a thin frame for a border alone, a dialog frame
// with the dialog-frame bit, and a caption bar when both caption bits are set.
constexpr int32_t kThinFrame = 1;
constexpr int32_t kDialogFrame = 3;
constexpr int32_t kCaptionHeight = 20;

// Show commands.
constexpr int kSwHide = 0;
constexpr int kSwShowNormal = 1;

// SetWindowPos: where in the z-order, and what to leave alone.
enum class ZOrder { kUnchanged, kTopmost, kNotTopmost };
constexpr uint32_t kSwpNoSize = 0x1, kSwpNoMove = 0x2, kSwpNoZOrder = 0x4, kSwpNoRedraw = 0x8, kSwpNoActivate = 0x10,
                   kSwpFrameChanged = 0x20;

// WM_ACTIVATE's states and WM_POWERBROADCAST's notices.
constexpr uint64_t kWaInactive = 0, kWaActive = 1;
constexpr uint64_t kPbtApmSuspend = 4, kPbtApmResumeSuspend = 7;

// The image a window shows as its icon: an image of an icon file, or the
// default icon (no file).
struct IconImage {
  std::string file;
  int index = -1;
  int width = 0, height = 0;
  bool IsDefault() const { return file.empty(); }
  friend bool operator==(const IconImage&, const IconImage&) = default;
};

// The outer rectangle of a window of that style whose client area is the
// given rectangle (screen coordinates).
WinRect AdjustWindowRect(const WinRect& client, uint32_t style);

// Makes a window, registers target for its messages and sends it
// WM_CREATE, then WM_SIZE and WM_MOVE. Hidden; not active.
WindowHandle CreateNativeWindow(MessageTarget* target, const std::string& title, uint32_t style, uint32_t exStyle,
                                const WinRect& outer);
// Sends WM_DESTROY, then forgets the window (and its activation, focus and
// capture). False for a handle that names no window.
bool DestroyNativeWindow(WindowHandle window);
bool IsNativeWindow(WindowHandle window);

// Screen coordinates; false (and the rectangle untouched) for no window.
bool GetWindowRect(WindowHandle window, WinRect& out);
// Client coordinates: (0, 0, width, height).
bool GetClientRect(WindowHandle window, WinRect& out);
bool ClientToScreen(WindowHandle window, WinPoint& point);
bool ScreenToClient(WindowHandle window, WinPoint& point);

// Moves and sizes the outer rectangle as the flags allow, sending WM_MOVE
// (the client area's new screen origin) and WM_SIZE (its new size) for what
// changed; kTopmost and kNotTopmost set and clear the topmost bit. A new
// size, or kSwpFrameChanged, lays the frame out for the current style.
bool SetWindowPos(WindowHandle window, ZOrder order, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags);

uint32_t GetWindowStyle(WindowHandle window);
uint32_t GetWindowExStyle(WindowHandle window);
// Each write counts (tests read the count), changed or not. The frame
// keeps its layout until SetWindowPos lays it out again.
void SetWindowStyle(WindowHandle window, uint32_t style);
void SetWindowExStyle(WindowHandle window, uint32_t exStyle);
int GetStyleWriteCount(WindowHandle window);

// Showing a hidden window activates the application with it. Answers
// whether it was visible.
bool ShowWindow(WindowHandle window, int command);
bool IsWindowVisible(WindowHandle window);
bool SetWindowText(WindowHandle window, const std::string& title);
std::string GetWindowText(WindowHandle window);
void SetWindowIcon(WindowHandle window, bool big, const IconImage& icon);
IconImage GetWindowIcon(WindowHandle window, bool big);

// The application is activated (the window becomes the active one and has
// the focus) or deactivated (no active window, no focus): posts
// WM_ACTIVATEAPP, then WM_ACTIVATE.
void ActivateApplication(WindowHandle window, bool active);
WindowHandle GetActiveWindow();
// Each answers the previous holder.
WindowHandle SetFocus(WindowHandle window);
WindowHandle GetFocus();
WindowHandle SetCapture(WindowHandle window);
bool ReleaseCapture();
WindowHandle GetCapture();

// The screen cursor. A clip rectangle holds it inside (edges included, as
// far as right - 1 and bottom - 1); null removes the clip.
void SetCursorPos(int32_t x, int32_t y);
WinPoint GetCursorPos();
void ClipCursor(const WinRect* rect);
// False when the cursor is free.
bool GetClipCursor(WinRect& out);
// The cursor's image: WM_SETCURSOR handlers may remove it.
void SetCursorImageShown(bool shown);
bool IsCursorImageShown();

// Asks for one WM_MOUSELEAVE when the cursor leaves the window's client
// area (at once when it is outside already).
bool TrackMouseLeave(WindowHandle window);

// The default handling of messages a window leaves: a close destroys it.
void DefaultWindowProc(const Message& message);

// Forgets every window and the desktop's state (tests).
void ResetDesktop();

} // namespace plat
