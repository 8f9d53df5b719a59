#pragma once

// The file binding area: scripts test for files, enumerate, copy and
// delete them, change their read-only state, ask for the well-known
// folders and edit file names.
void RegisterFileScriptFunctions();
