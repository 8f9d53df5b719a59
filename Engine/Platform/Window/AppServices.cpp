/*
 * Keeps the services record in one function-local instance and the cursor display counter in a
 * plain integer.
 */
#include "Platform/Window/AppServices.h"

#include <sched.h>

namespace plat {

namespace {
int gCursorCount = 0;
}

AppServices& AppServices::Get() {
  static AppServices services;
  return services;
}

int ShowCursor(bool show) { return show ? ++gCursorCount : --gCursorCount; }
int GetCursorDisplayCount() { return gCursorCount; }
void YieldThread() { sched_yield(); }

} // namespace plat
