/*
 * Converts paths between the engine's backslash form and Linux form, compares and matches names
 * with only A-Z folded, splits paths at either separator, and checks names from data and scripts.
 * ToLinuxPath normalises a path; FileNamePart, FolderPart, FileNameView and LastComponent all
 * split at the same last separator. The name checks are layered: WhyCutAtNul inside WhyNotAName
 * inside WhyNotPlainFileName, and WhyNotInFolder inside WhyNotANameInFolder and
 * WhyNotAFileInFolder. CheckNewFileName prints a refusal on "FileSystem", using QuotedName so
 * control bytes show as escapes.
 */
#include "resource/io/DiskPath.h"

#include "core/ConsoleHook.h"

#include <vector>

namespace diskpath {

// Only ASCII A-Z fold, so bytes from 0x80 up, including UTF-8 sequences, stay as they are and
// compare exactly.
std::string Fold(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = FoldChar(c);
  return out;
}

bool EqualsFolded(std::string_view a, std::string_view b) {
  // Folding never changes length, so a size difference settles the answer before any byte is
  // compared.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

void ConvertLinuxForm(String& path) {
  // Only a leading '/' marks Linux form; a relative name holding '/' is left alone.
  if (!path.empty() && path[0] == '/') path.ToBackslashes();
}

std::string ToLinuxPath(std::string_view path) {
  // Most paths need no more than their separators turned.
  bool plain = true;
  // The fast path is refused when a separator is followed by another separator or a '.', which
  // covers "//", "/./" and "/../". A hidden name such as "/.x" also takes the slow path, which
  // returns it unchanged.
  for (size_t i = 0; i < path.size() && plain; ++i) {
    if (!IsSeparator(path[i])) continue;
    if (i + 1 < path.size() && (IsSeparator(path[i + 1]) || path[i + 1] == '.')) plain = false;
  }
  // A leading '.' could be a "." or ".." first component, so it goes to the slow path. Example:
  // "\a\b.txt" has no such case and becomes "/a/b.txt".
  if (plain && !path.empty() && path[0] != '.') {
    std::string out(path);
    for (char& c : out)
      if (c == '\\') c = '/';
    return out;
  }
  // Both flags are read before splitting, because splitting drops the empty components that the
  // leading and trailing separators leave.
  const bool absolute = !path.empty() && IsSeparator(path[0]);
  const bool folder = !path.empty() && IsSeparator(path.back());
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !IsSeparator(path[j])) ++j;
    std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      // In a relative path a ".." with nothing to pop, or after another "..", is kept. Example:
      // "a/../../b" goes a, pop, keep "..", then b, giving "../b".
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!absolute) parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  // A path whose components all vanish gets no trailing '/'. Example: "\x\..\" gives "/", and
  // "x/.." gives "".
  if (folder && !parts.empty()) out += '/';
  return out;
}

String ToEnginePath(std::string_view linuxPath) {
  // Separators are swapped and nothing else; no normalisation is done.
  String out(linuxPath.data(), linuxPath.size());
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

namespace {
size_t LastSeparator(std::string_view s) {
  for (size_t i = s.size(); i > 0; --i)
    if (IsSeparator(s[i - 1])) return i - 1;
  return std::string_view::npos;
}
} // namespace

String FileNamePart(const String& path) {
  size_t p = LastSeparator(std::string_view(path.data(), path.size()));
  // FolderPart keeps the separator, so FolderPart plus FileNamePart rebuilds the path. Example:
  // "\a\b.txt" splits into "\a\" and "b.txt".
  return p == std::string_view::npos ? path : path.substr(p + 1);
}

String FolderPart(const String& path) {
  size_t p = LastSeparator(std::string_view(path.data(), path.size()));
  return p == std::string_view::npos ? String() : path.substr(0, p + 1);
}

std::string_view FileNameView(std::string_view path) {
  size_t p = LastSeparator(path);
  return p == std::string_view::npos ? path : path.substr(p + 1);
}

std::string_view LastComponent(std::string_view path) {
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  size_t p = LastSeparator(path);
  return p == std::string_view::npos ? path : path.substr(p + 1);
}

namespace {
// The match backtracks to the most recent '*' only. starP is the pattern index after that star,
// and starN is where its run in the name ends. On a mismatch the star takes one more byte and
// matching resumes there. Example: "abXc" against "a*c" retries at 'b' and at 'X', then matches
// 'c'.
bool MatchPlain(std::string_view name, std::string_view pattern) {
  size_t n = 0, p = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || FoldChar(pattern[p]) == FoldChar(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}
} // namespace

bool WildcardMatch(std::string_view name, std::string_view pattern) {
  if (MatchPlain(name, pattern)) return true;
  // Example: "README" against "*.*" fails the plain match because there is no dot, then matches
  // "*" once ".*" is cut off.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
    return MatchPlain(name, pattern.substr(0, pattern.size() - 2));
  return false;
}

} // namespace diskpath

namespace {
// Bytes 0x00-0x1f and DEL count as control; bytes from 0x80 up do not.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }
// Any first byte before ':' counts, so "x:foo" is refused as a drive too.
bool IsDrive(std::string_view name) { return name.size() >= 2 && name[1] == ':'; }
} // namespace

const char* WhyCutAtNul(std::string_view name) {
  return name.find('\0') != std::string_view::npos ? "holds a NUL byte" : nullptr;
}

const char* WhyNotAName(std::string_view name) {
  if (const char* why = WhyCutAtNul(name)) return why;
  for (char c : name)
    if (IsControl(c)) return "holds a control character";
  return nullptr;
}

const char* WhyNotPlainFileName(std::string_view name) {
  if (name.empty()) return "is empty";
  if (const char* why = WhyNotAName(name)) return why;
  if (name == "." || name == "..") return "is not a file name";
  if (name.find_first_of("/\\") != std::string_view::npos) return "has a folder part";
  return nullptr;
}

bool CheckNewFileName(const String& name) {
  const char* why = WhyNotPlainFileName(std::string_view(name.data(), name.size()));
  if (!why) return true;
  String line = "Unable to create " + QuotedName(name) + ": not a plain file name, it " + why + "\n";
  ConsoleHookPrint(0, "FileSystem", line.c_str());
  return false;
}

const char* WhyNotInFolder(std::string_view name) {
  if (const char* why = WhyCutAtNul(name)) return why;
  if (!name.empty() && diskpath::IsSeparator(name[0])) return "is an absolute path";
  if (IsDrive(name)) return "names a drive";
  // ".." is taken lexically, as the disk layer takes it: one that only
  // steps back out of a folder the name went into stays inside.
  size_t start = 0, depth = 0;
  // The loop runs while start is at most the size, so the last part is examined even when it is
  // empty. Each component entered raises depth, and a ".." at depth 0 would leave the folder.
  // Example: "a\..\b" passes, while "a\..\..\b" is refused at the second "..".
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !diskpath::IsSeparator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (depth == 0) return "holds a \"..\" folder";
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return nullptr;
}

const char* WhyNotANameInFolder(std::string_view name) {
  if (const char* why = WhyNotAName(name)) return why;
  return WhyNotInFolder(name);
}

const char* WhyNotAFileInFolder(std::string_view name) {
  if (const char* why = WhyNotInFolder(name)) return why;
  size_t start = name.size();
  while (start > 0 && !diskpath::IsSeparator(name[start - 1])) --start;
  // Only the last part is tested, and WhyNotAName is not applied, so a control byte in a name to
  // read or delete passes.
  return name.substr(start) == "." || name.substr(start) == ".." ? "is not a file name" : nullptr;
}

String QuotedName(std::string_view name) { return "\"" + EscapedName(name) + "\""; }

String EscapedName(std::string_view name) {
  static const char kHex[] = "0123456789abcdef";
  String out;
  for (char c : name) {
    if (!IsControl(c)) {
      out += c;
      continue;
    }
    // NUL, newline, CR and tab get short escapes. Any other control byte becomes "\x" plus two
    // lowercase hex digits, for example 0x1b gives "\x1b" and DEL gives "\x7f".
    switch (c) {
      case '\0': out += "\\0"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        const unsigned char u = static_cast<unsigned char>(c);
        const char escape[] = {'\\', 'x', kHex[u >> 4], kHex[u & 15], '\0'};
        out += escape;
      }
    }
  }
  return out;
}
