// The headless window system: native windows and the desktop, the display's
// refresh, scripted input and icon-file directories.
#include "Platform/DirectInput/GameControllers.h"
#include "Platform/RawInput/RawInput.h"
#include "Platform/Time/Clock.h"
#include "Platform/Window/HeadlessDisplay.h"
#include "Platform/Window/HeadlessInput.h"
#include "Platform/Window/IconFile.h"
#include "Platform/Window/MessageQueue.h"
#include "Platform/Window/NativeWindow.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace plat;

// Records what reaches it; optionally leaves the close to the default.
struct Recorder : MessageTarget {
  std::vector<Message> got;
  bool handleClose = true;
  bool OnMessage(const Message& m) override {
    got.push_back(m);
    // Returning false for an unhandled close leaves it to the default handling, which the
    // activation test shows destroying the window.
    return m.message != kMsgClose || handleClose;
  }
  std::vector<uint32_t> Numbers() const {
    std::vector<uint32_t> out;
    for (const Message& m : got) out.push_back(m.message);
    return out;
  }
};

class WindowSystemTest : public ::testing::Test {
protected:
  // The desktop and the message queue are process-wide, so each test starts from, and leaves
  // behind, an empty desktop and queue.
  void SetUp() override {
    ResetDesktop();
    MessageQueue::Get().Clear();
  }
  void TearDown() override {
    ResetDesktop();
    MessageQueue::Get().Clear();
    // Detaches any HeadlessInput so that no test's input source outlives it.
    MessageQueue::Get().SetSource(nullptr);
  }
  // Delivers every queued message.
  static void Pump() {
    Message m;
    while (MessageQueue::Get().Peek(m)) MessageQueue::Get().Dispatch(m);
  }
  // An 800 × 450 outer frame at (30, 30). The one-pixel border leaves a 798 × 448 client area that
  // starts at (31, 31).
  WindowHandle Make(uint32_t style = kWsBorder | kWsSysMenu | kWsMinimizeBox, WinRect outer = {30, 30, 830, 480}) {
    return CreateNativeWindow(&mWindow, "Test", style, kWsExTopmost, outer);
  }
  Recorder mWindow;
};

TEST_F(WindowSystemTest, CreationSendsCreateSizeMoveAndTheFrameFollowsTheStyle) {
  const WindowHandle w = Make();
  EXPECT_EQ(mWindow.Numbers(), (std::vector<uint32_t>{kMsgCreate, kMsgSize, kMsgMove}));
  EXPECT_EQ(mWindow.got[1].lParam, MakeLParam(798, 448));
  EXPECT_EQ(mWindow.got[2].lParam, MakeLParam(31, 31));
  // A new window stays hidden and inactive until it is shown.
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_EQ(GetActiveWindow(), 0u);

  // Our border metrics, by style.
  struct Case {
    uint32_t style;
    WinRect client; // screen coordinates of a 100 x 50 client area
  } cases[] = {{0, {0, 0, 100, 50}},
               {kWsPopup, {0, 0, 100, 50}},
               {kWsBorder, {1, 1, 101, 51}},
               {kWsDlgFrame, {3, 3, 103, 53}},
               {kWsCaption, {3, 23, 103, 73}}};
  for (const Case& c : cases) {
    // AdjustWindowRect grows the 100 × 50 client area by the style's frame. A window of that outer
    // size must give the same client area back, at the offset listed above.
    const WinRect outer = AdjustWindowRect({0, 0, 100, 50}, c.style);
    const WindowHandle h = CreateNativeWindow(nullptr, "", c.style, 0, {0, 0, outer.Width(), outer.Height()});
    WinRect client;
    ASSERT_TRUE(GetClientRect(h, client));
    EXPECT_EQ(client, (WinRect{0, 0, 100, 50})) << c.style;
    WinPoint origin;
    ClientToScreen(h, origin);
    EXPECT_EQ(origin, (WinPoint{c.client.left, c.client.top})) << c.style;
  }
}

TEST_F(WindowSystemTest, MovesSizesZOrderAndCachedFrames) {
  const WindowHandle w = Make();
  mWindow.got.clear();
  // A move without a size: WM_MOVE only; out of the topmost band.
  SetWindowPos(w, ZOrder::kNotTopmost, 100, 120, 0, 0, kSwpNoSize);
  EXPECT_EQ(mWindow.Numbers(), (std::vector<uint32_t>{kMsgMove}));
  EXPECT_EQ(mWindow.got[0].lParam, MakeLParam(101, 121));
  EXPECT_EQ(GetWindowExStyle(w) & kWsExTopmost, 0u);
  mWindow.got.clear();
  SetWindowPos(w, ZOrder::kUnchanged, 0, 0, 402, 302, kSwpNoMove | kSwpNoZOrder);
  EXPECT_EQ(mWindow.Numbers(), (std::vector<uint32_t>{kMsgSize}));
  // 402 × 302 outer, less the one-pixel border on each side, gives 400 × 300.
  EXPECT_EQ(mWindow.got[0].lParam, MakeLParam(400, 300));

  // A style change shows only at the next sizing or declared frame change.
  SetWindowStyle(w, kWsPopup);
  WinRect client;
  GetClientRect(w, client);
  EXPECT_EQ(client.Width(), 400);
  SetWindowPos(w, ZOrder::kUnchanged, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize | kSwpNoZOrder | kSwpFrameChanged);
  GetClientRect(w, client);
  EXPECT_EQ(client.Width(), 402);
  // The frame change counts no second style write.
  EXPECT_EQ(GetStyleWriteCount(w), 1);
}

TEST_F(WindowSystemTest, ActivationFocusCaptureAndDestruction) {
  const WindowHandle w = Make();
  mWindow.got.clear();
  // Active and focus change at once, while the activation messages wait in the queue for Pump.
  ShowWindow(w, kSwShowNormal); // showing activates
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(GetActiveWindow(), w);
  EXPECT_EQ(GetFocus(), w);
  Pump();
  ASSERT_EQ(mWindow.Numbers(), (std::vector<uint32_t>{kMsgActivateApp, kMsgActivate}));
  EXPECT_EQ(mWindow.got[0].wParam, 1u);
  EXPECT_EQ(mWindow.got[1].wParam, kWaActive);
  mWindow.got.clear();
  ActivateApplication(w, false);
  Pump();
  EXPECT_EQ(mWindow.Numbers(), (std::vector<uint32_t>{kMsgActivateApp, kMsgActivate}));
  EXPECT_EQ(mWindow.got[0].wParam, 0u);
  EXPECT_EQ(GetActiveWindow(), 0u);
  // These reactivation messages stay queued until the next Pump, which is why they come ahead of
  // the close below.
  ActivateApplication(w, true);
  SetCapture(w);
  // A close nobody handles destroys the window.
  mWindow.handleClose = false;
  mWindow.got.clear();
  MessageQueue::Get().Post({w, kMsgClose, 0, 0});
  Pump();
  EXPECT_EQ(mWindow.Numbers(), (std::vector<uint32_t>{kMsgActivateApp, kMsgActivate, kMsgClose, kMsgDestroy}));
  // Destruction clears active, focus and capture, and it unregisters the handle. A second destroy
  // then fails.
  EXPECT_FALSE(IsNativeWindow(w));
  EXPECT_EQ(GetActiveWindow(), 0u);
  EXPECT_EQ(GetFocus(), 0u);
  EXPECT_EQ(GetCapture(), 0u);
  EXPECT_FALSE(MessageQueue::Get().IsRegistered(w));
  EXPECT_FALSE(DestroyNativeWindow(w));
}

TEST_F(WindowSystemTest, CursorClipAndOneMouseLeavePerRequest) {
  const WindowHandle w = Make(kWsBorder, {0, 0, 102, 52}); // client (1, 1)-(101, 51)
  const WinRect clip{10, 10, 20, 20};
  ClipCursor(&clip);
  SetCursorPos(500, 5);
  // The x of 500 clamps to 19, so the clip's right edge is exclusive. The y of 5 clamps up to the
  // top at 10.
  EXPECT_EQ(GetCursorPos(), (WinPoint{19, 10}));
  ClipCursor(nullptr);
  WinRect out;
  EXPECT_FALSE(GetClipCursor(out));
  SetCursorPos(50, 30);
  mWindow.got.clear();
  TrackMouseLeave(w);
  SetCursorPos(60, 30);  // still inside
  // Unlike the clip, the client's right and bottom edges, (101, 51), still count as inside.
  SetCursorPos(101, 51); // the edge counts as inside
  Pump();
  EXPECT_TRUE(mWindow.got.empty());
  SetCursorPos(200, 30);
  SetCursorPos(50, 30);
  SetCursorPos(200, 30);
  Pump();
  // Leaving, coming back and leaving again yield one leave, because the first leave uses up the
  // request.
  EXPECT_EQ(mWindow.Numbers(), (std::vector<uint32_t>{kMsgMouseLeave})); // once
  mWindow.got.clear();
  TrackMouseLeave(w); // outside already: at once
  Pump();
  EXPECT_EQ(mWindow.Numbers(), (std::vector<uint32_t>{kMsgMouseLeave}));
}

TEST(HeadlessDisplay, SteppedPassesTakeOneRefreshRealPresentsWaitOne) {
  SteppedClockSource clock;
  HeadlessDisplay::SetSteppedClock(&clock);
  const uint32_t start = clock.Milliseconds();
  HeadlessDisplay::Present();
  HeadlessDisplay::EndPass(); // presented: nothing more
  // With the stepped clock, each pass advances it by one 16 ms refresh, whether the refresh comes
  // from a present or from EndPass.
  EXPECT_EQ(clock.Milliseconds() - start, 16u);
  HeadlessDisplay::EndPass(); // a pass without a present
  EXPECT_EQ(clock.Milliseconds() - start, 32u);
  HeadlessDisplay::SetSteppedClock(nullptr);

  HeadlessDisplay::Present();
  const auto before = std::chrono::steady_clock::now();
  HeadlessDisplay::Present();
  // On real time, a present waits out at least 15 ms since the one before it.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(15));
  HeadlessDisplay::EndPass(); // real time: nothing to advance
}

// ---- icon files

std::string Le16(int v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string Le32(uint32_t v) {
  return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}
// One 16-byte directory entry: width and height, two zero bytes, 1 plane, 32 bits per pixel, then
// the image size and offset.
std::string Entry(int width, uint32_t bytes, uint32_t offset) {
  return std::string{char(width), char(width), 0, 0} + Le16(1) + Le16(32) + Le32(bytes) + Le32(offset);
}

TEST(IconFile, BadDirectoriesAreRefusedWhole) {
  // A 6-byte header and two 16-byte entries end at 38. The two 4-byte images therefore sit at 38
  // and 42, and width 0 reads as 256.
  const std::string good = Le16(0) + Le16(1) + Le16(2) + Entry(16, 4, 38) + Entry(0, 4, 42) + "imagimag";
  const struct {
    const char* what;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"good", good, true},
      {"empty", "", false},
      {"short header", good.substr(0, 5), false},
      {"reserved", Le16(1) + good.substr(2), false},
      {"a cursor file", Le16(0) + Le16(2) + good.substr(4), false},
      {"no images", Le16(0) + Le16(1) + Le16(0), false},
      {"more entries than bytes", Le16(0) + Le16(1) + Le16(3) + good.substr(6), false},
      {"image past the end", Le16(0) + Le16(1) + Le16(1) + Entry(16, 5, 22) + "four", false},
      {"image inside the directory", Le16(0) + Le16(1) + Le16(1) + Entry(16, 4, 6) + "four", false},
      {"image of no bytes", Le16(0) + Le16(1) + Le16(1) + Entry(16, 0, 22) + "four", false},
      {"offset and size wrap 32 bits", Le16(0) + Le16(1) + Le16(1) + Entry(16, 0xFFFFFFF0u, 0x20) + "four", false},
      {"count 65535 over a short file", Le16(0) + Le16(1) + Le16(0xFFFF) + Entry(16, 4, 22) + "four", false},
  };
  for (const auto& c : cases) {
    // Starting with one stale entry shows that the list is replaced on success and emptied on
    // failure, never appended to.
    std::vector<IconDirectoryEntry> entries{IconDirectoryEntry()};
    EXPECT_EQ(ReadIconDirectory(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), entries), c.ok)
        << c.what;
    EXPECT_EQ(entries.size(), c.ok ? 2u : 0u) << c.what;
  }
  std::vector<IconDirectoryEntry> entries;
  ASSERT_TRUE(ReadIconDirectory(reinterpret_cast<const uint8_t*>(good.data()), good.size(), entries));
  EXPECT_EQ(entries[1].Width(), 256); // 0 stands for 256
  EXPECT_EQ(entries[0].bitCount, 32);
  // These results match choosing the nearest width: 32 is 16 away from 16 but 224 from 256, and
  // 200 is 56 from 256.
  EXPECT_EQ(ChooseIcon(entries, 16), 0);
  EXPECT_EQ(ChooseIcon(entries, 32), 0);
  EXPECT_EQ(ChooseIcon(entries, 200), 1);
  EXPECT_EQ(ChooseIcon({}, 16), -1);
}

// ---- scripted input

TEST(HeadlessInputParse, GoodLinesInFrameOrderBadLinesReported) {
  // Lines are counted from 1, comments and blank lines included. A carriage return and a trailing
  // comment are ignored.
  const std::string text =
      "# comment\n"
      "30 move 100 120\r\n"
      "\n"
      "12 keydown 32   # trailing comment\n"
      "12 keyup 32\n"
      "20 mousemove -5 32767\n"
      "0 lbuttondown\n"
      "7 wheel -120\n"
      "8 size 640 480\n"
      "9 power suspend\n"
      "9 power resume\n"
      "10 activate\n"
      "11 deactivate\n"
      "4294967295 close\n"
      "x keydown 32\n"
      "4294967296 close\n"
      "12 keydown 0\n"
      "12 keydown 255\n"
      "12 keydown\n"
      "12 keydown 32 33\n"
      "12 jump\n"
      "12\n"
      "20 mousemove 1 32768\n"
      "8 size -1 480\n"
      "9 power off\n"
      "5 close now\n"
      "-3 close\n";
  std::vector<HeadlessInputEvent> events;
  std::vector<HeadlessInputProblem> problems;
  ParseHeadlessInput(text, events, problems);
  std::vector<std::pair<uint32_t, HeadlessInputKind>> got;
  for (const auto& e : events) got.push_back({e.frame, e.kind});
  using K = HeadlessInputKind;
  // Good events are sorted by frame, and lines within the same frame keep their file order, so
  // keydown stays before keyup and suspend before resume.
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, K>>{{0, K::kLButtonDown},
                                                      {7, K::kWheel},
                                                      {8, K::kSize},
                                                      {9, K::kSuspend},
                                                      {9, K::kResume},
                                                      {10, K::kActivate},
                                                      {11, K::kDeactivate},
                                                      {12, K::kKeyDown},
                                                      {12, K::kKeyUp},
                                                      {20, K::kMouseMove},
                                                      {30, K::kMove},
                                                      {4294967295u, K::kClose}}));
  EXPECT_EQ(events[1].a, -120);
  EXPECT_EQ(events[9].a, -5);
  EXPECT_EQ(events[9].b, 32767);
  EXPECT_EQ(events[10].line, 2);
  std::vector<int> lines;
  for (const auto& p : problems) lines.push_back(p.line);
  EXPECT_EQ(lines, (std::vector<int>{15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}));
  EXPECT_EQ(problems[0].reason, "the frame is not a number of 0 to 4294967295");
  EXPECT_EQ(problems[6].reason, "\"jump\" is not an input");
  EXPECT_EQ(problems[4].reason, "\"keydown\" takes 1 argument");
}

TEST(HeadlessInputParse, ControllerLines) {
  // A product name's runs of spaces and tabs collapse to single spaces. A button down is stored as
  // 0x80, and a centred hat becomes kHatCentred.
  const std::string text =
      "0 pad attach 21 Controller  (XBOX 360\tFor Windows)\n"
      "3 pad axes 0 65535 32767 1 2 3\n"
      "4 pad button 127 down\n"
      "4 pad button 0 up\n"
      "5 pad hat 35999\n"
      "5 pad hat centre\n"
      "6 pad lost\n"
      "7 pad found\n"
      "1 pad attach 256 Pad\n"
      "1 pad attach 21\n"
      "3 pad axes 0 65536 0 0 0 0\n"
      "3 pad axes 0 0 0 0 0\n"
      "4 pad button 128 down\n"
      "4 pad button 1 held\n"
      "5 pad hat 36000\n"
      "6 pad lost now\n"
      "7 pad\n"
      "7 pad rumble\n";
  std::vector<HeadlessInputEvent> events;
  std::vector<HeadlessInputProblem> problems;
  ParseHeadlessInput(text, events, problems);
  using K = HeadlessInputKind;
  std::vector<K> kinds;
  for (const auto& e : events) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<K>{K::kPadAttach, K::kPadAxes, K::kPadButton, K::kPadButton, K::kPadHat, K::kPadHat,
                                   K::kPadLost, K::kPadFound}));
  EXPECT_EQ(events[0].a, 21);
  EXPECT_EQ(events[0].name, "Controller (XBOX 360 For Windows)");
  EXPECT_EQ(std::vector<int32_t>(events[1].axes, events[1].axes + 6), (std::vector<int32_t>{0, 65535, 32767, 1, 2, 3}));
  EXPECT_EQ(events[2].a, 127);
  EXPECT_EQ(events[2].b, 0x80);
  EXPECT_EQ(events[3].b, 0);
  EXPECT_EQ(events[4].a, 35999);
  EXPECT_EQ(uint32_t(events[5].a), kHatCentred);
  std::vector<int> lines;
  for (const auto& p : problems) lines.push_back(p.line);
  // Type 256, a missing name, an axis of 65536, five axes, button 128, held, hat 36000 and extra
  // or missing words are refused.
  EXPECT_EQ(lines, (std::vector<int>{9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  EXPECT_EQ(problems[1].reason, "\"pad attach\" takes a type and a product name");
  EXPECT_EQ(problems[9].reason, "\"pad rumble\" is not a controller input");

  // Frame 0's controllers are plugged in before the start; the others act
  // on the last one plugged in.
  ResetPads();
  // The frame-0 attach is taken out of the event list and plugged in, which leaves seven events
  // with the axes line first.
  AttachStartupPads(events);
  ASSERT_EQ(GetAttachedPadCount(), 1);
  EXPECT_EQ(GetAttachedPad(0).mProductName, "Controller (XBOX 360 For Windows)");
  EXPECT_EQ(GetAttachedPad(0).mType, 21);
  EXPECT_EQ(events.size(), 7u);
  EXPECT_EQ(events[0].kind, K::kPadAxes);
  ResetPads();
}

TEST(HeadlessInputParse, RawMouseLines) {
  const std::string text =
      "1 raw move 3 -5 7\n"
      "1 raw buttons 3 1025\n"
      "1 raw wheel 4 -120\n"
      "2 raw keyboard 9\n"
      "2 raw unreadable\n"
      "2 raw swap on\n"
      "2 raw move 0 1 1\n"
      "2 raw move 3 1\n"
      "2 raw buttons 3 2048\n"
      "2 raw wheel 3 40000\n"
      "2 raw swap maybe\n"
      "2 raw unreadable 1\n"
      "2 raw\n"
      "2 raw jump 3\n";
  std::vector<HeadlessInputEvent> events;
  std::vector<HeadlessInputProblem> problems;
  ParseHeadlessInput(text, events, problems);
  using K = HeadlessInputKind;
  std::vector<std::string> got;
  for (const auto& e : events)
    got.push_back(std::to_string(int(e.kind)) + " " + std::to_string(e.a) + " " + std::to_string(e.b) + " " +
                  std::to_string(e.axes[0]));
  auto row = [](K kind, int a, int b, int c) {
    return std::to_string(int(kind)) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
  };
  EXPECT_EQ(got, (std::vector<std::string>{row(K::kRawMove, 3, -5, 7), row(K::kRawButtons, 3, 1025, 0),
                                           row(K::kRawWheel, 4, -120, 0), row(K::kRawKeyboard, 9, 0, 0),
                                           row(K::kRawUnreadable, 0, 0, 0), row(K::kRawSwap, 1, 0, 0)}));
  std::vector<std::string> reasons;
  for (const auto& p : problems) reasons.push_back(std::to_string(p.line) + " " + p.reason);
  // Device 0 is refused, as are buttons past 2047 and a wheel value of 40000, beyond 16 bits
  // signed.
  EXPECT_EQ(reasons, (std::vector<std::string>{
                         "7 a raw device is a number of 1 to 65535",
                         "8 \"raw move\" takes 3 arguments",
                         "9 \"raw buttons\" takes numbers of 0 to 2047",
                         "10 \"raw wheel\" takes numbers of -32768 to 32767",
                         "11 \"raw swap\" takes on or off",
                         "12 \"raw unreadable\" takes 0 arguments",
                         "13 \"raw\" takes move, buttons, wheel, keyboard, unreadable or swap",
                         "14 \"raw jump\" is not a raw input",
                     }));
}

class HeadlessInputTest : public WindowSystemTest {
protected:
  // Parses the text, expects it clean, and plays it into the fixture's window.
  std::unique_ptr<HeadlessInput> Play(const std::string& text) {
    std::vector<HeadlessInputEvent> events;
    std::vector<HeadlessInputProblem> problems;
    ParseHeadlessInput(text, events, problems);
    EXPECT_TRUE(problems.empty());
    return std::make_unique<HeadlessInput>(std::move(events), mHandle);
  }
  void SetUp() override {
    WindowSystemTest::SetUp();
    // A 1-pixel border around an 802 × 452 frame gives an 800 × 450 client area from (1, 1).
    mHandle = Make(kWsBorder, {0, 0, 802, 452}); // client (1, 1)-(801, 451)
    ActivateApplication(mHandle, true);
    Pump();
    mWindow.got.clear();
  }
  WindowHandle mHandle = 0;
};

TEST_F(HeadlessInputTest, ControllerLinesActOnTheLastControllerPluggedIn) {
  ResetPads();
  auto input = Play(
      "1 pad attach 20 Wheel\n2 pad attach 21 Pad\n"
      "3 pad axes 1 2 3 4 5 6\n3 pad button 9 down\n3 pad hat 9000\n"
      "4 pad lost\n5 pad found\n");
  // PostDue plays every event up to and including the given frame.
  input->PostDue(3);
  // The frame-3 lines act on index 1, the Pad attached last, while the Wheel at index 0 stays
  // untouched.
  ASSERT_EQ(GetAttachedPadCount(), 2);
  EXPECT_EQ(AcquirePad(1), PadResult::kOk);
  PadState state;
  ASSERT_EQ(ReadPadState(1, state), PadResult::kOk);
  EXPECT_EQ(state.mAxes[5], 6);
  EXPECT_EQ(state.mButtons[9], 0x80);
  EXPECT_EQ(state.mHats[0], 9000u);
  // A pad that has not been acquired reports kNotAcquired.
  EXPECT_EQ(PollPad(0), PadResult::kNotAcquired);
  input->PostDue(4);
  // After a loss, both polling and acquiring report kInputLost until the pad is found again. After
  // that it must be acquired anew.
  EXPECT_EQ(PollPad(1), PadResult::kInputLost);
  EXPECT_EQ(AcquirePad(1), PadResult::kInputLost);
  input->PostDue(5);
  EXPECT_EQ(PollPad(1), PadResult::kNotAcquired);
  EXPECT_EQ(AcquirePad(1), PadResult::kOk);
  EXPECT_EQ(PollPad(1), PadResult::kOk);
  ResetPads();
}

TEST_F(HeadlessInputTest, RawLinesPostOnePacketEach) {
  ResetRawInput();
  auto input = Play("1 raw move 3 -5 7\n1 raw wheel 3 -120\n1 raw keyboard 4\n1 raw unreadable\n2 raw swap on\n");
  input->PostDue(1);
  Pump();
  ASSERT_EQ(mWindow.Numbers(), (std::vector<uint32_t>{kMsgInput, kMsgInput, kMsgInput, kMsgInput}));
  RawInputPacket packet;
  // Each input message's lParam is a handle whose packet can be read only once.
  ASSERT_TRUE(GetRawInputData(uint64_t(mWindow.got[0].lParam), packet));
  EXPECT_EQ(packet.mType, kRawTypeMouse);
  EXPECT_EQ(packet.mDevice, 3u);
  EXPECT_EQ(packet.mLastX, -5);
  EXPECT_EQ(packet.mLastY, 7);
  EXPECT_FALSE(GetRawInputData(uint64_t(mWindow.got[0].lParam), packet)); // read once
  ASSERT_TRUE(GetRawInputData(uint64_t(mWindow.got[1].lParam), packet));
  EXPECT_EQ(packet.mButtonFlags, kRawWheel);
  // A wheel of -120 is carried as its 16-bit pattern: 0x10000 - 120 = 0xFF88.
  EXPECT_EQ(packet.mButtonData, 0xFF88);
  ASSERT_TRUE(GetRawInputData(uint64_t(mWindow.got[2].lParam), packet));
  EXPECT_EQ(packet.mType, kRawTypeKeyboard);
  // An unreadable line posts a message whose handle yields no packet.
  EXPECT_FALSE(GetRawInputData(uint64_t(mWindow.got[3].lParam), packet));
  EXPECT_FALSE(GetSwapMouseButtons());
  input->PostDue(2);
  // Swapping takes effect inside PostDue itself, with no pump needed.
  EXPECT_TRUE(GetSwapMouseButtons());
  ResetRawInput();
}

TEST_F(HeadlessInputTest, KeysMouseAndWindowEventsBecomeTheirMessages) {
  auto input = Play(
      "1 keydown 32\n1 keydown 32\n1 keyup 32\n"
      "2 mousemove 400 225\n2 lbuttondown\n2 wheel -120\n2 lbuttonup\n"
      "3 mousemove 900 225\n"
      "4 move 100 120\n");
  input->PostDue(0);
  Pump();
  // Nothing is due at frame 0, since the first events are at frame 1.
  EXPECT_TRUE(mWindow.got.empty());
  input->PostDue(1);
  Pump();
  ASSERT_EQ(mWindow.Numbers(), (std::vector<uint32_t>{kMsgKeyDown, kMsgKeyDown, kMsgKeyUp}));
  EXPECT_EQ(mWindow.got[0].wParam, 32u);
  // A repeat count of 1. Pressing a key already held adds the previous-state bit, and the key-up
  // adds bit 31 as well.
  EXPECT_EQ(mWindow.got[0].lParam, 1);
  EXPECT_EQ(mWindow.got[1].lParam, 1 | kKeyPreviousStateBit); // held: a repeat
  EXPECT_EQ(mWindow.got[2].lParam, 1 | kKeyPreviousStateBit | (int64_t(1) << 31));
  mWindow.got.clear();
  input->PostDue(2);
  Pump();
  ASSERT_EQ(mWindow.Numbers(),
            (std::vector<uint32_t>{kMsgSetCursor, kMsgMouseMove, kMsgLButtonDown, kMsgMouseWheel, kMsgLButtonUp}));
  EXPECT_EQ(mWindow.got[1].lParam, MakeLParam(400, 225));
  EXPECT_EQ(mWindow.got[2].wParam, 0x1u);
  EXPECT_EQ(HighWord(int64_t(mWindow.got[3].wParam)), -120);
  // Client (400, 225) plus the client origin (1, 1) puts the cursor on screen at (401, 226).
  EXPECT_EQ(GetCursorPos(), (WinPoint{401, 226}));
  mWindow.got.clear();
  TrackMouseLeave(mHandle);
  // A client area 800 wide puts x = 900 outside it.
  input->PostDue(3); // outside the client area: no move, one leave
  Pump();
  EXPECT_EQ(mWindow.Numbers(), (std::vector<uint32_t>{kMsgMouseLeave}));
  mWindow.got.clear();
  input->PostDue(4);
  // The move messages are sent during PostDue, so no pump is needed. The outer frame keeps its 802
  // × 452 size at (100, 120).
  EXPECT_EQ(mWindow.Numbers(), (std::vector<uint32_t>{kMsgEnterSizeMove, kMsgMove, kMsgExitSizeMove}));
  WinRect outer;
  GetWindowRect(mHandle, outer);
  EXPECT_EQ(outer, (WinRect{100, 120, 902, 572}));
  EXPECT_EQ(input->GetPendingCount(), 0u);
}

TEST_F(HeadlessInputTest, AWaitPlaysTheNextEventThenClosesTheWindow) {
  auto input = Play("50 activate\n60 power resume\n");
  // Attach makes the input the queue's source, so a wait with nothing queued plays the next event
  // whatever its frame.
  input->Attach();
  MessageQueue::Get().WaitMessage();
  Pump();
  EXPECT_EQ(mWindow.Numbers(), (std::vector<uint32_t>{kMsgActivateApp, kMsgActivate}));
  mWindow.got.clear();
  MessageQueue::Get().WaitMessage();
  Pump();
  EXPECT_EQ(mWindow.Numbers(), (std::vector<uint32_t>{kMsgPowerBroadcast}));
  EXPECT_EQ(mWindow.got[0].wParam, kPbtApmResumeSuspend);
  mWindow.got.clear();
  MessageQueue::Get().WaitMessage(); // nothing left: the user has gone
  Pump();
  EXPECT_EQ(mWindow.Numbers(), (std::vector<uint32_t>{kMsgClose}));
  // Destroying the input detaches it from the queue.
  input.reset();
  EXPECT_EQ(MessageQueue::Get().GetSource(), nullptr);
}

TEST_F(HeadlessInputTest, KeysGoToTheFocusOnly) {
  // While deactivated there is no focus, so the key 65 goes nowhere and only 66, pressed after the
  // reactivation, arrives.
  auto input = Play("1 deactivate\n1 keydown 65\n2 activate\n2 keydown 66\n");
  input->PostDue(2);
  Pump();
  std::vector<uint64_t> keys;
  for (const Message& m : mWindow.got)
    if (m.message == kMsgKeyDown) keys.push_back(m.wParam);
  EXPECT_EQ(keys, (std::vector<uint64_t>{66}));
}

} // namespace
