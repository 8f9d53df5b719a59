#include "core/StandInCalls.h"
#include "navigation/WalkAnimator.h"

void WalkAnimator::UpdateAll(float) { standin::Record("WalkAnimator::UpdateAll"); }
