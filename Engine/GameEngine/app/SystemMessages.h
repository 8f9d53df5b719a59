#pragma once
#include "core/DCArray.h"
#include "core/UID.h"
#include "meta/MetaTypes.h"

#include <map>

// Notices the platform raises outside the game's own flow, handled on the
// main thread at one point of the frame: producers register a callback and
// get an id; the frame loop's end step runs every queued callback once, in
// registration order, then empties the queue. No code of this platform
// registers one, so the queue stays empty unless a platform layer adds one.
// One static instance, made on first use. Main thread only.
class PendingSystemMessages : public UID::Generator {
public:
  using Callback = void (*)();

  static PendingSystemMessages& Get();

  // The next id (from 1); the callback runs at the next Update.
  int Add(Callback callback);
  // Runs each queued callback from the first to the last, reading the count
  // again after each call, so callbacks added by a running one run in the
  // same pass; then empties the queue.
  void Update();
  int32_t GetQueuedCount() const { return mQueued.mSize; }

private:
  std::map<int, Callback> mCallbacks;
  DCArray<int> mQueued;
};

// The platform's system overlay: this platform has none, so it can never be
// activated. One static instance.
class SystemHUD {
public:
  virtual ~SystemHUD() = default;
  static SystemHUD& Get();

  bool Activate() { return false; }
  bool CanActivate() { return false; }
  void SetBackgroundTexture(const char*) {}
};
