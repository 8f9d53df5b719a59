#pragma once
#include <string_view>

namespace plat {

// The parental-control check made before the game starts.
class Access {
public:
  virtual ~Access() = default;
  virtual bool IsAllowed(std::string_view executablePath) = 0;
};

// Linux has no parental control for programs: every account may play.
class LinuxAccess final : public Access {
public:
  bool IsAllowed(std::string_view) override { return true; }
};

// Test stand-in: answers `allowed`.
class FakeAccess final : public Access {
public:
  bool allowed = true;
  bool IsAllowed(std::string_view) override { return allowed; }
};

} // namespace plat
