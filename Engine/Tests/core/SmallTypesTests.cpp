/*
 * Tests small core utilities: Color packing, parsing and broadcast-safe clamping; the unique ID
 * generator and its wrap; BitBuffer reads and writes at any bit position, with its bounds; Huffman
 * code assignment over a node tree; BinaryBuffer copying and the checks on sizes a stream states;
 * and name matching against filter lists. CapturedConsole sends console lines into a static vector
 * for as long as one object lives, so a test can assert which warnings core code printed.
 */
#include "core/BinaryBuffer.h"
#include "core/BitBuffer.h"
#include "core/Color.h"
#include "core/ConsoleHook.h"
#include "core/FilterList.h"
#include "core/StoredSize.h"
#include "core/String.h"
#include "core/UID.h"
#include "support/MathExpect.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using mathtest::kNaN;

// Console lines that core code sends through the hook, for one test.
class CapturedConsole {
public:
  // Clearing first means lines left by an earlier test never count; the lambda captures nothing,
  // so it converts to the hook's plain function pointer.
  CapturedConsole() {
    sLines.clear();
    SetConsoleHook([](int, const char*, const char* text) { sLines.push_back(text); });
  }
  // Removing the hook stops later tests from writing into the vector.
  ~CapturedConsole() { SetConsoleHook(nullptr); }
  static std::vector<std::string> sLines;
};
std::vector<std::string> CapturedConsole::sLines;

TEST(Color, DeviceColoursConversionsAndText) {
  struct Rgba {
    Color c;
    uint32_t code;
  };
  // The packed code has red in the low byte and alpha in the top one, and scaling truncates: g =
  // 0.5 gives 127.5, so 0x7F.
  const Rgba rgba[] = {
      {{1, 0.5f, 0, 1}, 0xFF007FFFu},
      {{1.5f, 0, 0, 1}, 0xFF00007Eu},        // 382 wraps to 126
      {{-0.5f, 0, 0, 0}, 0x00000081u},       // -127 keeps its low byte
      {{kNaN, 1, 1e20f, 0.2f}, 0x3300FF00u}, // NaN and out of range give 0
  };
  // On failure the message shows the colour as text.
  for (const Rgba& r : rgba) EXPECT_EQ(r.c.ToRGBA32(), r.code) << r.c.ToString().c_str();

  Color c(2, 1, 0.5f, 3);
  // Red, green and blue are divided by the largest of them, 2, and alpha ends at 1.
  EXPECT_EQ(c.NormalizeToUnit(), Color(1, 0.5f, 0.25f, 1));
  // Desaturate(0) leaves pure grey and Desaturate(1) leaves the colour as it was; alpha stays the
  // same either way.
  Color grey = Color(0.9f, 0.2f, 0.4f, 0.5f).Desaturate(0);
  EXPECT_EQ(grey.r, grey.g);
  EXPECT_EQ(grey.g, grey.b);
  EXPECT_EQ(grey.a, 0.5f);
  Color same = Color(0.9f, 0.2f, 0.4f, 0.5f).Desaturate(1);
  EXPECT_NEAR(same.r, 0.9f, 1e-6f);
  // GammaToLinear raises each channel to the power 2.2, so 1 stays 1, and alpha is left alone.
  Color g = Color(0.5f, 0.25f, 1, 0.7f).GammaToLinear();
  EXPECT_NEAR(g.r, std::pow(0.5, 2.2), 1e-6);
  EXPECT_EQ(g.b, 1.0f);
  EXPECT_EQ(g.a, 0.7f);
  // LinearToGamma works in place and undoes the conversion within 1e-6.
  g.LinearToGamma();
  EXPECT_NEAR(g.r, 0.5f, 1e-6f);
  EXPECT_NEAR(g.g, 0.25f, 1e-6f);
  EXPECT_TRUE(Color::Grey.IsFinite());
  // 1e30 is a finite float, yet IsFinite rejects it, so the check is a range test and not only a
  // test for infinity or NaN.
  EXPECT_FALSE(Color(0, 0, 1e30f, 0).IsFinite());
  EXPECT_FALSE(Color(0, kNaN, 0, 0).IsFinite());

  Color parsed(9, 9, 9, 9);
  // With three values given, alpha becomes 0 and not the old 9; a single value below is copied to
  // all four channels.
  parsed.FromString("1,0,0");
  EXPECT_EQ(parsed, Color(1, 0, 0, 0));
  parsed.FromString("0.5");
  EXPECT_EQ(parsed, Color(0.5f, 0.5f, 0.5f, 0.5f));
  EXPECT_EQ(Color::DarkCyan.ToString(), "0.000000,0.500000,0.500000,1.000000");
  // A difference of about 1e-7 in alpha is enough to fail IsEquivalent.
  EXPECT_FALSE(Color(1, 0, 0, 1).IsEquivalent(Color(1, 0, 0, 0.9999999f)));
}

TEST(Color, BroadcastSafeRange) {
  for (const Color& c : {Color::White, Color::Black, Color::Grey}) {
    // White, black and grey are already in range, so their excess is 0 and clamping leaves them as
    // they were.
    EXPECT_EQ(c.GetBroadcastExcess(), 0.0f);
    Color copy = c;
    EXPECT_EQ(copy.ClampBroadcastSafe(), c);
  }
  // The sign of the excess tells the direction: negative means too dark, positive means too
  // bright.
  EXPECT_LT(Color::Blue.GetBroadcastExcess(), 0.0f);   // too dark
  EXPECT_GT(Color::Yellow.GetBroadcastExcess(), 0.0f); // too bright
  // Saturated colours clamp inside the limits, keeping brightness and opacity.
  for (const Color& c :
       {Color::Red, Color::Blue, Color::Yellow, Color::Cyan, Color::Magenta, Color(1.1f, 1.0f, 0, 0.3f)}) {
    Color clamped = c;
    clamped.ClampBroadcastSafe();
    EXPECT_EQ(clamped.GetBroadcastExcess(), 0.0f) << c.ToString().c_str();
    // Brightness is weighted as 0.299 R + 0.587 G + 0.114 B, and clamping may shift it by at most
    // 2e-3.
    EXPECT_NEAR(0.299f * clamped.r + 0.587f * clamped.g + 0.114f * clamped.b,
                0.299f * c.r + 0.587f * c.g + 0.114f * c.b, 2e-3f);
    EXPECT_EQ(clamped.a, c.a);
  }
}

TEST(UniqueIds, GeneratorsOwnersAndTheWrap) {
  CapturedConsole console;
  UID::Generator gen;
  // Passing false only peeks at the next ID, so the same 1 comes back twice; passing true uses it
  // up.
  EXPECT_EQ(gen.GetNextUniqueID(false), 1);
  EXPECT_EQ(gen.GetNextUniqueID(false), 1);
  for (int id : {1, 2, 3}) EXPECT_EQ(gen.GetNextUniqueID(true), id);
  // Valid IDs run from 1 up to the last one issued, so 4, 0 and -1 fail.
  EXPECT_TRUE(gen.IsValidID(3));
  EXPECT_FALSE(gen.IsValidID(4));
  EXPECT_FALSE(gen.IsValidID(0));
  EXPECT_FALSE(gen.IsValidID(-1));
  UID::Owner owner(gen);
  // An Owner takes the next ID when it is built.
  EXPECT_EQ(owner.miUniqueID, 4);
  UID::Owner copy(owner);
  // A copy keeps the owner's ID rather than taking a new one.
  EXPECT_EQ(copy.miUniqueID, 4);
  // Reset makes every issued ID invalid again.
  gen.Reset();
  EXPECT_FALSE(gen.IsValidID(1));
  EXPECT_EQ(UID::Owner().miUniqueID, UID::InvalidID());
  EXPECT_EQ(UID::InvalidID(), -1);
  EXPECT_TRUE(console.sLines.empty());

  gen.miNextUniqueID = 0x7FFFFFFE;
  EXPECT_EQ(gen.GetNextUniqueID(true), 0x7FFFFFFE);
  EXPECT_TRUE(console.sLines.empty());
  // The wrap comes before 0x7FFFFFFF is issued: after 0x7FFFFFFE the next ID is 1, and the first
  // wrap message is printed.
  EXPECT_EQ(gen.GetNextUniqueID(true), 1);
  EXPECT_EQ(gen.GetNextUniqueID(true), 2);
  // Even a next value of exactly 0x7FFFFFFF wraps to 1, which prints the second of the two
  // messages.
  gen.miNextUniqueID = 0x7FFFFFFF;
  UID::Owner wrapped(gen);
  EXPECT_EQ(wrapped.miUniqueID, 1);
  ASSERT_EQ(console.sLines.size(), 2u);
  EXPECT_EQ(console.sLines[0], "Wrapping unique ID generator around to beginning...\n");
}

TEST(BitBuffer, WritingBits) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  BitBuffer buf;
  buf.SetBuffer(bytes, sizeof bytes);
  // Bits are written low bit first: 5 is 101 in binary, so bit 6 and bit 8 are set, giving 0x40 in
  // byte 0 and 0x01 in byte 1, and the position moves from 6 to 9.
  buf.SetPosition(6);
  buf.WriteBits(5, 3);
  EXPECT_EQ(bytes[0], 0x40);
  EXPECT_EQ(bytes[1], 0x01);
  EXPECT_EQ(buf.mBitPos, 9u);

  uint8_t full = 0xFF;
  BitBuffer::WriteBitsAt(&full, 0, 2, 4); // bits above the field clear too
  EXPECT_EQ(full, 0x03);

  // Unaligned float round trip, bit for bit (a NaN payload and -0).
  for (uint32_t pattern : {0x7FC12345u, 0x80000000u, 0x3F800001u}) {
    float x;
    std::memcpy(&x, &pattern, 4);
    BitBuffer f;
    f.AllocateBytes(8);
    // Starting at bit 13, the 32 float bits span five bytes without lining up with any of them,
    // and the position ends at 45.
    f.SetPosition(13);
    EXPECT_TRUE(f.WriteFloat(x));
    f.SetPosition(13);
    float y = f.ReadFloat();
    EXPECT_EQ(std::memcmp(&x, &y, 4), 0);
    EXPECT_EQ(f.mBitPos, 45u);
  }

  // Appending another buffer: 45 bits at position 3.
  BitBuffer src, dst;
  src.AllocateBits(45);
  // Five 9-bit fields fill exactly the 45 bits written below.
  for (uint32_t i = 0; i < 45; i += 9) src.WriteBits(0x155 ^ i, 9);
  dst.AllocateBits(64);
  dst.SetPosition(3);
  // WriteBuffer copies src's bits up to its position, 45, starting at dst's position, 3, so dst
  // moves to 48 while src stays put.
  dst.WriteBuffer(src);
  EXPECT_EQ(src.mBitPos, 45u);
  EXPECT_EQ(dst.mBitPos, 48u);
  for (uint32_t i = 0; i < 45; ++i) EXPECT_EQ(dst.ReadBits(3 + i, 1), src.ReadBits(i, 1)) << i;

  // Writes past the data are dropped (the sanitizer would see any stray byte).
  BitBuffer small;
  // 10 bits are backed by two whole bytes; of the 32 bits written from bit 8, the ones landing in
  // byte 1 stay and the rest are dropped, yet the position still moves on by 32.
  small.AllocateBits(10);
  small.SetPosition(8);
  small.WriteBits(0xFFFFFFFF, 32);
  EXPECT_EQ(small.mBitPos, 40u);
  EXPECT_EQ(small.ReadBits(0, 16), 0xFF00u);
}

TEST(BitBuffer, ReadingFieldsAndBounds) {
  // Bits from position 4: 101, then 11111.
  uint8_t bytes[3] = {0xD0, 0x0F, 0x00};
  BitBuffer buf;
  buf.SetBuffer(bytes, sizeof bytes);
  const uint8_t widths[] = {3, 0, 5};
  uint32_t out[3] = {9, 9, 9};
  // The return value is the position after the last field: 4 + 3 + 0 + 5 = 12. Fields are read low
  // bit first: bits 4 to 6 of 0xD0 are 1, 0, 1, giving 5, and bit 7 plus the low nibble of 0x0F
  // give 31. A width of 0 yields 0.
  EXPECT_EQ(buf.ReadBitFields(4, out, widths, 3), 12u);
  EXPECT_EQ(out[0], 5u);
  EXPECT_EQ(out[1], 0u);
  EXPECT_EQ(out[2], 31u);
  // ReadBitFields takes its own start position and leaves mBitPos alone.
  EXPECT_EQ(buf.mBitPos, 0u);

  // An odd-sized buffer: reads at and past its end see zero bytes beyond it.
  uint8_t five[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
  BitBuffer odd;
  odd.SetBuffer(five, 5);
  // Bytes are read little-endian.
  EXPECT_EQ(odd.ReadBits(0, 32), 0x44332211u);
  EXPECT_EQ(odd.ReadBits(32, 32), 0x55u);
  // From bit 28, the high nibble of 0x44 becomes the low 4 bits and 0x55 follows: 0x554.
  EXPECT_EQ(odd.ReadBits(28, 32), 0x554u);
  EXPECT_EQ(odd.ReadBits(36, 8), 0x5u);
  EXPECT_EQ(odd.ReadBits(40, 32), 0u);
  // A position close to the 32-bit limit still reads zero instead of wrapping around to the start.
  EXPECT_EQ(odd.ReadBits(0xFFFFFFF0u, 32), 0u);
  const uint8_t wide[] = {32, 40, 7};
  uint32_t fields[3];
  // The return is 8 + 32 + 40 + 7 = 87 even though the later fields start past the end of the data
  // and read as zero.
  EXPECT_EQ(odd.ReadBitFields(8, fields, wide, 3), 8u + 79u);
  EXPECT_EQ(fields[0], 0x55443322u);
  EXPECT_EQ(fields[1], 0u);
  odd.SetPosition(24);
  // ReadFloat at bit 24 takes 0x44, 0x55 and zeros beyond the end, so the float's bit pattern is
  // 0x5544.
  float f = odd.ReadFloat();
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  EXPECT_EQ(bits, 0x5544u);

  // SetBuffer resets the position only when it freed an owned block.
  BitBuffer owned;
  owned.AllocateBits(13);
  // AllocateBits hands back zeroed storage.
  EXPECT_EQ(owned.ReadBits(0, 16), 0u);
  owned.SetPosition(7);
  owned.SetBuffer(five, 5);
  EXPECT_EQ(owned.mBitPos, 0u);
  EXPECT_FALSE(owned.mbOwnsData);
  owned.SetPosition(7);
  owned.SetBuffer(bytes, 3);
  EXPECT_EQ(owned.mBitPos, 7u);
  // The size in bits is 8 times the 3 bytes given.
  EXPECT_EQ(owned.mSizeBits, 24u);
}

struct CodeNode {
  CodeNode* mpLeft = nullptr;
  CodeNode* mpRight = nullptr;
  // 99 marks a field that AssignHuffmanCodes has not written.
  uint32_t mCode = 99;
  uint32_t mCodeLength = 99;
};

TEST(BitBuffer, HuffmanCodes) {
  CodeNode a, b, c, inner, root;
  root.mpLeft = &a;
  root.mpRight = &inner;
  inner.mpLeft = &b;
  inner.mpRight = &c;
  // The first branch taken becomes the lowest bit, left 0 and right 1: c is right then right, 11
  // in binary, so 3; b is right then left, so 1, with length 2.
  AssignHuffmanCodes(&root);
  EXPECT_EQ(a.mCode, 0u);
  EXPECT_EQ(a.mCodeLength, 1u);
  EXPECT_EQ(b.mCode, 1u);
  EXPECT_EQ(b.mCodeLength, 2u);
  EXPECT_EQ(c.mCode, 3u);
  EXPECT_EQ(c.mCodeLength, 2u);
  CodeNode l, r, two;
  two.mpLeft = &l;
  two.mpRight = &r;
  AssignHuffmanCodes(&two);
  EXPECT_EQ(l.mCode, 0u);
  EXPECT_EQ(r.mCode, 1u);
  EXPECT_EQ(r.mCodeLength, 1u);
}

TEST(BinaryBuffer, CopiesDataAndCheckedSizes) {
  BinaryBuffer buf;
  buf.SetData(5, "hello");
  BinaryBuffer copy(buf);
  ASSERT_EQ(copy.mDataSize, 5);
  // The copy owns its own bytes rather than pointing at the source's.
  EXPECT_NE(copy.mpData, buf.mpData);
  EXPECT_EQ(std::memcmp(copy.mpData, "hello", 5), 0);
  BinaryBuffer assigned;
  assigned.SetData(2, "xy");
  assigned = buf;
  EXPECT_EQ(std::memcmp(assigned.mpData, "hello", 5), 0);
  // Size 0 empties the buffer and the pointer passed in is ignored.
  buf.SetData(0, "ignored");
  EXPECT_EQ(buf.mpData, nullptr);
  EXPECT_EQ(buf.mDataSize, 0);
  // A negative size also empties the buffer.
  buf.SetData(-4, nullptr);
  EXPECT_EQ(buf.mDataSize, 0);
  BinaryBuffer empty(buf);
  EXPECT_EQ(empty.mpData, nullptr);
  // A null source with a positive size still allocates the 3 bytes, without copying anything.
  buf.SetData(3, nullptr);
  EXPECT_NE(buf.mpData, nullptr);
  EXPECT_EQ(buf.mDataSize, 3);

  // Sizes stated by a stream: negative, larger than what is left, or past
  // the sanity limit leave the buffer empty.
  struct Stated {
    int32_t size;
    uint64_t left;
    bool ok;
  };
  const Stated stated[] = {
      {10, 10, true},
      {0, 0, true},
      {11, 10, false},
      {-1, 100, false},
      {INT32_MIN, UINT64_MAX, false},
      {INT32_MAX, UINT64_MAX, false},
  };
  for (const Stated& s : stated) {
    copy.SetData(5, "hello");
    // AllocateForRead is given the stated size and the bytes left in the stream; it fails for a
    // size that is negative, larger than what is left, or too large however much is left.
    EXPECT_EQ(copy.AllocateForRead(s.size, s.left), s.ok) << s.size;
    EXPECT_EQ(copy.mDataSize, s.ok ? s.size : 0);
    // A size of 0 succeeds but leaves no block.
    EXPECT_EQ(copy.mpData != nullptr, s.ok && s.size > 0);
  }
  uint32_t bytes = 0;
  // 3 items of 4 bytes make 12, which fits in the 12 bytes left, and the product is written to
  // bytes; with 11 left it fails.
  EXPECT_TRUE(CheckStoredBlockSize(3, 4, 12, bytes));
  EXPECT_EQ(bytes, 12u);
  EXPECT_FALSE(CheckStoredBlockSize(3, 4, 11, bytes));
  // Two negative values multiply to a positive number but are still rejected.
  EXPECT_FALSE(CheckStoredBlockSize(-3, -4, 100, bytes));
  EXPECT_FALSE(CheckStoredBlockSize(0x10000, 0x10001, UINT64_MAX, bytes)); // wraps in 32 bits
  EXPECT_FALSE(CheckStoredBlockSize(INT32_MAX, INT32_MAX, UINT64_MAX, bytes));
}

TEST(FilterList, MatchesNamesAgainstPatternLists) {
  struct Case {
    const char* name;
    const char* list;
    bool match;
  };
  const Case cases[] = {
      {"Door01", "", true},         {"Door01", "door", true},       {"Door01", "door;-01", false},
      {"Door01", "-window", false}, {"Door01", "win;;door", false}, {"Door01", "door;;-01", true},
      {"Door01", ";door", false},   {"Door01", "win;door;", true},  {"Door01", "-01;door", false},
      {"Door01", "d*1", true},      {"Door01", "-", false},         {"Window", "door;win", true},
  };
  // Read from the cases: case is ignored; an empty list matches everything; a name must match a
  // positive entry, and an exclusion ('-') reached before or after that match makes it fail; an
  // empty entry, as in ';;' or a leading ';', ends the list, so the entries after it are never
  // seen.
  for (const Case& c : cases) EXPECT_EQ(MatchesFilterList(c.name, c.list), c.match) << c.name << " / " << c.list;
}

} // namespace
