#pragma once

// The property binding area: reading and writing property sets from
// scripts. So far the key functions the sample game and the save tests use:
// PropertyExists, PropertyCreate, PropertyGet and PropertySet.
void RegisterPropertyScriptFunctions();
