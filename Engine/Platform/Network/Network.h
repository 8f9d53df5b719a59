#pragma once
#include <set>
#include <string>
#include <string_view>

namespace plat {

// The online test: whether a host name can be looked up. It blocks for the
// look-up, so it is for script calls, not the frame loop.
class Network {
public:
  virtual ~Network() = default;
  // False for an empty host without asking anything.
  bool IsOnline(std::string_view host) { return !host.empty() && Resolves(std::string(host)); }

protected:
  virtual bool Resolves(const std::string& host) = 0;
};

// getaddrinfo of the host.
class LinuxNetwork final : public Network {
protected:
  bool Resolves(const std::string& host) override;
};

// Test stand-in: the hosts in `reachable` resolve.
class FakeNetwork final : public Network {
public:
  std::set<std::string> reachable;

protected:
  bool Resolves(const std::string& host) override { return reachable.count(host) != 0; }
};

} // namespace plat
