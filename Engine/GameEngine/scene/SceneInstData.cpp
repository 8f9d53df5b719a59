// The scene keys: fifty-six keys of the scene agent's property set, each
// bound to a setter of the scene.
#include "scene/SceneInstData.h"

#include "core/runtime/Callbacks.h"
#include "scene/Scene.h"

namespace {

// The key table. Render update n: a changed value posts bit n to the
// scene's render objects (Scene::PostRenderUpdate).
template <class T>
void Bind(PropertySet* props, Scene* scene, const char* key, void (Scene::*setter)(const T&)) {
  // Two overloads let one call form bind both kinds of setter: this one takes setters with a const
  // reference parameter (Color, String, handles, presets), the next takes setters with a by-value
  // parameter (bool, float, int32_t). Each wraps the scene and setter in a Method1 and hangs it on
  // the key's symbol.
  props->AddKeyCallback(Symbol(key), new Method1<Scene, T, Ptr<Scene>>(scene, setter));
}
template <class T>
void Bind(PropertySet* props, Scene* scene, const char* key, void (Scene::*setter)(T)) {
  props->AddKeyCallback(Symbol(key), new Method1<Scene, T, Ptr<Scene>>(scene, setter));
}

// Registration only; nothing is applied here. The constructor calls every callback once
// afterwards. Where StoreKeyAndPost carries 0x5, that is bits 0x1 and 0x4 together.
void BindSceneKeys(PropertySet* p, Scene* s) {
  using S = Scene;
  Bind<Color>(p, s, "Ambient Color", &S::SetAmbientColor);
  Bind<Color>(p, s, "Shadow Color", &S::SetShadowColor);
  // The camera key goes to a handler of its own rather than a stored field.
  Bind<String>(p, s, "Active Camera", &S::OnActiveCameraChanged);
  Bind<Handle<WalkBoxes>>(p, s, "Walk Boxes", &S::SetWalkBoxes);
  Bind<int32_t>(p, s, "Scene Render Priority", &S::SetRenderPriority);
  // Stored as one bit of mSaveFlags, not as a bool field.
  Bind<bool>(p, s, "Exclude From Save Games", &S::SetExcludeFromSaveGames);
  // Goes through SetTimeScale, which marks the controllers only when the value actually changes.
  Bind<float>(p, s, "Scene Time Scale", &S::SetTimeScale);
  Bind<bool>(p, s, "Scene Input Enabled", &S::StoreKey<&S::mbInputEnabled>);
  // The five volume keys share SetVolume and differ only in the SceneVolume slot they name.
  Bind<float>(p, s, "Scene Audio: Master", &S::SetAudioMaster);
  Bind<float>(p, s, "Scene Audio: Voice", &S::SetAudioVoice);
  Bind<float>(p, s, "Scene Audio: SFX", &S::SetAudioSFX);
  Bind<float>(p, s, "Scene Audio: Music", &S::SetAudioMusic);
  Bind<float>(p, s, "Scene Audio: Ambient", &S::SetAudioAmbient);
  Bind<SoundReverbPreset>(p, s, "Scene Audio Reverb", &S::SetAudioReverb);
  Bind<float>(p, s, "Scene Audio Reverb Scale", &S::SetAudioReverbScale);
  Bind<bool>(p, s, "Scene Preloadable", &S::StoreKey<&S::mbPreloadable>);
  Bind<bool>(p, s, "After Effects Enabled", &S::StoreKey<&S::mbAfterEffectEnabled>);
  Bind<Color>(p, s, "Glow Clear Color", &S::StoreKey<&S::mGlowClearColor>);
  Bind<bool>(p, s, "2D Shadow Enabled", &S::StoreKey<&S::mb2DShadowEnabled>);
  Bind<float>(p, s, "2D Shadow Size", &S::StoreKey<&S::m2DShadowSize>);
  Bind<float>(p, s, "2D Shadow Background Intensity", &S::StoreKey<&S::m2DShadowBIntensity>);
  Bind<float>(p, s, "2D Shadow Contour Intensity", &S::StoreKey<&S::m2DShadowCIntensity>);
  Bind<float>(p, s, "2D Shadow Min Z", &S::StoreKey<&S::m2DShadowZMin>);
  Bind<float>(p, s, "2D Shadow Max Z", &S::StoreKey<&S::m2DShadowZMax>);
  Bind<bool>(p, s, "FX Color Enabled", &S::StoreKeyAndPost<&S::mFXColorActive, 0x1>);
  Bind<Color>(p, s, "FX Color Tint", &S::StoreKeyAndPost<&S::mFXColor, 0x1>);
  Bind<float>(p, s, "FX Color Opacity", &S::StoreKeyAndPost<&S::mFXColorOpacity, 0x1>);
  Bind<bool>(p, s, "FX Levels Enabled", &S::StoreKey<&S::mFXLevelsActive>);
  Bind<float>(p, s, "FX Levels Black Point", &S::StoreKey<&S::mFXLevelsBlack>);
  Bind<float>(p, s, "FX Levels White Point", &S::StoreKey<&S::mFXLevelsWhite>);
  Bind<float>(p, s, "FX Levels Intensity", &S::StoreKey<&S::mFXLevelsIntensity>);
  Bind<float>(p, s, "FX Levels Saturation R", &S::StoreKey<&S::mFXLevelsSaturationR>);
  Bind<float>(p, s, "FX Levels Saturation G", &S::StoreKey<&S::mFXLevelsSaturationG>);
  Bind<float>(p, s, "FX Levels Saturation B", &S::StoreKey<&S::mFXLevelsSaturationB>);
  Bind<float>(p, s, "FX Levels Saturation RGB", &S::StoreKey<&S::mFXLevelsSaturationRGB>);
  Bind<bool>(p, s, "FX Ambient Occlusion Enabled", &S::StoreKeyAndPost<&S::mFXAmbientOcclusionActive, 0x5>);
  Bind<float>(p, s, "FX Ambient Occlusion Intensity", &S::StoreKeyAndPost<&S::mFXAmbientOcclusionIntensity, 0x1>);
  Bind<float>(p, s, "FX Ambient Occlusion Falloff", &S::StoreKeyAndPost<&S::mFXAmbientOcclusionFalloff, 0x1>);
  Bind<float>(p, s, "FX Ambient Occlusion Radius", &S::StoreKey<&S::mFXAmbientOcclusionRadius>);
  Bind<float>(p, s, "FX Ambient Occlusion Lightmap", &S::StoreKeyAndPost<&S::mFXAmbientOcclusionLightmap, 0x1>);
  Bind<bool>(p, s, "Fog Enabled", &S::StoreKeyAndPost<&S::mbFogEnabled, 0x1>);
  Bind<Color>(p, s, "Fog Color", &S::StoreKeyAndPost<&S::mFogColor, 0x1>);
  Bind<float>(p, s, "Fog Near Plane", &S::StoreKeyAndPost<&S::mFogNearPlane, 0x1>);
  Bind<float>(p, s, "Fog Far Plane", &S::StoreKeyAndPost<&S::mFogFarPlane, 0x1>);
  Bind<bool>(p, s, "FX Cartoon Enabled", &S::StoreKey<&S::mFXCartoonActive>);
  Bind<float>(p, s, "FX Cartoon Size", &S::StoreKey<&S::mFXCartoonSize>);
  Bind<float>(p, s, "FX Cartoon Color Size", &S::StoreKey<&S::mFXCartoonColorSize>);
  Bind<bool>(p, s, "Frame Buffer Scale Override", &S::StoreKey<&S::mbFrameBufferScaleOverride>);
  Bind<float>(p, s, "Frame Buffer Scale Factor", &S::StoreKey<&S::mFrameBufferScaleFactor>);
  Bind<bool>(p, s, "Specular Multiplier Enabled", &S::StoreKeyAndPost<&S::mbSpecularMultiplierEnabled, 0x4>);
  Bind<float>(p, s, "Specular Color Multiplier", &S::StoreKeyAndPost<&S::mSpecularColorMultiplier, 0x4>);
  Bind<float>(p, s, "Specular Intensity Multiplier", &S::StoreKeyAndPost<&S::mSpecularIntensityMultiplier, 0x4>);
  Bind<float>(p, s, "Specular Exponent Multiplier", &S::StoreKeyAndPost<&S::mSpecularExponentMultiplier, 0x1>);
  Bind<bool>(p, s, "HDR lightmaps Enabled", &S::StoreKeyAndPost<&S::mbHDRLightmapsEnabled, 0x4>);
  Bind<float>(p, s, "HDR lightmaps Intensity", &S::StoreKeyAndPost<&S::mHDRLightmapsIntensity, 0x4>);
  Bind<bool>(p, s, "Sorted Alpha Enable", &S::StoreKey<&S::mbSortedAlpha>);
}

// A negative factor is dropped before the hook, and an empty hook slot does nothing. For example,
// -1.0 for Music reaches nobody, while 0.5 becomes mSetSceneVolume(eVolumeMusic, 0.5). Zero
// passes, so a volume can be muted.
void SetVolume(SceneHooks::SceneVolume which, float factor) {
  if (factor < 0.0f) return;
  if (const auto& set = Scene::Hooks().mSetSceneVolume) set(which, factor);
}

// Delete frees the object, and its destructor unbinds the keys. Destroy only unbinds and leaves
// the object allocated with both pointers null.
void DeleteSceneInstData(void* object) { delete static_cast<SceneInstData*>(object); }
void DestroySceneInstData(void* object) { static_cast<SceneInstData*>(object)->Clear(); }

} // namespace

// Only the delete and destroy slots are filled; the other four stay null. The table is static, so
// the pointer stored in the description stays valid.
void SceneInstData::InitMetaClassDescription(MetaClassDescription& d) {
  static constexpr MetaClassFunctionTable kFunctions{nullptr, &DeleteSceneInstData,  nullptr,
                                                     nullptr, &DestroySceneInstData, nullptr};
  d.mpFunctions = &kFunctions;
}

// A null agent leaves both pointers null. A missing property set or scene leaves the keys unbound,
// and Clear then has nothing to remove.
SceneInstData::SceneInstData(Agent* agent) : mpAgent(agent), mpScene(agent ? agent->GetScene() : nullptr) {
  PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr;
  if (!props || !mpScene) return;
  BindSceneKeys(props, mpScene);
  // Runs each scene-owned callback with the set's current values, so the scene's fields match the
  // property set as soon as it is built.
  props->CallAllCallbacks(mpScene);
}

// Removes only the callbacks owned by this scene. Nulling the pointers afterwards makes a second
// Clear (destroy, then the destructor) do nothing.
void SceneInstData::Clear() {
  if (mpAgent && mpScene)
    if (PropertySet* props = mpAgent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(mpScene);
  mpScene = nullptr;
  mpAgent = nullptr;
}

// ------------------------------------------------------------ the setters

void Scene::SetAmbientColor(const Color& value) { StoreKeyAndPost<&Scene::mAmbientColor, 0x4>(value); }
// Unlike ambient color (bit 0x4), shadow color posts bit 0x1.
void Scene::SetShadowColor(const Color& value) { StoreKeyAndPost<&Scene::mShadowColor, 0x1>(value); }

// The scene's handle is pointed at the same object info as the key's value.
void Scene::SetWalkBoxes(const Handle<WalkBoxes>& value) {
  mhWalkBoxes.SetObject(value.GetHandleObjectInfo());
  // Loaded at once: a file that does not load is reported by the cache.
  mhWalkBoxes.GetObject();
}

// Only kSaveFlagExcluded changes; the other bits of mSaveFlags are kept.
void Scene::SetExcludeFromSaveGames(bool value) {
  if (value) mSaveFlags |= kSaveFlagExcluded;
  else mSaveFlags &= ~kSaveFlagExcluded;
}

// An exactly equal float skips the hook, so reapplying the same value does not flag every
// controller again.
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

// Only a negative preset is dropped: -1 is ignored, and 3 reaches mSetSceneReverb as 3.
void Scene::SetAudioReverb(const SoundReverbPreset& value) {
  if (value.mPreset < 0) return;
  if (const auto& set = Hooks().mSetSceneReverb) set(value.mPreset);
}

// Zero passes; only values below zero are dropped.
void Scene::SetAudioReverbScale(float value) {
  if (value < 0.0f) return;
  if (const auto& set = Hooks().mSetSceneReverbScale) set(value);
}
