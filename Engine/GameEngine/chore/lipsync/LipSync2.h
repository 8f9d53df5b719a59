#pragma once
// The line-driven lip-sync module, attached beside LipSync by
// "module_lipsync.prop". With "Enable LipSync 2.0" on, the line playback
// hands each spoken line's lip-sync animation and controller to the
// speaker's LipSync2, which turns the animation's "Phoneme" keys into a
// chore (one resource per key, its "contribution" tracing the key's fades),
// kept in the resource cache per pair of animation and phoneme table, and
// plays it under a child of the line's controller; a change of "Phoneme
// Table" during the line cross-fades the tables' chores.
#include "animation/AnimationTypes.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <map>

class Agent;
class Chore;
class PhonemeTable;
class PlaybackController;
struct MetaClassDescription;

class LipSync2 : public Periodic {
public:
  static constexpr char kMetaTypeName[] = "class LipSync2";
  static void InitMetaClassDescription(MetaClassDescription& d);

  // The generated chores' playing priority.
  static constexpr int32_t kChorePriority = 11000;
  // The cross-fade between two tables' chores.
  static constexpr float kTableFadeTime = 0.25f;

  // What one line controller brought.
  struct PhonemeAnimationData {
    static constexpr char kMetaTypeName[] = "struct LipSync2::PhonemeAnimationData";
    static void InitMetaClassDescription(MetaClassDescription& d);

    // Fades from's chore out and to's in (playing it first when new);
    // nothing once the line has ended.
    void SwitchTable(const Handle<PhonemeTable>& from, const Handle<PhonemeTable>& to);
    // The table's chore under a new child of the line controller; null
    // when the table or its chore does not load.
    Ptr<PlaybackController> PlayTable(const Handle<PhonemeTable>& table);
    // The cached chore of this animation and table, built and cached when
    // missing; empty without a table or a "Phoneme" track with keys.
    Handle<Chore> GeneratePhonemeChore(const Handle<PhonemeTable>& table);
    // Ends the chores and lets the line controller go.
    void Release();
    // The line controller's completion callback.
    void OnLineEnded(PlaybackController& line);

    Ptr<Agent> mpAgent;
    Ptr<PlaybackController> mpLineController;
    Handle<Animation> mhLipSyncAnimation;
    std::map<Handle<PhonemeTable>, Ptr<PlaybackController>> mTableControllers;
  };

  LipSync2() = default;
  LipSync2(const LipSync2&) = delete;
  LipSync2& operator=(const LipSync2&) = delete;
  ~LipSync2() override;

  static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  static LipSync2* FromAgent(Agent* agent);

  void SetAgent(const Ptr<Agent>& agent);
  void AddAnimation(const Handle<Animation>& animation, const Ptr<PlaybackController>& line);
  void OnPhonemeTable(const Handle<PhonemeTable>& table);
  // One frame of dt seconds: the tables' fades advance, ended lines go.
  void Update(float dt);
  void PeriodicCall() override;

  Ptr<Agent> mpAgent;
  Handle<PhonemeTable> mhPhonemeTable;
  std::map<PlaybackController*, PhonemeAnimationData> mLines;
};
