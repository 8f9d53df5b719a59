#pragma once
// The thread binding area: scripts start script threads, find the current
// one, give up the rest of a frame, sleep, put other threads to sleep and
// wake them, kill them and ask about their state. The scheduling itself is
// ScriptManager's (ScriptThreads.cpp).
void RegisterThreadScriptFunctions();
