#pragma once
// Web requests from scripts, carried out on the default thread pool's
// workers: a waiting script thread sleeps on an HttpGetSleepHandler until
// its request has ended; an asynchronous one queues a PendingWebCallback
// with the response text for the named global function.
#include "core/String.h"
#include "script/ScriptSleepHandler.h"

struct HttpJob {
  String mUrl;
  int mMethod = 0; // 0 GET, 1 POST
  String mBody;
  int mSigned = 0; // 1: through an OAuth handshake
  long mTimeout = 0;
  String mResult; // "" when the request failed

  // Fills mResult; on a worker. Jobs that start once shutdown has stopped
  // the web requests fail at once.
  void Run();
};

struct HttpAsyncJob : HttpJob {
  HttpAsyncJob(const String& url, int method, const String& body, int isSigned, long timeout, const char* callbackName);
  String mCallbackName; // "": the result is dropped
};

// The pool job of an HttpAsyncJob: runs it, queues its callback, frees it.
void RunHttpAsyncJob(void* job);

class HttpGetSleepHandler : public ScriptSleepHandlerThreaded {
public:
  HttpGetSleepHandler(const String& url, int method, const String& body, int isSigned, long timeout);
  // Submits the request to the default pool; false when there is none.
  bool Start() { return SubmitToDefaultPool(); }
  void Run() override { mJob.Run(); }
  void PushResults(lua_State* L) override;

  HttpJob mJob;
};
