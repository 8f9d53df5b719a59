#pragma once

namespace plat {

// The debugger-output channel. There is no attached debugger on Linux, so the
// text goes to stderr, unbuffered and whole.
void DebugOutput(const char* text);

} // namespace plat
