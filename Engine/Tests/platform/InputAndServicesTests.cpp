#include "Platform/KeyState/KeyState.h"
#include "Platform/MessageBox/MessageBox.h"
#include "Platform/Network/Network.h"
#include "Platform/Window/MessageQueue.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace plat;

TEST(KeyState, InputCodesMapToVirtualKeys) {
  const std::pair<int, int> kCases[] = {{8, 8},     {10, 0},  {13, 13},   {27, 27}, {32, 32},   {41, 0},    {42, 42},
                                        {43, 0},    {57, 57}, {58, 0},    {65, 65}, {90, 90},   {91, 0},    {93, 0},
                                        {96, 96},   {106, 0}, {123, 123}, {124, 0}, {145, 145}, {159, 0},   {160, 160},
                                        {183, 183}, {184, 0}, {192, 192}, {193, 0}, {219, 219}, {222, 222}, {223, 0},
                                        {768, 1},   {769, 2}, {770, 4},   {771, 0}, {0, 0},     {5000, 0},  {-1, 0}};
  for (auto [code, key] : kCases) EXPECT_EQ(InputCodeToVirtualKey(code), key) << code;
}

TEST(KeyState, FakedKeysThroughInputCodes) {
  FakeKeyState keys;
  keys.Hold(91);  // a logo key: reported as input, not testable
  keys.Hold(1);   // left mouse button
  keys.Hold(223); // the key next to 192 on some layouts
  EXPECT_FALSE(IsInputCodePressed(keys, 91));
  EXPECT_FALSE(IsInputCodePressed(keys, 0));
  EXPECT_FALSE(IsInputCodePressed(keys, 5000));
  EXPECT_TRUE(IsInputCodePressed(keys, 768));
  EXPECT_FALSE(IsInputCodePressed(keys, 769));
  EXPECT_FALSE(IsInputCodePressed(keys, 192));
  keys.Hold(192);
  EXPECT_TRUE(IsInputCodePressed(keys, 192));
  keys.Release(1);
  EXPECT_FALSE(IsInputCodePressed(keys, 768));
}

// The game window's key translation: mouse buttons to their codes, 223 to
// 192, the listed keyboard keys to themselves, every other key to None.
TEST(KeyState, VirtualKeysTranslateToInputCodes) {
  const std::pair<int, int> kCases[] = {
      {1, 768},   {2, 769},   {4, 770},   {223, 192}, {3, 0},   {5, 0},     {8, 8},     {9, 9},     {10, 0},
      {12, 12},   {13, 13},   {14, 0},    {16, 16},   {20, 20}, {21, 0},    {26, 0},    {27, 27},   {28, 0},
      {31, 0},    {32, 32},   {40, 40},   {41, 0},    {42, 42}, {43, 0},    {44, 44},   {57, 57},   {58, 0},
      {64, 0},    {65, 65},   {90, 90},   {91, 91},   {93, 93}, {94, 0},    {95, 0},    {96, 96},   {105, 105},
      {106, 0},   {111, 0},   {112, 112}, {123, 123}, {124, 0}, {143, 0},   {144, 144}, {145, 145}, {146, 0},
      {159, 0},   {160, 160}, {183, 183}, {184, 0},   {185, 0}, {186, 186}, {192, 192}, {193, 0},   {218, 0},
      {219, 219}, {222, 222}, {224, 0},   {254, 0},   {255, 0}, {0, 0},     {-1, 0},    {256, 0},   {768, 0}};
  for (auto [key, code] : kCases) EXPECT_EQ(VirtualKeyToInputCode(key), code) << key;
  // Every translated keyboard key tests its own virtual key again, but for
  // the logo and menu keys (input only) and 223 (read as 192).
  for (int key = 5; key < 256; ++key) {
    const int code = VirtualKeyToInputCode(key);
    if (code == 0 || (key >= 91 && key <= 93) || key == 223) continue;
    EXPECT_EQ(InputCodeToVirtualKey(code), key) << key;
  }
}

// Keys and buttons are down from the delivered down message to its up
// message; messages for no window deliver nothing.
TEST(KeyState, DeliveredMessagesFeedTheKeyState) {
  struct Sink : MessageTarget {
    bool OnMessage(const Message&) override { return true; }
  } sink;
  MessageQueue& queue = MessageQueue::Get();
  queue.Register(77, &sink);
  ClearDeliveredKeys();
  DeliveredKeyState keys;
  EXPECT_FALSE(IsInputCodePressed(keys, 32));
  queue.Send({77, kMsgKeyDown, 32, 0});
  queue.Send({78, kMsgKeyDown, 65, 0}); // no such window
  queue.Send({77, kMsgLButtonDown, 0, 0});
  queue.Send({77, kMsgSysKeyDown, 18, 0});
  EXPECT_TRUE(IsInputCodePressed(keys, 32));
  EXPECT_FALSE(IsInputCodePressed(keys, 65));
  EXPECT_TRUE(IsInputCodePressed(keys, 768));
  EXPECT_TRUE(keys.IsKeyDown(18));
  queue.Send({77, kMsgKeyUp, 32, 0});
  queue.Send({77, kMsgLButtonUp, 0, 0});
  queue.Send({77, kMsgSysKeyUp, 18, 0});
  EXPECT_FALSE(IsInputCodePressed(keys, 32));
  EXPECT_FALSE(IsInputCodePressed(keys, 768));
  EXPECT_FALSE(keys.IsKeyDown(18));
  EXPECT_FALSE(keys.IsKeyDown(-1));
  EXPECT_FALSE(keys.IsKeyDown(256));
  // A press and release between two queries is seen by the next query
  // only; the down-now test never sees it.
  queue.Send({77, kMsgKeyDown, 65, 0});
  queue.Send({77, kMsgKeyUp, 65, 0});
  EXPECT_FALSE(keys.IsKeyDown(65));
  EXPECT_TRUE(IsInputCodePressed(keys, 65));
  EXPECT_FALSE(IsInputCodePressed(keys, 65));
  queue.Unregister(77);
}

TEST(MessageBox, HeadlessBoxWritesCaptionAndTextToStderr) {
  EXPECT_EXIT(
      {
        StderrMessageBox box;
        box.Show("Error", "Could not load game data!\n");
        box.Show("Quillon Games", "A fatal error has occurred.");
        _exit(1);
      },
      testing::ExitedWithCode(1), "^Error: Could not load game data!\nQuillon Games: A fatal error has occurred.\n$");
}

TEST(Network, OnlineTestNeedsAHostThatResolves) {
  LinuxNetwork network;
  EXPECT_FALSE(network.IsOnline(""));
  EXPECT_TRUE(network.IsOnline("127.0.0.1")); // numeric: no name server asked
  FakeNetwork fake;
  fake.reachable = {"", "games.example"};
  EXPECT_FALSE(fake.IsOnline(""));
  EXPECT_TRUE(fake.IsOnline("games.example"));
}

} // namespace
