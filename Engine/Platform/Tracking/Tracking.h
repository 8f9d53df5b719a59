#pragma once
// The optional usage-tracking library ("um.dll" with its export
// "TrackingCount"). Loading code by name from the library search path is
// not done here: the library is a stand-in that is absent unless a test
// puts one in place.
#include <functional>
#include <string>
#include <vector>

namespace plat {

class TrackingLibrary {
public:
  // The export: four texts in, non-zero for success.
  using CountFunction =
      std::function<int(const std::string&, const std::string&, const std::string&, const std::string&)>;

  virtual ~TrackingLibrary() = default;
  // Takes one more load reference on the named library; false when it
  // cannot be had.
  virtual bool Load(const std::string& name) = 0;
  // The named export of the loaded library; empty when it has none.
  virtual CountFunction Find(const std::string& exportName) = 0;
  // Gives one load reference back.
  virtual void Unload() = 0;
};

// Never there.
class AbsentTrackingLibrary final : public TrackingLibrary {
public:
  bool Load(const std::string&) override { return false; }
  CountFunction Find(const std::string&) override { return {}; }
  void Unload() override {}
};

// Test stand-in: present, with an export that answers `answer` and records
// its calls, or (hasExport false) without one; counts loads and unloads.
class FakeTrackingLibrary final : public TrackingLibrary {
public:
  bool hasExport = true;
  int answer = 1;
  int loads = 0;
  int unloads = 0;
  std::string loadedName;
  std::vector<std::string> calls; // the four texts joined by "|"

  bool Load(const std::string& name) override {
    ++loads;
    loadedName = name;
    return true;
  }
  CountFunction Find(const std::string& exportName) override {
    if (!hasExport || exportName != "TrackingCount") return {};
    return [this](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
      calls.push_back(a + "|" + b + "|" + c + "|" + d);
      return answer;
    };
  }
  void Unload() override { ++unloads; }
};

// The library in use (absent by default); null restores the absent one.
TrackingLibrary& GetTrackingLibrary();
void SetTrackingLibrary(TrackingLibrary* library);

} // namespace plat
