// The tools' property block: always written empty; every stored form read
// past, embedded sets included.
#include "PropertyTestKit.h"
#include "meta/propertyset/ToolProps.h"

#include <string>

namespace {

using proptest::PropertyTest;

// Streams are built by hand, so the block reader meets each stored form, not only the one the
// writer makes.
class ToolPropsTest : public PropertyTest {
protected:
  // A stream of the given raw bytes, then (when asked) a set with one key,
  // then the int 77 that tells where the block's reader stopped.
  std::string Stream(const std::string& prefix, bool withSet) {
    FileMemory out;
    {
      // The header goes first so the stream is ready to write; the prefix bytes then go in as
      // given.
      MetaStream s;
      s.ReadHeader(&out, eMetaStreamMode_Write);
      s.SetWritePlain();
      s.WriteBytes(prefix.data(), uint32_t(prefix.size()));
      if (withSet) {
        PropertySet set;
        Put(&set, "tool key", 5);
        PerformMetaOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOperation_Serialize, &s);
      }
      int marker = 77;
      PerformMetaOperation(&marker, GetMetaClassDescription<int>(), nullptr, eMetaOperation_Serialize, &s);
      // The stream is closed inside its own scope before the memory file's contents are taken.
      s.Close();
    }
    std::string bytes = metatest::Contents(out);
    out.Close();
    return bytes;
  }

  struct Read {
    bool mbHasProps;
    int mAfter;
    bool mbError;
  };
  // Reads the header, the block and then one int; if the block reader stops at the wrong byte,
  // that int is not 77.
  Read ReadBlock(const std::string& bytes) {
    metatest::OptionFile file(bytes);
    MetaStream s;
    EXPECT_TRUE(s.ReadHeader(&file, eMetaStreamMode_Read));
    ToolProps block;
    EXPECT_EQ(PerformMetaOperation(&block, GetMetaClassDescription<ToolProps>(), nullptr, eMetaOperation_Serialize, &s),
              eMetaOpDone);
    int after = 0;
    PerformMetaOperation(&after, GetMetaClassDescription<int>(), nullptr, eMetaOperation_Serialize, &s);
    // The error flag is returned so a form that reads past correctly but still marks the stream
    // can be caught.
    return {block.mbHasProps, after, s.HasError()};
  }
};

TEST_F(ToolPropsTest, WritingAlwaysWritesTheEmptyMark) {
  ToolProps block;
  block.mbHasProps = true;
  // mbHasProps is set true, yet the written bytes must equal those of a fresh block.
  const std::string written = metatest::WriteRoot(&block, GetMetaClassDescription<ToolProps>());
  ToolProps fresh;
  EXPECT_EQ(written, metatest::WriteRoot(&fresh, GetMetaClassDescription<ToolProps>()));
  EXPECT_EQ(written.back(), '0');
  // Writing also resets the flag to false on the block that was written.
  EXPECT_FALSE(block.mbHasProps);
}

// "1" and any nonzero four-byte word mean a set follows; "0" and four zero bytes mean nothing
// does. A word with only its high byte set still counts as present.
TEST_F(ToolPropsTest, EveryStoredFormIsReadPast) {
  struct Case {
    const char* mpWhat;
    std::string mPrefix;
    bool mbSet;
    bool mbHasProps;
  } cases[] = {
      {"no properties", "0", false, false},
      {"properties follow", "1", true, true},
      {"older form, set follows", std::string("\x01\x00\x00\x00", 4), true, true},
      {"older form, nothing follows", std::string(4, '\0'), false, false},
      {"older form, high byte only", std::string("\x00\x00\x00\x02", 4), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mpWhat);
    const Read r = ReadBlock(Stream(c.mPrefix, c.mbSet));
    EXPECT_EQ(r.mbHasProps, c.mbHasProps);
    EXPECT_EQ(r.mAfter, 77);
    EXPECT_FALSE(r.mbError);
  }
}

TEST_F(ToolPropsTest, ATruncatedBlockFailsTheStreamWithoutACrash) {
  // An empty prefix and a two-byte prefix are both too short for either stored form.
  for (const std::string& prefix : {std::string(""), std::string("\x02\x00", 2)}) {
    std::string bytes = Stream(prefix, false);
    // The marker is one 4-byte int, so cutting four bytes removes it, and the read can only run
    // out.
    bytes.resize(bytes.size() - 4); // no marker either
    metatest::OptionFile file(bytes);
    MetaStream s;
    ASSERT_TRUE(s.ReadHeader(&file, eMetaStreamMode_Read));
    ToolProps block;
    PerformMetaOperation(&block, GetMetaClassDescription<ToolProps>(), nullptr, eMetaOperation_Serialize, &s);
    EXPECT_TRUE(s.HasError());
  }
}

} // namespace
