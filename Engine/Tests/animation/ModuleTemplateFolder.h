#pragma once
// A temporary game data folder holding "Properties/Modules" on a file system
// of its own, for the authoring templates' tests: Read answers the property
// set stored under a template's name.
#include "meta/MetaStream.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace animtest {

class ModuleTemplateFolder {
public:
  ModuleTemplateFolder() {
    EXPECT_EQ(system(("mkdir -p '" + mData.Path() + "/Properties/Modules'").c_str()), 0);
    mpFolder = new DirectoryWin32(diskpath::ToEnginePath(mData.Path() + "/"), true);
    mFileSystem.SetDirectory(FileSysBase::eGameDataDirectory, mpFolder);
    mFileSystem.AddSearchDirectory(mpFolder, false);
  }
  ~ModuleTemplateFolder() {
    mFileSystem.RemoveDirectoryA(mpFolder);
    mFileSystem.SetDirectory(FileSysBase::eGameDataDirectory, nullptr);
    delete mpFolder;
  }
  std::string PathOf(const char* name) const { return mData.Path() + "/Properties/Modules/" + name; }
  std::unique_ptr<PropertySet> Read(const char* name) const {
    auto set = std::make_unique<PropertySet>();
    MetaStream stream;
    EXPECT_TRUE(stream.Open(diskpath::ToEnginePath(PathOf(name)).c_str(), eMetaStreamMode_Read, 0)) << name;
    PerformMetaOperation(set.get(), GetMetaClassDescription<PropertySet>(), nullptr, eMetaOperation_Serialize, &stream);
    stream.Close();
    return set;
  }

private:
  testsupport::TempDir mData;
  DirectoryWin32* mpFolder = nullptr;
  FileSysBase mFileSystem;
};

} // namespace animtest
