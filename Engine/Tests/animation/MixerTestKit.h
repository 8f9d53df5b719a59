#pragma once
// The fixture of the mixer tests: the engine's types registered, the
// controllers' hooks installed, and playing root controllers made on
// demand and released after the test.
#include "animation/AnimationMixer.h"
#include "animation/PlaybackControllerSetup.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"

#include <gtest/gtest.h>
#include <vector>

namespace animtest {

class MixerTest : public ::testing::Test {
public:
  void SetUp() override {
    InitMainThread();
    RegisterEngineTypes();
    InstallPlaybackControllerHooks();
  }
  void TearDown() override {
    mControllers.clear();
    PlaybackController::PurgeUnreferenced();
  }
  // A playing root controller of that priority and contribution.
  PlaybackController* Controller(int priority, float contribution, float additiveMix = 1.0f) {
    Ptr<PlaybackController> c(new PlaybackController);
    c->SetLength(10.0f);
    c->Play();
    c->SetPriority(priority);
    c->SetContribution(contribution);
    c->SetAdditiveMix(additiveMix);
    mControllers.push_back(c);
    return c.Get();
  }
  std::vector<Ptr<PlaybackController>> mControllers;
};

// The values a mixer value plays, in its lists' order (none for a value
// that is not a mixer).
inline std::vector<AnimationValueInterfaceBase*> MixerValues(AnimationValueInterfaceBase* value) {
  std::vector<AnimationValueInterfaceBase*> out;
  AnimationMixerBase* mixer = value ? value->GetMixer() : nullptr;
  if (!mixer) return out;
  for (auto* list : {&mixer->mActiveValues, &mixer->mInactiveValues})
    for (AnimationMixerValueInfo* r = list->GetHead(); r; r = r->ListNode<AnimationMixerValueInfo, 0>::mpNext)
      out.push_back(r->mpValue);
  return out;
}

} // namespace animtest
