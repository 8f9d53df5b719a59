#pragma once
// OAuth 1.0 signing for the game's web service (PLAINTEXT signatures): a
// three-step token handshake against the service's API base ("Online API
// Base", which must be https, since PLAINTEXT carries the secrets as they
// are), then one request with an "Authorization" header line. One session
// serves one signed request on one worker; nothing outlives it. The
// consumer credentials come from the settings and are never logged.
#include "core/String.h"

#include <functional>

struct OnlineServiceSettings;

class OAuthSession {
public:
  // One handshake step: POSTs the body to the signed address and gives the
  // reply, "" on failure.
  using Transport = std::function<String(const String& url, const String& body)>;

  // The handshake; true once an access token and secret are stored.
  bool Authorize(long timeoutSeconds);
  // The same over the given settings and transport (Authorize's own is one
  // request of the time limit).
  bool Authorize(const OnlineServiceSettings& settings, const Transport& post);
  // The response body, or "" on failure.
  String SignedRequest(const String& url, int method, const String* body, long timeoutSeconds);
  // Stores "oauth_token" and "oauth_token_secret" when both are present.
  bool ParseTokenResponse(const String& response);

  String mToken;
  String mTokenSecret;
};
