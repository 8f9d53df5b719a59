/*
 * Turns raw mouse packets into one virtual pointer per device, all held in a single function-local
 * state that every method shares. ReadRawInput is the entry point. Before the capture starts, it
 * drops packets unless the system pointer is inside the active window with no window holding mouse
 * capture. It then finds or adds the device's record and moves it by the packet's relative delta.
 * If the record stays inside the client rectangle, the hidden system cursor is put back at the
 * centre and button events are queued; if it leaves, the capture ends. UpdateRawMouseMotion later
 * reports the moves stored here.
 */
#include "app/engine/RawInput.h"

#include "Platform/RawInput/RawInput.h"
#include "Platform/Window/NativeWindow.h"
#include "app/engine/Application.h"
#include "app/engine/GameWindow.h"
#include "app/input/Cursor.h"
#include "app/input/InputMapper.h"
#include "core/ConsoleHook.h"

#include <algorithm>
#include <vector>

namespace {

// x and y are client pixels. previousX/previousY hold the position last queued as motion, so a
// difference means a move not yet reported.
struct RawMouse {
  uint64_t device = 0;
  float x = 0.0f, y = 0.0f;
  float previousX = 0.0f, previousY = 0.0f;
  int32_t cursorId = 0;
};

// Records are kept in order of each device's first mouse packet, and that order gives the index
// the getters take.
struct RawMice {
  std::vector<RawMouse> mice;
  bool capture = false;
};
RawMice& State() {
  static RawMice state;
  return state;
}

bool InRange(int index) { return index >= 0 && index < int(State().mice.size()); }

// Input codes of the mouse buttons and the wheel.
constexpr int kMouseCodeLeft = 768, kMouseCodeRight = 769, kMouseCodeMiddle = 770, kMouseCodeButton45 = 771,
              kMouseCodeMove = 784, kMouseCodeWheelUp = 801, kMouseCodeWheelDown = 802;

// Integer division truncates: client {0, 0, 801, 601} gives (400, 300).
plat::WinPoint Centre(const Rect& client) {
  return {(client.left + client.right) / 2, (client.top + client.bottom) / 2};
}

void MoveSystemCursor(GameWindow_PC* window, plat::WinPoint point) {
  if (window) window->ClientToScreen(point);
  plat::SetCursorPos(point.x, point.y);
}

// Linear search by device handle. A new record starts at the client centre with previous equal to
// current, so no motion is queued until it moves. The returned reference is valid only until the
// next record is added.
RawMouse& FindOrAddRecord(uint64_t device, const Rect* client) {
  auto& mice = State().mice;
  for (RawMouse& mouse : mice)
    if (mouse.device == device) return mouse;
  RawMouse mouse;
  mouse.device = device;
  const plat::WinPoint centre = client ? Centre(*client) : plat::WinPoint{};
  mouse.x = mouse.previousX = float(centre.x);
  mouse.y = mouse.previousY = float(centre.y);
  // The n-th mouse takes cursor object n while there are that many.
  Cursor* cursor = Cursor::GetCursor(int(mice.size()));
  // Without a cursor object at that index a new one is made; the record keeps only its index.
  if (!cursor) cursor = Cursor::Create();
  mouse.cursorId = cursor->GetIndex();
  mice.push_back(mouse);
  return mice.back();
}

// One event is queued per table row whose mask is in the flags, in table order, so a packet with
// left down and right up queues two events. State 0 is down and 1 is up; wheel rows always use 1.
void QueueButtons(const RawMouse& mouse, const plat::RawInputPacket& packet) {
  float nx = 0.0f, ny = 0.0f;
  PixelsToNormalized(mouse.x, mouse.y, nx, ny);
  const Ptr<Agent> agent = GetAgentAtScreenPos(int32_t(mouse.x), int32_t(mouse.y), true);
  const bool swapped = plat::GetSwapMouseButtons();
  // With swapped buttons a physical left press queues the right code, and the reverse.
  const int left = swapped ? kMouseCodeRight : kMouseCodeLeft, right = swapped ? kMouseCodeLeft : kMouseCodeRight;
  const uint16_t flags = packet.mButtonFlags;
  const struct {
    uint16_t mask;
    int code, state;
  } table[] = {
      {plat::kRawLeftDown, left, 0},
      {plat::kRawLeftUp, left, 1},
      {plat::kRawMiddleDown, kMouseCodeMiddle, 0},
      {plat::kRawMiddleUp, kMouseCodeMiddle, 1},
      {plat::kRawRightDown, right, 0},
      {plat::kRawRightUp, right, 1},
      {plat::kRawButton4Down | plat::kRawButton5Down, kMouseCodeButton45, 0},
      {plat::kRawButton4Up | plat::kRawButton5Up, kMouseCodeButton45, 1},
      // The delta read unsigned: below 0x7FFF is a turn away from the user.
      {plat::kRawWheel, packet.mButtonData < 0x7FFF ? kMouseCodeWheelUp : kMouseCodeWheelDown, 1},
  };
  for (const auto& row : table)
    if (flags & row.mask) InputMapper::QueueRawEvent(row.code, row.state, nx, ny, agent.Get(), mouse.cursorId);
}

} // namespace

void RawInput::Initialize() {
  ConsoleHookPrintf(2, nullptr, "RawInput::Initialize()\n");
  uint32_t error = 0;
  // A failure is only logged; the capture flag is reset either way.
  if (!plat::RegisterRawInputDevices(1, 2, 0, error))
    ConsoleHookPrintf(0, nullptr, "ERROR: RegisterRawInputDevices failed! Code:%u\n", unsigned(error));
  State().capture = false;
}

void RawInput::ReadRawInput(uint64_t rawInputHandle) {
  plat::RawInputPacket packet;
  if (!plat::GetRawInputData(rawInputHandle, packet)) {
    // Nothing valid was read: the packet is dropped after its message.
    ConsoleHookPrintf(0, nullptr, "ERROR: GetRawInputData() failed!\n");
    return;
  }
  GameWindow* game = GameWindow::GetGameWindow();
  if (!game) return;
  GameWindow_PC* window = dynamic_cast<GameWindow_PC*>(game);
  Rect client;
  game->GetClientRect(client);
  plat::WinPoint pointer = plat::GetCursorPos();
  if (window) window->ScreenToClient(pointer);
  RawMice& state = State();
  // Edges count as inside. Packets failing these tests are dropped, non-mouse ones included.
  if (!state.capture) {
    const bool inside =
        pointer.x >= client.left && pointer.x <= client.right && pointer.y >= client.top && pointer.y <= client.bottom;
    if (!inside || !game->IsActive() || plat::GetCapture() != 0) return;
  }
  if (packet.mType != plat::kRawTypeMouse) return;
  RawMouse& mouse = FindOrAddRecord(packet.mDevice, &client);
  // The first packet of a capture puts the record at the system pointer and ignores its delta. The
  // capture flag is shared, so a mouse first seen during a capture starts at the centre and adds
  // deltas.
  if (!state.capture) {
    game->SetShowSystemCursor(false);
    Application::SetSystemCursorVisible(false);
    state.capture = true;
    mouse.x = float(pointer.x);
    mouse.y = float(pointer.y);
  } else {
    mouse.x += float(packet.mLastX);
    mouse.y += float(packet.mLastY);
  }
  // Example: right edge 1280, x 1275 with delta 10 gives 1285, so the capture ends, the system
  // cursor goes to 1285, and the record is then clamped to 1280; no buttons are queued for that
  // packet.
  if (mouse.x < float(client.left) || mouse.y < float(client.top) || mouse.x > float(client.right) ||
      mouse.y > float(client.bottom)) {
    // The mouse goes back to the system where the virtual pointer left.
    MoveSystemCursor(window, {int32_t(mouse.x), int32_t(mouse.y)});
    state.capture = false;
    game->SetShowSystemCursor(true);
    Application::SetSystemCursorVisible(true);
  } else {
    MoveSystemCursor(window, Centre(client));
    QueueButtons(mouse, packet);
  }
  mouse.x = std::clamp(mouse.x, float(client.left), float(client.right));
  mouse.y = std::clamp(mouse.y, float(client.top), float(client.bottom));
}

// Motion events carry no agent and state 0.
void RawInput::UpdateRawMouseMotion() {
  if (!Cursor::IsMultipleEnabled() || !GameWindow::GetGameWindow()) return;
  for (RawMouse& mouse : State().mice) {
    if (mouse.x == mouse.previousX && mouse.y == mouse.previousY) continue;
    float nx = 0.0f, ny = 0.0f;
    PixelsToNormalized(mouse.x, mouse.y, nx, ny);
    InputMapper::QueueRawEvent(kMouseCodeMove, 0, nx, ny, nullptr, mouse.cursorId);
    mouse.previousX = mouse.x;
    mouse.previousY = mouse.y;
  }
}

int RawInput::GetRawMouseCount() { return int(State().mice.size()); }

int RawInput::GetRawMouseCursorId(int index) { return InRange(index) ? State().mice[size_t(index)].cursorId : -1; }

void RawInput::GetRawMousePos(int index, float& x, float& y) {
  x = InRange(index) ? State().mice[size_t(index)].x : 0.0f;
  y = InRange(index) ? State().mice[size_t(index)].y : 0.0f;
}

// Without a game window the point is stored unclamped. previousX/Y are untouched, so the next
// motion update queues the new position if it differs.
void RawInput::SetRawMousePos(int index, float x, float y) {
  if (!InRange(index)) return;
  RawMouse& mouse = State().mice[size_t(index)];
  mouse.x = x;
  mouse.y = y;
  if (GameWindow* window = GameWindow::GetGameWindow()) {
    Rect client;
    window->GetClientRect(client);
    mouse.x = std::clamp(mouse.x, float(client.left), float(client.right));
    mouse.y = std::clamp(mouse.y, float(client.top), float(client.bottom));
  }
}

bool RawInput::IsCapturing() { return State().capture; }

// Only the records and the flag are dropped; cursor objects already created remain.
void RawInput::ResetForTesting() { State() = RawMice(); }
