// Writes a property-set file (".prop") from a text description, one entry
// a line:
//
//   <type> <key> = <value>     type: bool, int, float, string, vector2
//                              (x, y), rect (left, top, right, bottom)
//   parent <name.prop>
//
// Blank lines and lines starting with '#' are skipped; keys may hold
// blanks. Used by the build to make the sample game's preference files.
//
//   proptool <description> <output.prop>
#include "core/Rect.h"
#include "core/Vector.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypes.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/ObjCacheMgr.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Numbers separated by commas, exactly count of them.
template <class T>
bool Numbers(const std::string& text, T* out, int count, T (*read)(const char*, char**)) {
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
  return *p == '\0';
}

float ReadFloat(const char* p, char** end) { return std::strtof(p, end); }
int32_t ReadInt(const char* p, char** end) { return int32_t(std::strtol(p, end, 10)); }

bool Fail(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "proptool: %s: %s\n", where.c_str(), what.c_str());
  return false;
}

bool AddLine(PropertySet& set, const std::string& line, const std::string& where) {
  std::istringstream in(line);
  std::string type;
  in >> type;
  std::string rest;
  std::getline(in, rest);
  rest = Trim(rest);
  if (type == "parent") {
    if (rest.empty()) return Fail(where, "parent without a name");
    // Stored by name: the parent need not exist where the tool runs.
    set.mParentList.push_back(Handle<PropertySet>(String(rest.c_str())));
    return true;
  }
  const size_t eq = rest.find('=');
  if (eq == std::string::npos) return Fail(where, "expected <type> <key> = <value>");
  const Symbol key(Trim(rest.substr(0, eq)).c_str());
  const std::string value = Trim(rest.substr(eq + 1));
  char* end = nullptr;
  if (type == "bool") {
    if (value != "true" && value != "false") return Fail(where, "bool is true or false");
    const bool b = value == "true";
    return set.SetKeyValue<bool>(key, &b, true);
  }
  if (type == "int") {
    const long v = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end) return Fail(where, "bad int");
    const int i = int(v);
    return set.SetKeyValue<int>(key, &i, true);
  }
  if (type == "float") {
    const float f = std::strtof(value.c_str(), &end);
    if (value.empty() || *end) return Fail(where, "bad float");
    return set.SetKeyValue<float>(key, &f, true);
  }
  if (type == "string") {
    const String s(value.c_str());
    return set.SetKeyValue<String>(key, &s, true);
  }
  if (type == "vector2") {
    float v[2];
    if (!Numbers(value, v, 2, ReadFloat)) return Fail(where, "vector2 is x, y");
    const Vector2 vector(v[0], v[1]);
    return set.SetKeyValue<Vector2>(key, &vector, true);
  }
  if (type == "rect") {
    int32_t v[4];
    if (!Numbers(value, v, 4, ReadInt)) return Fail(where, "rect is left, top, right, bottom");
    const Rect rect{v[0], v[1], v[2], v[3]};
    return set.SetKeyValue<Rect>(key, &rect, true);
  }
  return Fail(where, "unknown type \"" + type + "\"");
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: proptool <description> <output.prop>\n");
    return 2;
  }
  RegisterIntrinsicMetaOperations();
  ObjCacheMgr cache;
  std::ifstream description(argv[1]);
  if (!description) {
    std::fprintf(stderr, "proptool: cannot read %s\n", argv[1]);
    return 1;
  }
  PropertySet set;
  std::string line;
  for (int number = 1; std::getline(description, line); ++number) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (!AddLine(set, line, std::string(argv[1]) + ":" + std::to_string(number))) return 1;
  }

  const std::string bytes = WriteRootToBytes(&set, GetMetaClassDescription<PropertySet>());
  if (bytes.empty()) {
    std::fprintf(stderr, "proptool: cannot write the set\n");
    return 1;
  }
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), std::streamsize(bytes.size()));
  if (!file.flush()) {
    std::fprintf(stderr, "proptool: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
