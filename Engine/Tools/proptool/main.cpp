// Writes a property-set file (".prop") from a text description in the line
// form of Engine/Tools/proplines/PropLines.h, or an input map (".imap") from
// lines "<input code> <event> <function> [<controller override>]". Used by
// the build to make the sample game's preference, property and input files.
//
//   proptool <description> <output.prop|output.imap>
#include "PropLines.h"
#include "app/input/InputMapper.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypes.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/ObjCacheMgr.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int WriteInputMap(const char* description, const char* output) {
  InputMapper mapper;
  std::string name = output;
  if (const size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  mapper.mName = name.c_str();
  if (!proplines::ReadDescriptionLines("proptool", description, [&](const std::string& line, const std::string& where) {
        std::istringstream in(line);
        int code = 0, event = 0, override = -1;
        std::string function;
        if (!(in >> code >> event >> function)) {
          std::fprintf(stderr, "proptool: %s: expected <code> <event> <function>\n", where.c_str());
          return false;
        }
        in >> override;
        mapper.AddMapping(code, event, function.c_str(), override);
        return true;
      }))
    return 1;
  return proplines::WriteFile("proptool", WriteRootToBytes(&mapper, GetMetaClassDescription<InputMapper>()), output)
             ? 0
             : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: proptool <description> <output.prop|output.imap>\n");
    return 2;
  }
  RegisterIntrinsicMetaOperations();
  ObjCacheMgr cache;
  if (EndsWith(argv[2], ".imap")) return WriteInputMap(argv[1], argv[2]);
  PropertySet set;
  if (!proplines::ReadDescriptionLines("proptool", argv[1], [&](const std::string& line, const std::string& where) {
        return proplines::AddLine("proptool", set, line, where);
      }))
    return 1;
  return proplines::WriteFile("proptool", WriteRootToBytes(&set, GetMetaClassDescription<PropertySet>()), argv[2]) ? 0
                                                                                                                   : 1;
}
