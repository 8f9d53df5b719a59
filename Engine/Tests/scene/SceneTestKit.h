#pragma once
// The world of the scene tests: a resource cache, the intrinsic operations,
// console capture, empty scene hooks, and a check that every test deletes
// the agents it makes.
#include "core/Color.h"
#include "meta/MetaTestSupport.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "support/TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace scenetest {

using metatest::ConsoleCapture;

class SceneTest : public ::testing::Test {
protected:
  void SetUp() override {
    metatest::EnsureIntrinsics();
    // The value types of scene keys, as the engine's registration knows
    // them (a reader meets them by their hash).
    GetMetaClassDescription<Vector3>();
    GetMetaClassDescription<Quaternion>();
    GetMetaClassDescription<Color>();
    Scene::Hooks() = SceneHooks();
  }
  void TearDown() override {
    PropertySet::FlushPendingCallbacks();
    Scene::Hooks() = SceneHooks();
    EXPECT_EQ(Agent::GetAgentList().GetCount(), 0) << "a test left agents alive";
  }

  // The console lines printed so far (texts only), then forgets them.
  std::vector<std::string> TakeLines() {
    std::vector<std::string> out;
    for (const ConsoleCapture::Line& line : mConsole.Lines()) out.push_back(line.text);
    mConsole.Clear();
    return out;
  }

  ObjCacheMgr mCache;
  ConsoleCapture mConsole;
};

// With a disk folder the cache loads resources from.
class SceneFileTest : public SceneTest {
protected:
  void SetUp() override {
    SceneTest::SetUp();
    mpFolder = new DirectoryWin32(diskpath::ToEnginePath(DataFolder() + "/"), true);
    mFileSys.AddSearchDirectory(mpFolder, false);
    mFileSys.SetDirectory(FileSysBase::eGameDataDirectory, mpFolder);
    mConsole.Clear();
  }
  void TearDown() override {
    // Scenes the cache loaded go with it, and their agents with them.
    mCache.Shutdown();
    SceneTest::TearDown();
  }
  ~SceneFileTest() override { delete mpFolder; }
  // The folder resources load from: a fresh temporary one by default.
  virtual std::string DataFolder() { return mTemp.Path(); }

  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(mTemp.Path() + "/" + name, std::ios::binary) << bytes;
  }

  testsupport::TempDir mTemp;
  FileSysBase mFileSys;
  DirectoryWin32* mpFolder = nullptr;
};

// What a scene's shutdown does to each agent: out of the hierarchy,
// deleted, its property sets released.
inline void DeleteAgents(Scene& scene) {
  for (Scene::AgentInfo* info = scene.GetAgentList().GetHead(); info;
       info = LinkedList<Scene::AgentInfo, 0>::Next(info)) {
    if (!info->mpAgent) continue;
    info->mpAgent->DetachFromHierarchy();
    Agent::Delete(info->mpAgent);
    scene.ReleaseAgentProperties(info);
  }
}

// A listener that counts its notices.
struct CountingListener : NodeListener {
  void NodeChanged() override { ++mCalls; }
  int mCalls = 0;
};

} // namespace scenetest
