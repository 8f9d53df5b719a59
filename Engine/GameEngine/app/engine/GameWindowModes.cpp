/*
 * Implements the game window's message modes. The play mode turns window messages into raw events
 * for the input mapper and draws the software cursors. The system-message mode switches input off
 * and swallows key-ups. GameWindow_GameMode owns these modes, keeps an index to the current one in
 * mMode, and forwards Enter, Leave, drawing and message handling to it. SetMode is the one place
 * where the mode changes, and it always runs Leave on the old mode before Enter on the new one.
 */
#include "app/engine/GameWindowModes.h"

#include "Platform/KeyState/KeyState.h"
#include "Platform/Window/NativeWindow.h"
#include "app/engine/GameWindow.h"
#include "app/engine/RawInput.h"
#include "app/input/Cursor.h"
#include "app/input/InputMapper.h"
#include "render/device/RenderDevice.h"
#include "scene/Scene.h"

#include <algorithm>

namespace {

// Input codes of the mouse.
constexpr int kCodeMouseLeft = 768, kCodeMouseRight = 769, kCodeMouseMiddle = 770, kCodeMouseDoubleLeft = 772,
              kCodeMouseMove = 784, kCodeWheelUp = 801, kCodeWheelDown = 802;

// A mouse event at cursor 0 (its position from the window's pointer, its
// agent under that pixel with the selectable filter on).
void QueueAtCursor(int code, int state) {
  // Without a game window nothing is queued. Both the normalised and the pixel position are read
  // from cursor index 0.
  GameWindow* window = GameWindow::GetGameWindow();
  if (!window) return;
  float x = 0.0f, y = 0.0f;
  window->GetCursorPosNormalized(x, y, 0);
  plat::WinPoint pixel;
  window->GetCursorPos(pixel, 0);
  const Ptr<Agent> agent = GetAgentAtScreenPos(pixel.x, pixel.y, true);
  InputMapper::QueueRawEvent(code, state, x, y, agent.Get(), -1);
}

} // namespace

// ---- the play mode

void GameWindow_PlayMode::Enter() {
  // Hiding the system cursor is what lets DrawOverlay draw the software cursors.
  InputMapper::SetInputEnabled(true);
  if (GameWindow* window = GameWindow::GetGameWindow()) window->SetShowSystemCursor(false);
}

// Undoes Enter: input mapping goes off and the system cursor shows again.
void GameWindow_PlayMode::Leave() {
  InputMapper::SetInputEnabled(false);
  if (GameWindow* window = GameWindow::GetGameWindow()) window->SetShowSystemCursor(true);
}

void GameWindow_PlayMode::DrawCursors() {
  GameWindow* window = GameWindow::GetGameWindow();
  if (!window) return;
  Rect area;
  // When letterboxed, cursor pixels are measured against the viewport instead of the whole client
  // area.
  if (RenderDevice::IsLetterboxed()) {
    area = RenderDevice::GetViewport();
  } else {
    window->GetClientRect(area);
  }
  const float width = float(area.Width()), height = float(area.Height());
  for (int i = 0; i < Cursor::GetCount(); ++i) {
    Cursor* cursor = Cursor::GetCursor(i);
    if (!cursor->IsVisible()) continue;
    int32_t px = 0, py = 0;
    Cursor::GetPosition(i, px, py);
    const Ptr<Agent> agent = GetAgentAtScreenPos(px, py, true);
    {
      // The rollover callbacks may ask to close every scene.
      Scene::WalkGuard guard;
      // Rollover changes only when the agent under the cursor differs. RollOff runs before RollOn,
      // so the old agent is released before the new one is taken.
      if (agent) {
        if (agent.Get() != cursor->GetRolloverAgent()) {
          cursor->RollOff();
          cursor->RollOn(agent.Get());
        }
      } else {
        cursor->RollOff();
      }
    }
    // Falls back to the first cursor's texture. The cursor is skipped when neither texture exists.
    const Handle<Z7Texture>* texture = &cursor->GetTexture();
    if (!texture->GetObject()) texture = &Cursor::GetFirst()->GetTexture();
    if (!texture->GetObject()) continue;
    // Clamps to the area. For example, with area.left 0 and width 800, px -5 gives 0 and px 900
    // gives 800.
    float x = std::clamp(float(px - area.left), 0.0f, width);
    float y = std::clamp(float(py - area.top), 0.0f, height);
    // Values between 0 and 1 snap to 0.
    if (x < 1.0f) x = 0.0f;
    if (y < 1.0f) y = 0.0f;
    float offsetX = 0.0f, offsetY = 0.0f;
    cursor->GetOffset(offsetX, offsetY);
    const float size = cursor->GetSize();
    // The quad's y is counted up from the bottom of the area. For example, with height 600, y 100
    // and size 32, the quad starts at 468, so its top edge sits at the cursor pixel.
    RenderDevice::DrawTexturedQuad(texture->GetObject(), width, height,
                                   Vector3(x + offsetX, height - y - size + offsetY, 0.0f), Vector3(size, size, 1.0f),
                                   cursor->GetColor(), RenderDevice::kBlendAlpha);
  }
}

void GameWindow_PlayMode::DrawOverlay() {
  GameWindow* window = GameWindow::GetGameWindow();
  // The software cursors are drawn only while the system cursor is hidden.
  if (window && !window->GetShowSystemCursor()) DrawCursors();
}

bool GameWindow_PlayMode::ProcessWindowMessage(plat::WindowHandle window, uint32_t message, uint64_t wParam,
                                               int64_t lParam, int32_t& result, int mapId) {
  // Only message map 0 is handled; every other map id falls through as unhandled.
  if (mapId != 0) return false;
  GameWindow* game = GameWindow::GetGameWindow();
  // With multiple cursors, mouse messages are consumed without queuing anything, and raw input
  // drives the cursors instead.
  const bool multiple = Cursor::IsMultipleEnabled();
  switch (message) {
    case plat::kMsgActivate:
      if (wParam != 0 && game) game->SetShowSystemCursor(false);
      break;
    case plat::kMsgInput:
      if (multiple) RawInput::ReadRawInput(uint64_t(lParam));
      break;
    case plat::kMsgKeyDown:
      // Messages with the previous-state bit set are auto-repeats, so a held key queues one down
      // event (state 0).
      if (!(lParam & plat::kKeyPreviousStateBit))
        InputMapper::QueueRawEvent(plat::VirtualKeyToInputCode(int(wParam & 0xFF)), 0, 0.0f, 0.0f, nullptr, -1);
      break;
    case plat::kMsgKeyUp:
      InputMapper::QueueRawEvent(plat::VirtualKeyToInputCode(int(wParam & 0xFF)), 1, 0.0f, 0.0f, nullptr, -1);
      break;
    case plat::kMsgMouseMove: {
      // Mouse moves are queued only with a single cursor and an active window.
      if (multiple || !game || !game->IsActive()) break;
      float x = 0.0f, y = 0.0f;
      PixelsToNormalized(plat::LowWord(lParam), plat::HighWord(lParam), x, y);
      InputMapper::QueueRawEvent(kCodeMouseMove, 0, x, y, nullptr, -1);
      // Asks for a mouse-leave message, whose case queues a move with state 1 and shows the system
      // cursor again.
      plat::TrackMouseLeave(window);
      game->SetShowSystemCursor(false);
      break;
    }
    case plat::kMsgLButtonDown: {
      if (multiple) break;
      // Capture lets the matching button-up arrive even when the pointer leaves the window. The
      // button-up case releases it.
      if (auto* pc = GameWindow_PC::Get()) pc->SetCapture();
      float x = 0.0f, y = 0.0f;
      // Button-down takes its position from Cursor, while the other buttons take theirs from the
      // window via QueueAtCursor.
      Cursor::GetNormalizedPosition(0, x, y);
      Ptr<Agent> agent;
      if (game) {
        plat::WinPoint pixel;
        game->GetCursorPos(pixel, 0);
        agent = GetAgentAtScreenPos(pixel.x, pixel.y, true);
      }
      InputMapper::QueueRawEvent(kCodeMouseLeft, 0, x, y, agent.Get(), -1);
      break;
    }
    case plat::kMsgLButtonUp:
      if (multiple) break;
      plat::ReleaseCapture();
      QueueAtCursor(kCodeMouseLeft, 1);
      break;
    case plat::kMsgLButtonDblClk:
      if (multiple || !game) break;
      if (auto* pc = GameWindow_PC::Get()) pc->SetCapture();
      QueueAtCursor(kCodeMouseDoubleLeft, 1);
      break;
    case plat::kMsgRButtonDown:
    case plat::kMsgRButtonUp:
      // The comparison converts to state 1 for the up message and 0 for the down message.
      if (!multiple) QueueAtCursor(kCodeMouseRight, message == plat::kMsgRButtonUp);
      break;
    case plat::kMsgMButtonDown:
    case plat::kMsgMButtonUp:
      if (!multiple) QueueAtCursor(kCodeMouseMiddle, message == plat::kMsgMButtonUp);
      break;
    case plat::kMsgMouseWheel:
      // The delta's word read unsigned: below 0x7FFF is a turn away from the
      // user.
      if (!multiple) QueueAtCursor(((wParam >> 16) & 0xFFFF) < 0x7FFF ? kCodeWheelUp : kCodeWheelDown, 1);
      break;
    case plat::kMsgMouseLeave:
      if (multiple) break;
      InputMapper::QueueRawEvent(kCodeMouseMove, 1, 0.0f, 0.0f, nullptr, -1);
      if (game) game->SetShowSystemCursor(true);
      break;
    // Unhandled messages return false and leave result untouched.
    default: return false;
  }
  // Every listed message counts as handled, including those that queued nothing, such as mouse
  // moves while multiple cursors are on.
  result = 1;
  return true;
}

// ---- the system-message mode

void GameWindow_SystemMessageMode::Enter() { InputMapper::SetInputEnabled(false); }
// Input goes back on when the system message closes.
void GameWindow_SystemMessageMode::Leave() { InputMapper::SetInputEnabled(true); }

bool GameWindow_SystemMessageMode::ProcessWindowMessage(plat::WindowHandle, uint32_t message, uint64_t, int64_t,
                                                        int32_t& result, int mapId) {
  // Key-ups are consumed; all other messages go unhandled.
  if (mapId != 0 || message != plat::kMsgKeyUp) return false;
  result = 1;
  return true;
}

// ---- the dispatcher

GameWindow_GameMode::GameWindow_GameMode() {
  // This object owns both modes; the destructor deletes them.
  mpModes[kPlay] = new GameWindow_PlayMode;
  mpModes[kSystemMessage] = new GameWindow_SystemMessageMode;
}

GameWindow_GameMode::~GameWindow_GameMode() {
  // Deleting and then nulling each slot leaves no dangling entries behind.
  for (CGameWinMessageMap*& mode : mpModes) {
    delete mode;
    mode = nullptr;
  }
}

CGameWinMessageMap* GameWindow_GameMode::GetSubMode(int index) const {
  // Indices outside 0 to 2 give null.
  return index >= 0 && index < 3 ? mpModes[index] : nullptr;
}

void GameWindow_GameMode::Enter() {
  if (CGameWinMessageMap* mode = Current()) mode->Enter();
}
void GameWindow_GameMode::Leave() {
  if (CGameWinMessageMap* mode = Current()) mode->Leave();
}
void GameWindow_GameMode::DrawOverlay() {
  if (CGameWinMessageMap* mode = Current()) mode->DrawOverlay();
}
void GameWindow_GameMode::AfterPresent() {
  if (CGameWinMessageMap* mode = Current()) mode->AfterPresent();
}
int GameWindow_GameMode::SpareHook1() {
  CGameWinMessageMap* mode = Current();
  // Without a current mode, this returns the mode index itself.
  return mode ? mode->SpareHook1() : mMode;
}
int GameWindow_GameMode::SpareHook2() {
  CGameWinMessageMap* mode = Current();
  return mode ? mode->SpareHook2() : mMode;
}

bool GameWindow_GameMode::ProcessWindowMessage(plat::WindowHandle window, uint32_t message, uint64_t wParam,
                                               int64_t lParam, int32_t& result, int mapId) {
  CGameWinMessageMap* mode = Current();
  // Without a current mode, the message goes unhandled.
  return mode && mode->ProcessWindowMessage(window, message, wParam, lParam, result, mapId);
}

void GameWindow_GameMode::SetMode(int index) {
  // Setting the same index again does nothing, so Leave and Enter do not rerun. For example,
  // switching from play to system message first runs play's Leave, which shows the system cursor,
  // then the new mode's Enter, which switches input off.
  if (index == mMode) return;
  Leave();
  mMode = index;
  Enter();
}
