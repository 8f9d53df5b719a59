/*
 * Keeps the input-enabled flag and records the names of system-level mapper calls through
 * standin::Record, so a caller can check which calls happened and with which arguments;
 * QueueRawEvent records only while input is enabled.
 */
#include "app/input/InputMapper.h"
#include "core/StandInCalls.h"

#include <cstdio>

namespace {
bool gInputEnabled = false;
} // namespace

void InputMapper::DeactivateAll() { standin::Record("InputMapper::DeactivateAll"); }
void InputMapper::ProcessEvents() { standin::Record("InputMapper::ProcessEvents"); }

void InputMapper::QueueRawEvent(int code, int state, float x, float y, Agent* agent, int controller) {
  // Input starts disabled (gInputEnabled is false), so events queued before SetInputEnabled(true)
  // leave no record at all.
  if (!gInputEnabled) return;
  char text[160];
  // The text holds code, state, x and y (%g), "agent" or "-" and the controller, for example
  // "InputMapper::QueueRawEvent 512 0 0.5 0.25 - -1"; snprintf cuts anything past 159 characters.
  std::snprintf(text, sizeof text, "InputMapper::QueueRawEvent %d %d %g %g %s %d", code, state, double(x), double(y),
                agent ? "agent" : "-", controller);
  standin::Record(text);
}

void InputMapper::SetInputEnabled(bool enabled) {
  gInputEnabled = enabled;
  standin::Record(enabled ? "InputMapper::SetInputEnabled true" : "InputMapper::SetInputEnabled false");
}
bool InputMapper::IsInputEnabled() { return gInputEnabled; }
