#pragma once
// The after-effect trees' nodes as the test's own: each tree's root notes
// its pass as it renders ("29 main" when it draws into the back buffer);
// the producers below a root are the real nodes' business. The device's
// tree hooks are taken while the object lives; its end empties the queues.
#include "render/device/AfterEffects.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderHooks.h"
#include "render/device/RenderPassInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rendertest {

class FakeAfterEffectNodes {
public:
  FakeAfterEffectNodes() {
    RenderHooks& hooks = RenderDevice::Hooks();
    hooks.mCreateAfterEffectNode = [](RenderPassInfo& pass) -> void* { return new Node{pass.mPassId}; };
    hooks.mRenderAfterEffectNode = [this](void* node, bool toMain) {
      mRendered.push_back(std::to_string(static_cast<Node*>(node)->mPassId) + (toMain ? " main" : ""));
      return true;
    };
    hooks.mDestroyAfterEffectNode = [](void* node) { delete static_cast<Node*>(node); };
  }
  FakeAfterEffectNodes(const FakeAfterEffectNodes&) = delete;
  FakeAfterEffectNodes& operator=(const FakeAfterEffectNodes&) = delete;
  ~FakeAfterEffectNodes() {
    ClearAfterEffectQueues(); // no node of ours outlives the hooks
    RenderHooks& hooks = RenderDevice::Hooks();
    hooks.mCreateAfterEffectNode = nullptr;
    hooks.mRenderAfterEffectNode = nullptr;
    hooks.mDestroyAfterEffectNode = nullptr;
  }

  std::vector<std::string> mRendered;

private:
  struct Node {
    int32_t mPassId;
  };
};

} // namespace rendertest
