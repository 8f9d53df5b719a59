/*
 * Both singletons are function-local statics made on first use. Add takes each id from the
 * inherited generator and files the callback under it, and Update calls the callbacks by queued
 * id, skipping missing or null ones, then clears both containers.
 */
#include "app/SystemMessages.h"

PendingSystemMessages& PendingSystemMessages::Get() {
  static PendingSystemMessages messages;
  return messages;
}

int PendingSystemMessages::Add(Callback callback) {
  const int id = GetNextUniqueID(true);
  mQueued.Append(id);
  mCallbacks[id] = callback;
  return id;
}

void PendingSystemMessages::Update() {
  if (mQueued.mSize == 0) return;
  for (int32_t i = 0; i < mQueued.mSize; ++i) {
    auto it = mCallbacks.find(mQueued[i]);
    if (it != mCallbacks.end() && it->second) it->second();
  }
  mQueued.Clear();
  mCallbacks.clear();
}

SystemHUD& SystemHUD::Get() {
  static SystemHUD hud;
  return hud;
}
