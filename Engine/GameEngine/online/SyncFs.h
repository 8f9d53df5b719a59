#pragma once
// Synchronised remote file systems. So far a stand-in (SyncFsStandIn.cpp)
// that records its calls.
namespace SyncFs {
class Manager {
public:
  static Manager& Get();
  void Initialize();
  void Clear();
  // The download step: finishes the completed download, starts the next.
  void Update();
};
} // namespace SyncFs
