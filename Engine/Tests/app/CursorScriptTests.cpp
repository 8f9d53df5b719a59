// The cursor script functions, the ray-and-box clip behind
// CursorGetPointOnAgent, and the cursors' drawing and rollover drive.
#include "AppTestKit.h"
#include "EngineScriptTestKit.h"
#include "app/engine/CursorScriptFunctions.h"
#include "app/engine/GameWindowModes.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "scene/agent/Node.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <sstream>

namespace {

using namespace apptest;

class CursorFunctions : public EngineScriptTest {
protected:
  void SetUp() override {
    EngineScriptTest::SetUp();
    RegisterCursorScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eCursor).mpFirst);
    ConnectRenderDeviceHooks();
    Cursor::CreateDefault();
  }
  void TearDown() override {
    GameWindow_WTL::DestroyFrameWindow();
    EngineScriptTest::TearDown();
  }
  GameWindow_WTL* MakeWindow() {
    mEngine.Put("Window Size", Vector2(800.0f, 600.0f));
    RenderDevice::SetWindowed(true);
    auto* window = new GameWindow_WTL;
    window->Show(true);
    AppFixture::Pump();
    return window;
  }
  std::string Errors() {
    std::string out;
    for (const std::string& line : Lines("ScriptError")) out += line;
    mConsole.Clear();
    return out;
  }

  AppFixture mFixture;
  TestEngine mEngine;
};

TEST_F(CursorFunctions, EachFunctionWithAWindow) {
  MakeWindow();
  Cursor::Create();
  ObjCacheMgr::GetInstance()->AddCachedObject(String("arrow.d3dtx"), new Z7Texture);
  ASSERT_EQ(Run("function xyz(v) if v == nil then return nil end return v.x, v.y, v.z end"), "");
  // Each row: script, then the results of a check expression ("" for
  // none) and the ScriptError lines it prints.
  struct Case {
    const char* script;
    const char* check;
    std::string results, errors;
  } cases[] = {
      {"CursorSetPos({x = 1.5, y = -0.2})", "xyz(CursorGetPos())", "n:1 n:0 n:0", ""},
      {"CursorSetPos({x = 0.25, y = 0.5}, 1)", "xyz(CursorGetDevicePos(1))", "n:200 n:300 n:0", ""},
      {"", "xyz(CursorGetPos(5))", "nil", "Cursor 5 does not exist\n"},
      {"", "xyz(CursorGetDevicePos(-1))", "nil", "Cursor -1 does not exist\n"},
      {"CursorSetAtScreenCenter()", "xyz(CursorGetDevicePos())", "n:400 n:300 n:0", ""},
      {"CursorSetAtScreenCenter(2)", "", "", "Cursor 2 does not exist\n"},
      {"", "CursorHidden()", "true", ""},
      {"CursorHide(false)", "CursorHidden()", "false", ""},
      {"CursorHide(true, 1)", "CursorHidden(1)", "true", ""},
      {"", "CursorHidden(7)", "nil", ""},
      {"CursorHide(false, 7)", "", "", "Cursor 7 does not exist\n"},
      {"CursorEnable(false, 1)", "CursorIsEnabled(1), CursorIsEnabled()", "false true", ""},
      {"", "CursorIsEnabled(3)", "", "Cursor 3 does not exist\n"},
      {"CursorSetTexture('arrow.d3dtx')", "type(CursorGetTexture()), CursorGetTexture(1)", "s:table nil", ""},
      {"", "CursorGetTexture(4)", "nil", "Cursor 4 does not exist\n"},
      {"CursorSetSize(30); CursorSetOffset(2, 3); CursorSetColor(0.5, 0.25, 1, 0.75)", "", "", ""},
      {"CursorSetSize(30, 9); CursorSetOffset(2, 3, 9); CursorSetColor(1, 1, 1, 1, 9); CursorReset(9)", "", "",
       "Cursor 9 does not exist\nCursor 9 does not exist\nCursor 9 does not exist\nCursor 9 does not exist\n"},
      {"CursorEnableMultiple(true, 3)", "CursorHidden(2), CursorHidden(3)", "true nil", ""},
      {"CursorEnableMultiple(false)", "CursorHidden(2)", "true", ""},
      {"", "CursorGetAgent(), CursorGetAgent(12)", "nil nil", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " / " + c.check);
    mConsole.Clear();
    EXPECT_EQ(Run(c.script), "");
    if (*c.check) {
      EXPECT_EQ(Results(c.check), c.results);
    }
    EXPECT_EQ(Errors(), c.errors);
  }
  Cursor* first = Cursor::GetFirst();
  EXPECT_EQ(first->GetSize(), 30.0f);
  float ox = 0, oy = 0;
  first->GetOffset(ox, oy);
  EXPECT_EQ(ox, 2.0f);
  EXPECT_EQ(oy, 3.0f);
  EXPECT_EQ(first->GetColor().g, 0.25f);
  EXPECT_EQ(first->GetTexture().GetObjectName(), String("arrow.d3dtx"));
  EXPECT_EQ(Cursor::GetCount(), 3);
  EXPECT_FALSE(Cursor::IsMultipleEnabled());
  EXPECT_EQ(Run("CursorEnableMultiple(true, 2)"), ""); // never removes any
  EXPECT_EQ(Cursor::GetCount(), 3);
}

TEST_F(CursorFunctions, CursorSetTakesOnlyALoadedSet) {
  Handle<PropertySet> set = PropertySet::FindOrCreate("look.prop");
  const float size = 40.0f;
  set.GetObject()->SetKeyValue(Symbol("Cursor Size"), &size, true);
  EXPECT_EQ(Run("CursorSet('missing.prop'); CursorSet('missing.prop', 5)"), "");
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(Cursor::GetFirst()->GetSize(), 24.0f);
  EXPECT_EQ(Run("CursorSet('look.prop', 5)"), "");
  EXPECT_EQ(Errors(), "Cursor 5 does not exist\n");
  EXPECT_EQ(Run("CursorSet('look.prop')"), "");
  EXPECT_EQ(Cursor::GetFirst()->GetSize(), 40.0f);
  EXPECT_EQ(Cursor::GetFirst()->GetBaseProperties().GetObjectName(), String("look.prop"));
  EXPECT_EQ(Run("CursorSetSize(10); CursorReset()"), "");
  EXPECT_EQ(Cursor::GetFirst()->GetSize(), 40.0f);
}

TEST_F(CursorFunctions, WithoutAGameWindow) {
  // Nothing confines; the centre needs a window; positions read (0, 0).
  EXPECT_EQ(Run("CursorConfine(); CursorConfine(1, 2, 3)"), "");
  EXPECT_EQ(Run("CursorSetAtScreenCenter()"), "");
  EXPECT_EQ(Errors(), "There is no game window\n");
  EXPECT_EQ(Point("CursorGetPos()"), "n:0 n:0 n:0");
}

TEST_F(CursorFunctions, ConfineByArgumentCount) {
  GameWindow_WTL* window = MakeWindow();
  plat::WinRect clip, outer;
  plat::GetWindowRect(window->GetHandle(), outer);
  EXPECT_EQ(Run("CursorConfine()"), "");
  ASSERT_TRUE(plat::GetClipCursor(clip));
  EXPECT_EQ(clip, outer);
  EXPECT_EQ(Run("CursorConfine(false)"), "");
  EXPECT_FALSE(plat::GetClipCursor(clip));
  EXPECT_EQ(Run("CursorConfine('yes'); CursorConfine({x = 0}, 'no')"), "");
  EXPECT_FALSE(plat::GetClipCursor(clip));
  // Two points: window pixels, passed as they are.
  EXPECT_EQ(Run("CursorConfine({x = 0.25, y = 0.5}, {x = 0.5, y = 1})"), "");
  ASSERT_TRUE(plat::GetClipCursor(clip));
  EXPECT_EQ(clip, (plat::WinRect{200, 300, 400, 600}));
  mConsole.Clear();
  EXPECT_EQ(Run("CursorConfine(1, 2, 3)"), "");
  EXPECT_EQ(AllTexts(), (std::vector<std::string>{"Too many arguments:  3\n"}));
}

// The clip against the float32 oracle: each row o, f, box minimum and
// maximum.
TEST(CursorPointOnAgent, SegmentEntersTheBoxAsTheOracleSays) {
  const std::vector<std::vector<float>> rows = {
      {0.5f, 0.25f, 0, 3, 3, 3, -1, -1, -1, 1, 1, 1},       // origin inside
      {-3, 0.5f, 0.5f, 3, 0.5f, 0.5f, -1, -1, -1, 1, 1, 1}, // straight through x
      {2, 2, 2, 3, 3, 3, -1, -1, -1, 1, 1, 1},              // shared outcode bits
      {-3, 2, 0, 3, 2.5f, 0, -1, -1, -1, 1, 1, 1},          // a miss above
      {-3, 1, 0, 3, 1, 0, -1, -1, -1, 1, 1, 1},             // grazing the top face's edge
      {-3, -3, 0, 3, 3, 0, -1, -1, -1, 1, 1, 1},            // equal t on x and y minimum
      {0.2f, -7, 0.3f, 0.1f, 9, -0.4f, -1, -2, -1, 1, 2, 1},
      {5, 5, 5, -5, -4, -6, 0, 0, 0, 2, 1, 3},
      {-9, 0.5f, -9, 9, 0.5f, 9, -1, 0, -1, 1, 1, 1}, // corner to corner through a box edge
  };
  std::ostringstream input, engine;
  for (const auto& r : rows) {
    for (float v : r) input << v << ' ';
    input << '\n';
    Vector3 hit;
    if (ClipSegmentToBox({r[0], r[1], r[2]}, {r[3], r[4], r[5]}, {r[6], r[7], r[8]}, {r[9], r[10], r[11]}, hit)) {
      char text[128];
      std::snprintf(text, sizeof text, "%.9g %.9g %.9g\n", hit.x, hit.y, hit.z);
      engine << text;
    } else {
      engine << "none\n";
    }
  }
  auto py = testsupport::RunPython({"Engine/Tests/oracles/box_clip.py"}, {}, input.str());
  ASSERT_EQ(py.exitCode, 0) << py.out;
  // The oracle prints float32 values through repr of a double.
  std::istringstream expected(py.out), got(engine.str());
  std::string e, g;
  while (std::getline(expected, e) && std::getline(got, g)) {
    SCOPED_TRACE(e);
    if (e == "none" || g == "none") {
      EXPECT_EQ(g, e);
      continue;
    }
    std::istringstream es(e), gs(g);
    for (int i = 0; i < 3; ++i) {
      double ev = 0, gv = 0;
      es >> ev;
      gs >> gv;
      EXPECT_EQ(float(ev), float(gv));
    }
  }
}

TEST_F(CursorFunctions, PointOnAgentThroughTheViewCamera) {
  MakeWindow();
  Scene scene;
  scene.SetName("yard");
  Ptr<Agent> eye = Agent::Create("eye", &scene);
  Ptr<Agent> crate = Agent::Create("crate", &scene);
  Selectable selectable;
  selectable.mBoundingBox = {{-1, -1, -1}, {1, 1, 1}};
  // No selectable, then one the game cannot select: (0, 0, 0), no message.
  EXPECT_EQ(Point("CursorGetPointOnAgent('crate')"), "n:0 n:0 n:0");
  SelectableStandIn::SetForAgent(crate.Get(), &selectable);
  selectable.mbGameSelectable = false;
  EXPECT_EQ(Point("CursorGetPointOnAgent('crate')"), "n:0 n:0 n:0");
  selectable.mbGameSelectable = true;
  EXPECT_EQ(Point("CursorGetPointOnAgent('crate')"), "n:0 n:0 n:0"); // no view camera
  EXPECT_EQ(Errors(), "");

  // A rotated and offset agent seen from (10, 0.5, 0.25) looking down -x.
  Camera camera;
  camera.mpAgent = eye.Get();
  camera.mDirection = Vector3(-1, 0, 0);
  CameraStandIn::SetViewCamera(&scene, &camera);
  eye->GetNode()->SetLocalPosition(Vector3(10, 0.5f, 0.25f));
  const float s = 0.38268343f, c = 0.92387953f; // 45 degrees about z
  crate->GetNode()->SetLocalQuaternion(Quaternion(0, 0, s, c));
  crate->GetNode()->SetLocalPosition(Vector3(2, 0.25f, 0));
  auto py = testsupport::RunPython({"Engine/Tests/oracles/box_clip.py"}, {},
                                   "10 0.5 0.25 -9990 0.5 0.25 -1 -1 -1 1 1 1 q 0 0 0.38268343 0.92387953 2 0.25 0\n");
  ASSERT_EQ(py.exitCode, 0) << py.out;
  std::istringstream expected(py.out);
  double ex = 0, ey = 0, ez = 0;
  expected >> ex >> ey >> ez;
  ASSERT_EQ(Run("p = CursorGetPointOnAgent('crate')"), "");
  EXPECT_NEAR(std::stod(Results("p.x").substr(2)), ex, 1e-4);
  EXPECT_NEAR(std::stod(Results("p.y").substr(2)), ey, 1e-4);
  EXPECT_NEAR(std::stod(Results("p.z").substr(2)), ez, 1e-4);
  // Looking away: no hit.
  camera.mDirection = Vector3(1, 0, 0);
  EXPECT_EQ(Point("CursorGetPointOnAgent('crate')"), "n:0 n:0 n:0");
  CameraStandIn::SetViewCamera(&scene, nullptr);
  SelectableStandIn::SetForAgent(crate.Get(), nullptr);
  Agent::Delete(crate);
  Agent::Delete(eye);
}

TEST_F(CursorFunctions, CameraFunctionsNeedASceneAndItsViewCamera) {
  MakeWindow();
  // No visible scene.
  EXPECT_EQ(Point("ScreenPosToWorldDir({x = 0.5, y = 0.5})"), "n:0 n:0 n:0");
  EXPECT_EQ(Point("CursorGet3DOrigin()"), "n:0 n:0 n:0");
  EXPECT_EQ(Point("CursorGet3DDirection()"), "n:0 n:0 n:0");
  EXPECT_EQ(Errors(), "Invalid Scene\nInvalid Scene\nInvalid Scene\n");
  Scene scene;
  scene.SetName("yard");
  scene.AddToOpenScenes();
  EXPECT_EQ(Point("CursorGet3DOrigin()"), "n:0 n:0 n:0");
  EXPECT_EQ(Errors(), "Scene 'yard' has no view Camera\n");
  Ptr<Agent> eye = Agent::Create("eye", &scene);
  eye->GetNode()->SetLocalPosition(Vector3(1, 2, 3));
  Camera camera;
  camera.mpAgent = eye.Get();
  camera.mDirection = Vector3(0, 0, -1);
  CameraStandIn::SetViewCamera(&scene, &camera);
  EXPECT_EQ(Point("CursorGet3DOrigin()"), "n:1 n:2 n:3");
  EXPECT_EQ(Point("CursorGet3DDirection()"), "n:0 n:0 n:-1");
  EXPECT_EQ(Point("ScreenPosToWorldDir({x = 0.5, y = 0.5})"), "n:0 n:0 n:-1");
  EXPECT_EQ(Errors(), "");
  CameraStandIn::SetViewCamera(&scene, nullptr);
  Agent::Delete(eye);
  scene.RemoveFromOpenScenes();
}

// The render frame's cursor pass: the rollover drive and the square each
// visible cursor is drawn as.
TEST_F(CursorFunctions, DrawingPlacesTheSquareInTheDrawingRectangle) {
  MakeWindow();
  ObjCacheMgr::GetInstance()->AddCachedObject(String("arrow.d3dtx"), new Z7Texture);
  Cursor* first = Cursor::GetFirst();
  Cursor* second = Cursor::Create();
  first->SetTexture(Handle<Z7Texture>(String("arrow.d3dtx")));
  first->SetSize(32);
  first->SetOffset(0, 0);
  second->SetVisible(true);
  second->mPosX = 100;
  second->mPosY = 50;
  auto drawn = [] {
    std::vector<std::string> out;
    for (const std::string& call : AppFixture::Calls())
      if (call.rfind("RenderDevice::DrawTexturedSquare", 0) == 0) out.push_back(call.substr(33));
    standin::ClearCalls();
    return out;
  };
  standin::ClearCalls();
  // Cursor 0 is hidden; cursor 1 has no texture of its own and borrows
  // cursor 0's: corner at (x + 1, 600 - y - 24 + 1).
  GameWindow_PlayMode::DrawCursors();
  EXPECT_EQ(drawn(), (std::vector<std::string>{"arrow.d3dtx 101 527 24 1 1 1 1"}));
  // Positions outside are held to the rectangle; below 1 becomes 0.
  first->SetVisible(true);
  first->mPosX = -5;
  first->mPosY = 900;
  second->mPosX = 0;
  GameWindow_PlayMode::DrawCursors();
  EXPECT_EQ(drawn(), (std::vector<std::string>{"arrow.d3dtx 0 -32 32 1 1 1 1", "arrow.d3dtx 1 527 24 1 1 1 1"}));
}

} // namespace
