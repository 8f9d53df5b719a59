/*
 * Gives the four controller-wide static operations bodies that only record their own qualified
 * name. Their arguments are ignored and no controller is touched.
 */
#include "animation/controller/PlaybackController.h"
#include "core/StandInCalls.h"

using standin::Record;

void PlaybackController::KillAll() { Record("PlaybackController::KillAll"); }
void PlaybackController::PurgeUnreferenced() { Record("PlaybackController::PurgeUnreferenced"); }
void PlaybackController::SetRootFlags(uint32_t) { Record("PlaybackController::SetRootFlags"); }
void PlaybackController::AdvanceAll(float, float) { Record("PlaybackController::AdvanceAll"); }
