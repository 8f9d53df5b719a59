#pragma once
#include "animation/AnimationTypes.h"
#include "animation/IdleTransitionSettings.h"
#include "animation/controller/AnimOrChore.h"
#include "animation/values/PhonemeKey.h"
#include "chore/ActorAgentMapper.h"
#include "chore/Chore.h"
#include "chore/acting/StyleGuideRef.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/Containers.h"
#include "meta/EnumWrapper.h"
#include "meta/MetaBuilder.h"
#include "resource/Handle.h"

#include <cstdint>

class Agent;
class PlaybackController;

// Chore, acting, lip-sync and style types for the registration: the idle
// slot defaults are described here, the chore family in chore/Chore.h, the
// acting data in chore/acting/.
// A lip-sync phoneme table (extension "ptable"): per phoneme, the animation
// or chore that shows it, with a relative priority (read clamped to -10 ..
// 10). Loading a table adds the file's entries to the twelve of a new one.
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

  // The phoneme's entry (made with priority 0 when missing) names the
  // animation, or the chore.
  void SetAnimation(Symbol phoneme, const HandleBase& animation);
  void SetChore(Symbol phoneme, const HandleBase& chore);
  // Lookups without an entry answer 0, 0 and the empty name.
  float GetAnimationLength(Symbol phoneme) const;
  int32_t GetRelativePriority(Symbol phoneme) const;
  String GetAnimationName(Symbol phoneme) const;
  // Adds every phoneme whose animation or chore loads.
  void CollectAnimatedPhonemes(Set<Symbol>& out) const;
  // A copy of the entry's value; a phoneme without an entry gains an empty
  // one.
  AnimOrChore GetEntryAnimation(Symbol phoneme);
  // What shows the phoneme on the agent under the controller: the entry's
  // animation (locked for the controller's life), else the agent's part of
  // its chore (the track named like the agent, else "default") played on
  // the controller; null when there is none.
  Ptr<Animation> GetAnimation(Symbol phoneme, const Ptr<Agent>& agent, const Ptr<PlaybackController>& controller);
  // Loads every entry's animation, else its chore.
  void LoadDependentResources();

  String mName;
  Map<Symbol, PhonemeEntry> mAnimations;
};

// The defaults of one idle slot: 0.25 s eased transitions and priority 100.
// Binding and releasing a script object succeed and change nothing.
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

  // The slot's value in the global preferences (parents searched); null
  // without preferences, for a slot outside 1 to 11 or when no value is
  // found (chore/Idle.cpp).
  static IdleSlotDefaults* ForSlot(int32_t slot);
  // Marks every setting unset: times -1, styles 1, base priority -99999.
  void SetUnset() {
    for (IdleTransitionSettings* t : {&mTransitionInDefault, &mTransitionDefault, &mTransitionOutDefault}) {
      t->mTransitionTime = -1.0f;
      t->mTransitionStyle = 1;
    }
    mBasePriority = kUnsetPriority;
  }
  static constexpr int32_t kUnsetPriority = -99999;

  IdleTransitionSettings mTransitionInDefault;
  IdleTransitionSettings mTransitionDefault;
  IdleTransitionSettings mTransitionOutDefault;
  int32_t mBasePriority = 100;
  Symbol mSlotFriendlyName;
};
