#pragma once
// A node of an after-effect tree: one pass of the pass table and, as its
// children, the passes that produce its inputs. Built each frame from the
// queues, rendered producers first (a producer whose output was already
// drawn this frame, for another tree, is not drawn again) and destroyed at
// the end of the frame. Main thread only.
#include "render/device/RenderPassInfo.h"

#include <vector>

class AfterEffectNode {
public:
  // Deeper than the effect count a producer chain can only be a loop.
  static constexpr int kMaxDepth = 71;

  explicit AfterEffectNode(RenderPassInfo* effect) : mpEffect(effect) {}
  AfterEffectNode(const AfterEffectNode&) = delete;
  AfterEffectNode& operator=(const AfterEffectNode&) = delete;
  ~AfterEffectNode();

  // The producers of the inputs the scene stages do not draw, recursively;
  // false when an input has no producer or the chain is too deep.
  bool Build() { return Build(0); }
  // Draws the subtree; the final pass of this node goes to the back buffer
  // when toScreen is set. False when a producer fails.
  bool Render(bool toScreen);
  bool WritesTarget0() const { return mpEffect && mpEffect->mbWritesMainTarget; }

  RenderPassInfo* mpEffect = nullptr;
  std::vector<AfterEffectNode*> mChildren;

private:
  bool Build(int depth);
};

// The device's tree hooks make, render and destroy these nodes.
void InstallAfterEffectNodeHooks();
