#pragma once
// The sound data's chore operation: a chore track that names a sound file
// plays it as a Sound owned by the track's controller.
struct MetaClassDescription;
struct MetaMemberDescription;

// Meta operation 3 of SoundData (the user data is a ChoreAgentInst): makes
// the Sound that plays the data under the instance's track controller,
// which owns it as object data under "anon" and eight hexadecimal digits of
// a running count; the sound's pitch follows the track's "pitch" control
// value when it has a float one. The sound starts later, when the
// controller's time reaches it. Without a track controller nothing is made.
int SoundDataCreateChoreValue(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);

// Installs SoundData's operation 3; run once at start-up.
void RegisterChoreSoundOperations();
