/*
 * Shows a message box headless, as one line passed to DebugOutput.
 */
#include "Platform/MessageBox/MessageBox.h"

#include "Platform/Debug/DebugOutput.h"

namespace plat {

void StderrMessageBox::Show(std::string_view caption, std::string_view text) {
  std::string line;
  line.reserve(caption.size() + text.size() + 3);
  line.append(caption).append(": ").append(text);
  // Never empty: the ": " separator is always there.
  if (line.back() != '\n') line += '\n';
  DebugOutput(line.c_str());
}

} // namespace plat
