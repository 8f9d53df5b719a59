// Loading scripts through the engine's file system: the enciphered "lenc"
// form first (fixtures enciphered by python's Blowfish over OpenSSL with the
// project key), loadfile, dofile and require through the loader, DoLoad's
// reports and agent-setup entries, and the pending script of the frame step.
#include "ScriptThreadKit.h"

#include <string>
#include <vector>

namespace {

using scripttest::ScriptFolder;
using scripttest::ScriptHostTest;
using ScriptLoadingWithoutAFolder = ScriptHostTest;

class ScriptLoading : public ScriptHostTest {
protected:
  // Runs script text; "" or its error.
  std::string Value(const std::string& expression) {
    Push(expression);
    const char* text = lua_tostring(L, -1);
    std::string out = text ? text : (lua_isnil(L, -1) ? "nil" : "(no text)");
    lua_pop(L, 1);
    return out;
  }
  std::vector<std::string> Console() {
    std::vector<std::string> out;
    for (const auto& line : mConsole.Lines()) out.push_back(line.channel + "|" + line.text);
    return out;
  }
  ScriptFolder mFolder;
};

TEST_F(ScriptLoading, TheEncipheredFormComesFirstAndIsDecipheredInPlace) {
  // Sizes around the 8-byte blocks: the tail past the last whole block is
  // stored as it is.
  std::string padded = "return 'lenc form'";
  while (padded.size() % 8 != 5) padded += ' ';
  mFolder.Write("both.lua", "return 'plain form'");
  mFolder.Write("both.lenc", ScriptFolder::Encipher(padded));
  mFolder.Write("named.lenc", ScriptFolder::Encipher("return 'named as lenc' --"));
  mFolder.Write("plain.lua", "return 'plain only'");
  mFolder.Write("noise.lenc", ScriptFolder::Encipher(std::string("\x01\xff\x00\x7f garbage", 13)));
  // A damaged enciphered module: it deciphers to bytes that are no script.
  mFolder.Write("damaged.lenc", ScriptFolder::Encipher("x = 1 \xa3\x01 y"));
  const char* const kNamedWithANul =
      "error loading module 'named\\0y' from file 'named\\0y':\n\t"
      "cannot read \"named\\0y\": the name holds a NUL byte";
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"dofile('both.lua')", "lenc form"},
      {"dofile('both')", "lenc form"},
      {"dofile('named.lenc')", "named as lenc"},
      {"dofile('plain.lua')", "plain only"},
      {"select(2, loadfile('noise.lenc')) ~= nil", "true"},
      {"select(2, loadfile())", "cannot read (null): No such file or directory"},
      {"select(2, loadfile('absent.lua'))", "cannot read absent.lua: No such file or directory"},
      // Names no script of the game's folders can have say why, even when
      // a file of that name exists (this folder's own path).
      {"select(2, loadfile('plain.lua\\0junk'))", "cannot read \"plain.lua\\0junk\": the name holds a NUL byte"},
      // A control character is looked up as it stands, and shown escaped.
      {"select(2, loadfile('plain\\n.lua'))", "cannot read plain\\n.lua: No such file or directory"},
      {"select(2, loadfile('../plain.lua'))", "cannot read \"../plain.lua\": the name holds a \"..\" folder"},
      {"select(2, loadfile('C:plain.lua'))", "cannot read \"C:plain.lua\": the name names a drive"},
      {"select(2, loadfile('.'))", "cannot read \".\": the name is not a file name"},
      {"select(2, pcall(dofile, [[ABSOLUTE/plain.lua]]))",
       "cannot read \"ABSOLUTE/plain.lua\": the name is an absolute path"},
      // require passes the whole name on: cut at the NUL it would load (or
      // answer from the loaded modules) "named".
      {"select(2, pcall(require, 'named\\0y'))", kNamedWithANul},
      {"require('named')", "named as lenc"},
      // The file read is named, and the bytes the compiler quotes escaped.
      {"select(2, pcall(require, 'damaged'))",
       "error loading module 'damaged' from file 'damaged':\n\t"
       "cannot load \"damaged.lenc\": [string \"damaged\"]:1: unexpected symbol near '\\xa3'"},
      {"select(2, pcall(require, 'named\\0y'))", kNamedWithANul},
  };
  auto withFolder = [this](std::string text) {
    for (size_t at; (at = text.find("ABSOLUTE")) != std::string::npos;) text.replace(at, 8, mFolder.Path());
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(Value("tostring(" + withFolder(c.call) + ")"), withFolder(c.result));
  }
  EXPECT_EQ(lua_gettop(L), 0);
}

// What was read is never compiled: a cut script (an archive chunk that does
// not inflate reads nothing at all) fails as a missing one does, by name.
TEST_F(ScriptLoadingWithoutAFolder, AShortReadFailsTheLoadByName) {
  scripttest::ScriptFolder folder([](const String& path) { return new scripttest::ShortReadFolder(path, true); });
  folder.Write("long.lua", "return '" + std::string(200, 'x') + "'");
  ASSERT_EQ(luaL_dostring(L, "assert(#dofile('long.lua') == 200)"), 0);
  EXPECT_EQ(Run("dofile('short.lua')"), "cannot read short.lua: read 22 of 86 bytes");
  EXPECT_EQ(Run("assert(select(2, loadfile('short.lua')) == 'cannot read short.lua: read 22 of 86 bytes')"), "");
  EXPECT_FALSE(ScriptManager::DoLoad("short.lua"));
}

TEST_F(ScriptLoading, RequireLoadsAModuleOnceThroughTheEngine) {
  mFolder.Write("mymod.lenc", ScriptFolder::Encipher("loads = (loads or 0) + 1 return {value = 42}"));
  EXPECT_EQ(Value("require('mymod').value + require('mymod').value"), "84");
  EXPECT_EQ(Value("loads"), "1");
}

TEST_F(ScriptLoading, AScriptIsTheCurrentOneWhileItsBodyRuns) {
  // A save made from a script's body names that script; a failed body
  // gives the earlier name back.
  lua_register(L, "CurrentName", [](lua_State* S) {
    lua_pushstring(S, ScriptManager::GetCurrentScriptName().c_str());
    return 1;
  });
  mFolder.Write("body.lua", "seenInBody = CurrentName()");
  mFolder.Write("bodyfails.lua", "seenInFailing = CurrentName() error_now()");
  EXPECT_TRUE(ScriptManager::DoLoad("body.lua"));
  EXPECT_FALSE(ScriptManager::DoLoad("bodyfails.lua"));
  EXPECT_EQ(Value("seenInBody .. ' ' .. seenInFailing"), "body.lua bodyfails.lua");
  EXPECT_EQ(ScriptManager::GetCurrentScriptName(), "body.lua");
}

TEST_F(ScriptLoading, DoLoadReportsFailuresAndCollectsTheAgentSetUps) {
  mFolder.Write("setup.lua", "function OnSetupAgent(a) return 'one' end print('setup ran')");
  mFolder.Write("none.lua", "print('none ran')");
  mFolder.Write("fails.lua", "function OnSetupAgent(a) return 'two' end local t; t.x = 1");
  mConsole.Clear();
  EXPECT_TRUE(ScriptManager::DoLoad("none.lua"));
  EXPECT_TRUE(ScriptManager::DoLoad("setup.lua"));
  // The enciphered form is tried first: the file system names it when it
  // is not there.
  EXPECT_EQ(Console(), (std::vector<std::string>{"|Failed to open \"none.lenc\"\n", "ScriptOutput|none ran\n",
                                                 "|Failed to open \"setup.lenc\"\n", "ScriptOutput|setup ran\n"}));
  EXPECT_EQ(ScriptManager::GetCurrentScriptName(), "setup.lua");
  mConsole.Clear();
  EXPECT_FALSE(ScriptManager::DoLoad("fails.lua"));
  EXPECT_FALSE(ScriptManager::DoLoad("missing.lua"));
  const std::vector<std::string> lines = Console();
  ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "|Failed to open \"fails.lenc\"\n");
  EXPECT_EQ(lines[1].rfind("|ScriptManager::DoLoad( fails.lua ) Error: ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("attempt to index"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "ScriptOutput|ScriptManager::DoLoad:\"fails.lua\" failed to load.\n");
  EXPECT_EQ(lines[3], "|Failed to open \"missing.lenc\"\n");
  EXPECT_EQ(lines[4], "|Failed to open \"missing.lua\"\n");
  EXPECT_EQ(lines[5], "ScriptOutput|ScriptManager::DoLoad:\"missing.lua\" failed to load.\n");
  EXPECT_EQ(ScriptManager::GetCurrentScriptName(), "setup.lua"); // failures keep it

  // One entry per load, failed or not: nil, then each function the global
  // held afterwards.
  const DCArray<int>& entries = ScriptManager::GetAgentSetupCallbacks();
  ASSERT_EQ(entries.mSize, 4);
  EXPECT_EQ(entries[0], LUA_REFNIL);
  std::vector<std::string> answers;
  for (int32_t i = 1; i < entries.mSize; ++i) {
    lua_rawgeti(L, LUA_GLOBALSINDEX, entries[i]);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    answers.push_back(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"one", "two", "two"}));
  // Global creation is checked from the first load on.
  EXPECT_EQ(Value("tostring(_kzbCollectGlobals)"), "false");
  EXPECT_EQ(lua_gettop(L), 0);
  ScriptManager::DestroyState();
  EXPECT_EQ(ScriptManager::GetAgentSetupCallbacks().mSize, 0);
  EXPECT_EQ(ScriptManager::GetCurrentScriptName(), "setup.lua");
}

TEST_F(ScriptLoading, ThePendingScriptRunsOnAFreshStateWithItsLoadedFlag) {
  mFolder.Write("first.lua", "print('first')");
  mFolder.Write("second.lua", "print('second, loaded: ', loaded, ' old: ', tostring(old))");
  ASSERT_EQ(luaL_dostring(L, "old = 'from before'"), 0);
  ScriptManager::SetBootScript("first.lua", false);
  ScriptManager::SetBootScript("second.lua", true);
  EXPECT_EQ(ScriptManager::GetBootScript(), "second.lua");
  mConsole.Clear();
  ScriptManager::Update(0.016f);
  EXPECT_EQ(Console(), (std::vector<std::string>{"|Failed to open \"second.lenc\"\n",
                                                 "ScriptOutput|second, loaded: true old: nil\n"}));
  EXPECT_EQ(ScriptManager::GetBootScript(), "");
  L = ScriptManager::GetState();
  // Without a pending script the step keeps the state; without a state it
  // makes one.
  ScriptManager::Update(0.016f);
  EXPECT_EQ(ScriptManager::GetState(), L);
  ScriptManager::DestroyState();
  ScriptManager::Update(0.016f);
  L = ScriptManager::GetState();
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(Value("tostring(loaded)"), "false");
}

} // namespace
