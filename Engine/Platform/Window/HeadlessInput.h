#pragma once
#include "Platform/Window/MessageQueue.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Scripted input for a headless run: the user's keys, mouse, window moves,
// activation, close and power notices, read from a text file, one a line:
//
//   <frame> <what> [arguments]
//
//   keydown|keyup|syskeydown|syskeyup <virtual key 1-254>
//   mousemove <x> <y>            client pixels of the window
//   lbuttondown|lbuttonup|lbuttondblclk|rbuttondown|rbuttonup|mbuttondown|mbuttonup
//   wheel <delta>                120 a notch away from the user
//   move <x> <y>                 the window dragged: its top-left corner on screen
//   size <width> <height>        the window's border dragged: the new client size
//   activate|deactivate          the user switches to the game or away
//   close
//   power suspend|resume
//   pad attach <type 0-255> <product name>   a game controller plugged in
//   pad axes <x> <y> <z> <rx> <ry> <rz>      each 0-65535, 32767 at rest
//   pad button <0-127> down|up
//   pad hat <0-35999>|centre                 hundredths of a degree
//   pad lost|found                           the driver loses and finds it
//   raw move <device> <dx> <dy>              a mouse's packet of relative motion
//   raw buttons <device> <flags 0-2047>      a mouse's packet of button flags
//   raw wheel <device> <delta>               a mouse's wheel packet
//   raw keyboard <device>                    a packet of another device
//   raw unreadable                           a packet that cannot be read
//   raw swap on|off                          the system's button swap setting
//
// The engine looks for a controller once, at start-up: the controllers of
// frame 0 are plugged in before it starts (AttachStartupPads), later ones
// are never found. The other pad lines act on the last one plugged in.
// The product name is the rest of the line, its words joined by one space.
// A raw device is a number of 1 to 65535; each raw packet reaches the
// window as one WM_INPUT message.
//
// "#" starts a comment; blank lines are skipped. An event is performed
// after the main loop ran its frame and before the pump of that pass.
namespace plat {

enum class HeadlessInputKind {
  kKeyDown,
  kKeyUp,
  kSysKeyDown,
  kSysKeyUp,
  kMouseMove,
  kLButtonDown,
  kLButtonUp,
  kLButtonDblClk,
  kRButtonDown,
  kRButtonUp,
  kMButtonDown,
  kMButtonUp,
  kWheel,
  kMove,
  kSize,
  kActivate,
  kDeactivate,
  kClose,
  kSuspend,
  kResume,
  kPadAttach,
  kPadAxes,
  kPadButton,
  kPadHat,
  kPadLost,
  kPadFound,
  kRawMove,
  kRawButtons,
  kRawWheel,
  kRawKeyboard,
  kRawUnreadable,
  kRawSwap,
};

struct HeadlessInputEvent {
  uint32_t frame = 0;
  HeadlessInputKind kind = HeadlessInputKind::kClose;
  int32_t a = 0, b = 0;
  int line = 0;
  // A controller's product name; its six axes.
  std::string name;
  int32_t axes[6] = {};
};

struct HeadlessInputProblem {
  int line = 0;
  std::string reason;
};

// Every good line becomes an event (in frame order, lines of one frame in
// file order); every bad one a problem, and it is skipped.
void ParseHeadlessInput(std::string_view text, std::vector<HeadlessInputEvent>& events,
                        std::vector<HeadlessInputProblem>& problems);

// Plugs in the controllers of frame 0 and takes their lines out.
void AttachStartupPads(std::vector<HeadlessInputEvent>& events);

// Plays the events on a window. While it is the queue's source, a wait for
// a message performs the next event whatever its frame (the user acts while
// the game waits), and once none is left, closes the window: nothing else
// could ever wake a headless run.
class HeadlessInput final : public MessageSource {
public:
  HeadlessInput(std::vector<HeadlessInputEvent> events, WindowHandle window);
  ~HeadlessInput() override;
  HeadlessInput(const HeadlessInput&) = delete;
  HeadlessInput& operator=(const HeadlessInput&) = delete;

  // Becomes the message queue's source.
  void Attach();
  // Performs every event of a frame up to the given one.
  void PostDue(uint32_t frame);
  void OnWait() override;
  size_t GetPendingCount() const { return mEvents.size() - mNext; }

private:
  void Perform(const HeadlessInputEvent& event);
  void Key(uint32_t message, int32_t key, bool down);
  void Button(uint32_t message, int key, bool down);
  // The window the mouse talks to at the cursor: the capture, else the
  // window when the cursor is over its client area; 0 for none.
  WindowHandle MouseTarget() const;
  uint64_t ButtonFlags() const;

  std::vector<HeadlessInputEvent> mEvents;
  size_t mNext = 0;
  WindowHandle mWindow;
  std::bitset<256> mDown; // the keyboard and buttons, as the user holds them
};

} // namespace plat
