/*
 * Attaches a Style to each agent that has this module and ties the agent's property keys to idle
 * and guide transitions per slot. Key callbacks send changes to ProcessIdleVal, which turns a
 * value either into a direct anim/chore transition or into a palette-class transition in the
 * slot's guide. With persistent behavior, slot callbacks are registered once at setup; otherwise
 * they come and go as chores add and remove controllers through AddAnimatedValue and
 * RemoveController. Manual control stops SetStyleIdlesOn from writing the on key. A looping base
 * idle plays at a very low priority while the idles are on.
 */
#include "chore/acting/StyleModule.h"

#include "animation/AnimationTypes.h"
#include "animation/agents/AnimationManager.h"
#include "animation/agents/Style.h"
#include "animation/controller/PlaybackController.h"
#include "animation/values/AnimatedValue.h"
#include "app/GameEngine.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/acting/ActingCommand.h"
#include "chore/acting/PaletteClassStatus.h"
#include "chore/acting/StyleGuide.h"
#include "core/ConsolePrint.h"
#include "core/runtime/Callbacks.h"
#include "meta/propertyset/PropertySet.h"
#include "scene/AgentModules.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

// Read at setup and in each callback, so changing it after agents exist leaves their earlier
// wiring as it was.
bool StyleModule::sbUsePersistentBehavior = false;
bool StyleModule::sbManualControl = false;

ActingHooks& GetActingHooks() {
  static ActingHooks sHooks;
  return sHooks;
}

// Gives -1, meaning outside any dialog, when no hook is installed.
int32_t CurrentActingDialogID() {
  const auto& current = GetActingHooks().mCurrentDialogID;
  return current ? current() : -1;
}

namespace {

using StatusPtr = Ptr<ActingPaletteClass::PaletteClassStatus>;

constexpr int kStyleBasePriority = -999;

// The slot's keys: the shell's first five keys are the idle keys, the next
// five the guide keys.
Symbol StyleIdleKey(int slot) { return Style::SlotKey(slot - 1); }
// Slots are 1-based. With five slots, idle slot 1 uses shell key 0, and guide slot 3 uses shell
// key 7.
Symbol StyleGuideKey(int slot) { return Style::SlotKey(StyleModule::kSlotCount + slot - 1); }
Symbol StyleUserIdleKey(int slot) {
  // Indexed by slot - 1, so only slots 1 to 5 are valid.
  static const Symbol kKeys[] = {"User Idle 1", "User Idle 2", "User Idle 3", "User Idle 4", "User Idle 5"};
  return kKeys[slot - 1];
}
const Symbol kStyleIdlesOnKey("Style Idles On");

Ptr<PlaybackController>& StyleIdleController(Style& style, int slot) { return style.mpStyleIdleControllers[slot - 1]; }
Ptr<PlaybackController>& StyleGuideController(Style& style, int slot) {
  return style.mpStyleGuideControllers[slot - 1];
}

PropertySet* StyleProps(const Style& style) {
  Agent* agent = style.mpAgent.Get();
  return agent ? agent->GetAgentProps().GetObject() : nullptr;
}
Handle<PropertySet> StylePropsHandle(const Style& style) {
  Agent* agent = style.mpAgent.Get();
  return agent ? agent->GetAgentProps() : Handle<PropertySet>();
}
String StyleAgentName(const Style& style) { return style.mpAgent ? style.mpAgent->GetName() : String(); }

// The preference overrides the caller's fallback. Start passes 0.5 and stop passes 1.5, so without
// the preference the fade-out is three times longer.
float StyleBaseIdleTime(float fallback) {
  float value = fallback;
  if (PropertySet* prefs = GameEngine::GetPreferenceSet())
    prefs->GetKeyValue<float>(Symbol("Style Base Idle Transition Time"), value, 1);
  return value;
}

// A key callback of a Style: the function, the style and the slot it
// serves. Removing one finds it by all three.
template <class T>
class StyleKeyCallback : public FunctionBase {
public:
  using Fn = void (*)(Style& style, int slot, const T& value);
  StyleKeyCallback(Style* style, int slot, Fn fn) : mpStyle(style), mSlot(slot), mpFn(fn) {}

  // Each instantiation allocates from the callback pool for its own size.
  static void* operator new(size_t n) { return PoolOperatorNew(CallbackPool<sizeof(StyleKeyCallback)>(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(CallbackPool<sizeof(StyleKeyCallback)>(), p); }

  void* GetTarget() override { return mpStyle; }
  // Removal builds a temporary callback with the same three fields, and this is how it matches the
  // registered one. Callbacks that differ only in slot therefore count as distinct.
  bool Equals(const FunctionBase& other) const override {
    auto* same = dynamic_cast<const StyleKeyCallback*>(&other);
    return same && same->mpStyle == mpStyle && same->mSlot == mSlot && same->mpFn == mpFn;
  }
  MetaClassDescription* GetValueDescription() override { return GetMetaClassDescription<T>(); }
  void Call(void* value, MetaClassDescription* description) override {
    // A null value or a value of another type is ignored.
    if (value && Accepts(description, GetValueDescription())) mpFn(*mpStyle, mSlot, *static_cast<T*>(value));
  }

private:
  Style* mpStyle;
  int mSlot;
  Fn mpFn;
};

// The on key is registered with slot 0, which this handler ignores.
void OnIdlesOnKey(Style& style, int, const bool& on) { StyleModule::OnStyleIdlesOnChanged(style, on); }
void OnIdleKey(Style& style, int slot, const String& value) { StyleModule::OnStyleIdleChanged(style, slot, value); }
void OnGuideKey(Style& style, int slot, const String& name) { StyleModule::OnStyleGuideChanged(style, slot, name); }
// A change to any user idle refreshes every slot.
void OnUserIdleKey(Style& style, int, const String&) { StyleModule::OnUserIdleChanged(style); }

// Add and remove must pass the same style, slot and function so that Equals finds the registered
// callback.
void AddIdleCallback(Style& style, PropertySet& props, int slot) {
  props.AddKeyCallback(StyleIdleKey(slot), new StyleKeyCallback<String>(&style, slot, &OnIdleKey));
}
void RemoveIdleCallback(Style& style, PropertySet& props, int slot) {
  props.RemoveKeyCallback(StyleIdleKey(slot), StyleKeyCallback<String>(&style, slot, &OnIdleKey));
}
void AddGuideCallback(Style& style, PropertySet& props, int slot) {
  props.AddKeyCallback(StyleGuideKey(slot), new StyleKeyCallback<String>(&style, slot, &OnGuideKey));
}
void RemoveGuideCallback(Style& style, PropertySet& props, int slot) {
  props.RemoveKeyCallback(StyleGuideKey(slot), StyleKeyCallback<String>(&style, slot, &OnGuideKey));
}

// A new looping controller at the base priority that plays the base idle,
// or null when it names nothing that loads.
Ptr<PlaybackController> PlayStyleBaseIdle(Agent& agent, const AnimOrChore& base, float fade) {
  Ptr<PlaybackController> controller;
  // An animation wins when both an animation and a chore are set. The chore path maps three
  // spellings of the default actor name to this agent.
  if (Animation* animation = base.mhAnim.IsEmpty() ? nullptr : base.mhAnim.GetObject()) {
    AnimationManager* manager = agent.GetNode()->GetAnimationManager(Symbol(), true);
    manager->mpAgent = &agent;
    controller = new PlaybackController;
    controller->SetLength(animation->mLength);
    controller->SetPriority(kStyleBasePriority);
    manager->ApplyAnimation(controller, Ptr<Animation>(animation), -1);
    controller->SetName(Symbol(base.mhAnim.GetObjectName()));
  } else if (Chore* chore = base.mhChore.IsEmpty() ? nullptr : base.mhChore.GetObject()) {
    Map<String, String> remap;
    for (const char* name : {"default", "Default", "DEFAULT"}) remap[String(name)] = agent.GetName();
    controller = new PlaybackController;
    chore->CreateInstance(kStyleBasePriority, &remap, controller);
  } else {
    // Nothing loads, so nothing plays and null is returned.
    return controller;
  }
  // Fades in over the given time and loops until it is faded out.
  controller->Play();
  controller->FadeIn(fade, 0);
  controller->SetFlag(PlaybackController::kLooping);
  return controller;
}

// Whether the slot's current status leaves the slot to the module: none,
// or one asked for outside any dialog.
bool StyleSlotIsOwnedByNoDialog(const Style& style, int slot) {
  StatusPtr status;
  ActingPaletteClass::FindCurrentStatus(slot, StyleAgentName(style), status);
  return !status || status->mDialogID == -1;
}

} // namespace

void StyleModule::ResetModesForTest() {
  sbUsePersistentBehavior = false;
  sbManualControl = false;
}

void StyleModule::SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  // Each added callback holds the Style raw; the node takes the Style, and Teardown drops every
  // callback aimed at it.
  if (!agent || !AgentModules::HasModule(*agent, moduleTemplate)) return;
  Node* node = agent->GetNode();
  if (!node) return;
  auto* style = new Style;
  style->mpAgent = agent;
  if (PropertySet* props = agent->GetAgentProps().GetObject()) {
    // The on-key callback is always added; slot callbacks are added here only in persistent mode.
    props->AddKeyCallback(kStyleIdlesOnKey, new StyleKeyCallback<bool>(style, 0, &OnIdlesOnKey));
    if (sbUsePersistentBehavior) {
      for (int slot = 1; slot <= kSlotCount; ++slot) {
        AddIdleCallback(*style, *props, slot);
        AddGuideCallback(*style, *props, slot);
        props->AddKeyCallback(StyleUserIdleKey(slot), new StyleKeyCallback<String>(style, slot, &OnUserIdleKey));
      }
    }
  }
  node->AddStyle(style, Symbol());
}

// Does nothing when the slot has no guide name or the on key is false. A value that is itself the
// name of a key is replaced by that key's string.
void StyleModule::ProcessIdleVal(Style& style, int slot, const String& guideName, const String& value, bool refresh) {
  if (guideName.empty()) return;
  PropertySet* props = StyleProps(style);
  if (!props) return;
  bool on = false;
  props->GetKeyValue<bool>(kStyleIdlesOnKey, on, 1);
  if (!on) return;
  String resolved = value;
  String indirect;
  if (!value.empty() && props->GetKeyValue<String>(Symbol(value), indirect, 1)) resolved = indirect;
  const String agentName = StyleAgentName(style);

  const String extension = resolved.Extension();
  // A value ending in chore or anm plays that resource directly. A name that fails the inside
  // check still transitions, with an empty resource.
  if (extension.EqualsNoCase("chore") || extension.EqualsNoCase("anm")) {
    AnimOrChore resource;
    if (IsActingResourceNameInside(resolved)) resource.SetByName(resolved);
    ActingPaletteClass::TransitionToAnimOrChore(slot, agentName, resource, refresh, CurrentActingDialogID());
    return;
  }

  // Otherwise the slot's guide name plus ".style" is loaded, and the value is read as a mood with
  // an optional group in parentheses.
  const String fullName = guideName + ".style";
  Handle<StyleGuide> guide;
  if (IsActingResourceNameInside(fullName)) guide = Handle<StyleGuide>(fullName);
  StyleGuide* loaded = guide.IsEmpty() ? nullptr : guide.GetObject();
  if (!loaded) {
    ConsolePrint(0, "Style::ProcessIdleVal Error, unable to open style guide: " + fullName + "\n");
    return;
  }
  const HandleLock<StyleGuide> lock(guide.GetHandleObjectInfo());
  String mood = resolved;
  String groupName;
  // For example, "Happy (Excited)" gives group "Excited" and mood "Happy". Every parenthesized
  // part is cut from the mood, but only the first names the group.
  const size_t open = mood.find('('), close = mood.find(')');
  if (open != String::npos && close != String::npos) {
    if (close > open) groupName = mood.substr(open + 1, close - open - 1);
    for (size_t from = mood.find('('); from != String::npos; from = mood.find('(')) {
      const size_t to = mood.find(')', from);
      if (to == String::npos) break;
      mood = mood.substr(0, from) + mood.substr(to + 1);
    }
    mood.TrimWhitespace();
  }
  // An unknown mood sends a null class. A missing group warns but still transitions with group -1.
  ActingPaletteClass* paletteClass = loaded->FindPaletteClass(mood);
  int32_t groupID = -1;
  if (paletteClass && !groupName.empty()) {
    if (ActingPaletteGroup* group = paletteClass->FindPaletteGroupByName(groupName)) groupID = group->miUniqueID;
    else ConsolePrint(0, "Warning, unable to find group: " + groupName + " during mood transition\n");
  }
  ActingPaletteClass::TransitionToPaletteClass(slot, agentName, guide, Ptr<ActingPaletteClass>(paletteClass), refresh,
                                               groupID, CurrentActingDialogID());
}

// Replays every slot from the current key values, with refresh forced.
void StyleModule::RefreshIdles(Style& style) {
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    String value;
    if (PropertySet* props = StyleProps(style)) props->GetKeyValue<String>(StyleIdleKey(slot), value, 1);
    ProcessIdleVal(style, slot, style.mStyleGuideNames[slot - 1], value, true);
  }
}

// Turning the idles on refreshes the slots only in persistent mode; otherwise slot values take
// effect through their callbacks. Turning them off always fades the base idle.
void StyleModule::OnStyleIdlesOnChanged(Style& style, bool on) {
  if (on) {
    if (sbUsePersistentBehavior) RefreshIdles(style);
    StartBaseIdle(style);
    return;
  }
  if (sbUsePersistentBehavior)
    for (int slot = 1; slot <= kSlotCount; ++slot) StopStyleIdle(style, slot);
  StopBaseIdle(style);
}

void StyleModule::OnStyleIdleChanged(Style& style, int slot, const String& value) {
  ProcessIdleVal(style, slot, style.mStyleGuideNames[slot - 1], value, false);
}

void StyleModule::OnStyleGuideChanged(Style& style, int slot, const String& name) {
  // A repeated name is ignored. Without persistent mode, the new name applies only from the next
  // idle change.
  if (name == style.mStyleGuideNames[slot - 1]) return;
  style.mStyleGuideNames[slot - 1] = name;
  if (sbUsePersistentBehavior) RefreshIdles(style);
}

void StyleModule::OnUserIdleChanged(Style& style) { RefreshIdles(style); }

// Transitions to no guide and no class, with refresh forced and outside any dialog.
void StyleModule::StopStyleIdle(Style& style, int slot) {
  ActingPaletteClass::TransitionToPaletteClass(slot, StyleAgentName(style), Handle<StyleGuide>(),
                                               Ptr<ActingPaletteClass>(), true, -1, -1);
}

void StyleModule::SetStyleIdlesOn(const Handle<PropertySet>& agentProps, bool on) {
  if (sbManualControl) return;
  if (PropertySet* props = agentProps.IsEmpty() ? nullptr : agentProps.GetObject())
    props->SetKeyValue(kStyleIdlesOnKey, &on, true);
}

// Reads the "Style Base Idle" key. The stored controller is replaced only when something actually
// started.
void StyleModule::StartBaseIdle(Style& style) {
  Agent* agent = style.mpAgent.Get();
  PropertySet* props = StyleProps(style);
  if (!agent || !props || !agent->GetNode()) return;
  AnimOrChore base;
  props->GetKeyValue<AnimOrChore>(Symbol("Style Base Idle"), base, 1);
  Ptr<PlaybackController> controller = PlayStyleBaseIdle(*agent, base, StyleBaseIdleTime(0.5f));
  if (controller) style.mpBaseIdleController = controller;
}

// The pointer is cleared before the fade, so a second stop does nothing while the old controller
// fades out.
void StyleModule::StopBaseIdle(Style& style) {
  if (!style.mpBaseIdleController) return;
  Ptr<PlaybackController> controller = style.mpBaseIdleController;
  style.mpBaseIdleController = nullptr;
  controller->FadeOut(StyleBaseIdleTime(1.5f), 0);
}

// Matches the value's name against the idle keys, then the guide keys. With five slots, iteration
// 7 is guide slot 2. The first controller claims a slot and a second one is refused with false.
// Values that name no slot key are accepted.
bool StyleModule::AddAnimatedValue(Style& style, PlaybackController* controller, AnimationValueInterfaceBase* value) {
  if (!value) return true;
  const Symbol name = value->mName;
  PropertySet* props = StyleProps(style);
  for (int slot = 1; slot <= kSlotCount * 2; ++slot) {
    const bool idle = slot <= kSlotCount;
    const int n = idle ? slot : slot - kSlotCount;
    const Symbol key = idle ? StyleIdleKey(n) : StyleGuideKey(n);
    if (name != key) continue;
    Ptr<PlaybackController>& held = idle ? StyleIdleController(style, n) : StyleGuideController(style, n);
    if (held) {
      ConsolePrint(2, String("Style::AddAnimatedValue Warning, > 1 chore with style ") + (idle ? "idle" : "guide") +
                          " animation attempted to play on agent: " + StyleAgentName(style) + "\n");
      return false;
    }
    held = controller;
    // The key is created if missing, so the callback below has a key to watch.
    if (props && !props->ExistKey(key, true)) props->CreateKey(key, GetMetaClassDescription<String>());
    if (idle) SetStyleIdlesOn(StylePropsHandle(style), true);
    if (props && !sbUsePersistentBehavior) {
      if (idle) AddIdleCallback(style, *props, n);
      else AddGuideCallback(style, *props, n);
    }
    return true;
  }
  return true;
}

// Frees every idle and guide slot this controller holds. Idle keys are cleared and the idles
// turned off only when the slot's status is absent or outside any dialog, so an idle driven by a
// dialog outlives the chore.
void StyleModule::RemoveController(Style& style, PlaybackController* controller) {
  if (!controller) return;
  const Handle<PropertySet> handle = StylePropsHandle(style);
  PropertySet* props = StyleProps(style);
  const String empty;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    if (StyleIdleController(style, slot).Get() == controller) {
      if (props && !sbUsePersistentBehavior) RemoveIdleCallback(style, *props, slot);
      StatusPtr status;
      ActingPaletteClass::FindCurrentStatus(slot, StyleAgentName(style), status);
      if (!status || status->mDialogID == -1) {
        SetStyleIdlesOn(handle, false);
        if (props && !sbUsePersistentBehavior) props->SetKeyValue(StyleIdleKey(slot), &empty, true);
        // Only an existing status needs a stop transition.
        if (status && !sbUsePersistentBehavior) StopStyleIdle(style, slot);
      }
      StyleIdleController(style, slot) = nullptr;
    }
    if (StyleGuideController(style, slot).Get() == controller) {
      if (props && !sbUsePersistentBehavior) {
        RemoveGuideCallback(style, *props, slot);
        props->SetKeyValue(StyleGuideKey(slot), &empty, true);
        if (StyleSlotIsOwnedByNoDialog(style, slot)) props->SetKeyValue(StyleGuideKey(slot), &empty, true);
      }
      StyleGuideController(style, slot) = nullptr;
    }
  }
}

void StyleModule::Teardown(Style& style) {
  // Each held controller is copied by value, so it stays alive while RemoveController clears its
  // slot.
  for (Ptr<PlaybackController>* slots : {style.mpStyleIdleControllers, style.mpStyleGuideControllers})
    for (int i = 0; i < kSlotCount; ++i)
      if (Ptr<PlaybackController> held = slots[i]) RemoveController(style, held.Get());
  // Every callback of this style goes, also those a chore registered
  // before persistent mode was turned on.
  if (PropertySet* props = StyleProps(style)) props->RemoveAllCallbacks(&style);
}

// Wires the module into Style and into the agent module table, then fetches the palette-class
// monitor through its Get.
void InstallActingHooks() {
  StyleHooks& hooks = Style::Hooks();
  hooks.mAddAnimatedValue = &StyleModule::AddAnimatedValue;
  hooks.mRemoveController = &StyleModule::RemoveController;
  hooks.mTeardown = &StyleModule::Teardown;
  AgentModules::RegisterHook(AgentModules::eRowStyle, &StyleModule::SetupAgent);
  ActingPaletteClass::PaletteClassMonitor::Get();
}
