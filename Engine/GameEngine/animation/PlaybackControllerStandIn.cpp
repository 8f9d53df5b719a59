#include "core/StandInCalls.h"
#include "animation/PlaybackController.h"

using standin::Record;

void PlaybackController::KillAll() { Record("PlaybackController::KillAll"); }
void PlaybackController::PurgeUnreferenced() { Record("PlaybackController::PurgeUnreferenced"); }
void PlaybackController::SetRootFlags(uint32_t) { Record("PlaybackController::SetRootFlags"); }
