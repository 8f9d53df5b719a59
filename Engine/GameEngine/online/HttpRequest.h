#pragma once
// One blocking HTTP or HTTPS transfer at a time over a libcurl easy handle:
// into a String (GET, POST or PUT with an optional body) or into a file of
// a directory, with an entity tag, resumption of a partial download and the
// file's MD5 digest. Every transfer collects the response headers.
//
// Transfers only reach absolute "http://" and "https://" addresses, verify
// the peer's certificate and host name (against the system bundle and the
// "Online CA File" setting) and never follow redirects. Worker threads own
// the requests; what they log waits in the console's queue until the main
// thread prints it.
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "meta/MetaTypes.h"

#include <list>

class FileSys_Directory;

// Method codes: 0 GET, 1 POST, 2 PUT; any other code fetches with GET.
enum HttpMethod : int { eHttpGet = 0, eHttpPost = 1, eHttpPut = 2 };

// "GET", "POST", "PUT"; null for any other code.
const char* HttpMethodName(int method);

// The process-wide stop: while set, running transfers abort (through the
// progress callback) and new ones fail before connecting. Shutdown sets it
// before the thread pool runs its queued jobs; start-up clears it.
void SetWebRequestsStopped(bool stopped);
bool WebRequestsStopped();

class HttpRequest {
public:
  HttpRequest();
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Makes the next file transfer compare the local file with this length
  // (0: an empty file without a transfer; negative: fails).
  void SetExpectedSize(int length);

  // The response body, or "" on any failure (transport error, status other
  // than 2xx or 0, no bytes). extraHeaders are whole lines sent after the
  // "If-None-Match" line.
  String GetToString(const String& url, long timeoutSeconds, int method, const String* body,
                     const std::list<String>* extraHeaders);
  // Downloads into directory/fileName; true with the file's digest in
  // mContent. Bytes reach the file only under a 2xx status.
  bool GetToFile(const String& url, Ptr<FileSys_Directory> directory, const String& fileName, long timeoutSeconds,
                 const std::list<String>* extraHeaders);

  // The quoted strong tag of the last response's "ETag" header, without its
  // quotes; "" otherwise.
  String GetResponseETag();

  void* mpCurl = nullptr;
  // Sent in "If-None-Match" with the next transfer, then emptied.
  String mETag;
  // The downloaded file's digest (32 lower-case hex digits).
  String mContent;
  Map<String, String> mResponseHeaders;
  bool mbResume = false;
  int mExpectedSize = 0;

private:
  // Clears per-transfer state at the end of every transfer.
  void EndTransfer();
  bool CreateEmptyFile(const Ptr<FileSys_Directory>& directory, const String& fileName);
};

// The response header collector: the first line is the status line; a line
// starting with a name appends its value (line end included) to that name's
// entry; a line starting with white space continues the current name.
struct HttpHeaderCollector {
  explicit HttpHeaderCollector(Map<String, String>* headers) : mpHeaders(headers) {}
  void OnLine(const char* line, size_t size);

  Map<String, String>* mpHeaders;
  String mFirstLine;
  String mCurrentName;
};

// The URL as logged: without its query, which may carry tokens.
String HttpLoggableUrl(const String& url);
