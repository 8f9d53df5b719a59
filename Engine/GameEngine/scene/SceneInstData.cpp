// The scene keys: fifty-six keys of the scene agent's property set, each
// bound to a setter of the scene.
#include "scene/SceneInstData.h"

#include "meta/propertyset/ModuleKeyTable.h"
#include "meta/propertyset/PropertySetFile.h"
#include "scene/Scene.h"

#include <iterator>

namespace {

// A template value is what a new scene starts with, so descending from
// the template alone changes no setting of a new scene.
#define KEY(...) MODULE_KEY(Scene, __VA_ARGS__)
using S = Scene;
constexpr float kNone = 0.0f, kOne = 1.0f;

// Registration order. Render update n: a changed value posts bit n to the
// scene's render objects (Scene::PostRenderUpdate).
const ModuleKeyRow<Scene> kSceneKeys[] = {
    KEY("Ambient Color", Color, &S::SetAmbientColor, 0.0f, 0.0f, 0.0f, 1.0f),
    KEY("Shadow Color", Color, &S::SetShadowColor, 0.0f, 0.0f, 0.0f, 1.0f),
    KEY("Active Camera", String, &S::OnActiveCameraChanged),
    KEY("Walk Boxes", Handle<WalkBoxes>, &S::SetWalkBoxes),
    KEY("Scene Render Priority", int32_t, &S::SetRenderPriority, 0),
    KEY("Exclude From Save Games", bool, &S::SetExcludeFromSaveGames, false),
    KEY("Scene Time Scale", float, &S::SetTimeScale, kOne),
    KEY("Scene Input Enabled", bool, &S::StoreKey<&S::mbInputEnabled>, true),
    KEY("Scene Audio: Master", float, &S::SetAudioMaster, kOne),
    KEY("Scene Audio: Voice", float, &S::SetAudioVoice, kOne),
    KEY("Scene Audio: SFX", float, &S::SetAudioSFX, kOne),
    KEY("Scene Audio: Music", float, &S::SetAudioMusic, kOne),
    KEY("Scene Audio: Ambient", float, &S::SetAudioAmbient, kOne),
    KEY("Scene Audio Reverb", SoundReverbPreset, &S::SetAudioReverb, 0),
    KEY("Scene Audio Reverb Scale", float, &S::SetAudioReverbScale, kOne),
    KEY("Scene Preloadable", bool, &S::StoreKey<&S::mbPreloadable>, true),
    KEY("After Effects Enabled", bool, &S::StoreKey<&S::mbAfterEffectEnabled>, false),
    KEY("Glow Clear Color", Color, &S::StoreKey<&S::mGlowClearColor>, 0.0f, 0.0f, 0.0f, 1.0f),
    KEY("2D Shadow Enabled", bool, &S::StoreKey<&S::mb2DShadowEnabled>, false),
    KEY("2D Shadow Size", float, &S::StoreKey<&S::m2DShadowSize>, kNone),
    KEY("2D Shadow Background Intensity", float, &S::StoreKey<&S::m2DShadowBIntensity>, kNone),
    KEY("2D Shadow Contour Intensity", float, &S::StoreKey<&S::m2DShadowCIntensity>, kNone),
    KEY("2D Shadow Min Z", float, &S::StoreKey<&S::m2DShadowZMin>, kNone),
    KEY("2D Shadow Max Z", float, &S::StoreKey<&S::m2DShadowZMax>, kNone),
    KEY("FX Color Enabled", bool, (&S::StoreKeyAndPost<&S::mFXColorActive, 0x1>), false),
    KEY("FX Color Tint", Color, (&S::StoreKeyAndPost<&S::mFXColor, 0x1>), 0.0f, 0.0f, 0.0f, 1.0f),
    KEY("FX Color Opacity", float, (&S::StoreKeyAndPost<&S::mFXColorOpacity, 0x1>), kNone),
    KEY("FX Levels Enabled", bool, &S::StoreKey<&S::mFXLevelsActive>, false),
    KEY("FX Levels Black Point", float, &S::StoreKey<&S::mFXLevelsBlack>, kNone),
    KEY("FX Levels White Point", float, &S::StoreKey<&S::mFXLevelsWhite>, kNone),
    KEY("FX Levels Intensity", float, &S::StoreKey<&S::mFXLevelsIntensity>, kNone),
    KEY("FX Levels Saturation R", float, &S::StoreKey<&S::mFXLevelsSaturationR>, kNone),
    KEY("FX Levels Saturation G", float, &S::StoreKey<&S::mFXLevelsSaturationG>, kNone),
    KEY("FX Levels Saturation B", float, &S::StoreKey<&S::mFXLevelsSaturationB>, kNone),
    KEY("FX Levels Saturation RGB", float, &S::StoreKey<&S::mFXLevelsSaturationRGB>, kNone),
    KEY("FX Ambient Occlusion Enabled", bool, (&S::StoreKeyAndPost<&S::mFXAmbientOcclusionActive, 0x5>), false),
    KEY("FX Ambient Occlusion Intensity", float, (&S::StoreKeyAndPost<&S::mFXAmbientOcclusionIntensity, 0x1>), kNone),
    KEY("FX Ambient Occlusion Falloff", float, (&S::StoreKeyAndPost<&S::mFXAmbientOcclusionFalloff, 0x1>), kNone),
    KEY("FX Ambient Occlusion Radius", float, &S::StoreKey<&S::mFXAmbientOcclusionRadius>, kNone),
    KEY("FX Ambient Occlusion Lightmap", float, (&S::StoreKeyAndPost<&S::mFXAmbientOcclusionLightmap, 0x1>), kNone),
    KEY("Fog Enabled", bool, (&S::StoreKeyAndPost<&S::mbFogEnabled, 0x1>), false),
    KEY("Fog Color", Color, (&S::StoreKeyAndPost<&S::mFogColor, 0x1>), 0.0f, 0.0f, 0.0f, 1.0f),
    KEY("Fog Near Plane", float, (&S::StoreKeyAndPost<&S::mFogNearPlane, 0x1>), kNone),
    KEY("Fog Far Plane", float, (&S::StoreKeyAndPost<&S::mFogFarPlane, 0x1>), kNone),
    KEY("FX Cartoon Enabled", bool, &S::StoreKey<&S::mFXCartoonActive>, false),
    KEY("FX Cartoon Size", float, &S::StoreKey<&S::mFXCartoonSize>, kNone),
    KEY("FX Cartoon Color Size", float, &S::StoreKey<&S::mFXCartoonColorSize>, kNone),
    KEY("Frame Buffer Scale Override", bool, &S::StoreKey<&S::mbFrameBufferScaleOverride>, false),
    KEY("Frame Buffer Scale Factor", float, &S::StoreKey<&S::mFrameBufferScaleFactor>, kOne),
    KEY("Specular Multiplier Enabled", bool, (&S::StoreKeyAndPost<&S::mbSpecularMultiplierEnabled, 0x4>), false),
    KEY("Specular Color Multiplier", float, (&S::StoreKeyAndPost<&S::mSpecularColorMultiplier, 0x4>), kOne),
    KEY("Specular Intensity Multiplier", float, (&S::StoreKeyAndPost<&S::mSpecularIntensityMultiplier, 0x4>), kOne),
    KEY("Specular Exponent Multiplier", float, (&S::StoreKeyAndPost<&S::mSpecularExponentMultiplier, 0x1>), kOne),
    KEY("HDR lightmaps Enabled", bool, (&S::StoreKeyAndPost<&S::mbHDRLightmapsEnabled, 0x4>), false),
    KEY("HDR lightmaps Intensity", float, (&S::StoreKeyAndPost<&S::mHDRLightmapsIntensity, 0x4>), kOne),
    KEY("Sorted Alpha Enable", bool, &S::StoreKey<&S::mbSortedAlpha>, false),
};
static_assert(std::size(kSceneKeys) == 56);
#undef KEY

void SetVolume(SceneHooks::SceneVolume which, float factor) {
  if (factor < 0.0f) return;
  if (const auto& set = Scene::Hooks().mSetSceneVolume) set(which, factor);
}

void DeleteSceneInstData(void* object) { delete static_cast<SceneInstData*>(object); }
void DestroySceneInstData(void* object) { static_cast<SceneInstData*>(object)->Clear(); }

} // namespace

void SceneInstData::InitMetaClassDescription(MetaClassDescription& d) {
  static constexpr MetaClassFunctionTable kFunctions{nullptr, &DeleteSceneInstData,  nullptr,
                                                     nullptr, &DestroySceneInstData, nullptr};
  d.mpFunctions = &kFunctions;
}

SceneInstData::SceneInstData(Agent* agent) : mpAgent(agent), mpScene(agent ? agent->GetScene() : nullptr) {
  PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr;
  if (!props || !mpScene) return;
  AddModuleKeyCallbacks(*props, mpScene, kSceneKeys);
  props->CallAllCallbacks(mpScene);
}

void SceneInstData::CreateModuleProps(PropertySet& props) { SetModuleKeyDefaults(props, kSceneKeys); }

void SceneInstData::CreateModuleProps() {
  WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}

void SceneInstData::Clear() {
  if (mpAgent && mpScene)
    if (PropertySet* props = mpAgent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(mpScene);
  mpScene = nullptr;
  mpAgent = nullptr;
}

// ------------------------------------------------------------ the setters

void Scene::SetAmbientColor(const Color& value) { StoreKeyAndPost<&Scene::mAmbientColor, 0x4>(value); }
void Scene::SetShadowColor(const Color& value) { StoreKeyAndPost<&Scene::mShadowColor, 0x1>(value); }

void Scene::SetWalkBoxes(const Handle<WalkBoxes>& value) {
  mhWalkBoxes.SetObject(value.GetHandleObjectInfo());
  // Loaded at once: a file that does not load is reported by the cache.
  mhWalkBoxes.GetObject();
}

void Scene::SetExcludeFromSaveGames(bool value) {
  if (value) mSaveFlags |= kSaveFlagExcluded;
  else mSaveFlags &= ~kSaveFlagExcluded;
}

void Scene::SetTimeScale(float value) {
  if (value == mTimeScale) return;
  mTimeScale = value;
  if (const auto& mark = Hooks().mMarkControllersTimeScale) mark(*this);
}

void Scene::SetAudioMaster(float value) { SetVolume(SceneHooks::eVolumeMaster, value); }
void Scene::SetAudioVoice(float value) { SetVolume(SceneHooks::eVolumeVoice, value); }
void Scene::SetAudioSFX(float value) { SetVolume(SceneHooks::eVolumeSFX, value); }
void Scene::SetAudioMusic(float value) { SetVolume(SceneHooks::eVolumeMusic, value); }
void Scene::SetAudioAmbient(float value) { SetVolume(SceneHooks::eVolumeAmbient, value); }

void Scene::SetAudioReverb(const SoundReverbPreset& value) {
  if (value.mPreset < 0) return;
  if (const auto& set = Hooks().mSetSceneReverb) set(value.mPreset);
}

void Scene::SetAudioReverbScale(float value) {
  if (value < 0.0f) return;
  if (const auto& set = Hooks().mSetSceneReverbScale) set(value);
}
