#include "Platform/KeyState/KeyState.h"
#include "Platform/MessageBox/MessageBox.h"
#include "Platform/Network/Network.h"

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

  HeadlessKeyState headless;
  EXPECT_FALSE(IsInputCodePressed(headless, 768));
  EXPECT_FALSE(IsInputCodePressed(headless, 32));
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
