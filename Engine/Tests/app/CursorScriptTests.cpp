// The cursor script functions, the ray-and-box clip behind
// CursorGetPointOnAgent, and the cursors' drawing and rollover drive.
#include "WindowScriptTestKit.h"
#include "app/engine/CursorScriptFunctions.h"
#include "app/engine/GameWindowModes.h"
#include "app/engine/SceneHookSetup.h"
#include "app/input/InputMapper.h"
#include "render/device/RenderDevice.h"
#include "render/device/Z7Texture.h"
#include "scene/Scene.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"
#include "scene/modules/Rollover.h"
#include "scene/modules/Selectable.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using namespace apptest;

class CursorFunctions : public WindowScriptTest {
protected:
  void SetUp() override {
    WindowScriptTest::SetUp();
    RegisterCursorScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eCursor).mpFirst);
    ConnectRenderDeviceHooks();
    InstallCameraEnvironment();
    Cursor::CreateDefault();
  }
  void TearDown() override {
    Camera::SetEnvironment(nullptr);
    WindowScriptTest::TearDown();
  }
  // A camera on the agent, 60 degrees across, pushed onto the scene's own
  // layer: the scene's view camera until it is destroyed.
  static std::unique_ptr<Camera> MakeViewCamera(Scene& scene, const Ptr<Agent>& agent) {
    if (!scene.GetBottomCameraLayer()) scene.AddCameraLayer(scene.GetName(), 0);
    auto camera = std::make_unique<Camera>();
    camera->SetAgentWithoutKeys(agent);
    camera->SetFieldOfView(60.0f);
    scene.PushCamera(camera.get());
    return camera;
  }
  // An active window of 800 by 600 and the scene "hall" seen through the
  // camera of its agent "eye", at the origin looking down +z.
  struct Hall {
    Scene scene;
    Ptr<Agent> eye;
    std::unique_ptr<Camera> camera;
  };
  GameWindow_WTL* MakeHall(Hall& hall) {
    auto* window = MakeWindow();
    plat::ActivateApplication(window->GetHandle(), true);
    hall.scene.SetName("hall");
    hall.eye = Agent::Create("eye", &hall.scene);
    hall.camera = MakeViewCamera(hall.scene, hall.eye);
    return window;
  }
  // An agent of the scene with a selectable unit box, standing at (x, 0, 5).
  static Ptr<Agent> MakeBox(Scene& scene, const char* name, float x) {
    Ptr<Agent> agent = Agent::Create(name, &scene);
    agent->GetNode()->SetLocalPosition(Vector3(x, 0, 5));
    auto* selectable = new Selectable();
    selectable->mpAgent = agent;
    selectable->mBoundingBox = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    agent->GetNode()->AddObjData(selectable, Symbol());
    return agent;
  }
  // The unit world direction through a pixel of the 800 by 600 window for
  // a camera turned by the quaternion "x y z w", worked out with numpy from
  // the camera's description alone.
  static std::vector<double> OracleDirection(const std::string& rotation, int x, int y) {
    const std::string code = R"(import sys
import numpy as np
qx, qy, qz, qw = (float(v) for v in sys.argv[1].split())
x, y = int(sys.argv[2]), int(sys.argv[3])
# The vertical angle is the horizontal one over 4/3; camera space looks
# along +z with +y up and +x towards the screen's left.
W, H, vertical = 800.0, 600.0, np.radians(60.0 / (4.0 / 3.0))
local = np.array([W / 2 - x, H / 2 - y, (H / 2) / np.tan(vertical / 2)])
u = np.array([qx, qy, qz])
d = local + 2 * qw * np.cross(u, local) + 2 * np.cross(u, np.cross(u, local))
print(*(repr(float(v)) for v in d / np.linalg.norm(d)))
)";
    auto py = testsupport::RunPython({"-c", code, rotation, std::to_string(x), std::to_string(y)});
    std::istringstream in(py.out);
    std::vector<double> d(3);
    if (py.exitCode != 0 || !(in >> d[0] >> d[1] >> d[2])) ADD_FAILURE() << py.out;
    return d;
  }
  // Where that pixel's pick ray from the eye enters the box under its
  // placement ("q x y z w tx ty tz"), by Engine/Tests/oracles/box_clip.py.
  static std::string OracleHit(const double (&eye)[3], const std::string& rotation, int x, int y,
                               const std::string& box, const std::string& placement) {
    const std::vector<double> d = OracleDirection(rotation, x, y);
    char line[512];
    std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g %.17g %.17g %s %s\n", eye[0], eye[1], eye[2],
                  eye[0] + d[0] * 10000, eye[1] + d[1] * 10000, eye[2] + d[2] * 10000, box.c_str(), placement.c_str());
    auto hit = testsupport::RunPython({"Engine/Tests/oracles/box_clip.py"}, {}, line);
    return hit.exitCode == 0 ? hit.out : "clip: " + hit.out;
  }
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
  // No selectable, then one the game cannot select: (0, 0, 0), no message.
  EXPECT_EQ(Point("CursorGetPointOnAgent('crate')"), "n:0 n:0 n:0");
  auto* selectable = new Selectable();
  selectable->mpAgent = crate;
  selectable->mBoundingBox = {{-1, -1, -1}, {1, 1, 1}};
  crate->GetNode()->AddObjData(selectable, Symbol());
  selectable->SetGameSelectable(false);
  EXPECT_EQ(Point("CursorGetPointOnAgent('crate')"), "n:0 n:0 n:0");
  selectable->SetGameSelectable(true);
  EXPECT_EQ(Point("CursorGetPointOnAgent('crate')"), "n:0 n:0 n:0"); // no view camera
  EXPECT_EQ(Errors(), "");

  // A rotated and offset agent seen from (10, 0.5, 0.25), the camera turned
  // to look down -x (-90 degrees about y).
  std::unique_ptr<Camera> camera = MakeViewCamera(scene, eye);
  ASSERT_EQ(scene.GetViewCamera(), camera.get());
  const float h = 0.70710677f;
  eye->GetNode()->SetLocalPosition(Vector3(10, 0.5f, 0.25f));
  eye->GetNode()->SetLocalQuaternion(Quaternion(0, -h, 0, h));
  const float s = 0.38268343f, c = 0.92387953f; // 45 degrees about z
  crate->GetNode()->SetLocalQuaternion(Quaternion(0, 0, s, c));
  crate->GetNode()->SetLocalPosition(Vector3(2, 0.25f, 0));
  // The cursor at the window's centre, then off it: the ray through that
  // pixel.
  struct Pixel {
    int x, y;
  } pixels[] = {{400, 300}, {500, 240}, {330, 350}};
  Cursor* cursor = Cursor::GetFirst();
  for (const Pixel& pixel : pixels) {
    SCOPED_TRACE(std::to_string(pixel.x) + "," + std::to_string(pixel.y));
    cursor->mPosX = pixel.x;
    cursor->mPosY = pixel.y;
    const std::string expected = OracleHit({10, 0.5, 0.25}, "0 -0.70710677 0 0.70710677", pixel.x, pixel.y,
                                           "-1 -1 -1 1 1 1", "q 0 0 0.38268343 0.92387953 2 0.25 0");
    std::istringstream in(expected);
    double ex = 0, ey = 0, ez = 0;
    ASSERT_TRUE(in >> ex >> ey >> ez) << expected;
    ASSERT_EQ(Run("p = CursorGetPointOnAgent('crate')"), "");
    EXPECT_NEAR(std::stod(Results("p.x").substr(2)), ex, 1e-4);
    EXPECT_NEAR(std::stod(Results("p.y").substr(2)), ey, 1e-4);
    EXPECT_NEAR(std::stod(Results("p.z").substr(2)), ez, 1e-4);
  }
  // Looking away (down +x): no hit.
  cursor->mPosX = 400;
  cursor->mPosY = 300;
  eye->GetNode()->SetLocalQuaternion(Quaternion(0, h, 0, h));
  EXPECT_EQ(Point("CursorGetPointOnAgent('crate')"), "n:0 n:0 n:0");
  EXPECT_EQ(Errors(), "");
  camera.reset();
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
  // A camera at (1, 2, 3) turned to look down -z (180 degrees about y),
  // the cursor at the centre of the window.
  Ptr<Agent> eye = Agent::Create("eye", &scene);
  eye->GetNode()->SetLocalPosition(Vector3(1, 2, 3));
  eye->GetNode()->SetLocalQuaternion(Quaternion(0, 1, 0, 0));
  std::unique_ptr<Camera> camera = MakeViewCamera(scene, eye);
  Cursor::GetFirst()->mPosX = 400;
  Cursor::GetFirst()->mPosY = 300;
  EXPECT_EQ(Point("CursorGet3DOrigin()"), "n:1 n:2 n:3");
  EXPECT_EQ(Point("CursorGet3DDirection()"), "n:0 n:0 n:-1");
  EXPECT_EQ(Point("ScreenPosToWorldDir({x = 0.5, y = 0.5})"), "n:0 n:0 n:-1");
  // Off the centre the ray follows the pixel: a quarter of the width to
  // the right, the top edge.
  const std::vector<double> d = OracleDirection("0 1 0 0", 600, 0);
  Cursor::GetFirst()->mPosX = 600;
  Cursor::GetFirst()->mPosY = 0;
  for (const char* call : {"CursorGet3DDirection()", "ScreenPosToWorldDir({x = 0.75, y = 0})"}) {
    SCOPED_TRACE(call);
    ASSERT_EQ(Run(std::string("p = ") + call), "");
    EXPECT_NEAR(std::stod(Results("p.x").substr(2)), d[0], 1e-6);
    EXPECT_NEAR(std::stod(Results("p.y").substr(2)), d[1], 1e-6);
    EXPECT_NEAR(std::stod(Results("p.z").substr(2)), d[2], 1e-6);
  }
  EXPECT_EQ(Errors(), "");
  camera.reset();
  Agent::Delete(eye);
  scene.RemoveFromOpenScenes();
}

// The render frame's cursor pass: the rollover drive and the square each
// visible cursor is drawn as.
TEST_F(CursorFunctions, DrawingPlacesTheSquareInTheDrawingRectangle) {
  MakeWindow();
  auto* arrow = new Z7Texture;
  ObjCacheMgr::GetInstance()->AddCachedObject(String("arrow.d3dtx"), arrow);
  Cursor* first = Cursor::GetFirst();
  Cursor* second = Cursor::Create();
  first->SetTexture(Handle<Z7Texture>(String("arrow.d3dtx")));
  first->SetSize(32);
  first->SetOffset(0, 0);
  second->SetVisible(true);
  second->mPosX = 100;
  second->mPosY = 50;
  std::vector<std::string> quads;
  RenderDevice::Hooks().mOnTexturedQuad = [&](Z7Texture* t, const Vector3& p, const Vector3& s, const Color& c) {
    char line[160];
    std::snprintf(line, sizeof line, " %g %g %g %g %g %g %g", p.x, p.y, s.x, c.r, c.g, c.b, c.a);
    quads.push_back((t == arrow ? "arrow.d3dtx" : "other") + std::string(line));
  };
  auto drawn = [&] { return std::exchange(quads, {}); };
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
  RenderDevice::Hooks().mOnTexturedQuad = nullptr;
}

// The agent under a cursor is picked at the cursor's own pixel, also where
// a trip through window fractions of the 800-pixel width comes back one
// pixel short; and input mapping's rollover follows cursor object 0, which
// stays where it was put while it is disabled, wherever the pointer goes.
TEST_F(CursorFunctions, TheAgentUnderACursorIsPickedAtItsOwnPixel) {
  Hall hall;
  auto* window = MakeHall(hall);
  Ptr<Agent> door = MakeBox(hall.scene, "door", 0.0f);
  // The door's first pixel on row 300 when it stands at x (the pixel falls
  // as x grows).
  auto leftEdge = [&](float x) {
    door->GetNode()->SetLocalPosition(Vector3(x, 0, 5));
    for (int px = 0; px < 800; ++px)
      if (GetAgentAtScreenPos(px, 300, true) == door) return px;
    return 800;
  };
  // Placed so that its edge is pixel 105 or 106, both of which come back
  // from fractions one short.
  float lo = -3.0f, hi = 3.0f;
  for (int i = 0; i < 40; ++i) {
    const float mid = (lo + hi) / 2;
    (leftEdge(mid) <= 106 ? hi : lo) = mid;
  }
  const int edge = leftEdge(hi);
  ASSERT_TRUE(edge == 105 || edge == 106) << edge;
  ASSERT_EQ(int(800.0f * (float(edge) / 800.0f)), edge - 1);

  Cursor* cursor = Cursor::GetFirst();
  cursor->mPosY = 300;
  cursor->mPosX = edge;
  EXPECT_EQ(Results("CursorGetAgent() ~= nil"), "true");
  EXPECT_TRUE(IsCursorOverAgent(door, 0));
  cursor->mPosX = edge - 1;
  EXPECT_EQ(Results("CursorGetAgent()"), "nil");
  EXPECT_FALSE(IsCursorOverAgent(door, 0));

  // Cursor 0 disabled on the door's edge, the pointer far from it.
  ConnectInputPickHook();
  cursor->SetEnabled(false);
  cursor->mPosX = edge;
  plat::WinPoint far{700, 50};
  window->ClientToScreen(far);
  plat::SetCursorPos(far.x, far.y);
  std::vector<std::string> rolled;
  {
    InputMapper mapper;
    mapper.AddCallbackMapping(
        800, 0,
        [&](const InputMapper::RawEvent& e) {
          rolled.push_back(e.mAgent.Get() ? e.mAgent.Get()->GetName().c_str() : "-");
        },
        -1);
    mapper.SetActive(true);
    InputMapper::ProcessEvents();
  }
  EXPECT_EQ(rolled, std::vector<std::string>{"door"});
  InputMapper::ForgetRolloverAgent();
  hall.camera.reset();
  Agent::Delete(door);
  Agent::Delete(hall.eye);
}

// The rollover drive over real selectables and rollover objects: picking
// through the view camera, the cursor set or the callbacks, one agent to
// another in one step, and the reset that rolls on again.
TEST_F(CursorFunctions, TheRolloverDriveOverRolloverAgents) {
  RegisterRolloverScriptFunctions();
  ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eRollover).mpFirst);
  Cursor::Hooks().mFindRollover = &RolloverModule::FindRollover;
  Hall hall;
  MakeHall(hall);
  struct Placed {
    const char* name;
    float x;
    const char* look;
  } placed[] = {{"door", -1.5f, "door_cursor.prop"}, {"window", 1.5f, "window_cursor.prop"}};
  std::vector<Ptr<Agent>> agents;
  for (const Placed& p : placed) {
    Ptr<Agent> agent = MakeBox(hall.scene, p.name, p.x);
    auto* rollover = new Rollover();
    rollover->mpAgent = agent;
    ObjCacheMgr::GetInstance()->AddCachedObject(String(p.look), new PropertySet);
    rollover->SetCursorProps(Handle<PropertySet>(String(p.look)));
    agent->GetNode()->AddObjData(rollover, Symbol());
    agents.push_back(agent);
  }
  // Where each agent lies on the middle row of the window.
  int doorX = -1, windowX = -1;
  for (int x = 0; x < 800; x += 10) {
    const Ptr<Agent> under = GetAgentAtScreenPos(x, 300, true);
    if (under && under->GetName() == "door" && doorX < 0) doorX = x;
    if (under && under->GetName() == "window" && windowX < 0) windowX = x;
  }
  ASSERT_TRUE(doorX >= 0 && windowX >= 0);
  Cursor* cursor = Cursor::GetFirst();
  cursor->SetVisible(true);
  auto stepAt = [&](int x) {
    cursor->mPosX = x;
    cursor->mPosY = 300;
    GameWindow_PlayMode::DrawCursors();
  };
  // No callback names: the agent's cursor set, then the default set back.
  stepAt(doorX);
  EXPECT_EQ(cursor->GetRolloverAgent(), agents[0].Get());
  EXPECT_EQ(cursor->GetShownProperties(), Handle<PropertySet>(String("door_cursor.prop")));
  stepAt(windowX);
  EXPECT_EQ(cursor->GetShownProperties(), Handle<PropertySet>(String("window_cursor.prop")));
  stepAt(0);
  EXPECT_EQ(cursor->GetRolloverAgent(), nullptr);
  EXPECT_EQ(cursor->GetShownProperties(), cursor->GetBaseProperties());
  // With names: the callbacks, the look unchanged; one agent to another in
  // one step rolls off, then on.
  ASSERT_EQ(Run("log = {} function On(a) log[#log + 1] = 'on' end function Off(a) log[#log + 1] = 'off' end "
                "RolloverSetRolledOnCallback('On') RolloverSetRolledOffCallback('Off')"),
            "");
  stepAt(doorX);
  stepAt(windowX);
  EXPECT_EQ(Results("table.concat(log, ',')"), "s:on,off,on");
  EXPECT_EQ(cursor->GetShownProperties(), cursor->GetBaseProperties());
  // The reset: the next step rolls on again without a roll-off.
  ASSERT_EQ(Run("log = {} RolloverResetStatus()"), "");
  stepAt(windowX);
  EXPECT_EQ(Results("table.concat(log, ',')"), "s:on");
  EXPECT_EQ(Errors(), "");
  Cursor::Hooks().mFindRollover = nullptr;
  hall.camera.reset();
  for (Ptr<Agent>& agent : agents) Agent::Delete(agent);
  Agent::Delete(hall.eye);
}

} // namespace
