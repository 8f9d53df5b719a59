#pragma once
// The queue of finished web requests' script callbacks. The thread-pool
// workers that finish requests append to it; the main thread runs it once
// a frame (the script host's frame step) and drops it when the script state
// goes away. Every operation holds the queue's lock; running takes the
// whole queue out first and runs it outside the lock, so a callback may
// append or clear without touching the list being walked (what it appends
// runs next frame).

struct lua_State;

// One finished request's callback; the queue owns it and deletes it once it
// has run or been dropped.
class PendingWebCallback {
public:
  virtual ~PendingWebCallback() = default;
  virtual void Run(lua_State* L) = 0;
};

// At the tail, taking ownership; null is ignored.
void AppendPendingWebCallback(PendingWebCallback* callback);
// Every callback queued before the call, in arrival order, each deleted
// after it ran.
void RunPendingWebCallbacks(lua_State* L);
// Every queued callback deleted unrun.
void ClearPendingWebCallbacks();
// The number of queued callbacks.
int PendingWebCallbackCount();
// True when the list's head node links to itself (nothing queued).
bool PendingWebCallbackHeadIsAlone();
