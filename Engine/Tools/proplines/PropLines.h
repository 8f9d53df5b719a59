#pragma once
// The line form proptool and scenetool read property values in, one entry a
// line:
//
//   <type> <key> = <value>     type: bool, int, float, string, symbol,
//                              vector2 (x, y), vector3 (x, y, z),
//                              quaternion (x, y, z, w),
//                              color (r, g, b, a),
//                              rect (left, top, right, bottom),
//                              walkboxes (a walk-box resource name),
//                              d3dmesh (a mesh resource name),
//                              skeleton (a skeleton resource name),
//                              font (a font resource name),
//                              animorchore (an ".anm" or ".chore" name)
//   parent <name.prop>
//
// Keys may hold blanks; blank lines and lines starting with '#' are skipped
// by ReadDescriptionLines.
#include "meta/propertyset/PropertySet.h"

#include <functional>
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace proplines {

std::string Trim(const std::string& s);

// The line's first word and the rest after it, trimmed.
struct WordAndRest {
  std::string word, rest;
};
WordAndRest SplitWord(const std::string& line);

// The whole text as an int: false for an empty text, characters after the
// number or a value outside int's range.
bool ParseInt(const std::string& text, int& out);

// The whole text as a finite float: false for an empty text, characters
// after the number, "nan", "inf" or a value past float's range.
bool ParseFloat(const std::string& text, float& out);

// Prints "<tool>: <where>: <what>" (toolmain::Error) and answers false.
bool Fail(const std::string& where, const std::string& what);

// A value the line cannot take, shown as given (escaped, as every line of
// the tool's own): "<tool>: <where>: <rule>, not \"<value>\"" and false.
bool FailValue(const std::string& where, const std::string& rule, const std::string& value);

// True when no word is left in a line after its last value; else fails
// (Fail) naming the word: a line is refused, not cut short.
bool NothingLeft(std::istream& in, const std::string& where);

// The other files a file being written names (parents, handles, chore
// resources, ...), each with the place of the line that named it. The game
// finds them by name anywhere in its data folder, where the tools write, so
// a name that is no file in or below the output's folder is a fault of the
// description, not something to find out when the game runs.
class References {
public:
  // An empty name names nothing; a language line ("<id>.lang",
  // "<id>.langres") is no file.
  void Add(const std::string& name, const std::string& where);
  // True when each name is a file of the output's folder or a folder below
  // it (matched as the engine matches names, without regard to case); else,
  // for each one that is not, "<tool>: <where>: missing reference
  // \"<name>\" (no such file in <folder>)" and false.
  bool FoundBeside(const std::string& output) const;

private:
  std::vector<std::pair<std::string, std::string>> mNames; // name, where
};

// Adds one key line or parent line to set, the files it names to refs;
// false (with a message) for a line it cannot read.
bool AddLine(PropertySet& set, const std::string& line, const std::string& where, References& refs);

// Each non-blank, non-comment line of the file, trimmed, with its
// "<path>:<number>" place; stops at the first false. A line holding a NUL
// byte is refused: no key, name or text of a description holds one. A path
// that is no readable file ends the run (toolmain::OpenInput).
bool ReadDescriptionLines(const char* path,
                          const std::function<bool(const std::string& line, const std::string& where)>& onLine);
// The same, and a description with no line at all is refused, saying what
// it lacks: "<path>: empty description: <needs>" (needs null: read as
// having nothing).
bool ReadDescriptionLines(const char* path, const char* needs,
                          const std::function<bool(const std::string& line, const std::string& where)>& onLine);

// The bytes into the file at path, replacing it; false (with a message)
// for no bytes, and a write that fails ends the run (toolmain::WriteFile).
bool WriteFile(const std::string& bytes, const char* path);

} // namespace proplines
