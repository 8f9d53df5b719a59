// Phoneme tables and keys: ".ptable" files from the python writer, the
// lookups, what shows a phoneme on an agent, and keys read from text
// against glibc's sscanf on the same texts.
#include "ChoreTestKit.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/controller/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreAgentInst.h"
#include "chore/ChoreInst.h"
#include "meta/MetaDefaultOperations.h"
#include "scene/agent/Agent.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

// Runs the oracle script for one named table and reads the first two whitespace-separated words of
// its output. The first word is dropped and the second is decoded from hex into the raw file
// bytes. A non-zero exit is reported, but the function still returns whatever was decoded.
std::string PtableFile(const std::string& name) {
  auto r = testsupport::RunPython({"Engine/Tests/oracles/ptable_stream.py", name});
  EXPECT_EQ(r.exitCode, 0);
  std::istringstream lines(r.out);
  std::string word, hex;
  lines >> word >> hex;
  return metatest::FromHex(hex);
}

using PhonemeTables = choretest::ChoreFixture;

// A default-constructed table, once serialized, must match the python writer's "new" file byte for
// byte. Both sides are compared as hex so that a mismatch prints readably.
TEST_F(PhonemeTables, NewTableIsWrittenInSymbolOrder) {
  PhonemeTable table;
  EXPECT_EQ(HexOf(Write(table)), HexOf(PtableFile("new")));
}

// Each case reads one oracle file and checks the table name, the entry count and one phoneme's
// animation name and priority. "extra" brings the count to 13, while "repeated" keeps it at 12 and
// expects "second.anm" for MM.
TEST_F(PhonemeTables, FilesAddToTheTwelveDefaults) {
  struct Case {
    const char* file;
    size_t entries;
    const char* phoneme;
    const char* animation;
    int32_t priority; // as read, clamped
  } cases[] = {
      {"empty", 12, "AA", "", 0},
      {"extra", 13, "AA", "aa.anm", 3},
      {"extra", 13, "Neutral", "rest.chore", 0},
      {"repeated", 12, "MM", "second.anm", 2},
      {"priorities", 12, "AA", "", 10},
      {"priorities", 12, "EE", "", -10},
      {"old-hash", 12, "O", "o.anm", 5},
  };
  // A fresh table per case, so entries from one file never carry into the next; every failure is
  // tagged with the file name.
  for (const Case& c : cases) {
    PhonemeTable table;
    // ASSERT stops the whole test at the first file that fails to read, because the checks after
    // it would only repeat that failure.
    ASSERT_EQ(Read(PtableFile(c.file), table), eMetaOpDone) << c.file;
    EXPECT_EQ(table.mName, "mouth.ptable") << c.file;
    EXPECT_EQ(table.mAnimations.size(), c.entries) << c.file;
    EXPECT_EQ(table.GetAnimationName(Symbol(c.phoneme)), c.animation) << c.file << " " << c.phoneme;
    EXPECT_EQ(table.GetRelativePriority(Symbol(c.phoneme)), c.priority) << c.file << " " << c.phoneme;
  }
}

TEST_F(PhonemeTables, LookupsAndTheEntryThatAPhonemeGains) {
  InstallPlaybackControllerHooks();
  auto* chore = new Chore();
  chore->mName = "mm.chore";
  chore->mLength = 1.5f;
  chore->AddAgent("default");
  // The chore is put into the cache under its name, so Handle<Chore>("mm.chore") resolves to it
  // and its length of 1.5 can be read back.
  mCache().AddCachedObject("mm.chore", chore);
  PhonemeTable table;
  table.SetChore(Symbol("MM"), Handle<Chore>(String("mm.chore")));
  // ZZ points at an animation name that nothing in the cache provides. The collection below
  // expects MM alone, so ZZ must not be counted.
  table.SetAnimation(Symbol("ZZ"), Handle<Animation>(String("missing.anm")));
  EXPECT_EQ(table.GetAnimationName(Symbol("MM")), "mm.chore");
  EXPECT_FLOAT_EQ(table.GetAnimationLength(Symbol("MM")), 1.5f);
  // An unknown phoneme (QQ) gives length 0, priority 0 and an empty name from these getters.
  EXPECT_FLOAT_EQ(table.GetAnimationLength(Symbol("QQ")), 0.0f);
  EXPECT_EQ(table.GetRelativePriority(Symbol("QQ")), 0);
  EXPECT_EQ(table.GetAnimationName(Symbol("QQ")), "");
  Set<Symbol> animated;
  table.CollectAnimatedPhonemes(animated);
  EXPECT_EQ(animated.size(), 1u);
  EXPECT_EQ(animated.count(Symbol("MM")), 1u);
  // Loading dependents is expected to report done even though ZZ's animation cannot be found.
  EXPECT_EQ(PerformMetaOperation(&table, GetMetaClassDescription<PhonemeTable>(), nullptr,
                                 eMetaOperation_LoadDependentResources, nullptr),
            eMetaOpDone);
  // GetEntryAnimation, unlike the getters above, gains an entry for an unknown phoneme: its name
  // is empty and the table grows by exactly one.
  const size_t before = table.mAnimations.size();
  EXPECT_TRUE(table.GetEntryAnimation(Symbol("QQ")).GetName().empty());
  EXPECT_EQ(table.mAnimations.size(), before + 1);
}

// Each case builds a chore whose only agent track carries c.track, then asks the table for the
// phoneme animation on agent "sam". The cases expect an animation for a track named after the
// speaker or "default", and none for "other".
TEST_F(PhonemeTables, AChoreShowsThePartOfTheSpeakerElseDefault) {
  InstallPlaybackControllerHooks();
  ChoreInst::SetDefaultAgentRemap({});
  Ptr<Agent> speaker = Agent::Create("sam", nullptr);
  struct Case {
    const char* track;
    bool shows;
  } cases[] = {{"sam", true}, {"default", true}, {"other", false}};
  int n = 0;
  for (const Case& c : cases) {
    // A distinct chore name per case (part0, part1, part2) gives each case its own cache entry
    // instead of reusing the first chore.
    const std::string name = "part" + std::to_string(n++) + ".chore";
    auto* chore = new Chore();
    chore->mName = name.c_str();
    chore->mLength = 1.0f;
    chore->AddAgent(c.track);
    mCache().AddCachedObject(name.c_str(), chore);
    PhonemeTable table;
    table.SetChore(Symbol("AA"), Handle<Chore>(String(name.c_str())));
    Ptr<PlaybackController> controller(new PlaybackController);
    Ptr<Animation> shown = table.GetAnimation(Symbol("AA"), speaker, controller);
    EXPECT_EQ(bool(shown), c.shows) << c.track;
    // Whether or not anything is shown, the controller is expected to carry a ChoreInst. When
    // something is shown, it must be that instance's agent instance for the speaker.
    ChoreInst* instance = ChoreInst::FromController(*controller);
    ASSERT_NE(instance, nullptr) << c.track;
    if (c.shows) {
      EXPECT_EQ(shown.Get(), static_cast<Animation*>(instance->FindAgentInst(speaker.Get())));
    }
    // On the same controller, a phoneme the table lacks still yields a null animation.
    EXPECT_FALSE(table.GetAnimation(Symbol("QQ"), speaker, controller));
    // Each case kills its controller; after the loop the speaker is deleted and unreferenced
    // controllers are purged.
    controller->Kill();
  }
  Agent::Delete(speaker);
  PlaybackController::PurgeUnreferenced();
}

// glibc's sscanf through python's ctypes on the same texts: "count name f1
// f2 f3 f4" with the fields the engine starts from.
std::vector<std::string> PhonemeScanfLines(const std::vector<std::string>& texts) {
  // Each text travels as "x" followed by its hex on its own line. Tabs and spaces therefore
  // survive intact, and an empty text becomes the line "x", which the script's skip of empty lines
  // would otherwise drop.
  std::string input;
  for (const std::string& t : texts) input += "x" + HexOf(t) + "\n";
  // The fields start at 0, 0, 0, 1, so any float sscanf does not match keeps that start value. The
  // name buffer is 256 bytes read through %255s, and an empty name prints as "-". Each output line
  // is the count, the name and the four float reprs.
  const char* script =
      "import ctypes, sys\n"
      "libc = ctypes.CDLL('libc.so.6')\n"
      "for line in sys.stdin.read().split('\\n'):\n"
      "    if line == '': continue\n"
      "    text = bytes.fromhex(line[1:])\n"
      "    name = ctypes.create_string_buffer(256)\n"
      "    f = [ctypes.c_float(v) for v in (0.0, 0.0, 0.0, 1.0)]\n"
      "    n = libc.sscanf(text, b'%255s %f %f %f %f', name, *[ctypes.byref(v) for v in f])\n"
      "    print(n, name.value.decode('latin-1') or '-', ' '.join(repr(v.value) for v in f))\n";
  auto r = testsupport::RunPython({"-c", script}, {}, input);
  EXPECT_EQ(r.exitCode, 0);
  std::vector<std::string> out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

TEST_F(PhonemeTables, KeysReadFromTextAsSscanfDoes) {
  const std::vector<std::string> texts = {"AA 0.1",          "MM 0.1 0.2 0.3 0.4",         "EE x 1", "FV 1e-3 2",
                                          "  O\t0.5  0.25 ", std::string(300, 'q') + " 2", "",       "   "};
  const std::vector<std::string> expected = PhonemeScanfLines(texts);
  ASSERT_EQ(expected.size(), texts.size());
  MetaClassDescription* type = GetMetaClassDescription<PhonemeKey>();
  for (size_t i = 0; i < texts.size(); ++i) {
    // Parses the oracle line back into the match count, the name and the four floats, in the order
    // the script printed them.
    std::istringstream fields(expected[i]);
    int count = 0;
    std::string name;
    float f[4];
    fields >> count >> name >> f[0] >> f[1] >> f[2] >> f[3];
    PhonemeKey key;
    key.mHoldTime = 9.0f; // unchanged when the text is refused
    String text(texts[i].c_str());
    const int result = PerformMetaOperation(&key, type, nullptr, eMetaOperation_FromString, &text);
    // A count below 1 means sscanf matched no name; for "" and "   " it returns EOF (-1). The
    // engine must then fail, leave the phoneme at Neutral and keep the preset hold time of 9. For
    // "EE x 1" the count is 1, because %f stops at "x", so the engine must keep the start values
    // 0, 0, 0, 1.
    if (count < 1) {
      EXPECT_EQ(result, eMetaOpFailed) << i;
      EXPECT_EQ(key.mPhoneme, Symbol("Neutral")) << i;
      EXPECT_EQ(key.mHoldTime, 9.0f) << i;
      continue;
    }
    // The 300-'q' text also lands here with a count of 1. %255s takes 255 characters, and %f then
    // fails on the q's that remain, so the engine's name must be cut the same way.
    EXPECT_EQ(result, eMetaOpDone) << i;
    EXPECT_EQ(key.mPhoneme, Symbol(name.c_str())) << i;
    EXPECT_FLOAT_EQ(key.mFadeInTime, f[0]) << i;
    EXPECT_FLOAT_EQ(key.mHoldTime, f[1]) << i;
    EXPECT_FLOAT_EQ(key.mFadeOutTime, f[2]) << i;
    EXPECT_FLOAT_EQ(key.mTargetContribution, f[3]) << i;
  }
}

TEST_F(PhonemeTables, KeysAreEqualOnlyWhenEveryFieldIs) {
  MetaClassDescription* type = GetMetaClassDescription<PhonemeKey>();
  PhonemeKey a, b;
  ASSERT_TRUE(a.FromText("AA 0.1001 0.2"));
  ASSERT_TRUE(b.FromText("AA 0.1001 0.2"));
  // The record starts with mbEqual false, so a true result can only come from the operation
  // itself; the second record starts true for the opposite reason.
  EquivalenceRecord same{false, &b};
  EXPECT_EQ(PerformMetaOperation(&a, type, nullptr, eMetaOperation_Equivalence, &same), eMetaOpDone);
  EXPECT_TRUE(same.mbEqual);
  // The keys differ only in the fourth decimal of the first float, so the comparison must not
  // tolerate a difference that small.
  ASSERT_TRUE(b.FromText("AA 0.1002 0.2"));
  EquivalenceRecord differs{true, &b};
  PerformMetaOperation(&a, type, nullptr, eMetaOperation_Equivalence, &differs);
  EXPECT_FALSE(differs.mbEqual);
  String text;
  // Turning a key into text is not supported and reports failure.
  EXPECT_EQ(PerformMetaOperation(&a, type, nullptr, eMetaOperation_ToString, &text), eMetaOpFailed);
}

} // namespace
