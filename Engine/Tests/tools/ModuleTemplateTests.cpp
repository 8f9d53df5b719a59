// Every module template writer run into a game data folder of its own: the
// one file it writes is "Properties/Modules/<its name>", read-only, and
// holds its table of parents, keys, value types and values as the
// independent reader finds them (check_module_templates.py); a folder that
// is missing or cannot be written gets nothing, and nothing breaks. The
// sample's stage holds every template, written by scenetool the same way.
#include "ModuleTemplates.h"
#include "Platform/LastError/LastError.h"
#include "meta/MetaTestSupport.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every file below the folder, by its path relative to it.
std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> out;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    if (it->is_regular_file()) out.insert(fs::relative(it->path(), folder).string());
  return out;
}

bool ReadOnly(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}

std::vector<std::string> AllNames() {
  std::vector<std::string> names;
  for (const ModuleTemplateWriter& writer : ModuleTemplateWriters()) names.push_back(writer.mpFileName);
  return names;
}

class ModuleTemplates : public ::testing::Test {
protected:
  void SetUp() override { metatest::EnsureIntrinsics(); }

  ObjCacheMgr mCache;
  metatest::ConsoleCapture mConsole;
  testsupport::TempDir mData;
};

TEST_F(ModuleTemplates, EachWriterWritesItsTableReadOnlyIntoTheModuleFolder) {
  std::vector<std::string> names;
  {
    ModuleTemplateFolder folder(mData.Path());
    mConsole.Clear();
    for (const ModuleTemplateWriter& writer : ModuleTemplateWriters()) {
      const std::set<std::string> before = FilesBelow(mData.Path());
      EXPECT_TRUE(writer.mpWrite()) << writer.mpFileName;
      std::set<std::string> added = FilesBelow(mData.Path());
      for (const std::string& old : before) added.erase(old);
      EXPECT_EQ(added, std::set<std::string>{"Properties/Modules/" + std::string(writer.mpFileName)});
      EXPECT_TRUE(ReadOnly(folder.PathOf(writer.mpFileName))) << writer.mpFileName;
      names.push_back(writer.mpFileName);
    }
    EXPECT_EQ(mConsole.Lines().size(), 0u);
  }
  std::vector<std::string> args = {"Engine/Tests/tools/check_module_templates.py",
                                   testsupport::SourcePath("Engine/Tests/oracles"),
                                   mData.Path() + "/Properties/Modules"};
  args.insert(args.end(), names.begin(), names.end());
  const auto py = testsupport::RunPython(args);
  ASSERT_EQ(py.exitCode, 0) << py.out;
  EXPECT_EQ(py.out,
            "module_null.prop 0 ok\n"
            "module_light.prop 24 ok\n"
            "module_camera.prop 36 ok\n"
            "module_selectable.prop 4 ok\n"
            "module_skeleton.prop 0 ok\n"
            "module_renderable.prop 46 ok\n"
            "module_path_to.prop 6 ok\n"
            "module_nav_cam.prop 19 ok\n"
            "module_text.prop 36 ok\n"
            "module_rollover.prop 5 ok\n"
            "module_trigger.prop 8 ok\n"
            "module_dialog.prop 3 ok\n"
            "module_footsteps.prop 7 ok\n"
            "module_walk_animator.prop 23 ok\n"
            "module_cursor.prop 5 ok\n"
            "module_lipsync.prop 6 ok\n"
            "module_movieplayer.prop 5 ok\n"
            "module_viewport.prop 4 ok\n"
            "module_after_effect.prop 1 ok\n"
            "module_dialog_choice.prop 3 ok\n"
            "module_procedual_look_at.prop 6 ok\n"
            "module_inversekinematics.prop 3 ok\n"
            "module_inversekinematicsattach.prop 4 ok\n");
}

// Without "Properties/Modules" each writer's stream says it cannot write
// to that folder and writes into the data folder instead, where the file
// ends read-only, as its stream would put any file.
TEST_F(ModuleTemplates, AMissingModuleFolderWritesIntoTheDataFolder) {
  FileSysBase files;
  DirectoryWin32 data(diskpath::ToEnginePath(mData.Path() + "/"), true);
  files.SetDirectory(FileSysBase::eGameDataDirectory, &data);
  files.AddSearchDirectory(&data, false);
  mConsole.Clear();
  for (const ModuleTemplateWriter& writer : ModuleTemplateWriters()) EXPECT_TRUE(writer.mpWrite()) << writer.mpFileName;
  const auto lines = mConsole.Lines();
  files.RemoveDirectoryA(&data);
  files.SetDirectory(FileSysBase::eGameDataDirectory, nullptr);
  const std::vector<std::string> all = AllNames();
  EXPECT_EQ(FilesBelow(mData.Path()), std::set<std::string>(all.begin(), all.end()));
  for (const std::string& name : all) EXPECT_TRUE(ReadOnly(mData.Path() + "/" + name)) << name;
  size_t said = 0;
  for (const auto& line : lines) {
    if (line.text.rfind("Can't write to \"", 0) != 0) continue;
    ++said;
    EXPECT_NE(line.text.find("Properties\\Modules\\"), std::string::npos) << line.text;
  }
  EXPECT_EQ(said, all.size());
}

// A module folder that cannot be written: no template comes out, an older
// one stays as it was, and no other place gets a file instead. The error
// each writer leaves is the write's, which a caller names, not that of
// the attribute change after it on a file that is not there.
TEST_F(ModuleTemplates, AFolderThatCannotBeWrittenGetsNothing) {
  ModuleTemplateFolder folder(mData.Path());
  const std::string old = folder.PathOf("module_camera.prop");
  std::ofstream(old) << "old";
  chmod(old.c_str(), 0444);
  const std::string modules = mData.Path() + "/Properties/Modules";
  chmod(modules.c_str(), 0555);
  {
    filetest::NoPermissionOverride asUser;
    for (const ModuleTemplateWriter& writer : ModuleTemplateWriters()) {
      plat::SetLastError(plat::kErrorSuccess);
      EXPECT_FALSE(writer.mpWrite()) << writer.mpFileName;
      EXPECT_EQ(plat::GetLastErrno(), EACCES) << writer.mpFileName;
    }
  }
  chmod(modules.c_str(), 0755);
  EXPECT_EQ(FilesBelow(mData.Path()), std::set<std::string>{"Properties/Modules/module_camera.prop"});
  EXPECT_EQ(testsupport::ReadFile(old), "old");
  EXPECT_TRUE(ReadOnly(old));
}

// scenetool staged every template into the sample's data the same way.
TEST(SampleModuleTemplates, TheStageHoldsEveryTemplateReadOnly) {
  // Paths, not joined strings: g++ 12 at -O2 warns falsely on the strings'
  // inlined copies.
  const fs::path data(SAMPLE_DATA_DIR);
  const fs::path modules = data / "Properties" / "Modules";
  for (const std::string& name : AllNames()) {
    EXPECT_TRUE(fs::is_regular_file(modules / name)) << name;
    EXPECT_TRUE(ReadOnly((modules / name).string())) << name;
    EXPECT_FALSE(fs::exists(data / name)) << name << " shadows the staged one";
  }
}

} // namespace
