/*
 * Tests LocalizationRegistry, which gives each localisation name an index from 0 to 23, and
 * LocalizeInfo, a 32-bit key built on it. The key keeps a language index in its low byte and each
 * active localisation as bit 8 plus that index. For example, german (2) with indices 0 and 1 gives
 * 0x302. Names are turned into bits through a registry, which may register them on demand. The
 * fixture tests read the language preference and fake folder lists, and check the console text.
 */
#include "LanguageTestKit.h"
#include "language/LocalizeInfo.h"

namespace {

// Builds the name lists taken by AddNames and AreNamesKnown.
DCArray<String> Names(std::initializer_list<const char*> names) {
  DCArray<String> array;
  for (const char* n : names) array.Append(String(n));
  return array;
}

// The language goes in the low byte, then each index in turn is made active; Key(3, {23}) gives
// 0x80000003.
LocalizeInfo Key(int language, std::initializer_list<int> localisations) {
  LocalizeInfo key;
  key.SetLanguage(language);
  for (int i : localisations) key.SetLocalizationActive(i, true);
  return key;
}

} // namespace

// Each Register takes the lowest free index, and Clear frees them all. The 25th name gets -1 and
// leaves both maps at 24 entries.
TEST(LocalizationRegistry, IndicesLowestFirstAndAtMost24) {
  LocalizationRegistry r;
  EXPECT_EQ(r.Register("a"), 0);
  EXPECT_EQ(r.Register("b"), 1);
  EXPECT_EQ(r.Register("c"), 2);
  EXPECT_EQ(r.GetName(1), "b");
  EXPECT_EQ(r.GetName(7), "");
  EXPECT_EQ(r.FindIndex("B"), -1); // names are compared byte for byte
  r.Clear();
  EXPECT_EQ(r.Register("c"), 0);

  r.Clear();
  for (int i = 0; i < 24; ++i) ASSERT_EQ(r.Register(String(("l" + std::to_string(i)).c_str())), i);
  EXPECT_EQ(r.Register("l24"), -1);
  EXPECT_EQ(r.mFlagIndexMap.size(), 24u);
  EXPECT_EQ(r.mFlagIndexMapReverse.size(), 24u);
}

// The maps are filled by hand so that they disagree. Register passes over index 0 because the
// reverse map holds it, and the index 40 read for "x" turns on no bit.
TEST(LocalizationRegistry, ARegistryThatDoesNotMirrorItselfStaysSound) {
  LocalizationRegistry r;
  r.mFlagIndexMap[String("x")] = 40;   // outside 0-23, as a file may hold
  r.mFlagIndexMapReverse[0] = "ghost"; // index 0 held by the reverse map only
  EXPECT_EQ(r.Register("y"), 1);
  LocalizeInfo key;
  EXPECT_FALSE(key.AddName(r, "x", false)); // sets no bit past bit 31
  EXPECT_EQ(key.mFlags, 0u);
  EXPECT_FALSE(key.IsLocalizationActive(40));
}

// "kept" already holds index 0 in mine, so only the missing names are added, in sorted order:
// alpha gets 1 and zeta gets 2. A full registry cannot take them, so Merge fails.
TEST(LocalizationRegistry, MergeAddsTheMissingNamesInNameOrder) {
  LocalizationRegistry mine, other;
  mine.Register("kept");
  other.Register("zeta");
  other.Register("alpha");
  other.Register("kept");
  bool added = false;
  EXPECT_TRUE(mine.Merge(other, added));
  EXPECT_TRUE(added);
  EXPECT_EQ(mine.FindIndex("alpha"), 1);
  EXPECT_EQ(mine.FindIndex("zeta"), 2);
  added = false;
  EXPECT_TRUE(mine.Merge(LocalizationRegistry(), added));
  EXPECT_FALSE(added);

  LocalizationRegistry full;
  for (int i = 0; i < 24; ++i) full.Register(String(("f" + std::to_string(i)).c_str()));
  EXPECT_FALSE(full.Merge(other, added));
}

// Language names are matched in lower case only, so "English" gives 0. Index 16 is past the table
// and has no name.
TEST(LocalizeInfo, LanguagesScoresAndBits) {
  EXPECT_EQ(LocalizeInfo::GetLanguageIndex("english"), 1);
  EXPECT_EQ(LocalizeInfo::GetLanguageIndex("traditional chinese"), 15);
  EXPECT_EQ(LocalizeInfo::GetLanguageIndex("English"), 0);
  EXPECT_EQ(LocalizeInfo::GetLanguageName(0), "");
  EXPECT_EQ(LocalizeInfo::GetLanguageName(16), "");
  EXPECT_EQ(LocalizeInfo::GetLanguageName(14), "simple chinese");

  struct Case {
    LocalizeInfo stored;
    int score;
  };
  // The cases show a score of 1 for a matching language plus 1 for each localisation that is both
  // stored and wanted. A different language, or a stored localisation that is not wanted, scores
  // 0.
  const LocalizeInfo wanted = Key(1, {0, 2});
  const Case cases[] = {
      {Key(1, {0}), 2}, {Key(1, {}), 1}, {Key(1, {1}), 0}, {Key(2, {}), 0}, {Key(1, {0, 2}), 3}, {Key(0, {}), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.stored.MatchScore(wanted), c.score) << std::hex << c.stored.mFlags;
  // Every localisation wanted and stored: the score counts all 24 bits.
  LocalizeInfo every = Key(1, {});
  for (int index = 0; index < 24; ++index) every.SetLocalizationActive(index, true);
  // 1 for the language plus 24 shared bits gives 25.
  EXPECT_EQ(every.MatchScore(every), 25);

  LocalizeInfo key = Key(3, {23});
  EXPECT_EQ(key.mFlags, 0x80000003u);
  // 0x102 keeps only 0x02, so bit 31 is left as it was.
  key.SetLanguage(0x102); // the low byte only
  EXPECT_EQ(key.mFlags, 0x80000002u);
  key.ClearLocalizations();
  EXPECT_EQ(key.mFlags, 2u);
}

TEST(LocalizeInfo, NamesRemapAndTextForm) {
  LocalizationRegistry r;
  LocalizeInfo key;
  // Without registering, only german is placed. With registering, extras gets index 0 (0x100) and
  // more gets 1 (0x200), which with the language makes 0x302.
  EXPECT_FALSE(LocalizeInfo::AddNames(r, Names({"german", "extras", "more"}), key, false));
  EXPECT_EQ(key.mFlags, 2u); // the language placed, the rest unknown
  EXPECT_TRUE(LocalizeInfo::AddNames(r, Names({"extras", "more"}), key, true));
  EXPECT_EQ(key.mFlags, 0x302u);
  // A language name counts as known without any registration.
  EXPECT_TRUE(LocalizeInfo::AreNamesKnown(r, Names({"more", "french"})));
  EXPECT_FALSE(LocalizeInfo::AreNamesKnown(r, Names({"unknown"})));
  EXPECT_FALSE(r.HasName("unknown"));

  // ToString appends to the text it is given and writes the language first, with ", " between the
  // pieces.
  String text = "> ";
  key.ToString(r, text, ',');
  EXPECT_EQ(text, "> german, extras, more");

  // The last piece reads back too: the text form round-trips.
  LocalizeInfo back;
  EXPECT_TRUE(back.FromString(r, "german, extras, more", ','));
  EXPECT_EQ(back.mFlags, key.mFlags);
  LocalizeInfo kept = Key(1, {});
  // One unknown piece fails the whole parse and leaves the key as it was (1).
  EXPECT_FALSE(kept.FromString(r, "german, nothing", ','));
  EXPECT_EQ(kept.mFlags, 1u);
  // Pieces are trimmed and "French" matches in any case, giving language 3. The empty trailing
  // piece is ignored.
  EXPECT_TRUE(kept.FromString(r, " French \t,x,", ',')); // one-character pieces are skipped
  EXPECT_EQ(kept.mFlags, 3u);

  LocalizationRegistry target;
  target.Register("other");
  LocalizeInfo moved = key;
  // "other" holds index 0 in target, so with registering extras becomes 1 (0x200) and more becomes
  // 2 (0x400), giving 0x602.
  EXPECT_FALSE(moved.Remap(r, target, false));
  EXPECT_EQ(moved.mFlags, 2u);
  moved = key;
  EXPECT_TRUE(moved.Remap(r, target, true));
  EXPECT_EQ(moved.mFlags, 0x602u); // extras 1, more 2
}

TEST_F(LanguageTest, DebugPrintText) {
  LocalizeInfo().DebugPrint();
  Key(2, {0, 5}).DebugPrint();
  EXPECT_EQ(Console(),
            "LocalizeInfo debug output\n------------------------\nLanguage: \n"
            "Active localization indices:\n\n\n"
            "LocalizeInfo debug output\n------------------------\nLanguage: german\n"
            "Active localization indices:\n0, 5\n\n");
}

// Only the enabled non-language folder is used. "bonus" is registered at index 1 because
// "commentary" holds 0, and german gives the low byte 2.
TEST_F(LanguageTest, KeyFromSettings) {
  SetGameLanguage("german");
  FakeFolders({{"german", true}}, {{"bonus", true}, {"commentary", false}});
  LocalizationRegistry r;
  r.Register("commentary");
  LocalizeInfo key;
  key.SetFromSettings(r);
  EXPECT_EQ(key.GetLanguage(), 2);
  EXPECT_EQ(key.mFlags, 0x202u); // only the enabled non-language folder, registered as index 1
  EXPECT_EQ(r.FindIndex("bonus"), 1);

  // An unknown language gives 0, and a full registry cannot place either folder, so each one warns
  // and no bit is set.
  SetGameLanguage("Klingon");
  FakeFolders({}, {{"bonus", true}, {"x24", true}});
  LocalizationRegistry full;
  for (int i = 0; i < 24; ++i) full.Register(String(("f" + std::to_string(i)).c_str()));
  key.SetFromSettings(full);
  EXPECT_EQ(key.mFlags, 0u);
  EXPECT_EQ(Console("Warning"),
            "Warning, unable to find registration for localization \"bonus\" in the given localization "
            "registry\nWarning, unable to find registration for localization \"x24\" in the given "
            "localization registry\n");
}
