#pragma once
// The engine's static objects that are not key constants (app/EngineKeys.h):
// each is a function-local static made on first use and destroyed at exit
// in the reverse order of making. What must exist before the first frame
// (the per-frame objects in the Periodic list, the profiling counters that
// are in the counter list from the start) is made by EnsureEngineStatics,
// which initialisation calls first. The statics index in docs/CORE.md says
// where each lives.
class PerfCounter;

// The profiling counters "Rendering", "clearZBufferStat" and "presentStat".
PerfCounter& RenderingCounter();
PerfCounter& ClearZBufferCounter();
PerfCounter& PresentCounter();

void EnsureEngineStatics();
