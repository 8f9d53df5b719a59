// The web paths against peers in the same run: a frame's pass over 100
// queued string callbacks against 100 direct lua_pcall calls of the same
// function; HttpParseJson's reader over a 1 MB document against a yajl
// parse with callbacks that do nothing; a 64 MiB download into a file on
// loopback (with its digest, as the sync file systems fetch) against plain
// libcurl writing the same file, and against plain libcurl discarding the
// bytes, from the same server (the tests' loopback_server.py on 127.0.0.1).
// The download ratio is the peer's time over GetToFile's.
#include "app/Platform.h"
#include "online/HttpRequest.h"
#include "online/JsonScript.h"
#include "online/LoopbackServer.h"
#include "online/PendingWebCallbacks.h"
#include "online/SslThreadLocks.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <curl/curl.h>
#include <random>
#include <string>
#include <yajl/yajl_parse.h>

namespace {

lua_State* State() {
  static lua_State* sState = [] {
    static ObjCacheMgr sCache;
    ScriptManager::CreateState();
    lua_State* L = ScriptManager::GetState();
    luaL_dostring(L, "count = 0 function cb(s) count = count + #s end");
    return L;
  }();
  return sState;
}

constexpr int kCallbacks = 100;

void QueueStringCallbacks(const String& text) {
  for (int i = 0; i < kCallbacks; ++i) {
    auto* callback = new PendingWebCallback("cb");
    callback->AddArgument(&text, GetMetaClassDescription<String>());
    QueuePendingWebCallback(callback);
  }
}

// Argument 1: the host's thread switch as the game has it (each call a
// script thread, so a callback may sleep); 0: plain protected calls, the
// queue's own cost. The whole round: the workers' side (records made,
// bodies copied, queued) and the frame's pass.
void BM_RunPendingWebCallbacks(benchmark::State& state) {
  lua_State* L = State();
  const bool old = ScriptManager::SetThreadSwitch(state.range(0) != 0);
  const String text("a response body of a few dozen bytes");
  for (auto _ : state) {
    QueueStringCallbacks(text);
    RunPendingWebCallbacks(L);
    // As the frame loop does after the callbacks' frame.
    ScriptManager::SweepDeadThreads();
  }
  ScriptManager::SetThreadSwitch(old);
}
BENCHMARK(BM_RunPendingWebCallbacks)->Arg(1)->Arg(0);

// The frame's pass alone, as the main thread sees it: the records are
// queued outside the timing, as pool workers queue them.
void BM_RunPendingWebCallbacksPass(benchmark::State& state) {
  lua_State* L = State();
  const bool old = ScriptManager::SetThreadSwitch(state.range(0) != 0);
  const String text("a response body of a few dozen bytes");
  for (auto _ : state) {
    state.PauseTiming();
    QueueStringCallbacks(text);
    state.ResumeTiming();
    RunPendingWebCallbacks(L);
    ScriptManager::SweepDeadThreads();
  }
  ScriptManager::SetThreadSwitch(old);
}
BENCHMARK(BM_RunPendingWebCallbacksPass)->Arg(1)->Arg(0);

void BM_DirectPcalls(benchmark::State& state) {
  lua_State* L = State();
  const String text("a response body of a few dozen bytes");
  for (auto _ : state) {
    for (int i = 0; i < kCallbacks; ++i) {
      lua_getglobal(L, "cb");
      lua_pushlstring(L, text.data(), text.size());
      lua_pcall(L, 1, 0, 0);
    }
  }
}
BENCHMARK(BM_DirectPcalls);

// About 1 MB of objects with numbers, texts, booleans and nested arrays.
const String& Document() {
  static const String sText = [] {
    std::mt19937 random(86);
    std::string s = "[";
    while (s.size() < 1000000) {
      if (s.size() > 1) s += ",";
      s += "{\"id\": " + std::to_string(random() % 100000) + ", \"name\": \"item " + std::to_string(random()) +
           "\", \"score\": " + std::to_string(double(random() % 10000) / 7.0) +
           ", \"ok\": true, \"tags\": [1, 2, 3, null]}";
    }
    s += "]";
    return String(s.c_str());
  }();
  return sText;
}

void BM_HttpParseJson(benchmark::State& state) {
  lua_State* L = State();
  for (auto _ : state) {
    JsonScriptReader reader(L);
    benchmark::DoNotOptimize(reader.Parse(Document()));
    lua_settop(L, 0);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Document().size()));
}
BENCHMARK(BM_HttpParseJson);

int Nothing(void*) { return 1; }
int NothingBool(void*, int) { return 1; }
int NothingNumber(void*, const char*, size_t) { return 1; }
int NothingText(void*, const unsigned char*, size_t) { return 1; }

void BM_YajlEmptyCallbacks(benchmark::State& state) {
  const yajl_callbacks callbacks = {Nothing, NothingBool, nullptr, nullptr, NothingNumber, NothingText,
                                    Nothing, NothingText, Nothing, Nothing, Nothing};
  const String& text = Document();
  for (auto _ : state) {
    yajl_handle h = yajl_alloc(&callbacks, nullptr, nullptr);
    yajl_config(h, yajl_allow_comments, 1);
    benchmark::DoNotOptimize(yajl_parse(h, reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    benchmark::DoNotOptimize(yajl_complete_parse(h));
    yajl_free(h);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_YajlEmptyCallbacks);

constexpr int kFileBytes = 64 << 20;

std::string FileUrl() {
  static bool sReady = [] {
    InitSslThreadLocks();
    return onlinetest::LoopbackServer::Get().Ready();
  }();
  return sReady ? onlinetest::LoopbackServer::Get().Url("/file?len=" + std::to_string(kFileBytes)) : std::string();
}

// The folder both file downloads write "big.bin" into.
const std::string& DownloadFolder() {
  static testsupport::TempDir sTemp;
  return sTemp.Path();
}

void BM_GetToFile(benchmark::State& state) {
  const std::string url = FileUrl();
  DirectoryWin32 folder(diskpath::ToEnginePath(DownloadFolder() + "/"), true);
  for (auto _ : state) {
    HttpRequest request;
    if (!request.GetToFile(String(url.c_str()), Ptr<FileSys_Directory>(&folder), String("big.bin"), 600, nullptr))
      state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_GetToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a program that only wants the file writes: libcurl's default
// writer (fwrite) into the file it opened.
void BM_CurlToFile(benchmark::State& state) {
  const std::string url = FileUrl();
  const std::string path = DownloadFolder() + "/big.bin";
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "wb");
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!file || curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("download failed");
    curl_easy_cleanup(curl);
    if (file) std::fclose(file);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_CurlToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_CurlDiscard(benchmark::State& state) {
  const std::string url = FileUrl();
  for (auto _ : state) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("download failed");
    curl_easy_cleanup(curl);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_CurlDiscard)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
