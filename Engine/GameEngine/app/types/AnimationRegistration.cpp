/*
 * Installs animation meta operations and forces meta class descriptions to be built for a fixed
 * list of value, handle and keyframe types. Each Register function owns a static array with one
 * node per type in its list (12, 11 and 27). A fold expression hands those nodes out in list
 * order, so the array size must match the type count.
 */
#include "app/types/AnimationRegistration.h"

#include "animation/AnimationMixer.h"
#include "animation/AnimationTypes.h"
#include "animation/SkeletonPoseMixer.h"
#include "animation/values/AnimatedValueClasses.h"
#include "animation/values/ScriptEnum.h"
#include "animation/values/VertexSample.h"
#include "app/input/InputMapper.h"
#include "app/savegame/SaveGame.h"
#include "chore/ChoreTypes.h"
#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "core/runtime/ComputedValue.h"
#include "dialog/ids/DialogTypes.h"
#include "dialog/model/DlgTypes.h"
#include "language/LanguageTypes.h"
#include "meta/propertyset/PropertySet.h"
#include "navigation/WalkBoxes.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/Z7EffectBinary.h"
#include "render/device/Z7Texture.h"
#include "render/mesh/MeshTypes.h"
#include "render/objects/RenderObjectTypes.h"
#include "resource/Handle.h"
#include "scene/SceneTypes.h"
#include "sound/SoundTypes.h"

#include <type_traits>

namespace {

// The node is passed by address, so callers supply nodes from static arrays that live for the
// whole program.
template <class T>
void Install(MetaOperationDescription& node, int id, MetaOperation handler) {
  node.mId = id;
  node.mpHandler = handler;
  GetMetaClassDescription<T>()->InstallOperation(&node);
}

// The mixer maker of each value type the blend knows (skeleton poses have
// a mixer of their own), with the mixer's description.
template <class T>
void InstallMixer(MetaOperationDescription& node) {
  // Chosen at compile time: a type gets a real mixer only if MixRule<T> has CombineLevels or it is
  // SkeletonPose. Every other type gets the default handler under the same operation id.
  if constexpr (requires { MixRule<T>::CombineLevels; } || std::is_same_v<T, SkeletonPose>) {
    // Builds the mixer's own description before its maker is installed.
    GetMetaClassDescription<AnimationMixer<T>>();
    Install<T>(node, eMetaOperation_CreateAnimMixer, MetaOperation_CreateAnimMixer<T>);
  } else {
    Install<T>(node, eMetaOperation_CreateAnimMixer, MetaOperation_AsDefault<eMetaOperation_CreateAnimMixer>);
  }
}

template <class... T>
void InstallMixers(MetaOperationDescription* nodes) {
  // The comma fold runs left to right, so the first type gets nodes[0], the second nodes[1], and
  // so on.
  int i = 0;
  (InstallMixer<T>(nodes[i++]), ...);
}

template <class... T>
void InstallComputedValues(MetaOperationDescription* nodes) {
  int i = 0;
  (Install<T>(nodes[i++], eMetaOperation_CreateComputedValue, MetaOperation_CreateComputedValue<T>), ...);
}

// Builds T's own description, then installs a mixer on Handle<T>, one node per type.
template <class... T>
void EnsureHandleTypes(MetaOperationDescription* nodes) {
  int i = 0;
  ((GetMetaClassDescription<T>(), InstallMixer<Handle<T>>(nodes[i++])), ...);
}

// Uses no nodes: for each type it only builds the KeyframedValue, CompressedKeys and SingleValue
// descriptions, 63 in all for the 21 types.
template <class... T>
void EnsureAnimatedValues() {
  ((GetMetaClassDescription<KeyframedValue<T>>(), GetMetaClassDescription<CompressedKeys<T>>(),
    GetMetaClassDescription<SingleValue<T>>()),
   ...);
}

} // namespace

void RegisterAnimationMixerOperations() {
  // 12 nodes for 12 types; a longer list would index past the array.
  static constinit MetaOperationDescription n[12]{};
  InstallMixers<Vector3, Quaternion, Transform, float, int, bool, String, Color, AnimOrChore, PhonemeKey, Polar,
                SkeletonPose>(n);
}

void RegisterComputedValueOperations() {
  static constinit MetaOperationDescription n[11]{};
  InstallComputedValues<Vector3, Quaternion, Transform, float, int, bool, String, Color, AnimOrChore, PhonemeKey,
                        Polar>(n);
}

// 27 handle types, one node each.
void RegisterHandleMixers() {
  static constinit MetaOperationDescription n[27]{};
  EnsureHandleTypes<ActorAgentMapper, Animation, AnimOrChore, AudioData, BlendMode, SoundData, Chore, D3DMesh,
                    DialogResource, Dlg, Font, InputMapper, LanguageDatabase, LanguageResource, PhonemeTable,
                    PropertySet, Rule, Rules, SaveGame, Scene, Skeleton, StyleGuide, StyleGuideRef, Z7EffectBinary,
                    Z7Texture, VoiceData, WalkBoxes>(n);
}

void RegisterAnimatedValueDescriptions() {
  EnsureAnimatedValues<AnimOrChore, bool, Color, float, Handle<D3DMesh>, Handle<Dlg>, Handle<Font>,
                       Handle<PhonemeTable>, Handle<PropertySet>, Handle<SoundData>, Handle<Z7Texture>, int, PhonemeKey,
                       Quaternion, ScriptEnum, String, Z7PositionSample, Z7NormalSample, Transform, Vector3, Polar>();
}
