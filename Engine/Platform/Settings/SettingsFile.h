#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The text of the settings store: a section line "[section]", then one
// "name=value" line per value of that section.
//
// Section, name and value are opaque bytes. The bytes that would break the
// line structure (control bytes, DEL, '=', '[' and ']') are written as \xHH
// and a backslash as "\\"; nothing is trimmed. Sections and names match
// ignoring ASCII letter case, as in the registry the store stands in for; a
// rewritten value keeps the spelling its name was first stored with.
//
// The document keeps every line it was read from, so a change touches one
// line and leaves the others (hand edits, lines it cannot read) as they were.
// Look-ups skip what they cannot read: a bad escape, a value line without
// '=', a section line without its closing bracket, and value lines under such
// a section or before the first section. Of two lines for the same value, the
// later one holds.
class SettingsDocument {
public:
  SettingsDocument() = default;
  explicit SettingsDocument(std::string_view text);

  // False (value untouched) when the document holds no such value.
  bool Find(std::string_view section, std::string_view name, std::string& value) const;
  void Set(std::string_view section, std::string_view name, std::string_view value);
  std::string Text() const;
  // The lines look-ups skip, numbered from 1; blank lines are not counted.
  std::vector<size_t> UnreadableLines() const;
  // A section or name as a line of the text writes it.
  static std::string Escaped(std::string_view field);

private:
  enum class Kind { kOther, kSection, kValue };
  struct Line {
    std::string raw;
    Kind kind = Kind::kOther;
    std::string section; // the section named (kSection) or the one a value is under
    std::string name;
    std::string value;
  };

  std::vector<Line> mLines;
};

} // namespace plat
