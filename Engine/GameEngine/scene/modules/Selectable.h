#pragma once
#include "core/Geometry.h"
#include "core/LinkedList.h"
#include "core/Pool.h"
#include "core/Ptr.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>

class Agent;
struct lua_State;
class Scene;
struct MetaClassDescription;

// The selectable module's object: a box in the frame of its agent's node
// (world rotation and position, no scale) that the cursor and scripts pick
// and triggers test. Every live selectable is on one global list, all the
// game-selectable ones before the others, so a game-only walk may stop at
// the first that is not. Object data of the agent's node under the empty
// Symbol; blocks of the "Selectable" pool. Main thread only.
class Selectable : public ListNode<Selectable, 0> {
public:
  static constexpr char kMetaTypeName[] = "class Selectable";
  static void InitMetaClassDescription(MetaClassDescription& d);

  static Pool& GetPool() { return DeclareClassPool<Selectable>("Selectable", 1024, 128); }
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }
  static void* operator new(size_t, void* place) { return place; }

  // Pushed at the head of the list.
  Selectable();
  // The values of the source, outside the list (its destruction unlinks
  // nothing).
  Selectable(const Selectable& other);
  Selectable& operator=(const Selectable&) = delete;
  ~Selectable();

  static const LinkedList<Selectable, 0>& GetList();

  // Stores the agent, binds the three keys and delivers their values.
  void SetAgent(const Ptr<Agent>& agent);
  void SetExtentsMin(const Vector3& v) { mBoundingBox.mMin = v; }
  void SetExtentsMax(const Vector3& v) { mBoundingBox.mMax = v; }
  // Moves the selectable to the head (true) or the tail (false) when the
  // value changes.
  void SetGameSelectable(bool selectable);

  // The selectable hit at a pixel of the game window's client area: the
  // highest-priority scene wins, then the nearest hit, then the earlier
  // entry. Game-only stops at the first entry not game-selectable; a scene
  // filter keeps only its agents. Null for none.
  static Selectable* PickAtScreenPos(int32_t x, int32_t y, bool gameOnly, Scene* filter);
  // Whether the ray through that pixel from the view camera of the agent's
  // scene hits the box; no hidden, scene or priority rule applies.
  bool IsHitAtScreenPos(int32_t x, int32_t y) const;

  // The hit parameter (0 .. 1 along start .. end) of a segment that starts
  // outside the box, 2 for a miss or a start inside (bounds included).
  static float SegmentHitParameter(const BoundingBox& box, const Vector3& start, const Vector3& end);

  // The agent's selectable (no creation), or null.
  static Selectable* GetForAgent(Agent* agent);
  Agent* GetAgent() const { return mpAgent.Get(); }

  BoundingBox mBoundingBox;
  Ptr<Agent> mpAgent;
  int32_t mSelectionOrder = 0; // reflected only
  bool mbGameSelectable = true;

private:
  bool mbListed = false;
};

// The selectable module: its dispatcher hook and its template.
class SelectableModule {
public:
  // Adds a bound selectable to an agent that descends from the template;
  // each call adds one. Every extent ends at least 0.001 wide.
  static void SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  // The template's four keys with their values, into an empty set.
  static void CreateModuleProps(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool CreateModuleProps();
  static constexpr const char* kTemplateName = "module_selectable.prop";
  // The box (as stored) of the agent named by the script value at index;
  // false without such an agent or a selectable (the script host's
  // selection-box hook).
  static bool GetAgentSelectionBox(lua_State* L, int index, BoundingBox& box);
};
