/*
 * Minimal versions of the version switch and manager entry points: version 2 is a local flag that
 * only EnableDialogSystem2(true) sets, and the remaining calls just log their names through
 * standin::Record.
 */
#include "core/ConsoleHook.h"
#include "core/StandInCalls.h"
#include "dialog/runtime/DlgManager.h"

using standin::Record;

namespace {
bool gDialogSystem2 = false;
} // namespace

bool IsDialogSystemVersion2() { return gDialogSystem2; }
void ResetDialogSystemVersionCache() { Record("ResetDialogSystemVersionCache"); }
void EnableDialogSystem2(bool on) {
  if (!on) return;
  gDialogSystem2 = true;
  // The print happens again on each true call, since the flag is not tested first.
  ConsoleHookPrint(0, "Dlg System", "Dialog 2.0 Enabled\n");
}
void ReleaseDialogLogicSet() { Record("ReleaseDialogLogicSet"); }
void DlgManager::Initialize() { Record("DlgManager::Initialize"); }
void DlgManager::Shutdown() { Record("DlgManager::Shutdown"); }
void DlgManager::Reset() { Record("DlgManager::Reset"); }
