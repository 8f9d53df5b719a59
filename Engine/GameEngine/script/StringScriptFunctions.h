#pragma once
// The string binding area: scripts split paths into folder and file name
// and compare Symbols with each other or with a text.
void RegisterStringScriptFunctions();
