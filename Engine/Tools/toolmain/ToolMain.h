#pragma once
// What every program of Engine/Tools shares, so they behave alike:
//
//   --help         the usage on standard output, exit 0
//   -v, --verbose  the engine's own log lines as they are written
//   --             the arguments after it are operands, even "--help"
//
// An argument that starts with '-' is an option, wherever it stands,
// unless it is "-" alone or a negative number ("-1", "-.5"): those are
// operands. Each tool lists its own options (Tool::mOptions); any other
// option ends the run before the tool does anything, with "<tool>: unknown
// option "<option>"" and the usage, exit 2. A file whose name starts with
// '-' is given after "--".
//
// Exit codes: 0 done, 1 failed, 2 a wrong argument (its reason and the
// usage on standard error). An exception that reaches the top of the tool
// ends it with "<tool>: <reason>" and exit 1.
//
// Files (Engine/Tools' one rule, README "Tools"): paths are echoed as
// given, and a relative one is taken from the folder the tool was started
// in (the engine's file layer does not move a tool's working directory).
// An input must be a file: a folder given as one is refused with
// "<tool>: <path>: is a folder". A tool never makes the folder it writes
// into, neither an output file's folder nor a folder named as the output:
// a missing one is refused by name ("<path>: no such folder", or the
// system's reason for an output file). A write that fails says why
// ("cannot write <path>: <reason>") and leaves the old output as it was.
//
// Links are the author's own, and a tool follows them as the system's
// commands do: a link to a folder, wherever it stands on an output's way
// (the folder named, one above an output file, one the tool lays out with
// LayOutFolder), leads the write to where it points, inside the folder
// named or outside it. An output whose own name is a link is replaced, as
// every output is, by a new file of that name. The engine's file layer
// keeps a game's writes from being carried outside its folders by a link,
// a rule for a game's scripts and not for the author: it never writes a
// tool's output on a path a link may be on. What an engine writer makes
// is staged (StagingFolder) and published to the file the engine reads by
// its name, in whatever letters; archtool extract hands it an output
// folder's real place, whose files are plain names.
//
// A run is quiet: what the engine's layers write to standard error while
// the tool works (files they look for and do not find, folders they add
// and remove, the cache) is held back. A run that succeeds prints its
// result and nothing else (a tool's warnings go out through Warn); a run
// that fails prints the tool's own lines (Error, Warn, the reason of an
// exception) alone, since the engine's lines seldom have anything to do
// with the fault. The held lines are shown, in order with the tool's own,
// only where they may be the cause: when the tool failed without a line
// of its own, and when it crashed, was stopped by a signal or ended other
// than through its own return (a sanitizer's report, an abort's message,
// an exit deep in the engine). The holding back happens in a supervising
// process, so even those are shown.
//
// Every line a tool prints about its input goes through Escaped: bytes of
// the input that a terminal would act on are shown, never sent.
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace toolmain {

// An option of a tool's own: a flag ("--mips") or one that takes the
// argument after it as its value ("--version 7").
struct Option {
  const char* mpName;
  bool mbTakesValue = false;
};

// The operands, in order, and the tool's own options that were given.
class Args : public std::vector<std::string> {
public:
  using std::vector<std::string>::vector;
  bool Has(std::string_view option) const;
  // The option's value (the last one given), or null when it was not given.
  const std::string* Value(std::string_view option) const;
  // (option, value) in the order given; the value of a flag is empty.
  std::vector<std::pair<std::string, std::string>> mOptions;
};

struct Tool {
  const char* mpName;  // the program's name in its messages
  const char* mpUsage; // the usage text, whole lines
  // False for a tool whose standard error belongs to what it runs (the
  // script runner's scripts): nothing is held back and "-v" is no option.
  bool mbQuiet = true;
  // The arguments after the first operand are operands (the script
  // runner's script arguments), whatever they look like.
  bool mbOptionsEndAtOperand = false;
  std::vector<Option> mOptions = {};
  // The form of what the tool reads, printed by --help after the usage;
  // null for a tool whose form is all in its usage.
  const char* mpFormat = nullptr;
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

// "<tool>: <text>" on standard error: the tool's own line, the one a
// failing run shows. A tool that fails says why through this (or an
// exception): a failure without a line of its own shows the engine's.
void Error(const std::string& text);
// Error's "cannot write <path>: <reason>", the reason the errno given
// (none when it is 0, as when the engine's writer kept none).
void WriteError(const std::string& path, int reason);

// "<tool>: warning: <text>" on standard error, even in a quiet run that
// succeeds.
void Warn(const std::string& text);

// The text as a terminal shows it and does nothing else with: control
// bytes (C0, DEL, and the C1 controls U+0080 to U+009F) and bytes that are
// not UTF-8 as "\xNN", a byte each; printable UTF-8 (names in other
// languages) as it is. Error, Warn, the reasons of exceptions and of wrong
// arguments, and the engine's held lines when shown, pass through it.
std::string Escaped(std::string_view text);

// An output file written whole or not at all: the content goes to a new
// hidden file beside it, which Commit flushes and renames over the output;
// a run that fails, throws or is killed before that leaves the output as
// it was (an object dropped uncommitted removes its temporary). What
// cannot make its temporary or commit it throws, naming the output.
class OutputFile {
public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Where the content goes: write it here, by any means, before Commit.
  const std::string& TemporaryPath() const { return mTemporary; }
  // permissions: the output's (a replaced file otherwise keeps its own).
  void Commit(int permissions = -1);

private:
  std::string mPath, mTemporary;
};

// The bytes into the file at path, replacing it as OutputFile does; throws
// (and so fails the run, naming the path) when they cannot be written.
void WriteFile(const std::string& path, const std::string& bytes, int permissions = -1);

// An input file opened for reading; throws, naming the path as given,
// "<path>: is a folder" for a folder and "<path>: cannot read: <reason>"
// for what cannot be opened.
std::ifstream OpenInput(const std::string& path, std::ios::openmode mode = std::ios::in);
// The whole input file (OpenInput's refusals, and a read that fails).
std::string ReadInput(const std::string& path);

// A folder the tool reads: throws "<path>: no such folder" when it is
// missing and "<path>: not a folder" for anything else.
void ExpectFolder(const std::string& path);

// A folder the tool writes into: ExpectFolder's refusals (a missing one is
// never made), and "cannot write into <path>: <reason>" when no file can
// be made in it.
void ExpectOutputFolder(const std::string& path);

// The folder a tool lays out inside a folder it writes into, below being
// its parts ("Properties/Modules"): answers folder + "/" + below, each part
// that is there taken where its links lead and each missing one made.
// Every refusal comes before anything is made, naming the part and the
// real reason: "<part>: a link to "<target>", which is not there", or
// "..., which leads nowhere" for a target that is there and is itself a
// link that leads nowhere (or a loop), "<part>: not a folder", the
// system's reason for a part that cannot be reached, and
// ExpectOutputFolder's for the last part when it is there.
// Making a missing part fails as the system fails it ("cannot make
// <part>: <reason>").
std::string LayOutFolder(const std::string& folder, const std::string& below);

// A private folder in the system's temporary folder ($TMPDIR, else /tmp)
// where the engine's own writers put what they make for the tool, removed
// with the object; Publish then writes each file to its output. Nothing of
// it outlives the run: a run stopped by SIGTERM, SIGINT or SIGHUP (one the
// program was not started ignoring) removes it and then ends by that
// signal, and a supervised run passes those signals on to its worker.
// Throws, naming the temporary folder, when it cannot be made; a write
// into it that fails names the staged file's own path, in the stage.
class StagingFolder {
public:
  // The name the engine's disk layer gives a file it writes into a real
  // folder ('/'-terminated): DiskNameIndex::NameToWrite, which a tool
  // hands in, toolmain needing nothing of the engine.
  using NameToWrite = std::string (*)(const std::string& realFolder, std::string_view wanted);

  // The stage with the folders below it made ("Properties/Modules"; none
  // when empty).
  explicit StagingFolder(const std::string& below = "");
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const std::string& Path() const { return mPath; }
  // The staged file (a path below the stage) written into folder as
  // WriteFile writes, with the staged file's permissions, under the name
  // the engine's own writer would have written it by: the file the engine
  // reads by that name, in whatever letters, is the one replaced, and no
  // second name is made beside it.
  void Publish(const std::string& staged, const std::string& folder, NameToWrite nameToWrite) const;

private:
  void Remove();
  std::string mPath;
  int mSlot = -1; // where a signal's handler finds it; -1 for none
};

// The path as an absolute one, for the engine's file layer, which takes
// only those: relative to the working folder, with "." and ".." resolved.
std::string AbsolutePath(const std::string& path);

// The usage error for args when its count is not one of the counts given.
void ExpectCount(const Args& args, size_t count);
void ExpectCount(const Args& args, size_t least, size_t most);

// An output the engine finds by its extension (a mesh by ".d3dmesh"): a
// name with another one is a file no game reads, so it is a wrong argument,
// "\"<path>\": <whose name> must end in \".a\", \".b\" or \".c\"", refused
// before anything is written. Answers the index of the extension the name
// ends in. The comparison is exact, as the engine's handles compare
// extensions, and the name needs a stem before its extension. A name the
// engine's file layer reads as a path is refused the same way, since it
// never finds a file so named among its folders' files: one on a drive,
// its second character ':' ("\"a:b.prop\": <whose name> must not start
// with \"a:\", which the engine reads as a drive"), and one holding a
// backslash, which it reads as a folder separator.
size_t ExpectExtension(const std::string& path, const std::string& whoseName,
                       const std::vector<std::string>& extensions);

} // namespace toolmain
