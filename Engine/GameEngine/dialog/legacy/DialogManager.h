#pragma once
// The branch-dialog manager. So far a stand-in (DialogManagerStandIn.cpp)
// that records its calls.
class DialogManager {
public:
  static void Initialize();
  static void ClearInstances();
  static void Shutdown();
  // The per-frame step of the branch dialogs.
  static void Update();
};
