// Writes a property-set file (".prop") from a text description in the line
// form of Engine/Tools/proplines/PropLines.h. Used by the build to make the
// sample game's preference and property files.
//
//   proptool <description> <output.prop>
#include "PropLines.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypes.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/ObjCacheMgr.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: proptool <description> <output.prop>\n");
    return 2;
  }
  RegisterIntrinsicMetaOperations();
  ObjCacheMgr cache;
  PropertySet set;
  if (!proplines::ReadDescriptionLines("proptool", argv[1], [&](const std::string& line, const std::string& where) {
        return proplines::AddLine("proptool", set, line, where);
      }))
    return 1;
  return proplines::WriteFile("proptool", WriteRootToBytes(&set, GetMetaClassDescription<PropertySet>()), argv[2]) ? 0
                                                                                                                   : 1;
}
