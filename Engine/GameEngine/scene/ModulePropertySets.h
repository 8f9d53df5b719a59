#pragma once
// The agent modules' property sets. So far a stand-in
// (ModulePropertySetsStandIn.cpp) that records its calls.
void InitModulePropertySets();
void ReleaseModulePropertySets();
