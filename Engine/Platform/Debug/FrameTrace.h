#pragma once
#include <cstdint>
#include <string_view>

// A per-frame record of what a run did, for comparing one run with another:
// one line an event, "<frame> <kind> <text>", appended to the file the
// environment's ENGINE_FRAME_TRACE names. Kinds: "console" (a whole line of
// the console), "input" (a scripted input event performed), "sound" (a
// channel started, ended or stopped), "dialog" (a dialog run begun or
// ended), "chore" (a chore instance started or ended). Off, every call
// returns after one load.
namespace plat::frametrace {

// Appends from now on to the file (made when missing); false when it cannot
// be opened, and the record stays off.
bool Open(const char* path);
void Close();
bool IsOn();

// The frame the lines that follow belong to (0 before the first).
void SetFrame(uint32_t frame);
uint32_t GetFrame();

// One event. Line breaks in the text are written as "\n", so an event stays
// one line.
void Event(std::string_view kind, std::string_view text);

// Console text as it is written: each finished line becomes a "console"
// event; an unfinished one waits for the rest.
void ConsoleText(std::string_view text);

} // namespace plat::frametrace
