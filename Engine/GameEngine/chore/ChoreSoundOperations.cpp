/*
 * Lets a SoundData resource named by a chore track become a playing Sound. The registered
 * operation builds the Sound from the data's handle, hands it to the track's current controller,
 * which owns it, and links the sound's pitch to the track's float "pitch" control value when there
 * is one.
 */
#include "chore/ChoreSoundOperations.h"

#include "animation/controller/PlaybackController.h"
#include "chore/ChoreAgentInst.h"
#include "chore/ChoreResource.h"
#include "meta/MetaOperation.h"
#include "resource/Handle.h"
#include "sound/Sound.h"
#include "sound/SoundData.h"

int SoundDataCreateChoreValue(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* data = static_cast<SoundData*>(object);
  auto* instance = static_cast<ChoreAgentInst*>(userData);
  if (!data || !instance) return eMetaOpDone;
  // The controller of the track being played; a null one means no owner for the sound, so nothing
  // is made.
  PlaybackController* controller = instance->mpCurrentResourceController.Get();
  // Nothing would own the sound.
  if (!controller) return eMetaOpDone;

  auto* sound = new Sound();
  sound->SetSoundData(Handle<SoundData>(data->mpHandleInfo));
  sound->SetPlaybackController(controller);
  sound->GiveToController();
  // The sound computes it as a float; a "pitch" of another type would be
  // written past its result.
  if (ChoreResource* track = instance->mpCurrentResource)
    sound->mpPitchValue =
        track->GetControlAnimation().FindAnimatedValue(Symbol("pitch"), GetMetaClassDescription<float>(), 0);
  return eMetaOpDone;
}

void RegisterChoreSoundOperations() {
  static MetaOperationDescription sCreateValue{eMetaOperation_CreateValue, SoundDataCreateChoreValue, nullptr};
  GetMetaClassDescription<SoundData>()->InstallOperation(&sCreateValue);
}
