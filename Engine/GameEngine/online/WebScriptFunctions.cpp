/*
 * Binds the web script area. Each request function reads its arguments, clears the Lua stack, and
 * then either suspends the calling script thread until an HttpGetSleepHandler answers, or submits
 * an HttpAsyncJob to the default pool and returns nothing. A request that cannot start answers "",
 * as a failed request would. HttpParseJson and HttpToJson convert between text and Lua values on
 * the stack.
 */
#include "online/WebScriptFunctions.h"

#include "core/ConsoleHook.h"
#include "online/HttpJobs.h"
#include "online/HttpRequest.h"
#include "online/JsonScript.h"
#include "online/PendingWebCallbacks.h"
#include "resource/io/ThreadPool.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "scriptvm/ScriptVMAux.h"

namespace {

constexpr long kDefaultTimeout = 8000;

// A string or a number (as its text); anything else is absent.
bool ReadText(lua_State* L, int index, String& out) {
  size_t length = 0;
  // lua_tolstring rewrites a number on the stack into its text; for any other type it gives null
  // and out keeps its value.
  const char* text = lua_tolstring(L, index, &length);
  if (!text) return false;
  out.assign(text, length);
  return true;
}

String TextArg(lua_State* L, int index) {
  String text;
  // A missing or non-text argument gives empty text.
  ReadText(L, index, text);
  return text;
}

// Answers the one result "" at once: no thread to put to sleep, or no pool.
int AnswerEmpty(lua_State* L) {
  lua_settop(L, 0);
  lua_pushstring(L, "");
  return 1;
}

int WaitForRequest(lua_State* L, const String& url, int method, const String& body, int isSigned, long timeout) {
  lua_settop(L, 0);
  Ptr<ScriptObject> thread(ScriptManager::GetCurrentThread());
  // The main stack has no coroutine to suspend.
  if (!thread || L == ScriptManager::GetState()) return AnswerEmpty(L);
  // Owned here until Start succeeds; after that it is handed to WaitForHttpRequest along with the
  // thread.
  auto* handler = new HttpGetSleepHandler(url, method, body, isSigned, timeout);
  if (!handler->Start()) {
    delete handler;
    return AnswerEmpty(L);
  }
  ScriptManager::WaitForHttpRequest(thread, handler);
  // The local reference is released before YieldThread, whose result becomes this function's
  // result.
  thread = nullptr;
  return ScriptManager::YieldThread(L);
}

int GetAndWait(lua_State* L, int isSigned) {
  const int n = lua_gettop(L);
  lua_checkstack(L, 2);
  const String url = TextArg(L, 1);
  // Unlike the GET Async functions, the limit is passed unscaled: HttpGetAndWait(url, 5) waits
  // with limit 5, and a non-number gives 0.
  const long timeout = n > 1 ? long(lua_tointeger(L, 2)) : kDefaultTimeout;
  return WaitForRequest(L, url, eHttpGet, String(), isSigned, timeout);
}

int PostAndWait(lua_State* L, int isSigned) {
  const int n = lua_gettop(L);
  lua_checkstack(L, 2);
  const String url = TextArg(L, 1);
  // The body comes second here but fourth in Async, so HttpPostAndWait(url, body, 3000) and
  // HttpPostAsync(url, cb, 3000, body) carry the same limit.
  const String body = n >= 2 ? TextArg(L, 2) : String();
  const long timeout = n > 2 ? long(lua_tointeger(L, 3)) : kDefaultTimeout;
  return WaitForRequest(L, url, eHttpPost, body, isSigned, timeout);
}

// Arguments: URL, [callback name], [time limit], [body (POST only)]. The
// GET functions take their limit in thousands of seconds.
int Async(lua_State* L, int method, int isSigned) {
  const int n = lua_gettop(L);
  lua_checkstack(L, 2);
  const String url = TextArg(L, 1);
  String callback;
  // A nil or table second argument means no callback; a number is taken as its text.
  const bool hasCallback = n >= 2 && ReadText(L, 2, callback);
  long timeout = kDefaultTimeout;
  // GET limits are scaled: HttpGetAsync(url, cb, 8) gives 8000, while HttpPostAsync(url, cb, 8)
  // gives 8. With fewer than three arguments both use kDefaultTimeout.
  if (n >= 3) timeout = long(lua_tointeger(L, 3)) * (method == eHttpGet ? 1000 : 1);
  const String body = method == eHttpPost && n >= 4 ? TextArg(L, 4) : String();
  lua_settop(L, 0);
  auto* job = new HttpAsyncJob(url, method, body, isSigned, timeout, hasCallback ? callback.c_str() : nullptr);
  ThreadPool* pool = ThreadPool::GetDefault();
  // When Submit succeeds the job is not deleted here. When it fails, the callback (if any) is
  // queued with one empty string and then the job is deleted.
  if (!pool || !pool->Submit(&RunHttpAsyncJob, job)) {
    // Without a pool the request fails as any other: the callback hears "".
    if (!job->mCallbackName.empty()) {
      auto* pending = new PendingWebCallback(job->mCallbackName.c_str());
      const String empty;
      pending->AddArgument(&empty, GetMetaClassDescription<String>());
      QueuePendingWebCallback(pending);
    }
    delete job;
  }
  return 0;
}

int ScriptHttpGetAndWait(lua_State* L) { return GetAndWait(L, 0); }
int ScriptHttpSignedGetAndWait(lua_State* L) { return GetAndWait(L, 1); }
int ScriptHttpPostAndWait(lua_State* L) { return PostAndWait(L, 0); }
int ScriptHttpSignedPostAndWait(lua_State* L) { return PostAndWait(L, 1); }
int ScriptHttpGetAsync(lua_State* L) { return Async(L, eHttpGet, 0); }
int ScriptHttpSignedGetAsync(lua_State* L) { return Async(L, eHttpGet, 1); }
int ScriptHttpPostAsync(lua_State* L) { return Async(L, eHttpPost, 0); }
int ScriptHttpSignedPostAsync(lua_State* L) { return Async(L, eHttpPost, 1); }

int ScriptHttpParseJson(lua_State* L) {
  lua_checkstack(L, 2);
  const String text = TextArg(L, 1);
  lua_settop(L, 0);
  JsonScriptReader reader(L);
  // On success the reader has left its values on the emptied stack, and all of them are returned.
  if (reader.Parse(text)) return lua_gettop(L);
  // On a parse error the stack is reset to a single nil and the reader's message goes to the
  // console.
  lua_settop(L, 0);
  lua_pushnil(L);
  ConsoleHookPrint(0, nullptr, reader.mError.c_str());
  return 1;
}

int ScriptHttpToJson(lua_State* L) {
  lua_checkstack(L, 2);
  // With no argument a nil is pushed, so index 1 exists and is written as a nil value.
  if (lua_gettop(L) < 1) lua_pushnil(L);
  JsonScriptWriter writer;
  const String text = writer.ToJson(L, 1);
  lua_settop(L, 0);
  // A length-counted push, so text with embedded NUL bytes stays whole.
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

} // namespace

void RegisterWebScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"HttpSignedGetAsync", ScriptHttpSignedGetAsync,
       "url: text [, callback: function name] [, time limit: integer (x 1000)] -> nothing"},
      {"HttpGetAsync", ScriptHttpGetAsync,
       "url: text [, callback: function name] [, time limit: integer (x 1000)] -> nothing"},
      {"HttpPostAsync", ScriptHttpPostAsync,
       "url: text [, callback: function name] [, time limit: integer] [, body: text] -> nothing"},
      {"HttpSignedPostAsync", ScriptHttpSignedPostAsync,
       "url: text [, callback: function name] [, time limit: integer] [, body: text] -> nothing"},
      {"HttpGetAndWait", ScriptHttpGetAndWait,
       "url: text [, time limit: integer] -> waits, then response text (\"\" on failure)"},
      {"HttpSignedGetAndWait", ScriptHttpSignedGetAndWait,
       "url: text [, time limit: integer] -> waits, then response text (\"\" on failure)"},
      {"HttpPostAndWait", ScriptHttpPostAndWait,
       "url: text [, body: text] [, time limit: integer] -> waits, then response text (\"\" on failure)"},
      {"HttpSignedPostAndWait", ScriptHttpSignedPostAndWait,
       "url: text [, body: text] [, time limit: integer] -> waits, then response text (\"\" on failure)"},
      {"HttpParseJson", ScriptHttpParseJson, "json: text -> value or nil"},
      {"HttpToJson", ScriptHttpToJson, "value: any -> text (JSON)"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eWeb, sFunctions);
}
