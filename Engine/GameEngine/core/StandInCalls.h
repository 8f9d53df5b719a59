#pragma once
// The call record of the stand-ins: a subsystem not built yet is reached
// through a stand-in in its owner's folder (<Name>StandIn.cpp) that records
// each call here ("SoundSystemInitialize", "ScriptManager::SetBootScript
// _boot.lua") for tests to read. It sits in the core so that every owner can
// link it.
#include <string>
#include <vector>

namespace standin {
void Record(const std::string& call);
const std::vector<std::string>& Calls();
void ClearCalls();
} // namespace standin
