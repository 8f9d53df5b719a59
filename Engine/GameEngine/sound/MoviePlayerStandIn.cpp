/*
 * Both calls only record their own name with the shared call recorder (PauseAll also records its
 * flag); no player is touched.
 */
#include "core/StandInCalls.h"
#include "sound/MoviePlayer.h"

void MoviePlayer::UpdateAll() { standin::Record("MoviePlayer::UpdateAll"); }
void MoviePlayer::PauseAll(bool pause) {
  standin::Record(pause ? "MoviePlayer::PauseAll true" : "MoviePlayer::PauseAll false");
}
