/*
 * Holds the game window through three layers, each reached through a static pointer. GameWindow
 * owns a mode object and passes entry, exit, overlay and render callbacks to it. GameWindow_PC
 * reads and moves the pad cursor, one cursor per raw mouse, or the system pointer, and converts
 * between client and screen points; it also keeps the window's saved corner and its windowed or
 * full-screen styles. GameWindow_WTL owns the native frame window: it creates it, sizes it from
 * the preferences, loads its icons and handles its messages, passing the rest to the mode. The
 * free functions convert between pixels and client fractions, pick agents, and install hooks that
 * let the render device, text, input and cursor code reach windows, cameras and agents.
 */
#include "app/engine/GameWindow.h"

#include "Platform/Window/IconFile.h"
#include "app/EngineKeys.h"
#include "app/GameEngine.h"
#include "app/engine/Application.h"
#include "app/engine/GameWindowModes.h"
#include "app/engine/RawInput.h"
#include "app/input/Cursor.h"
#include "app/input/GamePad.h"
#include "app/input/InputMapper.h"
#include "core/MathScalar.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderStatics.h"
#include "render/objects/AfterEffectNode.h"
#include "render/objects/RenderObjectText.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysBase.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/modules/Camera.h"
#include "scene/modules/LightGroup.h"
#include "scene/modules/LightInstance.h"
#include "scene/modules/Selectable.h"

#include <vector>

namespace {

// The frame window's traits: thin border, system menu, minimise box;
// always on top.
constexpr uint32_t kFrameStyle = plat::kWsBorder | plat::kWsSysMenu | plat::kWsMinimizeBox;
// The frame starts topmost; ApplyWindowedStyles and SetPosition take that away.
constexpr uint32_t kFrameExStyle = plat::kWsExTopmost;
// Key codes compared with the wParam of a system key-down message.
constexpr uint64_t kKeyReturn = 13, kKeyF4 = 115;
const char kIconFile[] = "Vestrel.ico";
// Icon files hold a few images; a larger file is not one to read whole.
constexpr int32_t kIconFileLimit = 16 << 20;

PropertySet* Preferences() { return GameEngine::GetPreferenceSet(); }

// The largest side a size message carries (a 16-bit word).
constexpr float kLargestClientSide = 65535.0f;

// The client size to make: "Window Size", or where the game's defaults do
// not give a usable one (a missing or damaged "prefs_gamewindow.prop"), the
// render device's window size, the one its back buffer then takes. A client
// area of 0 x 0 would take no click.
Vector2 PreferredClientSize(PropertySet* prefs) {
  Vector2 size;
  // Rejects a missing key and any side below 1 or above 65535. Example: (0, 600) or (70000, 600)
  // falls back to the device's size.
  if (prefs->GetKeyValue<Vector2>(kRenderPrefWindowSize, size, 1) && size.x >= 1.0f && size.y >= 1.0f &&
      size.x <= kLargestClientSide && size.y <= kLargestClientSide)
    return size;
  return RenderDevice::GetWindowSize();
}

} // namespace

// ---------------------------------------------------------------- GameWindow

GameWindow::GameWindow() {
  // Becomes the global window, then creates, owns and enters a game mode right away, so the
  // forwarding methods always have a mode until the window is destroyed.
  spGameWindow = this;
  mpOwnedMode = new GameWindow_GameMode;
  mpCurrentMode = mpOwnedMode;
  mpCurrentMode->Enter();
}

GameWindow::~GameWindow() { OnWindowDestroyed(); }

// Clears the current mode before deleting the owned one, so later forwarding sees null, not a
// deleted object. A second call does nothing harmful, and the global is cleared only while it
// still points here.
void GameWindow::OnWindowDestroyed() {
  mpCurrentMode = nullptr;
  delete mpOwnedMode;
  mpOwnedMode = nullptr;
  if (spGameWindow == this) spGameWindow = nullptr;
}

// The base window cannot clip; GameWindow_WTL overrides both of these.
void GameWindow::SetCursorClipRect(int32_t, int32_t, int32_t, int32_t) {}
void GameWindow::ConfineCursor(bool) {}

void GameWindow::SetCursorPos(int32_t cursorId, int32_t x, int32_t y) {
  float nx = 0.0f, ny = 0.0f;
  // The pixel position is sent as client fractions in a queued raw event tagged with the cursor
  // id; it is not applied directly.
  PixelsToNormalized(x, y, nx, ny);
  InputMapper::QueueRawEvent(784, 0, nx, ny, nullptr, cursorId);
}

// A linear search over the window's cursors; -1 when no cursor has that id.
int GameWindow::FindCursorIndex(int32_t cursorId) const {
  const int count = GetCursorCount();
  for (int i = 0; i < count; ++i)
    if (GetCursorId(i) == cursorId) return i;
  return -1;
}

void GameWindow::GetCursorPosNormalized(float& x, float& y, int index) const {
  plat::WinPoint p;
  GetCursorPos(p, index);
  PixelsToNormalized(p.x, p.y, x, y);
}

void GameWindow::Enter() {
  if (mpCurrentMode) mpCurrentMode->Enter();
}
void GameWindow::Leave() {
  if (mpCurrentMode) mpCurrentMode->Leave();
}
void GameWindow::DrawOverlay() {
  if (mpCurrentMode) mpCurrentMode->DrawOverlay();
}
void GameWindow::BeforeRender() {
  if (mpCurrentMode) mpCurrentMode->BeforeRender();
}
void GameWindow::AfterPresent() {
  if (mpCurrentMode) mpCurrentMode->AfterPresent();
}
// Without a mode, the spare hooks return 0 and the other forwards do nothing.
int GameWindow::SpareHook1() { return mpCurrentMode ? mpCurrentMode->SpareHook1() : 0; }
int GameWindow::SpareHook2() { return mpCurrentMode ? mpCurrentMode->SpareHook2() : 0; }

// ---------------------------------------------------------------- GameWindow_PC

int GameWindow_PC::GetCursorCount() const { return Cursor::IsMultipleEnabled() ? RawInput::GetRawMouseCount() : 1; }

// With a single cursor, its id is 0.
int GameWindow_PC::GetCursorId(int index) const {
  return Cursor::IsMultipleEnabled() ? RawInput::GetRawMouseCursorId(index) : 0;
}

void GameWindow_PC::GetCursorPos(plat::WinPoint& out, int index) const {
  // Checked in order: index 0 with the joystick disabled reads the pad's cursor, truncated to
  // pixels. Otherwise multiple cursors read the raw mouse at that index, and a single cursor reads
  // the system pointer in client coordinates. Any other index stays (0, 0).
  out = {};
  if (index == 0 && !GamePad::IsJoystickEnabled()) {
    float x = 0.0f, y = 0.0f;
    GamePad::GetCursorPosition(x, y);
    out = {int32_t(x), int32_t(y)};
  } else if (Cursor::IsMultipleEnabled()) {
    float x = 0.0f, y = 0.0f;
    RawInput::GetRawMousePos(index, x, y);
    out = {int32_t(x), int32_t(y)};
  } else if (index == 0) {
    out = plat::GetCursorPos();
    ScreenToClient(out);
  }
}

void GameWindow_PC::SetCursorPos(int32_t cursorId, int32_t x, int32_t y) {
  // Unknown ids are ignored. Index 0 always moves the pad's cursor as well, so GetCursorPos gives
  // the same answer whichever source it reads.
  const int index = FindCursorIndex(cursorId);
  if (index < 0) return;
  if (index == 0) GamePad::SetCursorPosition(float(x), float(y));
  if (Cursor::IsMultipleEnabled()) {
    RawInput::SetRawMousePos(index, float(x), float(y));
  } else if (index == 0) {
    plat::WinPoint p{x, y};
    ClientToScreen(p);
    plat::SetCursorPos(p.x, p.y);
  }
}

void GameWindow_PC::GetWindowRect(Rect& out) const {
  plat::WinRect r;
  // On failure the output is left unchanged.
  if (plat::GetWindowRect(GetHandle(), r)) out = {r.left, r.top, r.right, r.bottom};
}

void GameWindow_PC::Show(uint8_t showCommand) {
  // Any nonzero command shows the window normally, and 0 hides it.
  plat::ShowWindow(GetHandle(), showCommand ? plat::kSwShowNormal : plat::kSwHide);
}

void GameWindow_PC::ClientRectToScreen(Rect& rect) const {
  plat::WinPoint a{rect.left, rect.top}, b{rect.right, rect.bottom};
  ClientToScreen(a);
  ClientToScreen(b);
  rect = {a.x, a.y, b.x, b.y};
}

void GameWindow_PC::ClientToScreen(plat::WinPoint& point) const { plat::ClientToScreen(GetHandle(), point); }
void GameWindow_PC::ScreenToClient(plat::WinPoint& point) const { plat::ScreenToClient(GetHandle(), point); }
plat::IconImage GameWindow_PC::GetBigIcon() const { return plat::GetWindowIcon(GetHandle(), true); }

void GameWindow_PC::RestoreWindowPosition() {
  PropertySet* prefs = Preferences();
  Rect position;
  // Only the saved corner is used; the size is kept as it is.
  if (prefs && prefs->GetKeyValue<Rect>(kKeyGameWindowPosition, position, 1)) SetPosition(position.left, position.top);
}

void GameWindow_PC::SaveWindowPosition() {
  PropertySet* prefs = Preferences();
  if (!prefs) return;
  plat::WinPoint corner;
  GetPosition(corner);
  // Only the corner is stored; right and bottom are written as 0.
  const Rect position{corner.x, corner.y, 0, 0};
  prefs->SetKeyValue<Rect>(kKeyGameWindowPosition, &position, true);
}

String GameWindow_PC::GetWindowTitle() const {
  String title("Quillon Games");
  // A stored name replaces the built-in title.
  if (PropertySet* prefs = Preferences()) prefs->GetKeyValue<String>(kKeyGameWindowName, title, 1);
  return title;
}

// Adds a border, a minimise box and a caption, and removes the popup style. Extended styles gain
// an app window and a window edge and lose topmost. Each style is written only when it changes.
void GameWindow_PC::ApplyWindowedStyles() {
  const plat::WindowHandle handle = GetHandle();
  const uint32_t style = plat::GetWindowStyle(handle);
  uint32_t windowed = style | plat::kWsBorder | plat::kWsMinimizeBox;
  if (!(style & plat::kWsCaption)) windowed |= plat::kWsCaption;
  windowed &= ~plat::kWsPopup;
  if (windowed != style) plat::SetWindowStyle(handle, windowed);
  const uint32_t exStyle = plat::GetWindowExStyle(handle);
  const uint32_t exWindowed = (exStyle | plat::kWsExAppWindow | plat::kWsExWindowEdge) & ~plat::kWsExTopmost;
  if (exWindowed != exStyle) plat::SetWindowExStyle(handle, exWindowed);
}

void GameWindow_PC::ApplyFullscreenStyles() {
  const plat::WindowHandle handle = GetHandle();
  const uint32_t style = plat::GetWindowStyle(handle);
  // The reverse of ApplyWindowedStyles: border, minimise box and caption are removed, the popup
  // style is added, and the window becomes topmost.
  const uint32_t fullscreen = (style & ~(plat::kWsBorder | plat::kWsMinimizeBox | plat::kWsCaption)) | plat::kWsPopup;
  if (fullscreen != style) plat::SetWindowStyle(handle, fullscreen);
  const uint32_t exStyle = plat::GetWindowExStyle(handle);
  const uint32_t exFullscreen = (exStyle & ~(plat::kWsExAppWindow | plat::kWsExWindowEdge)) | plat::kWsExTopmost;
  if (exFullscreen != exStyle) plat::SetWindowExStyle(handle, exFullscreen);
}

// ---------------------------------------------------------------- GameWindow_WTL

GameWindow_WTL::GameWindow_WTL() {
  // Set before the native window exists, because its create message arrives during
  // CreateNativeWindow and records the handle there. The initial outer rectangle is replaced by
  // the preferred client size when there are preferences.
  spFrameWindow = this;
  mHandle = plat::CreateNativeWindow(this, "Game Window", kFrameStyle, kFrameExStyle, {30, 30, 830, 480});
  if (PropertySet* prefs = Preferences()) {
    const Vector2 size = PreferredClientSize(prefs);
    SetClientSize(int32_t(size.x), int32_t(size.y));
  }
  LoadIcons();
}

GameWindow_WTL::~GameWindow_WTL() {
  // The handle is unregistered from the message queue before the object goes.
  if (mHandle) plat::MessageQueue::Get().Unregister(mHandle);
  if (spFrameWindow == this) spFrameWindow = nullptr;
}

void GameWindow_WTL::DestroyFrameWindow() {
  // Destroy works in two phases. With a native handle, the first call destroys the window and
  // zeroes the handle. The second call, made while the object is still the frame window, deletes
  // it, and its destructor then clears the pointer.
  GameWindow_WTL* window = spFrameWindow;
  if (!window) return;
  if (window->mHandle) window->Destroy();
  if (spFrameWindow == window) window->Destroy();
}

void GameWindow_WTL::LoadIcons() {
  FileSysBase* fs = FileSysBase::Get();
  // A missing file system, a file that cannot be found or opened, or a directory that cannot be
  // read leaves the default icons.
  FileSys_Directory* directory = fs ? fs->FindFileDirectory(kIconFile) : nullptr;
  if (!directory) return;
  String name(kIconFile);
  fs->IsQualifiedPath(name);
  FileInterface* file = fs->OpenFile(kIconFile, eFileModeRead, 1);
  if (!file) return;
  std::vector<uint8_t> bytes;
  const int32_t size = file->GetSize();
  if (size > 0 && size <= kIconFileLimit) {
    bytes.resize(size_t(size));
    // A short read empties the buffer, so the directory reader gets no bytes.
    if (file->Read(bytes.data(), size) != size) bytes.clear();
  }
  fs->CloseFile(file);
  std::vector<plat::IconDirectoryEntry> entries;
  if (!plat::ReadIconDirectory(bytes.data(), bytes.size(), entries)) return;
  for (bool big : {false, true}) {
    // The 16-pixel image becomes the small icon and the 32-pixel image the big one. Each is set by
    // the file name and its index in the file.
    const int index = plat::ChooseIcon(entries, big ? 32 : 16);
    const plat::IconDirectoryEntry& e = entries[size_t(index)];
    plat::SetWindowIcon(mHandle, big, {name.c_str(), index, e.Width(), e.Height()});
  }
}

void GameWindow_WTL::SetCursorClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const plat::WinRect clip{left, top, right, bottom};
  plat::ClipCursor(&clip);
}

void GameWindow_WTL::ConfineCursor(bool on) {
  if (!on) {
    // False releases any clip.
    plat::ClipCursor(nullptr);
    return;
  }
  plat::WinRect clip;
  if (!plat::GetWindowRect(mHandle, clip)) return;
  // When letterboxed, the clip is the viewport measured from the window's corner. Example: a
  // window at (100, 50) with a viewport from (0, 60) to (1280, 660) clips to (100, 110)-(1380,
  // 710).
  if (RenderDevice::IsLetterboxed()) {
    const Rect viewport = RenderDevice::GetViewport();
    clip = {clip.left + viewport.left, clip.top + viewport.top, clip.left + viewport.right, clip.top + viewport.bottom};
  }
  plat::ClipCursor(&clip);
}

bool GameWindow_WTL::IsActive() const { return mHandle && plat::GetActiveWindow() == mHandle; }

void GameWindow_WTL::GetClientRect(Rect& out) const {
  // Windowed, this gives the rectangle cached by the last RefreshClientRect. In full screen it
  // gives the full-screen size from (0, 0), whatever the native window reports.
  if (RenderDevice::IsWindowed()) {
    out = mClientRect;
    return;
  }
  const Vector2 size = RenderDevice::GetFullscreenSize();
  out = {0, 0, int32_t(size.x), int32_t(size.y)};
}

bool GameWindow_WTL::Destroy() {
  // With no native window the object deletes itself, and the caller must not touch it again. A
  // failed native destroy returns false and keeps the handle.
  if (!mHandle) {
    delete this;
    return true;
  }
  if (!plat::DestroyNativeWindow(mHandle)) return false;
  mHandle = 0;
  return true;
}

void GameWindow_WTL::GetPosition(plat::WinPoint& out) const {
  plat::WinRect r;
  if (plat::GetWindowRect(mHandle, r)) out = {r.left, r.top};
}

bool GameWindow_WTL::SetClientSize(int32_t width, int32_t height) {
  plat::WinRect client;
  if (!plat::GetClientRect(mHandle, client)) return false;
  // A negative side keeps the current client side.
  if (width < 0) width = client.Width();
  if (height < 0) height = client.Height();
  // The client size is turned into an outer size for the window's current style. Only the size
  // changes: position, z-order and activation stay the same.
  const plat::WinRect outer = plat::AdjustWindowRect({0, 0, width, height}, plat::GetWindowStyle(mHandle));
  return plat::SetWindowPos(mHandle, plat::ZOrder::kUnchanged, 0, 0, outer.Width(), outer.Height(),
                            plat::kSwpNoMove | plat::kSwpNoZOrder | plat::kSwpNoActivate);
}

void GameWindow_WTL::SetFocus() { plat::SetFocus(mHandle); }

bool GameWindow_WTL::SetPosition(int32_t x, int32_t y) {
  // Moves the corner, keeps the size, and takes the window out of the topmost band.
  return plat::SetWindowPos(mHandle, plat::ZOrder::kNotTopmost, x, y, 0, 0,
                            plat::kSwpNoSize | plat::kSwpNoRedraw | plat::kSwpNoActivate);
}

void GameWindow_WTL::SetTitle() { plat::SetWindowText(mHandle, GetWindowTitle().c_str()); }
void GameWindow_WTL::SetCapture() { plat::SetCapture(mHandle); }

void GameWindow_WTL::RefreshClientRect() {
  plat::WinRect client;
  // On failure the cached rectangle keeps its old value.
  if (plat::GetClientRect(mHandle, client)) mClientRect = {client.left, client.top, client.right, client.bottom};
}

void GameWindow_WTL::OnExitSizeMove() {
  PropertySet* prefs = Preferences();
  if (!prefs) return;
  SaveWindowPosition();
  RefreshClientRect();
  Vector2 size;
  prefs->GetKeyValue<Vector2>(kRenderPrefWindowSize, size, 1);
  // The render device hears of a new size only when the client area differs from the stored
  // "Window Size", compared in whole pixels. A drag that only moves the window saves its corner
  // and nothing else.
  if (int32_t(size.x) == mClientRect.Width() && int32_t(size.y) == mClientRect.Height()) return;
  RenderDevice::OnWindowSizeChanged(Vector2(float(mClientRect.Width()), float(mClientRect.Height())));
}

bool GameWindow_WTL::OnMessage(const plat::Message& message) {
  int32_t result = 0;
  // The message's result value is discarded; only whether it was handled is returned.
  return ProcessMessage(message, result);
}

// Returns true when the message is handled here. Close and key-down fall through to the mode.
// Close has already cleared the mode, so it returns false.
bool GameWindow_WTL::ProcessMessage(const plat::Message& m, int32_t& result) {
  switch (m.message) {
    case plat::kMsgCreate:
      // Sent while the constructor makes the native window.
      mHandle = m.window;
      SetTitle();
      result = 1;
      return true;
    case plat::kMsgDestroy:
      // The native window is gone; the object stays until it is destroyed.
      OnWindowDestroyed();
      mHandle = 0;
      result = 1;
      return true;
    case plat::kMsgClose:
      OnWindowDestroyed();
      Application::SetWindowClosed();
      result = 0;
      break; // the mode is asked (there is none any more)
    case plat::kMsgMove: result = 1; return true;
    case plat::kMsgSize:
      // The rectangle first: cameras read the new aspect from it.
      RefreshClientRect();
      Camera::UpdateAllProjections();
      result = 1;
      return true;
    case plat::kMsgSetCursor:
      if (!RenderDevice::IsWindowed()) plat::SetCursorImageShown(false);
      result = 1;
      return true;
    case plat::kMsgExitSizeMove:
      OnExitSizeMove();
      result = 0;
      return true;
    case plat::kMsgKeyDown: result = 0; break;
    case plat::kMsgSysKeyDown:
      // A system key-down with Return toggles windowed mode, and with F4 it posts quit with code
      // 1. Other system keys are swallowed.
      if (m.wParam == kKeyReturn) RenderDevice::ToggleWindowed(true);
      else if (m.wParam == kKeyF4) plat::MessageQueue::Get().PostQuit(1);
      result = 1;
      return true;
    case plat::kMsgActivateApp:
      // Losing activation pauses the game and regaining it unpauses it, so activation and pause
      // always change together.
      Application::SetApplicationActive(m.wParam != 0);
      Application::SetPaused(m.wParam == 0);
      result = 1;
      return true;
    case plat::kMsgPowerBroadcast:
      // A suspend pauses the game and a resume unpauses it; other power events change nothing.
      if (m.wParam == plat::kPbtApmSuspend) Application::SetPaused(true);
      else if (m.wParam == plat::kPbtApmResumeSuspend) Application::SetPaused(false);
      result = 1;
      return true;
    default: break;
  }
  // Messages not handled here go to the mode; with no mode they count as unhandled.
  return mpCurrentMode && mpCurrentMode->ProcessWindowMessage(m.window, m.message, m.wParam, m.lParam, result, 0);
}

// ---------------------------------------------------------------- free functions

namespace {
// The global window's client size; 0 by 0 without a window.
void ClientSize(float& width, float& height) {
  Rect client;
  if (GameWindow* window = GameWindow::GetGameWindow()) window->GetClientRect(client);
  width = float(client.Width());
  height = float(client.Height());
}
} // namespace

void PixelsToNormalized(int32_t x, int32_t y, float& nx, float& ny) { PixelsToNormalized(float(x), float(y), nx, ny); }

void PixelsToNormalized(float x, float y, float& nx, float& ny) {
  float width = 0.0f, height = 0.0f;
  ClientSize(width, height);
  // An empty client area gives (0, 0) instead of dividing. Example: an 800x600 client and the
  // pixel (400, 150) give (0.5, 0.25).
  const bool area = width != 0.0f && height != 0.0f;
  nx = area ? x / width : 0.0f;
  ny = area ? y / height : 0.0f;
}

void NormalizedToWindowPixels(float x, float y, int32_t& px, int32_t& py) {
  float width = 0.0f, height = 0.0f;
  ClientSize(width, height);
  // Scripts pass any number: what lies past the integers (or is NaN) ends as
  // the x86 conversion leaves it, not as undefined behaviour.
  px = TruncateToInt(width * x);
  py = TruncateToInt(height * y);
}

Ptr<Agent> GetAgentAtScreenPos(int32_t x, int32_t y, bool selectableFilter, Scene* scene) {
  GameWindow* window = GameWindow::GetGameWindow();
  // Nothing is picked while the window is missing or inactive.
  if (!window || !window->IsActive()) return nullptr;
  Selectable* hit = Selectable::PickAtScreenPos(x, y, selectableFilter, scene);
  return hit ? hit->GetAgent() : nullptr;
}

// Both ask at the cursor's own pixel: a trip through window fractions and
// back can land one pixel short.
Ptr<Agent> GetAgentUnderCursor(int cursorIndex, bool selectableFilter) {
  // No cursor object at that index means no agent.
  if (!Cursor::GetCursor(cursorIndex)) return nullptr;
  int32_t px = 0, py = 0;
  Cursor::GetPosition(cursorIndex, px, py);
  return GetAgentAtScreenPos(px, py, selectableFilter);
}

bool IsCursorOverAgent(const Ptr<Agent>& agent, int cursorIndex) {
  if (!Cursor::GetCursor(cursorIndex)) return false;
  Selectable* selectable = Selectable::GetForAgent(agent.Get());
  // An agent that is not selectable is never under the cursor.
  if (!selectable) return false;
  int32_t px = 0, py = 0;
  Cursor::GetPosition(cursorIndex, px, py);
  return selectable->IsHitAtScreenPos(px, py);
}

void ConnectRenderDeviceHooks() {
  // Each hook finds the window on every call, so hooks installed before the window exists, or
  // outliving it, just report "no window".
  RenderHooks& hooks = RenderDevice::Hooks();
  hooks.mPreferences = [] { return GameEngine::GetPreferenceSet(); };
  hooks.mApplyWindowedStyles = [] {
    if (GameWindow_PC* window = GameWindow_PC::Get()) window->ApplyWindowedStyles();
  };
  hooks.mApplyFullscreenStyles = [] {
    if (GameWindow_PC* window = GameWindow_PC::Get()) window->ApplyFullscreenStyles();
  };
  // A windowed device's creation or reset puts the window back where it was
  // and gives its client area the new back buffer's size.
  hooks.mRestoreWindowPosition = [] {
    GameWindow_PC* window = GameWindow_PC::Get();
    if (!window) return;
    window->RestoreWindowPosition();
    const Vector2 size = RenderDevice::GetWindowSize();
    window->SetClientSize(int32_t(size.x), int32_t(size.y));
  };
  hooks.mGetClientRect = [](Rect& out) {
    GameWindow* window = GameWindow::GetGameWindow();
    // Without a window, out is left as it was and the hook returns false.
    if (window) window->GetClientRect(out);
    return window != nullptr;
  };
  hooks.mUpdateAllProjections = &Camera::UpdateAllProjections;
  hooks.mCameraView = &Camera::FillRenderView;
  hooks.mSceneView = &Scene::FillRenderView;
  hooks.mLightView = &LightInstance::FillRenderView;
  hooks.mLightGroupView = &LightGroupInstance::FillRenderView;
  hooks.mCameraForProjection = &Camera::FindOrCreateForProjection;
  hooks.mAgentScene = [](Agent* agent) { return agent ? agent->GetScene() : nullptr; };
  hooks.mAgentWorld = [](Agent* agent, Transform& out) {
    if (!agent) return false;
    out = agent->GetWorldTransform();
    return true;
  };
  // Offers the hardware exit with false.
  hooks.mOfferHardwareExit = [] { GameEngine::HandleHardwareExit(false); };
  InstallAfterEffectNodeHooks();
  TextRenderHooks& text = RenderObject_Text::RenderHooks();
  text.mGameWindowExists = [] { return GameWindow::GetGameWindow() != nullptr; };
  text.mWorldToViewport = [](Camera* camera, const Vector3& world) { return camera->WorldPosToViewportPos(world); };
  text.mClipPlanes = [](Camera* camera, float& nearClip, float& farClip) {
    nearClip = camera->GetNearClip();
    farClip = camera->GetFarClip();
    return true;
  };
  // Fails for agents with no selectable; otherwise it gives the selectable's bounding box as a
  // centre and half extents.
  text.mSelectableBox = [](Agent* agent, Vector3& centre, Vector3& halfExtents) {
    Selectable* selectable = Selectable::GetForAgent(agent);
    if (!selectable) return false;
    selectable->mBoundingBox.GetCenter(centre);
    selectable->mBoundingBox.GetHalfExtents(halfExtents);
    return true;
  };
}

void DisconnectRenderDeviceHooks() {
  // The trace listeners are the launcher's; they outlive a restart.
  RenderHooks& hooks = RenderDevice::Hooks();
  // A fresh set of hooks, which keeps the five listener hooks carried over from the old set and
  // resets the rest. The text hooks are reset whole.
  RenderHooks empty;
  empty.mOnCreated = std::move(hooks.mOnCreated);
  empty.mOnReset = std::move(hooks.mOnReset);
  empty.mOnPresent = std::move(hooks.mOnPresent);
  empty.mOnShutdown = std::move(hooks.mOnShutdown);
  empty.mOnSplash = std::move(hooks.mOnSplash);
  hooks = std::move(empty);
  RenderObject_Text::RenderHooks() = TextRenderHooks();
}

// Cursor object 0, not the pointer: a disabled cursor stays where a script
// put it, and rollovers and pad events follow it there.
void ConnectInputPickHook() {
  InputMapper::Hooks().mPickAtCursor0 = [](float& x, float& y, Ptr<Agent>& agent) {
    // Without a window it returns false and leaves the outputs unchanged. Otherwise it picks at
    // cursor 0's pixel and reports that cursor's normalised position.
    if (!GameWindow::GetGameWindow()) return false;
    int32_t px = 0, py = 0;
    Cursor::GetPosition(0, px, py);
    agent = GetAgentAtScreenPos(px, py, true);
    Cursor::GetNormalizedPosition(0, x, y);
    return true;
  };
}

void ConnectCursorHooks() {
  CursorHooks& hooks = Cursor::Hooks();
  hooks.mGetClientSize = [](int32_t& width, int32_t& height) {
    GameWindow* window = GameWindow::GetGameWindow();
    // Each cursor hook answers "no window" in its own way: false for the size, 0 devices, id -1.
    if (!window) return false;
    Rect client;
    window->GetClientRect(client);
    width = client.Width();
    height = client.Height();
    return true;
  };
  hooks.mGetPointerDeviceCount = [] {
    GameWindow* window = GameWindow::GetGameWindow();
    return window ? window->GetCursorCount() : 0;
  };
  hooks.mGetPointerDeviceCursor = [](int device) {
    GameWindow* window = GameWindow::GetGameWindow();
    return window ? window->GetCursorId(device) : -1;
  };
  hooks.mGetPointerDevicePosition = [](int device, int32_t& x, int32_t& y) {
    plat::WinPoint point;
    if (GameWindow* window = GameWindow::GetGameWindow()) window->GetCursorPos(point, device);
    x = point.x;
    y = point.y;
  };
  hooks.mMovePointer = [](int cursorIndex, int32_t x, int32_t y) {
    GameWindow* window = GameWindow::GetGameWindow();
    if (window) window->SetCursorPos(cursorIndex, x, y);
    // Returns false when there was no window to move the pointer in.
    return window != nullptr;
  };
}
