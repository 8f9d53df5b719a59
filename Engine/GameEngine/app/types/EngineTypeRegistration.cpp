/*
 * Brings the reflection system up in one fixed sequence: the intrinsic operation passes, the two
 * dialog resource descriptions, the listed engine types, then the authoring notes, the animated
 * handle and value types, and the chore operations and types. The engine types are kept as two
 * constexpr arrays of description getters made by Getters. Calling a getter is what builds that
 * type's description; its result is dropped. EngineTypeList hands out only the first array, so the
 * three extension-only resource types never appear in it.
 */
#include "app/types/EngineTypeRegistration.h"

#include "animation/AnimationTypes.h"
#include "animation/ProceduralLookAt.h"
#include "animation/Skeleton.h"
#include "animation/values/AnimatedValueClasses.h"
#include "animation/values/ValueArithmetic.h"
#include "animation/values/VertexSample.h"
#include "app/AuthoringNotes.h"
#include "app/types/AnimationRegistration.h"
#include "chore/ChoreAgentInst.h"
#include "chore/ChoreSoundOperations.h"
#include "chore/ChoreTypes.h"
#include "core/Color.h"
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Quaternion.h"
#include "core/Rect.h"
#include "core/Set.h"
#include "core/UID.h"
#include "core/Vector.h"
#include "dialog/legacy/DialogElementInstance.h"
#include "dialog/legacy/DialogInstance.h"
#include "dialog/legacy/DialogManager.h"
#include "dialog/legacy/data/DialogResource.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/model/DlgSystemSettings.h"
#include "dialog/model/DlgTypes.h"
#include "dialog/runtime/DlgInstanceTypes.h"
#include "dialog/runtime/DlgManager.h"
#include "language/LanguageDB.h"
#include "language/LanguageLookupMap.h"
#include "language/LanguageTypes.h"
#include "meta/Containers.h"
#include "meta/FilterArea.h"
#include "meta/IntrinsicMeta.h"
#include "meta/StringFilter.h"
#include "meta/StringMeta.h"
#include "meta/propertyset/PropertySet.h"
#include "navigation/WalkBoxes.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/Z7EffectBinaryData.h"
#include "render/device/Z7Texture.h"
#include "render/mesh/MeshTypes.h"
#include "render/objects/LightType.h"
#include "render/objects/RenderObjectTypes.h"
#include "render/objects/TextAlignmentType.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "resource/Handle.h"
#include "scene/SceneTypes.h"
#include "scene/navcam/NavCam.h"
#include "sound/SoundTypes.h"

#include <array>

namespace {

// Expands the pack into one getter per type, in the same order, so an index into the array is the
// type's position in the argument list. For example, Getters<Rect, Symbol>() yields a two-element
// array whose slot 0 builds Rect's description.
template <class... T>
constexpr std::array<EngineTypeGetter, sizeof...(T)> Getters() {
  return {GetMetaClassDescription<T>...};
}

// Part of the list of engine types, in registration order.
constexpr auto kEngineTypes = Getters<
    ActingOverridablePropOwner, CameraFacingTypes, Chore::EnumExtentsMode, Color, CompressedPhonemeKeys,
    CompressedQuaternionKeys2, CompressedTransformKeys, CompressedVector3Keys2, CompressedVertexNormalKeys,
    CompressedVertexPositionKeys, DCArray<bool>, DCArray<Color>, DCArray<DCArray<String>>, DCArray<float>,
    DCArray<Handle<AnimOrChore>>, DCArray<Handle<AudioData>>, DCArray<Handle<SoundData>>, DCArray<Handle<Chore>>,
    DCArray<Handle<D3DMesh>>, DCArray<Handle<PropertySet>>, DCArray<Handle<Rules>>, DCArray<Handle<Scene>>,
    DCArray<Handle<Z7Texture>>, DCArray<HandleLock<Scene>>, DCArray<int>, DCArray<String>, DCArray<Vector3>,
    DialogItem::EnumPlaybackMode, DlgChoice, DlgChoicesChildPre, DlgChoicesChildPost, DlgConditionalCase,
    DlgConditionInput, DlgConditionRule, DlgConditionTime, DlgFolderChild, DlgNodeChoices, DlgNodeConditional,
    DlgNodeChore, DlgNodeExchange, DlgNodeExit, DlgNodeIdle, DlgNodeJump, DlgNodeLogic, DlgNodeNotes, DlgObjectProps,
    DlgNodeScript, DlgNodeSequence, DlgNodeSequence::Element, DlgNodeParallel, DlgNodeParallel::PElement, DlgNodeStart,
    DlgNodeText, DlgNodeWait, DlgNodeMarker, DlgNodeCancelChoices, DlgObjID, LanguageRes, LanguageResProxy,
    Map<DlgObjID, int, DlgObjIDLess>, DlgNodeInstanceSequence::ElemInstanceData,
    DCArray<DlgNodeInstanceSequence::ElemInstanceData>, DlgNodeInstanceParallel::ElemInstanceData,
    DCArray<DlgNodeInstanceParallel::ElemInstanceData>, DlgManager::StopCommand, DCArray<DlgManager::StopCommand>,
    FilterArea, Handle<D3DMesh>, Handle<PhonemeTable>, IdleSlotDefaults, InverseKinematics, InverseKinematicsAttach,
    KeyframedValue<Z7NormalSample>, KeyframedValue<Handle<Chore>>, LightType, Map<int, LanguageResource>,
    Map<String, bool>, Map<String, float>, Map<String, int>, Map<String, PhonemeTable::PhonemeEntry>,
    Map<String, String>, Map<String, StyleGuideRef>, Map<Symbol, PhonemeTable::PhonemeEntry>, Map<Symbol, Symbol>,
    Map<String, DCArray<String>>, Map<String, Vector3>, MovieCaptureInfo, NavCam::EnumMode, PhonemeKey, PhonemeTable,
    Polar, Procedural_LookAt, Procedural_LookAt::Constraint, DCArray<Procedural_LookAt::Constraint>,
    Procedural_LookAt_Value, ProceduralEyes, Rect, Set<String>, SingleQuaternionValue, SingleVector3Value,
    SkeletonPoseValue, SoundReverbPreset, StringFilter, Symbol, Scene::AgentInfo, TRange<float>, UID::Generator,
    UID::Owner, Vector2, Vector3, Z7RenderStateBlock, Z7SamplerStateBlock, TextAlignmentType, ZTestFunction,
    Z7EffectBinaryDataHlsl_D3D, RenderObject_Mesh, RenderObject_Mesh::MeshInstance, Skeleton, DCArray<Skeleton::Entry>,
    WalkBoxes, DCArray<WalkBoxes::Tri>, DCArray<WalkBoxes::Quad>, LightGroupInstance, DCArray<LightGroupInstance>,
    Handle<Skeleton>, Handle<WalkBoxes>, HandleLock<PropertySet>, BoundingBox, Sphere, DialogBaseInstance<DialogItem>,
    DialogBaseInstance<DialogBranch>, DialogBaseInstance<DialogDialog>, DialogInstance::BGChoreState,
    Map<int, DialogManager::Pending>>();

// Resource types that no start-up step reaches through a member or a typed
// handle: a resource is found by its extension only among described types,
// so without these a script's Load of such a name would fail. Kept out of
// the list above, whose positions the type fuzzer's seeds select by.
constexpr auto kResourceTypesByExtension = Getters<LanguageDB, LanguageLookupMap, DlgSystemSettings>();

// The main list runs first and the extension-only types after it, so both arrays build in
// registration order and adding to the second list never shifts a position in the first.
void EnsureEngineTypes() {
  for (EngineTypeGetter getter : kEngineTypes) getter();
  for (EngineTypeGetter getter : kResourceTypesByExtension) getter();
}

} // namespace

// The span views a constexpr array with static storage, so it stays valid for the whole run and
// needs no copy.
std::span<const EngineTypeGetter> EngineTypeList() { return kEngineTypes; }

// Each step works on the descriptions in the order written here; anything registered after
// EnsureEngineTypes is left out of EngineTypeList.
void RegisterEngineTypes() {
  RegisterIntrinsicSerialize();
  RegisterIntrinsicToString();
  RegisterIntrinsicFromString();
  RegisterIntrinsicOperation14();
  RegisterIntrinsicObjectState();
  RegisterAnimationMixerOperations();
  RegisterIntrinsicEquivalence();
  RegisterIntrinsicInterpolate();
  RegisterIntrinsicConvertFrom();
  RegisterIntrinsicComparison();
  RegisterIntrinsicArithmetic();
  RegisterArithmeticDefault();
  RegisterComputedValueOperations();
  // The two dialog resources' descriptions, named below the dialog work,
  // made whole.
  Dlg::RegisterDescription();
  DialogResource::RegisterDescription();
  // By the time the listed descriptions are built, every intrinsic pass above has already run,
  // along with the mixer and computed-value operations.
  EnsureEngineTypes();
  RegisterAuthoringNoteTypes();
  RegisterHandleMixers();
  // The keyed and single value descriptions come after the listed types;
  // KeyframedValue<Z7NormalSample> and KeyframedValue<Handle<Chore>> are already built by then,
  // because the engine list names them itself.
  RegisterAnimatedValueDescriptions();
  RegisterChoreAnimationOperations();
  RegisterProceduralChoreOperations();
  RegisterChoreSoundOperations();
  // Chore, its track and attachment types, the actor binding and the actor-to-agent map come last,
  // through the getters in RegisterChoreTypes.
  RegisterChoreTypes();
}
