/*
 * Tests the serialized version records that describe a class layout: how their CRC-32 is built,
 * what changes it, the file name each is saved under, and saving and reading back those files.
 * Expected CRCs come from zlib's crc32 over bytes built by hand, and from a Python oracle. A
 * record's CRC starts from the class's four-byte block word, then adds each serialised member's
 * name and its type's CRC. The last test sets up a temporary tool folder through a FileSysBase so
 * Save and Retrieve have a Meta folder, then also reads hand-written files of version 0 and a
 * cut-short version 1.
 */
#include "MetaTestTypes.h"
#include "meta/SerializedVersionInfo.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <zlib.h>

namespace {

using namespace metatest;

// Plain zlib CRC-32 from a start value of 0; the hand-built expected values are computed with it.
uint32_t ZlibCrc(const std::string& bytes) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

using testsupport::U32;

TEST(VersionInfo, CrcsAgreeWithZlibAndPython) {
  EnsureIntrinsics();
  // Classes without members: the CRC of the block word alone.
  static constinit MetaClassDescription blocked{}, unblocked{};
  blocked.Initialize("class VersEmptyBlocked");
  // The flag must be set before Initialize. A blocked class's word is four 0xFF bytes and an
  // unblocked one's is four zero bytes, which is why the two CRCs match the zlib lines below.
  unblocked.mFlags = MetaFlag_NoBlock;
  unblocked.Initialize("class VersEmptyUnblocked");
  EXPECT_EQ(blocked.GetSerializedVersionInfo()->mVersionCrc, 0xFFFFFFFFu);
  EXPECT_EQ(unblocked.GetSerializedVersionInfo()->mVersionCrc, 0x2144DF1Cu);
  EXPECT_EQ(ZlibCrc(std::string(4, '\xff')), 0xFFFFFFFFu);
  EXPECT_EQ(ZlibCrc(std::string(4, '\0')), 0x2144DF1Cu);

  // A nested class by hand: the block word, then each member's name and its
  // type's CRC.
  const uint32_t intCrc = GetMetaClassDescription<int>()->GetSerializedVersionInfo()->mVersionCrc;
  const uint32_t stringCrc = GetMetaClassDescription<String>()->GetSerializedVersionInfo()->mVersionCrc;
  // int's CRC equals the unblocked empty class's and String's the blocked one's, matching the
  // block word each type contributes.
  EXPECT_EQ(intCrc, 0x2144DF1Cu);
  EXPECT_EQ(stringCrc, 0xFFFFFFFFu);
  // FxInner's CRC by hand: the block word, then "mA" with int's CRC and "mB" with String's.
  const uint32_t inner = ZlibCrc(std::string(4, '\xff') + "mA" + U32(intCrc) + "mB" + U32(stringCrc));
  SerializedVersionInfo* info = GetMetaClassDescription<FxInner>()->GetSerializedVersionInfo();
  EXPECT_EQ(info->mVersionCrc, inner);
  // FxOuter holds two members of FxInner's type, mInner and mLoose, and both add the same inner
  // CRC.
  EXPECT_EQ(ZlibCrc(std::string(4, '\xff') + "mInner" + U32(inner) + "mCount" + U32(intCrc) + "mLoose" + U32(inner) +
                    "mFlag" + U32(intCrc)),
            GetMetaClassDescription<FxOuter>()->GetSerializedVersionInfo()->mVersionCrc);
  ASSERT_EQ(info->mMembers.mSize, 2);
  EXPECT_EQ(info->mMembers[1].mMemberName, "mB");
  EXPECT_EQ(info->mMembers[1].mTypeName, "class String");
  EXPECT_TRUE(info->mMembers[1].mbBlocked);
  EXPECT_FALSE(info->mMembers[0].mbBlocked);
  EXPECT_EQ(info->mSize, uint32_t(sizeof(FxInner)));
  // Asked again: the same record.
  EXPECT_EQ(GetMetaClassDescription<FxInner>()->GetSerializedVersionInfo(), info);

  auto py = testsupport::RunPython(
      {"Engine/Tests/oracles/metastream_fixtures.py", "crc", "FxInner", "FxOuter", "FxContainers", "FxText"});
  // Four lines of eight hex digits and a newline need 37 bytes, which fits.
  char expected[64];
  std::snprintf(expected, sizeof expected, "%08x\n%08x\n%08x\n%08x\n", inner,
                GetMetaClassDescription<FxOuter>()->GetSerializedVersionInfo()->mVersionCrc,
                GetMetaClassDescription<FxContainers>()->GetSerializedVersionInfo()->mVersionCrc,
                GetMetaClassDescription<FxText>()->GetSerializedVersionInfo()->mVersionCrc);
  // The oracle must print the four CRCs in the order the class names were passed.
  EXPECT_EQ(py.out, expected);
}

struct TwoInts {
  int mA, mB;
};

// Counts how often the version operation runs, to show the record is built only once.
int gVersionCalls = 0;
int CountingVersionInfo(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* user) {
  ++gVersionCalls;
  // Forwards to the standard operation, so the record comes out as it would without counting.
  return MetaOperation_GetVersionInfo(object, type, member, user);
}

// Variants of one layout, each its own description.
uint32_t VariantCrc(MetaClassDescription& d, const char* rawName, const char* first, const char* second,
                    uint32_t secondFlags, MetaMemberDescription (&members)[2]) {
  // Each variant needs its own description and member array, because a record is built once per
  // description and kept.
  d.Initialize(rawName);
  // Each member is given as name, offset within TwoInts, type getter and optional flags; all
  // variants share the one layout.
  DescribeMembers(d, members,
                  {{first, offsetof(TwoInts, mA), GetMetaClassDescription<int>},
                   {second, offsetof(TwoInts, mB), GetMetaClassDescription<int>, secondFlags}});
  return d.GetSerializedVersionInfo()->mVersionCrc;
}

TEST(VersionInfo, WhatChangesTheCrc) {
  static constinit MetaClassDescription base{}, renamed{}, swapped{}, loose{}, hidden{};
  static MetaMemberDescription m1[2], m2[2], m3[2], m4[2], m5[2];
  static constinit MetaOperationDescription counting{};
  // Installed on base before VariantCrc initialises it, so building base's record goes through the
  // counter.
  counting = {eMetaOperation_GetVersionInfo, CountingVersionInfo, nullptr};
  base.InstallOperation(&counting);
  const uint32_t original = VariantCrc(base, "class VersBase", "mA", "mB", 0, m1);
  // Renaming the second member changes the CRC, and so does swapping the two names below.
  EXPECT_NE(VariantCrc(renamed, "class VersRenamed", "mA", "mC", 0, m2), original);
  EXPECT_NE(VariantCrc(swapped, "class VersSwapped", "mB", "mA", 0, m3), original);
  // A member written without a block keeps the CRC; its entry says so.
  EXPECT_EQ(VariantCrc(loose, "class VersLoose", "mA", "mB", MetaFlag_NoBlock, m4), original);
  EXPECT_FALSE(loose.GetSerializedVersionInfo()->mMembers[1].mbBlocked);
  // A member that is not serialised is left out.
  EXPECT_NE(VariantCrc(hidden, "class VersHidden", "mA", "mB", MetaFlag_NotSerialized, m5), original);
  // The hidden member drops out of the record, leaving one entry.
  EXPECT_EQ(hidden.GetSerializedVersionInfo()->mMembers.mSize, 1);
  // The record was built once.
  base.GetSerializedVersionInfo();
  // The repeat call above returned the kept record, so the counter is still 1.
  EXPECT_EQ(gVersionCalls, 1);
}

TEST(VersionInfo, FileNames) {
  struct Row {
    const char* mpClass;
    uint32_t mCrc;
    const char* mpFile;
  };
  const Row rows[] = {
      {"Foo", 0xFFFFFFFF, "Foo(1z141z3).vers"},
      {"Foo", 0, "Foo(0).vers"},
      {"Foo", 35, "Foo(z).vers"},
      {"class Map<class String,int,struct std::less<class String> >", 36,
       "Map_String,int,struct_std__less_String___(10).vers"},
      {"Odd/Name\\With|Bars:?*\"", 1, "Odd_Name_With|Bars____(1).vers"},
  };
  for (const Row& r : rows) EXPECT_EQ(SerializedVersionInfo::MakeFileName(r.mpClass, r.mCrc), r.mpFile);
}

// A tool folder with its "Meta" folder on the search list.
struct ToolSetup {
  // Declared first, so the temporary directory exists before tool builds its path from it.
  testsupport::TempDir temp;
  std::string tool = temp.Path() + "/tool/";
  FileSysBase fileSys;
  DirectoryWin32* folder = nullptr;
  ToolSetup() {
    std::filesystem::create_directories(tool + "Meta");
    folder = new DirectoryWin32(diskpath::ToEnginePath(tool), true);
    // The folder serves as the search directory and as both the tool and game data directories.
    fileSys.AddSearchDirectory(folder, false);
    fileSys.SetDirectory(FileSysBase::eToolDirectory, folder);
    fileSys.SetDirectory(FileSysBase::eGameDataDirectory, folder);
  }
  ~ToolSetup() { delete folder; }
};

TEST(VersionInfo, SaveAndRetrieve) {
  EnsureIntrinsics();
  ToolSetup setup;
  ConsoleCapture console;
  MetaClassDescription* outer = GetMetaClassDescription<FxOuter>();
  SerializedVersionInfo* own = outer->GetSerializedVersionInfo();
  const String fileName = SerializedVersionInfo::MakeFileName("FxOuter", own->mVersionCrc);
  // The first Save writes the record under the tool folder's Meta directory.
  EXPECT_TRUE(own->Save());
  const std::string path = setup.tool + "Meta/" + fileName.c_str();
  ASSERT_TRUE(std::filesystem::exists(path));
  // Saved read-only; a second Save writes nothing.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
  EXPECT_FALSE(own->Save());

  // Retrieve reads the file into a new record, separate from the class's own.
  SerializedVersionInfo* loaded = SerializedVersionInfo::Retrieve(own->mTypeHash, own->mVersionCrc);
  ASSERT_NE(loaded, nullptr);
  EXPECT_NE(loaded, own);
  EXPECT_EQ(loaded->mFileName, fileName);
  EXPECT_EQ(loaded->mTypeHash, own->mTypeHash);
  EXPECT_EQ(loaded->mSize, own->mSize);
  EXPECT_EQ(loaded->mbBlocked, own->mbBlocked);
  ASSERT_EQ(loaded->mMembers.mSize, own->mMembers.mSize);
  for (int i = 0; i < own->mMembers.mSize; ++i) {
    const auto &a = loaded->mMembers[i], &b = own->mMembers[i];
    EXPECT_EQ(a.mMemberName, b.mMemberName);
    EXPECT_EQ(a.mTypeName, b.mTypeName);
    EXPECT_EQ(a.mTypeHash, b.mTypeHash);
    EXPECT_EQ(a.mbBlocked, b.mbBlocked);
    EXPECT_EQ(a.mSize, b.mSize);
    EXPECT_EQ(a.mVersionCrc, b.mVersionCrc);
  }
  // A second Retrieve returns the record already loaded.
  EXPECT_EQ(SerializedVersionInfo::Retrieve(own->mTypeHash, own->mVersionCrc), loaded);
  // A missing file: null each time, after the raw type name was tried too.
  EXPECT_TRUE(console.Lines().empty());
  for (int i = 0; i < 2; ++i) EXPECT_EQ(SerializedVersionInfo::Retrieve(own->mTypeHash, 12345), nullptr);
  // 12345 in base 36 is 9ix, so each failed Retrieve logs this name; two calls give two lines, so
  // a miss is tried again each time.
  EXPECT_EQ(CountLines(console, "MetaStream::Open: Unable to open \"struct_FxOuter(9ix).vers\".\n"), 2);
  console.Clear();

  // A version-0 file: type names in place of hashes, no trailing names.
  const uint32_t oldCrc = 77;
  // Version 0 layout: length-prefixed type name, CRC, size, blocked as a text digit, member count;
  // then per member its length-prefixed name and type name, size, blocked digit and CRC.
  std::string body = U32(7) + "FxInner" + U32(oldCrc) + U32(8) + "1" + U32(1);
  body += U32(2) + "mA" + U32(3) + "int" + U32(4) + "0" + U32(0x2144DF1C);
  std::ofstream(setup.tool + "Meta/" + SerializedVersionInfo::MakeFileName("FxInner", oldCrc).c_str(), std::ios::binary)
      << "ERTM" + U32(0) + body;
  // Rescan makes the folder see the file written directly to disk.
  setup.folder->Rescan();
  const uint64_t innerHash = GetMetaClassDescription<FxInner>()->mTypeHash;
  SerializedVersionInfo* old = SerializedVersionInfo::Retrieve(innerHash, oldCrc);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->mTypeHash, innerHash);
  EXPECT_EQ(old->mSize, 8u);
  EXPECT_TRUE(old->mbBlocked);
  ASSERT_EQ(old->mMembers.mSize, 1);
  EXPECT_EQ(old->mMembers[0].mMemberName, "mA");
  // The type name "int" read from the file is turned into int's type hash.
  EXPECT_EQ(old->mMembers[0].mTypeHash, GetMetaClassDescription<int>()->mTypeHash);
  EXPECT_EQ(old->mMembers[0].mVersionCrc, 0x2144DF1Cu);
  EXPECT_TRUE(console.Lines().empty());

  // A file of version 1 that ends before the trailing type names: the
  // record without them.
  const uint32_t shortCrc = 78;
  const uint64_t intHash = GetMetaClassDescription<int>()->mTypeHash;
  // Version 1 starts with a 0xFFFFFFFF word and version 1, then stores 8-byte hashes in host byte
  // order in place of names; the file stops after the last member.
  std::string v1 = U32(0xFFFFFFFF) + U32(1) + std::string(reinterpret_cast<const char*>(&innerHash), 8) +
                   U32(shortCrc) + U32(8) + "1" + U32(1);
  v1 += U32(2) + "mA" + std::string(reinterpret_cast<const char*>(&intHash), 8) + U32(4) + "0" + U32(0x2144DF1C);
  std::ofstream(setup.tool + "Meta/" + SerializedVersionInfo::MakeFileName("FxInner", shortCrc).c_str(),
                std::ios::binary)
      << "ERTM" + U32(0) + v1;
  setup.folder->Rescan();
  SerializedVersionInfo* cut = SerializedVersionInfo::Retrieve(innerHash, shortCrc);
  ASSERT_NE(cut, nullptr);
  ASSERT_EQ(cut->mMembers.mSize, 1);
  EXPECT_EQ(cut->mMembers[0].mMemberName, "mA");
  EXPECT_EQ(cut->mMembers[0].mTypeHash, intHash);
  // With the trailing names cut off, the member's type name stays empty.
  EXPECT_EQ(cut->mMembers[0].mTypeName, "");
}

} // namespace
