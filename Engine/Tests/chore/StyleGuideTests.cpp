// Style guides and their acting data: the ".style" layouts against the
// python writer (both layouts, every repair), the inheriting acting values
// and their stored block, palettes and their random choice, palette class
// operations, references with the override map, and the authoring
// operations.
#include "chore/ChoreTestKit.h"
#include "chore/acting/StyleGuideRef.h"
#include "resource/FileTestSupport.h"
#include "scriptvm/ScriptVMLibs.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <sys/stat.h>

using choretest::ChoreFixture;

namespace {

// Same scheme as the phoneme oracle, but in the script's "file" mode: the second output word is
// hex, decoded into the named ".style" file's bytes.
std::string StylePythonFile(const std::string& kind) {
  auto r = testsupport::RunPython({"Engine/Tests/oracles/style_stream.py", "file", kind});
  EXPECT_EQ(r.exitCode, 0) << kind;
  std::istringstream lines(r.out);
  std::string word, hex;
  lines >> word >> hex;
  return metatest::FromHex(hex);
}

// Resource names in stored order. A resource whose name holds neither an animation nor a chore
// shows as "", as "c.txt" does below.
std::vector<std::string> StyleResourceNames(const ActingPalette& palette) {
  std::vector<std::string> names;
  for (const Ptr<ActingResource>& r : palette.mResourcePtrs) names.emplace_back(r->mResource.GetName().c_str());
  return names;
}

// Every alternate name is followed by ';', so two names give "Glad;Cheery;" and none gives "".
std::string StyleAlternates(ActingPaletteClass& c) {
  std::string all;
  for (const String& name : c.GetAlternateNames()) all += std::string(name.c_str()) + ";";
  return all;
}

} // namespace

class StyleGuideData : public ChoreFixture {
protected:
  // Points the tool directory at this fixture's data folder, so undo snapshots and preference
  // files land where the tests can inspect them. Lines logged during setup are cleared.
  StyleGuideData() {
    mFiles.SetDirectory(FileSysBase::eToolDirectory, mpData);
    ClearLines();
  }
  // Unsets the tool directory again, so no later test writes into this fixture's folder.
  ~StyleGuideData() override { mFiles.SetDirectory(FileSysBase::eToolDirectory, nullptr); }

  // The guide a ".style" file of that name loads into through the cache.
  StyleGuide* LoadGuide(const std::string& name, const std::string& bytes) {
    // Writes the bytes under the name, then loads them through a handle kept in mGuides. The guide
    // is reached through the cache, which is what produces the "Updated ..." and warning lines.
    Put(name, bytes);
    mGuides.emplace_back(String(name.c_str()));
    return mGuides.back().GetObject();
  }
  void MakeFolder(const std::string& relative) {
    // Rescan makes the data folder see the new directory before anything writes into it.
    std::filesystem::create_directories(mData.Path() + "/" + relative);
    mpData->Rescan();
  }

  // The console lines but the cache's own "Loaded: " notes.
  static std::string ActingLines() {
    // rfind(prefix, 0) == 0 is a prefix test. The kept lines are joined with no separator because
    // each one already ends in a newline.
    std::string all;
    for (const std::string& l : choretest::ConsoleLines())
      if (l.rfind("Loaded: ", 0) != 0) all += l;
    return all;
  }

  std::vector<Handle<StyleGuide>> mGuides;
};

// ---- the stored form

TEST_F(StyleGuideData, NewLayoutReadsFieldByFieldAndWritesThePythonBytes) {
  const std::string file = StylePythonFile("new");
  StyleGuide guide;
  ASSERT_EQ(Read(file, guide), eMetaOpDone);
  // Reading the new layout must log nothing; the same check after the write shows that writing
  // logs nothing either.
  EXPECT_EQ(Lines(), "");
  EXPECT_EQ(guide.miNextUniqueID, 7);
  EXPECT_EQ(guide.mDefPaletteClassID, 3);
  EXPECT_FALSE(guide.mbGeneratesLookAts);
  ASSERT_EQ(guide.mPaletteClassPtrs.mSize, 2);

  ActingPaletteClass& happy = *guide.mPaletteClassPtrs[0];
  EXPECT_EQ(happy.mName, "Happy");
  EXPECT_EQ(happy.miUniqueID, 3);
  EXPECT_EQ(happy.miNextUniqueID, 9); // the reads' ids gave nothing back
  EXPECT_EQ(StyleAlternates(happy), "Glad;Cheery;");
  EXPECT_EQ(happy.mDefaultPaletteGroupID, 5);
  EXPECT_FALSE(happy.mInstantChange);
  EXPECT_EQ(happy.GetFadeTime(), 0.5f);
  ASSERT_EQ(happy.mPalettePtrs.mSize, 2);
  ActingPalette& wave = *happy.mPalettePtrs[0];
  EXPECT_EQ(wave.miUniqueID, 2);
  EXPECT_EQ(wave.mName, "wave");
  EXPECT_EQ(wave.mActiveDuring.mVal, 1);
  EXPECT_EQ(wave.mGroupMembershipUID, 6);
  EXPECT_EQ(wave.mJunket, 7);
  EXPECT_EQ(wave.mTimeBetweenActions, TRange<float>(1.0f, 3.0f));
  EXPECT_EQ(wave.mFirstActionDelayRange, TRange<float>(0.25f, 0.75f));
  EXPECT_EQ(wave.mSpilloutBufPreRange, TRange<float>(0.5f, 0.5f));
  EXPECT_EQ(wave.mSpilloutBufPostRange, TRange<float>(0.0f, 2.0f));
  EXPECT_EQ(wave.mFirstActionEndRel.mVal, 3);
  EXPECT_EQ(wave.mOverrunAllowed, 0);
  EXPECT_EQ(wave.mDisableAct, 1);
  EXPECT_EQ(StyleResourceNames(wave), (std::vector<std::string>{"wave.anm", "nod.chore"}));
  EXPECT_EQ(wave.mResourcePtrs[0]->GetFadeTime(), 0.5f); // through palette and class
  EXPECT_EQ(wave.mResourcePtrs[1]->GetPriority(), 40);
  EXPECT_EQ(wave.mResourcePtrs[0]->GetPriority(), 30); // the guide's
  // The second palette's pre-delay is read through the same chain.
  EXPECT_EQ(happy.mPalettePtrs[1]->GetPreDelay(), 1.5f);

  ASSERT_EQ(happy.mPaletteGroupPtrs.mSize, 2);
  ActingPaletteGroup& def = *happy.mPaletteGroupPtrs[0];
  EXPECT_EQ(def.miUniqueID, 5);
  EXPECT_EQ(def.mName, "Default");
  EXPECT_EQ(def.mIdle.GetName(), "happy_idle.anm");
  EXPECT_EQ(def.mTalkingIdle.GetName(), "talk.chore");
  EXPECT_EQ(def.mMumbleMouth.GetName(), "mumble.anm");
  EXPECT_EQ(def.mTransitionIn.GetName(), "in.anm");
  EXPECT_EQ(def.mTransitionOut.GetName(), "out.chore");
  EXPECT_EQ(def.mIdleTransitionTimeOverride, 0.75f);
  EXPECT_EQ(def.mTransition1, "Sad");
  EXPECT_EQ(def.mTransitionIn1.GetName(), "to_sad.anm");
  EXPECT_EQ(def.mCenterOffset1, 0.25f);
  EXPECT_EQ(def.mTransitionIn3.GetName(), "to_angry.chore");
  EXPECT_EQ(def.mCenterOffset3, -1.5f);
  EXPECT_EQ(def.mTransition5, "Calm");
  EXPECT_EQ(happy.mPaletteGroupPtrs[1]->mWeight, 2.5f);

  ActingPaletteClass& sad = *guide.mPaletteClassPtrs[1];
  EXPECT_EQ(sad.miUniqueID, 4);
  EXPECT_TRUE(sad.mInstantChange);
  // Sad holds no values of its own, so its getters fall through to the guide.
  EXPECT_FALSE(sad.HasOwnValues());

  // Writing must reproduce the oracle file exactly, which checks field order and every flag.
  EXPECT_EQ(HexOf(Write(guide)), HexOf(file));
  EXPECT_EQ(Lines(), "");
}

TEST_F(StyleGuideData, OldLayoutLoadsIntoTheClassListAndWritesTheNewOne) {
  StyleGuide* guide = LoadGuide("old.style", StylePythonFile("old"));
  ASSERT_NE(guide, nullptr);
  // A single update line is expected; old-layout loading must raise no warnings.
  EXPECT_EQ(ActingLines(), "Updated StyleGuide: \"old.style\" to most recent version.\n");
  ASSERT_EQ(guide->mPaletteClassPtrs.mSize, 2);
  EXPECT_EQ(guide->mPaletteClassPtrs[0]->mName, "Sad");
  EXPECT_EQ(guide->mPaletteClassPtrs[0]->miUniqueID, 4);
  EXPECT_EQ(guide->mPaletteClassPtrs[1]->miUniqueID, 3);
  // The old list is emptied once its classes move into the pointer list, and the default is kept
  // as an id with the index set to -1.
  EXPECT_EQ(guide->mPaletteClasses.mSize, 0);
  EXPECT_EQ(guide->mDefPaletteClassIndex, -1);
  EXPECT_EQ(guide->mDefPaletteClassID, 3); // index 1
  // Converting took from the guide's generator (5) a class id and a copy id
  // per class and an id per copied palette: 5 + 2 + 2 + 2.
  EXPECT_EQ(guide->miNextUniqueID, 11);
  ActingPaletteClass& happy = *guide->mPaletteClassPtrs[1];
  EXPECT_EQ(happy.miNextUniqueID, 11); // the stored 9, and its two new palettes
  EXPECT_EQ(StyleAlternates(happy), "Glad;Cheery;");
  ASSERT_EQ(happy.mPalettePtrs.mSize, 2);
  EXPECT_EQ(happy.mPalettePtrs[0]->miUniqueID, 2);
  EXPECT_EQ(StyleResourceNames(*happy.mPalettePtrs[0]), (std::vector<std::string>{"wave.anm", "nod.chore"}));
  EXPECT_EQ(happy.mPalettePtrs[0]->mResourcePtrs[1]->GetPriority(), 40);
  EXPECT_EQ(happy.mPaletteGroupPtrs[0]->miUniqueID, 5);
  EXPECT_EQ(happy.GetFadeTime(), 0.5f);
  EXPECT_EQ(happy.mPalettePtrs[0]->GetFadeTime(), 0.5f); // re-linked under the new class

  // Lines are cleared so that the re-read below is checked on its own.
  ClearLines();
  const std::string written = Write(*guide);
  StyleGuide again;
  ASSERT_EQ(Read(written, again), eMetaOpDone);
  EXPECT_EQ(Lines(), "");
  // The rewritten guide carries the class-list flag, so a second read takes the new layout and
  // logs nothing.
  EXPECT_TRUE(again.mFlags.mFlags & StyleGuide::kStoredWithClassList);
  EXPECT_EQ(again.mPaletteClasses.mSize, 0);
  ASSERT_EQ(again.mPaletteClassPtrs.mSize, 2);
  EXPECT_EQ(again.mPaletteClassPtrs[1]->mPalettePtrs.mSize, 2);
  EXPECT_EQ(again.mDefPaletteClassID, 3);
}

// One damaged oracle file and the exact console lines its load must produce.
struct StyleRepairCase {
  const char* mName;
  std::string mLines; // with "%s" for the file name
};

// Each case loads one damaged file and compares the logged lines exactly, then checks the field
// that the repair changed.
TEST_F(StyleGuideData, LoadingRepairsEachDamageWithItsLine) {
  const StyleRepairCase cases[] = {
      {"class-id", "Warning: While serializing ActingPaletteClass \"Happy\", unique ID not found.  Updating...\n"},
      {"palette-id",
       "Warning: While serializing ActingPalette \"wave\", unique ID not found.  Updating...\n"
       "Updated Acting Palette Class: \"Happy\" to most recent version.\n"},
      {"group-id",
       "Warning: While serializing ActingPaletteGroup \"Lost\", unique ID not found.  Updating...\n"
       "Updated Acting Palette Class: \"Happy\" to most recent version.\n"},
      {"default-index",
       "Warning, invalid default palette class specified for StyleGuide \"%s\".  Setting default "
       "to be ActingPaletteClass \"Happy\"\nUpdated StyleGuide: \"%s\" to most recent version.\n"},
      {"no-default-class",
       "Warning, no default palette class specified for StyleGuide \"%s\".  Setting default to "
       "be ActingPaletteClass \"Happy\"\n"},
      {"no-groups", "Updated Acting Palette Class: \"Sad\" to most recent version.\n"},
      {"no-default-group",
       "ActingPaletteClass::MetaOperation_Serialize: Warning, no default palette group "
       "specified in ActingPaletteClass \"Happy\", setting \"Default\" as default.\n"
       "Updated Acting Palette Class: \"Happy\" to most recent version.\n"},
      {"missing-group", "Updated Acting Palette Class: \"Happy\" to most recent version.\n"},
      {"no-classes", ""},
  };
  for (const StyleRepairCase& c : cases) {
    SCOPED_TRACE(c.mName);
    ClearLines();
    const std::string name = std::string(c.mName) + ".style";
    StyleGuide* guide = LoadGuide(name, StylePythonFile(c.mName));
    ASSERT_NE(guide, nullptr);
    std::string expected = c.mLines;
    // Replaces every "%s", not just the first; "default-index" has two of them, both filled with
    // the file's own name.
    for (size_t at; (at = expected.find("%s")) != std::string::npos;) expected.replace(at, 2, name);
    EXPECT_EQ(ActingLines(), expected);

    const std::string which = c.mName;
    // Happy is only dereferenced in branches whose files contain it; "no-classes" goes through the
    // guide alone.
    ActingPaletteClass* happy = guide->FindPaletteClass("Happy");
    if (which == "class-id") {
      // The missing class id is taken from the guide's counter: Happy gets 7 and the counter
      // stands at 8 afterwards.
      EXPECT_EQ(happy->miUniqueID, 7);
      EXPECT_EQ(guide->miNextUniqueID, 8);
      EXPECT_EQ(guide->mDefPaletteClassID, 4);
    } else if (which == "palette-id") {
      // A palette's missing id comes from its class's counter instead: 9 is taken and the counter
      // moves to 10.
      EXPECT_EQ(happy->mPalettePtrs[0]->miUniqueID, 9);
      EXPECT_EQ(happy->miNextUniqueID, 10);
    } else if (which == "group-id") {
      EXPECT_EQ(happy->mPaletteGroupPtrs[1]->miUniqueID, 9);
    } else if (which == "default-index" || which == "no-default-class") {
      // Both default-class damages end with the id pointing at Happy (3) and the legacy index
      // cleared to -1.
      EXPECT_EQ(guide->mDefPaletteClassID, 3);
      EXPECT_EQ(guide->mDefPaletteClassIndex, -1);
    } else if (which == "no-groups") {
      ActingPaletteClass* sad = guide->FindPaletteClass("Sad");
      ASSERT_EQ(sad->mPaletteGroupPtrs.mSize, 1);
      EXPECT_EQ(sad->mPaletteGroupPtrs[0]->mName, "Default");
      // A class with no groups gains a "Default" group and takes that group as its default.
      EXPECT_EQ(sad->mDefaultPaletteGroupID, sad->mPaletteGroupPtrs[0]->miUniqueID);
    } else if (which == "no-default-group") {
      EXPECT_EQ(happy->mDefaultPaletteGroupID, 5);
    } else if (which == "missing-group") {
      EXPECT_EQ(happy->mPalettePtrs[0]->mGroupMembershipUID, 5);
    } else if (which == "no-classes") {
      // The stored default id (8) matches no class, so looking up the default yields null instead
      // of a stale class.
      EXPECT_EQ(guide->mDefPaletteClassID, 8);
      EXPECT_EQ(guide->GetDefaultPaletteClass(), nullptr);
    }
  }
}

TEST_F(StyleGuideData, ValuesBlockForms) {
  // The older block: the set alone, read after the stream goes back.
  ActingResource old;
  // The older block form must still read: its fade time and resource name come back.
  ASSERT_EQ(Read(StylePythonFile("resource-old"), old), eMetaOpDone);
  EXPECT_EQ(old.GetFadeTime(), 0.5f);
  EXPECT_EQ(old.mResource.GetName(), "nod.chore");

  // No own keys: the marker and flag 1, no set, and none made by reading.
  ActingResource bare;
  bare.mResource.SetByName("nod.chore");
  // A resource with no own values writes the marker and flag only. Reading that back must not
  // create an own set.
  const std::string empty = Write(bare);
  EXPECT_EQ(HexOf(empty), HexOf(StylePythonFile("resource-empty")));
  ActingResource read;
  ASSERT_EQ(Read(empty, read), eMetaOpDone);
  EXPECT_FALSE(read.HasOwnValues());

  // A set's parent link is never stored.
  PropertySet parent;
  // The resource is constructed against a parent set, so its values have one parent link while it
  // is written.
  Handle<PropertySet> parentHandle(parent.GetHandleToSelf());
  ActingResource linked(parentHandle);
  linked.mResource.SetByName("nod.chore");
  linked.SetFadeTime(0.5f);
  EXPECT_EQ(HexOf(Write(linked)), HexOf(StylePythonFile("resource-set")));
  ActingResource fromLinked;
  ASSERT_EQ(Read(Write(linked), fromLinked), eMetaOpDone);
  // The reader gets no parent links, because none are in the stream.
  EXPECT_TRUE(fromLinked.GetOverridableValues()->mParentList.empty());
  EXPECT_EQ(linked.GetOverridableValues()->mParentList.size(), 1u); // linked again after the write
}

// ---- acting values

TEST_F(StyleGuideData, ValuesInheritResourcePaletteClassGuide) {
  StyleGuide guide;
  // Passing true makes the new class the guide's default, as the class-finding test below also
  // shows.
  ActingPaletteClass* c = guide.CreatePaletteClass(true);
  c->SetFadeTime(0.75f);
  ActingPalette* palette = c->AddPalette();
  ActingResource* resource = palette->AddResource("wave.anm");
  // Until the palette sets its own value, it reads 0.75 from its class; after that, its resource
  // reads the palette's 0.5 and the class keeps 0.75.
  EXPECT_EQ(palette->GetFadeTime(), 0.75f);
  palette->SetFadeTime(0.5f);
  EXPECT_EQ(palette->GetFadeTime(), 0.5f);
  EXPECT_EQ(resource->GetFadeTime(), 0.5f);
  EXPECT_EQ(c->GetFadeTime(), 0.75f);
  // The guide's value is its own and is untouched by the settings below it.
  EXPECT_EQ(guide.GetFadeTime(), 0.25f);

  ActingResource lone;
  // A resource with no parent chain gives -9999 for priority and pre-delay and 4 for blending.
  EXPECT_EQ(lone.GetPriority(), -9999);
  EXPECT_EQ(lone.GetPreDelay(), -9999.0f);
  EXPECT_EQ(lone.GetBlending().mVal, 4);
  lone.GetScaleRange()->max = 2.0f; // made in the own set, writable in place
  EXPECT_EQ(lone.GetScaleRange()->max, 2.0f);
  // Both getters return the same pointer: the resource has no own scale range, so the chain lands
  // on the guide's.
  EXPECT_EQ(resource->GetScaleRange(), guide.GetScaleRange()); // the guide's, found through the chain

  // Enum text must match exactly: "eTangentFlat" gives 4, while the lower-case spelling fails and
  // logs one line.
  EnumeTangentModes mode{};
  String text("eTangentFlat");
  EXPECT_EQ(PerformMetaOperation(&mode, GetMetaClassDescription<EnumeTangentModes>(), nullptr,
                                 eMetaOperation_FromString, &text),
            eMetaOpDone);
  EXPECT_EQ(mode.mVal, 4);
  text = "etangentflat";
  EXPECT_EQ(PerformMetaOperation(&mode, GetMetaClassDescription<EnumeTangentModes>(), nullptr,
                                 eMetaOperation_FromString, &text),
            eMetaOpFailed);
  EXPECT_EQ(Lines(), "MetaOperation_FromString: EnumeTangentModes - Enum value \"etangentflat\" not found!\n");
}

TEST_F(StyleGuideData, NewGuidesTakeTheirDefaultsFromThePreferences) {
  // The preferences must be in place before the guide is built, because the later checks read them
  // back as the new guide's values.
  mEngine.Put<int32_t>("Auto-acted Animation Priority Default", 55);
  mEngine.Put<float>("Auto-acted Animation Pre-delay Default", 0.125f);
  const TRange<float> range(0.5f, 1.5f);
  mEngine.Put<TRange<float>>("Auto-acted Animation Scale Range Default", range);
  StyleGuide withPrefs;
  EXPECT_EQ(withPrefs.GetPriority(), 55);
  EXPECT_EQ(withPrefs.GetPreDelay(), 0.125f);
  // Fade time was not put here, so 0.25 comes from the preferences the fixture already had.
  EXPECT_EQ(withPrefs.GetFadeTime(), 0.25f);
  EXPECT_EQ(*withPrefs.GetScaleRange(), range);
  EXPECT_EQ(*withPrefs.GetContributionRange(), TRange<float>(1.0f, 1.0f));
  EXPECT_EQ(withPrefs.GetBlending().mVal, 4);

  // The preference handle is emptied only while the two objects are built, then restored before
  // any check. The checks that follow therefore show what construction does without preferences.
  Handle<PropertySet>& prefs = *GameEngine::GetPreferences();
  const Handle<PropertySet> kept = prefs;
  prefs.Clear();
  StyleGuide without;
  ActingPalette palette;
  prefs = kept;
  // Without preferences, the guide still makes all eight keys, with priority, fade time and
  // blending all 0.
  EXPECT_EQ(without.GetOverridableValues()->GetNumKeys(false), 8);
  EXPECT_EQ(without.GetPriority(), 0);
  EXPECT_EQ(without.GetFadeTime(), 0.0f);
  EXPECT_EQ(without.GetBlending().mVal, 0);
  // A palette built without preferences has a first-action delay of 0 to 0.
  EXPECT_EQ(palette.mFirstActionDelayRange, TRange<float>(0.0f, 0.0f));
}

// ---- palettes and classes

TEST_F(StyleGuideData, PaletteOperations) {
  // These keys are put before the palette is built; the constructor's 0 to 1 range matches the
  // talking keys.
  mEngine.Put<float>("Default min delay for first talking gesture", 0.0f);
  mEngine.Put<float>("Default max delay for first talking gesture", 1.0f);
  mEngine.Put<float>("Default min delay for first listening gesture", 0.5f);
  mEngine.Put<float>("Default max delay for first listening gesture", 3.0f);
  ActingPalette palette;
  EXPECT_EQ(palette.mFirstActionDelayRange, TRange<float>(0.0f, 1.0f));
  EXPECT_EQ(palette.mName, "please enter palette name");
  EXPECT_EQ(palette.mTimeBetweenActions, TRange<float>(2.0f, 10.0f));
  ActingPalette::EnumActiveDuring listening{};
  listening.mVal = ActingPalette::kListening;
  // Choosing listening reloads the range from the listening keys, here 0.5 to 3.
  palette.SetFirstActionDelayDefaults(listening);
  EXPECT_EQ(palette.mFirstActionDelayRange, TRange<float>(0.5f, 3.0f));
  ActingPalette::EnumActiveDuring always{};
  always.mVal = ActingPalette::kAlways;
  palette.SetFirstActionDelayDefaults(always); // no keys: 0 to 0
  EXPECT_EQ(palette.mFirstActionDelayRange, TRange<float>(0.0f, 0.0f));

  // Five resources; "c.txt" fills neither the animation handle nor the chore handle.
  for (const char* name : {"a.anm", "Wave.anm", "b.chore", "wave.anm", "c.txt"}) palette.AddResource(name);
  EXPECT_TRUE(palette.mResourcePtrs[4]->mResource.mhAnim.IsEmpty());
  EXPECT_TRUE(palette.mResourcePtrs[4]->mResource.mhChore.IsEmpty());
  // Removal ignores case and removes every match. "Wave.anm" and "wave.anm" both go, leaving
  // a.anm, b.chore, and "" for c.txt.
  palette.RemoveResource("WAVE.anm");
  EXPECT_EQ(StyleResourceNames(palette), (std::vector<std::string>{"a.anm", "b.chore", ""}));
  EXPECT_FALSE(palette.HasValidResource()); // none of the files exists
  // HasResource also ignores case.
  EXPECT_TRUE(palette.HasResource("B.CHORE"));
  palette.RenameResource("b.chore", "d.anm");
  EXPECT_EQ(StyleResourceNames(palette), (std::vector<std::string>{"a.anm", "d.anm", ""}));

  // CopyTo takes the copy's id from the generator given (20). The copy's own "old.anm" is replaced
  // by the source's list, and each resource is a new object that keeps its settings, such as
  // priority 77.
  UID::Generator classIds;
  classIds.miNextUniqueID = 20;
  palette.miUniqueID = 3;
  palette.mResourcePtrs[0]->SetPriority(77);
  ActingPalette copy;
  copy.AddResource("old.anm");
  palette.CopyTo(&copy, &classIds, Handle<PropertySet>());
  EXPECT_EQ(copy.miUniqueID, 20);
  EXPECT_EQ(StyleResourceNames(copy), StyleResourceNames(palette));
  EXPECT_NE(copy.mResourcePtrs[0].Get(), palette.mResourcePtrs[0].Get());
  EXPECT_EQ(copy.mResourcePtrs[0]->GetPriority(), 77);

  // The copy constructor keeps the source id 3 but still makes its own resource objects.
  ActingPalette byValue(palette);
  EXPECT_EQ(byValue.miUniqueID, 3);
  EXPECT_EQ(StyleResourceNames(byValue), StyleResourceNames(palette));
  EXPECT_NE(byValue.mResourcePtrs[0].Get(), palette.mResourcePtrs[0].Get());
}

TEST_F(StyleGuideData, ChoosingResourcesFollowsTheGeneratorAndNeverRepeats) {
  ActingPalette none;
  // An empty palette chooses -1; with a single resource, index 0 is chosen every time despite the
  // no-repeat rule.
  EXPECT_EQ(none.ChooseResourceIndex(), -1);
  ActingPalette one;
  one.AddResource("a.anm");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(one.MarkResourceUsed(one.ChooseResourceIndex()), one.mResourcePtrs[0].Get());

  ActingPalette three;
  for (const char* name : {"a.anm", "b.anm", "c.anm"}) three.AddResource(name);
  // With the script RNG seeded to 1, thirty choices must match the python oracle's sequence, and
  // no two in a row may be equal.
  svm::RuntimeRandomSeed(1);
  std::string chosen;
  int32_t previous = -1;
  for (int i = 0; i < 30; ++i) {
    const int32_t index = three.ChooseResourceIndex();
    EXPECT_NE(index, previous);
    previous = index;
    three.MarkResourceUsed(index);
    chosen += (chosen.empty() ? "" : " ") + std::to_string(index);
  }
  auto r = testsupport::RunPython({"Engine/Tests/oracles/style_stream.py", "choices", "3", "30", "1"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(chosen + "\n", r.out);

  // The position takes the product first: with 151 resources open and the
  // draw 6727 (the first after this seed) it is 151 * 6727 / 32767 = 31
  // exactly, where the quotient first would round down to 30.
  ActingPalette many;
  // 151 resources, each with a distinct name so every one is kept.
  for (int i = 0; i < 151; ++i) many.AddResource(String(("g" + std::to_string(i) + ".anm").c_str()));
  svm::RuntimeRandomSeed(4060345921u);
  const int32_t first = many.ChooseResourceIndex();
  r = testsupport::RunPython({"Engine/Tests/oracles/style_stream.py", "choices", "151", "1", "4060345921"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(std::to_string(first) + "\n", r.out);
  EXPECT_EQ(first, 31);
}

TEST_F(StyleGuideData, PaletteClassOperations) {
  // A new class starts with one group named "Default", with an id of at least 1, as its default.
  ActingPaletteClass c;
  EXPECT_EQ(c.mName, "please enter class name");
  ASSERT_EQ(c.mPaletteGroupPtrs.mSize, 1);
  EXPECT_EQ(c.mPaletteGroupPtrs[0]->mName, "Default");
  EXPECT_GE(c.mPaletteGroupPtrs[0]->miUniqueID, 1);
  EXPECT_EQ(c.mDefaultPaletteGroupID, c.mPaletteGroupPtrs[0]->miUniqueID);
  c.AddPaletteGroup("new group 1");
  // An empty name gets a generated one, and the new group's weight is 1 with an idle override of
  // -1. The lookup by name ignores case.
  ActingPaletteGroup* named = c.AddNamedPaletteGroup("");
  EXPECT_EQ(named->mName, "New Group 2");
  EXPECT_EQ(named->mWeight, 1.0f);
  EXPECT_EQ(named->mIdleTransitionTimeOverride, -1.0f);
  EXPECT_EQ(c.FindPaletteGroupByName("NEW GROUP 2"), named);
  // An unknown default id falls back to the first group; the real id is restored afterwards.
  c.mDefaultPaletteGroupID = 99;
  EXPECT_EQ(c.GetDefaultPaletteGroup(), c.mPaletteGroupPtrs[0].Get());
  c.mDefaultPaletteGroupID = c.mPaletteGroupPtrs[0]->miUniqueID;

  ActingPalette* first = c.AddPalette();
  first->AddResource("wave.anm");
  // A new palette joins the class's default group.
  EXPECT_EQ(first->mGroupMembershipUID, c.mDefaultPaletteGroupID);
  ActingPalette* second = c.AddPalette();
  // Removing an id that is not present leaves both palettes in place.
  c.RemovePalette(12345);
  EXPECT_EQ(c.mPalettePtrs.mSize, 2);
  c.mAlternateNames.Append("Glad");

  // Each copied palette draws a passing id from the guide's generator before
  // taking its source's; the class's own id comes after them.
  UID::Generator guideIds;
  guideIds.miNextUniqueID = 40;
  ActingPaletteClass destination;
  destination.AddPalette();
  c.CopyTo(&destination, &guideIds, Handle<PropertySet>());
  // Two palettes each drew a passing id, 40 and 41, so the class gets 42 and the generator moves
  // on to 43.
  EXPECT_EQ(destination.miUniqueID, 42);
  EXPECT_EQ(guideIds.miNextUniqueID, 43);
  EXPECT_EQ(destination.miNextUniqueID, c.miNextUniqueID + 2); // its two AddPalette calls
  ASSERT_EQ(destination.mPaletteGroupPtrs.mSize, 3);
  // Group ids are copied unchanged, in order, unlike the palettes' passing ids.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(destination.mPaletteGroupPtrs[i]->miUniqueID, c.mPaletteGroupPtrs[i]->miUniqueID);
  ASSERT_EQ(destination.mPalettePtrs.mSize, 2);
  EXPECT_EQ(destination.mPalettePtrs[0]->miUniqueID, first->miUniqueID);
  EXPECT_EQ(destination.mPalettePtrs[1]->miUniqueID, second->miUniqueID);
  EXPECT_EQ(StyleResourceNames(*destination.mPalettePtrs[0]), (std::vector<std::string>{"wave.anm"}));
  EXPECT_EQ(StyleAlternates(destination), "Glad;");

  // Text forms of the palette enumerations.
  ActingPalette::EnumActiveDuring during{};
  // Enum text is lower case: "talking" reads as 2, 3 writes as "listening", and "Talking" fails
  // with one line.
  String text("talking");
  MetaClassDescription* duringType = GetMetaClassDescription<ActingPalette::EnumActiveDuring>();
  EXPECT_EQ(PerformMetaOperation(&during, duringType, nullptr, eMetaOperation_FromString, &text), eMetaOpDone);
  EXPECT_EQ(during.mVal, 2);
  during.mVal = 3;
  String out;
  EXPECT_EQ(PerformMetaOperation(&during, duringType, nullptr, eMetaOperation_ToString, &out), eMetaOpDone);
  EXPECT_EQ(out, "listening");
  text = "Talking";
  EXPECT_EQ(PerformMetaOperation(&during, duringType, nullptr, eMetaOperation_FromString, &text), eMetaOpFailed);
  EXPECT_EQ(Lines(), "MetaOperation_FromString: EnumActiveDuring - Enum value \"Talking\" not found!\n");

  // A class without palettes loads even when a group's idle does not.
  ClearLines();
  ActingPaletteClass idleOnly;
  idleOnly.mPaletteGroupPtrs[0]->mIdle.SetByName("missing.anm");
  EXPECT_EQ(PerformMetaOperation(&idleOnly, GetMetaClassDescription<ActingPaletteClass>(), nullptr,
                                 eMetaOperation_LoadDependentResources, nullptr),
            eMetaOpDone);
  // The failure is still logged even though the result is done.
  EXPECT_NE(Lines().find("Failed to load all dependant resources."), std::string::npos);
}

TEST_F(StyleGuideData, FindingClassesByNameThenAlternateName) {
  StyleGuide guide;
  ActingPaletteClass* first = guide.CreatePaletteClass(true);
  first->mName = "Calm";
  first->mAlternateNames.Append("Happy");
  ActingPaletteClass* second = guide.CreatePaletteClass(true);
  second->mName = "happy";
  EXPECT_EQ(guide.mDefPaletteClassID, first->miUniqueID);
  // Names are searched before alternates: "HAPPY" finds second by name, although first lists
  // "Happy" as an alternate.
  EXPECT_EQ(guide.FindPaletteClass("HAPPY"), second);
  EXPECT_EQ(guide.FindPaletteClass("calm"), first);
  second->mName = "Sad";
  // After the rename, no class is named happy, so the alternate on first answers.
  EXPECT_EQ(guide.FindPaletteClass("happy"), first);
  EXPECT_EQ(guide.FindPaletteClass("nobody"), nullptr);
}

// ---- references and override maps

TEST_F(StyleGuideData, ReferencesResolveClassesAndUpgradeLegacyIndices) {
  Put("two.style", StylePythonFile("no-default-group")); // classes 3 (default) and 4
  ClearLines();
  StyleGuideRef unset;
  // -1 is accepted as unset without any warning.
  unset.SetPaletteClassUID(-1);
  EXPECT_EQ(unset.mPaletteClassUID, -1);
  EXPECT_EQ(Lines(), "");

  StyleGuideRef legacy;
  // The legacy file stores a class index. Reading it logs one warning and one update, then settles
  // on the default class, id 3, and clears the index to -1.
  ASSERT_EQ(Read(StylePythonFile("ref-legacy"), legacy), eMetaOpDone);
  EXPECT_EQ(LinesStarting("Warning, bad") + LinesStarting("Updated StyleGuideRef"),
            "Warning, bad ActingPaletteClass index in StyleGuideRef object.  Using default ActingPaletteClass\n"
            "Updated StyleGuideRef to most recent version.\n");
  EXPECT_EQ(legacy.mPaletteClassUID, 3);
  EXPECT_EQ(legacy.mPaletteClassIndex, -1);
  EXPECT_EQ(legacy.mPalettesUsed.mSize, 3);
  // A copy keeps the group id, the used palettes and the guide, so it resolves the same class.
  StyleGuideRef copy(legacy);
  EXPECT_EQ(copy.mPaletteClassGroupUID, 6);
  EXPECT_EQ(copy.mPalettesUsed.mSize, 3);
  EXPECT_EQ(copy.GetPaletteClass()->mName, "Happy");

  ClearLines();
  StyleGuideRef plain;
  ASSERT_EQ(Read(StylePythonFile("ref-plain"), plain), eMetaOpDone);
  EXPECT_EQ(Lines(), "");
  EXPECT_EQ(plain.GetPaletteClass()->mName, "Sad");

  // 77 is not a class in two.style, so the id falls back to -1 with a warning naming the guide.
  plain.SetPaletteClassUID(77);
  EXPECT_EQ(plain.mPaletteClassUID, -1);
  EXPECT_EQ(Lines(),
            "StyleGuideRef::SetPaletteClassUID: Warning, palette class with id \"77\" does not exist in "
            "style guide \"two.style\".  Setting to uninitialized...\n");
  // Setting the guide while the class is unset picks the guide's default class, 3.
  plain.SetStyleGuide(Handle<StyleGuide>(String("two.style")));
  EXPECT_EQ(plain.mPaletteClassUID, 3);
  ClearLines();
  // Group 5 exists in the class and is kept; 8 does not, so the id becomes -1 with a single
  // warning.
  plain.SetPaletteClassGroupUID(5);
  EXPECT_EQ(plain.mPaletteClassGroupUID, 5);
  plain.SetPaletteClassGroupUID(8);
  EXPECT_EQ(plain.mPaletteClassGroupUID, -1);
  EXPECT_EQ(CountStarting("StyleGuideRef::SetPaletteClassGroupUID: Warning, palette class group with id \"8\""), 1);
}

TEST_F(StyleGuideData, OverrideMapMovesAReferenceOnce) {
  // a.style: Happy (default, 3) and Sad; b.style: Calm (default) and sad.
  StyleGuide* a = LoadGuide("a.style", StylePythonFile("new"));
  StyleGuide* b = nullptr;
  {
    // The replacement is built in a scope, written, and reloaded through the cache as b.style.
    // Calm is its default, and SAD differs from a's Sad only in case.
    StyleGuide replacement;
    ActingPaletteClass* calm = replacement.CreatePaletteClass(true);
    calm->mName = "Calm";
    replacement.CreatePaletteClass(false)->mName = "SAD";
    b = LoadGuide("b.style", Write(replacement));
  }
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  Put("over.sgm", StylePythonFile("sgm")); // a -> b, c -> a

  StyleGuideRef missing;
  missing.SetStyleGuide(Handle<StyleGuide>(String("a.style")));
  ClearLines();
  // Without the preference, each call warns again and nothing is overridden.
  missing.ApplyOverrideMap();
  missing.ApplyOverrideMap();
  EXPECT_EQ(CountStarting("warning: style guide map not specified in prefs\n"), 2);
  EXPECT_FALSE(missing.mOverridden);

  mEngine.Put<String>("Style Guide Override Map", String("over.sgm"));
  StyleGuideRef onDefault;
  onDefault.SetStyleGuide(Handle<StyleGuide>(String("a.style")));
  onDefault.mPaletteClassGroupUID = 5;
  // GetResolved applies the map: a.style becomes b.style, the default class maps to b's default
  // Calm, and the group id 5 is kept.
  onDefault.GetResolved();
  EXPECT_TRUE(onDefault.mOverridden);
  EXPECT_EQ(onDefault.GetStyleGuide().GetObjectName(), "b.style");
  EXPECT_EQ(onDefault.GetPaletteClass()->mName, "Calm");
  EXPECT_EQ(onDefault.mPaletteClassGroupUID, 5);

  StyleGuideRef onSad;
  onSad.SetStyleGuide(Handle<StyleGuide>(String("a.style")));
  onSad.SetPaletteClassUID(4);
  // Class 4 (Sad) maps to b's "SAD", because class names are matched ignoring case.
  onSad.ApplyOverrideMap();
  EXPECT_EQ(onSad.GetPaletteClass()->mName, "SAD");
  a->mPaletteClassPtrs[1]->mName = "Happy"; // no effect once overridden
  onSad.ApplyOverrideMap();
  EXPECT_EQ(onSad.GetStyleGuide().GetObjectName(), "b.style");

  StyleGuideRef onHappyAlternate;
  onHappyAlternate.SetStyleGuide(Handle<StyleGuide>(String("a.style")));
  onHappyAlternate.SetPaletteClassUID(4); // now named "Happy": b has none
  onHappyAlternate.ApplyOverrideMap();
  // b has no class named Happy, so this reference stays on a.style and is not marked overridden.
  EXPECT_FALSE(onHappyAlternate.mOverridden);
  EXPECT_EQ(onHappyAlternate.GetStyleGuide().GetObjectName(), "a.style");
}

// ---- authoring

TEST_F(StyleGuideData, RemovingClassesRepairsTheDefault) {
  StyleGuide guide;
  const char* names[] = {"One", "Two", "Three"};
  for (const char* name : names) guide.CreatePaletteClass(true)->mName = name;
  const int32_t firstId = guide.mPaletteClassPtrs[0]->miUniqueID;
  // An unknown id is ignored silently.
  guide.RemovePaletteClass(12345);
  EXPECT_EQ(Lines(), "");
  // Removing the default promotes the next class and warns; removing a class that is not the
  // default logs nothing.
  guide.RemovePaletteClass(firstId);
  EXPECT_EQ(Lines(),
            "Warning, removing default palette class \"One\" in style guide.  Setting new default palette "
            "class to \"Two\"\n");
  EXPECT_EQ(guide.GetDefaultPaletteClass()->mName, "Two");
  ClearLines();
  guide.RemovePaletteClass(guide.mPaletteClassPtrs[1]->miUniqueID);
  EXPECT_EQ(Lines(), "");
  // Removing the last class leaves the default at -1, and SetDefaultPaletteClass with an id that
  // is not present returns false.
  guide.RemovePaletteClass(guide.mDefPaletteClassID);
  EXPECT_EQ(Lines(),
            "Warning, removing default palette class \"Two\" in style guide.  No palette classes remain, no "
            "default specified for this style guide\n");
  EXPECT_EQ(guide.mDefPaletteClassID, -1);
  EXPECT_FALSE(guide.SetDefaultPaletteClass(3));

  // The user class is created on the first request. It is found again, even after its name changes
  // case, without a second one being added: one class in all.
  ActingPaletteClass* user = guide.GetUserPaletteClass();
  EXPECT_EQ(user->mName, "__uSeR_pAl_cLaSS___");
  EXPECT_EQ(guide.GetUserPaletteClass(), user);
  user->mName = "__USER_PAL_CLASS___";
  EXPECT_EQ(guide.GetUserPaletteClass(), user);
  EXPECT_EQ(guide.mPaletteClassPtrs.mSize, 1);
}

TEST_F(StyleGuideData, CopiedGuidesKeepIdsDefaultsAndCounter) {
  StyleGuide source;
  ASSERT_EQ(Read(StylePythonFile("new"), source), eMetaOpDone);
  StyleGuide copy;
  // The class already in the copy is dropped; afterwards only the source's ids, counter and
  // default remain.
  copy.CreatePaletteClass(true)->mName = "Gone";
  copy.CopyFrom(source);
  ASSERT_EQ(copy.mPaletteClassPtrs.mSize, 2);
  EXPECT_EQ(copy.mPaletteClassPtrs[0]->miUniqueID, 3);
  EXPECT_EQ(copy.mPaletteClassPtrs[1]->miUniqueID, 4);
  EXPECT_EQ(copy.miNextUniqueID, 7);
  EXPECT_EQ(copy.mDefPaletteClassID, 3);
  EXPECT_FALSE(copy.mbGeneratesLookAts);
  ActingPaletteClass& happy = *copy.mPaletteClassPtrs[0];
  // The copied class's values have the copy's values as parent, not the source's.
  EXPECT_TRUE(happy.GetOverridableValues()->HasParent(copy.GetOverridableValuesHandle(), false));
  EXPECT_EQ(happy.mPalettePtrs[0]->mResourcePtrs[1]->GetPriority(), 40);
  // Resources without their own priority follow the copy's new 12, while one with its own priority
  // keeps 40 and the source stays at 30.
  copy.SetPriority(12);
  EXPECT_EQ(happy.mPalettePtrs[0]->mResourcePtrs[0]->GetPriority(), 12);
  EXPECT_EQ(source.mPaletteClassPtrs[0]->mPalettePtrs[0]->mResourcePtrs[0]->GetPriority(), 30);
  EXPECT_EQ(copy.ClearChosenGroups(), 2);
  // After clearing, the copy's classes hold no palettes.
  EXPECT_TRUE(copy.ClearAllPalettes());
  EXPECT_EQ(copy.mPaletteClassPtrs[0]->mPalettePtrs.mSize, 0);
}

TEST_F(StyleGuideData, UndoSnapshotsAreNumberedAndStayInTheToolFolder) {
  // The tool folder is the data folder here.
  StyleGuide guide;
  guide.CreatePaletteClass(true)->mName = "Happy";
  // A snapshot passes only if its bytes read back as a guide with one class named Happy.
  const auto readsBack = [this](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    StyleGuide back;
    return Read(bytes, back) == eMetaOpDone && back.mPaletteClassPtrs.mSize == 1 &&
           back.mPaletteClassPtrs[0]->mName == "Happy";
  };
  // No Undo folder: the stream falls back to the game data folder, as it
  // says.
  guide.SaveUndoSnapshot("early.style");
  EXPECT_EQ(CountStarting("Can't write to \""), 1) << Lines();
  EXPECT_TRUE(readsBack(mData.Path() + "/undo_0_early.style"));
  MakeFolder("Undo");
  // The count is reset, so the three saves into Undo are numbered 0, 1 and 2.
  guide.mUndoCount = 0;
  for (int i = 0; i < 3; ++i) guide.SaveUndoSnapshot("edit.style");
  for (int i = 0; i < 3; ++i) {
    const std::string path = mData.Path() + "/Undo/undo_" + std::to_string(i) + "_edit.style";
    EXPECT_TRUE(readsBack(path)) << path;
  }
  EXPECT_EQ(guide.mUndoCount, 3);

  // Dots, colons and folder parts that stay inside are the name's own: the
  // file takes the name as it stands (a folder part into its folder).
  MakeFolder("Undo/undo_6_kept");
  ClearLines();
  // These four take indexes 3 to 6; the last one's folder was made above, so it lands inside it.
  for (const char* inside : {"a..b.style", "..", "take:2.style", "kept\\deep.style"}) guide.SaveUndoSnapshot(inside);
  EXPECT_EQ(CountStarting("Warning, undo snapshot name"), 0) << Lines();
  for (const char* file : {"undo_3_a..b.style", "undo_4_..", "undo_5_take:2.style", "undo_6_kept/deep.style"})
    EXPECT_TRUE(readsBack(mData.Path() + "/Undo/" + file)) << file;
  EXPECT_EQ(guide.mUndoCount, 7);

  // A ".." folder, a NUL, or a folder part whose folder is missing (the
  // stream would write its last part alone into the data folder): nothing
  // written, one line each; the count goes on.
  for (const char* bad : {"x/../../../y.style", "a\\..\\b.style", "gone\\y.style"}) {
    ClearLines();
    guide.SaveUndoSnapshot(bad);
    EXPECT_EQ(CountStarting("Warning, undo snapshot name"), 1) << bad << Lines();
  }
  ClearLines();
  // The explicit length of 10 keeps the embedded NUL in the String.
  guide.SaveUndoSnapshot(String("nul\0.style", 10));
  EXPECT_EQ(CountStarting("Warning, undo snapshot name \"nul\\0.style\" holds a NUL byte; nothing written"), 1)
      << Lines();
  // 7 plus three refused names plus the NUL name makes 11: the count moves on even when nothing is
  // written.
  EXPECT_EQ(guide.mUndoCount, 11);
  // No refused name wrote anything into the data folder or the Undo folder.
  EXPECT_FALSE(std::filesystem::exists(mData.Path() + "/y.style"));
  EXPECT_FALSE(std::filesystem::exists(mData.Path() + "/Undo/y.style"));
}

TEST_F(StyleGuideData, AutoActingPreferencesFileHoldsTheDefaults) {
  // No Properties/Preferences folder: the stream says so and writes into
  // the game data folder itself.
  EXPECT_TRUE(CreateAutoActingPreferences());
  // Without the folder, the write reports one "Can't write" line and lands in the data folder
  // root.
  EXPECT_EQ(CountStarting("Can't write to \""), 1);
  EXPECT_TRUE(std::filesystem::exists(mData.Path() + "/prefs_auto_acting.prop"));
  MakeFolder("Properties/Preferences");
  const std::string path = mData.Path() + "/Properties/Preferences/prefs_auto_acting.prop";
  ASSERT_TRUE(CreateAutoActingPreferences());
  // After a write, the file has no write bits (0222 masks the owner, group and other write bits).
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);           // read-only
  ASSERT_TRUE(CreateAutoActingPreferences()); // made writable again first
  const auto fileBytes = [&path] {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // A folder that cannot be written: the old file stays as it was, and
  // read-only although the write failed.
  const std::string folder = mData.Path() + "/Properties/Preferences", old = fileBytes();
  // The folder is made unwritable, and inside asUser's scope the write must fail. The mode is
  // restored afterwards so that the folder can be written and removed again.
  chmod(folder.c_str(), 0555);
  {
    filetest::NoPermissionOverride asUser;
    EXPECT_FALSE(CreateAutoActingPreferences());
  }
  chmod(folder.c_str(), 0755);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(fileBytes(), old);

  // The engine writes it scrambled: read it back and give the python reader
  // the plain form.
  PropertySet written;
  // The engine's file is read back and written again in plain form, and the python reader dumps
  // that plain form.
  ASSERT_EQ(Read(old, written), eMetaOpDone);
  auto r = testsupport::RunPython({"Engine/Tests/oracles/propset_stream.py", "dump"}, {}, HexOf(Write(written)));
  ASSERT_EQ(r.exitCode, 0);
  struct StylePrefRow {
    const char* mKey;
    const char* mType;
    const char* mValue;
  };
  const StylePrefRow rows[] = {
      {"Procedural Look At Base Priority", "int", "50"},
      {"Procedural Look Priority Increment", "int", "10"},
      {"Procedural Look At Fade Time", "float", "3e99999a"},
      {"Auto-acted Animation Fade Time Default", "float", "3e800000"},
      {"Procedural Look At Strength", "float", "3f800000"},
      {"Auto-acted Animation Pre-delay Default", "float", "00000000"},
      {"Auto-acted Animation Post-delay Default", "float", "00000000"},
      {"Auto-acted Animation Priority Default", "int", "30"},
      {"Auto-acted Animation Scale Range Default", "TRange<float>", "3f8000003f800000"},
      {"Auto-acted Contribution Scale Range Default", "TRange<float>", "3f8000003f800000"},
      {"Acting-Command Pause Default Length", "float", "40000000"},
      {"Default min delay for first talking gesture", "float", "00000000"},
      {"Default max delay for first talking gesture", "float", "3f800000"},
      {"Default min delay for first listening gesture", "float", "00000000"},
      {"Default max delay for first listening gesture", "float", "3f800000"},
      {"Default min delay for first always gesture", "float", "00000000"},
      {"Default max delay for first always gesture", "float", "3f800000"},
      {"Validate embedded commands on entry", "bool", "1"},
      {"Style Idle Transition Time", "float", "3f000000"},
      {"Style Idle Transition In Time Override", "float", "bf800000"},
      {"Style Idle Transition Out Time Override", "float", "bf800000"},
      {"Style Base Idle Transition Time", "float", "3f000000"},
      {"Talking Idle Transition Time", "float", "3dcccccd"},
      {"Validate Voice before Auto-acting", "bool", "1"},
      {"Style Guide Preview Agent", "String", "-"},
      {"Style Guide Preview Lip Sync", "String", "-"},
  };
  // Each row becomes "crc type value", with the CRC as 16 hex digits of the key's symbol. Both
  // sides are compared as sets, so line order does not matter.
  std::set<std::string> expected;
  char line[256];
  for (const StylePrefRow& row : rows) {
    std::snprintf(line, sizeof line, "%016llx %s %s", static_cast<unsigned long long>(Symbol(row.mKey).GetCRC()),
                  row.mType, row.mValue);
    expected.insert(line);
  }
  std::set<std::string> got;
  std::istringstream lines(r.out);
  for (std::string l; std::getline(lines, l);)
    if (!l.empty()) got.insert(l);
  EXPECT_EQ(got, expected);
}

TEST_F(StyleGuideData, LoadingDependentsReportsEachFailingClass) {
  StyleGuide guide;
  ActingPaletteClass* c = guide.CreatePaletteClass(true);
  c->AddPalette()->AddResource("missing.anm");
  ClearLines();
  EXPECT_EQ(PerformMetaOperation(&guide, GetMetaClassDescription<StyleGuide>(), nullptr,
                                 eMetaOperation_LoadDependentResources, nullptr),
            eMetaOpFailed);
  // The palette's missing resource and the failing class each log at least one quoted line.
  EXPECT_GE(CountStarting("\""), 2); // the palette's resource, then the class

  Set<String> names;
  c->mPaletteGroupPtrs[0]->mIdle.SetByName("idle.anm");
  // After the idle is named, this operation collects names into the set: two are expected, and
  // none of them empty.
  PerformMetaOperation(&guide, GetMetaClassDescription<StyleGuide>(), nullptr, 37, &names);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(names.count(String()), 0u);
}
