#pragma once
// The web binding area: plain and signed GET and POST requests, waiting in
// a script thread or answering through a named global function, and JSON
// both ways. Requests run on the default thread pool; a failed one answers
// "", never a script error.
void RegisterWebScriptFunctions();
