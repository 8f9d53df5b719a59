#pragma once
// A style guide (extension "style"): the acting data of one actor, its
// palette classes with their palettes and groups. Its acting values are the
// top of every class's, palette's and resource's chain.
#include "chore/acting/ActingPaletteClass.h"

class StyleGuide : public UID::Generator, public ActingOverridablePropOwner {
public:
  static constexpr char kMetaTypeName[] = "class StyleGuide";
  static void InitMetaClassDescription(MetaClassDescription& description);

  static constexpr int32_t kStoredWithClassList = 1; // mFlags

  // Generator at 1, no class, the eight acting keys from the preferences.
  StyleGuide();
  StyleGuide(const StyleGuide&) = delete;
  StyleGuide& operator=(const StyleGuide&) = delete;
  ~StyleGuide() override;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;
  void* GetCompleteObject() override { return this; }

  ActingPaletteClass* CreatePaletteClass(bool makeDefault);
  ActingPaletteClass* GetDefaultPaletteClass() const;
  ActingPaletteClass* FindPaletteClassByUID(int32_t id) const;
  // By name, letter case ignored; failing that by alternate name.
  ActingPaletteClass* FindPaletteClass(const String& name) const;

  // Authoring.
  void RemovePaletteClass(int32_t id);
  void CopyFrom(StyleGuide& source);
  bool SetDefaultPaletteClass(int32_t id);
  ActingPaletteClass* GetUserPaletteClass();
  // Writes the guide to "Undo/undo_<n>_<name>" in the tool folder (where
  // the stream falls back to when that folder is missing); a name that
  // would leave the folders, or whose own folder part is missing, is
  // refused with a line. Every call takes the next number.
  void SaveUndoSnapshot(const String& name);
  DCArray<Ptr<ActingPaletteClass>>& GetPaletteClasses() { return mPaletteClassPtrs; }
  bool ClearAllPalettes();
  int32_t ClearChosenGroups();

  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);
  static int MetaOperation_LoadDependentResources(void* object, MetaClassDescription* type,
                                                  MetaMemberDescription* member, void* userData);
  static int MetaOperation_CollectResourceNames(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                                void* userData);

  int32_t mUndoCount = 0;                             // not stored
  DCArray<Ptr<ActingPaletteClass>> mPaletteClassPtrs; // owned
  int32_t mDefPaletteClassID = -1;
  bool mbGeneratesLookAts = true;
  Flags mFlags;
  int32_t mDefPaletteClassIndex = -1;          // older files only
  DCArray<ActingPaletteClass> mPaletteClasses; // older files only

private:
  void DeleteClassAt(int32_t index);
};

class ChoreAgentInst;
// The mumble animation of the named palette class's default group in the
// style guide of the chore agent's actor binding; false when no guide
// loads, an empty answer when no class or group gives one.
bool FindStyleGuideMumble(ChoreAgentInst& instance, const String& paletteClass, AnimOrChore& mumble);

// Writes the default "prefs_auto_acting.prop" into the game data folder's
// "Properties/Preferences" (atomically) and marks it read-only; false when
// it could not be written, the old file kept.
bool CreateAutoActingPreferences();
