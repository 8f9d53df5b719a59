#pragma once
// The engine-type fuzz target's input form (shared with the tool that writes
// its seed corpus): one byte choosing the type (modulo the list's length),
// then a plain meta stream holding one value of it. The list is the types
// below, then every type the registration builds, so the first entries
// keep the selector bytes of the older corpus; the types after the
// registration's (kLateTypes) were added later.
#include "animation/AnimationTypes.h"
#include "animation/ProceduralLookAt.h"
#include "animation/values/AnimatedValueClasses.h"
#include "animation/values/VertexSample.h"
#include "app/AuthoringNotes.h"
#include "app/input/InputMapper.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/ChoreTypes.h"
#include "core/Map.h"
#include "core/Set.h"
#include "dialog/legacy/data/DialogResource.h"
#include "dialog/legacy/notes/NoteCollection.h"
#include "dialog/model/DlgLine.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/model/DlgSystemSettings.h"
#include "dialog/model/DlgTypes.h"
#include "dialog/runtime/DlgInstanceTypes.h"
#include "meta/Containers.h"
#include "render/device/Z7EffectBinaryData.h"
#include "resource/Handle.h"
#include "scene/Rules.h"
#include "scene/SceneTypes.h"
#include "scene/navcam/NavCam.h"
#include "sound/SoundTypes.h"

#include <cstddef>

namespace fuzztypes {

using Getter = MetaClassDescription* (*)();

// Types described with the engine's registration whose objects can be made
// through their descriptions.
inline constexpr Getter kTypes[] = {
    GetMetaClassDescription<KeyframedValue<float>>,
    GetMetaClassDescription<KeyframedValue<String>>,
    GetMetaClassDescription<KeyframedValue<Handle<Chore>>>,
    GetMetaClassDescription<KeyframedValue<Z7NormalSample>>,
    GetMetaClassDescription<KeyframedValue<Transform>>,
    GetMetaClassDescription<SingleValue<Vector3>>,
    GetMetaClassDescription<Z7NormalSample>,
    GetMetaClassDescription<NavCam::EnumMode>,
    GetMetaClassDescription<MovieCaptureInfo>,
    GetMetaClassDescription<AudioData>,
    GetMetaClassDescription<DlgConditionTime>,
    GetMetaClassDescription<DlgNodeCriteria>,
    GetMetaClassDescription<Map<DlgObjID, int, DlgObjIDLess>>,
    GetMetaClassDescription<DCArray<DlgNodeInstanceSequence::ElemInstanceData>>,
    GetMetaClassDescription<DCArray<Procedural_LookAt::Constraint>>,
    GetMetaClassDescription<DCArray<SkeletonPoseValue::BoneEntry>>,
    GetMetaClassDescription<DCArray<SkeletonPoseValue::ValueEntry>>,
    GetMetaClassDescription<Z7EffectBinaryDataCg::Pass>,
    GetMetaClassDescription<DCArray<Z7EffectBinaryDataCg::SamplerState>>,
    GetMetaClassDescription<IdleSlotDefaults>,
    GetMetaClassDescription<DCArray<DCArray<String>>>,
    GetMetaClassDescription<Map<Symbol, bool>>,
    GetMetaClassDescription<Set<int>>,
    GetMetaClassDescription<DCArray<Handle<Chore>>>,
    GetMetaClassDescription<Note>,
    GetMetaClassDescription<Map<String, NoteCategory>>,
    // A whole rule-set file's body (seeds: the rule-set oracle's fixtures
    // and the sample's "Sample.rules", behind this type's selector byte).
    GetMetaClassDescription<Rules>,
    GetMetaClassDescription<Rule>,
    GetMetaClassDescription<Animation>,
    GetMetaClassDescription<Procedural_LookAt>,
    GetMetaClassDescription<InverseKinematics>,
    GetMetaClassDescription<SkeletonPoseValue>,
    GetMetaClassDescription<PhonemeTable>,
    GetMetaClassDescription<Z7EffectBinaryDataHlsl_D3D>,
    GetMetaClassDescription<DlgNodeConditional>,
    GetMetaClassDescription<DlgNodeSequence>,
    GetMetaClassDescription<DlgNodeParallel>,
    GetMetaClassDescription<DlgNodeWait>,
    GetMetaClassDescription<DlgNodeExchange>,
    GetMetaClassDescription<DlgNodeJump>,
    GetMetaClassDescription<DlgNodeIdle>,
    GetMetaClassDescription<DlgNodeChore>,
    GetMetaClassDescription<DlgNodeLogic>,
    GetMetaClassDescription<DlgConditionSet>,
    GetMetaClassDescription<DlgConditionRule>,
    // A whole scene file's body (seeds: the scene-file oracle's fixtures and
    // the sample's scene, behind this type's selector byte).
    GetMetaClassDescription<Scene>,
    // An input map (seeds: the input-map oracle's fixture, behind this
    // type's selector byte).
    GetMetaClassDescription<InputMapper>,
    // The dialog system settings (seeds: the settings oracle's fixtures,
    // cut at every field and with inflated group counts, behind this type's
    // selector byte), and the parts every dialog node and child stores.
    GetMetaClassDescription<DlgSystemSettings>,
    GetMetaClassDescription<DlgVisibilityConditions>,
    GetMetaClassDescription<DlgObjectProps>,
};
inline constexpr size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

// The collections an exchange node stores after its members (seeds: the
// dialog-node oracle's fixtures, behind these types' selector bytes; the
// node kinds themselves are reached through the registration's list), then
// the branch-dialog resource (seeds: the ".dlg" oracle's fixtures).
inline constexpr Getter kLateTypes[] = {
    GetMetaClassDescription<DlgLineCollection>,
    GetMetaClassDescription<NoteCollection>,
    GetMetaClassDescription<DialogResource>,
};
inline constexpr size_t kLateTypeCount = sizeof kLateTypes / sizeof kLateTypes[0];

inline size_t TypeCount() { return kTypeCount + EngineTypeList().size() + kLateTypeCount; }

inline MetaClassDescription* TypeAt(size_t i) {
  if (i < kTypeCount) return kTypes[i]();
  if (i < kTypeCount + EngineTypeList().size()) return EngineTypeList()[i - kTypeCount]();
  return kLateTypes[i - kTypeCount - EngineTypeList().size()]();
}

} // namespace fuzztypes
