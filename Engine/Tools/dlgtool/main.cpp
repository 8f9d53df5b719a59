// Writes the dialog system's files from text descriptions. So far the
// settings ("dss"): one property group a line,
//
//   group <category> <mGroupCat> <props.prop>
//
// with category 1 (user) or 2 (production) and mGroupCat 1000 (every
// object), 1001 (every node), 1002 (every child) or a node or child type
// number; blank lines and lines starting with '#' are skipped. The file is
// written through the settings' own Serialize.
//
//   dlgtool settings <description> <out.dss>
#include "PropLines.h"
#include "dialog/model/DlgSystemSettings.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "resource/ObjCacheMgr.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace {

int WriteSettings(const char* description, const char* output) {
  DlgSystemSettings settings;
  settings.mPropsMapUser.Clear();
  settings.mPropsMapProduction.Clear();
  const bool read =
      proplines::ReadDescriptionLines("dlgtool", description, [&](const std::string& line, const std::string& where) {
        std::istringstream in(line);
        std::string kind, props, rest;
        int category = 0, groupCat = 0;
        DlgObjectPropsMap* map = nullptr;
        if (in >> kind >> category >> groupCat >> props && kind == "group" && !(in >> rest))
          map = settings.GetPropsMap(category);
        if (!map) {
          std::fprintf(stderr, "dlgtool: %s: expected \"group <1|2> <category> <props.prop>\"\n", where.c_str());
          return false;
        }
        DlgObjectPropsMap::GroupDefinition* group = map->AddGroupDefinition();
        group->mGroupCat = groupCat;
        group->mhProps = Handle<PropertySet>(String(props.c_str()));
        return true;
      });
  if (!read) return 1;
  return proplines::WriteFile("dlgtool", WriteRootToBytes(&settings, GetMetaClassDescription<DlgSystemSettings>()),
                              output)
             ? 0
             : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "settings") != 0) {
    std::fprintf(stderr, "usage: dlgtool settings <description> <out.dss>\n");
    return 2;
  }
  RegisterIntrinsicMetaOperations();
  ObjCacheMgr cache;
  return WriteSettings(argv[2], argv[3]);
}
