// Web requests of scripts on a host state, carried out by the default pool
// against the loopback server: waiting threads, named callbacks, the queue
// of arguments copied through their descriptions, the stop flag, and the
// OAuth handshake and signature checked by python's oauthlib on the server.
#include "../core/ConsoleTestKit.h"
#include "../script/ScriptThreadKit.h"
#include "LoopbackServer.h"
#include "app/Platform.h"
#include "online/HttpJobs.h"
#include "online/HttpRequest.h"
#include "online/OAuthSession.h"
#include "online/PendingWebCallbacks.h"
#include "online/SslThreadLocks.h"
#include "online/WebScriptFunctions.h"
#include "resource/io/ThreadPool.h"
#include "script/ScriptFunctionRegistration.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

using onlinetest::LoopbackServer;

void UseService(const std::string& base) {
  OnlineServiceSettings settings;
  settings.apiBase = base.c_str();
  settings.consumerKey = onlinetest::kConsumerKey;
  settings.consumerSecret = onlinetest::kConsumerSecret;
  settings.caFile = LoopbackServer::Get().CaFile().c_str();
  Platform::SetOnlineServiceSettings(settings);
}

class WebRequests : public scripttest::ScriptThreadTest {
protected:
  void SetUp() override {
    InitSslThreadLocks();
    ASSERT_TRUE(LoopbackServer::Get().Ready());
    UseService(LoopbackServer::Get().Url("/m/ok/1/", "good"));
    ScriptThreadTest::SetUp();
    RegisterWebScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eWeb).mpFirst);
    ScriptManager::Hooks().mRunPendingWebCallbacks = &RunPendingWebCallbacks;
    ScriptManager::Hooks().mClearPendingWebCallbacks = &ClearPendingWebCallbacks;
    ThreadPool::CreateDefault();
    Run("url = '" + LoopbackServer::Get().Url("") + "'");
  }
  void TearDown() override {
    ThreadPool::DestroyDefault();
    ClearPendingWebCallbacks();
    ScriptThreadTest::TearDown();
    ScriptManager::Hooks().mRunPendingWebCallbacks = nullptr;
    ScriptManager::Hooks().mClearPendingWebCallbacks = nullptr;
    SetWebRequestsStopped(false);
    Platform::SetOnlineServiceSettings(OnlineServiceSettings());
    ShutdownSslThreadLocks();
  }
  // Frames until the trace has n bars (one per logged answer), or a failure
  // saying how many came: requests run on other threads, which the frames
  // wait for a bounded count of passes.
  std::string FramesUntil(int bars) {
    std::string trace;
    const auto answers = [&] { return int(std::count(trace.begin(), trace.end(), '|')); };
    const bool came = testsupport::PollUntil([&] {
      ScriptManager::Update(0.016f);
      trace = Trace();
      return answers() >= bars;
    });
    EXPECT_TRUE(came) << "only " << answers() << " of " << bars << " answers came: \"" << trace << "\"";
    return trace;
  }
};

TEST_F(WebRequests, WaitingThreadsResumeWithTheAnswer) {
  Start("log(HttpGetAndWait(url .. '/etag?v=x') .. '|')");
  Start("log(HttpPostAndWait(url .. '/status/404', 'b') .. '|')");
  Start("log(HttpGetAndWait('file:///etc/hostname') .. '|')");
  const std::string trace = FramesUntil(3);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '|'), 3) << trace;
  EXPECT_NE(trace.find("tagged|"), std::string::npos) << trace;
  // The two failures answer "", never a script error.
  EXPECT_EQ(trace.size(), std::string("tagged|||").size()) << trace;
  // The main stack cannot sleep: it answers "" at once.
  EXPECT_EQ(Eval("HttpGetAndWait(url .. '/etag')"), "");
}

// The transfers run on the pool's workers, so their log lines (the fetch,
// the status or error) never reach the engine's console: not as they are
// made, nor when the main thread wakes the waiting threads or runs the
// callbacks that follow from them.
TEST_F(WebRequests, WorkersLinesNeverReachTheConsole) {
  consoletest::TestConsole console;
  Run("function cb(s) log('cb|') end");
  Run("HttpGetAsync(url .. '/status/404', 'cb')");
  Start("log(HttpGetAndWait(url .. '/etag?v=x') .. '|')");
  Start("log(HttpGetAndWait('file:///etc/hostname') .. '|')");
  const std::string trace = FramesUntil(3);
  EXPECT_NE(trace.find("tagged|"), std::string::npos) << trace;
  EXPECT_NE(trace.find("cb|"), std::string::npos) << trace;
  ConsoleHookPrint(0, nullptr, "main thread line\n");
  EXPECT_EQ(consoletest::TestConsole::Texts(), std::vector<std::string>{"main thread line"});
}

TEST_F(WebRequests, PostBodiesAndCallbacksInQueueOrder) {
  Run("function cb(s) log(s:match('\"method\": \"(%a+)\"') .. ':' .. s:match('\"body\": \"([^\"]*)\"') .. '|') end");
  // POST's body comes fourth in the asynchronous form, second when waiting.
  Run("HttpPostAsync(url .. '/echo', 'cb', 10, 'four')");
  Start("cb(HttpPostAndWait(url .. '/echo', 'two'))");
  std::string trace = FramesUntil(2);
  EXPECT_NE(trace.find("POST:four|"), std::string::npos) << trace;
  EXPECT_NE(trace.find("POST:two|"), std::string::npos) << trace;
  // Callbacks queued before one pass run in their order within it.
  Run("trace = '' function a(s) log('a|') end function b(s) log('b|') end");
  for (const char* name : {"a", "b", "a"}) {
    auto* callback = new PendingWebCallback(name);
    const String text("t");
    callback->AddArgument(&text, GetMetaClassDescription<String>());
    QueuePendingWebCallback(callback);
  }
  ScriptManager::Update(0.016f);
  EXPECT_EQ(Trace(), "a|b|a|");
  // Arguments arrive in order, however many a record carries (the first
  // copies live in the record, later ones on the heap); a record cleared
  // and filled again carries only its new ones.
  Run("trace = '' function m(...) log(table.concat({...}, ',') .. '|') end");
  const String texts[] = {String("one"), String("two"), String("a longer third text, past any small buffer"),
                          String("four")};
  for (size_t count : {size_t(1), size_t(2), size_t(4)}) {
    auto* callback = new PendingWebCallback("m");
    for (size_t i = 0; i < count; ++i) callback->AddArgument(&texts[i], GetMetaClassDescription<String>());
    QueuePendingWebCallback(callback);
  }
  auto* refilled = new PendingWebCallback("m");
  refilled->AddArgument(&texts[0], GetMetaClassDescription<String>());
  refilled->AddArgument(&texts[1], GetMetaClassDescription<String>());
  refilled->AddArgument(&texts[2], GetMetaClassDescription<String>());
  refilled->Clear();
  refilled->mFunctionName = "m";
  refilled->AddArgument(&texts[3], GetMetaClassDescription<String>());
  QueuePendingWebCallback(refilled);
  ScriptManager::Update(0.016f);
  EXPECT_EQ(Trace(), "one|one,two|one,two,a longer third text, past any small buffer,four|four|");
}

TEST_F(WebRequests, WithoutACallbackTheRequestIsStillMade) {
  const std::string before = LoopbackServer::Get().Log();
  Run("HttpGetAsync(url .. '/etag?v=nocallback')");
  EXPECT_TRUE(testsupport::PollUntil([&] {
    return LoopbackServer::Get().Log().find("nocallback", before.size()) != std::string::npos;
  })) << "the request never reached the server, which saw:\n"
      << LoopbackServer::Get().Log().substr(before.size());
}

TEST_F(WebRequests, AKilledWaiterKeepsItsHandlerUntilTheRequestEnds) {
  Ptr<ScriptObject> thread = Start("log(HttpGetAndWait(url .. '/hang', 1) .. '|')");
  ScriptManager::Update(0.016f);
  ASSERT_TRUE(thread->IsThreadSleeping());
  thread->SetThreadState(ScriptObject::kThreadDead);
  thread.Clear();
  EXPECT_EQ(ScriptObject::GetAbandonedHandlerCount(), 1);
  EXPECT_TRUE(testsupport::PollUntil([] {
    ScriptManager::Update(0.016f);
    return ScriptObject::GetAbandonedHandlerCount() == 0;
  })) << "the abandoned handler was never deleted after its request's time limit";
  EXPECT_EQ(Trace(), "");
}

TEST_F(WebRequests, ClearedCallbacksNeverRunAndQueuedDuringAPassRunNextFrame) {
  Run("function c(s) log('c|') end function q(s) log('q|') QueueFromScript() end");
  auto* dropped = new PendingWebCallback("c");
  QueuePendingWebCallback(dropped);
  ClearPendingWebCallbacks();
  ScriptManager::Update(0.016f);
  EXPECT_EQ(Trace(), "");
  lua_register(L, "QueueFromScript", [](lua_State*) -> int {
    QueuePendingWebCallback(new PendingWebCallback("c"));
    return 0;
  });
  QueuePendingWebCallback(new PendingWebCallback("q"));
  ScriptManager::Update(0.016f);
  EXPECT_EQ(Trace(), "q|");
  ScriptManager::Update(0.016f);
  EXPECT_EQ(Trace(), "q|c|");
  // A name that names no function: the host's message, nothing called.
  QueuePendingWebCallback(new PendingWebCallback("nosuch"));
  ScriptManager::Update(0.016f);
  EXPECT_EQ(Trace(), "q|c|");
}

TEST_F(WebRequests, StoppedRequestsFailAtOnce) {
  SetWebRequestsStopped(true);
  const std::string before = LoopbackServer::Get().Log();
  Run("function cb(s) log('[' .. s .. ']|') end HttpGetAsync(url .. '/etag?v=stopped', 'cb')");
  EXPECT_EQ(FramesUntil(1), "[]|");
  EXPECT_EQ(LoopbackServer::Get().Log(), before);
}

// ---- OAuth

std::string RunSigned(int method, const char* body = "") {
  HttpJob job;
  job.mUrl = LoopbackServer::Get().Url("/m/ok/resource?x=1", "good").c_str();
  job.mMethod = method;
  job.mBody = body;
  job.mSigned = 1;
  job.mTimeout = 20;
  job.Run();
  return job.mResult.c_str();
}

TEST_F(WebRequests, SignedRequestsPassTheServersChecks) {
  struct Case {
    const char* mode;
    bool answered;
  };
  // tokenonly: a request-token reply without a secret; numeric: a verifier
  // that is a number; empty: an empty authorisation reply; amp: a verifier
  // with '&', '=' and a blank, which must arrive whole.
  const Case cases[] = {{"ok", true}, {"amp", true}, {"tokenonly", false}, {"numeric", false}, {"empty", false}};
  for (const Case& c : cases) {
    UseService(LoopbackServer::Get().Url(std::string("/m/") + c.mode + "/1/", "good"));
    HttpJob job;
    job.mUrl = LoopbackServer::Get().Url(std::string("/m/") + c.mode + "/resource", "good").c_str();
    job.mMethod = eHttpPost;
    job.mBody = "payload";
    job.mSigned = 1;
    job.mTimeout = 20;
    job.Run();
    const std::string answer = job.mResult.c_str();
    EXPECT_EQ(!answer.empty(), c.answered) << c.mode;
    if (!c.answered) continue;
    auto py = testsupport::RunPython({"-c",
                                      "import json,sys; e=json.loads(sys.stdin.read()); "
                                      "print(e['lines'], e['ok'], repr(e['realm']), e['method'], e['body'], "
                                      "[k for k in e['order'] if k in ('If-None-Match', 'Authorization')])"},
                                     {}, answer);
    EXPECT_EQ(py.out, "1 True '' POST payload ['If-None-Match', 'Authorization']\n") << c.mode;
  }
  UseService(LoopbackServer::Get().Url("/m/ok/1/", "good"));
  EXPECT_NE(RunSigned(eHttpGet), "");
  // From a script, waiting.
  Start("log(HttpSignedGetAndWait('" + LoopbackServer::Get().Url("/m/ok/resource", "good") + "') .. '|')");
  EXPECT_NE(FramesUntil(1).find("\"ok\": true"), std::string::npos);
}

TEST_F(WebRequests, CredentialsAreNeverSentInClearOrWithoutAKey) {
  const std::string before = LoopbackServer::Get().Log();
  UseService(LoopbackServer::Get().Url("/m/ok/1/")); // http
  EXPECT_EQ(RunSigned(eHttpGet), "");
  OnlineServiceSettings settings = Platform::GetOnlineServiceSettings();
  settings.apiBase = LoopbackServer::Get().Url("/m/ok/1/", "good").c_str();
  settings.consumerKey.clear();
  Platform::SetOnlineServiceSettings(settings);
  EXPECT_EQ(RunSigned(eHttpGet), "");
  EXPECT_EQ(LoopbackServer::Get().Log(), before);
}

// Every parameter is split and unescaped alike, the first one too (liboauth
// takes a first element for an address); one opening with
// "oauth_signature=", in any case, is passed over, not read forever.
TEST(OAuthTokenReply, NeedsBothKeys) {
  struct Case {
    const char* reply;
    bool ok;
    const char* token;
    const char* secret;
  };
  const Case cases[] = {{"oauth_token=a&oauth_token_secret=b", true, "a", "b"},
                        {"oauth_token_secret=s&x&oauth_token=t&y=", true, "t", "s"},
                        {"oauth_token=a%2Fb&oauth_token_secret=c%2Fd", true, "a/b", "c/d"},
                        {"oauth_token=a:80/b&oauth_token_secret=http://s", true, "a:80/b", "http://s"},
                        {"oauth_token=a+b&oauth_token_secret=%2B", true, "a b", "+"},
                        {"oauth_signature=x&oauth_token=a&oauth_token_secret=b", true, "a", "b"},
                        {"&OAUTH_SIGNATURE=x&oauth_token=a&oauth_token_secret=b", true, "a", "b"},
                        {"oauth_token=a", false, "old", "oldsecret"},
                        {"", false, "old", "oldsecret"}};
  for (const Case& c : cases) {
    OAuthSession session;
    session.mToken = "old";
    session.mTokenSecret = "oldsecret";
    EXPECT_EQ(session.ParseTokenResponse(String(c.reply)), c.ok) << c.reply;
    EXPECT_STREQ(session.mToken.c_str(), c.token) << c.reply;
    EXPECT_STREQ(session.mTokenSecret.c_str(), c.secret) << c.reply;
  }
}

} // namespace
