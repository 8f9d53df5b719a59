// HTTP transfers against the project's loopback server, plain and TLS: what
// a request sends (method, body, tag and header lines), what counts as an
// answer, the entity tag of a response, certificate checks, refused
// addresses, time limits and the stop flag; then downloads into files with
// resumption and digests checked against python's hashlib.
#include "../resource/FileTestSupport.h"
#include "LoopbackServer.h"
#include "app/Platform.h"
#include "online/HttpRequest.h"
#include "online/SslThreadLocks.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <list>
#include <string>
#include <thread>
#include <vector>

namespace {

using onlinetest::LoopbackServer;

class HttpTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    InitSslThreadLocks();
    ASSERT_TRUE(LoopbackServer::Get().Ready());
    OnlineServiceSettings settings;
    settings.caFile = LoopbackServer::Get().CaFile().c_str();
    Platform::SetOnlineServiceSettings(settings);
  }
  static void TearDownTestSuite() {
    Platform::SetOnlineServiceSettings(OnlineServiceSettings());
    ShutdownSslThreadLocks();
  }
  void TearDown() override { SetWebRequestsStopped(false); }

  static std::string Fetch(HttpRequest& request, const std::string& url, int method = eHttpGet,
                           const String* body = nullptr, const std::list<String>* extra = nullptr, long timeout = 20) {
    return request.GetToString(String(url.c_str()), timeout, method, body, extra).c_str();
  }
};

// The echo's fields, read by python's json (an independent reader).
std::string EchoField(const std::string& echo, const std::string& expression) {
  auto py = testsupport::RunPython({"-c", "import json,sys; e=json.loads(sys.stdin.read()); print(" + expression + ")"},
                                   {}, echo);
  EXPECT_EQ(py.exitCode, 0) << echo;
  if (!py.out.empty() && py.out.back() == '\n') py.out.pop_back();
  return py.out;
}

class HttpTransfers : public HttpTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HttpTransfers, MethodsBodiesTagsAndHeaderLinesAsSent) {
  const auto& server = LoopbackServer::Get();
  const std::string echo = server.Url("/echo", GetParam());
  HttpRequest request;
  const String put("put body"), nul(std::string("before\0after", 12).c_str(), 12);
  const std::list<String> extra{String("X-First: 1"), String("X-Second: 2")};
  struct Case {
    const char* what;
    int method;
    const String* body;
    const char* eTag;
    const char* method_seen;
    const char* body_seen;
  };
  const Case cases[] = {
      {"plain GET", eHttpGet, nullptr, "", "GET", ""},
      {"unknown code 5 fetches with GET", 5, &put, "", "GET", ""},
      {"PUT sends its body", eHttpPut, &put, "", "PUT", "put body"},
      {"GET after PUT on one handle is a GET", eHttpGet, nullptr, "", "GET", ""},
      {"POST body ends at its first zero byte", eHttpPost, &nul, "", "POST", "before"},
      {"POST without a body sends nothing", eHttpPost, nullptr, "abc", "POST", ""},
  };
  for (const Case& c : cases) {
    request.mETag = c.eTag;
    const std::string answer = Fetch(request, echo, c.method, c.body, &extra);
    ASSERT_FALSE(answer.empty()) << c.what;
    EXPECT_EQ(EchoField(answer, "e['method']"), c.method_seen) << c.what;
    EXPECT_EQ(EchoField(answer, "e['body']"), c.body_seen) << c.what;
    // If-None-Match always, quoted (empty quotes without a tag), and the
    // extra lines after it in their order.
    EXPECT_EQ(EchoField(answer, "[k for k, v in e['headers'] if k in ('If-None-Match', 'X-First', 'X-Second')]"),
              "['If-None-Match', 'X-First', 'X-Second']")
        << c.what;
    EXPECT_EQ(EchoField(answer, "dict(e['headers'])['If-None-Match']"), std::string("\"") + c.eTag + "\"") << c.what;
    EXPECT_TRUE(request.mETag.empty()) << c.what;
  }
}

TEST_P(HttpTransfers, FailuresAnswerEmpty) {
  const auto& server = LoopbackServer::Get();
  HttpRequest request;
  for (const char* path : {"/status/404", "/status/500", "/empty", "/short"})
    EXPECT_EQ(Fetch(request, server.Url(path, GetParam())), "") << path;
  // The same handle still works afterwards.
  EXPECT_NE(Fetch(request, server.Url("/echo", GetParam())), "");
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, HttpTransfers, ::testing::Values(nullptr, "good"),
                         [](const auto& info) { return std::string(info.param ? "tls" : "plain"); });

TEST_F(HttpTest, EntityTagOfTheResponse) {
  struct Case {
    const char* query;
    const char* tag;
  };
  const Case cases[] = {
      {"v=%22abc%22", "abc"}, {"v=%20%22abc%22%20%20", "abc"}, {"v=W/%22abc%22", ""}, {"v=abc", ""}, {"v=%22%22", ""},
      {"v=%22", ""},          {"name=Etag&v=%22abc%22", ""}};
  HttpRequest request;
  for (const Case& c : cases) {
    EXPECT_EQ(Fetch(request, LoopbackServer::Get().Url(std::string("/etag?") + c.query)), "tagged") << c.query;
    EXPECT_EQ(request.GetResponseETag(), c.tag) << c.query;
  }
}

TEST_F(HttpTest, HeaderCollectorFoldsContinuationsAndJoinsRepeatedNames) {
  Map<String, String> headers;
  HttpHeaderCollector collector(&headers);
  for (const char* line : {"HTTP/1.1 200 OK\r\n", "X-A:  one\r\n", " two\r\n", "X-A: three\r\n", "NoColon\r\n", "\r\n"})
    collector.OnLine(line, strlen(line));
  EXPECT_EQ(headers.size(), 2u);
  EXPECT_STREQ(headers[String("X-A")].c_str(), "  one\r\n two\r\n three\r\n");
  // A line without a colon is all name, line end included.
  EXPECT_STREQ(headers[String("NoColon\r\n")].c_str(), "\r\n");
  EXPECT_STREQ(collector.mFirstLine.c_str(), "HTTP/1.1 200 OK\r\n");
}

TEST_F(HttpTest, CertificatesAndHostNamesAreChecked) {
  const auto& server = LoopbackServer::Get();
  HttpRequest request;
  EXPECT_NE(Fetch(request, server.Url("/echo", "good")), "");
  EXPECT_EQ(Fetch(request, server.Url("/echo", "wronghost")), "");
  EXPECT_EQ(Fetch(request, server.Url("/echo", "selfsigned")), "");
  // Without the test CA the system bundle does not know the server.
  Platform::SetOnlineServiceSettings(OnlineServiceSettings());
  EXPECT_EQ(Fetch(request, server.Url("/echo", "good")), "");
  OnlineServiceSettings settings;
  settings.caFile = server.CaFile().c_str();
  Platform::SetOnlineServiceSettings(settings);
}

TEST_F(HttpTest, OnlyWebAddressesAreFetched) {
  const std::string before = LoopbackServer::Get().Log();
  HttpRequest request;
  const std::string port = LoopbackServer::Get().Url("").substr(std::string("http://127.0.0.1").size());
  for (const std::string& url : {std::string("file:///etc/hostname"), std::string("ftp://127.0.0.1") + port + "/",
                                 std::string("sample.json"), std::string("dict://127.0.0.1") + port + "/"})
    EXPECT_EQ(Fetch(request, url), "") << url;
  EXPECT_EQ(LoopbackServer::Get().Log(), before);
}

TEST_F(HttpTest, TimeLimitAndStopFlagEndAHangingBody) {
  HttpRequest request;
  EXPECT_EQ(Fetch(request, LoopbackServer::Get().Url("/hang"), eHttpGet, nullptr, nullptr, 1), "");
  // No limit at all: only the stop flag ends it, once the body hangs.
  const size_t hangs = LoopbackServer::Get().Log().size();
  std::atomic<bool> done{false};
  std::string answer = "unset";
  std::thread worker([&] {
    HttpRequest r;
    answer = Fetch(r, LoopbackServer::Get().Url("/hang"), eHttpGet, nullptr, nullptr, 0);
    done = true;
  });
  EXPECT_TRUE(testsupport::PollUntil([&] {
    return LoopbackServer::Get().Log().find("GET /hang", hangs) != std::string::npos;
  })) << "the request never reached the server";
  SetWebRequestsStopped(true);
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(answer, "");
  // While stopped nothing is sent.
  const std::string before = LoopbackServer::Get().Log();
  EXPECT_EQ(Fetch(request, LoopbackServer::Get().Url("/echo")), "");
  EXPECT_EQ(LoopbackServer::Get().Log(), before);
}

// ---- files

class HttpFiles : public HttpTest {
protected:
  HttpFiles() : mpFolder(new DirectoryWin32(diskpath::ToEnginePath(mTemp.Path() + "/"), true)) {}
  ~HttpFiles() override { delete mpFolder; }

  std::string Path() const { return mTemp.Path() + "/f.bin"; }
  void WriteLocal(const std::string& bytes) {
    std::ofstream(Path(), std::ios::binary) << bytes;
    mpFolder->Rescan();
  }
  std::string ReadLocal() const {
    std::ifstream in(Path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // python's view of the file: its MD5 and whether it is the server's
  // pattern of n bytes.
  std::string Md5Hex() const {
    auto py = testsupport::RunPython(
        {"-c", "import hashlib,sys; print(hashlib.md5(open(sys.argv[1],'rb').read()).hexdigest(), end='')", Path()});
    return py.out;
  }
  bool IsPattern(int n) const {
    const std::string bytes = ReadLocal();
    if (int(bytes.size()) != n) return false;
    for (int i = 0; i < n; ++i)
      if ((unsigned char)bytes[i] != (i * 7 + 3) % 256) return false;
    return true;
  }
  bool Get(HttpRequest& request, const std::string& path) {
    return request.GetToFile(String(LoopbackServer::Get().Url(path).c_str()), Ptr<FileSys_Directory>(mpFolder),
                             String("f.bin"), 20, nullptr);
  }
  static std::string Pattern(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char((i * 7 + 3) % 256);
    return s;
  }

  testsupport::TempDir mTemp;
  DirectoryWin32* mpFolder;
};

TEST_F(HttpFiles, ResumptionCasesAndDigests) {
  struct Case {
    const char* what;
    std::string local; // "-" for no file
    int expected;      // SetExpectedSize; INT32_MIN: not called
    const char* path;
    bool result;
    int patternAfter; // the file is the pattern of this length; -1: unchecked
    bool requested;
  };
  const Case cases[] = {
      {"expected 0: an empty file, no transfer", "junk", 0, "/file?len=250", true, 0, false},
      {"equal length: no transfer", Pattern(250), 250, "/file?len=250", true, 250, false},
      {"100 of 250 resumes", Pattern(100), 250, "/file?len=250", true, 250, true},
      {"a server ignoring the range restarts once", Pattern(100), 250, "/file?len=250&norange=1", true, 250, true},
      {"a longer local file is replaced", std::string(300, 'x'), 250, "/file?len=250", true, 250, true},
      {"negative: false, no transfer", Pattern(10), -1, "/file?len=250", false, 10, false},
      {"no file, no expectation", "-", INT32_MIN, "/file?len=4000", true, 4000, true},
      // Past the first MiB the digest is made on a thread of its own, and
      // 9 MiB go round its 4 MiB ring more than twice.
      {"a large file", "-", INT32_MIN, "/file?len=9437307", true, 9437307, true},
      {"3 MiB of a large file resume", Pattern(3 << 20), 9437307, "/file?len=9437307", true, 9437307, true},
  };
  for (const Case& c : cases) {
    if (c.local == "-") std::remove(Path().c_str());
    else WriteLocal(c.local);
    const std::string before = LoopbackServer::Get().Log();
    HttpRequest request;
    if (c.expected != INT32_MIN) request.SetExpectedSize(c.expected);
    EXPECT_EQ(Get(request, c.path), c.result) << c.what;
    if (c.patternAfter >= 0) {
      EXPECT_TRUE(IsPattern(c.patternAfter)) << c.what;
    }
    if (c.result) {
      EXPECT_EQ(request.mContent.c_str(), Md5Hex()) << c.what;
    }
    EXPECT_EQ(LoopbackServer::Get().Log() != before, c.requested) << c.what;
    EXPECT_FALSE(request.mbResume) << c.what;
  }
  WriteLocal("junk");
  HttpRequest request;
  request.SetExpectedSize(0);
  EXPECT_TRUE(Get(request, "/file?len=9"));
  EXPECT_STREQ(request.mContent.c_str(), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(HttpFiles, RefusalsLeaveTheFileAlone) {
  for (const char* path : {"/file?len=50&tag=T", "/status/404", "/empty"}) {
    WriteLocal("keep me");
    HttpRequest request;
    request.mETag = "T";
    EXPECT_FALSE(Get(request, path)) << path;
    EXPECT_EQ(ReadLocal(), "keep me") << path;
    EXPECT_TRUE(request.mContent.empty()) << path;
    EXPECT_TRUE(request.mETag.empty()) << path;
  }
  // A tag that does not match downloads.
  HttpRequest request;
  request.mETag = "other";
  EXPECT_TRUE(Get(request, "/file?len=50&tag=T"));
  EXPECT_TRUE(IsPattern(50));
  EXPECT_STREQ(request.GetResponseETag().c_str(), "T");

  // A transfer that breaks off (100 bytes promised, 10 sent) leaves the old
  // file whole; when resuming, what arrived stays for the next attempt.
  // Either way nothing else is left in the folder.
  WriteLocal("keep me");
  EXPECT_FALSE(Get(request, "/short"));
  EXPECT_EQ(ReadLocal(), "keep me");
  std::remove(Path().c_str());
  request.SetExpectedSize(100);
  EXPECT_FALSE(Get(request, "/short"));
  EXPECT_EQ(ReadLocal(), "0123456789");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(mTemp.Path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"f.bin"});
}

// A download whose bytes all arrived but whose file cannot be put in place
// (a folder holds its name) is a failed write: the write error's line, no
// status line, false, no digest, the folder left as it was.
TEST_F(HttpFiles, AFileThatCannotBeWrittenEndsAsAWriteError) {
  std::filesystem::create_directories(Path() + "/inside");
  mpFolder->Rescan();
  filetest::ConsoleCapture console;
  HttpRequest request;
  EXPECT_FALSE(Get(request, "/file?len=50"));
  EXPECT_TRUE(request.mContent.empty());
  std::vector<std::string> texts;
  for (const auto& line : console.Lines()) texts.push_back(line.text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], " [ERROR 23]\n");
  EXPECT_EQ(console.Lines()[1].level, 1);
  EXPECT_TRUE(std::filesystem::is_directory(Path() + "/inside"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(mTemp.Path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"f.bin"});
}

} // namespace
