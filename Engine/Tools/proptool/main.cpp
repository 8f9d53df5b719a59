// Writes a property-set file (".prop") from a text description, one entry
// a line:
//
//   <type> <key> = <value>     type: bool, int, float, string
//   parent <name.prop>
//
// Blank lines and lines starting with '#' are skipped; keys may hold
// blanks. Used by the build to make the sample game's preference files.
//
//   proptool <description> <output.prop>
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
