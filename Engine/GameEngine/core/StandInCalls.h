#pragma once
// The call record of the stand-ins: a subsystem not built yet is reached
// through a stand-in in its owner's folder (<Name>StandIn.cpp) that records
// each call here ("SoundSystemInitialize", "ScriptManager::SetBootScript
// _boot.lua") for tests to read. It sits in the core so that every owner can
// link it.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace standin {
void Record(const std::string& call);
const std::vector<std::string>& Calls();
void ClearCalls();

// A test's hook into a stand-in, run where the real code would run work
// the test wants to watch or take part in; empty, it does nothing.
class Probe {
public:
  void Set(std::function<void()> probe) { mProbe = std::move(probe); }
  void operator()() const {
    if (mProbe) mProbe();
  }

private:
  std::function<void()> mProbe;
};
} // namespace standin
