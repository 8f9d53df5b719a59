#include "online/HttpRequest.h"

#include "app/Platform.h"
#include "core/ConsolePrint.h"
#include "core/MD5.h"
#include "online/FileDigest.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysDirectory.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <curl/curl.h>
#include <strings.h>

namespace {

std::atomic<bool> gStopped{false};

CURL* Curl(void* handle) { return static_cast<CURL*>(handle); }

// Every line here goes to the console without a channel; a worker's line
// is queued and printed when the main thread next flushes the queue.

bool IsWebUrl(const String& url) {
  return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

int AbortWhenStopped(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return gStopped.load() ? 1 : 0; }

size_t CollectHeader(char* data, size_t size, size_t count, void* collector) {
  static_cast<HttpHeaderCollector*>(collector)->OnLine(data, size * count);
  return size * count;
}

struct HttpStringSink {
  uint32_t mCount = 0;
  String mText;
};

size_t WriteToString(char* data, size_t size, size_t count, void* sink) {
  auto* s = static_cast<HttpStringSink*>(sink);
  s->mText.append(data, size * count);
  s->mCount += static_cast<uint32_t>(size * count);
  return size * count;
}

bool Is2xx(long status) { return status / 100 == 2; }

constexpr long kFileBufferBytes = 1024 * 1024;

// Where a download's bytes go. A download from the first byte is written
// beside the file and renamed over it once complete, so a refused, broken or
// stopped transfer leaves the old file whole; a resumable download (an
// expected size was given) appends to the file itself, and what arrived stays
// there for the next attempt.
struct HttpFileSink {
  HttpFileSink(CURL* curl, Ptr<FileSys_Directory> directory, const String& fileName, bool resumable)
      : mpCurl(curl), mpDirectory(directory), mFileName(fileName), mbResumable(resumable) {}
  ~HttpFileSink() { Discard(); }
  HttpFileSink(const HttpFileSink&) = delete;
  HttpFileSink& operator=(const HttpFileSink&) = delete;

  // The length already present (the file left open at its end, the digest
  // fed with it), or 0 with everything discarded.
  int OpenForResume() {
    mpFile = mpDirectory->OpenFile(mFileName, eFileModeAppend);
    if (!mpFile) return 0;
    const int32_t length = mpFile->GetPosition();
    if (length > 0 && mpFile->Seek(0, 0) == 0 && mDigest.UpdateFromFile(mpFile) == length &&
        mpFile->Seek(0, 2) == length) {
      mCount = uint32_t(length);
      return length;
    }
    Discard();
    return 0;
  }

  // Drops what this transfer holds: an unfinished replacement goes, a
  // resumable file keeps what it has.
  void Discard() {
    if (mpFile) mpDirectory->CloseFile(mpFile);
    mpFile = nullptr;
    mpReplacementFolder = nullptr;
    mCount = 0;
    mDigest.Reset();
  }

  // Ends a complete transfer (the replacement renamed over the file) with
  // the digest in mDigestHex; false when the file could not be written.
  bool Finish() {
    if (!mpFile) return false;
    const bool ok = !mpReplacementFolder || mpReplacementFolder->CommitReplacement(mpFile);
    mpDirectory->CloseFile(mpFile);
    mpFile = nullptr;
    mpReplacementFolder = nullptr;
    mDigestHex = mDigest.Hex();
    return ok;
  }

  size_t Write(const char* data, size_t n) {
    // A refusal or error page is not the file's content: only a 2xx body
    // reaches the disk, the rest is read and dropped.
    long status = 0;
    curl_easy_getinfo(mpCurl, CURLINFO_RESPONSE_CODE, &status);
    if (!Is2xx(status)) return n;
    if (!mpFile && !mbOpenFailed) Open();
    if (!mpFile) return 0;
    const int32_t written = mpFile->Write(data, int32_t(n));
    if (written != int32_t(n)) return 0;
    mCount += uint32_t(written);
    mDigest.Update(data, n);
    return n;
  }

  CURL* mpCurl;
  Ptr<FileSys_Directory> mpDirectory;
  String mFileName;
  bool mbResumable;
  bool mbOpenFailed = false;
  // Set while the bytes go to a replacement of this folder's file.
  DirectoryWin32* mpReplacementFolder = nullptr;
  uint32_t mCount = 0;
  StreamDigest mDigest;
  String mDigestHex;
  FileInterface* mpFile = nullptr;

private:
  void Open() {
    auto* disk = dynamic_cast<DirectoryWin32*>(mpDirectory.Get());
    if (!mbResumable && disk) {
      mpFile = disk->OpenRefetchableReplacement(mFileName);
      if (mpFile) mpReplacementFolder = disk;
    } else {
      // Folders that cannot hold a replacement take the bytes directly.
      mpFile = mpDirectory->OpenFile(mFileName, eFileModeWrite);
    }
    mbOpenFailed = !mpFile;
  }
};

size_t WriteToFile(char* data, size_t size, size_t count, void* sink) {
  return static_cast<HttpFileSink*>(sink)->Write(data, size * count);
}

// The options every transfer sets alike: time limit, address, TLS checks,
// the allowed protocols, HTTP/1.1, the stop flag and the header collector.
void SetCommonOptions(CURL* curl, const String& url, long timeoutSeconds, HttpHeaderCollector* collector) {
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // The system's certificates always (the folder), and the bundle of the
  // "Online CA File" setting in place of the system bundle file when set.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  const String caFile = Platform::GetOnlineServiceSettings().caFile;
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.empty() ? info->cainfo : caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_CAPATH, info->capath);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Header names keep their letter case ("ETag") only over HTTP/1.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &AbortWhenStopped);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, collector);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

curl_slist* BuildHeaderList(const String& eTag, const std::list<String>* extraHeaders) {
  curl_slist* list = curl_slist_append(nullptr, (String("If-None-Match: \"") + eTag + "\"").c_str());
  if (extraHeaders)
    for (const String& line : *extraHeaders) list = curl_slist_append(list, line.c_str());
  return list;
}

// Refused addresses fail as libcurl's unsupported protocol would, before
// anything is sent.
CURLcode Perform(CURL* curl, const String& url) {
  if (!curl) return CURLE_BAD_FUNCTION_ARGUMENT;
  if (!IsWebUrl(url)) return CURLE_UNSUPPORTED_PROTOCOL;
  if (gStopped.load()) return CURLE_ABORTED_BY_CALLBACK;
  return curl_easy_perform(curl);
}

} // namespace

const char* HttpMethodName(int method) {
  switch (method) {
    case eHttpGet: return "GET";
    case eHttpPost: return "POST";
    case eHttpPut: return "PUT";
    default: return nullptr;
  }
}

void SetWebRequestsStopped(bool stopped) { gStopped.store(stopped); }
bool WebRequestsStopped() { return gStopped.load(); }

String HttpLoggableUrl(const String& url) {
  const size_t query = url.find('?');
  return query == String::npos ? url : url.substr(0, query);
}

void HttpHeaderCollector::OnLine(const char* line, size_t size) {
  if (mFirstLine.empty()) {
    mFirstLine.assign(line, size);
    return;
  }
  if (size == 0) return;
  if (!std::isspace(static_cast<unsigned char>(line[0]))) {
    const char* colon = static_cast<const char*>(std::memchr(line, ':', size));
    const char* nameEnd = colon ? colon : line + size;
    mCurrentName = String(line, nameEnd);
    // The value as it came, blanks and line end included; readers trim.
    const char* value = colon ? colon + 1 : line + size;
    (*mpHeaders)[mCurrentName].append(value, size_t(line + size - value));
    return;
  }
  if (!mCurrentName.empty()) (*mpHeaders)[mCurrentName].append(line, size);
}

HttpRequest::HttpRequest() : mpCurl(curl_easy_init()) {}

HttpRequest::~HttpRequest() {
  if (mpCurl) curl_easy_cleanup(Curl(mpCurl));
}

void HttpRequest::SetExpectedSize(int length) {
  mbResume = true;
  mExpectedSize = length;
}

void HttpRequest::EndTransfer() {
  mbResume = false;
  mExpectedSize = 0;
  mETag.clear();
}

String HttpRequest::GetResponseETag() {
  const String* value = mResponseHeaders.FindValue(String("ETag"));
  if (!value) return String();
  String tag = *value;
  tag.TrimWhitespace();
  if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') return tag.substr(1, tag.size() - 2);
  return String();
}

String HttpRequest::GetToString(const String& url, long timeoutSeconds, int method, const String* body,
                                const std::list<String>* extraHeaders) {
  mContent.clear();
  mResponseHeaders.clear();
  HttpStringSink sink;
  HttpHeaderCollector collector(&mResponseHeaders);
  CURL* curl = Curl(mpCurl);
  if (curl) {
    SetCommonOptions(curl, url, timeoutSeconds, &collector);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // The method and body are set afresh every time, so nothing of an
    // earlier transfer on this handle carries over; a body is text up to
    // its first zero byte, and a POST or PUT without one sends nothing
    // (never the process's standard input).
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, -1L);
    if (method == eHttpPost || method == eHttpPut) {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body ? body->c_str() : "");
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      if (method == eHttpPut) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
  }
  curl_slist* headers = BuildHeaderList(mETag, extraHeaders);
  if (curl) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  const CURLcode code = Perform(curl, url);
  String result;
  if (code != CURLE_OK) {
    ConsolePrint(0, String(" [ERROR ") + String(int32_t(code)) + "]\n");
  } else {
    long status = -1;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    ConsolePrint(1, String(" [Status code: ") + String(int32_t(status)) + "]\n");
    if ((status == 0 || Is2xx(status)) && sink.mCount > 0) {
      ConsolePrint(1, String("   - New content eTag: '") + GetResponseETag() + "'\n");
      ConsolePrint(1, String("   - Writing ") + String(sink.mCount) + " bytes to string\n");
      result = std::move(sink.mText);
    }
  }
  if (curl) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_slist_free_all(headers);
  EndTransfer();
  return result;
}

bool HttpRequest::CreateEmptyFile(const Ptr<FileSys_Directory>& directory, const String& fileName) {
  if (directory->FileExists(fileName)) directory->DeleteFile(fileName);
  FileInterface* file = directory->OpenFile(fileName, eFileModeWrite);
  if (!file || !directory->CloseFile(file)) return false;
  uint8_t digest[16];
  MD5Digest("", 0, digest);
  char hex[33];
  MD5ToHex(digest, hex, sizeof hex);
  mContent = hex;
  return true;
}

bool HttpRequest::GetToFile(const String& url, Ptr<FileSys_Directory> directory, const String& fileName,
                            long timeoutSeconds, const std::list<String>* extraHeaders) {
  ConsolePrint(1, String(" - Fetching '") + HttpLoggableUrl(url) + "' (eTag: '" + mETag + "')...\n");
  mContent.clear();
  mResponseHeaders.clear();
  if (!directory) {
    EndTransfer();
    return false;
  }
  if (mbResume && mExpectedSize == 0) {
    const bool made = CreateEmptyFile(directory, fileName);
    EndTransfer();
    return made;
  }
  CURL* curl = Curl(mpCurl);
  HttpFileSink sink(curl, directory, fileName, mbResume);
  int resumeFrom = 0;
  if (mbResume) {
    if (mExpectedSize > 0 && directory->FileExists(fileName)) {
      resumeFrom = sink.OpenForResume();
      if (resumeFrom > mExpectedSize) {
        sink.Discard();
        resumeFrom = 0;
      } else if (resumeFrom == mExpectedSize && resumeFrom > 0) {
        const bool ok = sink.Finish();
        if (ok) mContent = sink.mDigestHex;
        EndTransfer();
        return ok;
      } else if (resumeFrom > 0) {
        ConsolePrint(1, String("   (Resuming from ") + String(int32_t(resumeFrom)) + ")\n");
      }
    }
    if (resumeFrom >= mExpectedSize) {
      EndTransfer();
      return false;
    }
  }
  HttpHeaderCollector collector(&mResponseHeaders);
  if (curl) {
    SetCommonOptions(curl, url, timeoutSeconds, &collector);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // Larger pieces of a file body mean fewer callbacks and file writes.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kFileBufferBytes);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  curl_slist* headers = BuildHeaderList(mETag, extraHeaders);
  long status = -1;
  CURLcode code = CURLE_BAD_FUNCTION_ARGUMENT;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (curl) {
      curl_easy_setopt(curl, CURLOPT_RESUME_FROM, long(resumeFrom));
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    mResponseHeaders.clear();
    collector.mFirstLine.clear();
    collector.mCurrentName.clear();
    code = Perform(curl, url);
    status = -1;
    if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A server that ignores or refuses the range gets one whole download.
    if (resumeFrom > 0 && (code == CURLE_RANGE_ERROR || (code == CURLE_OK && status == 416))) {
      sink.Discard();
      resumeFrom = 0;
      continue;
    }
    break;
  }
  bool ok = false;
  // A replacement that cannot be put in place means the file was not
  // written: the transfer ends as any failed write to the file does.
  if (code == CURLE_OK && Is2xx(status) && sink.mCount > 0 && !sink.Finish()) code = CURLE_WRITE_ERROR;
  if (code != CURLE_OK) {
    ConsolePrint(1, String(" [ERROR ") + String(int32_t(code)) + "]\n");
  } else {
    ConsolePrint(1, String(" [Status code: ") + String(int32_t(status)) + "]\n");
    if (Is2xx(status) && sink.mCount > 0) {
      ConsolePrint(1, String("   - New content eTag: '") + GetResponseETag() + "'\n");
      ConsolePrint(1, String("   - Writing ") + String(sink.mCount) + " bytes to '" + fileName + "'\n");
      mContent = sink.mDigestHex;
      ok = true;
    }
  }
  if (curl) {
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_RESUME_FROM, 0L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, long(CURL_MAX_WRITE_SIZE));
  }
  curl_slist_free_all(headers);
  EndTransfer();
  return ok;
}
