// Save games: agent placement, the save file and its image trailer, the
// restore, failures that must keep the old file, the refusals of a hostile
// save and a broken one.
#include "../resource/FileTestSupport.h"
#include "PresentedDevice.h"
#include "app/GameEngine.h"
#include "app/savegame/SaveGame.h"
#include "core/PlatformHooks.h"
#include "meta/MetaStream.h"
#include "render/device/Z7Texture.h"
#include "resource/HandleObjectInfo.h"
#include "resource/io/Blowfish.h"
#include "resource/io/DiskPath.h"
#include "scene/SceneTestKit.h"
#include "script/ScriptManager.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using scenetest::DeleteAgents;

class SaveGameTest : public scenetest::SceneFileTest {
protected:
  void SetUp() override {
    SceneFileTest::SetUp();
    mFileSys.SetDirectory(FileSysBase::eUserDirectory, mpFolder);
    SaveGame::GetCurrent() = SaveGame();
    SaveGame::GetFaults() = SaveGame::Faults();
    SaveGame::RequestRestore("");
    ScriptManager::SetCurrentScriptName("game.lua");
    ASSERT_TRUE(savetest::StartPresentedDevice()); // the save image comes from it
  }
  void TearDown() override {
    savetest::StopDevice();
    SaveGame::GetCurrent() = SaveGame();
    SaveGame::GetFaults() = SaveGame::Faults();
    ScriptManager::SetCurrentScriptName("");
    ScriptManager::SetBootScript("", false);
    SceneFileTest::TearDown();
  }
  Scene* MakeScene(const char* name) {
    auto* scene = new Scene();
    scene->SetName(name);
    mCache.AddCachedObject(name, scene);
    return scene;
  }
  static Ptr<Agent> Create(Scene* scene, const char* name, bool transient = false) {
    return scene->CreateAgent(name, Handle<PropertySet>(), Vector3(), Quaternion(), transient);
  }
  PropertySet* Runtime(const char* name) { return PropertySet::FindOrCreate(name).GetObject(); }
  static int IntKey(PropertySet* set, const char* key) {
    int value = -1;
    set->GetKeyValue<int>(Symbol(key), value, 0);
    return value;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(mTemp.Path() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Restore(const char* name) {
    SaveGame::RequestRestore(name);
    return SaveGame::ProcessPendingRestore();
  }
};

// ------------------------------------------------------------ placement

TEST_F(SaveGameTest, PlacementAttachesToABoneLeavesAMissingParentAloneAndDetachesForAMissingNode) {
  struct Case {
    const char* parentAgent;
    const char* parentNode;
    const char* expectParent; // "hand", "table", "keep" (the old parent) or "" (none)
  };
  const Case cases[] = {
      {"table", "hand", "hand"}, {"table", "", "table"}, {"ghost", "hand", "keep"}, {"table", "nowhere", ""}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parentAgent) + "/" + c.parentNode);
    Scene* scene = MakeScene(("Room" + std::to_string(round++) + ".scene").c_str());
    Ptr<Agent> table = Create(scene, "table");
    Ptr<Agent> lamp = Create(scene, "lamp");
    Ptr<Agent> hero = Create(scene, "hero");
    Ptr<Node> hand = Node::Create();
    hand->mName = Symbol("hand");
    hand->AttachTo(table->GetNode(), false);
    hero->GetNode()->AttachTo(lamp->GetNode(), false);

    SaveGame::AgentInfo record;
    record.mAgentName = "hero";
    record.mPosition = Vector3(1, 2, 3);
    record.mQuaternion = Quaternion(0, 0, 1, 0);
    record.mbAttached = true;
    record.mAttachedToAgent = c.parentAgent;
    record.mAttachedToNode = *c.parentNode ? Symbol(c.parentNode) : Symbol();
    SaveGame::AgentInfo later;
    later.mAgentName = "visitor"; // appears in a later frame
    SaveGame::GetCurrent().mAgentInfo.Append(record);
    SaveGame::GetCurrent().mAgentInfo.Append(later);
    SaveGame::ApplyAgentInfo();

    Node* node = hero->GetNode();
    EXPECT_EQ(node->mLocalPos.y, 2.0f);
    EXPECT_EQ(node->mLocalQuat.z, 1.0f);
    const std::string expect = c.expectParent;
    Node* wanted = expect == "hand"    ? hand.Get()
                   : expect == "table" ? table->GetNode()
                   : expect == "keep"  ? lamp->GetNode()
                                       : nullptr;
    EXPECT_EQ(node->GetParent(), wanted);
    EXPECT_TRUE(SaveGame::GetCurrent().mAgentInfo[0].mbApplied);
    EXPECT_FALSE(SaveGame::GetCurrent().mAgentInfo[1].mbApplied);

    SaveGame::GetCurrent() = SaveGame();
    hand->Detach(false);
    hand = Ptr<Node>();
    DeleteAgents(*scene);
  }
}

// ---------------------------------------------------------- save and restore

TEST_F(SaveGameTest, ARestoreBringsBackTheRecordAndExactlyTheStoredKeys) {
  Scene* scene = MakeScene("Room.scene");
  Ptr<Agent> table = Create(scene, "table");
  Ptr<Agent> hero = Create(scene, "hero");
  Ptr<Agent> ghost = Create(scene, "ghost", true); // transient: left out
  hero->GetNode()->SetLocalPosition(Vector3(4, 5, 6));
  hero->GetNode()->AttachTo(table->GetNode(), false);
  const int one = 1, two = 2, three = 3;
  Runtime("runtime_a.prop")->SetKeyValue<int>(Symbol("a"), &one, true);
  Runtime("runtime_b.prop")->SetKeyValue<int>(Symbol("b"), &two, true);
  Runtime("runtime_empty.prop");

  ASSERT_TRUE(SaveGame::Save("saves\\first", false));
  EXPECT_FALSE(ReadFile("first.save").empty());
  EXPECT_TRUE(ghost->GetRuntimeProps().GetObject()->mPropertyFlags.mFlags & kPropUnsavedRuntime);

  Runtime("runtime_a.prop")->SetKeyValue<int>(Symbol("a"), &three, true);
  Runtime("runtime_a.prop")->SetKeyValue<int>(Symbol("extra"), &three, true);
  DeleteAgents(*scene);

  ASSERT_TRUE(Restore("first.save"));
  EXPECT_EQ(IntKey(Runtime("runtime_a.prop"), "a"), 1);
  EXPECT_EQ(IntKey(Runtime("runtime_a.prop"), "extra"), -1);
  EXPECT_EQ(IntKey(Runtime("runtime_b.prop"), "b"), 2);
  const SaveGame& save = SaveGame::GetCurrent();
  EXPECT_EQ(std::string(save.mLuaDoFile.c_str()), "game.lua");
  EXPECT_EQ(std::string(ScriptManager::GetBootScript().c_str()), "game.lua");
  EXPECT_EQ(save.mRuntimePropNames.count("runtime_a.prop"), 1u);
  EXPECT_EQ(save.mRuntimePropNames.count("runtime_empty.prop"), 0u);
  bool sawHero = false;
  for (int32_t i = 0; i < save.mAgentInfo.mSize; ++i) {
    const SaveGame::AgentInfo& r = save.mAgentInfo[i];
    EXPECT_NE(std::string(r.mAgentName.c_str()), "ghost");
    if (r.mAgentName == String("hero")) {
      sawHero = true;
      EXPECT_EQ(r.mPosition.z, 6.0f);
      EXPECT_TRUE(r.mbAttached);
      EXPECT_EQ(std::string(r.mAttachedToAgent.c_str()), "table");
      EXPECT_TRUE(r.mAttachedToNode.IsEmpty());
    }
  }
  EXPECT_TRUE(sawHero);
}

TEST_F(SaveGameTest, AnImageSaveEndsWithItsOffsetAndMagicAndReadsBack) {
  SaveGame::CacheImage();
  const int one = 1;
  Runtime("runtime_a.prop")->SetKeyValue<int>(Symbol("a"), &one, true);
  ASSERT_TRUE(SaveGame::Save("pic", true));
  const std::string bytes = ReadFile("pic.save");
  ASSERT_GT(bytes.size(), 8u);
  const auto* tail = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 8);
  EXPECT_EQ(tail[4], 0x45);
  EXPECT_EQ(tail[5], 0x56);
  EXPECT_EQ(tail[6], 0x41);
  EXPECT_EQ(tail[7], 0x53);
  const uint32_t offset = tail[0] | tail[1] << 8 | tail[2] << 16 | uint32_t(tail[3]) << 24;
  ASSERT_LT(offset, bytes.size() - 8);
  EXPECT_EQ(bytes.substr(offset, 4), bytes.substr(0, 4)); // a second meta stream starts there

  Handle<Z7Texture> image = SaveGame::LoadImage(String((mTemp.Path() + "/pic").c_str()));
  ASSERT_TRUE(image.GetObject());
  // The image is the cached capture, 256 x 256 X8R8G8B8, texel for texel.
  Z7Texture* loaded = image.GetObject();
  Z7Texture* cached = static_cast<Z7Texture*>(mCache.FindCachedObject(String("SaveLoadImage.d3dtx"))->GetObject());
  ASSERT_TRUE(loaded->mpD3DTexture && cached->mpD3DTexture);
  EXPECT_EQ(loaded->mWidth, 256u);
  EXPECT_EQ(loaded->mD3DFormat, int32_t(plat::d3d9::D3DFMT_X8R8G8B8));
  EXPECT_EQ(loaded->mpD3DTexture->Level(0)->Bits(), cached->mpD3DTexture->Level(0)->Bits());

  // Without an image there is no trailer; an offset past the end is refused.
  ASSERT_TRUE(SaveGame::Save("plain", false));
  EXPECT_FALSE(SaveGame::LoadImage(String((mTemp.Path() + "/plain").c_str())).GetObject());
  std::string bent = bytes;
  bent[bytes.size() - 5] = char(0x7F);
  WriteFile("bent.save", bent);
  EXPECT_FALSE(SaveGame::LoadImage(String((mTemp.Path() + "/bent").c_str())).GetObject());
}

// The first part against an independent reader of the stream and of the
// property-set bodies (Engine/Tests/oracles/save_stream.py).
TEST_F(SaveGameTest, TheFirstPartReadsWithTheIndependentReader) {
  Scene* scene = MakeScene("Room.scene");
  Ptr<Agent> table = Create(scene, "table");
  Ptr<Agent> hero = Create(scene, "hero");
  Ptr<Node> hand = Node::Create();
  hand->mName = Symbol("hand");
  hand->SetAgent(table.Get()); // a bone of the table's
  hand->AttachTo(table->GetNode(), false);
  hero->GetNode()->SetLocalPosition(Vector3(4, 5, 6));
  hero->GetNode()->AttachTo(hand.Get(), false);
  const int seven = 7;
  const float half = 0.5f;
  const String text("abc");
  Runtime("runtime_b.prop")->SetKeyValue<String>(Symbol("s"), &text, true);
  Runtime("runtime_a.prop")->SetKeyValue<int>(Symbol("i"), &seven, true);
  Runtime("runtime_a.prop")->SetKeyValue<float>(Symbol("f"), &half, true);
  // Parents are left out of the stored set.
  Runtime("runtime_b.prop")->AddParent(PropertySet::FindOrCreate("runtime_parent.prop"), false);
  SaveGame::CacheImage();
  ASSERT_TRUE(SaveGame::Save("oracle", true));

  auto py = testsupport::RunPython({"Engine/Tests/oracles/save_stream.py", mTemp.Path() + "/oracle.save"});
  ASSERT_EQ(py.exitCode, 0) << py.out;
  std::vector<std::string> lines;
  std::istringstream out(py.out);
  for (std::string line; std::getline(out, line);)
    if (line.rfind("AGENT", 0) != 0 || line.rfind("AGENT hero ", 0) == 0) lines.push_back(line); // table's is plain
  auto hex = [](const char* key) {
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(Symbol(key).GetCRC()));
    return std::string(text);
  };
  const std::string trailer = ReadFile("oracle.save").substr(ReadFile("oracle.save").size() - 8, 4);
  const uint32_t part1 =
      uint8_t(trailer[0]) | uint8_t(trailer[1]) << 8 | uint8_t(trailer[2]) << 16 | uint32_t(uint8_t(trailer[3])) << 24;
  // The keys of a set come in ascending hash order.
  std::string keyF = "KEY runtime_a.prop " + hex("f") + " float 3f000000";
  std::string keyI = "KEY runtime_a.prop " + hex("i") + " int 7";
  if (Symbol("i").GetCRC() < Symbol("f").GetCRC()) std::swap(keyF, keyI);
  const std::vector<std::string> expected = {
      "SCRIPT game.lua",
      "AGENT hero 4 5 6 0 0 0 1 1 table " + hex("hand"),
      "RUNTIME runtime_a.prop",
      "RUNTIME runtime_b.prop",
      "PARENTS runtime_a.prop 0",
      keyF,
      keyI,
      "PARENTS runtime_b.prop 0",
      "KEY runtime_b.prop " + hex("s") + " String 616263",
      "RESERVED 255",
      "IMAGE " + std::to_string(part1),
  };
  EXPECT_EQ(lines, expected) << py.out;
  EXPECT_EQ(PropertySet::FindOrCreate("runtime_b.prop").GetObject()->mParentList.size(), 1u); // given back

  hero->GetNode()->Detach(false);
  hand->Detach(false);
  hand = Ptr<Node>();
  DeleteAgents(*scene);
}

TEST_F(SaveGameTest, AFailedSaveKeepsTheOldFileAndClosesItsBrackets) {
  const int one = 1;
  Runtime("runtime_a.prop")->SetKeyValue<int>(Symbol("a"), &one, true);
  SaveGame::CacheImage();
  ASSERT_TRUE(SaveGame::Save("slot", true));
  const std::string before = ReadFile("slot.save");
  const int32_t exits = GameEngine::GetHardwareExitReset()->GetEnableCount();
  Runtime("runtime_a.prop")->SetKeyValue<int>(Symbol("b"), &one, true);
  for (int fault = 0; fault < 3; ++fault) {
    SCOPED_TRACE(fault);
    SaveGame::Faults& f = SaveGame::GetFaults();
    f = SaveGame::Faults();
    (fault == 0 ? f.mFailStream : fault == 1 ? f.mFailImage : f.mFailReplace) = true;
    EXPECT_FALSE(SaveGame::Save("slot", true));
    EXPECT_EQ(ReadFile("slot.save"), before);
    EXPECT_EQ(GetStorageInUseCount(), 0);
    EXPECT_EQ(GameEngine::GetHardwareExitReset()->GetEnableCount(), exits);
  }
}

// A documents folder that takes no new file (read-only here, as a full one
// would): the save fails, keeps the old file and names the file in the line
// of its meta stream.
TEST_F(SaveGameTest, ASaveTheFolderCannotTakeSaysSo) {
  ASSERT_TRUE(SaveGame::Save("slot", false));
  const std::string before = ReadFile("slot.save");
  ASSERT_EQ(chmod(mTemp.Path().c_str(), 0555), 0);
  {
    filetest::NoPermissionOverride restricted;
    for (const char* name : {"slot", "other"}) {
      SCOPED_TRACE(name);
      mConsole.Clear();
      EXPECT_FALSE(SaveGame::Save(name, false));
      std::vector<std::string> lines;
      for (const auto& line : mConsole.Lines()) lines.push_back(line.channel + "|" + line.text);
      EXPECT_EQ(lines, std::vector<std::string>{"FileSystem|MetaStream::Close: Unable to open for writing \"" +
                                                std::string(name) + ".save\".\n"});
    }
  }
  ASSERT_EQ(chmod(mTemp.Path().c_str(), 0755), 0);
  EXPECT_EQ(ReadFile("slot.save"), before);
}

// ------------------------------------------------------------ hostile saves

TEST_F(SaveGameTest, ARestoreRefusesWhatASaveMayNotChange) {
  struct Case {
    const char* script;
    bool ok;
  };
  const Case scripts[] = {{"game.lua", true},
                          {"\\abs\\game.lua", false},
                          {"/abs/game.lua", false},
                          {"C:game.lua", false},
                          {"scripts\\..\\..\\game.lua", false}};
  for (const Case& c : scripts) {
    SCOPED_TRACE(c.script);
    const int one = 1, nine = 9;
    ScriptManager::SetCurrentScriptName(c.script);
    Runtime("runtime_a.prop")->SetKeyValue<int>(Symbol("a"), &one, true);
    ASSERT_TRUE(SaveGame::Save("hostile", false));
    Runtime("runtime_a.prop")->SetKeyValue<int>(Symbol("a"), &nine, true);
    ScriptManager::SetBootScript("", false);
    EXPECT_EQ(Restore("hostile.save"), c.ok);
    EXPECT_EQ(std::string(ScriptManager::GetBootScript().c_str()), c.ok ? c.script : "");
    // A refused save is torn down but applies nothing: the set was flushed
    // and comes back empty.
    EXPECT_EQ(IntKey(Runtime("runtime_a.prop"), "a"), c.ok ? 1 : -1);
  }

  // Sets a save may not write: the preferences and a shipped set; a good
  // set after them still restores.
  ScriptManager::SetCurrentScriptName("game.lua");
  WriteFile("shipped.prop", "");
  const int one = 1;
  for (const char* name : {"prefs.prop", "shipped.prop", "runtime_z.prop"})
    Runtime(name)->SetKeyValue<int>(Symbol("a"), &one, true);
  TakeLines();
  ASSERT_TRUE(SaveGame::Save("sets", false));
  ASSERT_TRUE(Restore("sets.save"));
  EXPECT_EQ(IntKey(Runtime("runtime_z.prop"), "a"), 1);
  EXPECT_FALSE(mCache.FindCachedObject("prefs.prop")->IsLoaded());
  auto lines = TakeLines();
  int refused = 0;
  for (const std::string& line : lines) refused += line.find("not restored") != std::string::npos;
  EXPECT_EQ(refused, 2);
}

// A damaged save restores nothing, and one line says which save and why
// (the game is torn down by then: nothing else would tell the player), at
// every attempt, whether the save is asked for by its name or by a path. A
// save that stores a type in another layout is not silently dropped after
// the "Need to remap" line either.
TEST_F(SaveGameTest, ADamagedSaveRestoresNothingAndSaysWhy) {
  const int one = 1, nine = 9;
  Runtime("runtime_a.prop")->SetKeyValue<int>(Symbol("a"), &one, true);
  // Enough keys that the sets take several of the scrambled blocks: a cut
  // at a block's end leaves whole blocks that read as they were written.
  for (int k = 0; k < 200; ++k)
    Runtime("runtime_b.prop")->SetKeyValue<int>(Symbol(("b" + std::to_string(k)).c_str()), &one, true);
  ASSERT_TRUE(SaveGame::Save("whole", false));
  const std::string bytes = ReadFile("whole.save");
  ASSERT_GT(bytes.size(), 4u + 256 * 4);
  auto flipped = [&](size_t at) {
    std::string copy = bytes;
    copy[at] = char(copy[at] ^ 0x10);
    return copy;
  };
  // Every version CRC of the header's first block changed: its blocks
  // deciphered and enciphered again (docs/FORMATS.md).
  auto otherLayouts = [&] {
    std::string copy = bytes;
    Blowfish cipher;
    cipher.Initialize();
    char* block = copy.data() + 4;
    MetaStream::UnscrambleBlock(cipher, block, 256, 0);
    uint32_t count = 0;
    std::memcpy(&count, block, 4);
    for (uint32_t i = 0; i < count && 4 + 12 * i + 12 <= 256; ++i) block[4 + 12 * i + 8] ^= 0x01;
    MetaStream::ScrambleBlock(cipher, block, 256, 0);
    return copy;
  };
  struct Case {
    const char* what;
    std::string file;
    const char* reason; // null: any
    bool remap;         // a "Need to remap" line comes first
  } cases[] = {
      {"cut in its sets", bytes.substr(0, bytes.size() - 255 - 20), nullptr, false},
      {"cut at a block's end in its sets", bytes.substr(0, 4 + 256 * 3), "Unable to read \"damaged.save\": ", false},
      {"cut in its header", bytes.substr(0, 9), nullptr, false},
      {"a byte flipped", flipped(4 + 4 + 3), nullptr, false},
      {"not a save", "ERTN" + bytes.substr(4), "not a meta stream file", false},
      {"types in other layouts", otherLayouts(), "Unable to read \"damaged.save\": a type stored in another layout.",
       true},
  };
  const std::string path = diskpath::ToEnginePath(mTemp.Path() + "/damaged.save").c_str();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("damaged.save", c.file);
    for (const std::string& asked : {std::string("damaged.save"), path, path, std::string("DAMAGED.save")}) {
      SCOPED_TRACE(asked);
      Runtime("runtime_a.prop")->SetKeyValue<int>(Symbol("a"), &nine, true);
      ScriptManager::SetBootScript("boot.lua", false);
      TakeLines();
      EXPECT_FALSE(Restore(asked.c_str()));
      EXPECT_EQ(std::string(ScriptManager::GetBootScript().c_str()), "boot.lua");
      EXPECT_EQ(SaveGame::GetCurrent().mRuntimePropNames.size(), 0u);
      int naming = 0, remaps = 0;
      std::string said;
      for (const std::string& line : TakeLines()) {
        std::string lower = line;
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (lower.find("damaged.save") == std::string::npos) continue;
        if (line.starts_with("Need to remap ")) {
          ++remaps;
          continue;
        }
        ++naming;
        said += line;
      }
      EXPECT_EQ(naming, 1) << said;
      EXPECT_EQ(remaps, c.remap ? 1 : 0);
      if (c.reason && asked != "DAMAGED.save") {
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
      }
    }
  }
}

} // namespace

namespace {

// ------------------------------------------------------------ runtime sets

TEST_F(SaveGameTest, FindOrCreateMakesFindsOrStandsInAndClearingFlushesOrEmpties) {
  // A name nothing holds: a new runtime set, kept.
  Handle<PropertySet> made = PropertySet::FindOrCreate("fresh.prop");
  ASSERT_TRUE(made.GetObject());
  EXPECT_TRUE(made.GetObject()->mPropertyFlags.mFlags & PropertySet::kPropRuntime);
  EXPECT_TRUE(made.GetHandleObjectInfo()->IsNonPurgeable());
  // A loaded set is answered as it is, and kept too.
  auto* shipped = new PropertySet();
  HandleObjectInfo* info = mCache.AddCachedObject("loaded.prop", shipped, GetMetaClassDescription<PropertySet>());
  info->SetPurgeable(false);
  Handle<PropertySet> found = PropertySet::FindOrCreate("loaded.prop");
  EXPECT_EQ(found.GetObject(), shipped);
  EXPECT_FALSE(shipped->mPropertyFlags.mFlags & PropertySet::kPropRuntime);
  EXPECT_TRUE(info->IsNonPurgeable());
  // A name the cache expects from a file that is not there: a runtime set
  // stands in under the same record.
  HandleObjectInfo* missing = mCache.FindOrCreateHandleObjectInfo("missing.prop", nullptr);
  Handle<PropertySet> standIn = PropertySet::FindOrCreate("missing.prop");
  EXPECT_EQ(standIn.GetHandleObjectInfo(), missing);
  ASSERT_TRUE(standIn.GetObject());
  EXPECT_TRUE(standIn.GetObject()->mPropertyFlags.mFlags & PropertySet::kPropRuntime);

  // Clearing: a set only the cache holds is flushed; one held elsewhere
  // loses its keys and stays.
  const int one = 1;
  Runtime("alone.prop")->SetKeyValue<int>(Symbol("a"), &one, true);
  made.GetObject()->SetKeyValue<int>(Symbol("a"), &one, true);
  SaveGame::ClearRuntimeProperties(false);
  EXPECT_FALSE(mCache.IsCached("alone.prop"));
  EXPECT_TRUE(mCache.IsCached("fresh.prop"));
  EXPECT_EQ(made.GetObject()->GetNumKeys(false), 0);
  EXPECT_TRUE(made.GetHandleObjectInfo()->IsNonPurgeable());
  SaveGame::ClearRuntimeProperties(true);
  EXPECT_FALSE(made.GetHandleObjectInfo()->IsNonPurgeable());
}

} // namespace
