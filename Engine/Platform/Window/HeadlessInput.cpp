/*
 * Turns a text script into input events and replays them as window messages, controller state and
 * raw-input packets. ParseHeadlessInput cuts the text into lines and words, ReadEvent picks the
 * kind from the second word and checks each argument with Number, and the events are stable-sorted
 * by frame. AttachStartupPads performs the frame-0 controller plugs at once; a HeadlessInput then
 * holds the rest and, once attached as the queue's source, performs them by frame through PostDue
 * or one per wait through OnWait. Held keys and mouse buttons share the bitset mDown.
 */
#include "Platform/Window/HeadlessInput.h"

#include "Platform/Debug/FrameTrace.h"
#include "Platform/DirectInput/GameControllers.h"
#include "Platform/RawInput/RawInput.h"
#include "Platform/Window/NativeWindow.h"

#include <algorithm>
#include <string>

namespace plat {

namespace {

// One row of the command table: the script word, the event it makes, and its ArgumentShape stored
// as an int.
struct KindName {
  const char* name;
  HeadlessInputKind kind;
  int arguments;
};

// kArgKey: a virtual key; kArgPair: two coordinates; kArgSize: a client
// size; kArgWheel: one delta; kArgPower: a notice name.
enum ArgumentShape { kArgNone, kArgKey, kArgPair, kArgSize, kArgWheel, kArgPower };

// Searched by ReadEvent for the word and by Perform for a trace name. "power" starts as kSuspend
// and ReadEvent turns it into kResume for "resume". Pad and raw lines are not in this table: their
// second word is handled before it is searched.
constexpr KindName kKinds[] = {
    {"keydown", HeadlessInputKind::kKeyDown, kArgKey},
    {"keyup", HeadlessInputKind::kKeyUp, kArgKey},
    {"syskeydown", HeadlessInputKind::kSysKeyDown, kArgKey},
    {"syskeyup", HeadlessInputKind::kSysKeyUp, kArgKey},
    {"mousemove", HeadlessInputKind::kMouseMove, kArgPair},
    {"lbuttondown", HeadlessInputKind::kLButtonDown, kArgNone},
    {"lbuttonup", HeadlessInputKind::kLButtonUp, kArgNone},
    {"lbuttondblclk", HeadlessInputKind::kLButtonDblClk, kArgNone},
    {"rbuttondown", HeadlessInputKind::kRButtonDown, kArgNone},
    {"rbuttonup", HeadlessInputKind::kRButtonUp, kArgNone},
    {"mbuttondown", HeadlessInputKind::kMButtonDown, kArgNone},
    {"mbuttonup", HeadlessInputKind::kMButtonUp, kArgNone},
    {"wheel", HeadlessInputKind::kWheel, kArgWheel},
    {"move", HeadlessInputKind::kMove, kArgPair},
    {"size", HeadlessInputKind::kSize, kArgSize},
    {"activate", HeadlessInputKind::kActivate, kArgNone},
    {"deactivate", HeadlessInputKind::kDeactivate, kArgNone},
    {"close", HeadlessInputKind::kClose, kArgNone},
    {"power", HeadlessInputKind::kSuspend, kArgPower},
};

// Splits on spaces and tabs only and drops empty runs. The views point into the caller's text, so
// they are valid only while that text lives; e.g. " 5\tkeydown  65" gives 5, keydown and 65.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A decimal number, an optional '-' first (when allowed), within bounds.
bool Number(std::string_view word, int64_t low, int64_t high, int64_t& out) {
  size_t i = 0;
  bool negative = false;
  // A minus sign is read only when the low bound is negative; against 0 to 255, "-3" fails at the
  // digit check instead.
  if (low < 0 && !word.empty() && word[0] == '-') {
    negative = true;
    i = 1;
  }
  // Rejects an empty word, a lone '-', and more than ten digits. Ten digits stay far below the
  // int64_t limit in the loop, and the frame's 4294967295 still fits.
  if (i == word.size() || word.size() - i > 10) return false;
  int64_t value = 0;
  for (; i < word.size(); ++i) {
    // Any other character, including '+', a second '-' or a decimal point, rejects the whole word.
    if (word[i] < '0' || word[i] > '9') return false;
    value = value * 10 + (word[i] - '0');
  }
  if (negative) value = -value;
  // E.g. "65536" against 0 to 65535 parses to 65536 and fails here; out is left untouched on every
  // failure.
  if (value < low || value > high) return false;
  out = value;
  return true;
}

// A "pad" line's words after the frame.
std::string ReadPadEvent(const std::vector<std::string_view>& words, HeadlessInputEvent& event) {
  // words[0] is the frame, words[1] "pad" and words[2] the subcommand; count is the number of
  // words after it.
  if (words.size() < 3) return "\"pad\" takes attach, axes, button, hat, lost or found";
  const std::string_view what = words[2];
  const size_t count = words.size() - 3;
  int64_t a = 0, b = 0;
  if (what == "attach") {
    if (count < 2) return "\"pad attach\" takes a type and a product name";
    // The type lands in a and reaches event.a at the end.
    if (!Number(words[3], 0, 255, a)) return "a controller type is a number of 0 to 255";
    event.kind = HeadlessInputKind::kPadAttach;
    // The product name is every word after the type, joined by one space, so runs of spaces or
    // tabs collapse; e.g. "0 pad attach 4 Big   Pad" names "Big Pad".
    for (size_t i = 4; i < words.size(); ++i) (event.name += i > 4 ? " " : "") += words[i];
  } else if (what == "axes") {
    if (count != 6) return "\"pad axes\" takes 6 arguments";
    for (int i = 0; i < 6; ++i) {
      // Each axis goes straight into event.axes; a only carries it through the range check.
      if (!Number(words[3 + size_t(i)], 0, 65535, a)) return "an axis is a number of 0 to 65535";
      event.axes[i] = int32_t(a);
    }
    // Clears the last axis out of a, because a becomes event.a below.
    a = 0;
    event.kind = HeadlessInputKind::kPadAxes;
  } else if (what == "button") {
    if (count != 2) return "\"pad button\" takes 2 arguments";
    if (!Number(words[3], 0, 127, a)) return "a controller button is a number of 0 to 127";
    // Down is carried in b as 0x80 and up as 0; Perform passes b to SetPadButton as a byte.
    if (words[4] == "down") b = 0x80;
    else if (words[4] != "up") return "a controller button goes down or up";
    event.kind = HeadlessInputKind::kPadButton;
  } else if (what == "hat") {
    if (count != 1) return "\"pad hat\" takes 1 argument";
    // centre is stored as -1, which Perform casts to uint32_t, giving 0xFFFFFFFF for SetPadHat.
    if (words[3] == "centre") a = -1;
    else if (!Number(words[3], 0, 35999, a)) return "a hat direction is a number of 0 to 35999 or centre";
    event.kind = HeadlessInputKind::kPadHat;
  } else if (what == "lost" || what == "found") {
    if (count != 0) return "\"pad " + std::string(what) + "\" takes 0 arguments";
    event.kind = what == "lost" ? HeadlessInputKind::kPadLost : HeadlessInputKind::kPadFound;
  } else {
    return "\"pad " + std::string(what) + "\" is not a controller input";
  }
  // Every branch that succeeds ends here, so a and b become the event's two numbers. lost and
  // found leave both 0.
  event.a = int32_t(a);
  event.b = int32_t(b);
  return {};
}

// A "raw" line's words after the frame: a the device, b and axes[0] the
// numbers.
std::string ReadRawEvent(const std::vector<std::string_view>& words, HeadlessInputEvent& event) {
  if (words.size() < 3) return "\"raw\" takes move, buttons, wheel, keyboard, unreadable or swap";
  const std::string_view what = words[2];
  const size_t count = words.size() - 3;
  // numbers counts the values after the device; each of them must lie between low and high.
  struct Shape {
    const char* name;
    HeadlessInputKind kind;
    size_t numbers; // after the device
    int64_t low, high;
  };
  // keyboard takes only a device, so its count check wants exactly one argument.
  static constexpr Shape kShapes[] = {
      {"move", HeadlessInputKind::kRawMove, 2, -100000, 100000},
      {"buttons", HeadlessInputKind::kRawButtons, 1, 0, 2047},
      {"wheel", HeadlessInputKind::kRawWheel, 1, -32768, 32767},
      {"keyboard", HeadlessInputKind::kRawKeyboard, 0, 0, 0},
  };
  // unreadable and swap take no device, so they are handled before the shape table.
  if (what == "unreadable") {
    if (count != 0) return "\"raw unreadable\" takes 0 arguments";
    event.kind = HeadlessInputKind::kRawUnreadable;
    return {};
  }
  if (what == "swap") {
    // Exactly one of the two words is accepted; a becomes 1 for on and 0 for off.
    if (count != 1 || (words[3] != "on" && words[3] != "off")) return "\"raw swap\" takes on or off";
    event.kind = HeadlessInputKind::kRawSwap;
    event.a = words[3] == "on";
    return {};
  }
  for (const Shape& shape : kShapes) {
    if (what != shape.name) continue;
    // The device counts too; e.g. "raw move" wants three words after it: device, dx and dy.
    if (count != shape.numbers + 1)
      return "\"raw " + std::string(what) + "\" takes " + std::to_string(shape.numbers + 1) + " arguments";
    // values start at zero, so a shape with fewer than two numbers leaves b and axes[0] at 0.
    int64_t device = 0, values[2] = {};
    // Device 0 is refused; the device becomes event.a.
    if (!Number(words[3], 1, 65535, device)) return "a raw device is a number of 1 to 65535";
    for (size_t i = 0; i < shape.numbers; ++i)
      if (!Number(words[4 + i], shape.low, shape.high, values[i]))
        return "\"raw " + std::string(what) + "\" takes numbers of " + std::to_string(shape.low) + " to " +
               std::to_string(shape.high);
    event.kind = shape.kind;
    event.a = int32_t(device);
    // For move, b is dx and axes[0] dy; buttons and wheel set only b.
    event.b = int32_t(values[0]);
    event.axes[0] = int32_t(values[1]);
    return {};
  }
  // No shape matched the subcommand.
  return "\"raw " + std::string(what) + "\" is not a raw input";
}

// The event of one line's words; an empty reason when it is good.
std::string ReadEvent(const std::vector<std::string_view>& words, HeadlessInputEvent& event) {
  int64_t frame = 0;
  // The frame is checked before the word count, so a line holding only a bad number reports the
  // frame, and a line holding only a good number reports that nothing happens.
  if (!Number(words[0], 0, 0xFFFFFFFFll, frame)) return "the frame is not a number of 0 to 4294967295";
  event.frame = uint32_t(frame);
  if (words.size() < 2) return "nothing happens at the frame";
  if (words[1] == "pad") return ReadPadEvent(words, event);
  if (words[1] == "raw") return ReadRawEvent(words, event);
  const KindName* kind = nullptr;
  // The loop does not break, so the last matching row wins; no name appears twice in kKinds.
  for (const KindName& k : kKinds)
    if (words[1] == k.name) kind = &k;
  if (!kind) return "\"" + std::string(words[1]) + "\" is not an input";
  event.kind = kind->kind;
  // A pair or a size takes two numbers, kArgNone none, and a key, a wheel or a power notice one.
  const size_t wanted = kind->arguments == kArgNone                                  ? 0
                        : kind->arguments == kArgPair || kind->arguments == kArgSize ? 2
                                                                                     : 1;
  // words has at least two entries here, so the subtraction cannot wrap.
  if (words.size() - 2 != wanted)
    return "\"" + std::string(words[1]) + "\" takes " + std::to_string(wanted) + " argument" + (wanted == 1 ? "" : "s");
  int64_t a = 0, b = 0;
  switch (kind->arguments) {
    case kArgKey:
      // The range keeps the key inside mDown's 256 bits when Key indexes it.
      if (!Number(words[2], 1, 254, a)) return "a virtual key is a number of 1 to 254";
      break;
    case kArgPair:
      if (!Number(words[2], -32768, 32767, a) || !Number(words[3], -32768, 32767, b))
        return "a coordinate is a number of -32768 to 32767";
      break;
    case kArgSize:
      // Sizes have no minus sign, since the low bound is 0.
      if (!Number(words[2], 0, 32767, a) || !Number(words[3], 0, 32767, b)) return "a size is a number of 0 to 32767";
      break;
    case kArgWheel:
      if (!Number(words[2], -32768, 32767, a)) return "a wheel delta is a number of -32768 to 32767";
      break;
    case kArgPower:
      // The table already chose kSuspend; only "resume" changes the kind.
      if (words[2] == "suspend") event.kind = HeadlessInputKind::kSuspend;
      else if (words[2] == "resume") event.kind = HeadlessInputKind::kResume;
      else return "a power notice is suspend or resume";
      break;
    default: break;
  }
  // Shapes without numbers, including power, leave a and b at 0.
  event.a = int32_t(a);
  event.b = int32_t(b);
  return {};
}

} // namespace

// Events and problems are appended to whatever the vectors already hold.
void ParseHeadlessInput(std::string_view text, std::vector<HeadlessInputEvent>& events,
                        std::vector<HeadlessInputProblem>& problems) {
  // Lines count from 1, and blank and comment-only lines count too, so a problem names the file's
  // own line.
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line with no newline is still read; text ending in '\n' stops without reading an
    // extra empty line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    // Everything from the first '#' on is dropped, so a product name cannot contain '#'.
    const size_t comment = line.find('#');
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    // Drops the carriage return of a CRLF line, so the last word does not keep it and fail Number.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> words = Words(line);
    // Blank or comment-only lines make neither an event nor a problem.
    if (words.empty()) continue;
    HeadlessInputEvent event;
    event.line = number;
    // A failed line keeps only its number and reason; the half-filled event is discarded.
    const std::string reason = ReadEvent(words, event);
    if (reason.empty()) events.push_back(event);
    else problems.push_back({number, reason});
  }
  // stable_sort keeps file order within one frame, and PostDue relies on frame order to stop at
  // the first later event. Events that were in the vector before the call are sorted together with
  // the new ones.
  std::stable_sort(events.begin(), events.end(),
                   [](const HeadlessInputEvent& x, const HeadlessInputEvent& y) { return x.frame < y.frame; });
}

// Frame-0 attach events are performed now, in file order, and removed; every other event keeps its
// order in rest, which then replaces the vector.
void AttachStartupPads(std::vector<HeadlessInputEvent>& events) {
  std::vector<HeadlessInputEvent> rest;
  for (HeadlessInputEvent& e : events) {
    if (e.frame == 0 && e.kind == HeadlessInputKind::kPadAttach) AttachPad(e.name, uint8_t(e.a));
    else rest.push_back(std::move(e));
  }
  events = std::move(rest);
}

// mNext starts at 0, the first event not yet performed.
HeadlessInput::HeadlessInput(std::vector<HeadlessInputEvent> events, WindowHandle window)
    : mEvents(std::move(events)), mWindow(window) {}

HeadlessInput::~HeadlessInput() {
  // Clears the queue's source only while it is still this object, so a source attached later stays
  // in place.
  if (MessageQueue::Get().GetSource() == this) MessageQueue::Get().SetSource(nullptr);
}

// Replaces any earlier source.
void HeadlessInput::Attach() { MessageQueue::Get().SetSource(this); }

// Performs events in order while their frame is at most the given one; e.g. with events at frames
// 3, 3 and 5, frame 4 performs both 3s and leaves mNext at the 5. Events that OnWait already
// performed are not repeated.
void HeadlessInput::PostDue(uint32_t frame) {
  while (mNext < mEvents.size() && mEvents[mNext].frame <= frame) Perform(mEvents[mNext++]);
}

// Each wait performs exactly one event, whatever its frame. With none left, every wait posts a
// close while the window exists.
void HeadlessInput::OnWait() {
  if (mNext < mEvents.size()) Perform(mEvents[mNext++]);
  else if (IsNativeWindow(mWindow)) MessageQueue::Get().Post({mWindow, kMsgClose, 0, 0});
}

WindowHandle HeadlessInput::MouseTarget() const {
  // Capture wins even when the cursor is outside the client area.
  if (const WindowHandle capture = GetCapture()) return capture;
  WinPoint p = GetCursorPos();
  WinRect client;
  // A failed conversion or client-rect query gives no target.
  if (!ScreenToClient(mWindow, p) || !GetClientRect(mWindow, client)) return 0;
  return client.Contains(p) ? mWindow : 0;
}

uint64_t HeadlessInput::ButtonFlags() const {
  // Button slots 1, 2 and 4 (set by the left, right and middle lines in Perform) map to the flags
  // 0x1, 0x2 and 0x10.
  return (mDown[1] ? 0x1u : 0u) | (mDown[2] ? 0x2u : 0u) | (mDown[4] ? 0x10u : 0u);
}

void HeadlessInput::Key(uint32_t message, int32_t key, bool down) {
  // Read before writing, so a second keydown without a keyup is marked as a repeat.
  const bool wasDown = mDown[size_t(key)];
  mDown[size_t(key)] = down;
  // Repeat count 1; bit 30 the key's previous state; bit 31 set on release.
  int64_t lParam = 1;
  // The previous-state bit is set for a repeat and for every release, even for a key the script
  // never pressed.
  if (wasDown || !down) lParam |= kKeyPreviousStateBit;
  if (!down) lParam |= int64_t(1) << 31;
  // Goes to the focus window, not mWindow; with no focus the key state still changes but nothing
  // is posted.
  if (const WindowHandle focus = GetFocus()) MessageQueue::Get().Post({focus, message, uint64_t(key), lParam});
}

void HeadlessInput::Button(uint32_t message, int key, bool down) {
  // The state changes before the target check, so a press outside the window still shows in later
  // button flags.
  mDown[size_t(key)] = down;
  const WindowHandle target = MouseTarget();
  if (!target) return;
  WinPoint p = GetCursorPos();
  ScreenToClient(target, p);
  // The flags are read after the update, so a down message includes its own button and an up
  // message leaves it out.
  MessageQueue::Get().Post({target, message, ButtonFlags(), MakeLParam(p.x, p.y)});
}

void HeadlessInput::Perform(const HeadlessInputEvent& e) {
  MessageQueue& queue = MessageQueue::Get();
  // With the window gone, every event does nothing, including pad and raw ones; the caller has
  // already consumed it.
  if (!IsNativeWindow(mWindow)) return;
  if (frametrace::IsOn()) {
    // Pad and raw kinds, which are not in kKinds, trace under this name.
    const char* name = "pad/raw";
    for (const KindName& k : kKinds)
      if (k.kind == e.kind) {
        name = k.name;
        break;
      }
    frametrace::Event(
        "input", "line " + std::to_string(e.line) + " " + name + " " + std::to_string(e.a) + " " + std::to_string(e.b));
  }
  switch (e.kind) {
    case HeadlessInputKind::kKeyDown: Key(kMsgKeyDown, e.a, true); break;
    case HeadlessInputKind::kKeyUp: Key(kMsgKeyUp, e.a, false); break;
    case HeadlessInputKind::kSysKeyDown: Key(kMsgSysKeyDown, e.a, true); break;
    case HeadlessInputKind::kSysKeyUp: Key(kMsgSysKeyUp, e.a, false); break;
    case HeadlessInputKind::kMouseMove: {
      // Script coordinates are client pixels; the cursor is set in screen pixels.
      WinPoint p{e.a, e.b};
      ClientToScreen(mWindow, p);
      SetCursorPos(p.x, p.y);
      if (const WindowHandle target = MouseTarget()) {
        WinPoint at = GetCursorPos();
        ScreenToClient(target, at);
        // Unless the target holds the capture, a set-cursor message comes first, with 1 in its
        // lParam's low word and the mouse-move message in the high word.
        if (GetCapture() != target) queue.Post({target, kMsgSetCursor, target, 1 | (int64_t(kMsgMouseMove) << 16)});
        queue.Post({target, kMsgMouseMove, ButtonFlags(), MakeLParam(at.x, at.y)});
      }
      break;
    }
    case HeadlessInputKind::kLButtonDown: Button(kMsgLButtonDown, 1, true); break;
    case HeadlessInputKind::kLButtonUp: Button(kMsgLButtonUp, 1, false); break;
    // A double click also marks the left button as held.
    case HeadlessInputKind::kLButtonDblClk: Button(kMsgLButtonDblClk, 1, true); break;
    case HeadlessInputKind::kRButtonDown: Button(kMsgRButtonDown, 2, true); break;
    case HeadlessInputKind::kRButtonUp: Button(kMsgRButtonUp, 2, false); break;
    case HeadlessInputKind::kMButtonDown: Button(kMsgMButtonDown, 4, true); break;
    case HeadlessInputKind::kMButtonUp: Button(kMsgMButtonUp, 4, false); break;
    case HeadlessInputKind::kWheel:
      if (const WindowHandle focus = GetFocus()) {
        const WinPoint p = GetCursorPos();
        // The delta's low 16 bits go in wParam's high word, above the button flags; e.g. -120
        // becomes 0xFF88 there. The position stays in screen coordinates.
        queue.Post({focus, kMsgMouseWheel, (uint64_t(uint16_t(e.a)) << 16) | ButtonFlags(), MakeLParam(p.x, p.y)});
      }
      break;
    case HeadlessInputKind::kMove:
      // The move is bracketed by enter and exit notices sent in that order; size and z-order are
      // kept.
      queue.Send({mWindow, kMsgEnterSizeMove, 0, 0});
      SetWindowPos(mWindow, ZOrder::kUnchanged, e.a, e.b, 0, 0, kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
      queue.Send({mWindow, kMsgExitSizeMove, 0, 0});
      break;
    case HeadlessInputKind::kSize: {
      // The script gives a client size; AdjustWindowRect grows it by the frame of the window's
      // style to the outer size that SetWindowPos takes.
      const WinRect outer = AdjustWindowRect({0, 0, e.a, e.b}, GetWindowStyle(mWindow));
      queue.Send({mWindow, kMsgEnterSizeMove, 0, 0});
      SetWindowPos(mWindow, ZOrder::kUnchanged, 0, 0, outer.Width(), outer.Height(),
                   kSwpNoMove | kSwpNoZOrder | kSwpNoActivate);
      queue.Send({mWindow, kMsgExitSizeMove, 0, 0});
      break;
    }
    case HeadlessInputKind::kActivate: ActivateApplication(mWindow, true); break;
    case HeadlessInputKind::kDeactivate: ActivateApplication(mWindow, false); break;
    case HeadlessInputKind::kClose: queue.Post({mWindow, kMsgClose, 0, 0}); break;
    case HeadlessInputKind::kSuspend: queue.Post({mWindow, kMsgPowerBroadcast, kPbtApmSuspend, 0}); break;
    case HeadlessInputKind::kResume: queue.Post({mWindow, kMsgPowerBroadcast, kPbtApmResumeSuspend, 0}); break;
    case HeadlessInputKind::kPadAttach: AttachPad(e.name, uint8_t(e.a)); break;
    // Pad lines act on the index one below the attached count, the controller plugged in last.
    case HeadlessInputKind::kPadAxes: SetPadAxes(GetAttachedPadCount() - 1, e.axes); break;
    case HeadlessInputKind::kPadButton: SetPadButton(GetAttachedPadCount() - 1, e.a, uint8_t(e.b)); break;
    case HeadlessInputKind::kPadHat: SetPadHat(GetAttachedPadCount() - 1, uint32_t(e.a)); break;
    case HeadlessInputKind::kPadLost: SetPadLost(GetAttachedPadCount() - 1, true); break;
    case HeadlessInputKind::kPadFound: SetPadLost(GetAttachedPadCount() - 1, false); break;
    case HeadlessInputKind::kRawMove:
    case HeadlessInputKind::kRawButtons:
    case HeadlessInputKind::kRawWheel:
    case HeadlessInputKind::kRawKeyboard: {
      // Fields not set below keep RawInputPacket's defaults; only keyboard sets mType.
      RawInputPacket packet;
      packet.mDevice = uint64_t(e.a);
      if (e.kind == HeadlessInputKind::kRawKeyboard) packet.mType = kRawTypeKeyboard;
      if (e.kind == HeadlessInputKind::kRawMove) {
        packet.mLastX = e.b;
        packet.mLastY = e.axes[0];
      }
      if (e.kind == HeadlessInputKind::kRawButtons) packet.mButtonFlags = uint16_t(e.b);
      if (e.kind == HeadlessInputKind::kRawWheel) {
        // A wheel packet carries the kRawWheel flag and its delta as 16 bits; e.g. -120 is stored
        // as 65416.
        packet.mButtonFlags = kRawWheel;
        packet.mButtonData = uint16_t(e.b);
      }
      // The packet is stored, and the value AddRawInputPacket returns travels as the message's
      // lParam.
      queue.Post({mWindow, kMsgInput, 0, int64_t(AddRawInputPacket(packet))});
      break;
    }
    case HeadlessInputKind::kRawUnreadable:
      queue.Post({mWindow, kMsgInput, 0, int64_t(AddUnreadableRawInput())});
      break;
    // Changes the swap setting only; no message is posted.
    case HeadlessInputKind::kRawSwap: SetSwapMouseButtons(e.a != 0); break;
  }
}

} // namespace plat
