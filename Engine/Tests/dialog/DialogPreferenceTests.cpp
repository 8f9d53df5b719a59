// The shared dialog constants against the Python CRC-64 (their symbols are
// the keys other subsystems look up), the scaled frame buffer's preference
// callbacks, and the branch dialogs' default property sets.
#include "app/DialogPreferences.h"
#include "app/EngineKeys.h"
#include "chore/ChoreTestKit.h"
#include "core/runtime/TextMarkup.h"
#include "language/LanguageResource.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Each constant's text must match, and its Symbol CRC must equal the crc64.py oracle's result for
// the same bytes.
TEST(DialogSharedConstants, TextsAndSymbolsAreTheSystemsOwn) {
  const std::vector<std::pair<const String*, const char*>> texts = {
      {&DialogInstanceObjDataName(), "dialog_instance"},
      {&LanguageResourceExtension(), "langres"},
      {&BranchExchangeStatePrefix(), "sp_"},
      {&DefaultItemPlaybackModeKey(), "Default Item Playback Mode"},
      {&DefaultBranchBackgroundChorePersistKey(), "Default Branch Background Chore Persist Across Jumps"},
      {&StyleGuideOverrideMapKey(), "Style Guide Override Map"},
      {&DefaultDialogDialogProps(), "Default_Dialog_Dialog.prop"},
      {&DefaultDialogBranchProps(), "Default_Dialog_Branch.prop"},
      {&DefaultDialogItemProps(), "Default_Dialog_Item.prop"},
      {&DefaultDialogExchangeProps(), "Default_Dialog_Exchange.prop"},
      {&DefaultDialogLineProps(), "Default_Dialog_Line.prop"},
      {&DialogItemVisibleKey(), "dlg visible"},
      {&DialogItemCurrentExchangeIndexKey(), "dlg current exchange index"},
      {&DialogItemVisitedKey(), "dlg visited"},
      {&DialogItemUsedExchangeIDsKey(), "dlg used exchange IDs"},
      {&RuleInactiveKey(), "Inactive"},
      {&kDirectionOpen, "["},
      {&kCommandOpen, "{"},
  };
  std::string input, engine;
  for (const auto& [constant, text] : texts) {
    EXPECT_EQ(std::string(constant->c_str()), text);
    // Each text goes to the oracle as hex, one line per string, in the same order the CRCs are
    // printed.
    input += testsupport::Hex(reinterpret_cast<const unsigned char*>(text), std::strlen(text)) + "\n";
    char line[40];
    // Sixteen lowercase hex digits and a newline, the same form as the field cut from the oracle's
    // output.
    std::snprintf(line, sizeof line, "%016llx\n", static_cast<unsigned long long>(Symbol(*constant).GetCRC()));
    engine += line;
  }
  // The two keys made as symbols at compile time.
  for (const char* text : {"Scaled Frame Buffer Enabled", "Scaled Frame Buffer Factor"})
    input += testsupport::Hex(reinterpret_cast<const unsigned char*>(text), std::strlen(text)) + "\n";
  // These keys exist only as Symbols, so only their CRCs are compared.
  for (Symbol key : {kKeyScaledFrameBufferEnabled, kKeyScaledFrameBufferFactor}) {
    char line[40];
    std::snprintf(line, sizeof line, "%016llx\n", static_cast<unsigned long long>(key.GetCRC()));
    engine += line;
  }
  auto py = testsupport::RunPython({"Engine/Tests/oracles/crc64.py"}, {}, input);
  ASSERT_EQ(py.exitCode, 0);
  std::string symbols;
  // Drops the first 17 characters of each oracle line and keeps the rest up to the newline.
  for (size_t at = 0; at < py.out.size();) {
    const size_t end = py.out.find('\n', at);
    symbols += py.out.substr(at + 17, end - at - 17) + "\n";
    at = end + 1;
  }
  EXPECT_EQ(engine, symbols);
  // The extension is the line type's own.
  EXPECT_EQ(std::string(GetMetaClassDescription<LanguageResource>()->mpFileExtension),
            LanguageResourceExtension().c_str());
  // Gamepad cursor start position.
  EXPECT_EQ(kGamePadCursorStartX, 640.0f);
  EXPECT_EQ(kGamePadCursorStartY, 480.0f);
}

// Resets the scaled frame buffer to off and factor 1.0 after each test, the defaults the callback
// test checks first.
class DialogPreferenceHooks : public choretest::ChoreFixture {
protected:
  ~DialogPreferenceHooks() override {
    OnScaledFrameBufferEnabledChanged(false);
    OnScaledFrameBufferFactorChanged(1.0f);
  }
};

TEST_F(DialogPreferenceHooks, TheScaledFrameBufferCallbacksStoreWhatTheyAreGiven) {
  EXPECT_FALSE(IsScaledFrameBufferEnabled());
  EXPECT_EQ(GetScaledFrameBufferFactor(), 1.0f);
  PropertySet prefs;
  const bool on = true;
  const float big = 2.5f;
  prefs.SetKeyValue(kKeyScaledFrameBufferEnabled, &on, true);
  prefs.SetKeyValue(kKeyScaledFrameBufferFactor, &big, true);
  prefs.AddKeyCallbackFunction<bool>(kKeyScaledFrameBufferEnabled, OnScaledFrameBufferEnabledChanged);
  prefs.AddKeyCallbackFunction<float>(kKeyScaledFrameBufferFactor, OnScaledFrameBufferFactorChanged);
  // Both keys already hold values, but flushing after registration changes neither global, so
  // registering alone invokes nothing.
  PropertySet::FlushPendingCallbacks();
  // Registering calls nothing.
  EXPECT_FALSE(IsScaledFrameBufferEnabled());
  EXPECT_EQ(GetScaledFrameBufferFactor(), 1.0f);
  // Unclamped: the render driver clamps where it reads.
  OnScaledFrameBufferFactorChanged(2.5f);
  EXPECT_EQ(GetScaledFrameBufferFactor(), 2.5f);
  EXPECT_FALSE(IsScaledFrameBufferEnabled());
  OnScaledFrameBufferFactorChanged(0.5f);
  EXPECT_EQ(GetScaledFrameBufferFactor(), 0.5f);
  OnScaledFrameBufferEnabledChanged(true);
  EXPECT_TRUE(IsScaledFrameBufferEnabled());
  // Debugging mode is set back to false so it does not carry into later tests.
  SetDialogDebuggingMode(true);
  EXPECT_TRUE(IsDialogDebuggingMode());
  SetDialogDebuggingMode(false);
}

// Each of the five sets must be cached as non-purgeable. Only the item set holds keys, exactly
// four.
TEST_F(DialogPreferenceHooks, TheFiveDefaultSetsAreCachedAndOnlyTheItemSetHasKeys) {
  CreateDefaultDialogPropertySets();
  const std::vector<std::string> names = {"Default_Dialog_Dialog.prop", "Default_Dialog_Branch.prop",
                                          "Default_Dialog_Item.prop", "Default_Dialog_Exchange.prop",
                                          "Default_Dialog_Line.prop"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    HandleObjectInfo* record = mCache().FindCachedObject(String(name.c_str()));
    ASSERT_NE(record, mCache().GetNullRecord());
    EXPECT_TRUE(record->mFlags & HandleObjectInfo::kNonPurgeable);
    auto* set = static_cast<PropertySet*>(record->GetObject());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetNumKeys(false), name == "Default_Dialog_Item.prop" ? 4 : 0);
  }
  // The item defaults are visible true, visited false, index 0 and an empty used list. Each local
  // starts at the opposite value, so each check proves the read wrote it.
  auto* item = Handle<PropertySet>(String("Default_Dialog_Item.prop")).GetObject();
  bool visible = false, visited = true;
  int index = -1;
  DCArray<ULong32> used;
  used.Append(ULong32(9));
  EXPECT_TRUE(item->GetKeyValue(Symbol("dlg visible"), visible, 0) && visible);
  EXPECT_TRUE(item->GetKeyValue(Symbol("dlg visited"), visited, 0) && !visited);
  EXPECT_TRUE(item->GetKeyValue(Symbol("dlg current exchange index"), index, 0) && index == 0);
  EXPECT_TRUE(item->GetKeyValue(Symbol("dlg used exchange IDs"), used, 0) && used.mSize == 0);
}

} // namespace
