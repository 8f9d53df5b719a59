#pragma once
// The debug binding area: development builds' trace output, debugger
// break, memory check, object tracking and statistics. Here each is a stub
// that accepts what scripts pass and changes nothing.
void RegisterDebugScriptFunctions();
