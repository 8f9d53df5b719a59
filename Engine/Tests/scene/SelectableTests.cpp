// Selectables and triggers in open scenes: the list order, the set-up
// extents, picking against a numpy ray-box oracle and its rules, the
// single hit test, and the trigger step's enter and exit calls.
#include "SceneLifecycleKit.h"
#include "app/input/Cursor.h"
#include "app/input/InputMapper.h"
#include "render/device/RenderDevice.h"
#include "render/objects/RenderObjectText.h"
#include "render/objects/RenderObjectViewport.h"
#include "resource/HandleObjectInfo.h"
#include "scene/modules/AfterEffect.h"
#include "scene/modules/Camera.h"
#include "scene/modules/RenderModules.h"
#include "scene/modules/Rollover.h"
#include "scene/modules/Selectable.h"
#include "scene/modules/Trigger.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class Selectables : public scenetest::CameraSceneTest {
protected:
  void SetUp() override {
    CameraSceneTest::SetUp();
    SelectableModule::CreateModuleProps(*Set("module_selectable.prop").GetObject());
    TriggerModule::CreateModuleProps(*Set("module_trigger.prop").GetObject());
  }

  // A scene with a pushed camera "<name>_cam" at the origin looking down +z.
  Scene* CameraScene(const char* name) {
    Scene* scene = MakeScene(name);
    Scene::AgentInfo* cam = Add(scene, (std::string(name) + "_cam").c_str(), "module_camera.prop");
    Put(cam, "Camera Push", true);
    return scene;
  }
  static void Open(const char* name) {
    Scene::SetPendingOpen(name, "");
    Scene::ProcessRequests();
  }
  static void AddScene(const char* name) {
    Scene::AddPendingAdd(name, "");
    Scene::ProcessRequests();
  }
  static Agent* AgentNamed(const char* name) { return Agent::FindAgent(Symbol(name)); }
  static Selectable* Of(const char* name) { return Selectable::GetForAgent(AgentNamed(name)); }
  static const char* Picked(int x, int y, bool gameOnly = true, Scene* filter = nullptr) {
    Selectable* s = Selectable::PickAtScreenPos(x, y, gameOnly, filter);
    return s ? s->GetAgent()->GetName().c_str() : "-";
  }
  template <class T>
  static void SetKey(Agent* agent, const char* key, const T& value) {
    agent->GetAgentProps().GetObject()->SetKeyValue<T>(Symbol(key), &value, true);
    PropertySet::FlushPendingCallbacks();
  }
  static std::vector<Selectable*> ListOrder() {
    std::vector<Selectable*> out;
    for (Selectable* s = Selectable::GetList().GetHead(); s; s = LinkedList<Selectable, 0>::Next(s)) out.push_back(s);
    return out;
  }
};

TEST_F(Selectables, ListOrderAndSetupExtents) {
  Scene* scene = MakeScene("Room.scene");
  Put(Add(scene, "flat", "module_selectable.prop"), "Extents Min", Vector3());
  Put(scene->FindAgentInfo(Symbol("flat")), "Extents Max", Vector3());
  Put(Add(scene, "wide", "module_selectable.prop"), "Extents Max", Vector3(2, 0.5f, 0.5f));
  // Through the trigger template's parent: a selectable, not game-pickable.
  Add(scene, "zone", "module_trigger.prop");
  Add(scene, "plain", "module_null.prop");
  Open("Room.scene");
  Selectable *flat = Of("flat"), *wide = Of("wide"), *zone = Of("zone");
  ASSERT_TRUE(flat && wide && zone);
  EXPECT_EQ(Of("plain"), nullptr);
  EXPECT_EQ(Selectable::GetList().GetCount(), 3);
  // Set-up only: every extent at least 0.001 wide.
  EXPECT_EQ(flat->mBoundingBox.mMin, Vector3());
  EXPECT_EQ(flat->mBoundingBox.mMax, Vector3(0.001f, 0.001f, 0.001f));
  EXPECT_EQ(wide->mBoundingBox.mMax, Vector3(2, 0.5f, 0.5f));
  EXPECT_EQ(zone->mBoundingBox.mMin, Vector3(-0.5f, 0, -0.5f));
  EXPECT_EQ(zone->mBoundingBox.mMax, Vector3(0.5f, 0.25f, 0.5f));
  EXPECT_FALSE(zone->mbGameSelectable);
  EXPECT_EQ(flat->mSelectionOrder, 0);
  // Later keys are stored as they come, inverted or not.
  SetKey(AgentNamed("flat"), "Extents Max", Vector3(-1, -1, -1));
  EXPECT_EQ(flat->mBoundingBox.mMax, Vector3(-1, -1, -1));

  // Game-selectable ones first (newest first), then the others.
  std::vector<Selectable*> order = ListOrder();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order.back(), zone);
  SetKey(AgentNamed("flat"), "Game Selectable", false);
  EXPECT_EQ(ListOrder().back(), flat);
  EXPECT_EQ(ListOrder().front(), wide);
  SetKey(AgentNamed("flat"), "Game Selectable", false); // no change, no move
  EXPECT_EQ(ListOrder().back(), flat);
  SetKey(AgentNamed("zone"), "Game Selectable", true);
  EXPECT_EQ(ListOrder(), (std::vector<Selectable*>{zone, wide, flat}));
  // A copy made through the description is outside the list and unlinks
  // nothing when it goes.
  MetaClassDescription* type = GetMetaClassDescription<Selectable>();
  void* copy = Heap::Alloc(sizeof(Selectable));
  type->mpFunctions->CopyConstruct(copy, wide);
  EXPECT_EQ(Selectable::GetList().GetCount(), 3);
  type->mpFunctions->Destroy(copy);
  Heap::Free(copy);
  EXPECT_EQ(ListOrder(), (std::vector<Selectable*>{zone, wide, flat}));
  Scene::CloseAllScenes();
  EXPECT_EQ(Selectable::GetList().GetCount(), 0);
}

// Random boxes in front of the camera and random pixels: the engine's pick
// equals the nearest slab hit numpy finds on the same rays.
TEST_F(Selectables, PickingMatchesTheSlabOracle) {
  Scene* scene = CameraScene("Room.scene");
  std::mt19937 random(38);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  constexpr int kBoxes = 24;
  for (int i = 0; i < kBoxes; ++i) {
    const std::string name = "box" + std::to_string(i);
    Scene::AgentInfo* info = Add(scene, name.c_str(), "module_selectable.prop",
                                 Vector3(unit(random) * 6, unit(random) * 3, 8 + unit(random) * 4));
    Put(info, "Extents Min", Vector3(-0.3f - unit(random) * 0.2f, -0.8f + unit(random) * 0.5f, -0.5f));
    Put(info, "Extents Max", Vector3(0.9f + unit(random) * 0.5f, 0.4f, 0.6f + unit(random) * 0.3f));
  }
  Open("Room.scene");
  Camera* camera = scene->GetViewCamera();
  ASSERT_NE(camera, nullptr);
  std::ostringstream input;
  input.precision(9);
  for (int i = 0; i < kBoxes; ++i) {
    Agent* agent = AgentNamed(("box" + std::to_string(i)).c_str());
    Quaternion q(unit(random), unit(random), unit(random), unit(random));
    q.Normalize();
    agent->GetNode()->SetLocalQuaternion(q);
    const Transform world = agent->GetNode()->GetGlobalTransform();
    const BoundingBox& box = Selectable::GetForAgent(agent)->mBoundingBox;
    input << "box " << box.mMin.x << ' ' << box.mMin.y << ' ' << box.mMin.z << ' ' << box.mMax.x << ' ' << box.mMax.y
          << ' ' << box.mMax.z << ' ' << world.mRot.x << ' ' << world.mRot.y << ' ' << world.mRot.z << ' '
          << world.mRot.w << ' ' << world.mTrans.x << ' ' << world.mTrans.y << ' ' << world.mTrans.z << '\n';
  }
  std::vector<std::string> engine;
  std::uniform_int_distribution<int> px(0, 799), py(0, 449);
  for (int i = 0; i < 300; ++i) {
    const int x = px(random), y = py(random);
    const Vector3 d = camera->ScreenPosToWorldDir(x, y);
    input << "ray " << d.x << ' ' << d.y << ' ' << d.z << '\n';
    engine.push_back(Picked(x, y));
  }
  const std::string code = R"(import sys
import numpy as np
boxes, rays = [], []
for line in sys.stdin:
    w = line.split()
    v = [float(t) for t in w[1:]]
    (boxes if w[0] == 'box' else rays).append(v)
def rotate(q, p):
    u, s = np.array(q[:3]), q[3]
    return p + 2 * s * np.cross(u, p) + 2 * np.cross(u, np.cross(u, p))
for d in rays:
    hits = []
    for i, b in enumerate(boxes):
        lo, hi, q, t = np.array(b[0:3]), np.array(b[3:6]), b[6:10], np.array(b[10:13])
        inv = [-q[0], -q[1], -q[2], q[3]]
        s = rotate(inv, -t)
        e = s + rotate(inv, np.array(d)) * 10000
        delta = e - s
        with np.errstate(divide='ignore', invalid='ignore'):
            t0, t1 = (lo - s) / delta, (hi - s) / delta
        near = np.nanmax(np.minimum(t0, t1))
        far = np.nanmin(np.maximum(t0, t1))
        if near <= far and 0 <= near <= 1:
            hits.append((near, i))
    hits.sort()
    if not hits:
        print('-')
    elif len(hits) > 1 and hits[1][0] - hits[0][0] < 1e-6:
        print('?')
    else:
        print('box%d' % hits[0][1])
)";
  auto py_result = testsupport::RunPython({"-c", code}, {}, input.str());
  ASSERT_EQ(py_result.exitCode, 0) << py_result.out;
  std::istringstream lines(py_result.out);
  std::string want;
  int hits = 0;
  for (size_t i = 0; i < engine.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, want));
    if (want == "?") continue;
    EXPECT_EQ(engine[i], want) << "ray " << i;
    hits += want != "-";
  }
  EXPECT_GT(hits, 30); // the rays do meet boxes
}

TEST_F(Selectables, PickingRules) {
  Scene* room = CameraScene("Room.scene");
  // Along the centre ray (+z): near at 5, far at 10.
  Add(room, "near", "module_selectable.prop", Vector3(0, 0, 5));
  Add(room, "far", "module_selectable.prop", Vector3(0, 0, 10));
  Scene* hall = CameraScene("Hall.scene");
  Add(hall, "distant", "module_selectable.prop", Vector3(0, 0, 30));
  Open("Room.scene");
  EXPECT_EQ(std::string(Picked(400, 225)), "near");
  EXPECT_EQ(std::string(Picked(0, 0)), "-");
  AddScene("Hall.scene");
  // Render priority wins over distance: raise the hall's.
  room->SetRenderPriority(0);
  hall->SetRenderPriority(5);
  EXPECT_EQ(std::string(Picked(400, 225)), "distant");
  EXPECT_EQ(std::string(Picked(400, 225, true, room)), "near");
  hall->SetRenderPriority(-5);
  EXPECT_EQ(std::string(Picked(400, 225)), "near");
  // Hidden agents and scenes, input disabled: skipped.
  AgentNamed("near")->SetHidden(true);
  EXPECT_EQ(std::string(Picked(400, 225)), "far");
  AgentNamed("near")->SetHidden(false);
  room->SetHidden(true);
  EXPECT_EQ(std::string(Picked(400, 225)), "distant");
  room->SetHidden(false);
  room->mbInputEnabled = false;
  EXPECT_EQ(std::string(Picked(400, 225)), "distant");
  room->mbInputEnabled = true;
  // The game-only walk stops at the first entry the game cannot select.
  SetKey(AgentNamed("far"), "Game Selectable", false);
  SetKey(AgentNamed("near"), "Game Selectable", false);
  EXPECT_EQ(std::string(Picked(400, 225)), "distant");
  EXPECT_EQ(std::string(Picked(400, 225, false)), "near");
  SetKey(AgentNamed("distant"), "Game Selectable", false);
  EXPECT_EQ(std::string(Picked(400, 225)), "-");
  EXPECT_EQ(std::string(Picked(400, 225, false)), "near");
  // The far end inside a box: distance 1, so a box beyond 10000 units
  // only wins against none.
  Selectable* near = Of("near");
  EXPECT_EQ(Selectable::SegmentHitParameter(near->mBoundingBox, Vector3(0, 0, -20000), Vector3(0, 0, 0)), 1.0f);
  EXPECT_EQ(Selectable::SegmentHitParameter(near->mBoundingBox, Vector3(0, 0, -2), Vector3(0, 0, 2)), 0.375f);
  EXPECT_EQ(Selectable::SegmentHitParameter(near->mBoundingBox, Vector3(0, 0, 0), Vector3(0, 0, 2)), 2.0f);
  EXPECT_EQ(Selectable::SegmentHitParameter(near->mBoundingBox, Vector3(1, 0, -2), Vector3(1, 0, 2)), 2.0f);
  // A camera inside a box never picks it; the view camera's own agent
  // is never picked.
  SetKey(AgentNamed("near"), "Game Selectable", true);
  SetKey(AgentNamed("far"), "Game Selectable", true);
  AgentNamed("near")->GetNode()->SetLocalPosition(Vector3(0, 0, 0.2f));
  EXPECT_EQ(std::string(Picked(400, 225, false, room)), "far");
  EXPECT_FALSE(near->IsHitAtScreenPos(400, 225));
  EXPECT_TRUE(Of("far")->IsHitAtScreenPos(400, 225));
  EXPECT_FALSE(Of("far")->IsHitAtScreenPos(0, 0));
}

// Two scenes whose view cameras stand 100 units apart, their boxes in
// either order on the list: each box is tested on its own scene's ray.
TEST_F(Selectables, EachSceneIsPickedOnItsOwnCamerasRay) {
  Scene* room = CameraScene("Room.scene");
  Add(room, "roomBox", "module_selectable.prop", Vector3(0, 0, 5));
  Scene* hall = CameraScene("Hall.scene");
  Add(hall, "hallBox", "module_selectable.prop", Vector3(100, 0, 5));
  Open("Room.scene");
  AddScene("Hall.scene");
  AgentNamed("Hall.scene_cam")->GetNode()->SetLocalPosition(Vector3(100, 0, 0));
  room->SetRenderPriority(0);
  for (int hallPriority : {5, -5}) {
    hall->SetRenderPriority(hallPriority);
    for (const char* head : {"roomBox", "hallBox"}) {
      SetKey(AgentNamed(head), "Game Selectable", false);
      SetKey(AgentNamed(head), "Game Selectable", true); // back, at the head
      ASSERT_EQ(ListOrder().front()->GetAgent(), AgentNamed(head));
      EXPECT_EQ(std::string(Picked(400, 225)), hallPriority > 0 ? "hallBox" : "roomBox") << head;
      EXPECT_EQ(std::string(Picked(400, 225, true, room)), "roomBox") << head;
      EXPECT_EQ(std::string(Picked(400, 225, true, hall)), "hallBox") << head;
    }
  }
}

TEST_F(Selectables, TiesAndTheCameraAgentAndTheViewportOrigin) {
  Scene* room = CameraScene("Room.scene");
  Add(room, "left", "module_selectable.prop", Vector3(0, 0, 5));
  Add(room, "right", "module_selectable.prop", Vector3(0, 0, 5));
  // The camera agent with a box around itself.
  Open("Room.scene");
  // Equal priority and distance: the earlier entry (the head) wins.
  EXPECT_EQ(std::string(Picked(400, 225)), ListOrder().front()->GetAgent()->GetName().c_str());
  auto* own = new Selectable();
  own->mpAgent = AgentNamed("Room.scene_cam");
  own->mBoundingBox = {{-1, -1, 1}, {1, 1, 20}};
  AgentNamed("Room.scene_cam")->GetNode()->AddObjData(own, Symbol());
  EXPECT_NE(std::string(Picked(400, 225)), "Room.scene_cam");
  // The pixel is made relative to the render viewport once: the same
  // viewport pixel picks the same box with the viewport moved.
  Agent* left = AgentNamed("left");
  left->GetNode()->SetLocalPosition(Vector3(-3, 0, 5));
  AgentNamed("right")->SetHidden(true);
  int hitX = -1;
  for (int x = 0; x < 800 && hitX < 0; x += 4)
    if (std::string(Picked(x, 225)) == "left") hitX = x;
  ASSERT_GE(hitX, 0);
  mEnv.mViewport = Rect{0, 60, 800, 510};
  EXPECT_EQ(std::string(Picked(hitX, 285)), "left");
  EXPECT_TRUE(Selectable::GetForAgent(left)->IsHitAtScreenPos(hitX, 285));
  EXPECT_FALSE(Selectable::GetForAgent(left)->IsHitAtScreenPos(hitX, 225 - 60));
}

// The pick turns a candidate away early by a world-space test; the single
// hit test takes every ray into the box's frame. One box at a time, placed
// where that test is tightest (the ray grazing the far corner of a box
// from its origin, near and far along the 10000-unit segment and past its
// end), turned by rotations that are not of unit length (which enlarge the
// box seen from the world), with odd bounds and behind the camera: the two
// always agree.
TEST_F(Selectables, TheEarlyRejectionKeepsEveryHit) {
  Scene* scene = CameraScene("Room.scene");
  Add(scene, "probe", "module_selectable.prop");
  Open("Room.scene");
  Camera* camera = scene->GetViewCamera();
  ASSERT_NE(camera, nullptr);
  Node* node = AgentNamed("probe")->GetNode();
  ASSERT_EQ(node->GetParent(), nullptr);
  Selectable* probe = Of("probe");
  const Vector3 origin = camera->GetAgent()->GetNode()->GetGlobalPosition();
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 random(41);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), logSize(std::log(1e-3f), std::log(50.0f)),
      logAlong(std::log(0.05f), std::log(12000.0f));
  std::uniform_int_distribution<int> px(0, 799), py(0, 449);
  auto randomUnitVector = [&] {
    Vector3 v(unit(random), unit(random), unit(random));
    return v * (1.0f / std::sqrt(v.LengthSquared() + 1e-12f));
  };
  enum Kind { kGrazing, kGrazingFar, kLongRotation, kShortRotation, kOddBounds, kBehind, kKinds };
  int hits[kKinds] = {}, cases[kKinds] = {};
  int enlarged = 0; // hits farther from the ray than the box reaches at unit length
  for (int i = 0; i < 6000; ++i) {
    const int kind = i % kKinds;
    const int x = px(random), y = py(random);
    const Vector3 d = camera->ScreenPosToWorldDir(x, y);
    float along = std::exp(logAlong(random));
    if (kind == kBehind) along = -along;
    Quaternion q(unit(random), unit(random), unit(random), unit(random));
    q.Normalize();
    // A box from its node's origin to its far corner.
    Vector3 corner(std::exp(logSize(random)), std::exp(logSize(random)), std::exp(logSize(random)));
    BoundingBox box(Vector3(), corner);
    Vector3 miss = randomUnitVector();
    miss = miss - d * Dot(miss, d); // across the ray
    Vector3 at;
    if (kind == kGrazing || kind == kGrazingFar || kind == kBehind) {
      const float slip = kind == kGrazingFar ? along * 1e-6f : std::sqrt(corner.LengthSquared()) * 2e-3f;
      at = origin + d * along + miss * (slip * unit(random)) - q.Rotate(corner);
    } else {
      if (kind == kOddBounds) {
        const float odd[] = {nan, inf, -inf, 1e30f, -1e30f, 0.0f};
        const float value = odd[random() % 6];
        switch (random() % 3) {
          case 0: box.mMax[int(random() % 3)] = value; break;
          case 1: box.mMin[int(random() % 3)] = value; break;
          default: std::swap(box.mMin, box.mMax); // inverted
        }
      } else {
        // Rotations of length 0.6 .. 0.9, just below 0.99995, or 1.0 .. 1.5.
        const float length = kind != kShortRotation ? 1.0f + 0.25f * (unit(random) + 1)
                             : i / kKinds % 2       ? 0.75f + 0.15f * unit(random)
                                                    : 0.99995f - 1e-5f * (unit(random) + 1);
        q = Quaternion(q.x * length, q.y * length, q.z * length, q.w * length);
      }
      const float reach = std::sqrt(corner.LengthSquared()) * 3.0f * (unit(random) + 1) / 2;
      at = origin + d * along + randomUnitVector() * reach;
      if (kind == kShortRotation && i / kKinds % 2) {
        // Across both the ray and the rotation's axis, where a short
        // rotation shrinks most: a box just holding that point's image.
        Vector3 across = Cross(d, Vector3(q.x, q.y, q.z));
        across = across * (reach / std::sqrt(across.LengthSquared()));
        at = origin + d * along - across;
        const Vector3 image = q.Conjugate().Rotate(across) * 1.01f;
        for (int a = 0; a < 3; ++a) {
          box.mMin[a] = std::min(0.0f, image[a]);
          box.mMax[a] = std::max(0.0f, image[a]);
        }
        corner = image;
      }
    }
    node->SetLocalPosition(at);
    node->SetLocalQuaternion(q);
    probe->mBoundingBox = box;
    const bool hit = probe->IsHitAtScreenPos(x, y);
    const bool picked = Selectable::PickAtScreenPos(x, y, true, nullptr) == probe;
    ++cases[kind];
    hits[kind] += hit;
    const float across = std::sqrt(Cross(at - origin, d).LengthSquared());
    enlarged += hit && kind == kShortRotation && across > std::sqrt(corner.LengthSquared()) * 1.2f;
    ASSERT_EQ(picked, hit) << "case " << i << " kind " << kind;
  }
  // Every kind but the last meets boxes, the grazing ones neither always
  // nor never; short rotations hit from beyond the box's own reach.
  for (int kind = 0; kind < kBehind; ++kind) EXPECT_GT(hits[kind], cases[kind] / 50) << "kind " << kind;
  EXPECT_LT(hits[kGrazing], cases[kGrazing] * 9 / 10);
  EXPECT_GT(enlarged, 5);
}

// ------------------------------------------------------------ triggers

class Triggers : public Selectables {
protected:
  void SetUp() override {
    Selectables::SetUp();
    ASSERT_EQ(Run(R"(function OnIn(...) print('in ', unpack(arg)) end
function OnOut(...) print('out ', unpack(arg)) end
function Note(text) print(text) end
function ballEnteredgoal(...) print('ballEnteredgoal ', arg.n) end
function ballExitedgoal(...) print('ballExitedgoal ', arg.n) end)"),
              "");
  }
  // The callbacks' lines since the last call, joined by commas.
  std::string Heard() {
    std::string all;
    for (std::string line : Output()) {
      while (!line.empty() && line.back() == '\n') line.pop_back();
      all += (all.empty() ? "" : ",") + line;
    }
    return all;
  }
  // goal: a trigger at (0, 0, 5); ball inside it; rock far away.
  Scene* GoalScene(const char* name = "Field.scene") {
    Scene* scene = MakeScene(name);
    Add(scene, "goal", "module_trigger.prop", Vector3(0, 0, 5));
    Add(scene, "ball", "module_selectable.prop", Vector3(0, 0.1f, 5));
    Add(scene, "rock", "module_selectable.prop", Vector3(20, 0, 5));
    return scene;
  }
};

TEST_F(Triggers, EnterAndExitCallOnceEach) {
  struct Case {
    const char* entered;
    const char* exited;
    const char* target;
    const char* expectIn;
    const char* expectOut;
  } cases[] = {
      // Default names: no arguments.
      {"", "", "", "ballEnteredgoal 0", "ballExitedgoal 0"},
      // Named: the other agent, then the trigger's.
      {"OnIn", "OnOut", "", "in \"Agent: ball\"\"Agent: goal\"", "out \"Agent: ball\"\"Agent: goal\""},
      // With a target: only the trigger's agent.
      {"OnIn", "OnOut", "ball", "in \"Agent: goal\"", "out \"Agent: goal\""},
      // A name no function has: nothing, the membership still changes.
      {"Nowhere", "", "", "", "ballExitedgoal 0"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entered) + "/" + c.target);
    const std::string name = "Field" + std::to_string(++round) + ".scene";
    Scene* scene = GoalScene(name.c_str());
    Scene::AgentInfo* goal = scene->FindAgentInfo(Symbol("goal"));
    Put(goal, "Trigger Entered Callback", String(c.entered));
    Put(goal, "Trigger Exited Callback", String(c.exited));
    Put(goal, "Trigger Target Name", String(c.target));
    Open(name.c_str());
    Trigger* trigger = AgentNamed("goal")->GetNode()->GetObjData<Trigger>(Symbol(), false);
    ASSERT_NE(trigger, nullptr);
    Trigger::UpdateAll();
    EXPECT_EQ(Heard(), c.expectIn);
    Trigger::UpdateAll();
    EXPECT_EQ(Heard(), ""); // still inside: edge-triggered
    EXPECT_EQ(trigger->mSelectablesInside.size(), 1u);
    AgentNamed("ball")->GetNode()->SetLocalPosition(Vector3(0, 5, 5));
    Trigger::UpdateAll();
    EXPECT_EQ(Heard(), c.expectOut);
    EXPECT_TRUE(trigger->mSelectablesInside.empty());
    Scene::CloseAllScenes();
  }
}

TEST_F(Triggers, HiddenDisabledDeletedAndOtherScenes) {
  GoalScene();
  Scene* other = MakeScene("Other.scene");
  Add(other, "stray", "module_selectable.prop", Vector3(0, 0, 5));
  Open("Field.scene");
  AddScene("Other.scene");
  Trigger::UpdateAll();
  EXPECT_EQ(Heard(), "ballEnteredgoal 0"); // the stray of the other scene never enters
  // Hidden while inside: one exit; shown again: enters again.
  AgentNamed("ball")->SetHidden(true);
  Trigger::UpdateAll();
  Trigger::UpdateAll();
  EXPECT_EQ(Heard(), "ballExitedgoal 0");
  AgentNamed("ball")->SetHidden(false);
  Trigger::UpdateAll();
  EXPECT_EQ(Heard(), "ballEnteredgoal 0");
  // Disabled: frozen; what began and ended meanwhile calls nothing; on
  // re-enabling the net change is caught up.
  Agent* goal = AgentNamed("goal");
  SetKey(goal, "Trigger Enabled", false);
  AgentNamed("ball")->GetNode()->SetLocalPosition(Vector3(0, 5, 5));
  Trigger::UpdateAll();
  AgentNamed("ball")->GetNode()->SetLocalPosition(Vector3(0, 0.1f, 5));
  Trigger::UpdateAll();
  EXPECT_EQ(Heard(), "");
  AgentNamed("ball")->GetNode()->SetLocalPosition(Vector3(0, 5, 5));
  SetKey(goal, "Trigger Enabled", true);
  Trigger::UpdateAll();
  EXPECT_EQ(Heard(), "ballExitedgoal 0");
  // Deleting an agent inside: no exit call.
  AgentNamed("ball")->GetNode()->SetLocalPosition(Vector3(0, 0.1f, 5));
  Trigger::UpdateAll();
  EXPECT_EQ(Heard(), "ballEnteredgoal 0");
  Scene* field = AgentNamed("goal")->GetScene();
  field->QueueAgentDeletion(AgentNamed("ball"));
  field->DeleteQueuedAgents();
  EXPECT_EQ(AgentNamed("ball"), nullptr);
  Trigger::UpdateAll();
  EXPECT_EQ(Heard(), "");
  Trigger* trigger = goal->GetNode()->GetObjData<Trigger>(Symbol(), false);
  EXPECT_TRUE(trigger->mSelectablesInside.empty());
  // Closing every scene forgets silently.
  AgentNamed("rock")->GetNode()->SetLocalPosition(Vector3(0, 0.1f, 5));
  Trigger::UpdateAll();
  ASSERT_EQ(trigger->mSelectablesInside.size(), 1u);
  Heard();
  Scene::CloseAllScenes();
  EXPECT_EQ(Heard(), "");
  EXPECT_EQ(Trigger::GetList().GetCount(), 0);
}

// The step turns far pairs away before the oriented test: a box whose far
// corner meets the goal's far corner (so the two reach each other from as
// far apart as their corners allow), turned at random, with odd bounds now
// and then, is inside after a step exactly when the oriented test says so.
TEST_F(Triggers, TheDistancePretestKeepsEveryEntry) {
  GoalScene();
  Open("Field.scene");
  Agent *goal = AgentNamed("goal"), *ball = AgentNamed("ball");
  Trigger* trigger = goal->GetNode()->GetObjData<Trigger>(Symbol(), false);
  Selectable *own = Of("goal"), *other = Of("ball");
  ASSERT_TRUE(trigger && own && other);
  std::mt19937 random(43);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), size(0.01f, 3.0f);
  auto turn = [&] {
    Quaternion q(unit(random), unit(random), unit(random), unit(random));
    return q.Normalize();
  };
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f};
  int inside = 0, cases = 0;
  for (int i = 0; i < 3000; ++i) {
    const Vector3 ownCorner(size(random), size(random), size(random)), corner(size(random), size(random), size(random));
    own->mBoundingBox = BoundingBox(Vector3(), ownCorner);
    other->mBoundingBox = BoundingBox(Vector3(), corner);
    if (i % 10 == 0) other->mBoundingBox.mMax[int(random() % 3)] = odd[random() % 3];
    const Quaternion q1 = turn(), q2 = turn();
    goal->GetNode()->SetLocalQuaternion(q1);
    ball->GetNode()->SetLocalQuaternion(q2);
    const Vector3 at = goal->GetNode()->GetGlobalPosition();
    const float overlap = 1.0f - 0.02f * unit(random);
    ball->GetNode()->SetLocalPosition(at + q1.Rotate(ownCorner) - q2.Rotate(corner) * overlap);
    Trigger::UpdateAll();
    const bool want = BoundingBox::IntersectsOriented(own->mBoundingBox, goal->GetNode()->GetGlobalTransform(),
                                                      other->mBoundingBox, ball->GetNode()->GetGlobalTransform());
    ASSERT_EQ(trigger->IsInside(other), want) << "case " << i;
    inside += want;
    ++cases;
  }
  EXPECT_GT(inside, cases / 5);
  EXPECT_LT(inside, cases * 4 / 5);
}

TEST_F(Triggers, ATriggerWithoutItsOwnBoxIsSkippedAndSetupAgainIsSound) {
  // No selectable row: the triggers have no box of their own.
  Scene* scene = GoalScene();
  AgentModules::RegisterHook(AgentModules::eRowSelectable, nullptr);
  Add(scene, "lonely", "module_trigger.prop", Vector3(0, 0, 5));
  Open("Field.scene");
  EXPECT_EQ(Selectable::GetForAgent(AgentNamed("goal")), nullptr);
  ASSERT_NE(AgentNamed("lonely")->GetNode()->GetObjData<Trigger>(Symbol(), false), nullptr);
  Trigger::UpdateAll();
  EXPECT_EQ(Heard(), "");
  Scene::CloseAllScenes();
  AgentModules::RegisterHook(AgentModules::eRowSelectable, &SelectableModule::SetupModule);

  // Set up again while inside: the old selectable leaves the trigger's set
  // as it goes, so the new one (maybe at the same address) enters anew.
  GoalScene("Again.scene");
  Open("Again.scene");
  Trigger::UpdateAll();
  EXPECT_EQ(Heard(), "ballEnteredgoal 0");
  AgentNamed("ball")->ResetupAgent();
  Trigger* trigger = AgentNamed("goal")->GetNode()->GetObjData<Trigger>(Symbol(), false);
  EXPECT_TRUE(trigger->mSelectablesInside.empty());
  Trigger::UpdateAll();
  EXPECT_EQ(Heard(), "ballEnteredgoal 0");
  // A callback that sets the trigger's own agent up again mid-step: the
  // step goes on without the trigger it was testing.
  lua_register(
      L, "ResetGoal", +[](lua_State*) {
        Agent::FindAgent(Symbol("goal"))->ResetupAgent();
        return 0;
      });
  ASSERT_EQ(Run("function ballExitedgoal() ResetGoal() Note('reset') end"), "");
  AgentNamed("ball")->GetNode()->SetLocalPosition(Vector3(0, 5, 5));
  Trigger::UpdateAll();
  EXPECT_EQ(Heard(), "reset");
  AgentNamed("ball")->GetNode()->SetLocalPosition(Vector3(0, 0.1f, 5));
  Trigger::UpdateAll();
  EXPECT_EQ(Heard(), "ballEnteredgoal 0");
  Scene::CloseAllScenes();
}

// ------------------------------------------------------------ render modules

TEST_F(Selectables, ViewportTextAfterEffectAndDialogModules) {
  ViewportModule::CreateModuleProps(*Set("module_viewport.prop").GetObject());
  TextModule::CreateModuleProps(*Set("module_text.prop").GetObject());
  AfterEffectModule::CreateModuleProps(*Set("module_after_effect.prop").GetObject());
  DialogModule::CreateModuleProps(*Set("module_dialog.prop").GetObject());
  Scene* scene = MakeScene("Room.scene");
  Add(scene, "view", "module_viewport.prop");
  Scene::AgentInfo* pixels = Add(scene, "pixels", "module_viewport.prop");
  Put(pixels, "Viewport Relative", false);
  Put(pixels, "Viewport Origin", Vector2(10, 20));
  Put(pixels, "Viewport Size", Vector2(320, 240));
  Add(scene, "label", "module_text.prop");
  Add(scene, "glow", "module_after_effect.prop");
  Add(scene, "talk", "module_dialog.prop");
  Open("Room.scene");
  RenderDevice::Hooks().mGetClientRect = [](Rect& out) {
    out = Rect{0, 0, 800, 450};
    return true;
  };
  const Rect target = RenderDevice::ComputeTargetViewport();
  EXPECT_EQ(target, (Rect{0, 0, 800, 450}));
  auto* view = AgentNamed("view")->GetNode()->GetObjData<RenderObject_Viewport>(Symbol(), false);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->mCamera, "cam_default");
  EXPECT_EQ(view->GetViewport(), (Rect{0, 0, 160, 90})); // the top-left fifth
  auto* absolute = AgentNamed("pixels")->GetNode()->GetObjData<RenderObject_Viewport>(Symbol(), false);
  ASSERT_NE(absolute, nullptr);
  EXPECT_EQ(absolute->GetViewport(), (Rect{10, 20, 330, 260}));
  // Fractions of the target and pixels are truncated toward zero; a value
  // that is no number gives 0 and a huge one is clamped.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    int32_t clientWidth;
    bool relative;
    Vector2 origin, size;
    Rect want;
  } rects[] = {
      {800, true, {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 225, 800, 450}},
      {1001, true, {0.0f, 0.0f}, {0.3f, 1.0f}, {0, 0, 300, 450}},
      {800, false, {10.9f, 20.2f}, {5.5f, -5.5f}, {10, 20, 15, 15}},
      {800, true, {nan, 0.0f}, {nan, 0.5f}, {0, 0, 0, 225}},
      {800, false, {1e20f, 0.0f}, {1e20f, 1.0f}, {INT32_MAX, 0, INT32_MAX, 1}},
  };
  for (const auto& c : rects) {
    RenderDevice::Hooks().mGetClientRect = [&c](Rect& out) {
      out = Rect{0, 0, c.clientWidth, 450};
      return true;
    };
    RenderObject_Viewport rect(nullptr);
    rect.mbViewportRelative = c.relative;
    rect.mViewportOrigin = c.origin;
    rect.mViewportSize = c.size;
    EXPECT_EQ(rect.GetViewport(), c.want) << c.clientWidth << " " << c.origin.x;
  }
  EXPECT_EQ(scene->mViewports.GetCount(), 2);
  // The hooks keep the object an agent has.
  ViewportModule::SetupModule(AgentNamed("view"), Set("module_viewport.prop"));
  TextModule::SetupModule(AgentNamed("label"), Set("module_text.prop"));
  EXPECT_EQ(scene->mViewports.GetCount(), 2);
  Node* label = AgentNamed("label")->GetNode();
  auto* text = label->GetObjData<RenderObject_Text>(Symbol(), false);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(label->GetObjDataCount(), 1);
  EXPECT_EQ(text->mAlignmentHorizontal.mAlignmentType, 2);
  EXPECT_EQ(text->mBackgroundColor, Color(70.0f / 255.0f, 114.0f / 255.0f, 215.0f / 255.0f, 1.0f));
  SetKey(AgentNamed("label"), "Text String", String("hello"));
  EXPECT_EQ(text->mText, "hello");
  // The after-effect key; the dialog module attaches nothing.
  auto* effect = AgentNamed("glow")->GetNode()->GetObjData<AfterEffect>(Symbol(), false);
  ASSERT_NE(effect, nullptr);
  EXPECT_FALSE(effect->mSelectable);
  SetKey(AgentNamed("glow"), "Selectable", true);
  EXPECT_TRUE(effect->mSelectable);
  EXPECT_EQ(AfterEffect::GetList().GetCount(), 1);
  {
    // A copy takes the values and stays out of the list, whose links are
    // its source's alone.
    AfterEffect next;
    ASSERT_EQ(effect->mpNext, &next);
    AfterEffect copy(*effect);
    EXPECT_TRUE(copy.mSelectable);
    EXPECT_EQ(copy.mpAgent.Get(), effect->mpAgent.Get());
    EXPECT_EQ(copy.mpNext, nullptr);
    EXPECT_EQ(AfterEffect::GetList().GetCount(), 2);
  }
  EXPECT_EQ(AfterEffect::GetList().GetCount(), 1);
  EXPECT_EQ(AfterEffect::GetList().GetHead(), effect);
  EXPECT_EQ(AgentNamed("talk")->GetNode()->GetObjDataCount(), 0);
  RenderDevice::Hooks().mGetClientRect = nullptr;
  Scene::CloseAllScenes();
  EXPECT_EQ(AfterEffect::GetList().GetCount(), 0);
}

// ------------------------------------------------------------ rollovers

class Rollovers : public Selectables {
protected:
  void SetUp() override {
    Selectables::SetUp();
    RegisterRolloverScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eRollover).mpFirst);
    RolloverModule::CreateModuleProps(*Set("module_rollover.prop").GetObject());
    TextModule::CreateModuleProps(*Set("module_text.prop").GetObject());
    Cursor::CreateDefault();
  }
  void TearDown() override {
    Cursor::DestroyAll();
    Selectables::TearDown();
  }
  std::string Errors() {
    std::string out;
    for (const scenetest::ConsoleCapture::Line& line : mConsole.Lines())
      if (line.channel == "ScriptError") out += line.text;
    mConsole.Clear();
    return out;
  }
};

TEST_F(Rollovers, TheModuleLocksItsCursorSet) {
  Handle<PropertySet> look = Set("door_cursor.prop");
  HandleObjectInfo* info = look.GetHandleObjectInfo();
  const int before = info->mLockCount;
  Scene* scene = MakeScene("Room.scene");
  Put(Add(scene, "door", "module_rollover.prop"), "Rollover Cursor Props", look);
  Add(scene, "wall", "module_null.prop");
  Open("Room.scene");
  Rollover* rollover = Rollover::GetForAgent(AgentNamed("door"));
  ASSERT_NE(rollover, nullptr);
  EXPECT_EQ(rollover->mhCursorProps, look);
  EXPECT_EQ(info->mLockCount, before + 1);
  // The cursors' question.
  Handle<PropertySet> found;
  EXPECT_TRUE(Cursor::Hooks().mFindRollover(AgentNamed("door"), found));
  EXPECT_EQ(found, look);
  EXPECT_FALSE(Cursor::Hooks().mFindRollover(AgentNamed("wall"), found));
  // Another set moves the lock; none drops it.
  Handle<PropertySet> other = Set("window_cursor.prop");
  const int otherBefore = other.GetHandleObjectInfo()->mLockCount;
  SetKey(AgentNamed("door"), "Rollover Cursor Props", other);
  EXPECT_EQ(info->mLockCount, before);
  EXPECT_EQ(other.GetHandleObjectInfo()->mLockCount, otherBefore + 1);
  SetKey(AgentNamed("door"), "Rollover Cursor Props", look);
  Scene::CloseAllScenes();
  EXPECT_EQ(info->mLockCount, before);
}

TEST_F(Rollovers, ScriptFunctions) {
  Scene* scene = MakeScene("Room.scene");
  Scene::AgentInfo* label = Add(scene, "label", "module_text.prop");
  label->mAgentSceneProps.AddParent(Set("module_rollover.prop"), false);
  Put(label, "Rollover Text", String("Open the door"));
  Put(label, "Rollover Text Color", Color(1, 0, 0, 1));
  Put(label, "Rollover Text Background Color", Color(0, 1, 0, 1));
  // Only text: no rollover keys anywhere; a rollover key of another type.
  Add(scene, "plain", "module_text.prop");
  Put(Add(scene, "odd", "module_text.prop"), "Rollover Text Color", String("red"));
  Open("Room.scene");
  auto text = [](const char* name) {
    return AgentNamed(name)->GetNode()->GetObjData<RenderObject_Text>(Symbol(), false);
  };
  ASSERT_NE(text("label"), nullptr);
  const Color white(1, 1, 1, 1), background(70.0f / 255.0f, 114.0f / 255.0f, 215.0f / 255.0f, 1.0f);
  struct Case {
    const char* script;
    const char* agent;
    Color color, back;
  } cases[] = {
      {"RolloverEnableTextColor('label', true)", "label", Color(1, 0, 0, 1), background},
      {"RolloverEnableTextBackgroundColor('label', 1)", "label", Color(1, 0, 0, 1), Color(0, 1, 0, 1)},
      {"RolloverEnableTextColor('label')", "label", white, Color(0, 1, 0, 1)},
      {"RolloverEnableTextBackgroundColor('label', false)", "label", white, background},
      {"RolloverEnableTextColor('plain', true)", "plain", white, background},
      {"RolloverEnableTextColor('odd', true)", "odd", white, background},
      {"RolloverEnableTextColor('nobody', true)", "plain", white, background},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run(c.script), "");
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(text(c.agent)->mColor, c.color);
    EXPECT_EQ(text(c.agent)->mBackgroundColor, c.back);
  }
  EXPECT_EQ(Run("print(RolloverGetText('label'), RolloverGetText('plain'), RolloverGetText('nobody'))"), "");
  EXPECT_EQ(Output(), (Lines{"Open the doornilnil\n"}));
  // The mesh switch writes only a mesh handle found.
  EXPECT_EQ(Run("RolloverEnableRolloverMesh('label', true)"), "");
  EXPECT_TRUE(AgentNamed("label")->GetAgentProps().GetObject()->ExistKey(Symbol("D3D Mesh"), true));
  EXPECT_EQ(Run("RolloverEnableRolloverMesh('plain', true)"), "");
  EXPECT_FALSE(AgentNamed("plain")->GetAgentProps().GetObject()->ExistKey(Symbol("D3D Mesh"), true));

  // The cursors' callback names: a number as its text, anything else
  // empty; an index naming no cursor reports and changes nothing.
  Cursor* cursor = Cursor::GetFirst();
  mConsole.Clear();
  EXPECT_EQ(Run("RolloverSetRolledOnCallback('OnOn') RolloverSetRolledOffCallback(12, 0)"), "");
  EXPECT_EQ(cursor->GetRolledOnCallback(), "OnOn");
  EXPECT_EQ(cursor->GetRolledOffCallback(), "12");
  EXPECT_EQ(Run("RolloverSetRolledOffCallback('Off', 1) RolloverSetRolledOnCallback({})"), "");
  EXPECT_EQ(Errors(), "Cursor 1 does not exist\n");
  EXPECT_EQ(cursor->GetRolledOffCallback(), "12");
  EXPECT_EQ(cursor->GetRolledOnCallback(), "");
  // The reset forgets the rolled-on agent without callbacks.
  cursor->mRolloverAgent = AgentNamed("label");
  cursor->mbRolledOn = true;
  EXPECT_EQ(Run("RolloverResetStatus()"), "");
  EXPECT_EQ(cursor->GetRolloverAgent(), nullptr);
  EXPECT_FALSE(cursor->mbRolledOn);
  Scene::CloseAllScenes();
}

} // namespace
