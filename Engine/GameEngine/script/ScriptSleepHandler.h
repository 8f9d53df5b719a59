#pragma once
// What a sleeping script thread waits on when its wait is work done
// elsewhere (a web request): ScriptManager::WaitForHttpRequest hands the
// thread the handler, the thread pass polls it (Update) and, once it is
// done, wakes the thread with what PushResults pushes. A thread that stops
// waiting before the handler is done cancels it and parks it on the
// abandoned list, which the frame step polls until the work ends and then
// deletes it, so work still running never writes to a deleted handler.
// Everything but Run happens on the main thread.
#include "core/Thread.h"

struct lua_State;

class ScriptSleepHandler {
public:
  ScriptSleepHandler() = default;
  virtual ~ScriptSleepHandler() = default;
  ScriptSleepHandler(const ScriptSleepHandler&) = delete;
  ScriptSleepHandler& operator=(const ScriptSleepHandler&) = delete;

  // Polls for completion and sets the done flag when the work has ended.
  virtual void Update() {}
  // The waiting thread gave up before completion.
  virtual void Cancel() {}
  // Pushes the values the woken thread receives onto L.
  virtual void PushResults(lua_State* L) { (void)L; }

  bool IsDone() const { return mbDone; }

protected:
  bool mbDone = false;
};

// A handler whose work runs on the default thread pool. Its creator submits
// it (SubmitToDefaultPool); the pool thread runs Run and then sets the
// completion event, the handler's last touch there; Update is done once the
// event is set.
class ScriptSleepHandlerThreaded : public ScriptSleepHandler {
public:
  ScriptSleepHandlerThreaded() { mCompletion.Create(); }
  ~ScriptSleepHandlerThreaded() override { mCompletion.Close(); }

  void Update() override {
    if (mCompletion.IsSignaled()) mbDone = true;
  }
  // The work, on a pool thread.
  virtual void Run() {}

  // Queues Run on ThreadPool::GetDefault(); false (nothing queued) without
  // a pool or when the pool refuses the job.
  bool SubmitToDefaultPool();

private:
  static void RunOnPool(void* handler);

  ThreadEvent mCompletion;
};
