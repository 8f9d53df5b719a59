/*
 * Routes the values of each applied animation and its name variants to one agent's skeleton,
 * mover, mesh, style and property mixers, chosen by value kind and by the targets asked for. Every
 * manager is registered in a static list that UpdateAll walks; Update then refreshes the skeleton
 * pose, texture animation and animated property keys. Property values are kept as one record per
 * key, in one set for runtime and one for transient properties, and each record owns a mixer and a
 * setter. A completion callback pushed onto each controller undoes its routing, and
 * RemoveAllAnimations drives those callbacks by stopping and killing controllers.
 */
#include "animation/agents/AnimationManager.h"

#include "animation/AnimationMixer.h"
#include "animation/AnimationTypes.h"
#include "animation/SkeletonInstance.h"
#include "animation/agents/Mover.h"
#include "animation/agents/Style.h"
#include "animation/controller/PlaybackController.h"
#include "animation/values/AnimatedValue.h"
#include "core/ConsoleHook.h"
#include "core/TempBuffer.h"
#include "core/runtime/Callbacks.h"
#include "core/runtime/ComputedValue.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaFunctionTable.h"
#include "meta/MetaOperation.h"
#include "meta/propertyset/PropertySet.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "resource/Handle.h"
#include "resource/HandleObjectInfo.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <cstddef>

namespace {

// The value kinds the routing reads.
constexpr int kKindAgentNode = 4;
constexpr int kKindProperty = 5;
constexpr int kKindMeshFirst = 16;
constexpr int kKindMeshLast = 31;
constexpr int kKindVertexFirst = 64;
// The vertex range includes both bounds, as the mesh range does.
constexpr int kKindVertexLast = 96;

// A stall of RemoveAllAnimations: this many passes without progress end it.
constexpr int kRemovePassLimit = 11;

using CompletionCallback = Method1<AnimationManager, PlaybackController, Ptr<AnimationManager>>;

Pool& PropertyValuePool() {
  // The pool for the record's size is looked up once and kept for every later allocation and free.
  static Pool* const pool = Pool::FindForSize(sizeof(AnimatedPropertyValue));
  return *pool;
}

bool Equal(MetaClassDescription* type, void* a, const void* b) {
  EquivalenceRecord record;
  record.mpOther = b;
  // The equivalence operation writes its answer into record.mbEqual.
  PerformMetaOperation(a, type, nullptr, eMetaOperation_Equivalence, &record);
  return record.mbEqual;
}

} // namespace

// ------------------------------------------------------------ records

AnimatedPropertyValue::~AnimatedPropertyValue() {
  // Each record owns its setter and its mixer.
  delete mpSetter;
  mpSetter = nullptr;
  delete mpMixer;
  mpMixer = nullptr;
}

void* AnimatedPropertyValue::operator new(size_t n) { return PropertyValuePool().Alloc(n, "AnimatedPropertyValue"); }

void AnimatedPropertyValue::operator delete(void* p) {
  // A null pointer is ignored rather than handed to the pool.
  if (p) PropertyValuePool().Free(p);
}

// ------------------------------------------------------------ the manager

void AnimationManager::InitMetaClassDescription(MetaClassDescription& d) {
  static constexpr MetaClassFunctionTable kFunctions = MetaClassFunctions<AnimationManager>::Table();
  d.mpFunctions = &kFunctions;
  // mpAgent is described as a Ptr<PtrBase> at its offset.
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(
      d, sMembers,
      {MetaMemberRow{"mpAgent", int32_t(offsetof(AnimationManager, mpAgent)), GetMetaClassDescription<Ptr<PtrBase>>},
       META_MEMBER(AnimationManager, mpControllers)});
}

LinkedList<AnimationManager, 0>& AnimationManager::GetList() {
  static LinkedList<AnimationManager, 0> list;
  return list;
}

// A manager joins the static list on construction and leaves it first in the destructor, so
// UpdateAll never reaches one that is being torn down.
AnimationManager::AnimationManager() { GetList().PushBack(this); }

AnimationManager::~AnimationManager() {
  GetList().Remove(this);
  // Animations are removed before the records are deleted, because completion callbacks still
  // reach the records' mixers.
  RemoveAllAnimations();
  DeleteRecords(mRuntimePropertyValues);
  DeleteRecords(mTransientPropertyValues);
  mpControllers.clear();
  mAnimationPrefixes.clear();
  mpAgent.Clear();
}

void AnimationManager::DeleteRecords(PropertyValues& values) {
  while (!values.empty()) {
    AnimatedPropertyValue& record = *values.begin();
    // Each record is erased before it is deleted, so the set never holds a freed record.
    values.erase(values.begin());
    delete &record;
  }
}

void AnimationManager::ApplyAnimation(Ptr<PlaybackController> controller, Ptr<Animation> animation, int targets) {
  Agent* agent = mpAgent.Get();
  if (!controller || !animation || !agent) return;
  // A controller without a scene takes the agent's scene.
  if (!controller->GetScene()) controller->SetScene(agent->GetScene());

  Set<Ptr<Animation>> animations;
  AddAnimationVariants(controller.Get(), animation.Get(), animations);

  Node* node = agent->GetNode();
  SkeletonInstance* skeleton = nullptr;
  Mover* mover = nullptr;
  RenderObject_Mesh* mesh = nullptr;
  if (node) {
    // The skeleton and mesh are used only if they already exist; the mover is created when it is
    // asked for.
    if (targets & kTargetSkeleton) skeleton = node->GetObjData<SkeletonInstance>(Symbol(), false);
    if (targets & kTargetMover) {
      mover = node->GetMover(Symbol(), true);
      if (mover) {
        mover->SetAgent(agent);
        mover->AddController(controller.Get(), animation.Get());
      }
    }
    if (targets & kTargetMesh) mesh = node->GetObjData<RenderObject_Mesh>(Symbol(), false);
  }
  const bool properties = targets & kTargetProperties;

  PlaybackController* c = controller.Get();
  Style* style = nullptr;
  bool styleLooked = false;
  for (const Ptr<Animation>& each : animations) {
    // Inserting on every pass does no harm, because the set keeps each controller once.
    mpControllers.insert(controller);
    // Each animation's resource, variants included, is locked on the controller.
    if (each->mpOwningInfo) c->LockResource(each->mpOwningInfo);
    for (int32_t i = 0; i < each->mValues.size(); ++i) {
      AnimationValueInterfaceBase* value = each->mValues[i].Get();
      if (!value) continue;
      const int kind = value->GetValueKind();
      if (skeleton && (kind == kKindTransform || kind == kKindSkeletonPose)) skeleton->AddAnimatedValue(c, value);
      if (mover && kind == kKindAgentNode) mover->AddAnimatedValue(c, value);
      if (mesh && kind >= kKindMeshFirst && kind <= kKindMeshLast) mesh->AddTextureAnimation(c, value);
      if (mesh && kind >= kKindVertexFirst && kind <= kKindVertexLast) mesh->AddVertexAnimationValue(c, value);
      if (value->mFlags & kValueStyle) {
        // The style is looked up at most once, on the first style value.
        if (!styleLooked && node) style = node->GetStyle(Symbol(), false);
        styleLooked = true;
        if (style) style->AddAnimatedValue(c, value);
      }
      if (properties && kind == kKindProperty) AddPropertyValue(c, value, mesh);
    }
  }
  // Each call pushes a callback of its own, and OnControllerComplete removes one matching callback
  // per completion.
  c->mCompletionCallbacks.PushBack(new CompletionCallback(this, &AnimationManager::OnControllerComplete));
}

void AnimationManager::AddPropertyValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                                        RenderObject_Mesh* mesh) {
  Agent* agent = mpAgent.Get();
  PropertySet* props = agent->GetAgentProps().GetObject();
  const Symbol key = value->mName;
  if (!props) return;
  // A key must already exist in the agent's properties. If it does not and there is a mesh, the
  // mesh is prepared once and the key is looked up again.
  if (!props->ExistKey(key, true)) {
    // The mesh's own keys reach the agent once its instances are set up.
    if (!mesh) return;
    mesh->PrepareToDraw();
    if (!props->ExistKey(key, true)) return;
  }
  const bool transient = value->mFlags & kValueTransient;
  PropertySet* target = transient ? &agent->mAgentTransientProps : agent->GetRuntimeProps().GetObject();
  if (!target) return;
  // The key is made local to the target set, so the writes land there.
  target->MakeKeyLocal(key);

  PropertyValues& values = transient ? mTransientPropertyValues : mRuntimePropertyValues;
  auto found = values.find(key);
  AnimatedPropertyValue* record = found != values.end() ? &*found : nullptr;
  // Each set keeps one record per key, and later values for the same key join that record's mixer.
  if (!record) {
    CreateAnimMixerInfo info;
    // The mixer comes from the value type's CreateAnimMixer operation; a type that yields none
    // gets no record.
    PerformMetaOperation(nullptr, value->GetValueDescription(), nullptr, eMetaOperation_CreateAnimMixer, &info);
    if (!info.mpMixer) return;
    record = new AnimatedPropertyValue();
    if (!record) {
      delete info.mpMixer;
      return;
    }
    record->mKeyName = key;
    record->mpMixer = info.mpMixer;
    record->mpMixer->mName = key;
    record->mpSetter = new PropertyKeyFunction(target, key);
    values.insert(*record);
  }
  record->mpMixer->AddValue(controller, value, kDefaultContributions.data(), 1);
  // A pending flag forces the next update to write, even a value equal to the current one.
  record->mpMixer->mFlags |= kMixerWritePending;
}

void AnimationManager::AddAnimationVariants(PlaybackController* controller, Animation* animation,
                                            Set<Ptr<Animation>>& animations) {
  if (!animation) return;
  // The given animation is always included, whether or not any variant is found.
  animations.insert(Ptr<Animation>(animation));
  HandleObjectInfo* info = animation->mpOwningInfo;
  if (!info || mAnimationPrefixes.empty()) return;
  const String& name = info->GetObjectName();
  const size_t underscore = name.find('_');
  // The suffix starts at the first underscore: "walk_fast" with the prefix "run" gives "run_fast",
  // and a name without an underscore is used whole.
  const String suffix = underscore == String::npos ? name : name.substr(underscore);
  FileSysBase* files = FileSysBase::Get();
  for (const String& prefix : mAnimationPrefixes) {
    const String candidate = prefix + suffix;
    // The animation's own name is not loaded again as a variant.
    if (Symbol(candidate) == animation->mName) continue;
    // The name is made of data: one that would leave the game's folders is
    // not looked up, and is skipped as a missing one is.
    if (files ? files->WhyNotInGameFolders(candidate) : WhyNotInFolder(candidate)) continue;
    Handle<Animation> handle(candidate);
    Animation* variant = handle.GetObject();
    if (!variant) continue;
    // A variant that is found is locked on the controller, like the main animation.
    if (controller && handle.GetHandleObjectInfo()) controller->LockResource(handle.GetHandleObjectInfo());
    animations.insert(Ptr<Animation>(variant));
  }
}

Ptr<PlaybackController> AnimationManager::FindController(Symbol name) const {
  // Returns the first controller with that name, or a null Ptr when there is none.
  for (const Ptr<PlaybackController>& controller : mpControllers)
    if (controller->mName == name) return controller;
  return Ptr<PlaybackController>();
}

void AnimationManager::OnControllerComplete(PlaybackController& controller) {
  // Held across the call: the set's reference may be the last counted one.
  Ptr<PlaybackController> keep(&controller);
  mpControllers.erase(keep);

  Agent* agent = mpAgent.Get();
  if (Node* node = agent ? agent->GetNode() : nullptr) {
    // The controller is removed from each target that exists now, whether or not anything was
    // routed to it.
    if (auto* skeleton = node->GetObjData<SkeletonInstance>(Symbol(), false)) skeleton->RemoveController(&controller);
    if (auto* mesh = node->GetObjData<RenderObject_Mesh>(Symbol(), false)) mesh->RemoveController(&controller);
    if (Style* style = node->GetStyle(Symbol(), false)) style->RemoveController(&controller);
  }
  for (AnimatedPropertyValue& record : mRuntimePropertyValues) record.mpMixer->RemoveController(&controller);
  for (AnimatedPropertyValue& record : mTransientPropertyValues) {
    AnimationMixerBase* mixer = record.mpMixer;
    mixer->RemoveController(&controller);
    // A transient key whose mixer has no records left is removed from the agent's transient set.
    if (agent && !mixer->mActiveValues.GetHead() && !mixer->mInactiveValues.GetHead())
      agent->mAgentTransientProps.RemoveKey(record.mKeyName, true);
  }

  const CompletionCallback probe(this, &AnimationManager::OnControllerComplete);
  // Only this manager's callback is removed; the probe compares equal to it.
  controller.mCompletionCallbacks.RemoveFirstEqual(probe);
}

void AnimationManager::UnlinkCallbacks(PlaybackController& controller) { UnlinkCompletionCallbacks(controller, this); }

void AnimationManager::RemoveAllAnimations() {
  int stalls = 0;
  // Each pass expects the first controller's completion to erase it from the set, and a pass that
  // leaves the size unchanged counts as a stall. Stalls are counted in total, not reset on
  // progress, so the eleventh stall ends the loop.
  while (!mpControllers.empty()) {
    const size_t before = mpControllers.size();
    Ptr<PlaybackController> controller = *mpControllers.begin();
    controller->Stop();
    controller->Kill();
    UnlinkCallbacks(*controller);
    if (mpControllers.size() != before) continue;
    if (++stalls < kRemovePassLimit) continue;
    ConsoleHookPrint(0, nullptr, "Can't remove all animations!\n");
    // The controllers left must not call back into a manager that is
    // going away.
    for (const Ptr<PlaybackController>& left : mpControllers) UnlinkCallbacks(*left);
    return;
  }
}

void AnimationManager::Update(int targets) {
  Agent* agent = mpAgent.Get();
  Node* node = agent ? agent->GetNode() : nullptr;
  if (!node) return;
  // Hidden agents skip the pose update.
  if ((targets & kTargetSkeleton) && !agent->IsHidden()) {
    if (auto* skeleton = node->GetObjData<SkeletonInstance>(Symbol(), false)) skeleton->UpdatePose();
  }
  // Hidden agents too: their textures keep animating while unseen.
  if (targets & kTargetMesh) {
    if (auto* mesh = node->GetObjData<RenderObject_Mesh>(Symbol(), false)) mesh->ApplyTextureAnimation();
  }
  if (targets & kTargetProperties) {
    PropertySet* runtime = agent->GetRuntimeProps().GetObject();
    // Without runtime properties, neither set is updated, the transient set included.
    if (!runtime) return;
    UpdatePropertyValues(runtime, runtime, mRuntimePropertyValues);
    // Transient keys use the runtime value as their base.
    UpdatePropertyValues(&agent->mAgentTransientProps, runtime, mTransientPropertyValues);
  }
}

void AnimationManager::UpdateAll(int targets) {
  LinkedList<AnimationManager, 0>& list = GetList();
  for (AnimationManager* m = list.GetHead(); m; m = LinkedList<AnimationManager, 0>::Next(m)) m->Update(targets);
}

void AnimationManager::UpdatePropertyValues(PropertySet* target, PropertySet* source, PropertyValues& values) {
  if (!target || !source) return;
  for (AnimatedPropertyValue& record : values) {
    const Symbol& key = record.mKeyName;
    MetaClassDescription* type = record.mpMixer->GetValueDescription();
    // A key whose value is of another type than the animation's cannot be
    // read as one.
    if (!type || source->GetKeyMetaClassDescription(key) != type) continue;
    const void* base = source->GetKeyValuePtr(key, true);
    if (!base) continue;
    // The base value is copied into a temporary of the type's size, which is destroyed at the end
    // of each record.
    TempBuffer temporary(type->mInstanceSize);
    void* value = temporary.Get();
    if (!value) continue;
    type->CopyConstruct(value, base);

    CreateComputedValueInfo info{nullptr, nullptr};
    PerformMetaOperation(nullptr, type, nullptr, eMetaOperation_CreateComputedValue, &info);
    if (ComputedValueBase* holder = info.mpComputedValue) {
      record.mpMixer->ComputeValue(holder->GetComputedValue(), 0.0f, kDefaultContributions.data());
      // The mixer has already weighed the controllers against each other:
      // a result that counts at all is written as it is, and only a
      // placement whose parts count less than fully (its weight below 1) is
      // laid over the base, last frame's value for the runtime set, the
      // runtime value for the transient one.
      const float weight = holder->GetBlendWeight();
      void* result = value;
      // A weight of 0 or below leaves the result as the unchanged base copy.
      if (weight >= 1.0f) result = holder->GetValue();
      else if (weight > 0.0f) holder->BlendInto(value, weight);
      bool write = record.mpMixer->mFlags & kMixerWritePending;
      if (!write) {
        void* current = target->GetKeyValuePtr(key, true);
        // Without a pending write, a value is written only when the key is missing, holds another
        // type, or differs, so unchanged keys are not set again.
        write = !current || target->GetKeyMetaClassDescription(key) != type || !Equal(type, result, current);
      }
      if (write) {
        record.mpSetter->Call(result, type);
        record.mpMixer->mFlags &= ~kMixerWritePending;
      }
      delete holder;
    }
    type->Destroy(value);
  }
}
