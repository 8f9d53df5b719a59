// A download into a file, with or without an expected length and a partial
// file to resume, from the fuzzer's bytes: libcurl reads them as the
// server's answer over a socket of the process's own (no network), and the
// same transfer the sync file systems make writes the file. Input:
//   flags (1 byte: 1 expected length given, 2 an entity tag sent, 4 a
//   partial file present), the expected length (int32, little-endian), the
//   partial file (16-bit length, then its bytes), the first answer (16-bit
//   length, then its bytes) and the answer to a second connection (the
//   rest: a restart after a refused range).
// Nothing may crash or hang; a success's digest is the MD5 of the file on
// disk, a failure leaves no digest, and a single answer that is not 2xx
// leaves the file as it was.
#include "QuietConsole.h"
#include "StartFolderGuard.h"
#include "core/MD5.h"
#include "online/HttpRequest.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// The target's own folder, removed at exit.
struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "httpdownloadfuzz-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~Folder() {
    std::error_code error;
    if (!path.empty()) std::filesystem::remove_all(path, error);
  }
  std::string path;
};

// A listening socket of the process's own in the abstract namespace: no
// file, no network. libcurl connects to it as to a server.
struct Listener {
  Listener() {
    name = "httpdownloadfuzz-" + std::to_string(getpid());
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 8) != 0)) {
      close(fd);
      fd = -1;
    }
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
  // Closes connections no transfer took.
  void Drain() {
    for (int c; fd >= 0 && (c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) close(c);
  }
  std::string name;
  int fd = -1;
};

// The answers for each connection libcurl makes, in order.
struct Server {
  Listener* listener = nullptr;
  std::vector<std::string> answers;
  size_t opened = 0;
  std::vector<int> ends; // our ends, closed after the transfer
  ~Server() {
    for (int fd : ends) close(fd);
  }
};

// Called once a connection stands, before the request goes out: a new
// connection gets its answer, then the end of the stream; our end stays
// open to take the request. A reused connection gets nothing more.
int Answer(void* server, char*, char*, int, int) {
  auto* s = static_cast<Server*>(server);
  const int end = accept4(s->listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (end < 0) return CURL_PREREQFUNC_OK;
  s->ends.push_back(end);
  const std::string answer = s->opened < s->answers.size() ? s->answers[s->opened] : std::string();
  ++s->opened;
  size_t sent = 0;
  while (sent < answer.size()) {
    const ssize_t n = send(end, answer.data() + sent, answer.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  shutdown(end, SHUT_WR);
  return CURL_PREREQFUNC_OK;
}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint32_t Bytes(int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i, ++at)
      if (at < size) value |= uint32_t(data[at]) << (8 * i);
    return value;
  }
  std::string Block(size_t n) {
    const size_t start = at < size ? at : size;
    const size_t taken = start + n <= size ? n : size - start;
    at += n;
    return std::string(reinterpret_cast<const char*>(data) + start, taken);
  }
  std::string Rest() { return at < size ? std::string(reinterpret_cast<const char*>(data) + at, size - at) : ""; }
};

bool ReadDisk(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

std::string Md5Hex(const std::string& bytes) {
  uint8_t digest[16];
  MD5Digest(bytes.data(), bytes.size(), digest);
  char hex[33];
  MD5ToHex(digest, hex, sizeof hex);
  return hex;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The download folder is made current as it is scanned and written.
  const StartFolderGuard startFolder;
  static const bool sQuiet = (QuietConsole(), true);
  (void)sQuiet;
  static Folder sFolder;
  if (sFolder.path.empty()) return 0;
  static DirectoryWin32 sDirectory(diskpath::ToEnginePath(sFolder.path + "/"), true);
  static Listener sListener;
  if (sListener.fd < 0) return 0;
  sListener.Drain();

  Reader in{data, size};
  const uint32_t flags = in.Bytes(1);
  const int32_t expected = int32_t(in.Bytes(4));
  const std::string partial = in.Block(in.Bytes(2));
  Server server;
  server.listener = &sListener;
  server.answers.push_back(in.Block(in.Bytes(2)));
  server.answers.push_back(in.Rest());

  const std::string path = sFolder.path + "/f.bin";
  std::filesystem::remove(path);
  if (flags & 4) std::ofstream(path, std::ios::binary) << partial;
  sDirectory.Rescan();
  std::string before;
  const bool existed = ReadDisk(path, before);

  HttpRequest request;
  if (!request.mpCurl) return 0;
  curl_easy_setopt(request.mpCurl, CURLOPT_ABSTRACT_UNIX_SOCKET, sListener.name.c_str());
  curl_easy_setopt(request.mpCurl, CURLOPT_PREREQFUNCTION, &Answer);
  curl_easy_setopt(request.mpCurl, CURLOPT_PREREQDATA, &server);
  if (flags & 1) request.SetExpectedSize(expected);
  if (flags & 2) request.mETag = "T";
  const bool ok =
      request.GetToFile("http://127.0.0.1:9/f.bin", Ptr<FileSys_Directory>(&sDirectory), "f.bin", 5, nullptr);
  long status = -1;
  curl_easy_getinfo(request.mpCurl, CURLINFO_RESPONSE_CODE, &status);

  std::string after;
  const bool exists = ReadDisk(path, after);
  if (ok && (!exists || std::string(request.mContent.c_str()) != Md5Hex(after))) std::abort();
  if (!ok && !request.mContent.empty()) std::abort();
  if (server.opened == 1 && status / 100 != 2 && (exists != existed || after != before)) std::abort();
  // A download from the first byte replaces the file whole or not at all,
  // and never leaves its temporary file behind.
  if (!(flags & 1) && !ok && (exists != existed || after != before)) std::abort();
  size_t entries = 0;
  for (auto it = std::filesystem::directory_iterator(sFolder.path); it != std::filesystem::directory_iterator(); ++it)
    ++entries;
  if (entries != (exists ? 1u : 0u)) std::abort();
  return 0;
}
