// The walk-box binding area through the script host, on a scene with a
// camera, a selectable agent and walk boxes the cache holds.
#include "SceneLifecycleKit.h"
#include "app/input/Cursor.h"
#include "navigation/WalkBoxes.h"
#include "navigation/bindings/WalkBoxBindings.h"
#include "scene/modules/Camera.h"
#include "scene/modules/Selectable.h"
#include "support/TestSupport.h"

#include <cmath>
#include <sstream>
#include <string>

namespace {

class WalkBoxBindings : public scenetest::CameraSceneTest {
protected:
  void SetUp() override {
    CameraSceneTest::SetUp();
    SelectableModule::CreateModuleProps(*Set("module_selectable.prop").GetObject());
    RegisterWalkBoxScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eWalkBoxes).mpFirst);
    Cursor::CreateDefault();
    // A 4 x 2 floor at height 0: eight cells of two triangles each.
    mBoxes = new WalkBoxes();
    for (int z = 0; z < 2; ++z)
      for (int x = 0; x < 4; ++x) {
        mBoxes->AddTri(Vector3(x, 0, z), Vector3(x, 0, z + 1), Vector3(x + 1, 0, z), false);
        mBoxes->AddTri(Vector3(x + 1, 0, z + 1), Vector3(x + 1, 0, z), Vector3(x, 0, z + 1), false);
      }
    mBoxesInfo = mCache.AddCachedObject("room.wbox", mBoxes);
    mCache.AddCachedObject("empty.wbox", new WalkBoxes());
  }
  void TearDown() override {
    Cursor::DestroyAll();
    CameraSceneTest::TearDown();
  }

  // "Room.scene": a pushed camera at (2, 1, -3) looking down +z, a crate
  // half a unit wide at (1.5, 0, 1); its walk boxes are "room.wbox" unless
  // another is named.
  Scene* OpenRoom(const char* boxes = "room.wbox") {
    Scene* scene = MakeScene("Room.scene");
    Scene::AgentInfo* cam = scene->AddAgentInfoDefault("cam", Set("module_camera.prop"));
    Put(cam, "Scene: Start Position", Vector3(2, 1, -3));
    Put(cam, "Camera Push", true);
    Scene::AgentInfo* crate = scene->AddAgentInfoDefault("crate", Set("module_selectable.prop"));
    Put(crate, "Scene: Start Position", Vector3(1.5f, 0, 1));
    Put(crate, "Extents Min", Vector3(-0.25f, -0.5f, -0.25f));
    Put(crate, "Extents Max", Vector3(0.25f, 0.5f, 0.25f));
    scene->SetWalkBoxes(Handle<WalkBoxes>(String(boxes)));
    Scene::SetPendingOpen("Room.scene", "");
    Scene::ProcessRequests();
    return scene;
  }
  // Runs the code and reads the global r: a vector, a boolean or nil.
  std::string Result(const std::string& code) {
    std::string error = Run(code);
    if (!error.empty()) return "error: " + error;
    return scripttest::GlobalText(L, "r");
  }
  std::string Errors() {
    std::string out;
    for (const scenetest::ConsoleCapture::Line& line : mConsole.Lines())
      if (line.channel == "ScriptError") out += line.text;
    mConsole.Clear();
    return out;
  }
  int Disabled() const {
    int mask = 0;
    for (int i = 0; i < mBoxes->mTris.size(); ++i)
      if (mBoxes->mTris[i].mFlags.mFlags & WalkBoxes::kTriDisabled) mask |= 1 << i;
    return mask;
  }

  WalkBoxes* mBoxes = nullptr;
  HandleObjectInfo* mBoxesInfo = nullptr;
};

TEST_F(WalkBoxBindings, PositionsOntoTheWalkBoxes) {
  OpenRoom();
  // One argument: neither a walk-box argument nor the scene's.
  EXPECT_EQ(Result("r = WalkBoxesPosOnWalkBoxes({x=1, y=5, z=1})"), "0 0 0");
  // Two: the first visible scene's walk boxes.
  EXPECT_EQ(Result("r = WalkBoxesPosOnWalkBoxes({x=1.5, y=5, z=1.5}, 0)"), "1.5 0 1.5");
  EXPECT_EQ(Result("r = WalkBoxesPosOnWalkBoxes({x=9, y=5, z=1.5}, 0, 'room.wbox')"), "4 0 1.5");
  // A height band: 3 above the floor with maxHeight 2 misses, 4 hits.
  EXPECT_EQ(Result("r = WalkBoxesPosOnWalkBoxes({x=1, y=3, z=1}, 0, 'room.wbox', 2)"), "0 0 0");
  EXPECT_EQ(Result("r = WalkBoxesPosOnWalkBoxes({x=1, y=3, z=1}, 0, 'room.wbox', 4)"), "1 0 1");
  EXPECT_EQ(Result("r = WalkBoxesPosOnWalkBoxes({x=1, y=3, z=1}, 0, 'empty.wbox')"), "0 0 0");
  EXPECT_EQ(Result("r = WalkBoxesPosOnWalkBoxes({x=1, y=3, z=1}, 0, 'missing.wbox')"), "0 0 0");
}

TEST_F(WalkBoxBindings, TrianglesSwitchOffAndOn) {
  OpenRoom();
  EXPECT_EQ(Run("WalkBoxesDisableTri('room.wbox', 2.9)"), "");
  EXPECT_EQ(Disabled(), 1 << 2);
  EXPECT_EQ(Run("WalkBoxesDisableTri('room.wbox', -0.5)"), "");
  EXPECT_EQ(Disabled(), 1 << 2 | 1 << 0);
  EXPECT_EQ(Run("WalkBoxesDisableTri('room.wbox', 16) WalkBoxesDisableTri('room.wbox', -1)"), "");
  EXPECT_EQ(Disabled(), 1 << 2 | 1 << 0);
  EXPECT_EQ(Run("WalkBoxesDisableTri('room.wbox', 2, false)"), "");
  EXPECT_EQ(Disabled(), 1 << 0);
  EXPECT_EQ(Run("WalkBoxesDisableTri('room.wbox', 5, nil)"), "");
  EXPECT_EQ(Disabled(), 1 << 0);
  EXPECT_EQ(Run("WalkBoxesDisableTri('room.wbox', 5, 0)"), ""); // 0 is true
  EXPECT_EQ(Disabled(), 1 << 0 | 1 << 5);
  // Validation: only the projection counts, disabled triangles fail.
  EXPECT_EQ(Result("r = WalkBoxesValidatePosition('room.wbox', {x=0.2, y=50, z=0.2})"), "false");
  EXPECT_EQ(Result("r = WalkBoxesValidatePosition('room.wbox', {x=3.5, y=50, z=1.5})"), "true");
  EXPECT_EQ(Result("r = WalkBoxesValidatePosition('room.wbox', {x=9, y=0, z=9})"), "false");
  EXPECT_EQ(Result("r = WalkBoxesValidatePosition('missing.wbox', {x=1, y=0, z=1})"), "false");
  // Everything on again; bad triangles stay bad.
  mBoxes->mTris[7].mFlags.mFlags |= WalkBoxes::kTriBad;
  EXPECT_EQ(Run("WalkBoxesEnableAll('room.wbox')"), "");
  EXPECT_EQ(Disabled(), 0);
  EXPECT_TRUE(mBoxes->mTris[7].mFlags.mFlags & WalkBoxes::kTriBad);
}

TEST_F(WalkBoxBindings, TheAreaAroundAnAgentLeavesARing) {
  OpenRoom();
  ASSERT_NE(Selectable::GetForAgent(Agent::FindAgent(Symbol("crate"))), nullptr);
  EXPECT_EQ(Run("WalkBoxesDisableAreaAroundAgent('room.wbox', 'crate')"), "");
  const int plain = Disabled();
  EXPECT_NE(plain, 0);
  EXPECT_EQ(Run("WalkBoxesEnableAll('room.wbox') WalkBoxesDisableAreaAroundAgent('room.wbox', 'crate', 0.5)"), "");
  const int grown = Disabled();
  EXPECT_EQ(grown & plain, plain);
  EXPECT_NE(grown, plain);
  // The enabling box does not grow: the ring stays off.
  EXPECT_EQ(Run("WalkBoxesEnableAreaAroundAgent('room.wbox', 'crate')"), "");
  EXPECT_EQ(Disabled(), grown & ~plain);
  // A growth vector, text as a number, and agents without a selectable.
  EXPECT_EQ(Run("WalkBoxesEnableAll('room.wbox') WalkBoxesDisableAreaAroundAgent('room.wbox', 'crate', '0.5')"), "");
  EXPECT_EQ(Disabled(), grown);
  EXPECT_EQ(Run("WalkBoxesEnableAll('room.wbox') "
                "WalkBoxesDisableAreaAroundAgent('room.wbox', 'crate', {x=0.5, y=0.5, z=0.5})"),
            "");
  EXPECT_EQ(Disabled(), grown);
  EXPECT_EQ(Run("WalkBoxesEnableAll('room.wbox') WalkBoxesDisableAreaAroundAgent('room.wbox', 'cam', 9)"), "");
  EXPECT_EQ(Disabled(), 0);
}

TEST_F(WalkBoxBindings, AVertexMovesWithoutARebuild) {
  OpenRoom();
  const int normal = mBoxes->mTris[0].mNormal;
  EXPECT_EQ(Run("WalkBoxesSetVertexPos('room.wbox', 0, {x=0, y=1, z=0})"), "");
  EXPECT_EQ(mBoxes->mVerts[0].mPos, Vector3(0, 1, 0));
  EXPECT_EQ(mBoxes->mTris[0].mNormal, normal);
  EXPECT_EQ(mBoxes->mNormals[normal], Vector3(0, 1, 0));
  const int count = mBoxes->mVerts.size();
  EXPECT_EQ(Run("WalkBoxesSetVertexPos('room.wbox', " + std::to_string(count) + ", {x=7, y=7, z=7})"), "");
  for (const auto& v : mBoxes->mVerts) EXPECT_NE(v.mPos, Vector3(7, 7, 7));
}

TEST_F(WalkBoxBindings, TheClickPositionIsTheRayHit) {
  Scene* scene = OpenRoom();
  Camera* camera = scene->GetViewCamera();
  ASSERT_NE(camera, nullptr);
  // A pixel below the centre whose ray comes down on the floor.
  int32_t px = 300, py = 0;
  Vector3 dir;
  for (; py < 450; ++py) {
    dir = camera->ScreenPosToWorldDir(px, py);
    if (dir.y < 0.0f && -3.0f - dir.z / dir.y > 0.5f && -3.0f - dir.z / dir.y < 1.5f) break;
  }
  ASSERT_LT(py, 450) << dir.x << " " << dir.y << " " << dir.z;
  Cursor::GetFirst()->SetPosition(px, py);
  std::ostringstream spec;
  spec.precision(9);
  spec << "{\"verts\": [[0,0,0],[0,0,2],[4,0,0],[4,0,2]], \"tris\": [[0,1,2],[3,2,1]], \"rays\": [[[2,1,-3],[" << dir.x
       << "," << dir.y << "," << dir.z << "]]]}";
  auto oracle = testsupport::RunPython({"Engine/Tests/oracles/walkboxes.py", "ray"}, {}, spec.str());
  ASSERT_EQ(oracle.exitCode, 0);
  std::istringstream in(oracle.out);
  double x, y, z;
  ASSERT_TRUE(in >> x >> y >> z) << oracle.out;
  for (const char* call : {"r = WalkBoxesGetClickPos()", "r = WalkBoxesGetClickPos('room.wbox')",
                           "r = WalkBoxesGetClickPos(nil, 'Room.scene')"}) {
    std::istringstream got(Result(call));
    double gx, gy, gz;
    ASSERT_TRUE(got >> gx >> gy >> gz) << call;
    EXPECT_NEAR(gx, x, 1e-4) << call;
    EXPECT_NEAR(gy, y, 1e-4) << call;
    EXPECT_NEAR(gz, z, 1e-4) << call;
  }
  EXPECT_EQ(Errors(), "");
  // Failures: walk boxes without triangles, a scene named that is not
  // open, no scene at all.
  EXPECT_EQ(Result("r = WalkBoxesGetClickPos('empty.wbox')"), "nil");
  EXPECT_EQ(Errors(), " failed execution.\n");
  EXPECT_EQ(Result("r = WalkBoxesGetClickPos(nil, 'Nowhere.scene')"), "nil");
  EXPECT_EQ(Errors(), " failed execution.\n");
  Scene::CloseAllScenes();
  EXPECT_EQ(Result("r = WalkBoxesGetClickPos()"), "nil");
  EXPECT_EQ(Errors(), " failed execution.\n");
}

TEST_F(WalkBoxBindings, AClickInASceneWithoutWalkBoxesOrCameraFails) {
  Scene* scene = MakeScene("Bare.scene");
  (void)scene;
  Scene::SetPendingOpen("Bare.scene", "");
  Scene::ProcessRequests();
  EXPECT_EQ(Result("r = WalkBoxesGetClickPos()"), "nil");
  EXPECT_EQ(Errors(), " failed execution.\n");
  // Walk boxes given, but the scene has no view camera.
  EXPECT_EQ(Result("r = WalkBoxesGetClickPos('room.wbox')"), "nil");
  EXPECT_EQ(Errors(), " failed execution.\n");
}

} // namespace
