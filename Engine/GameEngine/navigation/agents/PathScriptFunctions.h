#pragma once
// The path binding area: walking agents to points, waiting for them,
// stopping them, querying and sampling their paths, and turning or placing
// them at once.
void RegisterPathScriptFunctions();
