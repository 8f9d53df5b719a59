// Writes a scene file (".scene") from a text description:
//
//   scene <name>               the scene's name (first)
//   hidden                     the scene starts hidden
//   reference <name.scene>     a referenced scene, stored by name
//   agent <name>               a new agent info with the default start keys;
//                              the lines below it, in proptool's line form
//                              (Engine/Tools/proplines/PropLines.h), give
//                              its scene values and parents
//
// Blank lines and lines starting with '#' are skipped. The file is written
// by the scene's own serialisation. Used by the build to make the sample
// game's scenes.
//
//   scenetool <description> <output.scene>
//
// The second form writes the standard module templates into a folder, each
// a property set: "module_null.prop" (no keys), "module_camera.prop"
// (the camera's keys and defaults) and "module_skeleton.prop" (no keys). Plain files, rewritten by every build.
//
//   scenetool templates <folder>
#include "PropLines.h"
#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Scene.h"
#include "scene/modules/Camera.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace {

constexpr const char* kTool = "scenetool";

bool AddLine(Scene& scene, Scene::AgentInfo*& agent, const std::string& line, const std::string& where) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  std::string rest;
  std::getline(in, rest);
  rest = proplines::Trim(rest);
  if (word == "scene") {
    if (rest.empty()) return proplines::Fail(kTool, where, "scene without a name");
    scene.SetName(rest.c_str());
    return true;
  }
  if (scene.GetName().empty()) return proplines::Fail(kTool, where, "the description starts with scene <name>");
  if (word == "agent") {
    if (rest.empty()) return proplines::Fail(kTool, where, "agent without a name");
    const String name(rest.c_str());
    if (scene.FindAgentInfo(Symbol(name))) return proplines::Fail(kTool, where, "agent \"" + rest + "\" given twice");
    agent = scene.AddAgentInfoDefault(name, Handle<PropertySet>());
    return true;
  }
  if (!agent) {
    if (word == "hidden" && rest.empty()) {
      scene.SetHidden(true);
      return true;
    }
    if (word == "reference" && !rest.empty()) {
      HandleLock<Scene> referenced;
      referenced.SetObject(Handle<Scene>(String(rest.c_str())).GetHandleObjectInfo());
      scene.mReferencedScenes.Append(referenced);
      return true;
    }
    return proplines::Fail(kTool, where, "expected hidden, reference <scene> or agent <name>");
  }
  return proplines::AddLine(kTool, agent->mAgentSceneProps, line, where);
}

bool WriteTemplate(const std::string& folder, const char* name, const PropertySet& set) {
  return proplines::WriteFile(kTool,
                              WriteRootToBytes(const_cast<PropertySet*>(&set), GetMetaClassDescription<PropertySet>()),
                              (folder + "/" + name).c_str());
}

int WriteTemplates(const std::string& folder) {
  PropertySet null;
  PropertySet camera;
  CameraModule::CreateModuleProps(camera);
  return WriteTemplate(folder, "module_null.prop", null) &&
                 WriteTemplate(folder, CameraModule::kTemplateName, camera) &&
                 WriteTemplate(folder, "module_skeleton.prop", null)
             ? 0
             : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: scenetool <description> <output.scene>\n       scenetool templates <folder>\n");
    return 2;
  }
  RegisterIntrinsicMetaOperations();
  ObjCacheMgr cache;
  if (std::string(argv[1]) == "templates") return WriteTemplates(argv[2]);
  bool written = false;
  {
    Scene scene;
    Scene::AgentInfo* agent = nullptr;
    if (!proplines::ReadDescriptionLines(kTool, argv[1], [&](const std::string& line, const std::string& where) {
          return AddLine(scene, agent, line, where);
        }))
      return 1;
    if (scene.GetName().empty()) {
      proplines::Fail(kTool, argv[1], "no scene <name> line");
      return 1;
    }
    written = proplines::WriteFile(kTool, WriteRootToBytes(&scene, GetMetaClassDescription<Scene>()), argv[2]);
  }
  return written ? 0 : 1;
}
