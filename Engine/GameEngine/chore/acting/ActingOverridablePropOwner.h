#pragma once
// Acting values that inherit: a style guide sets them for all its classes,
// a class may override some, a palette some more, a resource some more.
// Each level keeps its overrides in a property set of its own whose parent
// is the set one level up, so a read finds the lowest set that has the key.
#include "core/Flags.h"
#include "core/Map.h"
#include "core/Range.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/EnumWrapper.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>

// How acting blends a gesture in.
struct EnumeTangentModes : EnumBase {
  static constexpr char kMetaTypeName[] = "class EnumeTangentModes";
  static constexpr char kEnumShortName[] = "EnumeTangentModes";
  static constexpr MetaEnumRow kEnumValues[] = {
      {"eTangentUnknown", 0}, {"eTangentStepped", 1}, {"eTangentKnot", 2}, {"eTangentSmooth", 3}, {"eTangentFlat", 4}};
  static void InitMetaClassDescription(MetaClassDescription& d) { BuildEnumWrapper<EnumeTangentModes>(d); }
  int32_t mVal;
};

// Resource-group name to weight.
struct ResourceGroups {
  static constexpr char kMetaTypeName[] = "class ResourceGroups";
  static void InitMetaClassDescription(MetaClassDescription& description);
  Map<String, float> mGroups;
};

// The key names of the acting values and of the acting and idle
// preferences.
namespace actingkeys {
inline const char kPriority[] = "Priority";
inline const char kFadeTime[] = "Fade Time";
inline const char kPreDelay[] = "Pre-Delay";
inline const char kPostDelay[] = "Post-Delay";
inline const char kBlending[] = "Blending";
inline const char kScaleRange[] = "Scale Range";
inline const char kContributionRange[] = "Contribution Range";
inline const char kResourceGroups[] = "Resource Groups";
inline const char kIdleTransitionTimeOverride[] = "Idle Transition Time Override";
inline const char kMumbleMouth[] = "MumbleMouth";
inline const char kApplyConflictToAll[] = "apply conflict to all";
inline const char kConflictAction[] = "conflict action";
} // namespace actingkeys

class ActingOverridablePropOwner {
public:
  static constexpr char kMetaTypeName[] = "class ActingOverridablePropOwner";
  static void InitMetaClassDescription(MetaClassDescription& description);

  static constexpr int32_t kNoOwnValues = 1; // mSerializationFlags: no set stored
  static constexpr uint32_t kBlockMarker = 0xBEEFF00D;

  ActingOverridablePropOwner() = default;
  explicit ActingOverridablePropOwner(const Handle<PropertySet>& parent) : mhOverridableParent(parent) {}
  // The parent is shared; the values are copied into a set of our own.
  ActingOverridablePropOwner(const ActingOverridablePropOwner& other);
  ActingOverridablePropOwner& operator=(const ActingOverridablePropOwner&) = delete;
  virtual ~ActingOverridablePropOwner() = 0;
  virtual MetaClassDescription* GetConcreteMetaClassDescription() const = 0;
  virtual void* GetCompleteObject() = 0;

  // The own set, made on first use and linked to the parent.
  PropertySet* GetOverridableValues();
  void SetOverridableParent(const Handle<PropertySet>& parent);
  // A handle to the own set, for children to take as their parent.
  Handle<PropertySet> GetOverridableValuesHandle();
  // The own values into destination, which keeps parent (when it loads) or
  // its present parent.
  void CopyOverridableValuesTo(ActingOverridablePropOwner* destination, const Handle<PropertySet>& parent) const;
  void CopyFrom(ActingOverridablePropOwner* source) { source->CopyOverridableValuesTo(this, Handle<PropertySet>()); }
  bool HasOwnValues() const { return mpOverridableValues != nullptr; }

  int32_t GetPriority();
  void SetPriority(int32_t value);
  float GetFadeTime();
  void SetFadeTime(float value);
  float GetPreDelay();
  void SetPreDelay(float value);
  float GetPostDelay();
  void SetPostDelay(float value);
  EnumeTangentModes GetBlending();
  void SetBlending(EnumeTangentModes value);
  // Created in the own set when no set of the chain has them; writable in
  // place.
  TRange<float>* GetScaleRange();
  TRange<float>* GetContributionRange();
  ResourceGroups* GetResourceGroups();
  // The eight keys with their type's default, in the stored order.
  void CreateOverridableKeys();

  // The stored block (20): marker, flags, then the own set unless empty.
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  Flags mSerializationFlags;
  PropertySet* mpOverridableValues = nullptr; // owned
  Handle<PropertySet> mhOverridableParent;

private:
  void LinkParent();
  void FreeValues();
  template <class T>
  T ReadValue(const char* key, T fallback);
  template <class T>
  void WriteValue(const char* key, const T& value);
  template <class T>
  T* CreatedValue(const char* key);
};

// Preference reads through the preference set's parents; false when the
// engine preferences do not load.
PropertySet* LoadedEnginePreferences();
template <class T>
bool ReadEnginePreference(const char* key, T& out) {
  PropertySet* prefs = LoadedEnginePreferences();
  return prefs && prefs->GetKeyValue<T>(Symbol(key), out, 1);
}
