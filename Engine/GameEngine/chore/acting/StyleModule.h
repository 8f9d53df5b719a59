#pragma once
// The style module: an agent whose properties descend from
// "module_style.prop" shows "style idles", background acting chosen by up
// to five pairs of a style guide name ("Style Guide", "Style Guide2" ...)
// and a style idle value ("Style Idle", "Style Idle2" ...), switched by
// "Style Idles On", over a looping base idle ("Style Base Idle"). Each value
// becomes a request to the palette runtime (ActingPaletteClass). The
// agent's Style object (animation/agents/Style.h) holds the state; its
// hooks reach the behaviour here. Main thread only.
#include "core/Ptr.h"
#include "core/String.h"
#include "resource/Handle.h"

#include <cstdint>
#include <functional>

class Agent;
class AnimationValueInterfaceBase;
class PlaybackController;
class PropertySet;
class Style;

// The acting runtime's calls into the layers above it, filled at start-up;
// an empty slot answers -1 or nothing.
struct ActingHooks {
  // The older dialog manager's current dialog id: its current id when set,
  // else the id of its one running dialog, else -1.
  std::function<int32_t()> mCurrentDialogID;
  // The game's name (as scripts set it with GameSetName); empty answers
  // no name.
  std::function<const char*()> mGameName;
};
ActingHooks& GetActingHooks();
int32_t CurrentActingDialogID();

class StyleModule {
public:
  static constexpr int kSlotCount = 5;

  // Persistent mode: the key callbacks are registered once, at attach,
  // and a guide or user-idle change refreshes every slot. Manual control:
  // nothing but scripts sets "Style Idles On". Both start off; scripts
  // only turn persistent mode on.
  static bool sbUsePersistentBehavior;
  static bool sbManualControl;
  static void ResetModesForTest();

  // The agent-module dispatcher's row: attaches a Style to an agent that
  // descends from the module template.
  static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  // One slot's value (1 to 5) as a request to the palette runtime.
  static void ProcessIdleVal(Style& style, int slot, const String& guideName, const String& value, bool refresh);
  static void RefreshIdles(Style& style);
  // A chore's keyframed slot key; false only when the slot is taken.
  static bool AddAnimatedValue(Style& style, PlaybackController* controller, AnimationValueInterfaceBase* value);
  static void RemoveController(Style& style, PlaybackController* controller);
  // Sets "Style Idles On" unless manual control is on.
  static void SetStyleIdlesOn(const Handle<PropertySet>& agentProps, bool on);
  static void StartBaseIdle(Style& style);
  static void StopBaseIdle(Style& style);
  static void StopStyleIdle(Style& style, int slot);
  // The clean-up before the Style goes.
  static void Teardown(Style& style);

  // Key callbacks.
  static void OnStyleIdlesOnChanged(Style& style, bool on);
  static void OnStyleIdleChanged(Style& style, int slot, const String& value);
  static void OnStyleGuideChanged(Style& style, int slot, const String& name);
  static void OnUserIdleChanged(Style& style);
};

// Fills the Style hooks and the module row and makes the per-frame
// monitor. Called once at start-up.
void InstallActingHooks();
