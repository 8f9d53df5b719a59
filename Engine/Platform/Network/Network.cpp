/*
 * Reports whether getaddrinfo resolves the host to any stream address of any family, freeing the
 * list it returns.
 */
#include "Platform/Network/Network.h"

#include <netdb.h>
#include <sys/socket.h>

namespace plat {

bool LinuxNetwork::Resolves(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  ::freeaddrinfo(found);
  return true;
}

} // namespace plat
