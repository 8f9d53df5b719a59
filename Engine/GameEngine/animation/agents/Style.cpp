/*
 * Gives Style its type description, one process-wide hook table, its slot keys and its life.
 * Adding a value, removing a controller and teardown each forward to the matching hook when one is
 * set, so a Style does nothing with values until the hooks are filled.
 */
#include "animation/agents/Style.h"

#include "animation/controller/PlaybackController.h"
#include "meta/MetaFunctionTable.h"
#include "scene/agent/Agent.h"

void Style::InitMetaClassDescription(MetaClassDescription& d) {
  static constexpr MetaClassFunctionTable kFunctions = MetaClassFunctions<Style>::Table();
  d.mpFunctions = &kFunctions;
}

StyleHooks& Style::Hooks() {
  static StyleHooks hooks;
  return hooks;
}

// slot must lie in 0..9; the key table is built once, on the first call.
const Symbol& Style::SlotKey(int slot) {
  static const Symbol kKeys[kSlotCount] = {"Style Idle",   "Style Idle2", "Style Idle3",  "Style Idle4",
                                           "Style Idle5",  "Style Guide", "Style Guide2", "Style Guide3",
                                           "Style Guide4", "Style Guide5"};
  return kKeys[slot];
}

Style::Style() = default;

Style::Style(const Style& other) : mpAgent(other.mpAgent), mpBaseIdleController(other.mpBaseIdleController) {
  for (int i = 0; i < kPairCount; ++i) mpStyleIdleControllers[i] = other.mpStyleIdleControllers[i];
  for (int i = 0; i < kPairCount; ++i) mpStyleGuideControllers[i] = other.mpStyleGuideControllers[i];
  for (int i = 0; i < kPairCount; ++i) mStyleGuideNames[i] = other.mStyleGuideNames[i];
}

Style::~Style() {
  // The hook runs before any member is destroyed, so it still sees the slots' controllers.
  if (const auto& teardown = Hooks().mTeardown) teardown(*this);
}

bool Style::AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
  const auto& add = Hooks().mAddAnimatedValue;
  // An empty hook answers false without being called.
  return add && add(*this, controller, value);
}

void Style::RemoveController(PlaybackController* controller) {
  if (const auto& remove = Hooks().mRemoveController) remove(*this, controller);
}
