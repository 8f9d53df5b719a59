/*
 * Parses settings text into a list of lines that keep their raw text and are tagged as section,
 * value or other, and edits that list in place. The constructor decodes each line's escapes and
 * records the section it falls under. Find scans the list backwards, so the last matching value
 * wins. Set either rewrites a value line or inserts a new one after the section's last readable
 * line, appending a new section when there is none. Text joins the raw lines with a newline after
 * each, so untouched lines come back byte for byte and a missing final newline is added.
 */
#include "Platform/Settings/SettingsFile.h"

#include <charconv>
#include <optional>

namespace plat {

namespace {

bool NeedsHexEscape(unsigned char c) { return c < 0x20 || c == 0x7F || c == '=' || c == '[' || c == ']'; }

// A backslash is doubled and each byte that NeedsHexEscape accepts becomes \x plus two lowercase
// hex digits; '=' (0x3D), for example, is written \x3d.
std::string Encode(std::string_view field) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(field.size());
  for (char ch : field) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (NeedsHexEscape(c)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// Reverses Encode and accepts hex digits in either case. A lone trailing backslash, or any other
// escape, gives nullopt, and the caller then leaves the line unreadable.
std::optional<std::string> Decode(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    if (i + 1 < field.size() && field[i + 1] == '\\') {
      out += '\\';
      i += 1;
      continue;
    }
    // The escape needs 'x' and two more characters: for "\x4" at i=0 the size is 3, so 3 >= 3
    // rejects it.
    if (i + 3 >= field.size() || field[i + 1] != 'x') return std::nullopt;
    const char* digits = field.data() + i + 2;
    unsigned byte = 0;
    auto [end, error] = std::from_chars(digits, digits + 2, byte, 16);
    if (error != std::errc() || end != digits + 2) return std::nullopt;
    out += static_cast<char>(byte);
    i += 3;
  }
  return out;
}

// Only A to Z are folded to lowercase, so other bytes, including non-ASCII ones, must match
// exactly.
bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

} // namespace

SettingsDocument::SettingsDocument(std::string_view text) {
  // The section the following value lines belong to; none before the first
  // readable section line and after an unreadable one.
  std::optional<std::string> current;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    Line line;
    line.raw.assign(text.substr(start, end - start));
    start = end + 1;

    // A trailing '\r' is dropped only for parsing; raw keeps it, so Text writes CRLF lines back
    // unchanged.
    std::string_view body = line.raw;
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    // Any line starting with '[' ends the current section, even one that cannot be read.
    if (!body.empty() && body.front() == '[') {
      current.reset();
      if (body.size() >= 2 && body.back() == ']') {
        if (auto section = Decode(body.substr(1, body.size() - 2))) {
          current = std::move(*section);
          line.kind = Kind::kSection;
          line.section = *current;
        }
      }
    } else if (size_t eq = body.find('='); current && eq != std::string_view::npos) {
      auto name = Decode(body.substr(0, eq));
      auto value = Decode(body.substr(eq + 1));
      if (name && value) {
        line.kind = Kind::kValue;
        line.section = *current;
        line.name = std::move(*name);
        line.value = std::move(*value);
      }
    }
    mLines.push_back(std::move(line));
  }
}

bool SettingsDocument::Find(std::string_view section, std::string_view name, std::string& value) const {
  for (auto it = mLines.rbegin(); it != mLines.rend(); ++it) {
    if (it->kind == Kind::kValue && SameKey(it->section, section) && SameKey(it->name, name)) {
      value = it->value;
      return true;
    }
  }
  return false;
}

// Scans backwards, skipping kOther lines. The first line of the section met from the end, whether
// header or value, becomes sectionEnd, so a new value lands after the section's last readable line
// and before any blank or unreadable lines that follow it.
void SettingsDocument::Set(std::string_view section, std::string_view name, std::string_view value) {
  // The value's own line when it has one; else the last line of the section.
  size_t sectionEnd = mLines.size();
  for (size_t i = mLines.size(); i-- > 0;) {
    Line& line = mLines[i];
    if (line.kind == Kind::kOther || !SameKey(line.section, section)) continue;
    if (line.kind == Kind::kValue && SameKey(line.name, name)) {
      line.value.assign(value);
      // raw is rebuilt from the stored name rather than the argument, so setting "KEY" over "key"
      // keeps "key".
      line.raw = Encode(line.name) + "=" + Encode(value);
      return;
    }
    if (sectionEnd == mLines.size()) sectionEnd = i;
  }
  Line added;
  added.kind = Kind::kValue;
  added.section.assign(section);
  added.name.assign(name);
  added.value.assign(value);
  added.raw = Encode(name) + "=" + Encode(value);
  if (sectionEnd != mLines.size()) {
    // With lines [a] x=1 [b], setting a/y finds sectionEnd at index 1 and inserts at index 2,
    // before [b].
    mLines.insert(mLines.begin() + static_cast<std::ptrdiff_t>(sectionEnd) + 1, std::move(added));
    return;
  }
  Line header;
  header.kind = Kind::kSection;
  header.section.assign(section);
  header.raw = "[" + Encode(section) + "]";
  mLines.push_back(std::move(header));
  mLines.push_back(std::move(added));
}

std::vector<size_t> SettingsDocument::UnreadableLines() const {
  std::vector<size_t> lines;
  for (size_t i = 0; i < mLines.size(); ++i) {
    const std::string& raw = mLines[i].raw;
    // Indices count from 1, and lines that are empty or hold only "\r" are left out.
    if (mLines[i].kind == Kind::kOther && !raw.empty() && raw != "\r") lines.push_back(i + 1);
  }
  return lines;
}

std::string SettingsDocument::Escaped(std::string_view field) { return Encode(field); }

std::string SettingsDocument::Text() const {
  std::string text;
  for (const Line& line : mLines) {
    text += line.raw;
    text += '\n';
  }
  return text;
}

} // namespace plat
