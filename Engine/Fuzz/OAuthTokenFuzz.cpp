// The OAuth handshake's three replies from the fuzzer's bytes, cut at zero
// bytes: the request-token reply, the authorisation reply (JSON with the
// verifier) and the access-token reply, answered in turn by a transport that
// stands for the service. The first reply is also read alone. Nothing may
// crash or hang; the handshake posts at most three times; a verifier reaches
// the access-token step whole, one parameter with its own value, whatever
// it holds.
#include "QuietConsole.h"
#include "app/Platform.h"
#include "online/Json.h"
#include "online/OAuthSession.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <oauth.h>
#include <string>
#include <vector>

namespace {

// The value of the body's one "oauth_verifier" parameter, unescaped; false
// when there is none or more than one.
bool VerifierOf(const String& body, std::string& value) {
  int found = 0;
  const std::string text(body.c_str());
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    const std::string parameter = text.substr(start, end - start);
    if (parameter.rfind("oauth_verifier=", 0) == 0) {
      char* plain = oauth_url_unescape(parameter.c_str() + 15, nullptr);
      value = plain ? plain : "";
      std::free(plain);
      ++found;
    }
    start = end + 1;
  }
  return found == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sQuiet = (QuietConsole(), true);
  (void)sQuiet;
  std::vector<String> replies;
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  for (size_t i = 0; i <= size && replies.size() < 3; ++i)
    if (i == size || text[i] == '\0') {
      replies.emplace_back(text + start, text + i);
      start = i + 1;
    }
  replies.resize(3);

  OAuthSession alone;
  alone.ParseTokenResponse(replies[0]);

  OnlineServiceSettings settings;
  settings.apiBase = "https://api.invalid/1/";
  settings.consumerKey = "0123456789abcdef0123456789abcdef01234567a";
  settings.consumerSecret = "fedcba9876543210fedcba9876543210";
  std::vector<String> bodies;
  OAuthSession session;
  session.Authorize(settings, [&](const String&, const String& body) {
    if (bodies.size() >= 3) std::abort();
    bodies.push_back(body);
    return replies[bodies.size() - 1];
  });
  if (bodies.size() == 3) {
    String verifier;
    if (!JsonKeyValueSet(replies[1]).GetString(String("oauth_verifier"), verifier)) std::abort();
    std::string sent;
    if (std::strlen(verifier.c_str()) == verifier.size() && (!VerifierOf(bodies[2], sent) || sent != verifier.c_str()))
      std::abort();
  }
  return 0;
}
