// The engine's key constants against an independent CRC-64 of their texts
// in every case, and the idle slot keys built from their prefix.
#include "app/EngineKeys.h"
#include "app/OnlineMetadata.h"
#include "render/device/RenderStatics.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The CRC is formatted as 16 lowercase hex digits with leading zeros, the same form as the
// oracle's '%016x', so the two can be compared as text. The buffer holds 16 digits and the
// terminator.
std::string HexCrc(uint64_t crc) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(crc));
  return text;
}

// Each engine key constant is paired with the text it must hash from. The test checks that its CRC
// matches an independent CRC-64 of that text, and that the same text in lower or upper case gives
// the same CRC.
TEST(EngineKeys, EachSymbolIsItsTextInAnyCase) {
  const std::vector<std::pair<Symbol, std::string>> keys = {
      {kKeyVolumeMaster, "Volume Master"},
      {kKeyVolumeMusic, "Volume Music"},
      {kKeyVolumeSound, "Volume Sound"},
      {kKeyVolumeVoice, "Volume Voice"},
      {kKeyVolumeAmbient, "Volume Ambient"},
      {kKeyAudioMixMaster, "Audio Mix Master"},
      {kKeyAudioMixMusic, "Audio Mix Music"},
      {kKeyAudioMixSound, "Audio Mix Sound"},
      {kKeyAudioMixVoice, "Audio Mix Voice"},
      {kKeyAudioMixAmbient, "Audio Mix Ambient"},
      {kKeyTimedTextMinSeconds, "Timed Text Min Seconds"},
      {kKeyTimedTextSecondsPerLetter, "Timed Text Seconds Per Letter"},
      {kKeyUsageOS, "Usage OS"},
      {kKeyUsageCPU, "Usage CPU"},
      {kKeyUsageGPU, "Usage GPU"},
      {kKeyUsageLaunchCount, "Usage Launch Count"},
      {kKeyUsageShutdownCount, "Usage Shutdown Count"},
      {kKeyUsageSessionExecutionTime, "Usage Session Execution Time"},
      {kKeyUsageTotalExecutionTime, "Usage Total Execution Time"},
      {kKeyChoreAgentGroupFilterIncludesNonskeleton, "Chore Agent Group Filter Includes Nonskeleton"},
      {kKeyOpenLocalizations, "Open Localizations"},
      {kKeyGameLanguageDatabase, "Game Language Database"},
      {kKeyGameLanguage, "Game Language"},
      {kKeySystemLanguage, "System Language"},
      {kKeyDefaultGameLogicProperties, "Default Game Logic Properties"},
      {kKeyProjectScript, "Project Script"},
      {kKeyLuaSystemFile, "LUA System File"},
      {kKeyEnableSubtitles, "Enable Subtitles"},
      {kKeyScaledFrameBufferEnabled, "Scaled Frame Buffer Enabled"},
      {kKeyScaledFrameBufferFactor, "Scaled Frame Buffer Factor"},
      {kKeyLangRespectVolumeContribution, "Lang Respect Volume Contribution"},
      {kKeyProjectName, "Project Name"},
      {kKeyEnableDialogSystem2, "Enable Dialog System 2.0"},
      {kKeyDialogDebuggingMode, "Dialog Debugging Mode"},
      {kKeyChoicePresentationProperties, "Choice Presentation Properties"},
      {kKeySaveGameFile, "Save Game File"},
      {kKeySaveGameTitle, "Save Game Title"},
      {kKeySaveGameSubtitle, "Save Game Subtitle"},
      {kKeySaveGameDescription, "Save Game Description"},
      {kKeyGlobalDataTitle, "Global Data Title"},
      {kKeyGlobalDataSubtitle, "Global Data Subtitle"},
      {kKeyGlobalDataDescription, "Global Data Description"},
      {kKeySaveGameSize, "Save Game Size"},
      {kKeyRequireSignIn, "Require Sign In"},
      {kKeyResetTexture, "Reset Texture"},
      {kKeyOnlineTestHost, "Online Test Host"},
      {kKeyOnlineApiBase, "Online API Base"},
      {kKeyOnlineConsumerKey, "Online Consumer Key"},
      {kKeyOnlineConsumerSecret, "Online Consumer Secret"},
      {kKeyOnlineCaFile, "Online CA File"},
      {kKeyOnlineMetadataBase, "Online Metadata Base"},
      {kKeyDialogSystemVersion, "Dialog System Version"},
      {kKeyIsPaused, "is_paused"},
      {kKeySkeletonInstance, "Skeleton Instance"},
      {kKeySkeletonFile, "Skeleton File"},
      {kKeyGameWindowPosition, "Game Window Position"},
      {kKeyGameWindowName, "Game Window Name"},
      {kRenderPrefWindowed, "Windowed"},
      {kRenderPrefWindowSize, "Window Size"},
      {kRenderPrefFullscreenSize, "Fullscreen Size"},
  };
  // The oracle hashes each text as written, in lower and in upper case.
  std::string input;
  // Each text goes to the oracle as one line of hex bytes. Its spaces therefore survive the
  // oracle's whitespace split of stdin, and decoding as Latin-1 restores the exact bytes.
  for (const auto& key : keys)
    input += testsupport::Hex(reinterpret_cast<const unsigned char*>(key.second.data()), key.second.size()) + "\n";
  // The oracle prints one line per key, in table order: the CRC of the text as written, then of
  // its lowercase form, then of its uppercase form.
  auto r = testsupport::RunPython(
      {"-c", "import sys\nsys.path.insert(0, '" + testsupport::SourcePath("Engine/Tests/oracles") +
                 "')\nfrom crc64 import symbol\n"
                 "for line in sys.stdin.read().split():\n"
                 "    t = bytes.fromhex(line).decode('latin-1')\n"
                 "    print('%016x %016x %016x' % (symbol(t), symbol(t.lower()), symbol(t.upper())))\n"},
      {}, input);
  // A nonzero exit means the oracle itself failed, and its output is shown.
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::istringstream lines(r.out);
  // Lines are read back in the same order the keys were written, so line i belongs to keys[i].
  for (const auto& [symbol, text] : keys) {
    std::string asWritten, lower, upper;
    // This stops the test if the oracle printed fewer lines than there are keys.
    ASSERT_TRUE(lines >> asWritten >> lower >> upper) << text;
    EXPECT_EQ(HexCrc(symbol.GetCRC()), asWritten) << text;
    // Equal CRCs for the lowercase and uppercase forms show that Symbol hashing ignores letter
    // case, as the symbol checks below also rely on.
    EXPECT_EQ(asWritten, lower) << text;
    EXPECT_EQ(asWritten, upper) << text;
  }
}

// The fixed file names, function names and key texts, followed by the idle slot keys built from
// their shared prefix.
TEST(EngineKeys, TextsAndTheIdleSlotPrefix) {
  EXPECT_STREQ(PlatformPrefsFileName().c_str(), "prefs_platform.prop");
  EXPECT_STREQ(PlatformDefaultSaveGameFile().c_str(), "KZG");
  EXPECT_STREQ(DialogSystemInfoFileName().c_str(), "dialog_system_info.prop");
  EXPECT_STREQ(EnginePostUpdateFunction().c_str(), "EnginePostUpdate");
  EXPECT_STREQ(ActorToAgentMapKey().c_str(), "Actor to Agent Map");
  EXPECT_STREQ(SqlUseOnlyLocalDatabaseKey().c_str(), "SQL Use Only Local Database");
  EXPECT_STREQ(NoteEditorPositionKey().c_str(), "Note Editor Position");
  EXPECT_STREQ(IdleDefaultsBackgroundSlot().c_str(), "Idle Defaults: Background Slot");
  // The same address on two calls shows that the function returns a reference to a single stored
  // object rather than a new string.
  EXPECT_EQ(&EnginePostUpdateFunction(), &EnginePostUpdateFunction()); // one object
  // The prefix keeps its trailing blank: a slot number appended names the
  // slot's own key.
  for (int slot = 1; slot <= kIdleSlotCount; ++slot) {
    // For each slot from 1 to kIdleSlotCount, the prefix followed by the slot's decimal digits
    // must hash to the same symbol as that slot's own key.
    const String built = IdleDefaultsIdleSlotPrefix() + String(std::to_string(slot).c_str());
    EXPECT_EQ(Symbol(built), Symbol(IdleDefaultsIdleSlot(slot))) << slot;
  }
  // Because case is ignored, the prefix plus "3" matches the all-lowercase text, which shows the
  // prefix reads "idle defaults: idle slot " with its trailing blank.
  EXPECT_EQ(Symbol(IdleDefaultsIdleSlotPrefix() + "3"), Symbol("idle defaults: idle slot 3"));
  // Slot numbers 0 and 11 lie outside the slots and give an empty text.
  EXPECT_TRUE(IdleDefaultsIdleSlot(0).empty());
  EXPECT_TRUE(IdleDefaultsIdleSlot(11).empty());
}

} // namespace
