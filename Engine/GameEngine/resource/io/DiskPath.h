#pragma once
#include "core/String.h"

#include <string>
#include <string_view>

// Engine paths name a disk folder by its absolute Linux path written with
// backslashes ("/opt/game/Data/" is "\opt\game\Data\"); in names '/' and
// '\' both separate. Names are bytes, matched with A-Z folded to a-z. These
// helpers convert at the system call and split names the same way
// everywhere in the disk layer.
namespace diskpath {

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }
inline char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
std::string Fold(std::string_view name);
bool EqualsFolded(std::string_view a, std::string_view b);

// A path in Linux form (leading '/') becomes an engine path in place.
void ConvertLinuxForm(String& path);

// Engine (or Linux) path to a Linux path: separators become '/', repeated
// separators and "." components go, ".." drops the component before it
// (never above "/"). A relative path stays relative.
std::string ToLinuxPath(std::string_view path);
// Linux path to engine path.
String ToEnginePath(std::string_view linuxPath);

// The text after the last separator of either kind (the whole text when
// there is none) and the text up to and including it (empty when none).
String FileNamePart(const String& path);
String FolderPart(const String& path);
std::string_view LastComponent(std::string_view path);
// FileNamePart without a copy.
std::string_view FileNameView(std::string_view path);

// Hidden means a leading '.'.
inline bool IsHidden(std::string_view name) { return !name.empty() && name[0] == '.'; }
inline bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// The disk search's pattern match: case-insensitive, '*' any run, '?' any
// one character, and a trailing ".*" also matches names without a dot (so
// "*.*" matches every name).
bool WildcardMatch(std::string_view name, std::string_view pattern);

// A name with a Linux-form path turned into an engine path; the name itself
// (no copy) when it is not in that form.
class Converted {
public:
  explicit Converted(const String& name) : mpName(&name) {
    if (!name.empty() && name[0] == '/') {
      mConverted = name;
      diskpath::ConvertLinuxForm(mConverted);
      mpName = &mConverted;
    }
  }
  Converted(const Converted&) = delete;
  Converted& operator=(const Converted&) = delete;
  operator const String&() const { return *mpName; }

private:
  const String* mpName;
  String mConverted;
};

} // namespace diskpath

// Names from data and scripts are checked here, and only here: each check
// answers why a name is refused (a phrase that follows the quoted name on
// a console line, "holds a NUL byte") or null when it is taken.
//
// Every name: no NUL byte (a system call would act on the name cut at it).
// A control character is no reason to refuse a name that is looked up:
// the disk may hold such a file, and console lines escape it (QuotedName).
const char* WhyCutAtNul(std::string_view name);
inline const char* WhyCutAtNul(const String& name) { return WhyCutAtNul(std::string_view(name.data(), name.size())); }
// A name a file or folder is made from, or that the running game is torn
// down for: no NUL and no control character either (a newline or an escape
// in a new file name breaks listings, and no file of the game has one).
const char* WhyNotAName(std::string_view name);
inline const char* WhyNotAName(const String& name) { return WhyNotAName(std::string_view(name.data(), name.size())); }
// The longest name a folder holds (script functions say so before the disk
// fails it without a word).
constexpr size_t kMaxFileNameBytes = 255;
// The one check at every point that creates a disk name (new files, new
// folders, copy and move targets, meta streams written to disk): a plain
// final name, not empty, not "." or "..", holding no '/' or '\', that
// WhyNotAName takes.
const char* WhyNotPlainFileName(std::string_view name);
inline const char* WhyNotPlainFileName(const String& name) {
  return WhyNotPlainFileName(std::string_view(name.data(), name.size()));
}
inline bool IsPlainFileName(std::string_view name) { return !WhyNotPlainFileName(name); }
inline bool IsPlainFileName(const String& name) { return IsPlainFileName(std::string_view(name.data(), name.size())); }
// The same, reporting a refusal on "FileSystem".
bool CheckNewFileName(const String& name);

// The one check of a name from data or scripts that is looked up below a
// folder (a file of the search list, a zip's entry, a script a save names,
// a movie): no NUL, and it stays inside that folder, so no leading
// separator, no drive ("C:") and no ".." that climbs above it ("a\..\b"
// stays inside). An empty name stays inside.
const char* WhyNotInFolder(std::string_view name);
inline const char* WhyNotInFolder(const String& name) {
  return WhyNotInFolder(std::string_view(name.data(), name.size()));
}
inline bool StaysInFolder(std::string_view name) { return !WhyNotInFolder(name); }
// The same for a name a file is read or deleted by: its last part names a
// file, not "." (the folder itself, which no open or delete should meet).
const char* WhyNotAFileInFolder(std::string_view name);
inline const char* WhyNotAFileInFolder(const String& name) {
  return WhyNotAFileInFolder(std::string_view(name.data(), name.size()));
}
inline bool StaysInFolder(const String& name) { return StaysInFolder(std::string_view(name.data(), name.size())); }
// A name a file is made from, or the running game torn down for, that is
// looked up below a folder: WhyNotAName, then WhyNotInFolder.
const char* WhyNotANameInFolder(std::string_view name);
inline const char* WhyNotANameInFolder(const String& name) {
  return WhyNotANameInFolder(std::string_view(name.data(), name.size()));
}

// Why a change (a write, a delete, a copy's target, an attribute change)
// through a name is refused when a link would carry it to a place outside
// the game's folders.
inline constexpr const char kOutsideThroughALink[] = "leads outside the game's folders through a link";

// A name as console lines show it: in double quotes, with a NUL or control
// character written as an escape ("\0", "\n", "\x1b"), so the line stays
// one line and shows what was given.
String QuotedName(std::string_view name);
inline String QuotedName(const String& name) { return QuotedName(std::string_view(name.data(), name.size())); }
// The same without the quotes, for lines that show a name bare.
String EscapedName(std::string_view name);
inline String EscapedName(const String& name) { return EscapedName(std::string_view(name.data(), name.size())); }
