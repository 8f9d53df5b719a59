#pragma once
// Text from outside (a file's bytes, a name a user gave) on its way to a
// terminal: shown, never acted on.
#include <string>
#include <string_view>

namespace plat {

// The text as a terminal shows it and does nothing else with: control
// bytes (C0, DEL, and the C1 controls U+0080 to U+009F) and bytes that are
// not UTF-8 as "\xNN", a byte each; printable UTF-8 (names in other
// languages) as it is. keepLineBreaks lets '\n' through, for text that is
// lines already.
std::string TerminalText(std::string_view text, bool keepLineBreaks = false);

} // namespace plat
