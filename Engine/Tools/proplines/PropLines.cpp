/*
 * Turns the line form declared in PropLines.h into a PropertySet. ReadDescriptionLines trims each
 * line, skips blanks and '#' comments, refuses NUL bytes and hands each line with its
 * "<path>:<number>" place to a callback, which for property files is AddLine. AddLine splits off
 * the type word, takes the key before the first '=', parses the value with ParseInt, ParseFloat or
 * Numbers and stores it through SetKeyValue. Names of parents and handle resources collect in a
 * References, whose FoundBeside checks them against the files below the output's folder once every
 * line is read. Errors go through Fail, which prints and answers false, so callers can return its
 * result directly.
 */
#include "PropLines.h"

#include "ToolMain.h"
#include "animation/Skeleton.h"
#include "animation/controller/AnimOrChore.h"
#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/Rect.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "navigation/WalkBoxes.h"
#include "render/mesh/D3DMesh.h"
#include "render/objects/Font.h"
#include "resource/Handle.h"
#include "resource/io/DiskPath.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace proplines {

namespace {

// Numbers separated by commas, exactly count of them.
template <class T>
bool Numbers(const std::string& text, T* out, int count, T (*read)(const char*, char**)) {
  // Reads with the given reader from p. An end equal to p means the reader took nothing, or
  // refused, as ReadFloat and ReadInt do by moving end back. Example: "1, 2 ,3" with count 3 reads
  // 1, takes ',', reads 2 (strtof skips the blank before it), skips ' ', takes ',', reads 3 and
  // ends on '\0'.
  const char* p = text.c_str();
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    out[i] = read(p, &end);
    if (end == p) return false;
    p = end;
    while (*p == ' ' || *p == '\t') ++p;
    if (i + 1 < count) {
      if (*p != ',') return false;
      ++p;
    }
  }
  // Anything after the last number fails, even a further comma: "1,2,3" with count 2 stops on ','.
  return *p == '\0';
}

// A number that is not finite reads as none.
float ReadFloat(const char* p, char** end) {
  const float value = std::strtof(p, end);
  // strtof accepts "nan" and "inf" and gives an infinity on overflow. Moving end back to p makes
  // callers see no number.
  if (!std::isfinite(value)) *end = const_cast<char*>(p);
  return value;
}
// One past int32_t's range reads as none.
int32_t ReadInt(const char* p, char** end) {
  const long long value = std::strtoll(p, end, 10);
  // Reading as long long lets a value just past int32_t's range be caught instead of wrapped. The
  // caller then sees end == p and ignores the returned value.
  if (value < INT32_MIN || value > INT32_MAX) *end = const_cast<char*>(p);
  return int32_t(value);
}

} // namespace

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  // find_last_not_of cannot give npos here, because first already found a character that is not
  // blank.
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool ParseInt(const std::string& text, int& out) {
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // end at the start means no digits were read. Any character left over fails, including a
  // trailing blank. strtoll skips leading blanks, so " 5" reads as 5.
  if (end == text.c_str() || *end != '\0' || value < INT_MIN || value > INT_MAX) return false;
  out = int(value);
  return true;
}

bool ParseFloat(const std::string& text, float& out) {
  char* end = nullptr;
  // ReadFloat turns non-finite values into no number, so "inf" and "nan" fail through the end
  // check here.
  const float value = ReadFloat(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0') return false;
  out = value;
  return true;
}

WordAndRest SplitWord(const std::string& line) {
  std::istringstream in(line);
  WordAndRest out;
  in >> out.word;
  std::getline(in, out.rest);
  out.rest = Trim(out.rest);
  return out;
}

bool Fail(const std::string& where, const std::string& what) {
  toolmain::Error(where + ": " + what);
  return false;
}

bool FailValue(const std::string& where, const std::string& rule, const std::string& value) {
  return Fail(where, rule + ", not \"" + value + "\"");
}

bool NothingLeft(std::istream& in, const std::string& where) {
  std::string word;
  // If a word can still be read, the line had more than it should: this is reported and false is
  // returned. If the read fails because only blanks are left, the line is accepted.
  return !(in >> word) || Fail(where, "unexpected \"" + word + "\" at the end of the line");
}

void References::Add(const std::string& name, const std::string& where) {
  // A language line is an entry of a language database, not a file of its
  // own: "<id>.lang" of a dialog's (second generation), "<id>.langres" of
  // the game's ".langdb" (first generation).
  const auto endsWith = [&](std::string_view extension) {
    // The size must be strictly greater, so a name that is only ".lang" counts as a file
    // reference.
    return name.size() > extension.size() &&
           diskpath::EqualsFolded(std::string_view(name).substr(name.size() - extension.size()), extension);
  };
  if (!name.empty() && !endsWith(".lang") && !endsWith(".langres")) mNames.emplace_back(name, where);
}

bool References::FoundBeside(const std::string& output) const {
  if (mNames.empty()) return true;
  std::filesystem::path folder = std::filesystem::path(output).parent_path();
  // An output with no folder part, such as "out.prop", gives an empty parent path, which is taken
  // as the current folder.
  if (folder.empty()) folder = ".";
  std::set<std::string> files;
  // Walk errors, such as an unreadable folder, end the loop through ec instead of throwing. The
  // files listed so far are still matched.
  std::error_code ec;
  // The engine finds a name anywhere below its data folder (the module
  // templates are in "Properties/Modules/").
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    files.insert(diskpath::Fold(it->path().filename().string()));
  // Once a name is missing, found stays false, but the loop goes on, so every missing name is
  // reported, not only the first.
  bool found = true;
  for (const auto& [name, where] : mNames)
    if (!files.count(diskpath::Fold(name)))
      found = Fail(where, "missing reference \"" + name + "\" (no such file in " + folder.string() + ")");
  return found;
}

bool AddLine(PropertySet& set, const std::string& line, const std::string& where, References& refs) {
  const auto [type, rest] = SplitWord(line);
  if (type == "parent") {
    if (rest.empty()) return Fail(where, "parent without a name");
    refs.Add(rest, where);
    // Stored by name, not loaded: the game finds it in its data folder.
    set.mParentList.push_back(Handle<PropertySet>(String(rest.c_str())));
    return true;
  }
  // The key ends at the first '=', so a key cannot hold '=' but a value may: "string a = b = c"
  // gives key "a" and value "b = c".
  const size_t eq = rest.find('=');
  if (eq == std::string::npos) return Fail(where, "expected <type> <key> = <value>");
  const std::string keyName = Trim(rest.substr(0, eq));
  if (keyName.empty()) return Fail(where, "no key before \"=\"");
  const Symbol key(keyName.c_str());
  const std::string value = Trim(rest.substr(eq + 1));
  if (type == "bool") {
    // Only these exact lower-case words pass; "True" or "1" fail.
    if (value != "true" && value != "false") return FailValue(where, "bool is true or false", value);
    const bool b = value == "true";
    return set.SetKeyValue<bool>(key, &b, true);
  }
  if (type == "int") {
    int i = 0;
    if (!ParseInt(value, i)) return FailValue(where, "int is a whole number from -2147483648 to 2147483647", value);
    return set.SetKeyValue<int>(key, &i, true);
  }
  if (type == "float") {
    float f = 0.0f;
    if (!ParseFloat(value, f)) return FailValue(where, "float is a finite number", value);
    return set.SetKeyValue<float>(key, &f, true);
  }
  if (type == "string") {
    const String s(value.c_str());
    return set.SetKeyValue<String>(key, &s, true);
  }
  if (type == "symbol") {
    const Symbol s(value.c_str());
    return set.SetKeyValue<Symbol>(key, &s, true);
  }
  // Handle names are recorded before their value is read. An empty value adds nothing (see
  // References::Add), but it is still stored as an empty handle.
  const bool handle =
      type == "walkboxes" || type == "d3dmesh" || type == "font" || type == "skeleton" || type == "animorchore";
  if (handle) refs.Add(value, where);
  if (type == "walkboxes") {
    // By name, not loaded, as the parent above.
    const Handle<WalkBoxes> h{String(value.c_str())};
    return set.SetKeyValue<Handle<WalkBoxes>>(key, &h, true);
  }
  if (type == "d3dmesh") {
    const Handle<D3DMesh> h{String(value.c_str())};
    return set.SetKeyValue<Handle<D3DMesh>>(key, &h, true);
  }
  if (type == "font") {
    const Handle<Font> h{String(value.c_str())};
    return set.SetKeyValue<Handle<Font>>(key, &h, true);
  }
  if (type == "skeleton") {
    const Handle<Skeleton> h{String(value.c_str())};
    return set.SetKeyValue<Handle<Skeleton>>(key, &h, true);
  }
  if (type == "animorchore") {
    // An animation (".anm") or a chore (".chore"), by name.
    AnimOrChore v;
    v.SetByName(String(value.c_str()));
    // If SetByName leaves both handles empty, the name is taken to have neither extension.
    if (v.mhAnim.IsEmpty() && v.mhChore.IsEmpty())
      return FailValue(where, "animorchore names an .anm or a .chore", value);
    return set.SetKeyValue<AnimOrChore>(key, &v, true);
  }
  // One buffer sized for the largest float count (4). Each branch fills only as many entries as it
  // reads.
  float v[4];
  if (type == "vector2") {
    if (!Numbers(value, v, 2, ReadFloat)) return FailValue(where, "vector2 is x, y", value);
    const Vector2 vector(v[0], v[1]);
    return set.SetKeyValue<Vector2>(key, &vector, true);
  }
  if (type == "vector3") {
    if (!Numbers(value, v, 3, ReadFloat)) return FailValue(where, "vector3 is x, y, z", value);
    const Vector3 vector(v[0], v[1], v[2]);
    return set.SetKeyValue<Vector3>(key, &vector, true);
  }
  if (type == "quaternion") {
    if (!Numbers(value, v, 4, ReadFloat)) return FailValue(where, "quaternion is x, y, z, w", value);
    const Quaternion rotation(v[0], v[1], v[2], v[3]);
    return set.SetKeyValue<Quaternion>(key, &rotation, true);
  }
  if (type == "color") {
    if (!Numbers(value, v, 4, ReadFloat)) return FailValue(where, "color is r, g, b, a", value);
    const Color color(v[0], v[1], v[2], v[3]);
    return set.SetKeyValue<Color>(key, &color, true);
  }
  if (type == "rect") {
    int32_t r[4];
    if (!Numbers(value, r, 4, ReadInt)) return FailValue(where, "rect is left, top, right, bottom", value);
    const Rect rect{r[0], r[1], r[2], r[3]};
    return set.SetKeyValue<Rect>(key, &rect, true);
  }
  return Fail(where, "unknown type \"" + type + "\"");
}

bool ReadDescriptionLines(const char* path,
                          const std::function<bool(const std::string& line, const std::string& where)>& onLine) {
  // With needs null, a description with no lines is accepted.
  return ReadDescriptionLines(path, nullptr, onLine);
}

bool ReadDescriptionLines(const char* path, const char* needs,
                          const std::function<bool(const std::string& line, const std::string& where)>& onLine) {
  std::ifstream description = toolmain::OpenInput(path); // a folder or an unreadable file ends the run
  std::string line;
  bool any = false;
  // number counts every line read, skipped ones included, so each place names the file's own line.
  for (int number = 1; std::getline(description, line); ++number) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const std::string where = std::string(path) + ":" + std::to_string(number);
    // Keys, names and texts go on as C strings, which a NUL would cut.
    if (line.find('\0') != std::string::npos) return FailValue(where, "a line holds no NUL byte", line);
    if (!onLine(line, where)) return false;
    any = true;
  }
  // any turns true after the first line that is passed on. With needs null an empty description
  // succeeds; otherwise Fail reports what it lacks.
  return any || !needs || Fail(path, std::string("empty description: ") + needs);
}

bool WriteFile(const std::string& bytes, const char* path) {
  // An empty result is refused instead of being written as an empty file.
  if (bytes.empty()) return Fail(path, "nothing to write");
  toolmain::WriteFile(path, bytes); // a failure ends the run, naming the path
  return true;
}

} // namespace proplines
