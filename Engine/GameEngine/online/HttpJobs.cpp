/*
 * Runs script web requests on thread-pool workers and hands their response text back to Lua.
 * HttpJob::Run chooses an OAuth-signed request or a plain HttpRequest and leaves "" on failure.
 * RunHttpAsyncJob owns its job: it copies the result into a PendingWebCallback, queues it, then
 * deletes the job. HttpGetSleepHandler's result is pushed as one Lua string. PendingWebCallback
 * copies each argument through its type description, and Run calls the named global in protected
 * mode with the Lua stack restored afterwards.
 */
#include "online/HttpJobs.h"

#include "online/HttpRequest.h"
#include "online/OAuthSession.h"
#include "online/PendingWebCallbacks.h"
#include "resource/io/ThreadPool.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"

void HttpJob::Run() {
  mResult.clear();
  if (WebRequestsStopped()) return;
  if (mSigned == 1) {
    OAuthSession session;
    // A failed authorization leaves mResult empty, as cleared above.
    if (session.Authorize(mTimeout)) mResult = session.SignedRequest(mUrl, mMethod, &mBody, mTimeout);
    return;
  }
  HttpRequest request;
  mResult = request.GetToString(mUrl, mTimeout, mMethod, &mBody, nullptr);
}

HttpAsyncJob::HttpAsyncJob(const String& url, int method, const String& body, int isSigned, long timeout,
                           const char* callbackName)
    : mCallbackName(callbackName) {
  mUrl = url;
  mMethod = method;
  mBody = body;
  mSigned = isSigned;
  mTimeout = timeout;
}

void RunHttpAsyncJob(void* data) {
  auto* job = static_cast<HttpAsyncJob*>(data);
  job->Run();
  if (!job->mCallbackName.empty()) {
    // AddArgument copy-constructs mResult into the callback's own storage, so deleting the job
    // below cannot affect the queued value.
    auto* callback = new PendingWebCallback(job->mCallbackName.c_str());
    callback->AddArgument(&job->mResult, GetMetaClassDescription<String>());
    QueuePendingWebCallback(callback);
  }
  delete job;
}

HttpGetSleepHandler::HttpGetSleepHandler(const String& url, int method, const String& body, int isSigned,
                                         long timeout) {
  mJob.mUrl = url;
  mJob.mMethod = method;
  mJob.mBody = body;
  mJob.mSigned = isSigned;
  mJob.mTimeout = timeout;
}

void HttpGetSleepHandler::PushResults(lua_State* L) { lua_pushlstring(L, mJob.mResult.data(), mJob.mResult.size()); }

void PendingWebCallback::ArgumentList::push_back(const Argument& argument) {
  // Arguments stay inline until that array is full; the first overflow copies them all into mMore,
  // which from then on holds every argument in order.
  if (mMore.empty() && mCount < kInline) {
    mInline[mCount++] = argument;
    return;
  }
  if (mMore.empty()) mMore.assign(mInline, mInline + mCount);
  mMore.push_back(argument);
}

void PendingWebCallback::ArgumentList::clear() {
  mCount = 0;
  mMore.clear();
  mMore.shrink_to_fit();
}

void PendingWebCallback::AddArgument(const void* value, MetaClassDescription* description) {
  if (!description) return;
  // A zero-size type still gets one byte of storage.
  const size_t size = description->mInstanceSize ? description->mInstanceSize : 1;
  void* copy = nullptr;
  // Only the first argument small enough may use the inline buffer; every later one is
  // heap-allocated.
  if (!mbInlineValueUsed && size <= kInlineValueBytes) {
    copy = mInlineValue;
    mbInlineValueUsed = true;
  } else {
    copy = Heap::Alloc(size);
  }
  description->CopyConstruct(copy, value);
  mArguments.push_back({copy, description});
}

void PendingWebCallback::Clear() {
  for (const Argument& argument : mArguments) {
    argument.mpDescription->Destroy(argument.mpValue);
    // The inline buffer belongs to the callback and is never passed to Heap::Free.
    if (argument.mpValue != static_cast<void*>(mInlineValue)) Heap::Free(argument.mpValue);
  }
  mArguments.clear();
  mbInlineValueUsed = false;
  mFunctionName.clear();
}

void PendingWebCallback::PushArguments(lua_State* L) {
  // The temporary reference PushValue answers goes at once.
  for (const Argument& argument : mArguments) ScriptManager::PushValue(L, argument.mpValue, argument.mpDescription);
}

void PendingWebCallback::Run(lua_State* L) {
  if (mFunctionName.empty() || !L) return;
  const int top = lua_gettop(L);
  int index = 0;
  if (ScriptManager::PushGlobalFunction(L, mFunctionName, index)) {
    // Room for the function plus one slot per argument.
    lua_checkstack(L, int(mArguments.size()) + 1);
    PushArguments(L);
    ScriptManager::ProtectedCall(L, index);
  }
  // What the function answered, or its error text, is not used.
  lua_settop(L, top);
}
