#include "animation/agents/Mover.h"

#include "animation/AnimationMixer.h"
#include "animation/controller/PlaybackController.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaFunctionTable.h"
#include "scene/agent/Agent.h"

#include <cstddef>

void Mover::InitMetaClassDescription(MetaClassDescription& d) {
  static constexpr MetaClassFunctionTable kFunctions = MetaClassFunctions<Mover>::Table();
  d.mpFunctions = &kFunctions;
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers,
                 {MetaMemberRow{"mpAgent", int32_t(offsetof(Mover, mpAgent)), GetMetaClassDescription<Ptr<PtrBase>>}});
}

LinkedList<Mover, 0>& Mover::GetList() {
  static LinkedList<Mover, 0> list;
  return list;
}

Mover::Mover() { GetList().PushBack(this); }

Mover::Mover(const Mover& other)
    : mFlags(other.mFlags),
      mpAgent(other.mpAgent),
      mBaseTransform(other.mBaseTransform),
      mAnimatedTransform(other.mAnimatedTransform),
      mControllers(other.mControllers) {
  GetList().PushBack(this);
}

Mover::~Mover() {
  while (!mControllers.empty()) {
    Ptr<PlaybackController> controller = *mControllers.begin();
    Release(*controller);
    mControllers.erase(mControllers.begin());
  }
  for (AnimationMixerBase*& mixer : mpMixers) {
    delete mixer;
    mixer = nullptr;
  }
  GetList().Remove(this);
  mpAgent.Clear();
}

void Mover::SetAgent(Agent* agent) { mpAgent = agent; }

void Mover::AddController(PlaybackController* controller, Animation*) {
  if (!controller || !mControllers.insert(Ptr<PlaybackController>(controller)).second) return;
  controller->mCompletionCallbacks.PushBack(new Method1<Mover, PlaybackController>(this, &Mover::OnControllerComplete));
}

void Mover::OnControllerComplete(PlaybackController& controller) {
  // Held here: erasing the set's entry may drop the last counted reference.
  Ptr<PlaybackController> keep(&controller);
  Release(controller);
  mControllers.erase(keep);
}

void Mover::Release(PlaybackController& controller) {
  for (AnimationMixerBase* mixer : mpMixers)
    if (mixer) mixer->RemoveController(&controller);
  // Every entry bound to this mover, the one being called included: the
  // callback walk has read its successor already.
  UnlinkCompletionCallbacks(controller, this);
}

void UnlinkCompletionCallbacks(PlaybackController& controller, const void* target) {
  CallbackList& callbacks = controller.mCompletionCallbacks;
  for (FunctionBase* f = callbacks.GetHead(); f;) {
    FunctionBase* next = f->mpNext;
    if (f->GetTarget() == target) {
      callbacks.Remove(f);
      if (!(f->mCallFlags & kCallbackNotOwnedByList)) delete f;
    }
    f = next;
  }
}
