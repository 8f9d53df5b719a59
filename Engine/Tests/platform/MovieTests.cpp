// The headless movie library: its file layout and frame pattern against a
// python writer of the documented layout, the refused headers, and the
// clock that paces, skips and pauses frames.
#include "Platform/Movie/Bink.h"
#include "support/TestSupport.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace bink = plat::bink;
using testsupport::RunPython;

// Writes a movie by the documented layout and prints frame 2's planes in
// hex (Y, cR, cB, A), each from the documented formulas.
constexpr const char* kWriter = R"(import struct, sys
path, frames, rate, w, h, alpha = sys.argv[1], *map(int, sys.argv[2:])
open(path, 'wb').write(struct.pack('<4sIIIIII', b'HMOV', 1, frames, rate, w, h, alpha))
f = 2
cw, ch = (w + 1) // 2, (h + 1) // 2
planes = [
    (w, h, lambda x, y: f * 16 + x + 2 * y),
    (cw, ch, lambda x, y: f * 8 + 2 * x + y + 64),
    (cw, ch, lambda x, y: f * 4 + x + 3 * y + 128),
    (w, h, lambda x, y: (f + x) ^ y),
]
for pw, ph, fn in planes:
    print(bytes(fn(x, y) & 0xFF for y in range(ph) for x in range(pw)).hex())
)";

class HeadlessMovie : public ::testing::Test {
protected:
  void SetUp() override {
    bink::ResetForTests();
    bink::SetClock([this] { return mNow; });
  }
  void TearDown() override {
    EXPECT_EQ(bink::OpenCount(), 0);
    bink::ResetForTests();
  }
  // Registers buffers of this test's own for both sets.
  void Register(bink::HBINK b) {
    bink::BinkGetFrameBuffersInfo(b, &mBuffers);
    const uint32_t sizes[4][2] = {{mBuffers.YABufferWidth, mBuffers.YABufferHeight},
                                  {mBuffers.cRcBBufferWidth, mBuffers.cRcBBufferHeight},
                                  {mBuffers.cRcBBufferWidth, mBuffers.cRcBBufferHeight},
                                  {mBuffers.YABufferWidth, mBuffers.YABufferHeight}};
    for (int set = 0; set < 2; ++set) {
      bink::BINKPLANE* planes[] = {&mBuffers.Frames[set].YPlane, &mBuffers.Frames[set].cRPlane,
                                   &mBuffers.Frames[set].cBPlane, &mBuffers.Frames[set].APlane};
      for (int p = 0; p < 4; ++p) {
        if (!planes[p]->Allocate) continue;
        // A pitch wider than the row, so a decoder that ignored it shows.
        mPlanes[set][p].assign(size_t(sizes[p][0] + 3) * sizes[p][1], 0);
        planes[p]->Buffer = mPlanes[set][p].data();
        planes[p]->BufferPitch = sizes[p][0] + 3;
      }
    }
    bink::BinkRegisterFrameBuffers(b, &mBuffers);
  }
  // A plane of a set as rows without the pitch's padding, in hex.
  std::string PlaneHex(int set, int plane, uint32_t w, uint32_t h) {
    std::string bytes;
    for (uint32_t y = 0; y < h; ++y)
      bytes.append(reinterpret_cast<const char*>(mPlanes[set][plane].data()) + y * (w + 3), w);
    return testsupport::Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }

  testsupport::TempDir mTemp;
  uint32_t mNow = 5000;
  bink::BINKFRAMEBUFFERS mBuffers{};
  std::vector<uint8_t> mPlanes[2][4];
};

TEST_F(HeadlessMovie, PlaysTheDocumentedLayoutAndPattern) {
  const std::string path = mTemp.Path() + "/m.hmov";
  const auto py = RunPython({"-c", kWriter, path, "3", "10", "5", "3", "1"});
  ASSERT_EQ(py.exitCode, 0) << py.out;
  std::vector<std::string> expected;
  for (size_t start = 0, end; (end = py.out.find('\n', start)) != std::string::npos; start = end + 1)
    expected.push_back(py.out.substr(start, end - start));
  ASSERT_EQ(expected.size(), 4u);
  bink::HBINK b = bink::BinkOpen(path.c_str(), bink::kOpenFlags);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Frames, 3u);
  EXPECT_EQ(b->FrameNum, 1u);
  Register(b);
  EXPECT_EQ(mBuffers.TotalFrames, 2);
  EXPECT_EQ(mBuffers.cRcBBufferWidth, 3u);
  EXPECT_EQ(mBuffers.cRcBBufferHeight, 2u);
  EXPECT_EQ(mBuffers.Frames[1].APlane.Allocate, 1);
  bink::BinkDoFrame(b);
  bink::BinkNextFrame(b);
  mNow += 100;
  ASSERT_EQ(bink::BinkWait(b), 0);
  bink::BinkDoFrame(b);
  // Frame 2 lands in set 1, which the description names.
  EXPECT_EQ(mBuffers.FrameNum, 1u);
  EXPECT_EQ(PlaneHex(1, 0, 5, 3), expected[0]);
  EXPECT_EQ(PlaneHex(1, 1, 3, 2), expected[1]);
  EXPECT_EQ(PlaneHex(1, 2, 3, 2), expected[2]);
  EXPECT_EQ(PlaneHex(1, 3, 5, 3), expected[3]);
  bink::BinkClose(b);
}

TEST_F(HeadlessMovie, RefusesEveryMalformedHeader) {
  const std::vector<uint8_t> good = bink::WriteHeader({3, 10, 8, 6, false});
  auto with = [&](size_t offset, uint32_t value) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
  };
  std::vector<uint8_t> longer = good, shorter = good;
  longer.push_back(0);
  shorter.pop_back();
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {{"longer", longer},        {"shorter", shorter},       {"tag", with(0, 0x564f4d48u + 1)},
               {"version", with(4, 2)},   {"no frames", with(8, 0)},  {"frames", with(8, 1000001)},
               {"rate 0", with(12, 0)},   {"rate", with(12, 1001)},   {"width 0", with(16, 0)},
               {"width", with(16, 2049)}, {"height", with(20, 2049)}, {"flags", with(24, 2)}};
  bink::MovieHeader header;
  ASSERT_TRUE(bink::ParseHeader(good.data(), good.size(), header));
  EXPECT_TRUE(bink::ParseHeader(with(24, 1).data(), good.size(), header));
  EXPECT_TRUE(header.mbAlpha);
  for (const auto& c : cases) {
    EXPECT_FALSE(bink::ParseHeader(c.bytes.data(), c.bytes.size(), header)) << c.what;
    const std::string path = mTemp.Path() + "/bad.hmov";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    EXPECT_EQ(bink::BinkOpen(path.c_str(), bink::kOpenFlags), nullptr) << c.what;
  }
  EXPECT_EQ(bink::BinkOpen((mTemp.Path() + "/none.hmov").c_str(), bink::kOpenFlags), nullptr);
}

TEST_F(HeadlessMovie, TheClockPacesSkipsAndPauses) {
  const std::string path = mTemp.Path() + "/m.hmov";
  const std::vector<uint8_t> bytes = bink::WriteHeader({3, 20, 2, 2, false});
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  bink::HBINK b = bink::BinkOpen(path.c_str(), bink::kOpenFlags);
  ASSERT_NE(b, nullptr);
  // 20 frames a second: frame k is due at (k - 1) x 50 ms of play time.
  EXPECT_EQ(bink::BinkWait(b), 0);
  bink::BinkNextFrame(b);
  mNow += 49;
  EXPECT_EQ(bink::BinkWait(b), 1);
  mNow += 1;
  EXPECT_EQ(bink::BinkWait(b), 0);
  EXPECT_EQ(bink::BinkShouldSkip(b), 0);
  mNow += 50; // a frame late
  EXPECT_EQ(bink::BinkShouldSkip(b), 1);
  // Paused, time stands; resumed, it goes on from where it stood.
  bink::BinkNextFrame(b); // frame 3, due at 100
  bink::BinkPause(b, 1);
  mNow += 10000;
  EXPECT_EQ(bink::BinkShouldSkip(b), 0);
  bink::BinkPause(b, 0);
  EXPECT_EQ(bink::BinkWait(b), 0);
  // Past the last frame the number stays until the next decode starts the
  // next pass, whose first frame is due one frame after the last.
  bink::BinkNextFrame(b);
  EXPECT_EQ(b->FrameNum, 3u);
  EXPECT_EQ(bink::BinkWait(b), 1);
  mNow += 50;
  EXPECT_EQ(bink::BinkWait(b), 0);
  bink::BinkDoFrame(b);
  EXPECT_EQ(b->FrameNum, 1u);
  // A read error when moving onto the chosen frame.
  bink::SetReadErrorAtFrame(2);
  bink::BinkNextFrame(b);
  EXPECT_EQ(b->ReadError, 1u);
  bink::BinkClose(b);
  // A failing open opens nothing.
  bink::SetOpenFails(true);
  EXPECT_EQ(bink::BinkOpen(path.c_str(), bink::kOpenFlags), nullptr);
}

} // namespace
