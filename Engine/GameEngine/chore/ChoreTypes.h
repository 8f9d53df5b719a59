#pragma once
#include "animation/IdleTransitionSettings.h"
#include "animation/controller/AnimOrChore.h"
#include "core/Symbol.h"
#include "meta/EnumWrapper.h"
#include "meta/MetaBuilder.h"
#include "meta/PendingType.h"

#include <cstdint>

// Chore, acting, lip-sync and style types. The registration names most of
// them before the chore work builds them; the chore's extents mode and the
// idle slot defaults are described here.
class Chore {
public:
  ENGINE_PENDING_RESOURCE_TYPE("class Chore", "chore");

  // How a chore's extents follow its language resources.
  struct EnumExtentsMode : EnumBase {
    static constexpr char kMetaTypeName[] = "class Chore::EnumExtentsMode";
    static constexpr char kEnumShortName[] = "EnumExtentsMode";
    static constexpr MetaEnumRow kEnumValues[] = {{"eLangRes", 1}, {"eSpillout", 2}};
    static void InitMetaClassDescription(MetaClassDescription& d) { BuildEnumWrapper<EnumExtentsMode>(d); }
    int32_t mVal;
  };
};
class ActingOverridablePropOwner {
public:
  ENGINE_PENDING_META_TYPE("class ActingOverridablePropOwner");
};
class ActorAgentMapper {
public:
  ENGINE_PENDING_META_TYPE("class ActorAgentMapper");
};
class PhonemeKey {
public:
  ENGINE_PENDING_META_TYPE("class PhonemeKey");
};
class PhonemeTable {
public:
  ENGINE_PENDING_META_TYPE("class PhonemeTable");
  struct PhonemeEntry {
    ENGINE_PENDING_META_TYPE("struct PhonemeTable::PhonemeEntry");
  };
};
class StyleGuide {
public:
  ENGINE_PENDING_META_TYPE("class StyleGuide");
};
class StyleGuideRef {
public:
  ENGINE_PENDING_META_TYPE("class StyleGuideRef");
};

// The defaults of one idle slot. Binding and releasing a script object
// succeed and change nothing.
struct IdleSlotDefaults {
  static constexpr char kMetaTypeName[] = "class IdleSlotDefaults";
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[5]{};
    static constinit MetaOperationDescription sOps[2]{};
    SetMetaMembers(
        d, sMembers,
        {META_MEMBER(IdleSlotDefaults, mTransitionInDefault), META_MEMBER(IdleSlotDefaults, mTransitionDefault),
         META_MEMBER(IdleSlotDefaults, mTransitionOutDefault), META_MEMBER(IdleSlotDefaults, mBasePriority),
         META_MEMBER(IdleSlotDefaults, mSlotFriendlyName)});
    InstallMetaOperations(d, sOps,
                          {{eMetaOperation_AttachScriptObject, MetaOperation_AnswerDone},
                           {eMetaOperation_DetachScriptObject, MetaOperation_AnswerDone}});
  }

  IdleTransitionSettings mTransitionInDefault;
  IdleTransitionSettings mTransitionDefault;
  IdleTransitionSettings mTransitionOutDefault;
  int32_t mBasePriority = 0;
  Symbol mSlotFriendlyName;
};
