/*
 * StyleGuideRef points at one palette class of a style guide by id. It checks each id against the
 * loaded guide as it is set and turns unknown ids into -1. StyleGuideMapper is a resource that
 * maps guides to replacement guides. ApplyOverrideMap consults the mapper named in the preferences
 * and moves a reference once: to the replacement's default class if it held the current default,
 * otherwise to the class with the same name. After the members are read, serialization turns older
 * index-based data into an id.
 */
#include "chore/acting/StyleGuideRef.h"

#include "core/ConsolePrint.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"

// ---- StyleGuideMapper

Handle<StyleGuide> StyleGuideMapper::GetOverride(const Handle<StyleGuide>& guide) {
  // Every call reads the preference and loads the map again. Any missing step gives an empty
  // handle, and only a missing preference key prints a warning.
  PropertySet* prefs = LoadedEnginePreferences();
  if (!prefs) return Handle<StyleGuide>();
  String name;
  if (!prefs->GetKeyValue<String>(Symbol("Style Guide Override Map"), name, 1)) {
    ConsolePrint("warning: style guide map not specified in prefs\n");
    return Handle<StyleGuide>();
  }
  const Handle<StyleGuideMapper> mapHandle(name);
  StyleGuideMapper* map = mapHandle.GetObject();
  if (!map) return Handle<StyleGuide>();
  const Handle<StyleGuide>* found = map->mStyleGuideMap.FindValue(guide);
  return found ? *found : Handle<StyleGuide>();
}

void StyleGuideMapper::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  d.mpFileExtension = "sgm";
  SetMetaMembers(d, sMembers, {META_MEMBER(StyleGuideMapper, mStyleGuideMap)});
}

// ---- StyleGuideRef

void StyleGuideRef::SetStyleGuide(const Handle<StyleGuide>& guide) {
  // A guide that does not load keeps the previous class id untouched.
  mhStyleGuide = guide;
  StyleGuide* loaded = mhStyleGuide.GetObject();
  if (!loaded) return;
  ActingPaletteClass* c = loaded->GetDefaultPaletteClass();
  SetPaletteClassUID(c ? c->miUniqueID : -1);
}

void StyleGuideRef::SetPaletteClassUID(int32_t id) {
  mPaletteClassUID = id;
  // -1 and an empty handle are accepted without a check, and so is any id while the guide fails to
  // load.
  if (id == -1 || mhStyleGuide.IsEmpty()) return;
  StyleGuide* guide = mhStyleGuide.GetObject();
  if (!guide || guide->FindPaletteClassByUID(id)) return;
  ConsolePrint(String("StyleGuideRef::SetPaletteClassUID") + ": Warning, palette class with id \"" + String(id) +
               "\" does not exist in style guide \"" + mhStyleGuide.GetObjectName() +
               "\".  Setting to uninitialized...\n");
  mPaletteClassUID = -1;
}

// Checked against the class currently held. With no class, or a guide that doesn't load, any id is
// kept.
void StyleGuideRef::SetPaletteClassGroupUID(int32_t id) {
  mPaletteClassGroupUID = id;
  if (id == -1) return;
  StyleGuide* guide = mhStyleGuide.GetObject();
  ActingPaletteClass* c = guide ? guide->FindPaletteClassByUID(mPaletteClassUID) : nullptr;
  if (!c || c->FindPaletteGroup(id)) return;
  ConsolePrint(String("StyleGuideRef::SetPaletteClassGroupUID") + ": Warning, palette class group with id \"" +
               String(id) + "\" does not exist in style guide \"" + mhStyleGuide.GetObjectName() +
               "\".  Setting to uninitialized...\n");
  mPaletteClassGroupUID = -1;
}

ActingPaletteClass* StyleGuideRef::GetPaletteClass() const {
  StyleGuide* guide = mhStyleGuide.GetObject();
  return guide ? guide->FindPaletteClassByUID(mPaletteClassUID) : nullptr;
}

void StyleGuideRef::ApplyOverrideMap() {
  // mOverridden makes this happen once, so a mapping from the replacement guide is never followed.
  if (mOverridden || mhStyleGuide.IsEmpty()) return;
  StyleGuide* current = mhStyleGuide.GetObject();
  if (!current) return;
  const Handle<StyleGuide> replacementHandle = StyleGuideMapper::GetOverride(mhStyleGuide);
  StyleGuide* replacement = replacementHandle.GetObject();
  if (!replacement) return;
  ActingPaletteClass* c = GetPaletteClass();
  if (!c) return;
  ActingPaletteClass* found = nullptr;
  // The default maps to the default even when the names differ. Other classes match by name
  // ignoring case, and alternate names are not tried.
  if (c == current->GetDefaultPaletteClass()) {
    found = replacement->GetDefaultPaletteClass();
  } else {
    for (const Ptr<ActingPaletteClass>& candidate : replacement->mPaletteClassPtrs) {
      if (candidate->mName.EqualsNoCase(c->mName)) {
        found = candidate.Get();
        break;
      }
    }
  }
  // Without a match, the reference stays on the original guide and mOverridden stays false, so a
  // later call tries again.
  if (!found) return;
  mhStyleGuide = replacementHandle;
  // The handle is swapped first, so the id is checked against the replacement guide. The group id
  // is not touched.
  SetPaletteClassUID(found->miUniqueID);
  mOverridden = true;
}

int StyleGuideRef::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                           void* userData) {
  auto& ref = *static_cast<StyleGuideRef*>(object);
  ::MetaOperation_Serialize(object, type, member, userData);
  if (ref.mPaletteClassIndex == -1) return eMetaOpDone;
  // Data from before ids: the class was named by its place in the list.
  if (StyleGuide* guide = ref.mhStyleGuide.GetObject()) {
    const int32_t index = ref.mPaletteClassIndex;
    if (index >= 0 && index < guide->mPaletteClassPtrs.mSize) {
      ref.mPaletteClassUID = guide->mPaletteClassPtrs[index]->miUniqueID;
    } else if (ActingPaletteClass* c = guide->GetDefaultPaletteClass()) {
      ref.mPaletteClassUID = c->miUniqueID;
      ConsolePrint(
          "Warning, bad ActingPaletteClass index in StyleGuideRef object.  Using default ActingPaletteClass\n");
    }
  }
  ConsolePrint("Updated StyleGuideRef to most recent version.\n");
  ref.mPaletteClassIndex = -1;
  return eMetaOpDone;
}

void StyleGuideRef::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[6]{};
  static constinit MetaOperationDescription sOps[2]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(StyleGuideRef, mhStyleGuide), META_MEMBER(StyleGuideRef, mPaletteClassUID),
                  META_MEMBER(StyleGuideRef, mPaletteClassGroupUID), META_MEMBER(StyleGuideRef, mOverridden),
                  META_MEMBER(StyleGuideRef, mPaletteClassIndex), META_MEMBER(StyleGuideRef, mPalettesUsed)});
  InstallMetaOperations(
      d, sOps, {{eMetaOperation_Serialize, MetaOperation_Serialize}, {kMetaOperation4, MetaOperation_AnswerDone}});
  MetaDeclareMinSerializedBytes(MetaOperation_Serialize, 0, true);
}
