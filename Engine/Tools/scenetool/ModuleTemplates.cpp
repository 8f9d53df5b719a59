#include "ModuleTemplates.h"

#include "Platform/LastError/LastError.h"
#include "ToolMain.h"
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
#include "resource/io/DiskNameIndex.h"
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
#include <cstring>
#include <filesystem>
#include <iterator>
#include <stdexcept>

namespace {

constexpr char kNull[] = "module_null.prop";
constexpr char kSkeleton[] = "module_skeleton.prop";

// A template's parents come before it.
const ModuleTemplateWriter kWriters[] = {
    {kNull, [] { return WriteModuleTemplateFile(kNull, [](PropertySet&) {}); }},
    {LightInstance::kTemplateName, [] { return LightInstance::CreateModuleProps(); }},
    {CameraModule::kTemplateName, [] { return CameraModule::CreateModuleProps(); }},
    {SelectableModule::kTemplateName, [] { return SelectableModule::CreateModuleProps(); }},
    {kSkeleton, [] { return WriteModuleTemplateFile(kSkeleton, [](PropertySet&) {}); }},
    {RenderObject_Mesh::kTemplateName, [] { return RenderObject_Mesh::CreateModuleProps(); }},
    {PathTo::kTemplateName, [] { return PathTo::CreateModuleProps(); }},
    {NavCam::kTemplateName, [] { return NavCam::WriteModuleDefaults(); }},
    {TextModule::kTemplateName, [] { return TextModule::CreateModuleProps(); }},
    {RolloverModule::kTemplateName, [] { return RolloverModule::CreateModuleProps(); }},
    {TriggerModule::kTemplateName, [] { return TriggerModule::CreateModuleProps(); }},
    {DialogModule::kTemplateName, [] { return DialogModule::CreateModuleProps(); }},
    {FootSteps::kTemplateName, [] { return FootSteps::CreateModuleProps(); }},
    {WalkAnimator::kTemplateName, [] { return WalkAnimator::CreateModuleProps(); }},
    {Cursor::kTemplateName, &Cursor::WriteModuleTemplate},
    {LipSync::kTemplateName, [] { return LipSync::CreateModuleProps(); }},
    {MoviePlayer::kTemplateName, [] { return MoviePlayer::CreateModuleProps(); }},
    {ViewportModule::kTemplateName, [] { return ViewportModule::CreateModuleProps(); }},
    {AfterEffectModule::kTemplateName, [] { return AfterEffectModule::CreateModuleProps(); }},
    {DialogChoiceModule::kTemplateName, [] { return DialogChoiceModule::CreateModuleProps(); }},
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
  // The file system goes first and lets its folder go without a word: the
  // search list is this object's own, nothing the user would see removed.
  DirectoryWin32* data = mpParts->mpData;
  delete mpParts;
  delete data;
}

std::string ModuleTemplateFolder::PathOf(const char* fileName) const { return (mpParts->mModules / fileName).string(); }

bool WriteModuleTemplates(const std::string& folder) {
  // The folder as given in messages.
  toolmain::ExpectOutputFolder(folder);
  const std::string below = "Properties/Modules";
  // The writers write into a stage of their own, and each template goes
  // from there to the folder as every output of a tool does, following
  // the author's links (ToolMain.h).
  const toolmain::StagingFolder stage(below);
  {
    ModuleTemplateFolder data(toolmain::AbsolutePath(stage.Path()));
    for (const ModuleTemplateWriter& writer : kWriters) {
      plat::SetLastError(plat::kErrorSuccess);
      if (!writer.mpWrite()) {
        // Named where the write failed, in the stage.
        const int reason = plat::GetLastErrno();
        toolmain::WriteError(stage.Path() + "/" + below + "/" + writer.mpFileName, reason);
        return false;
      }
    }
  }
  // Each template is replaced whole, so a failure leaves the old one.
  const std::string modules = toolmain::LayOutFolder(folder, below);
  for (const ModuleTemplateWriter& writer : kWriters)
    stage.Publish(below + "/" + writer.mpFileName, modules, &DiskNameIndex::NameToWrite);
  return true;
}
