#pragma once
// A reference to one palette class (and optionally one of its groups) of a
// style guide, by unique id; and the override map (extension "sgm") that
// replaces whole style guides by others, named by the preference "Style
// Guide Override Map".
#include "chore/acting/StyleGuide.h"
#include "core/DArray.h"
#include "core/Map.h"

class StyleGuideMapper {
public:
  static constexpr char kMetaTypeName[] = "class StyleGuideMapper";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // The replacement of a guide by the map the preferences name; empty when
  // there is none.
  static Handle<StyleGuide> GetOverride(const Handle<StyleGuide>& guide);

  Map<Handle<StyleGuide>, Handle<StyleGuide>> mStyleGuideMap;
};

class StyleGuideRef {
public:
  static constexpr char kMetaTypeName[] = "class StyleGuideRef";
  static void InitMetaClassDescription(MetaClassDescription& description);

  StyleGuideRef() = default;
  StyleGuideRef(const StyleGuideRef& other) = default;
  StyleGuideRef& operator=(const StyleGuideRef& other) = default;

  // The guide, and its default class (-1 for none) when it loads.
  void SetStyleGuide(const Handle<StyleGuide>& guide);
  // An id no class (group) of the loaded guide has becomes -1, with a
  // warning.
  void SetPaletteClassUID(int32_t id);
  void SetPaletteClassGroupUID(int32_t id);
  ActingPaletteClass* GetPaletteClass() const;
  bool HasPaletteClass() const { return GetPaletteClass() != nullptr; }
  const Handle<StyleGuide>& GetStyleGuide() const { return mhStyleGuide; }
  // Moves the reference, once, to the class of the same standing in the
  // guide the override map names.
  void ApplyOverrideMap();
  StyleGuideRef& GetResolved() {
    ApplyOverrideMap();
    return *this;
  }

  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  Handle<StyleGuide> mhStyleGuide;
  int32_t mPaletteClassUID = -1;
  int32_t mPaletteClassGroupUID = -1;
  bool mOverridden = false;
  int32_t mPaletteClassIndex = -1; // older data only
  DArray<bool> mPalettesUsed;
};
