#pragma once
// The engine pieces every chore benchmark set-up needs (once per program),
// and a frame clock one 16 ms frame in, read from the set-up's clock.
#include "Platform/Time/Clock.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/agents/AnimationManager.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "core/Timer.h"

inline void StartChoreBenchEngine(plat::FakeClockSource& clock) {
  static const bool started = [] {
    InitMainThread();
    RegisterEngineTypes();
    InstallPlaybackControllerHooks();
    InstallAnimationAgentHooks();
    return true;
  }();
  (void)started;
  plat::SetClockSource(&clock);
  FrameClock::ResetForTesting();
  clock.mMilliseconds += 16;
  FrameClock::Update();
}
