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
//                              skeleton (a skeleton resource name),
//                              font (a font resource name),
//                              animorchore (an ".anm" or ".chore" name)
//   parent <name.prop>
//
// Keys may hold blanks; blank lines and lines starting with '#' are skipped
// by ReadDescriptionLines.
#include "meta/propertyset/PropertySet.h"

#include <functional>
#include <string>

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

// Prints "<tool>: <where>: <what>" and answers false.
bool Fail(const char* tool, const std::string& where, const std::string& what);

// Adds one key line or parent line to set; false (with a message) for a
// line it cannot read.
bool AddLine(const char* tool, PropertySet& set, const std::string& line, const std::string& where);

// Each non-blank, non-comment line of the file, trimmed, with its
// "<path>:<number>" place; stops at the first false.
bool ReadDescriptionLines(const char* tool, const char* path,
                          const std::function<bool(const std::string& line, const std::string& where)>& onLine);

// The bytes into the file at path, replacing it.
bool WriteFile(const char* tool, const std::string& bytes, const char* path);

} // namespace proplines
