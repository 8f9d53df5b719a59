#pragma once
// The path-to module: an agent's walking settings, each member following
// its property key (whether it may path, how far one walk may go, its
// stand-off radius and use direction, the distance walked so far). Object
// data of the agent's node under the empty Symbol.
#include "core/Ptr.h"
#include "core/Vector.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

class Agent;
struct MetaClassDescription;

class PathTo {
public:
  static constexpr char kMetaTypeName[] = "class PathTo";
  static constexpr const char* kTemplateName = "module_path_to.prop";
  static void InitMetaClassDescription(MetaClassDescription& d);

  PathTo() = default;
  // Shares the agent reference and copies the values; no key callbacks.
  PathTo(const PathTo& other) = default;
  PathTo& operator=(const PathTo&) = delete;
  ~PathTo();

  static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  static void CreateModuleProps(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool CreateModuleProps();
  // The agent's module, or null.
  static PathTo* FromAgent(Agent* agent);
  void SetAgent(const Ptr<Agent>& agent);

  Ptr<Agent> mpAgent;
  bool mEnablePathing = true;
  float mDistanceTraveled = 0.0f;
  float mMaxPathLength = 1000.0f;
  float mRadius = 0.0f;
  Vector3 mUseDir;

private:
  void OnEnablePathing(const bool& v) { mEnablePathing = v; }
  void OnDistanceTraveled(const float& v) { mDistanceTraveled = v; }
  void OnMaxPathLength(const float& v) { mMaxPathLength = v; }
  void OnWalkRadius(const float& v) { mRadius = v; }
  void OnUseDirection(const Vector3& v) { mUseDir = v; }
};
