#include "ModuleTemplates.h"

#include "animation/InverseKinematics.h"
#include "animation/ProceduralLookAt.h"
#include "app/input/Cursor.h"
#include "chore/lipsync/LipSync.h"
#include "meta/propertyset/PropertySet.h"
#include "meta/propertyset/PropertySetFile.h"
#include "navigation/agents/FootSteps.h"
#include "navigation/agents/PathTo.h"
#include "navigation/agents/WalkAnimator.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "scene/modules/AfterEffect.h"
#include "scene/modules/Camera.h"
#include "scene/modules/DialogChoiceModule.h"
#include "scene/modules/LightInstance.h"
#include "scene/modules/RenderModules.h"
#include "scene/modules/Rollover.h"
#include "scene/modules/Selectable.h"
#include "scene/modules/Trigger.h"
#include "scene/navcam/NavCam.h"
#include "sound/MoviePlayer.h"

#include <cstdio>
#include <filesystem>
#include <iterator>

namespace {

constexpr char kNull[] = "module_null.prop";
constexpr char kSkeleton[] = "module_skeleton.prop";

// A template's parents come before it.
const ModuleTemplateWriter kWriters[] = {
    {kNull, [] { WriteModuleTemplateFile(kNull, [](PropertySet&) {}); }},
    {LightInstance::kTemplateName, [] { LightInstance::CreateModuleProps(); }},
    {CameraModule::kTemplateName, [] { CameraModule::CreateModuleProps(); }},
    {SelectableModule::kTemplateName, [] { SelectableModule::CreateModuleProps(); }},
    {kSkeleton, [] { WriteModuleTemplateFile(kSkeleton, [](PropertySet&) {}); }},
    {RenderObject_Mesh::kTemplateName, [] { RenderObject_Mesh::CreateModuleProps(); }},
    {PathTo::kTemplateName, [] { PathTo::CreateModuleProps(); }},
    {NavCam::kTemplateName, [] { NavCam::WriteModuleDefaults(); }},
    {TextModule::kTemplateName, [] { TextModule::CreateModuleProps(); }},
    {RolloverModule::kTemplateName, [] { RolloverModule::CreateModuleProps(); }},
    {TriggerModule::kTemplateName, [] { TriggerModule::CreateModuleProps(); }},
    {DialogModule::kTemplateName, [] { DialogModule::CreateModuleProps(); }},
    {FootSteps::kTemplateName, [] { FootSteps::CreateModuleProps(); }},
    {WalkAnimator::kTemplateName, [] { WalkAnimator::CreateModuleProps(); }},
    {Cursor::kTemplateName, &Cursor::WriteModuleTemplate},
    {LipSync::kTemplateName, [] { LipSync::CreateModuleProps(); }},
    {MoviePlayer::kTemplateName, [] { MoviePlayer::CreateModuleProps(); }},
    {ViewportModule::kTemplateName, [] { ViewportModule::CreateModuleProps(); }},
    {AfterEffectModule::kTemplateName, [] { AfterEffectModule::CreateModuleProps(); }},
    {DialogChoiceModule::kTemplateName, [] { DialogChoiceModule::CreateModuleProps(); }},
    {Procedural_LookAt::kTemplateName, &Procedural_LookAt::WriteModuleTemplate},
    {InverseKinematics::kTemplateName, &InverseKinematics::WriteModuleTemplate},
    {InverseKinematicsAttach::kTemplateName, &InverseKinematicsAttach::WriteModuleTemplate},
};

} // namespace

std::span<const ModuleTemplateWriter> ModuleTemplateWriters() { return kWriters; }

struct ModuleTemplateFolder::Parts {
  std::filesystem::path mModules;
  FileSysBase mFiles;
  DirectoryWin32* mpData = nullptr;
};

ModuleTemplateFolder::ModuleTemplateFolder(const std::string& folder) : mpParts(new Parts) {
  mpParts->mModules = std::filesystem::path(folder) / "Properties" / "Modules";
  std::error_code error;
  std::filesystem::create_directories(mpParts->mModules, error);
  mpParts->mpData = new DirectoryWin32(diskpath::ToEnginePath(folder + "/"), true);
  mpParts->mFiles.SetDirectory(FileSysBase::eGameDataDirectory, mpParts->mpData);
  mpParts->mFiles.AddSearchDirectory(mpParts->mpData, false);
  // A parent that cannot be had would be left out of the set naming it.
  PropertySet::FindOrCreate(SelectableModule::kTemplateName);
  PropertySet::FindOrCreate(TextModule::kTemplateName);
}

ModuleTemplateFolder::~ModuleTemplateFolder() {
  mpParts->mFiles.RemoveDirectoryA(mpParts->mpData);
  mpParts->mFiles.SetDirectory(FileSysBase::eGameDataDirectory, nullptr);
  delete mpParts->mpData;
  delete mpParts;
}

std::string ModuleTemplateFolder::PathOf(const char* fileName) const { return (mpParts->mModules / fileName).string(); }

bool WriteModuleTemplates(const char* tool, const std::string& folder) {
  ModuleTemplateFolder data(folder);
  for (const ModuleTemplateWriter& writer : kWriters) {
    // The writers say nothing of a failure: the file coming out is the
    // answer.
    const std::string path = data.PathOf(writer.mpFileName);
    std::error_code error;
    std::filesystem::remove(path, error);
    writer.mpWrite();
    if (!std::filesystem::exists(path, error)) {
      std::fprintf(stderr, "%s: cannot write %s\n", tool, path.c_str());
      return false;
    }
  }
  return true;
}
