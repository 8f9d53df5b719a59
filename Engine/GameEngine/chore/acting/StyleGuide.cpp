/*
 * Creates and keeps the palette classes of a style guide. Each class lives in one owned pointer
 * list, takes an id from the guide's own generator, and has the guide's overridable values as its
 * parent, so lookup, removal and copying all walk that list. The default class is stored by id,
 * and removal and loading move the default to the first class when it no longer matches one.
 * Serialization writes the pointer list after the base members, and on reading rebuilds it from
 * either a count-prefixed list or the older by-value list before repairing ids and the default.
 * Further meta operations load each class's dependents and gather referenced resource names, and
 * the file also writes the default auto-acting preference file.
 */
#include "chore/acting/StyleGuide.h"

#include "chore/Chore.h"
#include "chore/ChoreAgentInst.h"
#include "chore/acting/ActingIdRepair.h"
#include "core/ConsolePrint.h"
#include "core/Set.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "meta/propertyset/PropertySetFile.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"

#include <string_view>

namespace {

// Collects the names of the resources an object refers to into a
// Set<String>; nothing in the engine asks for it.
constexpr int kMetaOperationCollectResourceNames = 37;

// The value starts at the fallback, so when the read leaves it untouched the fallback is still
// stored. The key is set either way.
template <class T>
void CopyPreference(PropertySet* values, const char* preference, const char* key, T fallback) {
  T value = fallback;
  ReadEnginePreference<T>(preference, value);
  values->SetKeyValue<T>(Symbol(key), &value, true);
}

} // namespace

StyleGuide::StyleGuide() {
  CreateOverridableKeys();
  // Without loaded engine preferences, the guide keeps only what CreateOverridableKeys made, and
  // none of these values are copied in.
  if (!LoadedEnginePreferences()) return;
  PropertySet* values = GetOverridableValues();
  CopyPreference<float>(values, "Auto-acted Animation Fade Time Default", actingkeys::kFadeTime, 0.25f);
  CopyPreference<float>(values, "Auto-acted Animation Pre-delay Default", actingkeys::kPreDelay, 0.0f);
  CopyPreference<float>(values, "Auto-acted Animation Post-delay Default", actingkeys::kPostDelay, 0.0f);
  CopyPreference<int32_t>(values, "Auto-acted Animation Priority Default", actingkeys::kPriority, 30);
  EnumeTangentModes flat;
  flat.mVal = 4;
  CopyPreference<EnumeTangentModes>(values, "Auto-acted Animation Blending Default", actingkeys::kBlending, flat);
  CopyPreference<TRange<float>>(values, "Auto-acted Animation Scale Range Default", actingkeys::kScaleRange,
                                TRange<float>(1.0f, 1.0f));
  CopyPreference<TRange<float>>(values, "Auto-acted Contribution Scale Range Default", actingkeys::kContributionRange,
                                TRange<float>(1.0f, 1.0f));
}

// Classes are held through Ptr wrappers but owned here, so each is deleted by hand before the list
// is cleared. The by-value mPaletteClasses needs no such step.
StyleGuide::~StyleGuide() {
  for (Ptr<ActingPaletteClass>& c : mPaletteClassPtrs) delete c.Get();
  mPaletteClassPtrs.Clear();
}

MetaClassDescription* StyleGuide::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<StyleGuide>();
}

// Appends the class, draws its id from this guide and parents it to the guide's values. It becomes
// the default only when asked and only as the first class. For example, asking for a default on
// the second class leaves the default unchanged.
ActingPaletteClass* StyleGuide::CreatePaletteClass(bool makeDefault) {
  auto* c = new ActingPaletteClass();
  AppendOwned(mPaletteClassPtrs, c, 4);
  c->miUniqueID = GetNextUniqueID(true);
  c->SetOverridableParent(GetOverridableValuesHandle());
  if (makeDefault && mPaletteClassPtrs.mSize == 1) mDefPaletteClassID = c->miUniqueID;
  return c;
}

// Null when the default id is -1 or names a class that has since been removed.
ActingPaletteClass* StyleGuide::GetDefaultPaletteClass() const { return FindPaletteClassByUID(mDefPaletteClassID); }

ActingPaletteClass* StyleGuide::FindPaletteClassByUID(int32_t id) const {
  for (const Ptr<ActingPaletteClass>& c : mPaletteClassPtrs)
    if (c->miUniqueID == id) return c.Get();
  return nullptr;
}

// Uses two passes, so a primary-name match anywhere beats an alternate-name match on an earlier
// class. With class A (alternate "calm") listed before class B (named "calm"), looking up "CALM"
// returns B.
ActingPaletteClass* StyleGuide::FindPaletteClass(const String& name) const {
  for (const Ptr<ActingPaletteClass>& c : mPaletteClassPtrs)
    if (c->mName.EqualsNoCase(name)) return c.Get();
  for (const Ptr<ActingPaletteClass>& c : mPaletteClassPtrs)
    for (const String& alternate : c->mAlternateNames)
      if (alternate.EqualsNoCase(name)) return c.Get();
  return nullptr;
}

// Every removal path goes through here, so the object is deleted while its pointer is still in the
// list.
void StyleGuide::DeleteClassAt(int32_t index) {
  delete mPaletteClassPtrs[index].Get();
  mPaletteClassPtrs.RemoveAt(index);
}

// The index advances only past classes that don't match, because RemoveAt shifts the next class
// into slot i. Every class with the id is removed, not just the first.
void StyleGuide::RemovePaletteClass(int32_t id) {
  for (int32_t i = 0; i < mPaletteClassPtrs.mSize;) {
    if (mPaletteClassPtrs[i]->miUniqueID != id) {
      ++i;
      continue;
    }
    const String name = mPaletteClassPtrs[i]->mName;
    DeleteClassAt(i);
    // Only losing the default needs a warning and a new default: the first remaining class, or -1
    // when none remain.
    if (id != mDefPaletteClassID) continue;
    String line = "Warning, removing default palette class \"" + name + "\" in style guide.";
    if (mPaletteClassPtrs.mSize == 0) {
      line += "  No palette classes remain, no default specified for this style guide\n";
      mDefPaletteClassID = -1;
    } else {
      line += "  Setting new default palette class to \"" + mPaletteClassPtrs[0]->mName + "\"\n";
      mDefPaletteClassID = mPaletteClassPtrs[0]->miUniqueID;
    }
    ConsolePrint(line);
  }
}

// Each copy goes through CreatePaletteClass, so it gets this guide as parent and a freshly drawn
// id, and then takes the source's id back. The counter is copied afterwards, so the ids drawn
// while copying leave no trace and ids, default and counter all match the source.
void StyleGuide::CopyFrom(StyleGuide& source) {
  source.CopyOverridableValuesTo(this, Handle<PropertySet>());
  while (mPaletteClassPtrs.mSize > 0) DeleteClassAt(0);
  for (const Ptr<ActingPaletteClass>& c : source.mPaletteClassPtrs) {
    ActingPaletteClass* copy = CreatePaletteClass(false);
    c->CopyTo(copy, this, GetOverridableValuesHandle());
    copy->miUniqueID = c->miUniqueID;
  }
  miNextUniqueID = source.miNextUniqueID;
  mDefPaletteClassID = source.mDefPaletteClassID;
  mbGeneratesLookAts = source.mbGeneratesLookAts;
}

// An id that no class has is refused, and the current default stays.
bool StyleGuide::SetDefaultPaletteClass(int32_t id) {
  if (!FindPaletteClassByUID(id)) return false;
  mDefPaletteClassID = id;
  return true;
}

// Finds or creates a class under a fixed reserved name. Lookup goes through FindPaletteClass, so
// letter case is ignored. This call never makes the class the default.
ActingPaletteClass* StyleGuide::GetUserPaletteClass() {
  static const String sUserClassName("__uSeR_pAl_cLaSS___");
  if (ActingPaletteClass* c = FindPaletteClass(sUserClassName)) return c;
  ActingPaletteClass* c = CreatePaletteClass(false);
  c->mName = sUserClassName;
  return c;
}

void StyleGuide::SaveUndoSnapshot(const String& name) {
  // The counter advances even when the name is refused or the stream fails, so numbers can skip.
  // For example, calls named "a" then "b" produce the files undo_0_a and undo_1_b.
  const int32_t n = mUndoCount++;
  FileSysBase* fs = FileSysBase::Get();
  const String file = "undo_" + String(n) + "_" + name;
  // With no file system, the path begins at "Undo\\" alone.
  const String path = (fs ? fs->GetDirectoryPath(FileSysBase::eToolDirectory) : String()) + "Undo\\" + file;
  const std::string_view text(name.data(), name.size());
  // The name's ".." folders can climb out of the tool folder, the disk
  // would cut a name at a NUL, and no new file gets a control character:
  // the shared checks refuse all three.
  const char* why = WhyNotANameInFolder(file);
  // A folder part of the name's own whose folder the stream cannot find:
  // it would fall back to the game data folder and write the name's last
  // part there alone, over any game file of that name.
  if (!why && text.find_first_of("/\\") != std::string_view::npos && !(fs && fs->FindDirectory(path.DirectoryPart())))
    why = "names a folder that is missing";
  if (why) {
    ConsolePrint("Warning, undo snapshot name " + QuotedName(text) + " " + why + "; nothing written\n");
    return;
  }
  MetaStream stream;
  // A failed open writes nothing and prints nothing.
  if (!stream.Open(path, eMetaStreamMode_Write, 0)) return;
  PerformMetaOperation(this, GetConcreteMetaClassDescription(), nullptr, eMetaOperation_Serialize, &stream);
  stream.Close();
}

// Always reports success.
bool StyleGuide::ClearAllPalettes() {
  for (const Ptr<ActingPaletteClass>& c : mPaletteClassPtrs) c->ClearPalettes();
  return true;
}

// Resets every class, so the return value is simply the class count. -1 is the same value the
// other code uses for no id.
int32_t StyleGuide::ClearChosenGroups() {
  for (const Ptr<ActingPaletteClass>& c : mPaletteClassPtrs) c->mChosenPaletteGroupID = -1;
  return mPaletteClassPtrs.mSize;
}

int StyleGuide::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                        void* userData) {
  auto& guide = *static_cast<StyleGuide*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  MetaClassDescription* classType = GetMetaClassDescription<ActingPaletteClass>();
  const bool writing = stream.IsWriting();
  // On a write, the flag is set before the base members go out, so the stored flag tells a later
  // reader that the pointer list follows. On a read, the flag comes from the data.
  if (writing) guide.mFlags.mFlags |= kStoredWithClassList;
  ::MetaOperation_Serialize(object, type, member, userData);
  const bool olderLayout = !(guide.mFlags.mFlags & kStoredWithClassList);

  bool updated = false;
  // For older data, each by-value class is copied into a new owned class that keeps its stored id.
  // The by-value list is then emptied so it is not written again.
  if (!writing && olderLayout) {
    for (ActingPaletteClass& stored : guide.mPaletteClasses) {
      ActingPaletteClass* c = guide.CreatePaletteClass(false);
      stored.CopyTo(c, &guide, guide.GetOverridableValuesHandle());
      c->miUniqueID = stored.miUniqueID;
    }
    while (guide.mPaletteClasses.mSize > 0) guide.mPaletteClasses.RemoveAt(guide.mPaletteClasses.mSize - 1);
    updated = true;
  }
  // From here on, the guide counts as the current layout, whichever layout it was read from.
  guide.mFlags.mFlags |= kStoredWithClassList;

  if (writing) {
    meta_container::WriteCount(stream, size_t(guide.mPaletteClassPtrs.mSize));
    for (const Ptr<ActingPaletteClass>& c : guide.mPaletteClassPtrs)
      PerformMetaOperation(c.Get(), classType, nullptr, eMetaOperation_Serialize, userData);
  } else if (!olderLayout && !stream.HasError()) {
    // Each CreatePaletteClass below draws an id, so the counter read with the base members is
    // saved and put back afterwards.
    const int32_t counter = guide.miNextUniqueID;
    const int32_t count = meta_container::ReadCount(stream, classType);
    // Stops at the first stream error and keeps the classes already read.
    for (int32_t i = 0; i < count && !stream.HasError(); ++i)
      PerformMetaOperation(guide.CreatePaletteClass(false), classType, nullptr, eMetaOperation_Serialize, userData);
    guide.miNextUniqueID = counter;
  }

  // Repairs of old or damaged data, after writes as after reads.
  DCArray<Ptr<ActingPaletteClass>>& classes = guide.mPaletteClassPtrs;
  RepairMissingIds(classes, guide, "ActingPaletteClass"); // not an update
  // A default stored by index is turned into an id. An index in range picks that class, an
  // out-of-range index picks the first class with a warning, and with no classes the id is left
  // alone. For example, index 2 with three classes gives the third class's id.
  if (guide.mDefPaletteClassIndex != -1) {
    const int32_t index = guide.mDefPaletteClassIndex;
    if (index >= 0 && index < classes.mSize) {
      guide.mDefPaletteClassID = classes[index]->miUniqueID;
    } else if (classes.mSize > 0) {
      guide.mDefPaletteClassID = classes[0]->miUniqueID;
      ConsolePrint("Warning, invalid default palette class specified for StyleGuide \"" + stream.GetName() +
                   "\".  Setting default to be ActingPaletteClass \"" + classes[0]->mName + "\"\n");
    }
    guide.mDefPaletteClassIndex = -1;
    updated = true;
  }
  // Also catches a default id of -1 or an id that names no class, whenever at least one class
  // exists.
  if (classes.mSize > 0 && !guide.GetDefaultPaletteClass()) {
    guide.mDefPaletteClassID = classes[0]->miUniqueID;
    ConsolePrint("Warning, no default palette class specified for StyleGuide \"" + stream.GetName() +
                 "\".  Setting default to be ActingPaletteClass \"" + classes[0]->mName + "\"\n");
  }
  // Every class in the list, however it got there, ends with this guide's values as its parent.
  if (classes.mSize > 0) {
    const Handle<PropertySet> values = guide.GetOverridableValuesHandle();
    for (const Ptr<ActingPaletteClass>& c : classes) c->SetOverridableParent(values);
  }
  if (updated) ConsolePrint("Updated StyleGuide: \"" + stream.GetName() + "\" to most recent version.\n");
  // A damaged nested read keeps what it read; the stream's error state
  // tells the cache.
  return eMetaOpDone;
}

// Tries every class, even after a failure, and reports failure if any one class failed.
int StyleGuide::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                     void*) {
  auto& guide = *static_cast<StyleGuide*>(object);
  bool all = true;
  for (const Ptr<ActingPaletteClass>& c : guide.mPaletteClassPtrs)
    if (LoadActingDependents(c.Get(), GetMetaClassDescription<ActingPaletteClass>()) != eMetaOpDone) all = false;
  return all ? eMetaOpDone : eMetaOpFailed;
}

// Null user data is answered as done, with nothing collected. Each group gives eight
// animation-or-chore slots and each palette gives all its resources. Unset slots add the empty
// name, and the erase at the end removes it.
int StyleGuide::MetaOperation_CollectResourceNames(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                   void* userData) {
  auto& guide = *static_cast<StyleGuide*>(object);
  auto* names = static_cast<Set<String>*>(userData);
  if (!names) return eMetaOpDone;
  for (const Ptr<ActingPaletteClass>& c : guide.mPaletteClassPtrs) {
    for (const Ptr<ActingPaletteGroup>& g : c->mPaletteGroupPtrs)
      for (const AnimOrChore* value : {&g->mIdle, &g->mTransitionIn, &g->mTransitionOut, &g->mTransitionIn1,
                                       &g->mTransitionIn2, &g->mTransitionIn3, &g->mTransitionIn4, &g->mTransitionIn5})
        names->insert(value->GetName());
    for (const Ptr<ActingPalette>& p : c->mPalettePtrs)
      for (const Ptr<ActingResource>& r : p->mResourcePtrs) names->insert(r->mResource.GetName());
  }
  names->erase(String());
  return eMetaOpDone;
}

// The member order sets the stored order. The pointer list is described but marked not serialized,
// because MetaOperation_Serialize writes it itself after the base members.
void StyleGuide::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[8]{};
  static constinit MetaOperationDescription sOps[6]{};
  d.mpFileExtension = "style";
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<StyleGuide, UID::Generator>("Baseclass_UID::Generator"),
                  MetaBaseMember<StyleGuide, ActingOverridablePropOwner>("Baseclass_ActingOverridablePropOwner"),
                  META_MEMBER(StyleGuide, mDefPaletteClassID), META_MEMBER(StyleGuide, mbGeneratesLookAts),
                  META_MEMBER(StyleGuide, mFlags), META_MEMBER(StyleGuide, mPaletteClasses),
                  META_MEMBER(StyleGuide, mDefPaletteClassIndex),
                  META_MEMBER(StyleGuide, mPaletteClassPtrs, MetaFlag_NotSerialized)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, MetaOperation_Serialize},
                         {eMetaOperation_LoadDependentResources, MetaOperation_LoadDependentResources},
                         {kMetaOperationCollectResourceNames, MetaOperation_CollectResourceNames},
                         {4, MetaOperation_AnswerDone},
                         {16, MetaOperation_AnswerDone},
                         {eMetaOperation_SetObjectName, MetaOperation_AnswerDone}});
  MetaDeclareMinSerializedBytes(MetaOperation_Serialize, 4, true);
}

// Returns true as soon as a guide loads, even when the class or group lookup fails. In that case
// mumble is left exactly as the caller passed it.
bool FindStyleGuideMumble(ChoreAgentInst& instance, const String& paletteClass, AnimOrChore& mumble) {
  if (!instance.mpChoreAgent) return false;
  const Handle<StyleGuide> handle = instance.mpChoreAgent->mAABinding.GetStyleGuide();
  StyleGuide* guide = handle.GetObject();
  if (!guide) return false;
  if (ActingPaletteClass* c = guide->FindPaletteClass(paletteClass))
    if (ActingPaletteGroup* group = c->GetDefaultPaletteGroup()) mumble = group->mMumbleMouth;
  return true;
}

// ---- the auto-acting preference file

namespace {

// The shared auto-acted keys get the same fallbacks the StyleGuide constructor uses (fade 0.25,
// delays 0, priority 30, ranges 1 to 1), so a fresh file matches a guide built without
// preferences.
void FillAutoActingPreferences(PropertySet& prefs) {
  auto put = [&prefs](const char* key, auto value) { prefs.SetKeyValue(Symbol(key), &value, true); };
  put("Procedural Look At Base Priority", int32_t(50));
  put("Procedural Look Priority Increment", int32_t(10));
  put("Procedural Look At Fade Time", 0.3f);
  put("Auto-acted Animation Fade Time Default", 0.25f);
  put("Procedural Look At Strength", 1.0f);
  put("Auto-acted Animation Pre-delay Default", 0.0f);
  put("Auto-acted Animation Post-delay Default", 0.0f);
  put("Auto-acted Animation Priority Default", int32_t(30));
  put("Auto-acted Animation Scale Range Default", TRange<float>(1.0f, 1.0f));
  put("Auto-acted Contribution Scale Range Default", TRange<float>(1.0f, 1.0f));
  put("Acting-Command Pause Default Length", 2.0f);
  put("Default min delay for first talking gesture", 0.0f);
  put("Default max delay for first talking gesture", 1.0f);
  put("Default min delay for first listening gesture", 0.0f);
  put("Default max delay for first listening gesture", 1.0f);
  put("Default min delay for first always gesture", 0.0f);
  put("Default max delay for first always gesture", 1.0f);
  put("Validate embedded commands on entry", true);
  put("Style Idle Transition Time", 0.5f);
  put("Style Idle Transition In Time Override", -1.0f);
  put("Style Idle Transition Out Time Override", -1.0f);
  put("Style Base Idle Transition Time", 0.5f);
  put("Talking Idle Transition Time", 0.1f);
  put("Validate Voice before Auto-acting", true);
  put("Style Guide Preview Agent", String());
  put("Style Guide Preview Lip Sync", String());
}

} // namespace

bool CreateAutoActingPreferences() {
  return WritePropertySetFile(FileSysBase::eGameDataDirectory, "Properties\\Preferences\\", "prefs_auto_acting.prop",
                              &FillAutoActingPreferences);
}
