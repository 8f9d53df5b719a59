/*
 * Models a desktop of top-level windows in process memory. One Desktop singleton holds each
 * window's state in a map keyed by handle, together with the active, focus and capture handles,
 * the cursor and its clip rectangle. Each public function looks the handle up with Find; for an
 * unknown handle it does nothing or answers false, zero or empty. Creation, geometry changes and
 * destruction go through MessageQueue::Send, so the registered target handles WM_CREATE, WM_SIZE,
 * WM_MOVE and WM_DESTROY at once. Activation and mouse-leave notices are posted instead and wait
 * for the pump.
 */
#include "Platform/Window/NativeWindow.h"

#include <algorithm>
#include <map>

namespace plat {

namespace {

struct WindowState {
  std::string title;
  uint32_t style = 0, exStyle = 0;
  WinRect outer;
  // The frame around the client area, as last laid out: like the system,
  // a style change shows only when the window is next sized or its frame
  // is declared changed.
  int32_t frame = 0, caption = 0;
  // New windows start hidden; ShowWindow is the only function that sets this.
  bool visible = false;
  // Set by TrackMouseLeave and cleared when the notice is posted, which makes each request yield
  // at most one WM_MOUSELEAVE.
  bool leaveRequested = false;
  // Counts SetWindowStyle and SetWindowExStyle calls on this window, whether or not they change
  // the value.
  int styleWrites = 0;
  IconImage smallIcon, bigIcon;
};

struct Desktop {
  std::map<WindowHandle, WindowState> windows;
  // Handles are handed out upward from this value, one per created window.
  WindowHandle nextHandle = 0x10000;
  WindowHandle active = 0, focus = 0, capture = 0;
  WinPoint cursor;
  bool clipped = false;
  WinRect clip;
  // The cursor image starts out shown.
  bool cursorImage = true;
};

Desktop& TheDesktop() {
  static Desktop desktop;
  return desktop;
}

// The pointer refers to a std::map node. It survives the creation of other windows but not the
// erasure of this one, which a message handler can cause.
WindowState* Find(WindowHandle window) {
  auto& windows = TheDesktop().windows;
  auto it = windows.find(window);
  return it == windows.end() ? nullptr : &it->second;
}

// The dialog-frame bit wins over the border bit. So kWsCaption, which holds both bits, gets a
// 3-pixel frame plus a 20-pixel caption, and a border alone gets a 1-pixel frame.
int32_t FrameOf(uint32_t style) { return (style & kWsDlgFrame) ? kDialogFrame : (style & kWsBorder) ? kThinFrame : 0; }
int32_t CaptionOf(uint32_t style) { return (style & kWsCaption) == kWsCaption ? kCaptionHeight : 0; }

void LayOutFrame(WindowState& w) {
  w.frame = FrameOf(w.style);
  w.caption = CaptionOf(w.style);
}

// Screen coordinates of the client area.
WinRect ClientOnScreen(const WindowState& w) {
  // Example: outer {-3, -23, 643, 483} with frame 3 and caption 20 gives the client rectangle {0,
  // 0, 640, 480}.
  WinRect r{w.outer.left + w.frame, w.outer.top + w.frame + w.caption, w.outer.right - w.frame,
            w.outer.bottom - w.frame};
  // Clamped so that a frame larger than the window leaves an empty client area instead of a
  // negative width or height.
  r.right = std::max(r.right, r.left);
  r.bottom = std::max(r.bottom, r.top);
  return r;
}

void SendTo(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  MessageQueue::Get().Send({window, message, wParam, lParam});
}

// Fires the pending mouse-leave notices of windows the cursor is outside.
void CheckMouseLeave() {
  Desktop& d = TheDesktop();
  for (auto& [handle, w] : d.windows)
    if (w.leaveRequested && !ClientOnScreen(w).Contains(d.cursor)) {
      w.leaveRequested = false;
      MessageQueue::Get().Post({handle, kMsgMouseLeave, 0, 0});
    }
}

} // namespace

// Computed from the style alone, not from any window's current layout. It is the inverse of
// ClientOnScreen for a frame laid out for the same style: client {0, 0, 640, 480} with kWsCaption
// gives {-3, -23, 643, 483}.
WinRect AdjustWindowRect(const WinRect& client, uint32_t style) {
  const int32_t frame = FrameOf(style);
  return {client.left - frame, client.top - frame - CaptionOf(style), client.right + frame, client.bottom + frame};
}

WindowHandle CreateNativeWindow(MessageTarget* target, const std::string& title, uint32_t style, uint32_t exStyle,
                                const WinRect& outer) {
  Desktop& d = TheDesktop();
  const WindowHandle handle = d.nextHandle++;
  WindowState& w = d.windows[handle];
  w.title = title;
  w.style = style;
  w.exStyle = exStyle;
  w.outer = outer;
  LayOutFrame(w);
  // With a null target the window still exists, but its messages go nowhere.
  if (target) MessageQueue::Get().Register(handle, target);
  SendTo(handle, kMsgCreate, 0, 0);
  // Then the first size and place, as the system sends them.
  if (WindowState* made = Find(handle)) {
    const WinRect client = ClientOnScreen(*made);
    // The WM_SIZE lParam packs the width in the low 16 bits and the height in the high 16 bits.
    SendTo(handle, kMsgSize, 0, MakeLParam(client.Width(), client.Height()));
    // WM_MOVE follows only if the WM_SIZE handler left the window alive.
    if (IsNativeWindow(handle)) SendTo(handle, kMsgMove, 0, MakeLParam(client.left, client.top));
  }
  return handle;
}

bool DestroyNativeWindow(WindowHandle window) {
  if (!Find(window)) return false;
  // Sent before the window is erased and unregistered, so the target receives WM_DESTROY and can
  // still query the window while it handles it.
  SendTo(window, kMsgDestroy, 0, 0);
  Desktop& d = TheDesktop();
  d.windows.erase(window);
  if (d.active == window) d.active = 0;
  if (d.focus == window) d.focus = 0;
  if (d.capture == window) d.capture = 0;
  // Once unregistered, later messages for this handle no longer reach the target.
  MessageQueue::Get().Unregister(window);
  return true;
}

bool IsNativeWindow(WindowHandle window) { return Find(window) != nullptr; }

bool GetWindowRect(WindowHandle window, WinRect& out) {
  const WindowState* w = Find(window);
  if (!w) return false;
  out = w->outer;
  return true;
}

bool GetClientRect(WindowHandle window, WinRect& out) {
  const WindowState* w = Find(window);
  if (!w) return false;
  const WinRect client = ClientOnScreen(*w);
  // Only the width and height are kept, with the origin at zero.
  out = {0, 0, client.Width(), client.Height()};
  return true;
}

bool ClientToScreen(WindowHandle window, WinPoint& point) {
  const WindowState* w = Find(window);
  if (!w) return false;
  const WinRect client = ClientOnScreen(*w);
  // Offsets by the client origin, so the frame and the caption are taken into account.
  point.x += client.left;
  point.y += client.top;
  return true;
}

bool ScreenToClient(WindowHandle window, WinPoint& point) {
  const WindowState* w = Find(window);
  if (!w) return false;
  const WinRect client = ClientOnScreen(*w);
  point.x -= client.left;
  point.y -= client.top;
  return true;
}

bool SetWindowPos(WindowHandle window, ZOrder order, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags) {
  WindowState* w = Find(window);
  if (!w) return false;
  if (!(flags & kSwpNoZOrder)) {
    // kUnchanged leaves the bit as it is, and kSwpNoZOrder skips this step whatever the order is.
    if (order == ZOrder::kTopmost) w->exStyle |= kWsExTopmost;
    else if (order == ZOrder::kNotTopmost) w->exStyle &= ~kWsExTopmost;
  }
  // Taken from the current layout, so WM_MOVE and WM_SIZE compare against what the window last
  // had.
  const WinRect before = ClientOnScreen(*w);
  WinRect outer = w->outer;
  if (!(flags & kSwpNoMove)) {
    // Moving shifts right and bottom by the same amount, which keeps the size. Example: outer {10,
    // 10, 110, 60} moved to x = 20, y = 0 becomes {20, 0, 120, 50}.
    outer.right += x - outer.left;
    outer.bottom += y - outer.top;
    outer.left = x;
    outer.top = y;
  }
  if (!(flags & kSwpNoSize)) {
    // A negative width or height is clamped to 0.
    outer.right = outer.left + std::max(width, 0);
    outer.bottom = outer.top + std::max(height, 0);
  }
  // A pure move keeps the old frame layout, so a style written since then shows only after a
  // resize or kSwpFrameChanged. The layout is redone before the new rectangle is stored, so that
  // after reflects it.
  if ((flags & kSwpFrameChanged) || outer.Width() != w->outer.Width() || outer.Height() != w->outer.Height())
    LayOutFrame(*w);
  w->outer = outer;
  const WinRect after = ClientOnScreen(*w);
  // WM_MOVE carries the client area's screen origin, not the outer corner, packed into 16 bits
  // each.
  if (after.left != before.left || after.top != before.top)
    SendTo(window, kMsgMove, 0, MakeLParam(after.left, after.top));
  // The window may be gone after a handler ran.
  if (IsNativeWindow(window) && (after.Width() != before.Width() || after.Height() != before.Height()))
    SendTo(window, kMsgSize, 0, MakeLParam(after.Width(), after.Height()));
  // A move or resize can leave the cursor outside a tracked client area.
  CheckMouseLeave();
  return true;
}

uint32_t GetWindowStyle(WindowHandle window) {
  const WindowState* w = Find(window);
  return w ? w->style : 0;
}

uint32_t GetWindowExStyle(WindowHandle window) {
  const WindowState* w = Find(window);
  return w ? w->exStyle : 0;
}

void SetWindowStyle(WindowHandle window, uint32_t style) {
  if (WindowState* w = Find(window)) {
    w->style = style;
    // The frame is not laid out again here; only the count and the style word change.
    ++w->styleWrites;
  }
}

void SetWindowExStyle(WindowHandle window, uint32_t exStyle) {
  if (WindowState* w = Find(window)) {
    w->exStyle = exStyle;
    ++w->styleWrites;
  }
}

int GetStyleWriteCount(WindowHandle window) {
  const WindowState* w = Find(window);
  return w ? w->styleWrites : 0;
}

bool ShowWindow(WindowHandle window, int command) {
  WindowState* w = Find(window);
  if (!w) return false;
  const bool was = w->visible;
  // Every command other than kSwHide shows the window.
  w->visible = command != kSwHide;
  // Showing a hidden window normally also activates it.
  if (!was && w->visible) ActivateApplication(window, true);
  // Answers the previous visibility, not whether the call succeeded.
  return was;
}

bool IsWindowVisible(WindowHandle window) {
  const WindowState* w = Find(window);
  return w && w->visible;
}

bool SetWindowText(WindowHandle window, const std::string& title) {
  WindowState* w = Find(window);
  if (!w) return false;
  w->title = title;
  return true;
}

std::string GetWindowText(WindowHandle window) {
  const WindowState* w = Find(window);
  return w ? w->title : std::string();
}

void SetWindowIcon(WindowHandle window, bool big, const IconImage& icon) {
  if (WindowState* w = Find(window)) (big ? w->bigIcon : w->smallIcon) = icon;
}

IconImage GetWindowIcon(WindowHandle window, bool big) {
  const WindowState* w = Find(window);
  return w ? (big ? w->bigIcon : w->smallIcon) : IconImage();
}

void ActivateApplication(WindowHandle window, bool active) {
  Desktop& d = TheDesktop();
  if (!Find(window)) return;
  if (active) {
    // Activation gives the window both the active role and the focus. Deactivation clears each one
    // only if this window held it.
    d.active = window;
    d.focus = window;
  } else {
    if (d.active == window) d.active = 0;
    if (d.focus == window) d.focus = 0;
  }
  MessageQueue& queue = MessageQueue::Get();
  // Both messages are posted, so their handlers run when the pump dispatches them: WM_ACTIVATEAPP
  // first, with wParam 1 or 0.
  queue.Post({window, kMsgActivateApp, active ? 1u : 0u, 0});
  queue.Post({window, kMsgActivate, active ? kWaActive : kWaInactive, 0});
}

WindowHandle GetActiveWindow() { return TheDesktop().active; }

WindowHandle SetFocus(WindowHandle window) {
  Desktop& d = TheDesktop();
  const WindowHandle previous = d.focus;
  // A handle of 0 clears the focus. An unknown handle leaves the focus unchanged, but the previous
  // holder is still returned.
  if (window == 0 || Find(window)) d.focus = window;
  return previous;
}

WindowHandle GetFocus() { return TheDesktop().focus; }

WindowHandle SetCapture(WindowHandle window) {
  Desktop& d = TheDesktop();
  const WindowHandle previous = d.capture;
  // An unknown handle, 0 included, changes nothing. ReleaseCapture is the way to clear the
  // capture.
  if (Find(window)) d.capture = window;
  return previous;
}

bool ReleaseCapture() {
  TheDesktop().capture = 0;
  return true;
}

WindowHandle GetCapture() { return TheDesktop().capture; }

void SetCursorPos(int32_t x, int32_t y) {
  Desktop& d = TheDesktop();
  if (d.clipped) {
    // The upper bound right - 1 is raised to left for an empty or inverted clip, which keeps the
    // bounds passed to std::clamp in order. Example: with clip {0, 0, 100, 50}, the position (150,
    // -5) becomes (99, 0).
    x = std::clamp(x, d.clip.left, std::max(d.clip.left, d.clip.right - 1));
    y = std::clamp(y, d.clip.top, std::max(d.clip.top, d.clip.bottom - 1));
  }
  d.cursor = {x, y};
  CheckMouseLeave();
}

WinPoint GetCursorPos() { return TheDesktop().cursor; }

void ClipCursor(const WinRect* rect) {
  Desktop& d = TheDesktop();
  // A null rectangle only turns the clamping off. The old rectangle stays stored, but
  // GetClipCursor no longer reports it.
  d.clipped = rect != nullptr;
  if (rect) {
    d.clip = *rect;
    // Re-applied so that the current cursor moves inside the new clip, which can also post a
    // pending mouse-leave notice.
    SetCursorPos(d.cursor.x, d.cursor.y);
  }
}

bool GetClipCursor(WinRect& out) {
  const Desktop& d = TheDesktop();
  // out is left untouched while the cursor is free.
  if (d.clipped) out = d.clip;
  return d.clipped;
}

void SetCursorImageShown(bool shown) { TheDesktop().cursorImage = shown; }
bool IsCursorImageShown() { return TheDesktop().cursorImage; }

bool TrackMouseLeave(WindowHandle window) {
  WindowState* w = Find(window);
  if (!w) return false;
  // The check runs at once, so a cursor already outside gets its notice posted immediately.
  w->leaveRequested = true;
  CheckMouseLeave();
  return true;
}

void DefaultWindowProc(const Message& message) {
  // Every other unhandled message is dropped.
  if (message.message == kMsgClose) DestroyNativeWindow(message.window);
}

void ResetDesktop() {
  Desktop& d = TheDesktop();
  // Targets are unregistered without a WM_DESTROY. The whole desktop then returns to its defaults:
  // no windows, cursor at the origin, no clip and the image shown.
  for (const auto& entry : d.windows) MessageQueue::Get().Unregister(entry.first);
  const WindowHandle next = d.nextHandle;
  d = Desktop();
  d.nextHandle = next; // handles are never reused
}

} // namespace plat
