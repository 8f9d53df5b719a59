// The game pad over the headless controllers: the search, the sticks' dead
// zone, the buttons with the A double press, the hat, the pad cursor and
// the poll failures, read off the input mappers' queue.
#include "../resource/FileTestSupport.h"
#include "Platform/DirectInput/GameControllers.h"
#include "Platform/Time/Clock.h"
#include "app/input/GamePad.h"
#include "app/input/InputMapper.h"
#include "app/input/PlatformInputMapper.h"
#include "core/Timer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRest[6] = {32767, 32767, 32767, 32767, 32767, 32767};

class GamePadTest : public testing::Test {
protected:
  void SetUp() override {
    plat::ResetPads();
    GamePad::ResetForTesting();
    PlatformInputMapper::CreateDefault();
    InputMapper::SetInputEnabled(true);
    InputMapper::ClearQueue();
  }
  void TearDown() override {
    InputMapper::ClearQueue();
    InputMapper::SetInputEnabled(false);
    PlatformInputMapper::ReleaseGlobal();
    GamePad::ResetForTesting();
    plat::ResetPads();
  }
  // Attaches one pad, finds it and lets the first poll acquire it.
  int Ready(const char* name = "Controller (XBOX 360 For Windows)", uint8_t type = plat::kPadTypeGamepad) {
    const int pad = plat::AttachPad(name, type);
    plat::SetPadAxes(pad, kRest);
    InitGamePads();
    UpdateGamePad();
    InputMapper::ClearQueue();
    return pad;
  }
  // The events one poll queued, as "code/state", the codes in `only` when
  // given.
  static std::vector<std::string> Poll(std::vector<int> only = {}) {
    InputMapper::ClearQueue();
    UpdateGamePad();
    std::vector<std::string> out;
    for (const InputMapper::RawEvent& e : InputMapper::GetQueuedEvents()) {
      EXPECT_EQ(e.mController, -1);
      bool wanted = only.empty();
      for (int code : only) wanted |= code == e.mKey;
      if (wanted) out.push_back(std::to_string(e.mKey) + "/" + std::to_string(e.mType));
    }
    return out;
  }
  static const InputMapper::RawEvent* Last(int code) {
    const InputMapper::RawEvent* found = nullptr;
    for (const InputMapper::RawEvent& e : InputMapper::GetQueuedEvents())
      if (e.mKey == code) found = &e;
    return found;
  }
};

TEST_F(GamePadTest, SearchTakesTheFirstPadOrLogitechController) {
  struct Device {
    const char* name;
    uint8_t type;
  };
  struct Row {
    std::vector<Device> devices;
    int chosen; // -1 none
    bool xbox;
    int button0Code; // the input code button 0 raises first
  };
  const Row rows[] = {
      {{{"Flight Stick", 0x14}, {"Racing Wheel", 0x16}}, -1, false, 0},
      {{{"Flight Stick", 0x14}, {"LOGITECH Dual Action", 0x14}}, 1, false, 514},
      {{{"Racing Wheel", 0x16}, {"Controller (Xbox 360 for windows)", 0x15}}, 1, true, 512},
      {{{"XUSB Gamepad (Controller)", 0x15}, {"Logitech Dual Action", 0x14}}, 0, true, 512},
      {{{"Generic USB Pad", 0x15}}, 0, false, 512},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.devices.back().name);
    TearDown();
    SetUp();
    filetest::ConsoleCapture console;
    for (const Device& d : row.devices) plat::SetPadAxes(plat::AttachPad(d.name, d.type), kRest);
    InitGamePads();
    EXPECT_EQ(GamePad::IsFound(), row.chosen >= 0);
    EXPECT_EQ(GamePad::IsJoystickXbox(), row.xbox);
    EXPECT_EQ(console.Has("DirectInput - Found gamepad controller\n"), row.chosen >= 0);
    UpdateGamePad();
    if (row.chosen < 0) {
      EXPECT_TRUE(InputMapper::GetQueuedEvents().empty());
      continue;
    }
    Poll();
    plat::SetPadButton(row.chosen, 0, 0x80);
    const std::vector<std::string> events = Poll();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], std::to_string(row.button0Code) + "/0");
  }
}

TEST_F(GamePadTest, SticksTriggerAndDeadZone) {
  // Float32 results from python3, rounding each step through struct "f".
  struct Row {
    int32_t axis;
    float reported;
  };
  const Row rows[] = {
      {0, -1.0f},     {32767, 0.0f},         {65535, 1.0f},          {0xA000, 0.0f},
      {0x6000, 0.0f}, {0xC000, 0.31877175f}, {0x2000, -0.65397930f}, {0x5A00, -0.026816703f},
  };
  const int pad = Ready();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.axis);
    int32_t axes[6] = {row.axis, row.axis, 32767, 32767, 32767, 32767};
    plat::SetPadAxes(pad, axes);
    UpdateGamePad();
    const InputMapper::RawEvent* left = Last(1024);
    if (row.reported == 0.0f) {
      // Back to rest reports once, then stays quiet.
      if (left) {
        EXPECT_EQ(left->mX, 0.0f);
      }
      continue;
    }
    ASSERT_TRUE(left);
    EXPECT_FLOAT_EQ(left->mX, row.reported);
    EXPECT_FLOAT_EQ(left->mY, -row.reported); // up is positive
    EXPECT_EQ(Last(1025), nullptr);
    // Rest again.
    plat::SetPadAxes(pad, kRest);
    UpdateGamePad();
    InputMapper::ClearQueue();
  }
  // The right stick reads the rotation axes; the shared trigger axis z goes
  // out negated, without dead zone.
  int32_t axes[6] = {32767, 32767, 0, 65535, 32767, 32767};
  plat::SetPadAxes(pad, axes);
  EXPECT_EQ(Poll({1024, 1025, 1026}), (std::vector<std::string>{"1026/0", "1025/0"}));
  EXPECT_EQ(Last(1026)->mX, 1.0f);
  EXPECT_EQ(Last(1025)->mX, 1.0f);
  EXPECT_TRUE(Poll().empty());
}

TEST_F(GamePadTest, ASecondPressWithinTheWindowIsADoubleClick) {
  plat::FakeClockSource clock;
  plat::SetClockSource(&clock);
  FrameClock::ResetForTesting();
  const int pad = Ready();
  Poll();
  auto at = [&](uint32_t ms, uint8_t byte) {
    clock.mMilliseconds = ms;
    FrameClock::Update();
    plat::SetPadButton(pad, 0, byte);
    return Poll();
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(at(100, 0x80), (V{"512/0", "768/0"}));
  EXPECT_EQ(at(200, 0x00), (V{"512/1", "768/1"}));
  EXPECT_EQ(at(300, 0x80), (V{"772/1"}));
  EXPECT_EQ(at(400, 0x00), (V{"512/1", "768/1"}));
  EXPECT_EQ(at(500, 0x80), (V{"512/0", "768/0"})); // a new pair begins
  EXPECT_EQ(at(600, 0x00), (V{"512/1", "768/1"}));
  EXPECT_EQ(at(800, 0x00), V{});
  EXPECT_EQ(at(1000, 0x80), (V{"512/0", "768/0"})); // 0.5 s later: too slow
  EXPECT_EQ(at(1000, 0x80), V{});                   // an unchanged byte says nothing
  plat::SetClockSource(nullptr);
  FrameClock::ResetForTesting();
}

TEST_F(GamePadTest, HatAndPadCursor) {
  const int pad = plat::AttachPad("Gamepad", plat::kPadTypeGamepad);
  plat::SetPadAxes(pad, kRest);
  InitGamePads();
  UpdateGamePad();
  // The first read: the hat's last value starts at 0 (up), so a centred hat
  // lets go of up.
  EXPECT_EQ(Poll({524, 525, 526, 527}), std::vector<std::string>{"524/1"});
  plat::SetPadHat(pad, 4500); // up and right
  EXPECT_EQ(Poll({524, 525, 526, 527}), (std::vector<std::string>{"524/0", "526/0"}));
  plat::SetPadHat(pad, 13500); // down and right
  EXPECT_EQ(Poll({524, 525, 526, 527}), (std::vector<std::string>{"524/1", "525/0"}));
  plat::SetPadHat(pad, plat::kHatCentred);
  EXPECT_EQ(Poll({524, 525, 526, 527}), (std::vector<std::string>{"525/1", "526/1"}));

  // Joystick off: the left stick, held down-right, walks the pad cursor 8
  // pixels a poll until the limits hold it.
  GamePad::SetJoystickEnabled(false);
  // The first poll reports where the cursor starts, (640, 480); at rest it
  // stays there and nothing more is reported.
  ASSERT_EQ(Poll({784}), std::vector<std::string>{"784/0"});
  EXPECT_EQ(Last(784)->mX, 640.0f);
  EXPECT_EQ(Last(784)->mY, 480.0f);
  EXPECT_TRUE(Poll({784}).empty());
  int32_t axes[6] = {65535, 65535, 32767, 32767, 32767, 32767};
  plat::SetPadAxes(pad, axes);
  EXPECT_EQ(Poll({784, 1024}), std::vector<std::string>{"784/0"});
  EXPECT_EQ(Last(784)->mX, 648.0f);
  EXPECT_EQ(Last(784)->mY, 488.0f);
  for (int i = 0; i < 200; ++i) UpdateGamePad();
  float x = 0, y = 0;
  GamePad::GetCursorPosition(x, y);
  EXPECT_EQ(x, 1280.0f);
  EXPECT_EQ(y, 960.0f);
  EXPECT_TRUE(Poll({784}).empty());
  GamePad::SetCursorLimits(100, 100, 400, 300);
  EXPECT_EQ(Poll({784}), std::vector<std::string>{"784/0"});
  EXPECT_EQ(Last(784)->mX, 400.0f);
  EXPECT_EQ(Last(784)->mY, 300.0f);
}

TEST_F(GamePadTest, PollFailuresSkipTheFrameAndAcquireOnce) {
  filetest::ConsoleCapture console;
  const int pad = plat::AttachPad("Gamepad", plat::kPadTypeGamepad);
  plat::SetPadButton(pad, 1, 0x80);
  InitGamePads();
  UpdateGamePad(); // not acquired yet
  EXPECT_TRUE(console.Has("DIERR_NOTACQUIRED\n"));
  EXPECT_TRUE(InputMapper::GetQueuedEvents().empty());
  EXPECT_EQ(plat::GetPadAcquireCount(pad), 1);
  EXPECT_FALSE(Poll({513}).empty());

  plat::SetPadLost(pad, true);
  console.Clear();
  for (int frame = 0; frame < 5; ++frame) EXPECT_TRUE(Poll().empty());
  EXPECT_EQ(plat::GetPadAcquireCount(pad), 6); // one a frame however long it stays lost
  int lost = 0;
  for (const auto& line : console.Lines()) lost += line.text == "DIERR_INPUTLOST\n" && line.level == 2;
  EXPECT_EQ(lost, 5);

  plat::SetPadLost(pad, false);
  plat::SetPadButton(pad, 1, 0);
  EXPECT_TRUE(Poll().empty()); // needs acquiring again
  EXPECT_EQ(Poll({513}), std::vector<std::string>{"513/1"});
}

} // namespace
