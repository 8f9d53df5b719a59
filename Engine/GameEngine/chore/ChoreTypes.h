#pragma once
#include "animation/AnimationTypes.h"
#include "animation/IdleTransitionSettings.h"
#include "animation/controller/AnimOrChore.h"
#include "animation/values/PhonemeKey.h"
#include "chore/ActorAgentMapper.h"
#include "chore/Chore.h"
#include "chore/acting/StyleGuideRef.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/Containers.h"
#include "meta/EnumWrapper.h"
#include "meta/MetaBuilder.h"
#include "resource/Handle.h"

#include <cstdint>

// Chore, acting, lip-sync and style types for the registration: the idle
// slot defaults are described here, the chore family in chore/Chore.h, the
// acting data in chore/acting/.
// A lip-sync phoneme table (extension "ptable"): per phoneme, the animation
// or chore that shows it. What the reflection layer needs: the fields, the
// twelve entries of a new table, the description with its serialise and
// name operations. Loading the entries' resources (13 and 54) and the
// lookups are the lip-sync work's.
class PhonemeTable {
public:
  static constexpr char kMetaTypeName[] = "class PhonemeTable";
  static void InitMetaClassDescription(MetaClassDescription& description);

  struct PhonemeEntry {
    static constexpr char kMetaTypeName[] = "struct PhonemeTable::PhonemeEntry";
    static void InitMetaClassDescription(MetaClassDescription& description);

    AnimOrChore mAnimation;
    int32_t mRelativePriority = 0;
  };

  // "AA", "EE", "I", "O", "U", "MM", "FV", "TH", "LL", "NN", "SH" and
  // "Default", each with an empty animation and priority 0.
  PhonemeTable();
  PhonemeTable(const PhonemeTable& other) = default;
  PhonemeTable& operator=(const PhonemeTable& other) = default;

  String mName;
  Map<Symbol, PhonemeEntry> mAnimations;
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
