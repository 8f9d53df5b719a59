#pragma once
// An acting palette class: a named acting style (a mood) of a style guide,
// owning its palettes of gestures and its groups of idles and transitions.
// The class numbers its palettes and groups; the guide numbers its classes.
#include "chore/acting/ActingPalette.h"

#include <map>
#include <vector>

class PropertySet;
class StyleGuide;

class ActingPaletteGroup : public UID::Owner {
public:
  static constexpr char kMetaTypeName[] = "class ActingPaletteGroup";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // No id, "New Palette Group", weight 1, transition time override -1.
  ActingPaletteGroup() = default;
  // Every member, the id included; a locked value's copy takes its own locks.
  ActingPaletteGroup(const ActingPaletteGroup& other) = default;
  ActingPaletteGroup& operator=(const ActingPaletteGroup& other) = default;
  ~ActingPaletteGroup() override = default;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;
  virtual void* GetCompleteObject() { return this; }

  // The group's own idle transition time when set (0 or more), else the
  // preference "Style Idle Transition Time" (0.5 when unread).
  float GetIdleTransitionTime(bool& fromPreference) const;

  String mName = "New Palette Group";
  AnimOrChore mIdle;
  AnimOrChore mTalkingIdle;
  AnimOrChore mMumbleMouth;
  float mWeight = 1.0f;
  float mIdleTransitionTimeOverride = -1.0f;
  AnimOrChore mTransitionIn;
  AnimOrChore mTransitionOut;
  String mTransition1, mTransition2, mTransition3, mTransition4, mTransition5;
  AnimOrChore mTransitionIn1, mTransitionIn2, mTransitionIn3, mTransitionIn4, mTransitionIn5;
  float mCenterOffset1 = 0.0f, mCenterOffset2 = 0.0f, mCenterOffset3 = 0.0f, mCenterOffset4 = 0.0f,
        mCenterOffset5 = 0.0f;
};

class ActingPaletteClass : public UID::Generator, public UID::Owner, public ActingOverridablePropOwner {
public:
  static constexpr char kMetaTypeName[] = "class ActingPaletteClass";
  static void InitMetaClassDescription(MetaClassDescription& description);

  static constexpr int32_t kStoredWithLists = 1; // mFlags

  // What the palette runtime shows of a class, or of an animation or
  // chore, for one agent (chore/acting/PaletteClassStatus.h); a class
  // deletes the statuses that show it.
  class PaletteClassStatus;
  // Deletes the finished statuses once per frame.
  class PaletteClassMonitor;
  // Agent name (exact bytes) to that agent's statuses, oldest first; the
  // lists own their statuses.
  using StatusMap = std::map<String, std::vector<PaletteClassStatus*>>;
  // The four kinds of status, by agent name (kinds 1 to 4).
  static StatusMap& GetStatusMap(int kind);

  // The status registry (chore/acting/PaletteClassStatus.cpp). The newest
  // status of an agent and kind is its current one.
  static bool FindCurrentStatus(int32_t kind, const String& agentName, Ptr<PaletteClassStatus>& out);
  // Shows the class's group (-1: its default group) on the agent, or ends
  // the current status when the class is null; false when the agent
  // already shows that group, or for a kind outside 1 to 4.
  static bool TransitionToPaletteClass(int32_t kind, const String& agentName, const Handle<StyleGuide>& guide,
                                       Ptr<ActingPaletteClass> paletteClass, bool flag, int32_t groupID,
                                       int32_t dialogID);
  // Shows the animation or chore on the agent, or ends the current status
  // when it names nothing.
  static bool TransitionToAnimOrChore(int32_t kind, const String& agentName, AnimOrChore resource, bool flag,
                                      int32_t dialogID);
  // Ends at once every status asked for during the dialog and clears the
  // style idles of the agents concerned.
  static void EndStatusesOfDialog(int32_t dialogID);
  // Empties the agent's ten style idle and style guide keys.
  static void ClearStyleIdleProperties(Handle<PropertySet> agentProps);
  static void DeleteFinishedStatus();

  // "please enter class name", one group "Default" as the default.
  ActingPaletteClass();
  // Copies of the palettes, groups and values; the id is the source's.
  ActingPaletteClass(const ActingPaletteClass& other);
  // The same as a copy, in place (the stored classes of older files are
  // kept by value).
  ActingPaletteClass& operator=(const ActingPaletteClass& other);
  ~ActingPaletteClass() override;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;
  void* GetCompleteObject() override { return this; }

  ActingPaletteGroup* FindPaletteGroup(int32_t id) const;
  ActingPaletteGroup* FindPaletteGroupByName(const String& name) const;
  // The default group, else the first.
  ActingPaletteGroup* GetDefaultPaletteGroup() const;
  ActingPalette* AddPalette();
  void RemovePalette(int32_t id);
  void ClearPalettes();
  ActingPaletteGroup* AddPaletteGroup(const String& name);
  ActingPaletteGroup* AddDefaultPaletteGroup();
  // An empty name gives the first free "New Group N".
  ActingPaletteGroup* AddNamedPaletteGroup(const String& name);
  void CopyTo(ActingPaletteClass* destination, UID::Generator* guideGenerator, const Handle<PropertySet>& parent);
  DCArray<Ptr<ActingPalette>>& GetPalettes() { return mPalettePtrs; }
  DCArray<String>& GetAlternateNames() { return mAlternateNames; }
  // Deletes every status of every agent and kind; their controllers are
  // released, not stopped.
  static void DeleteAllStatus();

  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);
  static int MetaOperation_LoadDependentResources(void* object, MetaClassDescription* type,
                                                  MetaMemberDescription* member, void* userData);

  String mName = "please enter class name";
  DCArray<Ptr<ActingPalette>> mPalettePtrs;           // owned
  DCArray<Ptr<ActingPaletteGroup>> mPaletteGroupPtrs; // owned
  DCArray<String> mAlternateNames;
  int32_t mDefaultPaletteGroupID = -1;
  Flags mFlags;
  bool mInstantChange = false;
  int32_t mChosenPaletteGroupID = -1; // runtime only

private:
  void CopyListsFrom(const ActingPaletteClass& other);
  void DeleteGroups();
  void DeletePaletteAt(int32_t index);
};
