#pragma once
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <vector>

class Agent;
class Selectable;
struct MetaClassDescription;

// The trigger module's object: each frame it tests its agent's selectable
// box against the boxes of the other selectables of its scene (or of its
// one target agent) and calls a script function once when one enters and
// once when one leaves. Every live trigger is on one global list in
// creation order. Object data of the agent's node under the empty Symbol.
// Main thread only.
class Trigger : public ListNode<Trigger, 0> {
public:
  static constexpr char kMetaTypeName[] = "class Trigger";
  static void InitMetaClassDescription(MetaClassDescription& d);

  // Appended to the list.
  Trigger();
  // The values of the source (its selectables inside too), outside the
  // list (its destruction unlinks nothing).
  Trigger(const Trigger& other);
  Trigger& operator=(const Trigger&) = delete;
  ~Trigger();

  static const LinkedList<Trigger, 0>& GetList();

  // Stores the agent, binds the four keys and delivers their values.
  void SetAgent(const Ptr<Agent>& agent);
  void SetEnteredCallback(const String& name) { mEnteredCallback = name; }
  void SetExitedCallback(const String& name) { mExitedCallback = name; }
  void SetTargetName(const String& name) { mTargetName = name; }
  void SetEnabled(bool enabled) { mbEnabled = enabled; }

  // The frame step: every enabled trigger tests its candidates.
  static void UpdateAll();
  // An agent about to be deleted: its selectable leaves the set of
  // selectables inside every trigger but the agent's own; nothing is called.
  static void ForgetAgent(Agent* agent);
  // A selectable going away leaves every trigger's set; nothing is called.
  static void ForgetSelectable(Selectable* selectable);
  // Closing every scene: each trigger forgets the selectables inside it,
  // calling nothing.
  static void ClearAllInside();

  // One enter-or-exit test of another selectable against own.
  void TestSelectable(Selectable* own, Selectable* other);
  void FireCallback(Selectable* other, bool entered);
  bool IsInside(const Selectable* selectable) const;

  Ptr<Agent> mpAgent;
  std::vector<Selectable*> mSelectablesInside; // identities only, in order of entry
  String mEnteredCallback;
  String mExitedCallback;
  String mTargetName;
  bool mbEnabled = true;

private:
  // The test with the trigger's placement given; true when it called back.
  bool Test(Selectable* own, const Transform& ownWorld, Selectable* other);
  bool mbListed = false;
};

// The trigger module: its dispatcher hook and its template.
class TriggerModule {
public:
  // Adds a bound trigger to an agent that descends from the template; each
  // call adds one.
  static void SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  // The template's eight keys with their values, into an empty set; its
  // parent is the selectable template.
  static void CreateModuleProps(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool CreateModuleProps();
  static constexpr const char* kTemplateName = "module_trigger.prop";
};
