#include "core/UID.h"
#include "language/LanguageResID.h"

#include <gtest/gtest.h>

TEST(LanguageResID, MakeDecodeAndValidity) {
  struct Case {
    uint32_t project, database, index, id;
    uint32_t decodedProject, decodedDatabase, decodedIndex;
  };
  const Case cases[] = {
      {1, 1, 1, 0x201001, 1, 1, 1},    {2047, 511, 4095, 0xFFFFFFFF, 2047, 511, 4095},
      {0, 512, 0, 0x200000, 1, 0, 0},                                 // database 512 spills into the project
      {1, 0, 4096, 0x201000, 1, 1, 0},                                // index 4096 is OR-ed into the database field
      {1, 1, 4096, 0x201000, 1, 1, 0},                                // ... and does not carry
      {0, 0, 0, 0, 0, 0, 0},           {4096, 1, 1, 0x1001, 0, 1, 1}, // project bits past the eleventh shift out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(MakeLanguageResID(c.project, c.database, c.index), c.id);
    uint32_t p = 9, d = 9, i = 9;
    DecodeLanguageResID(c.id, p, d, i);
    EXPECT_EQ(p, c.decodedProject);
    EXPECT_EQ(d, c.decodedDatabase);
    EXPECT_EQ(i, c.decodedIndex);
  }
  EXPECT_FALSE(IsValidLanguageResIndex(0));
  EXPECT_TRUE(IsValidLanguageResIndex(4095));
  EXPECT_FALSE(IsValidLanguageResIndex(4096));
  EXPECT_TRUE(IsValidLanguageDatabaseID(511));
  EXPECT_FALSE(IsValidLanguageDatabaseID(512));
  EXPECT_TRUE(IsValidLanguageProjectID(2047));
  EXPECT_FALSE(IsValidLanguageProjectID(0));

  // The default pair claims the last block of all: 0xFFFFF001 to 0xFFFFFFFF.
  const ProjectDatabaseIDPair pair;
  EXPECT_EQ(pair.First(), 0xFFFFF001u);
  EXPECT_EQ(pair.Last(), 0xFFFFFFFFu);
}

TEST(LanguageResID, TextFormKeepsIdsAboveTheSignedRange) {
  EXPECT_EQ(LanguageResIDToString(0xFFFFFFFF), "4294967295");
  EXPECT_EQ(LanguageResIDFromName("4294967295.lang"), 0xFFFFFFFFu);
  EXPECT_EQ(LanguageResIDFromName("2147483648.lang"), 0x80000000u);
  EXPECT_EQ(LanguageResIDFromName("2101249.wav"), 0x201001u);
  EXPECT_EQ(LanguageResIDFromName("line.lang"), 0u);
  EXPECT_EQ(LanguageResIDFromName(""), 0u);
  // Only leading digits count, and only while they spell a 32-bit number.
  EXPECT_EQ(LanguageResIDFromName(" 12.lang"), 0u);
  EXPECT_EQ(LanguageResIDFromName("-12.lang"), 0u);
  EXPECT_EQ(LanguageResIDFromName("4294967296.lang"), std::nullopt);
  EXPECT_EQ(LanguageResIDFromName("4294967297.lang"), std::nullopt);
  EXPECT_EQ(LanguageResIDFromName("00004294967295.lang"), 0xFFFFFFFFu);
}

TEST(LanguageResID, CurrentProjectNumber) {
  EXPECT_EQ(GetCurrentProjectID(), 0u);
  SetCurrentProjectID(static_cast<uint32_t>(-3)); // what ProjectSetID(-3.5) stores
  EXPECT_EQ(GetCurrentProjectID(), 0xFFFFFFFDu);
  SetCurrentProjectID(0);
}
