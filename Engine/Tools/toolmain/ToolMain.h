#pragma once
// What every program of Engine/Tools shares, so they behave alike:
//
//   --help   the usage on standard output, exit 0
//   -v       the engine's own log lines as they are written
//   --       the arguments after it are operands, even "--help" or "-v"
//
// Exit codes: 0 done, 1 failed, 2 a wrong argument (its reason and the
// usage on standard error). An exception that reaches the top of the tool
// ends it with "<tool>: <reason>" and exit 1.
//
// A run is quiet: what the engine's layers write to standard error while
// the tool works (files they look for and do not find, folders they add
// and remove) is held back, and shown, with the tool's own messages in the
// order written, only when the run fails, crashes or is stopped by a
// signal. A run that succeeds prints its result and nothing else: a
// tool's warnings go out through Warn. The holding back happens in a
// supervising process, so even a sanitizer's report or an abort's message
// is shown.
#include <stdexcept>
#include <string>
#include <vector>

namespace toolmain {

using Args = std::vector<std::string>;

struct Tool {
  const char* mpName;  // the program's name in its messages
  const char* mpUsage; // the usage text, whole lines
  // False for a tool whose standard error belongs to what it runs (the
  // script runner's scripts): nothing is held back and "-v" is no option.
  bool mbQuiet = true;
  // The arguments after the first operand are operands (the script
  // runner's script arguments), whatever they look like.
  bool mbOptionsEndAtOperand = false;
};

// Thrown for a wrong argument: the run ends with "<tool>: <reason>" and the
// usage on standard error, exit 2.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Runs body on the arguments after the program's name, less the options
// above, and answers the exit code main returns.
int Run(int argc, char** argv, const Tool& tool, int (*body)(const Args& args));

// "<tool>: warning: <text>" on standard error, even in a quiet run that
// succeeds.
void Warn(const std::string& text);

// The bytes into the file at path, replacing it; throws (and so fails the
// run, naming the path) when they cannot be written.
void WriteFile(const std::string& path, const std::string& bytes);

// The usage error for args when its count is not one of the counts given.
void ExpectCount(const Args& args, size_t count);
void ExpectCount(const Args& args, size_t least, size_t most);

} // namespace toolmain
