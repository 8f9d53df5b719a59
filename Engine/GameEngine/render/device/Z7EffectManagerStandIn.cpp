/*
 * Implements the manager's lifecycle and quality calls with two file-local values, an up flag and
 * the last level, recording each call's name through standin::Record.
 */
#include "core/StandInCalls.h"
#include "render/device/Z7EffectManager.h"

#include <string>

namespace {
bool gUp = false;
int32_t gQuality = 0;
} // namespace

// A repeated call while up returns before recording, so one record appears per up period.
void Z7EffectManager::Initialize() {
  if (gUp) return;
  gUp = true;
  standin::Record("Z7EffectManager::Initialize");
}

void Z7EffectManager::Shutdown() {
  gUp = false;
  standin::Record("Z7EffectManager::Shutdown");
}

bool Z7EffectManager::Exists() { return gUp; }

// Stores the level as given, with no mapping to a quality index.
void Z7EffectManager::SetCurQualityLevel(int32_t level) {
  gQuality = level;
  standin::Record("Z7EffectManager::SetCurQualityLevel " + std::to_string(level));
}

int32_t Z7EffectManager::GetCurQualityLevel() { return gQuality; }
void Z7EffectManager::MarkSamplerCacheStale() { standin::Record("Z7EffectManager::MarkSamplerCacheStale"); }
