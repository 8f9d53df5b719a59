// The cursor objects: the array, the look read from property sets, the
// rollover transitions with their script callbacks, the per-frame follow
// of the pointing devices, and the module template.
#include "../script/ScriptTestKit.h"
#include "app/input/Cursor.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "scene/agent/Agent.h"
#include "script/ScriptObject.h"
#include "support/TestSupport.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using scripttest::ScriptHostTest;

const Symbol kSize("Cursor Size"), kOffsetX("Cursor Offset X"), kOffsetY("Cursor Offset Y"), kColor("Cursor Color"),
    kTexture("Cursor Texture");

class CursorTest : public ScriptHostTest {
protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    Cursor::DestroyAll();
    Cursor::Hooks() = CursorHooks();
    Cursor::Hooks().mFindRollover = [this](Agent* agent, Handle<PropertySet>& look) {
      auto it = mRollovers.find(agent);
      if (it == mRollovers.end()) return false;
      look = it->second;
      return true;
    };
    ASSERT_EQ(Run("log = {}\n"
                  "function OnRolledOn(agent) log[#log + 1] = 'on'; last = agent end\n"
                  "function OnRolledOff(agent) log[#log + 1] = 'off'; last = agent end\n"),
              "");
  }
  void TearDown() override {
    Cursor::DestroyAll();
    Cursor::SetMultipleEnabled(false);
    Cursor::Hooks() = CursorHooks();
    ScriptHostTest::TearDown();
  }
  // A property set in memory under name with the given float keys.
  static Handle<PropertySet> Set(const std::string& name, std::map<Symbol, float> floats, const Color* color = nullptr,
                                 const char* texture = nullptr) {
    Handle<PropertySet> handle = PropertySet::FindOrCreate(name.c_str());
    PropertySet* set = handle.GetObject();
    for (const auto& [key, value] : floats) set->SetKeyValue(key, &value, true);
    if (color) set->SetKeyValue(kColor, color, true);
    if (texture) {
      const Handle<Z7Texture> t = Texture(texture);
      set->SetKeyValue(kTexture, &t, true);
    }
    return handle;
  }
  static Handle<Z7Texture> Texture(const char* name) {
    if (!ObjCacheMgr::GetInstance()->IsCached(String(name)))
      ObjCacheMgr::GetInstance()->AddCachedObject(String(name), new Z7Texture);
    return Handle<Z7Texture>(String(name));
  }
  std::string Log() {
    std::string out;
    lua_getglobal(L, "log");
    for (int i = 1;; ++i) {
      lua_rawgeti(L, -1, i);
      if (lua_isnil(L, -1)) break;
      out += (out.empty() ? "" : ", ") + std::string(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
    lua_pop(L, 2);
    EXPECT_EQ(Run("log = {}"), "");
    return out;
  }
  // Whether the last callback's argument was the agent's script object.
  bool LastWas(Agent* agent) {
    Ptr<ScriptObject> object = ScriptManager::GetAgentScriptObject(agent);
    if (!object || !object->PushTable(L)) return false;
    lua_getglobal(L, "last");
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
  }
  std::map<Agent*, Handle<PropertySet>> mRollovers;
};

TEST_F(CursorTest, TheArrayAndANewCursor) {
  EXPECT_EQ(Cursor::GetCount(), 0);
  Cursor::CreateDefault();
  Cursor::CreateDefault(); // only when empty
  ASSERT_EQ(Cursor::GetCount(), 1);
  Cursor* second = Cursor::Create();
  EXPECT_EQ(second->GetIndex(), 1);
  EXPECT_EQ(Cursor::GetCursor(1), second);
  EXPECT_EQ(Cursor::GetFirst(), Cursor::GetCursor(0));
  EXPECT_EQ(Cursor::GetCursor(-1), nullptr);
  EXPECT_EQ(Cursor::GetCursor(2), nullptr);
  // Not drawn until a script shows it; enabled; the initial look.
  EXPECT_FALSE(second->IsVisible());
  EXPECT_TRUE(second->IsEnabled());
  EXPECT_EQ(second->GetSize(), 24.0f);
  float ox = 0, oy = 0;
  second->GetOffset(ox, oy);
  EXPECT_EQ(ox, 1.0f);
  EXPECT_EQ(oy, 1.0f);
  EXPECT_EQ(second->GetColor().a, 1.0f);
  EXPECT_TRUE(second->GetTexture().IsEmpty());
  // Positions of a missing cursor, and without a game window.
  int32_t x = 7, y = 7;
  Cursor::GetPosition(5, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  second->SetPosition(40, 30);
  float nx = 1, ny = 1;
  Cursor::GetNormalizedPosition(1, nx, ny);
  EXPECT_EQ(nx, 0.0f);
  EXPECT_EQ(ny, 0.0f);
  Cursor::Hooks().mGetClientSize = [](int32_t& w, int32_t& h) {
    w = 80;
    h = 60;
    return true;
  };
  Cursor::GetNormalizedPosition(1, nx, ny);
  EXPECT_EQ(nx, 0.5f);
  EXPECT_EQ(ny, 0.5f);
}

TEST_F(CursorTest, SetPositionMovesThePointerOnlyOnAChange) {
  Cursor* cursor = Cursor::Create();
  std::vector<std::string> moves;
  Cursor::Hooks().mMovePointer = [&](int index, int32_t x, int32_t y) {
    moves.push_back(std::to_string(index) + " " + std::to_string(x) + " " + std::to_string(y));
    return true;
  };
  cursor->SetPosition(0, 0); // the stored position
  cursor->SetPosition(5, 6);
  cursor->SetPosition(5, 6);
  cursor->SetPosition(5, 7);
  EXPECT_EQ(moves, (std::vector<std::string>{"0 5 6", "0 5 7"}));
}

TEST_F(CursorTest, EnabledCursorsFollowTheirDevices) {
  Cursor::Create();
  Cursor::Create();
  Cursor::Create()->SetEnabled(false);
  // Devices 0..2 drive cursors 1, 2 and 9 (none); the count shrinks to 2
  // after the first device is read.
  int count = 3;
  Cursor::Hooks().mGetPointerDeviceCount = [&] { return count; };
  Cursor::Hooks().mGetPointerDeviceCursor = [](int device) { return device == 0 ? 1 : device == 1 ? 2 : 9; };
  Cursor::Hooks().mGetPointerDevicePosition = [&](int device, int32_t& x, int32_t& y) {
    count = 2;
    x = 10 + device;
    y = 20 + device;
  };
  Cursor::UpdateFromPlatform();
  int32_t x = 0, y = 0;
  Cursor::GetPosition(1, x, y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  Cursor::GetPosition(2, x, y); // disabled: stays
  EXPECT_EQ(x, 0);
  Cursor::GetPosition(0, x, y);
  EXPECT_EQ(x, 0);
  // No devices: nothing is asked.
  count = 0;
  Cursor::Hooks().mGetPointerDevicePosition = [](int, int32_t&, int32_t&) { FAIL(); };
  Cursor::UpdateFromPlatform();
}

TEST_F(CursorTest, TheLookComesFromThePropertySet) {
  Cursor* cursor = Cursor::Create();
  const Color red(1, 0, 0, 1);
  // Each case shows a set, then reads size, offset x, colour r and
  // whether a texture is kept.
  struct Case {
    const char* what;
    Handle<PropertySet> set;
    float size, offsetX, red;
    bool texture;
  } cases[] = {
      {"every key", Set("all.prop", {{kSize, 40}, {kOffsetX, 2}, {kOffsetY, 3}}, &red, "arrow.d3dtx"), 40, 2, 1, true},
      // Size without colour: the colour stays; no texture key empties it.
      {"size only", Set("size.prop", {{kSize, 48}}), 48, 2, 1, false},
      {"the template's size", Set("template.prop", {{kSize, 32}}), 32, 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cursor->SetProperties(c.set);
    EXPECT_EQ(cursor->GetSize(), c.size);
    float ox = 0, oy = 0;
    cursor->GetOffset(ox, oy);
    EXPECT_EQ(ox, c.offsetX);
    EXPECT_EQ(cursor->GetColor().r, c.red);
    EXPECT_EQ(!cursor->GetTexture().IsEmpty(), c.texture);
  }
  // A key holding another type counts as absent.
  Handle<PropertySet> odd = Set("odd.prop", {});
  const int notAFloat = 99;
  odd.GetObject()->SetKeyValue(kSize, &notAFloat, true);
  cursor->SetProperties(odd);
  EXPECT_EQ(cursor->GetSize(), 32.0f);
  // The plain setters touch no property set; CursorReset's re-read puts the
  // set's look back.
  cursor->SetSize(10);
  EXPECT_EQ(cursor->GetShownProperties().GetObject()->GetNumKeys(false), 1);
  cursor->SetProperties(cases[1].set);
  cursor->SetSize(10);
  cursor->ApplyProperties();
  EXPECT_EQ(cursor->GetSize(), 48.0f);
  // Shutdown lets go of every handle.
  Cursor::ReleaseAllHandles();
  EXPECT_TRUE(cursor->GetBaseProperties().IsEmpty());
  EXPECT_TRUE(cursor->GetShownProperties().IsEmpty());
  cursor->ApplyProperties(); // nothing shown: nothing changes
  EXPECT_EQ(cursor->GetSize(), 48.0f);
}

TEST_F(CursorTest, RollingOnAndOff) {
  Cursor* cursor = Cursor::Create();
  Ptr<Agent> plain = Agent::Create("plain", nullptr);
  Ptr<Agent> door = Agent::Create("door", nullptr);
  const Color blue(0, 0, 1, 1);
  mRollovers[door.Get()] = Set("door_rollover.prop", {{kSize, 48}});
  cursor->SetProperties(Set("base.prop", {{kSize, 24}}, &blue));

  // Without a rollover object nothing changes, and a later RollOff does
  // nothing.
  cursor->RollOn(plain.Get());
  EXPECT_EQ(cursor->GetRolloverAgent(), nullptr);
  cursor->RollOff();
  EXPECT_EQ(cursor->GetSize(), 24.0f);

  // Without callbacks: the agent's rollover look, then the base one back
  // (keys the base lacks keep their current values).
  cursor->RollOn(door.Get());
  EXPECT_EQ(cursor->GetRolloverAgent(), door.Get());
  EXPECT_EQ(cursor->GetSize(), 48.0f);
  EXPECT_EQ(cursor->GetColor().b, 1.0f);
  cursor->RollOff();
  EXPECT_EQ(cursor->GetRolloverAgent(), nullptr);
  EXPECT_EQ(cursor->GetSize(), 24.0f);
  EXPECT_EQ(Log(), "");

  // A rolled-on callback is called with the agent's script object; the
  // look stays.
  cursor->SetRolledOnCallback("OnRolledOn");
  cursor->RollOn(door.Get());
  EXPECT_EQ(Log(), "on");
  EXPECT_TRUE(LastWas(door.Get()));
  EXPECT_EQ(cursor->GetSize(), 24.0f);
  cursor->RollOff();
  EXPECT_EQ(cursor->GetSize(), 24.0f);

  // Only a rolled-off callback: rolling on shows the look, rolling off
  // calls it and keeps that look.
  cursor->SetRolledOnCallback(String());
  cursor->SetRolledOffCallback("OnRolledOff");
  cursor->RollOn(door.Get());
  EXPECT_EQ(cursor->GetSize(), 48.0f);
  cursor->RollOff();
  EXPECT_EQ(Log(), "off");
  EXPECT_TRUE(LastWas(door.Get()));
  EXPECT_EQ(cursor->GetSize(), 48.0f);
  EXPECT_EQ(cursor->GetRolloverAgent(), nullptr);

  // A name that names no function: nothing is called, the look stays.
  cursor->SetRolledOnCallback("NoSuchFunction");
  cursor->SetProperties(cursor->GetBaseProperties());
  cursor->RollOn(door.Get());
  EXPECT_EQ(cursor->GetSize(), 24.0f);
  EXPECT_EQ(cursor->GetRolloverAgent(), door.Get());

  // Reset leaves without callbacks; the script state going makes every
  // cursor forget its names.
  Cursor::ResetAllRollovers();
  EXPECT_EQ(cursor->GetRolloverAgent(), nullptr);
  cursor->RollOff();
  EXPECT_EQ(Log(), "");
  Cursor::ClearAllRolloverCallbacks();
  EXPECT_TRUE(cursor->GetRolledOnCallback().empty());
  EXPECT_TRUE(cursor->GetRolledOffCallback().empty());

  // The rolled-on agent dies: RollOff restores the base look without a
  // callback.
  cursor->SetRolledOffCallback("OnRolledOff");
  cursor->RollOn(door.Get());
  EXPECT_EQ(cursor->GetSize(), 48.0f);
  mRollovers.clear();
  Agent::Delete(door);
  cursor->RollOff();
  EXPECT_EQ(cursor->GetSize(), 24.0f);
  EXPECT_EQ(Log(), "");
  Agent::Delete(plain);
}

TEST_F(CursorTest, TheModuleTemplateIsWrittenReadOnly) {
  testsupport::TempDir data;
  ASSERT_EQ(system(("mkdir -p '" + data.Path() + "/Properties/Modules'").c_str()), 0);
  auto* folder = new DirectoryWin32(diskpath::ToEnginePath(data.Path() + "/"), true);
  FileSysBase fileSystem;
  FileSysBase* files = &fileSystem;
  const std::string path = data.Path() + "/Properties/Modules/module_cursor.prop";
  // An older read-only file is replaced.
  std::ofstream(path) << "old";
  chmod(path.c_str(), 0444);
  files->SetDirectory(FileSysBase::eGameDataDirectory, folder);
  files->AddSearchDirectory(folder, false);
  Cursor::WriteModuleTemplate();
  files->RemoveDirectoryA(folder);
  files->SetDirectory(FileSysBase::eGameDataDirectory, nullptr);
  delete folder;
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto py = testsupport::RunPython(
      {"-c",
       // The engine writes the scrambled form: each whole 256-byte block k
       // after the magic is Blowfish-deciphered, then k taken out of every
       // 8-byte group's first word.
       "import sys, struct; sys.path.insert(0, sys.argv[1])\n"
       "import propset_stream as p, kzarch_writer as k; from crc64 import symbol\n"
       "data = bytes.fromhex(sys.stdin.read())\n"
       "assert data[:4] == bytes.fromhex('aadeaf64')\n"
       "body, plain, cipher = data[4:], bytearray(b'ERTM'), k.Cipher(k.project_key())\n"
       "for n in range(0, len(body), 256):\n"
       "    block = body[n:n + 256]\n"
       "    if len(block) == 256:\n"
       "        block = bytearray(cipher.decrypt(block))\n"
       "        for g in range(0, 256, 8):\n"
       "            block[g:g + 4] = struct.pack('<I', struct.unpack('<I', block[g:g + 4])[0] ^ (n // 256))\n"
       "    plain += block\n"
       "s = p.read_file(bytes(plain))\n"
       "names = {symbol(n): n for n in ['Cursor Size', 'Cursor Offset X', 'Cursor Offset Y', 'Cursor Color',"
       " 'Cursor Texture']}\n"
       "for k, (t, v) in sorted(s.keys.items(), key=lambda e: names[e[0]]):\n"
       "    print(names[k], t, v)\n",
       testsupport::SourcePath("Engine/Tests/oracles")},
      {}, testsupport::Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  ASSERT_EQ(py.exitCode, 0) << py.out;
  EXPECT_EQ(py.out,
            "Cursor Color Color (1.0, 1.0, 1.0, 1.0)\n"
            "Cursor Offset X float 0.0\n"
            "Cursor Offset Y float 0.0\n"
            "Cursor Size float 32.0\n"
            "Cursor Texture Handle<Z7Texture> \n");
}

} // namespace
