// ".scene" files: the engine against the independent writer and reader in
// Engine/Tests/oracles/scene_stream.py, and what writing does with the
// links to referenced scenes.
#include "SceneTestKit.h"
#include "meta/MetaStream.h"
#include "resource/HandleObjectInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using scenetest::SceneFileTest;
using testsupport::RunPython;

struct SceneFixture {
  std::string mBytes;
  std::vector<std::string> mInfos;
  size_t mCountAt = 0; // the agent count's offset in mBytes
};

std::map<std::string, SceneFixture> LoadSceneFixtures() {
  auto py = RunPython({"Engine/Tests/oracles/scene_stream.py", "write-all"});
  EXPECT_EQ(py.exitCode, 0);
  std::map<std::string, SceneFixture> out;
  std::istringstream lines(py.out);
  std::string kind, name, value;
  while (lines >> kind >> name >> value) {
    if (kind == "FIXTURE") out[name].mBytes = metatest::FromHex(value);
    if (kind == "COUNTAT") out[name].mCountAt = std::stoul(value);
    if (kind == "INFOS" && value != "-") {
      std::istringstream names(value);
      for (std::string info; std::getline(names, info, ',');) out[name].mInfos.push_back(info);
    }
  }
  return out;
}

std::vector<std::string> InfoNames(const Scene& scene) {
  std::vector<std::string> out;
  for (Scene::AgentInfo* info = scene.GetAgentList().GetHead(); info;
       info = LinkedList<Scene::AgentInfo, 0>::Next(info))
    out.push_back(info->mAgentName.c_str());
  return out;
}

using testsupport::Hex;

class SceneFiles : public SceneFileTest {};

TEST_F(SceneFiles, TheEngineReadsTheOracleAndTheOracleReadsTheEngine) {
  std::map<std::string, SceneFixture> fixtures = LoadSceneFixtures();
  ASSERT_EQ(fixtures.size(), 2u);
  std::string written;
  for (auto& [name, fixture] : fixtures) {
    SCOPED_TRACE(name);
    WriteFile(name + ".scene", fixture.mBytes);
    Handle<Scene> handle(String((name + ".scene").c_str()));
    Scene* scene = handle.GetObject();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->mpHandleInfo, handle.GetHandleObjectInfo());
    // The transient info is gone; duplicates stay in list order.
    EXPECT_EQ(InfoNames(*scene), fixture.mInfos);
    for (Scene::AgentInfo* info = scene->GetAgentList().GetHead(); info;
         info = LinkedList<Scene::AgentInfo, 0>::Next(info))
      EXPECT_EQ(info->mNameSymbol, Symbol(info->mAgentName));
    written += name + " " + Hex(WriteRootToBytes(scene, GetMetaClassDescription<Scene>())) + "\n";
  }

  // The room, field by field where the engine acts on it.
  Scene* room = Handle<Scene>(String("room.scene")).GetObject();
  EXPECT_EQ(std::string(room->GetName().c_str()), "Room.scene");
  EXPECT_TRUE(room->IsHidden());
  ASSERT_EQ(room->mReferencedScenes.mSize, 2);
  EXPECT_EQ(std::string(room->mReferencedScenes[1].GetObjectName().c_str()), "garden.scene");
  EXPECT_EQ(room->mFXColor, Color(1.0f, 0.0f, 0.0f, 0.5f));
  EXPECT_EQ(room->mFXLevelsIntensity, 1.5f);
  // A name in other letter case finds the first of the duplicates.
  Scene::AgentInfo* door = room->FindAgentInfo(Symbol("dOOr"));
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(std::string(door->mAgentName.c_str()), "Door");
  Vector3 start;
  EXPECT_TRUE(door->mAgentSceneProps.GetKeyValue<Vector3>(kSceneStartPositionKey, start, 0));
  EXPECT_EQ(start, Vector3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(room->FindAgentInfo(Symbol("ghost")), nullptr);
  // The kept lamp is indexed although a dropped transient info of its name
  // came first.
  Scene::AgentInfo* lamp = room->FindAgentInfo(Symbol("Lamp"));
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(std::string(lamp->mAgentName.c_str()), "lamp");
  // The scene's own operations.
  MetaClassDescription* type = GetMetaClassDescription<Scene>();
  String text;
  PerformMetaOperation(room, type, nullptr, eMetaOperation_GetObjectName, &text);
  EXPECT_EQ(std::string(text.c_str()), "Scene: Room.scene");
  float length = 0.0f;
  PerformMetaOperation(room, type, nullptr, eMetaOperation_GetLength, &length);
  EXPECT_EQ(length, 1.0f);
  Scene unnamed;
  PerformMetaOperation(&unnamed, type, nullptr, eMetaOperation_GetObjectName, &text);
  EXPECT_EQ(std::string(text.c_str()), "Scene: ");

  auto check = RunPython({"Engine/Tests/oracles/scene_stream.py", "check-all"}, {}, written);
  EXPECT_EQ(check.out, "empty ok\nroom ok\n");
}

// An agent info takes at least 8 bytes (its two block sizes): a stored
// count up to the bytes left over 8 goes on to the infos (and fails there
// when they are not all present); one more is refused at once, with the
// scene's own line.
TEST_F(SceneFiles, AnAgentCountPastTheBytesLeftIsRefusedWithItsLine) {
  const SceneFixture room = LoadSceneFixtures()["room"];
  ASSERT_GT(room.mCountAt, 0u);
  const uint32_t limit = uint32_t((room.mBytes.size() - room.mCountAt - 4) / 8);
  const struct {
    uint32_t count;
    bool loads, refusalLine;
  } rows[] = {{6, true, false}, {7, false, false}, {limit, false, false}, {limit + 1, false, true}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.count);
    std::string bytes = room.mBytes;
    std::memcpy(&bytes[room.mCountAt], &row.count, 4);
    const std::string name = "count" + std::to_string(n++) + ".scene";
    WriteFile(name, bytes);
    TakeLines();
    Handle<Scene> handle(String(name.c_str()));
    EXPECT_EQ(handle.GetObject() != nullptr, row.loads);
    const std::vector<std::string> lines = TakeLines();
    const std::string refusal = "Warning, scene \"" + name + "\" refused: more agents than the bytes left\n";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), refusal), row.refusalLine ? 1 : 0);
  }
}

TEST_F(SceneFiles, WritingLeavesTheLinksToReferencedScenesOutAndRestoresThem) {
  // The hall holds the door's values; the room references the hall, so
  // its door agent inherits them through its own info.
  auto* hall = new Scene();
  hall->SetName("hall.scene");
  mCache.AddCachedObject("hall.scene", hall);
  Scene::AgentInfo* hallDoor = hall->AddAgentInfoDefault("door", Handle<PropertySet>());
  const bool open = true;
  hallDoor->mAgentSceneProps.SetKeyValue<bool>(Symbol("Door Open"), &open, true);
  auto* room = new Scene();
  room->SetName("room.scene");
  mCache.AddCachedObject("room.scene", room);
  room->AddAgentInfoDefault("table", Handle<PropertySet>());

  const std::string before = WriteRootToBytes(room, GetMetaClassDescription<Scene>());
  ASSERT_TRUE(room->AddReferencedScene(Handle<Scene>(String("hall.scene"))));
  Scene::AgentInfo* door = room->FindAgentInfo(Symbol("door"));
  ASSERT_TRUE(door && door->mpAgent);
  EXPECT_EQ(door->GetOriginScene(), hall);
  EXPECT_TRUE(door->mpAgent->mbReferenced);
  const HandleBase hallProps = hallDoor->mAgentSceneProps.GetHandleToSelf();
  ASSERT_TRUE(door->mAgentSceneProps.HasParent(hallProps, false));
  bool seen = false;
  EXPECT_TRUE(door->mpAgent->GetAgentProps().GetObject()->GetKeyValue<bool>(Symbol("Door Open"), seen, 1));
  EXPECT_TRUE(seen);

  const std::string with = WriteRootToBytes(room, GetMetaClassDescription<Scene>());
  EXPECT_TRUE(door->mAgentSceneProps.HasParent(hallProps, false));
  door->DetachOriginProps();
  EXPECT_FALSE(door->mAgentSceneProps.HasParent(hallProps, false));
  EXPECT_EQ(Hex(WriteRootToBytes(room, GetMetaClassDescription<Scene>())), Hex(with));
  door->AttachOriginProps();
  EXPECT_NE(with, before);
  scenetest::DeleteAgents(*room);
}

// The sample game's scene, as the build staged it with scenetool.
class SampleScene : public SceneFileTest {
protected:
  std::string DataFolder() override { return SAMPLE_DATA_DIR; }
};

std::string Bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  char text[16];
  std::snprintf(text, sizeof text, "%08x", bits);
  return text;
}

TEST_F(SampleScene, LoadsThroughTheCacheWithoutItsTransientAgentAsTheOracleReadsIt) {
  Handle<Scene> handle(String("Sample.scene"));
  Scene* scene = handle.GetObject();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(InfoNames(*scene), (std::vector<std::string>{"Sample.scene", "table", "lamp", "cam_main", "goal", "ball",
                                                         "cam_nav", "robot", "screen", "caption"}));
  std::string engine = std::string("SCENE ") + scene->GetName().c_str() + " " + (scene->IsHidden() ? "1" : "0") + "\n";
  for (Scene::AgentInfo* info = scene->GetAgentList().GetHead(); info;
       info = LinkedList<Scene::AgentInfo, 0>::Next(info)) {
    Vector3 start;
    EXPECT_TRUE(info->mAgentSceneProps.GetKeyValue<Vector3>(kSceneStartPositionKey, start, 0));
    std::string parents;
    for (const Handle<PropertySet>& parent : info->mAgentSceneProps.mParentList)
      parents += (parents.empty() ? "" : ",") + std::string(parent.GetObjectName().c_str());
    engine += std::string("AGENT ") + info->mAgentName.c_str() + " " + Bits(start.x) + " " + Bits(start.y) + " " +
              Bits(start.z) + " " + (parents.empty() ? "-" : parents) + "\n";
  }
  auto oracle =
      RunPython({"Engine/Tests/oracles/scene_stream.py", "summary", std::string(SAMPLE_DATA_DIR) + "/Sample.scene"});
  EXPECT_EQ(oracle.exitCode, 0);
  EXPECT_EQ(engine, oracle.out);

  // The table's template, staged beside the scene, lends its values
  // through the info's scene properties; the lamp names the table.
  Scene::AgentInfo* table = scene->FindAgentInfo(Symbol("TABLE"));
  ASSERT_NE(table, nullptr);
  String label;
  EXPECT_TRUE(table->mAgentSceneProps.GetKeyValue<String>(Symbol("Prop Label"), label, 1));
  EXPECT_EQ(std::string(label.c_str()), "Sample table");
  Scene::AgentInfo* lamp = scene->FindAgentInfo(Symbol("lamp"));
  ASSERT_NE(lamp, nullptr);
  String attachAgent;
  Symbol attachNode;
  EXPECT_TRUE(lamp->mAgentSceneProps.GetKeyValue<String>(kSceneAttachAgentKey, attachAgent, 0));
  EXPECT_TRUE(lamp->mAgentSceneProps.GetKeyValue<Symbol>(kSceneAttachNodeKey, attachNode, 0));
  EXPECT_EQ(std::string(attachAgent.c_str()), "table");
  EXPECT_EQ(attachNode, Symbol("table"));
}

} // namespace
