#include "app/EngineStatics.h"

#include "app/SystemMessages.h"
#include "core/runtime/PerfCounter.h"

PerfCounter& RenderingCounter() {
  static PerfCounter counter("Rendering");
  return counter;
}

PerfCounter& ClearZBufferCounter() {
  static PerfCounter counter("clearZBufferStat");
  return counter;
}

PerfCounter& PresentCounter() {
  static PerfCounter counter("presentStat");
  return counter;
}

void EnsureEngineStatics() {
  RenderingCounter();
  ClearZBufferCounter();
  PresentCounter();
  PendingSystemMessages::Get();
  SystemHUD::Get();
  // The per-frame objects (idles, acting-palette monitors, physics) join
  // here as their subsystems are built, so each is in the Periodic list
  // before the first frame.
}
