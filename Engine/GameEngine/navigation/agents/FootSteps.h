#pragma once
// The footsteps module: watches named foot nodes of an agent and plays the
// next sound of a list, in a fixed cycle, whenever a foot comes down (its
// height in the agent's frame drops below the lower threshold after rising
// above the upper one). With a walk animator, steps count only while the
// forward walk animation plays at nearly full contribution. Object data of
// the agent's node under the empty Symbol; a per-frame object.
#include "core/DCArray.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"
#include "sound/SoundData.h"

#include <cstdint>

class Agent;
class Node;
struct MetaClassDescription;

class FootSteps : public Periodic {
public:
  static constexpr char kMetaTypeName[] = "class FootSteps";
  static constexpr const char* kTemplateName = "module_footsteps.prop";
  static void InitMetaClassDescription(MetaClassDescription& d);

  struct FootStepMonitor {
    static constexpr char kMetaTypeName[] = "class FootSteps::FootStepMonitor";
    static void InitMetaClassDescription(MetaClassDescription& d);
    void SetFootNode(Node* node);
    // Whether the foot came down this frame.
    bool Update();
    // Whether the agent's feet are watched this frame (time runs and the
    // walk animator, when used, walks at nearly full weight), with the
    // agent's world placement; the same for every foot of the agent.
    static bool Watching(Agent* agent, Transform& root);
    // The height test of a watched foot against the agent's placement.
    bool Test(const Transform& root);

    Ptr<Node> mpFootNode;
    Ptr<Agent> mpAgent;
    float mMinHeight = 0.05f;
    float mMaxHeight = 0.075f;
    bool mbFootDown = false;
  };

  FootSteps() = default;
  FootSteps(const FootSteps&) = delete;
  FootSteps& operator=(const FootSteps&) = delete;
  ~FootSteps() override;

  static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  // The template's keys with the module's construction values.
  static void CreateModuleProps(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool CreateModuleProps();
  void SetAgent(const Ptr<Agent>& agent);
  void SetSoundFiles(const DCArray<Handle<SoundData>>& sounds);
  void SetPreload(const bool& preload);
  void SetFootNodes(const DCArray<String>& names);
  void RestartSoundOrder();
  void Update();
  void PlayStep();
  void PeriodicCall() override { Update(); }

  Ptr<Agent> mpAgent;
  bool mbPreload = false;
  int32_t mNextSound = 0;
  float mVolume = 0.5f;
  float mMinHeight = 0.05f;
  float mMaxHeight = 0.075f;
  DCArray<int> mSoundOrder;
  DCArray<String> mFootNodeNames;
  DCArray<Handle<SoundData>> mSounds;
  DCArray<FootStepMonitor> mMonitors;

private:
  void OnVolume(const float& v) { mVolume = v; }
  void OnMinHeight(const float& v);
  void OnMaxHeight(const float& v);
  // The key is read by each monitor every frame.
  void OnUseWalkAnimator(const bool&) {}
  void ReleaseMonitors();
};
