// The agent's animation manager: values routed by kind, flags and target
// mask to the real skeleton instance and mover, the recording mesh and
// style; animated properties written only when they change; variants by
// prefix; completion and teardown leaving no callback behind; the node's
// find-or-add operations and the style and mover shells.
#include "../resource/FileTestSupport.h"
#include "../scene/SceneLifecycleKit.h"
#include "MixerTestKit.h"
#include "SkeletonOracle.h"
#include "animation/AnimationTypes.h"
#include "animation/AnimationVariants.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "animation/SkeletonPoseCompoundValue.h"
#include "animation/agents/AnimationManager.h"
#include "animation/agents/Mover.h"
#include "animation/agents/Style.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "meta/MetaTestSupport.h"
#include "render/mesh/D3DMesh.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "resource/HandleObjectInfo.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using animtest::MixerValues;

constexpr Symbol kIntensity = MakeSymbol("Light Intensity");

bool LoadSkeleton(const std::string& name, Skeleton& skeleton) { return animtest::LoadOracleSkeleton(name, skeleton); }

template <class V>
V* AddValue(Animation& animation, const char* name, int kind, uint32_t flags = 0) {
  auto* value = new V();
  value->mName = Symbol(name);
  value->SetValueKind(kind);
  value->mFlags |= flags;
  animation.mValues.Append(Ptr<AnimationValueInterfaceBase>(value));
  return value;
}

SingleValue<float>* AddFloat(Animation& animation, const char* name, float v, uint32_t flags = 0) {
  auto* value = AddValue<SingleValue<float>>(animation, name, 5, flags);
  value->mValue = v;
  return value;
}

// The completion callbacks of the controller bound to object.
int CallbacksOf(PlaybackController& controller, void* object) {
  int n = 0;
  for (FunctionBase* f = controller.mCompletionCallbacks.GetHead(); f; f = f->mpNext) n += f->GetTarget() == object;
  return n;
}

class AnimationManagers : public scenetest::SceneLifecycleTest {
protected:
  void SetUp() override {
    SceneLifecycleTest::SetUp();
    InitMainThread();
    RegisterEngineTypes();
    InstallPlaybackControllerHooks();
    InstallAnimationAgentHooks();
    auto* skeleton = new Skeleton();
    ASSERT_TRUE(LoadSkeleton("robot", *skeleton));
    skeleton->ComputeHomogenousInfo();
    mCache.AddCachedObject("robot.skl", skeleton);
    mSkeleton = Handle<Skeleton>(String("robot.skl"));
    // The mesh the rigged agents draw: a diffuse texture and a vertex
    // animation, both named "range".
    auto* texture = new Z7Texture;
    mCache.AddCachedObject("range", texture)->mFlags |= HandleObjectInfo::kLoaded;
    auto* mesh = new D3DMesh;
    mCache.AddCachedObject("range.d3dmesh", mesh)->mFlags |= HandleObjectInfo::kLoaded;
    D3DMesh::Texture entry;
    entry.mName.SetObjectByName("range", GetMetaClassDescription<Z7Texture>());
    mesh->mDiffuseTextures.Append(entry);
    mesh->mVertexAnimations.Resize(1);
    mesh->mVertexAnimations[0].mName = Symbol("range");
    Style::Hooks() = StyleHooks();
    Style::Hooks().mAddAnimatedValue = [this](Style&, PlaybackController*, AnimationValueInterfaceBase*) {
      ++mStyleValues;
      return true;
    };
    Style::Hooks().mRemoveController = [this](Style&, PlaybackController*) { ++mStyleRemovals; };
  }
  void TearDown() override {
    Style::Hooks() = StyleHooks();
    GetAnimationVariantHooks() = AnimationVariantHooks();
    mControllers.clear();
    mSkeleton.Clear();
    SceneLifecycleTest::TearDown();
    PlaybackController::PurgeUnreferenced();
  }

  Ptr<PlaybackController> Controller(float contribution = 1.0f) {
    Ptr<PlaybackController> c(new PlaybackController);
    c->SetLength(10.0f);
    c->Play();
    c->SetContribution(contribution);
    mControllers.push_back(c);
    return c;
  }

  // An agent outside any scene with every consumer on its node: a skeleton
  // instance, a mesh render object, a style object, and property sets
  // holding "Light Intensity".
  Ptr<Agent> Rigged(const char* name) {
    Ptr<Agent> agent = Agent::Create(name, nullptr);
    const Handle<PropertySet> runtime = Set((std::string(name) + "_runtime.prop").c_str());
    const Handle<PropertySet> props = Set((std::string(name) + ".prop").c_str());
    const float one = 1.0f;
    runtime.GetObject()->SetKeyValue(kIntensity, &one, true);
    props.GetObject()->AddParent(runtime, false);
    agent->SetPropertySets(props, runtime);
    Node* node = agent->GetNode();
    mSkeleton.GetObject()->CreateInstance(agent, node, mSkeleton);
    auto* mesh = new RenderObject_Mesh(nullptr);
    mesh->mBaseMeshInstance.mhD3DMesh = Handle<D3DMesh>(String("range.d3dmesh"));
    node->AddObjData(mesh, Symbol());
    node->AddStyle(new Style(), Symbol());
    AnimationManager* manager = node->GetAnimationManager(Symbol(), true);
    manager->mpAgent = agent;
    return agent;
  }
  static AnimationManager* ManagerOf(Agent* agent) { return agent->GetNode()->GetAnimationManager(Symbol(), false); }
  static RenderObject_Mesh* MeshOf(Agent* agent) { return RenderObject_Mesh::GetForAgent(agent); }
  // Whether the mesh kept a texture-animation or a vertex-animation mixer.
  static bool MeshTextureMixer(Agent* agent) {
    for (auto& texture : MeshOf(agent)->mBaseMeshInstance.Textures(RenderObject_Mesh::eKindDiffuse))
      for (AnimationValueInterfaceBase* mixer : texture.mAnimatedValues)
        if (mixer) return true;
    return false;
  }
  static AnimationValueInterfaceBase* MeshVertexMixer(Agent* agent) {
    auto& instances = MeshOf(agent)->mBaseMeshInstance.mVertexAnimationInstances;
    if (instances.size() == 0) return nullptr;
    return instances[0].mpPositionMixer ? instances[0].mpPositionMixer : instances[0].mpNormalMixer;
  }

  Handle<Skeleton> mSkeleton;
  std::vector<Ptr<PlaybackController>> mControllers;
  int mStyleValues = 0;
  int mStyleRemovals = 0;
};

TEST_F(AnimationManagers, ValuesReachTheConsumersTheirKindFlagsAndTheTargetMaskName) {
  // S skeleton, M mover, X mesh texture mixer, V mesh vertex mixer, Y style,
  // R runtime property mixer, T transient property mixer. The mesh refuses
  // kind 16 and keeps vertex values of kinds 65 and 66 only. Only the style
  // flag reaches the style: an unflagged value named as one of the style's
  // keys is a property value like any other (the agent lacks that key).
  struct Row {
    int kind;
    uint32_t flags;
    int targets;
    const char* expected;
    const char* name = nullptr;
  } rows[] = {
      {3, 0, -1, "S"},       {3, 0, ~0x1, ""},        {8, 0, -1, "S"},  {4, 0, -1, "M"},     {4, 0, ~0x2, ""},
      {5, 0, -1, "R"},       {5, 0x100000, -1, "T"},  {5, 0, ~0x8, ""}, {16, 0, -1, ""},     {31, 0, -1, "X"},
      {31, 0, ~0x4, ""},     {32, 0, -1, ""},         {64, 0, -1, ""},  {65, 0, -1, "V"},    {66, 0, -1, "V"},
      {67, 0, -1, ""},       {96, 0, -1, ""},         {97, 0, -1, ""},  {3, 0x1000, 0, "Y"}, {5, 0x1000, -1, "RY"},
      {4, 0x1000, -1, "MY"}, {66, 0x1000, 0x4, "VY"},
  };
  const Row named[] = {{5, 0, -1, "", "Style Idle"}, {5, 0x1000, 0, "Y", "Style Guide5"}};
  std::vector<Row> all(std::begin(rows), std::end(rows));
  all.insert(all.end(), std::begin(named), std::end(named));
  for (const Row& r : all) {
    SCOPED_TRACE("kind " + std::to_string(r.kind) + " flags " + std::to_string(r.flags) + " targets " +
                 std::to_string(r.targets) + " " + (r.name ? r.name : ""));
    Ptr<Agent> agent = Rigged("walker");
    AnimationManager* manager = ManagerOf(agent.Get());
    Animation animation;
    const char* name = r.name        ? r.name
                       : r.kind == 3 ? "arm"
                       : r.kind == 4 ? "absoluteNode"
                       : r.kind == 5 ? "Light Intensity"
                                     : "range";
    if (r.kind == 8) AddValue<SkeletonPoseCompoundValue>(animation, "SkeletonPose", r.kind, r.flags);
    else if (r.kind == 3 || r.kind == 4) AddValue<SingleValue<Transform>>(animation, name, r.kind, r.flags);
    else AddValue<SingleValue<float>>(animation, name, r.kind, r.flags);
    mStyleValues = 0;
    Ptr<PlaybackController> controller = Controller();
    manager->ApplyAnimation(controller, Ptr<Animation>(&animation), r.targets);

    std::string got;
    const std::vector<AnimationValueInterfaceBase*> posed =
        MixerValues(SkeletonInstance::FromAgent(agent.Get())->mpPoseMixer);
    // A joint's transform joins the pose mixer inside a compound pose.
    if (!posed.empty()) got += "S";
    const Mover* mover = agent->GetNode()->GetMover(Symbol(), false);
    if (mover && !MixerValues(mover->mpAbsoluteMixer).empty()) got += "M";
    if (MeshTextureMixer(agent.Get())) got += "X";
    if (MeshVertexMixer(agent.Get())) got += "V";
    for (auto* set : {&manager->mRuntimePropertyValues, &manager->mTransientPropertyValues}) {
      auto found = set->find(kIntensity);
      if (found != set->end() && MixerValues(found->mpMixer).size() == 1)
        got += set == &manager->mRuntimePropertyValues ? "R" : "T";
    }
    if (mStyleValues) got += "Y";
    EXPECT_EQ(got, r.expected);
    // Held once, one completion callback per call.
    EXPECT_EQ(manager->mpControllers.size(), 1u);
    EXPECT_EQ(CallbacksOf(*controller, manager), 1);
    Agent::Delete(agent);
    EXPECT_EQ(CallbacksOf(*controller, manager), 0);
  }
}

TEST_F(AnimationManagers, CompletionTakesEveryValueOutAndTheCallbackOff) {
  Ptr<Agent> agent = Rigged("walker");
  AnimationManager* manager = ManagerOf(agent.Get());
  Animation animation;
  AddValue<SingleValue<Transform>>(animation, "arm", 3);
  AddValue<SingleValue<float>>(animation, "range", 65);
  AddValue<SingleValue<float>>(animation, "look", 3, AnimationManager::kValueStyle);
  AddFloat(animation, "Light Intensity", 4.0f);
  Ptr<PlaybackController> controller = Controller();
  Ptr<PlaybackController> other = Controller();
  manager->ApplyAnimation(controller, Ptr<Animation>(&animation), -1);
  manager->ApplyAnimation(controller, Ptr<Animation>(&animation), -1);
  manager->ApplyAnimation(other, Ptr<Animation>(&animation), -1);
  EXPECT_EQ(CallbacksOf(*controller, manager), 2);
  controller->SetName(Symbol("wave"));
  EXPECT_EQ(manager->FindController(Symbol("wave")), controller);
  EXPECT_EQ(manager->FindController(Symbol("nothing")), Ptr<PlaybackController>());

  SkeletonInstance* skeleton = SkeletonInstance::FromAgent(agent.Get());
  controller->Kill();
  EXPECT_EQ(manager->mpControllers.size(), 1u);
  EXPECT_EQ(CallbacksOf(*controller, manager), 0);
  EXPECT_EQ(MixerValues(MeshVertexMixer(agent.Get())).size(), 1u); // the other controller's
  EXPECT_GE(mStyleRemovals, 1);
  EXPECT_EQ(MixerValues(skeleton->mpPoseMixer).size(), 1u); // the other controller's
  AnimatedPropertyValue& record = *manager->mRuntimePropertyValues.find(kIntensity);
  EXPECT_EQ(MixerValues(record.mpMixer).size(), 1u);

  // Destroying the manager with the node ends the controllers it holds.
  Agent::Delete(agent);
  EXPECT_TRUE(other->HasFlag(PlaybackController::kCompleted));
  EXPECT_EQ(CallbacksOf(*other, manager), 0);
}

TEST_F(AnimationManagers, AControllerTakesTheAgentsSceneUnlessItHasOne) {
  Scene* scene = MakeScene("Lab.scene", {"lamp"});
  Scene::SetPendingOpen("Lab.scene", "");
  Scene::ProcessRequests();
  Agent* lamp = Agent::FindAgent(Symbol("lamp"));
  ASSERT_NE(lamp, nullptr);
  Animation animation;
  Ptr<PlaybackController> fresh = Controller();
  Scene::Hooks().mApplyAnimation(*lamp, *fresh, animation);
  EXPECT_EQ(fresh->GetScene(), lamp->GetScene());
  EXPECT_EQ(fresh->GetScene(), scene);
  Scene elsewhere;
  Ptr<PlaybackController> placed = Controller();
  placed->SetScene(&elsewhere);
  Scene::Hooks().mApplyAnimation(*lamp, *placed, animation);
  EXPECT_EQ(placed->GetScene(), &elsewhere);
  placed->Kill();
}

// A lamp of a scene opened the engine's way: its class gives "Light
// Intensity" 2, its mesh brings "Mesh Glow" once prepared.
class AnimatedProperties : public AnimationManagers {
protected:
  void SetUp() override {
    AnimationManagers::SetUp();
    const float two = 2.0f;
    Set("lamp_class.prop").GetObject()->SetKeyValue(kIntensity, &two, true);
    Scene* scene = MakeScene("Lab.scene");
    scene->AddAgentInfoDefault("lamp", Set("lamp_class.prop"));
    Scene::SetPendingOpen("Lab.scene", "");
    Scene::ProcessRequests();
    mLamp = Agent::FindAgent(Symbol("lamp"));
    ASSERT_NE(mLamp, nullptr);
    mManager = mLamp->GetNode()->GetAnimationManager(Symbol(), true);
    mManager->mpAgent = mLamp;
    PropertySet* runtime = mLamp->GetRuntimeProps().GetObject();
    runtime->AddKeyCallbackFunction<float>(
        kIntensity, +[](float) { ++sWrites; });
    PropertySet::FlushPendingCallbacks();
    sWrites = 0;
  }
  float Runtime(Symbol key) { return *mLamp->GetRuntimeProps().GetObject()->GetKeyValuePtr<float>(key, true); }
  float Seen(Symbol key) { return *mLamp->GetAgentProps().GetObject()->GetKeyValuePtr<float>(key, true); }
  void Frame() {
    AnimationManager::UpdateAll(~AnimationManager::kTargetSkeleton);
    PropertySet::FlushPendingCallbacks();
  }

  Agent* mLamp = nullptr;
  AnimationManager* mManager = nullptr;
  static inline int sWrites = 0;
};

TEST_F(AnimatedProperties, WrittenOnlyWhenChangedOrAfterAnAdd) {
  Animation animation;
  AddFloat(animation, "Light Intensity", 6.0f);
  AddFloat(animation, "Nowhere", 1.0f);
  Ptr<PlaybackController> controller = Controller();
  mManager->ApplyAnimation(controller, Ptr<Animation>(&animation), -1);
  EXPECT_EQ(mManager->mRuntimePropertyValues.find(Symbol("Nowhere")), mManager->mRuntimePropertyValues.end());
  Frame();
  EXPECT_EQ(Runtime(kIntensity), 6.0f);
  EXPECT_EQ(sWrites, 1);
  Frame();
  EXPECT_EQ(sWrites, 1); // unchanged: no write
  // A second value of the same result: the first update after it writes.
  Animation same;
  AddFloat(same, "Light Intensity", 6.0f);
  Ptr<PlaybackController> second = Controller();
  mManager->ApplyAnimation(second, Ptr<Animation>(&same), -1);
  Frame();
  EXPECT_EQ(sWrites, 2);
  Frame();
  EXPECT_EQ(sWrites, 2);
  // Completion: the runtime key keeps its last value.
  controller->Kill();
  second->Kill();
  Frame();
  EXPECT_EQ(Runtime(kIntensity), 6.0f);
  EXPECT_EQ(mManager->mRuntimePropertyValues.size(), 1u); // the record stays
}

TEST_F(AnimatedProperties, APartialContributionWritesTheValueAndBlendsOnlyAPlacement) {
  // Under one controller at 0.3, a float and a bool count at all and are
  // written as mixed; a placement counts by its parts (0.3) and is laid
  // over last frame's value by 0.3 of its own 0.3 each frame.
  constexpr Symbol kLit = MakeSymbol("Lamp Lit");
  constexpr Symbol kPlacement = MakeSymbol("Lamp Placement");
  PropertySet* lamp = Set("lamp_class.prop").GetObject();
  const bool off = false;
  const Transform rest;
  lamp->SetKeyValue(kLit, &off, true);
  lamp->SetKeyValue(kPlacement, &rest, true);
  Animation animation;
  AddFloat(animation, "Light Intensity", 10.0f);
  AddValue<SingleValue<bool>>(animation, "Lamp Lit", 5)->mValue = true;
  AddValue<SingleValue<Transform>>(animation, "Lamp Placement", 5)->mValue =
      Transform(Quaternion(), Vector3(10.0f, 0.0f, 0.0f));
  Ptr<PlaybackController> controller = Controller(0.3f);
  mManager->ApplyAnimation(controller, Ptr<Animation>(&animation), -1);
  PropertySet* runtime = mLamp->GetRuntimeProps().GetObject();
  float x = 0.0f;
  for (int frame = 0; frame < 3; ++frame) {
    Frame();
    x = x + (0.3f * 0.3f) * (10.0f - x);
    EXPECT_EQ(Runtime(kIntensity), 10.0f);
    EXPECT_TRUE(*runtime->GetKeyValuePtr<bool>(kLit, true));
    EXPECT_FLOAT_EQ(runtime->GetKeyValuePtr<Transform>(kPlacement, true)->mTrans.x, x);
  }
  controller->Kill();
}

TEST_F(AnimatedProperties, ATransientKeyShowsTheRuntimeValueAgainAfterCompletion) {
  Animation animation;
  AddFloat(animation, "Light Intensity", 9.0f, AnimationManager::kValueTransient);
  Ptr<PlaybackController> controller = Controller();
  mManager->ApplyAnimation(controller, Ptr<Animation>(&animation), -1);
  Frame();
  EXPECT_EQ(Seen(kIntensity), 9.0f);
  EXPECT_EQ(Runtime(kIntensity), 2.0f);
  EXPECT_TRUE(mLamp->mAgentTransientProps.HasLocalKey(kIntensity));
  controller->Kill();
  EXPECT_FALSE(mLamp->mAgentTransientProps.HasLocalKey(kIntensity));
  EXPECT_EQ(Seen(kIntensity), 2.0f);
  EXPECT_EQ(mManager->mTransientPropertyValues.size(), 1u);
}

TEST_F(AnimatedProperties, AMissingKeyIsAskedOfTheMeshOnce) {
  // The key lives in the mesh's own property set, which preparing the mesh
  // object makes a parent of the agent's scene properties.
  const Symbol glow("Mesh Glow");
  auto* mesh = new D3DMesh;
  mCache.AddCachedObject("glow.d3dmesh", mesh)->mFlags |= HandleObjectInfo::kLoaded;
  const float half = 0.5f;
  Set("glow_mesh.prop").GetObject()->SetKeyValue(glow, &half, true);
  mesh->mhMeshProperties.SetObject(Set("glow_mesh.prop").GetHandleObjectInfo());
  auto* object = new RenderObject_Mesh(nullptr);
  object->SetAgent(mLamp);
  Handle<D3DMesh> handle(String("glow.d3dmesh"));
  object->SetD3DMesh(handle);
  mLamp->GetNode()->AddObjData(object, Symbol());
  Animation animation;
  AddFloat(animation, "Mesh Glow", 3.0f);
  AddFloat(animation, "Nowhere", 3.0f);
  Ptr<PlaybackController> controller = Controller();
  mManager->ApplyAnimation(controller, Ptr<Animation>(&animation), -1);
  EXPECT_TRUE(object->mbPreparedToDraw);
  Frame();
  EXPECT_EQ(Runtime(glow), 3.0f);
  EXPECT_EQ(mManager->mRuntimePropertyValues.find(Symbol("Nowhere")), mManager->mRuntimePropertyValues.end());
  controller->Kill();
}

TEST_F(AnimationManagers, VariantsByPrefixAreLockedOnTheController) {
  auto add = [this](const char* name) {
    auto* a = new Animation();
    a->mName = Symbol(name);
    mCache.AddCachedObject(name, a);
    return Handle<Animation>(String(name)).GetHandleObjectInfo();
  };
  HandleObjectInfo* walk = add("x_walk.anm");
  HandleObjectInfo* a = add("a_walk.anm");
  HandleObjectInfo* b = add("b_walk.anm");
  HandleObjectInfo* sub = add("sub\\_walk.anm");
  Ptr<Agent> agent = Rigged("walker");
  AnimationManager* manager = ManagerOf(agent.Get());
  Animation* animation = static_cast<Animation*>(walk->mpObject);
  ASSERT_EQ(animation->mpOwningInfo, walk);

  Ptr<PlaybackController> controller = Controller();
  ::Set<Ptr<Animation>> alone;
  manager->AddAnimationVariants(controller.Get(), animation, alone);
  EXPECT_EQ(alone.size(), 1u);

  // "x" names the animation itself, "c" nothing loadable, "sub\\" a
  // folder inside the game's, "../" one that leaves them.
  for (const char* prefix : {"a", "b", "c", "x", "../", "sub\\"}) manager->mAnimationPrefixes.insert(String(prefix));
  const int32_t locksA = a->mLockCount, locksB = b->mLockCount, locksSub = sub->mLockCount,
                locksWalk = walk->mLockCount;
  mConsole.Clear();
  ::Set<Ptr<Animation>> variants;
  manager->AddAnimationVariants(controller.Get(), animation, variants);
  EXPECT_EQ(variants.size(), 4u);
  for (HandleObjectInfo* found : {a, b, sub}) {
    EXPECT_TRUE(variants.count(Ptr<Animation>(static_cast<Animation*>(found->mpObject))));
    EXPECT_EQ(found->mLockCount, (found == a ? locksA : found == b ? locksB : locksSub) + 1);
  }
  EXPECT_EQ(walk->mLockCount, locksWalk);
  // Candidates that are missing or leave the folders are skipped without a
  // word of the manager's.
  const std::vector<std::string> lines = TakeLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("Warning") != l.npos; }),
            0);
  controller->UnlockResources();

  // Through the chores' hook: the agent's manager answers.
  ::Set<Ptr<Animation>> hooked;
  GetAnimationVariantHooks().mAddAnimationVariants(*agent, controller.Get(), animation, hooked);
  EXPECT_EQ(hooked.size(), 4u);
  controller->UnlockResources();
  Agent::Delete(agent);
}

TEST_F(AnimationManagers, GivingUpOnRemovalStripsTheCallbacksLeft) {
  Ptr<Agent> agent = Rigged("walker");
  AnimationManager* manager = ManagerOf(agent.Get());
  Animation animation;
  AddFloat(animation, "Light Intensity", 3.0f);
  Ptr<PlaybackController> first = Controller();
  Ptr<PlaybackController> second = Controller();
  if (second.Get() < first.Get()) std::swap(first, second);
  manager->ApplyAnimation(first, Ptr<Animation>(&animation), ~0x2);
  manager->ApplyAnimation(second, Ptr<Animation>(&animation), ~0x2);
  // The first controller lost the manager's callback: killing it can never
  // take it out of the manager's set.
  first->mCompletionCallbacks.Clear();
  mConsole.Clear();
  manager->RemoveAllAnimations();
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"Can't remove all animations!\n"});
  EXPECT_EQ(manager->mpControllers.size(), 2u);
  EXPECT_EQ(CallbacksOf(*second, manager), 0);
  Agent::Delete(agent); // gives up again, and leaves nothing to call back
  TakeLines();
  second->Kill();
}

TEST_F(AnimationManagers, NodesFindOrAddTheirAnimationObjects) {
  Ptr<Node> node = Node::Create();
  EXPECT_EQ(node->GetAnimationManager(Symbol(), false), nullptr);
  AnimationManager* made = node->GetAnimationManager(Symbol(), true);
  EXPECT_EQ(node->GetAnimationManager(Symbol(), false), made);
  EXPECT_EQ(AnimationManager::GetList().GetTail(), made);
  // An entry of the type and name without object ends the search.
  Ptr<Node> holed = Node::Create();
  holed->AddObjDataOfType(nullptr, Symbol(), GetMetaClassDescription<AnimationManager>());
  holed->AddAnimationManager(new AnimationManager(), Symbol());
  EXPECT_EQ(holed->GetAnimationManager(Symbol(), false), nullptr);
  EXPECT_EQ(node->GetStyle(Symbol(), false), nullptr);
  Style* style = node->GetStyle(Symbol(), true);
  EXPECT_EQ(node->GetStyle(Symbol(), false), style);
  Mover* mover = node->GetMover(Symbol(), true);
  EXPECT_EQ(Mover::GetList().GetTail(), mover);

  // A fresh style holds no controller; its copy entry counts every one.
  EXPECT_EQ(style->mpBaseIdleController, nullptr);
  for (const Ptr<PlaybackController>& slot : style->mpStyleIdleControllers) EXPECT_EQ(slot, nullptr);
  for (const Ptr<PlaybackController>& slot : style->mpStyleGuideControllers) EXPECT_EQ(slot, nullptr);
  Ptr<PlaybackController> own = Controller(), slotted = Controller();
  style->mpBaseIdleController = own;
  style->mpStyleGuideControllers[3] = slotted;
  style->mStyleGuideNames[1] = "walk";
  const int32_t ownRefs = own->GetRefCount(), slotRefs = slotted->GetRefCount();
  MetaClassDescription* styleType = GetMetaClassDescription<Style>();
  alignas(Style) unsigned char styleCopy[sizeof(Style)];
  styleType->CopyConstruct(styleCopy, style);
  EXPECT_EQ(own->GetRefCount(), ownRefs + 1);
  EXPECT_EQ(slotted->GetRefCount(), slotRefs + 1);
  EXPECT_EQ(reinterpret_cast<Style*>(styleCopy)->mStyleGuideNames[1], String("walk"));
  styleType->Destroy(styleCopy);
  EXPECT_EQ(own->GetRefCount(), ownRefs);

  // A mover's copy counts its controllers, joins the list, has no mixers.
  Ptr<PlaybackController> moving = Controller();
  mover->AddController(moving.Get(), nullptr);
  mover->AddController(moving.Get(), nullptr);
  EXPECT_EQ(CallbacksOf(*moving, mover), 1);
  const int32_t movingRefs = moving->GetRefCount();
  MetaClassDescription* moverType = GetMetaClassDescription<Mover>();
  ASSERT_NE(moverType->FindMember("mpAgent"), nullptr);
  void* copy = moverType->New();
  moverType->Destroy(copy);
  moverType->CopyConstruct(copy, mover);
  EXPECT_EQ(moving->GetRefCount(), movingRefs + 1);
  EXPECT_EQ(Mover::GetList().GetTail(), copy);
  EXPECT_EQ(static_cast<Mover*>(copy)->mpAbsoluteMixer, nullptr);
  moverType->Delete(copy);
  EXPECT_EQ(moving->GetRefCount(), movingRefs);
  node = nullptr; // the mover lets its controller go and unhooks itself
  EXPECT_EQ(moving->mCompletionCallbacks.GetCount(), 0);
  holed = nullptr;
}

} // namespace
