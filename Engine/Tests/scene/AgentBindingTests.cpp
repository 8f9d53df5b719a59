// The scene, engine-misc and agent binding areas through the script host,
// against one small fixture: each table row a call, its results and the
// console lines it prints.
#include "../resource/FileTestSupport.h"
#include "Platform/Time/Clock.h"
#include "SceneLifecycleKit.h"
#include "app/input/Cursor.h"
#include "core/Timer.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "scene/modules/Camera.h"
#include "scene/modules/Selectable.h"
#include "scene/modules/Trigger.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The same picture letterboxed into a taller window: 75 pixels above.
struct LetterboxEnvironment : CameraEnvironment {
  bool HasGameWindow() override { return true; }
  Rect GetGameWindowRect() override { return Rect{0, 0, 800, 600}; }
  Rect GetRenderViewport() override { return Rect{0, 75, 800, 525}; }
  bool IsLetterboxed() override { return true; }
};

// Lua helpers: the names of a table of agents, and of several results.
const char* kHelpers = R"(
function names(t)
  if t == nil then return "nil" end
  local out = {}
  for i, a in ipairs(t) do out[#out + 1] = type(a) == "table" and AgentGetName(a) or tostring(a) end
  return table.concat(out, " ")
end
function list(...)
  local out = {}
  for i = 1, select("#", ...) do out[#out + 1] = tostring((select(i, ...))) end
  return table.concat(out, " ")
end
-- A vector or quaternion table rounded to two places ("nil" for nil).
function v(t)
  if t == nil then return "nil" end
  local out = {}
  for i, k in ipairs({"x", "y", "z", "w"}) do
    if t[k] ~= nil then out[#out + 1] = string.format("%g", math.floor(t[k] * 100 + 0.5) / 100 + 0) end
  end
  return table.concat(out, " ")
end
-- Numbers rounded to two places.
function nums(...)
  local out = {}
  for i = 1, select("#", ...) do out[#out + 1] = string.format("%g", math.floor((select(i, ...)) * 100 + 0.5) / 100 + 0) end
  return table.concat(out, " ")
end
)";

// Room.scene: a pushed camera "cam" at the origin looking down +z; the
// game selectables "box" (in view), "behind" (out of view) and "ghost" (in
// view, hidden); the trigger "zone" (in view, not game-selectable); the
// plain agents "Zed" and "table"; and a reference to Attic.scene, whose
// "lamp" joins the room.
class Bindings : public scenetest::CameraSceneTest {
protected:
  void SetUp() override {
    CameraSceneTest::SetUp();
    SelectableModule::CreateModuleProps(*Set("module_selectable.prop").GetObject());
    TriggerModule::CreateModuleProps(*Set("module_trigger.prop").GetObject());
    mRoom = MakeScene("Room.scene");
    Put(Add("cam", "module_camera.prop"), "Camera Push", true);
    Add("box", "module_selectable.prop", Vector3(0, 0, 5));
    Add("behind", "module_selectable.prop", Vector3(0, 0, -5));
    Put(Add("ghost", "module_selectable.prop", Vector3(0.5f, 0, 5)), "Scene: Start Visibility", false);
    Add("zone", "module_trigger.prop", Vector3(0, 0, 5));
    Add("Zed", "module_null.prop");
    Add("table", "module_null.prop", Vector3(1, 2, 3));
    Scene* attic = MakeScene("Attic.scene", {"lamp"});
    mRoom->AddReferencedScene(attic->GetHandle());
    Scene::SetPendingOpen("Room.scene", "");
    Scene::ProcessRequests();
    ASSERT_EQ(Run(kHelpers), "");
    mConsole.Clear();
  }

  Scene::AgentInfo* Add(const char* name, const char* parent, const Vector3& at = Vector3()) {
    return CameraSceneTest::Add(mRoom, name, parent, at);
  }
  static Agent* Named(const char* name) { return Agent::FindAgent(Symbol(name)); }

  // The results of a script expression list as texts joined by spaces
  // ("" for none); the console lines it printed (not the script's own
  // output) go to mLines as "channel|text".
  std::string Eval(const std::string& expression) {
    mConsole.Clear();
    DCArray<String> results = ScriptManager::ExecuteNoThread(String(("return " + expression).c_str()));
    std::string out;
    for (int i = 0; i < results.mSize; ++i) out += (i ? " " : "") + std::string(results[i].c_str());
    mLines.clear();
    for (const scenetest::ConsoleCapture::Line& line : mConsole.Lines())
      // Not the lines of resources that fail to load.
      if (line.channel != "ScriptOutput" && line.channel != "Cache" && line.text.rfind("MetaStream::Open", 0) &&
          line.text.rfind("Failed to open", 0) && line.text.rfind("ObjCacheMgr::", 0) &&
          line.text.rfind("Agent::SetupAgent:", 0))
        mLines.push_back(line.channel + "|" + line.text);
    mConsole.Clear();
    return out;
  }
  struct Row {
    const char* call;
    const char* result;
    Lines lines;
  };
  void Check(std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
      EXPECT_EQ(Eval(row.call), row.result) << row.call;
      EXPECT_EQ(mLines, row.lines) << row.call;
    }
  }

  Scene* mRoom = nullptr;
  Lines mLines;
};

TEST_F(Bindings, SceneQueries) {
  Check({
      // Byte-wise: upper case first; infos without agents count.
      {"names(SceneGetAgentNames('Room'))", "Attic.scene Room.scene Zed behind box cam ghost lamp table zone", {}},
      {"list(SceneGetAgentNames('Nowhere'))", "", {}},
      {"names(SceneGetAgents('Room'))", "Room.scene cam box behind ghost zone Zed table Attic.scene lamp", {}},
      // The selectable list's order, hidden ones too.
      {"names(SceneGetSelectableAgents('Room'))", "ghost behind box", {}},
      {"names(SceneGetSelectableAgentsInCamera('Room', 'cam'))", "box", {}},
      {"names(SceneGetSelectableAgentsInCamera('Room', 'box'))", "", {}},
      {"names(SceneGetSelectableAgentsInCamera('Nowhere', 'cam'))", "", {}},
      {"AgentGetName(SceneGetCamera('Room'))", "cam", {}},
      {"AgentGetName(SceneGetSceneAgent('Room'))", "Room.scene", {}},
      {"list(SceneIsHidden('Room'), SceneIsHidden('Nowhere'))", "false nil", {}},
      {"list(SceneIsActive('ROOM'), SceneIsActive('Attic'))", "true false", {}},
      {"names(SceneGetActiveSceneNames(true))", "Room.scene", {}},
      {"names(SceneGetActiveSceneNames())", "Room.scene", {}},
      {"list(SceneGetAgentScenePropNames('Room', 'box'))", "module_selectable.prop", {}},
      {"list(SceneGetAgentScenePropNames('Room', 'nobody'))", "nil", {}},
      {"SceneGetAgentSceneProps('Room', 'nobody')", "nil", {}},
  });
  // In the host's text mode the names come as one result each.
  ScriptManager::SetTextMode(true);
  EXPECT_EQ(Eval("list(SceneGetAgentNames('Room'))"),
            "Attic.scene Room.scene Zed behind box cam ghost lamp table zone");
  EXPECT_EQ(Eval("select('#', SceneGetAgentNames('Room'))"), "10");
  ScriptManager::SetTextMode(false);
  // Referenced scenes: index 0 by default, the count gives nil, a scene
  // without references gives 0 when asked for 0.
  EXPECT_EQ(Eval("type(SceneGetReferencedScene('Room'))"), "table");
  EXPECT_EQ(Eval("SceneGetReferencedScene('Room', 0.9) == SceneGetReferencedScene('Room')"), "true");
  EXPECT_EQ(Eval("SceneGetReferencedScene('Room') == SceneFind('Attic')"), "false");
  EXPECT_EQ(Eval("list(SceneGetReferencedScene('Room', 1), SceneGetReferencedScene('Room', -1))"), "nil nil");
  EXPECT_EQ(Eval("list(SceneGetReferencedScene('Attic', 0))"), "nil");
  // The scene agent is missing on a scene that is not open.
  EXPECT_EQ(Eval("list(SceneGetSceneAgent('Attic'))"), "nil");
  EXPECT_EQ(mLines, (Lines{"ScriptError|Unable to get scene agent for scene named 'Attic.scene'.\n"}));
  // An agent handle of another type.
  ScriptManager::PushHandle(L, Set("module_null.prop"));
  lua_setglobal(L, "props");
  EXPECT_EQ(Eval("list(AgentGetName(props))"), "");
  ASSERT_EQ(mLines.size(), 1u);
  EXPECT_NE(mLines[0].find(": ScriptObject is not of requested type.\n"), std::string::npos);
}

TEST_F(Bindings, SceneChanges) {
  // Hidden without a flag shows; the first visible scene goes with it.
  Check({
      {"list(SceneHide('Room', true)) .. tostring(SceneIsHidden('Room'))", "true", {}},
      {"list(SceneGetBottomScene())", "nil", {}},
      {"names(SceneGetActiveSceneNames())", "", {}},
      {"list(SceneHide('Room')) .. tostring(SceneIsHidden('Room'))", "false", {}},
  });
  ASSERT_EQ(Run("SceneGetActiveSceneNames()"), "");
  // Start keys: the info changes, the live agent does not move.
  ASSERT_EQ(Run("SceneSetAgentStartPosition('Room', 'table', 4, 5, 6)"
                "SceneSetAgentStartQuaternion('Room', 'table', 0, 0, 0, 2)"
                "SceneAddAgent('Room', 'newcomer', 'module_null.prop')"
                "SceneSetAgentStartPosition('Room', 'nobody', 4, 5, 6)"),
            "");
  Scene::AgentInfo* table = mRoom->FindAgentInfo(Symbol("table"));
  Vector3 position;
  Quaternion rotation;
  ASSERT_TRUE(table->mAgentSceneProps.GetKeyValue(kSceneStartPositionKey, position, 0));
  ASSERT_TRUE(table->mAgentSceneProps.GetKeyValue(kSceneStartQuaternionKey, rotation, 0));
  EXPECT_EQ(position, Vector3(4, 5, 6));
  EXPECT_EQ(rotation.w, 2.0f);
  EXPECT_EQ(Named("table")->GetWorldPosition(), Vector3(1, 2, 3));
  ASSERT_NE(mRoom->FindAgentInfo(Symbol("newcomer")), nullptr);
  EXPECT_EQ(Named("newcomer"), nullptr);
  EXPECT_EQ(Eval("SceneRestoreAllAgents('Room')"), "");
  EXPECT_EQ(Named("table")->GetWorldPosition(), Vector3(4, 5, 6));

  // Capture selectors: 1 the place only, 2 the visibility only, 3 both.
  struct Capture {
    const char* selector;
    bool place, visibility;
  } captures[] = {{", 1", true, false}, {", 2", false, true}, {", 3", true, true}, {"", true, true}};
  for (const Capture& c : captures) {
    ASSERT_EQ(Run("SceneSetAgentStartPosition('Room', 'table', 0, 0, 0)"), "");
    const bool visible = true;
    table->mAgentSceneProps.SetKeyValue(kSceneStartVisibilityKey, &visible, true);
    Named("table")->GetNode()->SetLocalPosition(Vector3(7, 7, 7));
    Named("table")->SetHidden(true);
    ASSERT_EQ(Run(std::string("SceneCaptureAgentInfo('Room', 'table'") + c.selector + ")"), "");
    table->mAgentSceneProps.GetKeyValue(kSceneStartPositionKey, position, 0);
    bool startVisible = true;
    table->mAgentSceneProps.GetKeyValue(kSceneStartVisibilityKey, startVisible, 0);
    EXPECT_EQ(position == Vector3(7, 7, 7), c.place) << c.selector;
    EXPECT_EQ(!startVisible, c.visibility) << c.selector;
    Named("table")->SetHidden(false);
  }

  // Render priority and walk boxes land in the scene agent's keys; on a
  // scene without its agent nothing happens.
  ASSERT_EQ(Run("SceneSetRenderPriority('Room', 7.9) SceneSetRenderPriority('Attic', 3)"), "");
  int32_t priority = 0;
  ASSERT_TRUE(
      mRoom->GetSceneAgent()->GetAgentProps().GetObject()->GetKeyValue(Symbol("Scene Render Priority"), priority, 1));
  EXPECT_EQ(priority, 7);
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(mRoom->GetRenderPriority(), 7);

  // A reference added once (its agents join); the scene props of an info by
  // name or agent, as a handle to the info's own set.
  MakeScene("Cellar.scene", {"barrel"});
  ASSERT_EQ(Run("SceneAddReference('Room', 'Cellar') SceneAddReference('Room', 'Cellar')"
                "SceneAddReference('Room', 'Nowhere')"),
            "");
  EXPECT_EQ(mRoom->mReferencedScenes.mSize, 2);
  ASSERT_NE(Named("barrel"), nullptr);
  EXPECT_EQ(Named("barrel")->GetScene(), mRoom);
  EXPECT_EQ(Eval("SceneGetAgentSceneProps('Room', 'box') == SceneGetAgentSceneProps('Room', AgentFind('box'))"),
            "true");
  // An info without an agent is found too.
  EXPECT_EQ(Eval("type(SceneGetAgentSceneProps('Room', 'newcomer'))"), "table");
  EXPECT_EQ(Eval("SceneGetAgentSceneProps('Room', 'newcomer') == SceneGetAgentSceneProps('Room', 'table')"), "false");

  // Prepared once; a scene not open does nothing.
  mRoom->mbRenderObjectsPrepared = false;
  EXPECT_EQ(Run("ScenePrepareToRender('Room') ScenePrepareToRender('Attic')"), "");
  EXPECT_TRUE(mRoom->mbRenderObjectsPrepared);
  EXPECT_EQ(Eval("SceneFind('Room') == SceneFind('room.scene')"), "true");
  EXPECT_EQ(Eval("list(SceneFind('Nowhere'))"), "nil");
}

// SceneCreate writes through a meta stream opened on its path: a folder of
// the file system named by the path takes the file, any other path the game
// data folder, saying so; the stream refuses a final name that is no plain
// file name. True and "Created" (the path as given) only for a file written.
TEST_F(Bindings, SceneCreateWritesWhereItsStreamOpens) {
  testsupport::TempDir top;
  const std::string data = top.Path() + "/data/";
  std::filesystem::create_directories(data);
  FileSysBase fs;
  auto* folder = new DirectoryWin32(diskpath::ToEnginePath(data), true);
  fs.AddSearchDirectory(folder, false);
  fs.SetDirectory(FileSysBase::eGameDataDirectory, folder);
  FileSys_Directory* scenes = folder->CreateSubdirectory("Scenes");
  ASSERT_NE(scenes, nullptr);
  const std::string dataPath = folder->GetPath().c_str();
  const std::string scenesPath = scenes->GetPath().c_str();
  auto elsewhere = [&](const std::string& folderPart) {
    return "|Can't write to \"" + folderPart + "\", writing to \"" + dataPath + "\" instead.\n";
  };
  Set("agent_base.prop");
  struct Case {
    std::string call;
    const char* result;
    Lines lines;
  } cases[] = {
      {"SceneCreate('new.scene')", "true", {elsewhere(""), "FileSystem|Created \"new.scene\".\n"}},
      // A long bracket keeps the path's backslashes as they are.
      {"SceneCreate([[" + scenesPath + "kept.scene]], 'agent_base.prop', true)",
       "true",
       {"FileSystem|Created \"" + scenesPath + "kept.scene\".\n"}},
      {"SceneCreate('C:\\\\Games\\\\back.scene')",
       "true",
       {elsewhere("C:\\Games\\"), "FileSystem|Created \"C:\\Games\\back.scene\".\n"}},
      {"SceneCreate('../up/../../etc/x.scene')",
       "true",
       {elsewhere("../up/../../etc/"), "FileSystem|Created \"../up/../../etc/x.scene\".\n"}},
      // Names no file can bear: the stream's own line, false, no "Created".
      {"SceneCreate('dir/')",
       "false",
       {elsewhere("dir/"), "FileSystem|MetaStream::Close: Unable to open for writing \"\".\n"}},
      {"SceneCreate('..')",
       "false",
       {elsewhere(""), "FileSystem|MetaStream::Close: Unable to open for writing \"..\".\n"}},
      // A control character: the stream's refusal, escaped, not a "ScriptError" line.
      {"SceneCreate('sc\\tene.scene')",
       "false",
       {elsewhere(""), "FileSystem|MetaStream::Close: Unable to open for writing \"sc\\tene.scene\".\n"}},
      {"SceneCreate('a.scene', 'missing.prop')",
       "false",
       {"ScriptError|Unable to find scene agent properties; failed to create a.scene.\n"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(c.call), c.result) << c.call;
    EXPECT_EQ(mLines, c.lines) << c.call;
  }
  // Nothing outside the file system's folders.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top.Path()))
    files.push_back(entry.path().lexically_relative(top.Path()).string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (Lines{"data", "data/Scenes", "data/Scenes/kept.scene", "data/back.scene", "data/new.scene",
                          "data/x.scene"}));
  // Read back by the independent reader.
  auto summary = [&](const std::string& name) {
    return testsupport::RunPython({"Engine/Tests/oracles/scene_stream.py", "summary", data + name}).out;
  };
  EXPECT_EQ(summary("new.scene"), "SCENE new.scene 0\nAGENT new.scene 00000000 00000000 00000000 module_scene.prop\n");
  EXPECT_EQ(summary("Scenes/kept.scene"),
            "SCENE kept.scene 1\nAGENT kept.scene 00000000 00000000 00000000 agent_base.prop\n");
  // A folder that takes no new file (read-only here, as a full one would):
  // false, after the line of the file's meta stream.
  ASSERT_EQ(chmod(data.c_str(), 0555), 0);
  {
    filetest::NoPermissionOverride restricted;
    EXPECT_EQ(Eval("SceneCreate([[" + dataPath + "locked.scene]])"), "false");
    EXPECT_EQ(mLines, (Lines{"FileSystem|MetaStream::Close: Unable to open for writing \"locked.scene\".\n"}));
  }
  ASSERT_EQ(chmod(data.c_str(), 0755), 0);
  EXPECT_FALSE(std::filesystem::exists(data + "locked.scene"));
  // A folder that takes the file but not its bytes (a full disk, here a
  // file-size limit of 8 bytes): the same line, false, the old file kept.
  {
    std::string answer;
    {
      const filetest::FileSizeLimit full(8);
      ASSERT_TRUE(full.Held());
      answer = Eval("SceneCreate([[" + dataPath + "new.scene]])");
    }
    EXPECT_EQ(answer, "false");
    EXPECT_EQ(mLines, (Lines{"FileSystem|MetaStream::Close: Unable to open for writing \"new.scene\".\n"}));
  }
  EXPECT_EQ(summary("new.scene"), "SCENE new.scene 0\nAGENT new.scene 00000000 00000000 00000000 module_scene.prop\n");
  delete folder;
}

TEST_F(Bindings, EngineMisc) {
  ASSERT_EQ(Run("seen = {} function Seen(a) seen[#seen + 1] = AgentGetName(a) end "
                "function Other(a) seen[#seen + 1] = 'other:' .. AgentGetName(a) end "
                "EngineAddOnAgentSetupCallback(Seen) EngineAddOnAgentSetupCallback(Seen) "
                "EngineAddOnAgentSetupCallback(Seen, Other) EngineAddOnAgentSetupCallback() "
                "EngineAddOnAgentSetupCallback(nil)"),
            "");
  // Added twice runs twice; of two arguments the second; none adds nothing;
  // nil is skipped.
  EXPECT_EQ(ScriptManager::GetAgentSetupCallbacks().mSize, 4);
  EXPECT_EQ(Eval("AgentGetName(AgentCreate('visitor', 'module_null.prop'))"), "visitor");
  EXPECT_EQ(Eval("table.concat(seen, ' ')"), "visitor visitor other:visitor");
  Agent* visitor = Named("visitor");
  Scene::FindOpenScene("Room.scene")->QueueAgentDeletion(visitor);

  // The same number within a frame, one more the next.
  EXPECT_EQ(Eval("EngineGetFrameNumber() == EngineGetFrameNumber()"), "true");
  const std::string before = Eval("EngineGetFrameNumber()");
  FrameClock::Update();
  EXPECT_EQ(Eval("EngineGetFrameNumber()"), std::to_string(std::stoi(before) + 1));

  // The open scene and what it locks stay loaded; a loose resource goes.
  mCache.AddCachedObject("loose.prop", new PropertySet());
  EXPECT_EQ(Eval("EngineFlushCache()"), "");
  EXPECT_TRUE(mRoom->GetHandle().IsLoaded());
  EXPECT_EQ(Scene::FindOpenScene("Room.scene"), mRoom);
  HandleObjectInfo* loose = mCache.FindCachedObject("loose.prop");
  EXPECT_TRUE(!loose || loose == mCache.GetNullRecord() || !loose->IsLoaded());
  Scene::ProcessRequests();
}

TEST_F(Bindings, AgentCreateByArgumentCount) {
  const Lines none;
  Check({
      {"AgentGetName(AgentCreate('a2', 'module_null.prop'))", "a2", none},
      {"AgentGetName(AgentCreate('a3', 'module_null', {x = 1, y = 2, z = 3}))", "a3", none},
      {"AgentGetName(AgentCreate('text', 'module_null.prop', '1 2 3'))", "text", none},
      {"AgentGetName(AgentCreate('a4', 'module_null.prop', nil, {x = 90, y = 0, z = 0}))", "a4", none},
      {"AgentGetName(AgentCreate('a6', 'module_null.prop', nil, nil, 'Room', true))", "a6", none},
      {"AgentGetName(AgentCreate('a7', 'module_null.prop', nil, nil, nil, false, false))", "a7", none},
      {"AgentGetName(AgentCreate('a8', 'module_null.prop', {x = 1, y = 1, z = 1}, nil, nil, true, false, 1))", "a8",
       none},
      // An existing name answers its agent after the scene's line.
      {"AgentGetName(AgentCreate('box', 'module_null.prop'))", "box", {"|An agent named \"box\" already exists!\n"}},
      {"list(AgentCreate('x', 'missing.prop'))", "nil", {"ScriptError|Unable to create agent \"x\"\n"}},
  });
  auto transient = [&](const char* name) { return mRoom->FindAgentInfo(Symbol(name))->IsTransient(); };
  EXPECT_EQ(Named("a2")->GetScene(), mRoom);
  EXPECT_EQ(Named("a2")->GetWorldPosition(), Vector3());
  EXPECT_TRUE(transient("a2"));
  EXPECT_EQ(Named("a3")->GetWorldPosition(), Vector3(1, 2, 3));
  EXPECT_EQ(Named("text")->GetWorldPosition(), Vector3());
  // A quarter turn about X takes +Z to -Y.
  Vector3 forward;
  Quaternion::RotateVector(forward, Vector3(0, 0, 1), Named("a4")->GetWorldTransform().mRot);
  EXPECT_NEAR(forward.y, -1.0f, 1e-6f);
  EXPECT_NEAR(forward.z, 0.0f, 1e-6f);
  // Hidden as the start state.
  EXPECT_TRUE(Named("a6")->IsHidden());
  bool startVisible = true;
  mRoom->FindAgentInfo(Symbol("a6"))->mAgentSceneProps.GetKeyValue(kSceneStartVisibilityKey, startVisible, 0);
  EXPECT_FALSE(startVisible);
  EXPECT_FALSE(transient("a7"));
  EXPECT_EQ(Named("a8")->GetWorldPosition(), Vector3());
  EXPECT_FALSE(Named("a8")->IsHidden());
  EXPECT_TRUE(transient("a8"));
  // Without a scene argument the first visible scene: none while hidden.
  mRoom->SetHidden(true);
  EXPECT_EQ(Eval("list(AgentCreate('late', 'module_null.prop'))"), "nil");
  mRoom->SetHidden(false);
}

TEST_F(Bindings, AgentLookUpsAndNames) {
  Check({
      {"list(AgentExists('BOX'), AgentExists('nobody'), AgentExists(''))", "true false false", {}},
      {"AgentExists()", "false", {"ScriptError|AgentExists: No agent name specified!\n"}},
      {"AgentGetName(AgentFind('Box'))", "box", {}},
      {"list(AgentFind('nobody'))", "nil", {"ScriptError|Unable to find an agent named \"nobody\"\n"}},
      {"list(AgentFind())", "nil", {"|Warning, AgentFind called with a null agent name\n"}},
      {"list(AgentIsValid('box'), AgentIsValid('nobody'))", "true nil", {}},
      {"list(AgentGetName('nobody'))", "", {}},
      {"list(AgentIsHidden('ghost'), AgentIsHidden('box'), AgentIsHidden('nobody'))", "true false nil", {}},
      {"list(AgentIsReferenced('lamp'), AgentIsReferenced('box'))", "true false", {}},
      {"AgentGetName(AgentGetCamera('box'))", "cam", {}},
      {"AgentGetScene('box') == SceneFind('Room')", "true", {}},
      {"list(AgentGetScene('nobody'))", "nil", {}},
      {"list(AgentSetName('nobody', 'x'))", "", {"ScriptError|AgentSetName() -- agent is invalid or nil."}},
      {"list(AgentSetName('table', 'desk'))", "", {}},
      {"list(AgentExists('table'), AgentGetName('desk'))", "false desk", {}},
      {"list(AgentHide('box', true)) .. tostring(AgentIsHidden('box'))", "true", {}},
      {"list(AgentHide('box')) .. tostring(AgentIsHidden('box'))", "false", {}},
  });
  EXPECT_NE(mRoom->FindAgentInfo(Symbol("desk")), nullptr);
  // Insert: the entry moves before the other's.
  ASSERT_EQ(Run("AgentInsert('desk', 'cam')"), "");
  EXPECT_EQ(Eval("names(SceneGetAgents('Room'))"), "Room.scene desk cam box behind ghost zone Zed Attic.scene lamp");
}

TEST_F(Bindings, AgentHierarchy) {
  const Lines none;
  Check({
      {"list(AgentAttach('Zed', 'box')) .. list(AgentAttach('table', 'Zed')) .. list(AgentAttach('behind', 'box', "
       "false))",
       "", none},
      {"AgentGetName(AgentGetParent('table'))", "Zed", none},
      {"list(AgentGetParent('box'))", "nil", none},
      {"tostring(AgentGetParentNode('table') == AgentGetParentNode('table'))", "true", none},
      {"list(AgentGetParentNode('box'))", "nil", none},
      {"list(AgentIsAncestor('table', 'box'), AgentIsAncestor('box', 'table'), AgentIsAncestor('box', 'box'))",
       "true false false", none},
      {"list(AgentIsAncestor('table', 'nobody'))", "nil", none},
      {"list(AgentHasChild('box'), AgentHasChild('table'), AgentHasChild('nobody'))", "true false nil", none},
      {"AgentGetName(AgentGetChild('box'))", "behind", none},
      {"names(AgentGetChildren('box'))", "behind Zed", none},
      {"list(AgentGetChildren('table'))", "nil", none},
      // Breadth first: box's own children, then what hangs below them is
      // another agent's and not descended into.
      {"names(AgentGetAttachments('box'))", "behind Zed", none},
      {"names(AgentGetAttachments('Zed'))", "table", none},
      {"names(AgentGetAttachments('table'))", "", none},
  });
  // A cycle is refused and changes nothing.
  ASSERT_EQ(Run("AgentAttach('box', 'table')"), "");
  EXPECT_EQ(Named("box")->GetNode()->GetParent(), nullptr);
  // Hiding with the attachments reaches the whole subtree.
  ASSERT_EQ(Run("AgentHide('box', true, true)"), "");
  EXPECT_TRUE(Named("table")->IsHidden());
  ASSERT_EQ(Run("AgentHide('box', false) AgentDetach('table')"), "");
  EXPECT_TRUE(Named("table")->IsHidden());
  EXPECT_EQ(Named("table")->GetNode()->GetParent(), nullptr);
  EXPECT_EQ(Named("table")->GetWorldPosition(), Vector3(1, 2, 3));
  // By node name: nothing when the parent has no such node.
  ASSERT_EQ(Run("AgentAttachToNode('table', 'box', 'nothing') "), "");
  EXPECT_EQ(Named("table")->GetNode()->GetParent(), nullptr);
  ASSERT_EQ(Run("AgentAttachToNode('table', 'Zed', 'Zed')"), "");
  EXPECT_EQ(Named("table")->GetNode()->GetParent(), Named("Zed")->GetNode());
  EXPECT_EQ(Named("table")->GetWorldPosition(), Vector3(1, 2, 3));
}

TEST_F(Bindings, AgentDuplicates) {
  // Flat: the first class set, the world place, transient.
  ASSERT_EQ(Run("AgentAttach('table', 'box')"), "");
  EXPECT_EQ(Eval("AgentGetName(AgentDuplicate('flat', 'box'))"), "flat");
  Agent* flat = Named("flat");
  EXPECT_EQ(flat->GetWorldPosition(), Vector3(0, 0, 5));
  EXPECT_NE(Selectable::GetForAgent(flat), nullptr);
  EXPECT_FALSE(flat->GetNode()->GetFirstChild());
  EXPECT_TRUE(mRoom->FindAgentInfo(Symbol("flat"))->IsTransient());

  // Deep, even with false: the attached table is copied under a name no
  // live agent bears, attached below the copy at its own world place.
  ASSERT_EQ(Run("AgentCreate('table1', 'module_null.prop')"), "");
  EXPECT_EQ(Eval("AgentGetName(AgentDuplicate('deep', 'box', false))"), "deep");
  Agent* deep = Named("deep");
  Agent* copy = Named("table2");
  ASSERT_TRUE(deep && copy);
  EXPECT_EQ(copy->GetNode()->GetParent(), deep->GetNode());
  EXPECT_EQ(copy->GetWorldPosition(), Vector3(1, 2, 3));
  EXPECT_EQ(deep->GetWorldPosition(), Vector3(0, 0, 5));
  EXPECT_FALSE(mRoom->FindAgentInfo(Symbol("deep"))->IsTransient());
  // The source keeps only its own attachment.
  EXPECT_EQ(Eval("names(AgentGetAttachments('box'))"), "table");
  EXPECT_EQ(Eval("names(AgentGetAttachments('deep'))"), "table2");
  // A copy of a copy keeps counting.
  EXPECT_EQ(Eval("AgentGetName(AgentDuplicate('deeper', 'deep', 1))"), "deeper");
  EXPECT_EQ(Eval("names(AgentGetAttachments('deeper'))"), "table21");

  EXPECT_EQ(Eval("list(AgentDuplicate('none', 'nobody'))"), "nil");
  EXPECT_EQ(mLines, (Lines{"ScriptError|Unable to create agent \"none\"\n"}));
}

TEST_F(Bindings, AgentRestoreDestroyAndMover) {
  Agent* table = Named("table");
  auto spoil = [&] {
    table->GetNode()->SetLocalPosition(Vector3(9, 9, 9));
    table->SetHidden(true);
  };
  struct Case {
    const char* call;
    bool placed, shown;
  } cases[] = {{"AgentRestore('table')", true, true},
               {"AgentRestore('table', 0)", true, false},
               {"AgentRestore('table', 1.9)", true, false},
               {"AgentRestore('table', 5)", false, true}};
  for (const Case& c : cases) {
    spoil();
    ASSERT_EQ(Run(c.call), "") << c.call;
    EXPECT_EQ(table->GetWorldPosition() == Vector3(1, 2, 3), c.placed) << c.call;
    EXPECT_EQ(!table->IsHidden(), c.shown) << c.call;
  }

  // Destroy callbacks: called with the agent; a value that is no function
  // is reported and kept.
  ASSERT_EQ(Run("gone = {} AgentAddOnDestroyCallback('table', function(a) gone[#gone + 1] = AgentGetName(a) end)"), "");
  EXPECT_EQ(Eval("AgentAddOnDestroyCallback('table', 7)"), "");
  EXPECT_EQ(mLines, (Lines{"ScriptError|Invalid Function\n"}));
  ASSERT_EQ(Run("AgentDestroy('table') AgentDestroy('table')"), "");
  EXPECT_EQ(mRoom->mAgentsToDelete.mSize, 1);
  Scene::ProcessRequests();
  EXPECT_EQ(Named("table"), nullptr);
  EXPECT_EQ(Eval("table.concat(gone, ' ')"), "table");
  mRoom->mbShuttingDown = true;
  EXPECT_EQ(Eval("AgentDestroy('box')"), "");
  mRoom->mbShuttingDown = false;
  EXPECT_EQ(mLines, (Lines{"|Unable to delete agent; scene is shutting down.\n"}));
  EXPECT_EQ(mRoom->mAgentsToDelete.mSize, 0);

  // The mover slot: enabled or not; without an agent the line only.
  std::vector<std::string> movers;
  Scene::Hooks().mEnableMover = [&](Agent& agent, bool enabled) {
    movers.push_back(std::string(agent.GetName().c_str()) + (enabled ? " on" : " off"));
  };
  EXPECT_EQ(Eval("list(AgentEnableMover('box', true)) .. list(AgentEnableMover('box')) .. "
                 "list(AgentEnableMover('nobody', true))"),
            "");
  EXPECT_EQ(movers, (Lines{"box on", "box off"}));
  EXPECT_EQ(mLines, (Lines{"ScriptError|Unable to find agent\n"}));
  Scene::Hooks().mEnableMover = nullptr;
  EXPECT_EQ(Eval("AgentEnableMover('box', true)"), "");
}

TEST_F(Bindings, HasNodeAsksTheSkeletonJointLookUp) {
  std::vector<std::string> asked;
  Scene::Hooks().mFindSkeletonJoint = [&](Agent& agent, Symbol joint) -> Node* {
    asked.push_back(agent.GetName().c_str());
    return joint == Symbol("wrist") ? agent.GetNode() : nullptr;
  };
  Check({
      {"AgentHasNode('box', 'wrist')", "true", {}},
      {"AgentHasNode('box', 'WRIST')", "true", {}},
      {"AgentHasNode('box', 'ankle')", "false", {}},
      {"AgentHasNode('box', '')", "false", {}},
      {"AgentHasNode('box')", "false", {}},
      {"AgentHasNode('nobody', 'wrist')", "false", {}},
  });
  EXPECT_EQ(asked, (Lines{"box", "box", "box"}));
  Scene::Hooks().mFindSkeletonJoint = nullptr;
  EXPECT_EQ(Eval("AgentHasNode('box', 'wrist')"), "false");
}

// Euler angles are written X first, then Y, then Z about the parent's
// axes and read back in the order Y, Z, X: a triple with both y and z
// turned reads back another triple; z = 90 reads back through the pole.
TEST_F(Bindings, AgentRotationsRoundTrip) {
  Check({
      {"v(AgentGetRot('Zed'))", "0 0 0", {}},
      {"list(AgentSetRot('Zed', {x = 0, y = 90, z = 0})) .. v(AgentGetRot('Zed'))", "0 90 0", {}},
      {"list(AgentSetRot('Zed', {x = 90, y = 0, z = 0})) .. v(AgentGetRot('Zed'))", "90 0 0", {}},
      {"list(AgentSetRot('Zed', {x = 30, y = 45, z = 0})) .. v(AgentGetRot('Zed'))", "30 45 0", {}},
      {"list(AgentSetRot('Zed', {x = 10, y = 20, z = 30})) .. v(AgentGetRot('Zed'))", "-1.17 22.8 28.02", {}},
      {"list(AgentSetRot('Zed', {x = 0, y = 0, z = 90})) .. v(AgentGetRot('Zed'))", "0 0 90", {}},
      // Quaternions are stored as given.
      {"list(AgentSetRotFromQuat('Zed', {x = 0, y = 0, z = 0, w = 2})) .. v(AgentGetQuat('Zed'))", "0 0 0 2", {}},
      {"list(AgentSetRot('Zed', {x = 0, y = 0, z = 0})) .. v(AgentGetQuat('Zed'))", "0 0 0 1", {}},
      // A zero axis turns nothing; a quarter turn each way comes back.
      {"list(AgentIncRot('Zed', {x = 0, y = 0, z = 0}, 45)) .. v(AgentGetQuat('Zed'))", "0 0 0 1", {}},
      {"list(AgentIncYRot('Zed', 90)) .. v(AgentGetRot('Zed'))", "0 90 0", {}},
      {"list(AgentIncYRot('Zed', -90)) .. v(AgentGetQuat('Zed'))", "0 0 0 1", {}},
      {"list(AgentIncRot('Zed', {x = 2, y = 0, z = 0}, 90)) .. v(AgentGetRot('Zed'))", "126.87 0 0", {}},
      {"list(AgentSetRot('Zed', {x = 0, y = 0, z = 0})) .. v(AgentGetRightVec('Zed'))", "-1 0 0", {}},
      {"v(AgentGetForwardVec('Zed'))", "0 0 1", {}},
      // No agent: nil from the getters, nothing from the setters, no line.
      {"list(AgentGetRot('nobody'), AgentGetQuat('nobody'), AgentGetPos('nobody'), AgentGetWorldPos(nil))",
       "nil nil nil nil",
       {}},
      {"list(AgentSetRot('nobody', {x = 1})) .. list(AgentSetPos('nobody', {x = 1})) .. list(AgentIncYRot('nobody', "
       "5))",
       "",
       {}},
      {"list(AgentGetAnglesTo('nobody', {x = 1}), AgentTurnTowards('nobody', 1, {}), "
       "AgentDistanceToAgent('Zed', 'nobody'))",
       "0 false 0",
       {}},
  });
}

// Joint names go through the skeleton joint look-up; a name it does not
// answer prints the line and each function gives its own result.
TEST_F(Bindings, AgentTransformJointNames) {
  Scene::Hooks().mFindSkeletonJoint = [](Agent&, Symbol joint) -> Node* {
    return joint == Symbol("wrist") ? Named("table")->GetNode() : nullptr;
  };
  const Lines missing{"ScriptError|Unable to find node named \"ankle\"\n"};
  Check({
      {"v(AgentGetPos('Zed', 'wrist'))", "1 2 3", {}},
      {"v(AgentGetWorldPos('Zed', 'WRIST'))", "1 2 3", {}},
      {"v(AgentGetPos('Zed', ''))", "0 0 0", {}},
      {"v(AgentGetPos('Zed', nil))", "0 0 0", {}},
      {"list(AgentSetRot('Zed', {x = 0, y = 90, z = 0}, 'wrist')) .. v(AgentGetRot('Zed', 'wrist'))", "0 90 0", {}},
      {"v(AgentGetRot('table'))", "0 90 0", {}},
      {"list(AgentSetRotFromQuat('Zed', {x = 0, y = 0, z = 0, w = 1}, 'wrist')) .. v(AgentGetQuat('table'))",
       "0 0 0 1",
       {}},
      {"v(AgentGetPos('Zed', 'ankle'))", "nil", missing},
      {"v(AgentGetWorldPos('Zed', 'ankle'))", "nil", missing},
      {"v(AgentGetRot('Zed', 'ankle'))", "0 0 0", missing},
      {"select('#', AgentGetQuat('Zed', 'ankle'))", "0", missing},
      {"list(AgentSetRot('Zed', {x = 0, y = 90, z = 0}, 'ankle')) .. v(AgentGetRot('Zed'))", "0 0 0", missing},
      {"list(AgentSetRotFromQuat('Zed', {x = 1, y = 0, z = 0, w = 0}, 'ankle')) .. v(AgentGetQuat('Zed'))", "0 0 0 1",
       missing},
      // A number is taken as its text.
      {"v(AgentGetPos('Zed', 7))", "nil", {"ScriptError|Unable to find node named \"7\"\n"}},
  });
  // Without skeletons every joint name fails.
  Scene::Hooks().mFindSkeletonJoint = nullptr;
  Check({{"v(AgentGetPos('Zed', 'wrist'))", "nil", {"ScriptError|Unable to find node named \"wrist\"\n"}}});
}

// "box" hangs below "table" (at 1, 2, 3, turned 90 degrees about Y): world
// and local values, conversions, aiming and turning.
TEST_F(Bindings, AgentWorldTransformsUnderATurnedParent) {
  plat::FakeClockSource clock;
  plat::SetClockSource(&clock);
  FrameClock::ResetForTesting();
  Check({
      {"list(AgentSetRot('table', {x = 0, y = 90, z = 0})) .. list(AgentAttach('box', 'table', false))", "", {}},
      {"v(AgentGetForwardVec('box', true))", "1 0 0", {}},
      {"v(AgentGetForwardVec('box', true, 1))", "0 0 1", {}},
      {"v(AgentGetRightVec('box', true))", "0 0 1", {}},
      // The parent turns a local x of -2 onto world z.
      {"list(AgentSetWorldPos('box', {x = 1, y = 2, z = 5})) .. v(AgentGetPos('box'))", "-2 0 0", {}},
      {"v(AgentGetWorldPos('box'))", "1 2 5", {}},
      {"list(AgentSetWorldRot('box', {x = 0, y = 0, z = 0})) .. v(AgentGetRot('box'))", "0 -90 0", {}},
      {"v(AgentGetWorldRot('box')) .. ' ' .. v(AgentGetWorldRotQuat('box'))", "0 0 0 0 0 0 1", {}},
      {"list(AgentSetWorldRotFromQuat('box', {x = 0, y = 0, z = 0, w = 1})) .. v(AgentGetRot('box'))", "0 -90 0", {}},
      {"v(AgentLocalToWorld('box', {x = 0, y = 0, z = 1}))", "1 2 6", {}},
      {"v(AgentWorldToLocal('box', {x = 1, y = 2, z = 6}))", "0 0 1", {}},
      {"v(AgentRotateToWorld('table', {x = 0, y = 0, z = 1}))", "1 0 0", {}},
      {"v(AgentRotateToLocal('table', {x = 1, y = 0, z = 0}))", "0 0 1", {}},
      {"nums(AgentDistanceToAgent('box', 'table'))", "2", {}},
      // Aiming: Zed (at the origin, unturned) straight up; from box (world
      // 1, 2, 5, unturned) ahead, to +X, and with an offset.
      {"nums(AgentGetAnglesTo('Zed', {x = 0, y = 5, z = 0}))", "0 -90", {}},
      {"nums(AgentGetAnglesTo('box', {x = 1, y = 2, z = 9}))", "0 0", {}},
      {"nums(AgentGetAnglesTo('box', {x = 3, y = 2, z = 5}))", "90 0", {}},
      {"nums(AgentGetAnglesTo('box', {x = 1, y = 2, z = 9}, {x = 0, y = 0, z = 4}))", "0 0", {}},
      // Facing its own position gives the identity; facing +X a quarter turn.
      {"list(AgentFacePos('box', {x = 1, y = 2, z = 5})) .. v(AgentGetWorldRot('box'))", "0 90 0", {}},
      {"list(AgentFacePos('box', {x = 1, y = 2, z = 9})) .. v(AgentGetWorldRot('box'))", "0 0 0", {}},
  });
  // A tenth of a second's frame: at 450 degrees a second the step is 45.
  clock.mMilliseconds += 100;
  FrameClock::Update();
  Check({
      {"AgentTurnTowards('box', 0, {x = 9, y = 2, z = 5})", "false", {}},
      {"v(AgentGetWorldRot('box'))", "0 0 0", {}},
      {"AgentTurnTowards('box', 450, {x = 9, y = 2, z = 5})", "false", {}},
      {"v(AgentGetWorldRot('box'))", "0 45 0", {}},
      {"AgentTurnTowards('box', 500, {x = 9, y = 2, z = 5})", "true", {}},
      {"v(AgentGetWorldRot('box'))", "0 90 0", {}},
      {"AgentTurnTowards('box', 10, {x = 9, y = 9, z = 5})", "true", {}},
  });
  plat::SetClockSource(nullptr);
}

// "cam" at the origin looks down +z; "box" stands 5 ahead, "table" at
// (1, 2, 3). Near clip 0.01.
TEST_F(Bindings, AgentScreenPositionsAndPlacing) {
  Check({
      {"v(AgentGetScreenPos('box'))", "0.5 0.5 5", {}},
      {"v(AgentGetSelectionScreenPos('box'))", "0.5 0.5 5", {}},
      {"v(AgentGetScreenPos('nobody'))", "nil", {}},
      {"AgentGetPixelScale('nobody')", "1", {}},
      {"nums(AgentGetPixelScale('box') / AgentGetPixelScale('table'))", "1.67", {}},
      {"nums(AgentGetPixelScale('ghost') / AgentGetPixelScale('box'))", "1", {}},
      // Without a depth the near clip point; depth 0 is the camera's place.
      {"v(AgentGetWorldPosFromScreenPos('box', {x = 0.5, y = 0.5}))", "0 0 0.01", {}},
      {"v(AgentGetWorldPosFromScreenPos('box', {x = 0.5, y = 0.5}, 0))", "0 0 0", {}},
      {"v(AgentGetWorldPosFromScreenPos('box', {x = 0.5, y = 0.5}, 7))", "0 0 7", {}},
      {"v(AgentGetWorldPosFromScreenPos('nobody', {x = 0.5, y = 0.5}, 7))", "nil", {}},
      // Too small a depth keeps the present one; a small one is the near clip.
      {"list(AgentSetWorldPosFromScreenPos('table', {x = 0.5, y = 0.5}, 0.0005)) .. v(AgentGetWorldPos('table'))",
       "0 0 3",
       {}},
      {"list(AgentSetWorldPosFromScreenPos('table', {x = 0.5, y = 0.5}, 0.005)) .. v(AgentGetWorldPos('table'))",
       "0 0 0.01",
       {}},
      {"list(AgentSetWorldPosFromScreenPos('table', {x = 0.5, y = 0.5}, 4)) .. v(AgentGetWorldPos('table'))",
       "0 0 4",
       {}},
      // Off screen to the left clamps to the window's edge.
      {"AgentGetWorldPosFromScreenPos('box', {x = -1, y = 0.5}, 4).x == "
       "AgentGetWorldPosFromScreenPos('box', {x = 0, y = 0.5}, 4).x",
       "true",
       {}},
      // A fraction far beyond the 32-bit pixel range lands on the edge too
      // (and finds nothing to pick) instead of overflowing the conversion.
      {"AgentGetWorldPosFromScreenPos('box', {x = 1e30, y = 0.5}, 4).x == "
       "AgentGetWorldPosFromScreenPos('box', {x = 1, y = 0.5}, 4).x",
       "true",
       {}},
      {"list(AgentAtScreenPos({x = -1e30, y = 1e30}))", "nil", {}},
      {"AgentIsOnScreen('box')", "true", {}},
      {"AgentIsOnScreen('behind')", "false", {}},
      {"AgentIsOnScreen('Zed')", "false", {}},
      // Picking: the hidden ghost and the trigger do not count.
      {"AgentGetName(AgentAtScreenPos({x = 0.5, y = 0.5}))", "box", {}},
      {"list(AgentAtScreenPos({x = 0.02, y = 0.02}))", "nil", {}},
      // No cursor 0: nothing under it.
      {"list(AgentAtCursorPos(), AgentIsUnderCursor('box'))", "nil false", {}},
  });
}

TEST_F(Bindings, AgentSelectionBoxes) {
  Selectable* box = Selectable::GetForAgent(Named("box"));
  ASSERT_NE(box, nullptr);
  box->mBoundingBox = BoundingBox{Vector3(-1, 0, -1), Vector3(1, 2, 1)};
  Check({
      {"v(AgentGetSelectionCenter('box'))", "0 1 0", {}},
      {"v(AgentGetSelectionCenter('box', true))", "0 1 5", {}},
      {"v(AgentGetSelectionCenter('box', true, 1))", "0 1 0", {}},
      {"v(AgentGetSelectionCenter('Zed'))", "nil", {}},
      {"v(AgentGetSelectionScreenPos('box')) == v(AgentGetScreenPos('box'))", "false", {}},
      {"v(AgentGetCorner('box', 0))", "1 2 1", {}},
      {"v(AgentGetCorner('box', 7))", "-1 0 -1", {}},
      {"v(AgentGetCorner('box', 1))", "-1 2 1", {}},
      {"v(AgentGetCorner('box', 8))", "1 2 1", {}},
      {"v(AgentGetCorner('box', 2.9))", "1 0 1", {}},
      // Only the low eight bits of the truncated number count, however large
      // (script numbers are single precision): 1e30 and 3e9 are multiples of
      // 256, so corner 0, not the 255 of a value held at the 32-bit range;
      // 2^25 + 4 is corner 4.
      {"v(AgentGetCorner('box', 1e30)) .. ' ' .. v(AgentGetCorner('box', -1))", "1 2 1 -1 0 -1", {}},
      {"v(AgentGetCorner('box', 3e9)) .. ' ' .. v(AgentGetCorner('box', 2^25 + 4))", "1 2 1 1 2 -1", {}},
      {"v(AgentGetCorner('Zed', 7)) .. ' ' .. v(AgentGetCorner('nobody', 7))", "0 0 0 0 0 0", {}},
      // ghost (at 0.5, 0, 5, half size 0.5) overlaps box; moved up it lies
      // inside.
      {"list(AgentCollide('box', 'ghost'), AgentContaining('box', 'ghost'))", "true false", {}},
      {"list(AgentSetPos('ghost', {x = 0, y = 1, z = 5})) .. list(AgentContaining('box', 'ghost'))", "true", {}},
      {"list(AgentContaining('ghost', 'box'), AgentCollide('box', 'behind'))", "false false", {}},
      {"list(AgentCollide('box', 'Zed'), AgentContaining('Zed', 'box'), AgentCollide('box', 'nobody'))",
       "false false false",
       {}},
  });
}

// Letterboxed, the cursor's window pixel at the picture's centre finds the
// agent there and places points on the ray through it: the viewport's
// origin is taken off once.
TEST_F(Bindings, AgentCursorUnderLetterbox) {
  LetterboxEnvironment letterbox;
  Camera::SetEnvironment(&letterbox);
  Cursor::CreateDefault();
  Cursor::GetCursor(0)->SetPosition(400, 300);
  Check({
      {"AgentGetName(AgentAtCursorPos())", "box", {}},
      {"list(AgentIsUnderCursor('box'), AgentIsUnderCursor('behind'), AgentIsUnderCursor('Zed'))",
       "true false false",
       {}},
      {"v(AgentGetWorldPosFromCursorPos('box'))", "0 0 5", {}},
      {"list(AgentSetWorldPosFromCursorPos('table')) .. v(AgentGetWorldPos('table'))", "0 0 3", {}},
      {"AgentGetName(AgentAtScreenPos({x = 0.5, y = 0.5}))", "box", {}},
      // The screen-position forms take fractions of the whole window.
      {"v(AgentGetWorldPosFromScreenPos('box', {x = 0.5, y = 0.5}, 5))", "0 0 5", {}},
      // Far off the screen the pixel still leaves room for the viewport's
      // origin to be taken off: the corner, and nothing to pick.
      {"v(AgentGetWorldPosFromScreenPos('box', {x = -1e30, y = -1e30}, 5)) == "
       "v(AgentGetWorldPosFromScreenPos('box', {x = 0, y = 0}, 5))",
       "true",
       {}},
      {"list(AgentAtScreenPos({x = -1e30, y = -1e30}))", "nil", {}},
  });
  Cursor::GetCursor(0)->SetPosition(400, 225);
  Check({{"list(AgentAtCursorPos(), AgentIsUnderCursor('box'))", "nil false", {}}});
  Cursor::DestroyAll();
  Camera::SetEnvironment(&mEnv);
}

// The class sets of "table": module_null.prop and a second one added.
TEST_F(Bindings, AgentPropertySets) {
  PropertySet* scene = Named("table")->GetFirstRuntimePropsParent().GetObject();
  ASSERT_NE(scene, nullptr);
  scene->AddParent(Set("zeta_class.prop"), false);
  const int top = lua_gettop(L);
  ASSERT_EQ(luaL_loadstring(L, "return AgentGetClassProperties('table')"), 0);
  ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0);
  Lines classes;
  for (int i = top + 1; i <= lua_gettop(L); ++i)
    classes.push_back(ScriptManager::GetHandle<PropertySet>(L, i).GetObjectName().c_str());
  lua_settop(L, top);
  EXPECT_EQ(classes, (Lines{"zeta_class.prop", "module_null.prop"}));

  // Keys the class gives, one copied in and removed again.
  PropertySet* cls = Set("module_null.prop").GetObject();
  const String classLabel("class"), importedLabel("imported");
  cls->SetKeyValue(Symbol("Label"), &classLabel, true);
  Set("import_src.prop").GetObject()->SetKeyValue(Symbol("Label"), &importedLabel, true);
  Map<Symbol, Symbol> lighting;
  for (const char* name : {"a", "b", "c"}) lighting[Symbol(name)] = Symbol("day");
  cls->SetKeyValue(Symbol("Render Lighting Groups"), &lighting, true);
  const Lines notParent{"ScriptError|From property set is not a parent of source property set.\n"};
  Check({
      {"AgentGetProperties('table') ~= nil and AgentGetSceneProperties('table') ~= nil", "true", {}},
      {"list(AgentGetProperties('nobody'), AgentGetSceneProperties('nobody'), AgentGetClassProperties('nobody'))",
       "nil nil nil",
       {}},
      {"AgentGetProperty('table', 'Label')", "class", {}},
      {"list(AgentGetProperty('table', 'Nothing', false))", "nil", {}},
      {"list(AgentHasProperty('table', 'Label'), AgentHasProperty('table', 'Nothing'), "
       "AgentHasProperty('nobody', 'Label'))",
       "true false false",
       {}},
      {"list(AgentImportPropertyKeyValues('table', 'import_src')) .. AgentGetProperty('table', 'Label')",
       "imported",
       {}},
      {"AgentGetProperty('Zed', 'Label')", "class", {}},
      {"list(AgentRemovePropertyKeyValues('table', 'import_src', 'zeta_class', 4)) .. "
       "AgentGetProperty('table', 'Label')",
       "class",
       {}},
      {"list(AgentImportPropertyKeyValues('table', 'import_src', 'zeta_class')) .. "
       "AgentGetProperty('table', 'Label')",
       "class", notParent},
      {"list(AgentImportPropertyKeyValues('table', AgentGetProperties('table')))",
       "",
       {"ScriptError|Source and destination properties are the same!\n"}},
      {"list(AgentIsParentProperty('box', 'module_selectable'), AgentIsParentProperty('box', 'module_camera'), "
       "AgentIsParentProperty('nobody', 'module_selectable'), AgentIsParentProperty('box', AgentGetProperties('box')))",
       "true false false true",
       {}},
      {"list(AgentSetSelectable('box', false)) .. list(AgentGetProperty('box', 'Game Selectable'))", "false", {}},
      {"list(AgentSetSceneProperty('table', 'Label', 'scene')) .. AgentGetProperty('table', 'Label')", "scene", {}},
      {"list(AgentSetProperty('table', 'Label', 'own')) .. AgentGetProperty('table', 'Label')", "own", {}},
      {"list(AgentImportAgentPropertyKeyValues('Zed', 'table', AgentGetProperties('table')))", "", {}},
      {"list(AgentSetLightingForAllTextures('table', 'night'), AgentHasAlphaBlendedTexture('table'))", "nil false", {}},
  });
  // Setting a key nobody has prints the setter's line and stores nothing.
  EXPECT_EQ(Eval("list(AgentSetProperty('table', 'Nothing', 5)) .. list(AgentHasProperty('table', 'Nothing'))"),
            "false");
  ASSERT_EQ(mLines.size(), 1u);
  EXPECT_NE(mLines[0].find("not found in property set"), std::string::npos);

  Map<Symbol, Symbol> stored;
  ASSERT_TRUE(Named("table")->GetAgentProps().GetObject()->GetKeyValue(Symbol("Render Lighting Groups"), stored, 0) ||
              Named("table")->GetRuntimeProps().GetObject()->GetKeyValue(Symbol("Render Lighting Groups"), stored, 0));
  EXPECT_EQ(stored.size(), 3u);
  for (const auto& entry : stored) EXPECT_EQ(entry.second, Symbol("night"));
  Map<Symbol, Symbol> inherited;
  ASSERT_TRUE(cls->GetKeyValue(Symbol("Render Lighting Groups"), inherited, 0));
  EXPECT_EQ(inherited.begin()->second, Symbol("day"));
  // Zed's copy of table's set carries the label.
  EXPECT_EQ(Eval("AgentGetProperty('Zed', 'Label')"), "own");

  // The mesh and skeleton slots.
  Lines calls;
  SceneHooks& hooks = Scene::Hooks();
  hooks.mPrepareMeshObject = [&](Agent& a) { calls.push_back("prepare " + std::string(a.GetName().c_str())); };
  hooks.mResetSkeletonHomogenousInfo = [&](Agent& a, const Handle<Skeleton>&) {
    calls.push_back("reset " + std::string(a.GetName().c_str()));
  };
  hooks.mRebuildMeshData = [&](Agent& a) { calls.push_back("rebuild " + std::string(a.GetName().c_str())); };
  hooks.mHasAlphaBlendedTexture = [](Agent& a) { return a.GetName() == "box"; };
  EXPECT_EQ(Eval("list(AgentHasAlphaBlendedTexture('box'), AgentHasAlphaBlendedTexture('table'), "
                 "AgentHasAlphaBlendedTexture('nobody'))"),
            "true false false");
  EXPECT_EQ(Eval("list(AgentPreLoad('box'), AgentPreLoad('nobody'), AgentResetSkeletonHomogenousInfo('box', 'none'))"),
            "nil nil");
  EXPECT_EQ(calls, (Lines{"prepare box"}));
  // The skeleton argument is read whether or not the agent exists, so its
  // reader reports a value that is no resource either way.
  EXPECT_EQ(Eval("list(AgentResetSkeletonHomogenousInfo('nobody', true))"), "");
  EXPECT_EQ(mLines, (Lines{"ScriptError|: Parameter at index 2 is not a valid Z7 object! (no table)\n"}));
  EXPECT_EQ(calls, (Lines{"prepare box"}));
  hooks.mPrepareMeshObject = nullptr;
  hooks.mResetSkeletonHomogenousInfo = nullptr;
  hooks.mRebuildMeshData = nullptr;
  hooks.mHasAlphaBlendedTexture = nullptr;
}

} // namespace
