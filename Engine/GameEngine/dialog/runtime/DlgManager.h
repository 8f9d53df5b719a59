#pragma once
// The node-graph dialog manager and the dialog system's version. So far a
// stand-in (DlgManagerStandIn.cpp) that records its calls.
class DlgManager {
public:
  static void Initialize();
  static void Shutdown();
  // Ends every dialog instance and clears the exchange chore agent remap.
  static void Reset();
};

bool IsDialogSystemVersion2();
void ResetDialogSystemVersionCache();
void EnableDialogSystem2(bool on);
void ReleaseDialogLogicSet();
