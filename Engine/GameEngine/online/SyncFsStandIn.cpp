/*
 * Get returns one function-local Manager made on first use; Initialize, Clear and Update only
 * record their own names.
 */
#include "core/StandInCalls.h"
#include "online/SyncFs.h"

SyncFs::Manager& SyncFs::Manager::Get() {
  static Manager manager;
  return manager;
}
void SyncFs::Manager::Initialize() { standin::Record("SyncFs::Manager::Initialize"); }
void SyncFs::Manager::Clear() { standin::Record("SyncFs::Manager::Clear"); }
void SyncFs::Manager::Update() { standin::Record("SyncFs::Manager::Update"); }
