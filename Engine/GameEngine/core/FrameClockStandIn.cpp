/*
 * Records the chosen frame timer as a named call through standin::Record.
 */
#include "core/StandInCalls.h"
#include "core/Timer.h"

void UseMillisecondFrameTimer(bool on) {
  standin::Record(on ? "FrameClock::UseMillisecondTimer" : "FrameClock::UseCycleTimer");
}
