#pragma once
// The web tests' server (loopback_server.py) for one test program: started
// once, on 127.0.0.1 only, with its certificates in a temporary folder, and
// ended by its process id. Nothing here reaches beyond the loopback address.
#include "online/Json.h"
#include "support/TestSupport.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace onlinetest {

// The consumer credentials the server registers.
inline constexpr char kConsumerKey[] = "0123456789abcdef0123456789abcdef01234567a";
inline constexpr char kConsumerSecret[] = "fedcba9876543210fedcba9876543210";

class LoopbackServer {
public:
  static LoopbackServer& Get() {
    static LoopbackServer sServer;
    return sServer;
  }
  bool Ready() const { return mPlain > 0; }

  // "http://127.0.0.1:port" + path, or https on the named certificate.
  std::string Url(const std::string& path, const char* tls = nullptr) const {
    if (!tls) return "http://127.0.0.1:" + std::to_string(mPlain) + path;
    const int port = std::string(tls) == "good" ? mGood : std::string(tls) == "wronghost" ? mWrongHost : mSelfSigned;
    return "https://127.0.0.1:" + std::to_string(port) + path;
  }
  const std::string& CaFile() const { return mCaFile; }
  // The server's own folder (its "store" folder holds what /sync/ serves).
  const std::string& Folder() const { return mDir.Path(); }

  // The requests seen so far, one "METHOD path" a line.
  std::string Log() const {
    std::ifstream in(mDir.Path() + "/requests.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The server process has not ended (it ends itself after a budget of
  // requests or a long idle spell).
  bool Running() {
    if (mPid <= 0) return false;
    if (waitpid(mPid, nullptr, WNOHANG) == 0) return true;
    mPid = -1;
    return false;
  }

  ~LoopbackServer() {
    if (mPid > 0) {
      kill(mPid, SIGTERM);
      waitpid(mPid, nullptr, 0);
    }
  }

private:
  LoopbackServer() {
    const std::string script = testsupport::SourcePath("Engine/Tests/online/loopback_server.py");
    const std::string folder = mDir.Path();
    // The python the build found, which has the packages the server needs.
    const char* argv[] = {ENGINE_PYTHON3, script.c_str(), "--folder", folder.c_str(), nullptr};
    if (posix_spawn(&mPid, ENGINE_PYTHON3, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) mPid = -1;
    const std::string ready = folder + "/ready.json";
    // Waits no longer than the server runs, and for a bounded count of
    // passes: making its certificates is slow on a loaded machine, so the
    // count is many times the default's.
    const bool ended = testsupport::PollUntil(
        [&] {
          std::ifstream in(ready);
          if (in) {
            const String text(std::string(std::istreambuf_iterator<char>(in), {}).c_str());
            JsonKeyValueSet set(text);
            int32_t plain = 0, good = 0, wrong = 0, self = 0;
            String ca;
            if (set.GetInt(String("plain"), plain) && set.GetInt(String("good"), good) &&
                set.GetInt(String("wronghost"), wrong) && set.GetInt(String("selfsigned"), self) &&
                set.GetString(String("ca"), ca)) {
              mPlain = plain;
              mGood = good;
              mWrongHost = wrong;
              mSelfSigned = self;
              mCaFile = ca.c_str();
              return true;
            }
          }
          return !Running();
        },
        testsupport::kPollPasses * 6);
    if (!ended) ADD_FAILURE() << "the loopback server never wrote " << ready << " nor ended";
  }

  testsupport::TempDir mDir;
  pid_t mPid = -1;
  int mPlain = 0, mGood = 0, mWrongHost = 0, mSelfSigned = 0;
  std::string mCaFile;
};

} // namespace onlinetest
