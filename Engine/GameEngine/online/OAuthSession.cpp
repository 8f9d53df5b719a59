#include "online/OAuthSession.h"

#include "app/Platform.h"
#include "online/HttpRequest.h"
#include "online/Json.h"

#include <cstdlib>
#include <list>
#include <map>
#include <oauth.h>
#include <strings.h>

namespace {

// Takes a text liboauth allocated; null gives "".
String TakeText(char* text) {
  String s(text);
  std::free(text);
  return s;
}

const char* OrNull(const String& s) { return s.empty() ? nullptr : s.c_str(); }

// One handshake step: the address signed with the session's token (if
// any), its parameters POSTed as the body. "" on failure.
String SignedPost(const OAuthSession::Transport& post, const OnlineServiceSettings& settings, const String& address,
                  const OAuthSession& session) {
  char* postArgs = nullptr;
  const String url =
      TakeText(oauth_sign_url2(address.c_str(), &postArgs, OA_PLAINTEXT, nullptr, settings.consumerKey.c_str(),
                               settings.consumerSecret.c_str(), OrNull(session.mToken), OrNull(session.mTokenSecret)));
  const String body = TakeText(postArgs);
  return post(url, body);
}

} // namespace

bool OAuthSession::ParseTokenResponse(const String& response) {
  // liboauth takes the first element for the request's address: it is
  // neither unescaped nor safe (a reply opening with "oauth_signature="
  // never ends the split, and ":80/" is cut from it). A fixed first element
  // of our own puts every parameter of the reply after it.
  const String text = "reply&" + response;
  char** argv = nullptr;
  int argc = oauth_split_url_parameters(text.c_str(), &argv);
  std::map<String, String> parameters;
  for (int i = 1; i < argc; ++i) {
    const String parameter(argv[i]);
    const size_t equals = parameter.find('=');
    if (equals == String::npos) parameters[parameter] = String();
    else parameters[parameter.substr(0, equals)] = parameter.substr(equals + 1);
  }
  oauth_free_array(&argc, &argv);
  const auto token = parameters.find(String("oauth_token"));
  const auto secret = parameters.find(String("oauth_token_secret"));
  if (token == parameters.end() || secret == parameters.end()) return false;
  mToken = token->second;
  mTokenSecret = secret->second;
  return true;
}

bool OAuthSession::Authorize(long timeoutSeconds) {
  HttpRequest request;
  return Authorize(Platform::GetOnlineServiceSettings(), [&](const String& url, const String& body) {
    return request.GetToString(url, timeoutSeconds, eHttpPost, &body, nullptr);
  });
}

bool OAuthSession::Authorize(const OnlineServiceSettings& settings, const Transport& post) {
  // No credentials, or a base that would send them in clear: nothing is sent.
  if (settings.consumerKey.empty() || strncasecmp(settings.apiBase.c_str(), "https://", 8) != 0) return false;
  const String base = settings.apiBase;
  String reply = SignedPost(post, settings, base + "auth/request_token", *this);
  if (reply.empty() || !ParseTokenResponse(reply)) return false;
  reply = SignedPost(post, settings, base + "auth/authorize_admin", *this);
  if (reply.empty()) return false;
  String verifier;
  if (!JsonKeyValueSet(reply).GetString(String("oauth_verifier"), verifier)) return false;
  // Escaped, so a verifier holding '&' or '=' arrives whole; an ordinary
  // one is unchanged.
  const String escaped = TakeText(oauth_url_escape(verifier.c_str()));
  reply = SignedPost(post, settings, base + "auth/access_token?oauth_verifier=" + escaped, *this);
  if (reply.empty()) return false;
  return ParseTokenResponse(reply);
}

String OAuthSession::SignedRequest(const String& url, int method, const String* body, long timeoutSeconds) {
  const OnlineServiceSettings settings = Platform::GetOnlineServiceSettings();
  int argc = 0;
  char** argv = nullptr;
  // Entry 0 stands where liboauth expects the request's address: the
  // request's own address, query and body take no part in the signature.
  oauth_add_param_to_array(&argc, &argv, "OAuth realm=");
  oauth_sign_array2_process(&argc, &argv, nullptr, OA_PLAINTEXT, HttpMethodName(method), settings.consumerKey.c_str(),
                            settings.consumerSecret.c_str(), OrNull(mToken), OrNull(mTokenSecret));
  // Serialised from entry 1 with the realm written in front: liboauth
  // escapes the first entry it serialises, and "OAuth%20realm=\"\"" is no
  // header a service can read.
  char separator[] = ", ";
  const String parameters = TakeText(oauth_serialize_url_sep(argc, 1, argv, separator, 6));
  oauth_free_array(&argc, &argv);
  std::list<String> headers{String("Authorization: OAuth realm=\"\", ") + parameters};
  HttpRequest request;
  return request.GetToString(url, timeoutSeconds, method, body, &headers);
}
